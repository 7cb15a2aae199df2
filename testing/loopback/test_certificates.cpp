/*
 * Makes a small family of short-lived certificates with OpenSSL and writes them as PEM files for
 * the loopback tests. NewCertificate fills in what they share; NewAuthority, NewServer or
 * NewCodeSigner then adds issuer and extensions and signs last, since the signature covers all
 * that came before. The constructor runs these in order of dependence: an authority must exist
 * before it can issue. Two authorities are made but just the first gets a file, so what the second
 * signs has no issuer a client could load from here.
 */
#include "testing/loopback/test_certificates.h"

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <cstdio>
#include <memory>
#include <stdexcept>
#include <string>

namespace tvn::loopback {

namespace {

// Owning these through unique_ptr matters because Check throws: whatever was made up to then is
// freed on the way out.
struct KeyFree {
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct CertificateFree {
    void operator()(X509* certificate) const { X509_free(certificate); }
};
struct FileClose {
    void operator()(std::FILE* file) const { std::fclose(file); }
};
using Key = std::unique_ptr<EVP_PKEY, KeyFree>;
using Certificate = std::unique_ptr<X509, CertificateFree>;

// Also the service hosts that tests build from the domain "localhost".
constexpr const char* LocalNames = "DNS:localhost,DNS:ws.localhost,DNS:apps.localhost,IP:127.0.0.1";

void Check(bool ok, const char* what) {
    if (!ok)
        throw std::runtime_error(std::string("making test certificates: ") + what);
}

Key NewKey() {
    Key key(EVP_EC_gen("P-256"));
    Check(key != nullptr, "key");
    return key;
}

// The value may draw on the certificates passed in: "hash" is computed from the subject's public
// key, "keyid:always" copies the issuer's key identifier. Both must be set before the call.
void AddExtension(X509* certificate, X509* issuer, int nid, const char* value) {
    X509V3_CTX context;
    X509V3_set_ctx_nodb(&context);
    X509V3_set_ctx(&context, issuer, certificate, nullptr, nullptr, 0);
    X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value);
    Check(extension != nullptr, "extension");
    // X509_add_ext stores a copy, so the extension is freed whatever the outcome, and before Check
    // can throw.
    const bool added = X509_add_ext(certificate, extension, -1) == 1;
    X509_EXTENSION_free(extension);
    Check(added, "adding an extension");
}

Certificate NewCertificate(EVP_PKEY* key, const char* commonName, long serial) {
    Certificate certificate(X509_new());
    Check(certificate != nullptr, "certificate");
    // The field counts from zero, so 2 means X.509 version 3, the one that has extensions.
    X509_set_version(certificate.get(), 2);
    ASN1_INTEGER_set(X509_get_serialNumber(certificate.get()), serial);
    // An hour back, so that a clock a little behind still accepts it.
    X509_gmtime_adj(X509_getm_notBefore(certificate.get()), -3600);
    // Seven days from now, 604800 seconds; files kept longer than that no longer verify.
    X509_gmtime_adj(X509_getm_notAfter(certificate.get()), 7L * 24 * 3600);
    X509_set_pubkey(certificate.get(), key);
    X509_NAME_add_entry_by_txt(X509_get_subject_name(certificate.get()), "CN", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char*>(commonName), -1, -1, 0);
    return certificate;
}

Certificate NewAuthority(EVP_PKEY* key, const char* commonName, long serial) {
    Certificate authority = NewCertificate(key, commonName, serial);
    X509* self = authority.get();
    X509_set_issuer_name(self, X509_get_subject_name(self));
    AddExtension(self, self, NID_basic_constraints, "critical,CA:TRUE");
    AddExtension(self, self, NID_key_usage, "critical,keyCertSign,cRLSign");
    // Certificates issued later with "keyid:always" take this identifier, and adding their
    // extension fails without it.
    AddExtension(self, self, NID_subject_key_identifier, "hash");
    // X509_sign returns the length of the signature, and 0 on failure.
    Check(X509_sign(self, key, EVP_sha256()) > 0, "signing an authority");
    return authority;
}

Certificate NewServer(EVP_PKEY* key, const char* commonName, const char* alternativeNames,
                      X509* authority, EVP_PKEY* authorityKey, long serial) {
    Certificate server = NewCertificate(key, commonName, serial);
    X509_set_issuer_name(server.get(), X509_get_subject_name(authority));
    AddExtension(server.get(), authority, NID_basic_constraints, "critical,CA:FALSE");
    AddExtension(server.get(), authority, NID_key_usage, "critical,digitalSignature");
    AddExtension(server.get(), authority, NID_ext_key_usage, "serverAuth");
    AddExtension(server.get(), authority, NID_authority_key_identifier, "keyid:always");
    // Host checks go by these names; the common name is not consulted once DNS names are present.
    AddExtension(server.get(), authority, NID_subject_alt_name, alternativeNames);
    Check(X509_sign(server.get(), authorityKey, EVP_sha256()) > 0, "signing a server");
    return server;
}

Certificate NewCodeSigner(EVP_PKEY* key, X509* authority, EVP_PKEY* authorityKey, long serial) {
    Certificate signer = NewCertificate(key, "Loopback Test Publisher", serial);
    X509_set_issuer_name(signer.get(), X509_get_subject_name(authority));
    AddExtension(signer.get(), authority, NID_basic_constraints, "critical,CA:FALSE");
    AddExtension(signer.get(), authority, NID_key_usage, "critical,digitalSignature");
    // This purpose is what sets it apart from a server certificate, along with the absence of host
    // names.
    AddExtension(signer.get(), authority, NID_ext_key_usage, "codeSigning");
    AddExtension(signer.get(), authority, NID_authority_key_identifier, "keyid:always");
    Check(X509_sign(signer.get(), authorityKey, EVP_sha256()) > 0, "signing a code signer");
    return signer;
}

// The certificate and, when given, its key after it.
void WritePem(const std::filesystem::path& file, X509* certificate, EVP_PKEY* key = nullptr) {
    std::unique_ptr<std::FILE, FileClose> out(std::fopen(file.c_str(), "wb"));
    Check(out != nullptr, "opening a PEM file");
    Check(PEM_write_X509(out.get(), certificate) == 1, "writing a certificate");
    // No cipher is given, so the key is written unencrypted and can be loaded without a
    // passphrase.
    if (key != nullptr)
        Check(PEM_write_PrivateKey(out.get(), key, nullptr, nullptr, 0, nullptr, nullptr) == 1,
              "writing a key");
}

} // namespace

TestCertificates::TestCertificates(const std::filesystem::path& folder) : folder_(folder) {
    std::filesystem::create_directories(folder_);
    const Key authorityKey = NewKey();
    const Certificate authority = NewAuthority(authorityKey.get(), "Loopback Test Authority", 1);
    // Only the certificate is written: the authority's key lives as long as this constructor runs,
    // so nothing more can be issued under it afterwards.
    WritePem(AuthorityFile(), authority.get());

    // One key serves all three server certificates, which then differ only in names, issuer and
    // serial.
    const Key serverKey = NewKey();
    const Certificate server =
        NewServer(serverKey.get(), "localhost", LocalNames, authority.get(), authorityKey.get(), 2);
    WritePem(ServerFile(), server.get(), serverKey.get());

    const Certificate otherHost =
        NewServer(serverKey.get(), "elsewhere.invalid", "DNS:elsewhere.invalid", authority.get(),
                  authorityKey.get(), 3);
    WritePem(OtherHostServerFile(), otherHost.get(), serverKey.get());

    const Key strangerKey = NewKey();
    const Certificate stranger = NewAuthority(strangerKey.get(), "Unknown Authority", 4);
    const Certificate untrusted =
        NewServer(serverKey.get(), "localhost", LocalNames, stranger.get(), strangerKey.get(), 5);
    WritePem(UntrustedServerFile(), untrusted.get(), serverKey.get());

    const Key signerKey = NewKey();
    const Certificate signer =
        NewCodeSigner(signerKey.get(), authority.get(), authorityKey.get(), 6);
    WritePem(CodeSignerFile(), signer.get(), signerKey.get());
    // Same key and purpose as the signer above, so the unknown issuer is what a check has to
    // object to.
    const Certificate strangeSigner =
        NewCodeSigner(signerKey.get(), stranger.get(), strangerKey.get(), 7);
    WritePem(UntrustedCodeSignerFile(), strangeSigner.get(), signerKey.get());
}

} // namespace tvn::loopback
