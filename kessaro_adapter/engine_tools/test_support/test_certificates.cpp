/*
 * Builds throwaway X.509 certificates with OpenSSL and writes them as PEM files into the caller's
 * folder. The constructor does all the work: it makes an authority, signs two server certificates
 * with it, then makes a second authority and signs a third server certificate with that. An issuer
 * must exist, with its subject name set, before anything it signs, because makeCertificate copies
 * that name and uses the issuer's key. A step that fails a check throws std::runtime_error, which
 * leaves the files written so far in the folder.
 */
#include "kessaro_adapter/engine_tools/test_support/test_certificates.h"

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <cstdio>
#include <memory>
#include <stdexcept>

namespace tvn::testing {

namespace {

using Key = std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)>;
using Certificate = std::unique_ptr<X509, decltype(&X509_free)>;

void check(bool ok, const char* what) {
    if (!ok)
        throw std::runtime_error(std::string("test certificate: ") + what);
}

Key newKey() {
    Key key(EVP_EC_gen("P-256"), &EVP_PKEY_free);
    check(key != nullptr, "key");
    return key;
}

// The value is in OpenSSL's extension configuration syntax, such as "critical,CA:TRUE". For a
// self-signed certificate the issuer and the certificate are the same object.
void addExtension(X509* certificate, X509* issuer, int nid, const char* value) {
    X509V3_CTX context;
    X509V3_set_ctx_nodb(&context);
    X509V3_set_ctx(&context, issuer, certificate, nullptr, nullptr, 0);
    X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value);
    check(extension != nullptr, "extension");
    // X509_add_ext stores a copy at the end of the list (-1), so the extension made here still has
    // to be freed.
    X509_add_ext(certificate, extension, -1);
    X509_EXTENSION_free(extension);
}

// Self-signed when issuer is null.
Certificate makeCertificate(EVP_PKEY* key, const char* commonName, X509* issuer,
                            EVP_PKEY* issuerKey, const char* alternativeNames, long serial) {
    Certificate certificate(X509_new(), &X509_free);
    // The version field counts from zero: 2 means X.509 v3, the version that allows extensions.
    X509_set_version(certificate.get(), 2);
    ASN1_INTEGER_set(X509_get_serialNumber(certificate.get()), serial);
    // Valid from an hour ago, so a small clock difference does not make the certificate not yet
    // valid, until seven days from now.
    X509_gmtime_adj(X509_getm_notBefore(certificate.get()), -3600);
    X509_gmtime_adj(X509_getm_notAfter(certificate.get()), 7 * 24 * 3600);
    X509_set_pubkey(certificate.get(), key);
    X509_NAME* name = X509_get_subject_name(certificate.get());
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char*>(commonName), -1, -1, 0);
    // Without an issuer the certificate names itself, which works only because its subject name is
    // already filled in.
    X509* signer = issuer ? issuer : certificate.get();
    X509_set_issuer_name(certificate.get(), X509_get_subject_name(signer));
    // The alternative names also decide the kind: with them the result is a server certificate,
    // without them an authority that may sign others.
    if (alternativeNames) {
        addExtension(certificate.get(), signer, NID_basic_constraints, "critical,CA:FALSE");
        addExtension(certificate.get(), signer, NID_subject_alt_name, alternativeNames);
    } else {
        addExtension(certificate.get(), signer, NID_basic_constraints, "critical,CA:TRUE");
        addExtension(certificate.get(), signer, NID_key_usage, "critical,keyCertSign,cRLSign");
    }
    // Signing comes last because the signature covers every field set above. X509_sign returns the
    // signature's size, and 0 on failure.
    check(X509_sign(certificate.get(), issuerKey ? issuerKey : key, EVP_sha256()) > 0, "sign");
    return certificate;
}

// A null key writes the certificate alone. Otherwise the key follows it unencrypted, as no cipher
// or passphrase is given.
void writePem(const std::filesystem::path& file, X509* certificate, EVP_PKEY* key) {
    std::unique_ptr<FILE, decltype(&std::fclose)> stream(std::fopen(file.c_str(), "w"),
                                                         &std::fclose);
    check(stream != nullptr, "file");
    check(PEM_write_X509(stream.get(), certificate) == 1, "write certificate");
    if (key)
        check(PEM_write_PrivateKey(stream.get(), key, nullptr, nullptr, 0, nullptr, nullptr) == 1,
              "write key");
}

} // namespace

TestCertificates::TestCertificates(const std::filesystem::path& folder) : folder(folder) {
    Key authorityKey = newKey();
    Certificate authority = makeCertificate(authorityKey.get(), "Loopback Test Authority", nullptr,
                                            nullptr, nullptr, 1);
    // Only the certificate goes to disk; the authority's key stays in memory and is gone when the
    // constructor ends.
    writePem(authorityFile(), authority.get(), nullptr);

    Key serverKey = newKey();
    Certificate server = makeCertificate(serverKey.get(), "localhost", authority.get(),
                                         authorityKey.get(), "DNS:localhost,IP:127.0.0.1", 2);
    writePem(serverFile(), server.get(), serverKey.get());

    Certificate otherHost = makeCertificate(serverKey.get(), "elsewhere.example", authority.get(),
                                            authorityKey.get(), "DNS:elsewhere.example", 3);
    writePem(otherHostServerFile(), otherHost.get(), serverKey.get());

    // This second authority is never written to a file, so a client that trusts only ca.pem cannot
    // build a chain for the certificate it signs, although host names and dates match.
    Key strangerKey = newKey();
    Certificate stranger =
        makeCertificate(strangerKey.get(), "Unknown Authority", nullptr, nullptr, nullptr, 4);
    Certificate untrusted = makeCertificate(serverKey.get(), "localhost", stranger.get(),
                                            strangerKey.get(), "DNS:localhost,IP:127.0.0.1", 5);
    writePem(untrustedServerFile(), untrusted.get(), serverKey.get());
}

} // namespace tvn::testing
