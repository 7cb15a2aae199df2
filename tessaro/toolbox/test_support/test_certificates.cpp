/*
 * Makes a throwaway certificate authority and a server certificate signed by it, and writes both
 * as PEM files along with the server's key. NewKey and NewCertificate build the parts,
 * AddExtension fills them in, and MakeTestCertificates orders the steps, since a signature covers
 * what was set before it. A failed Check throws, and the owning pointers free the OpenSSL objects
 * on the way out.
 */
#include "tessaro/toolbox/test_support/test_certificates.h"

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <cstdio>
#include <functional>
#include <memory>
#include <stdexcept>

namespace fs = std::filesystem;

namespace {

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

void Check(bool ok, const char* what) {
    if (!ok)
        throw std::runtime_error(std::string("making test certificates: ") + what);
}

Key NewKey() {
    Key key(EVP_EC_gen("P-256"));
    Check(key != nullptr, "key");
    return key;
}

// The context names issuer and subject, from which values such as hash and keyid are computed.
void AddExtension(X509* certificate, X509* issuer, int nid, const std::string& value) {
    X509V3_CTX context;
    X509V3_set_ctx_nodb(&context);
    X509V3_set_ctx(&context, issuer, certificate, nullptr, nullptr, 0);
    X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value.c_str());
    Check(extension != nullptr, "extension");
    const bool added = X509_add_ext(certificate, extension, -1) == 1;
    // X509_add_ext stores a copy, so this one is freed here, before Check can throw.
    X509_EXTENSION_free(extension);
    Check(added, "adding an extension");
}

Certificate NewCertificate(EVP_PKEY* key, const std::string& commonName, long serial) {
    Certificate certificate(X509_new());
    Check(certificate != nullptr, "certificate");
    // The field counts from zero: 2 means X.509 version 3, which extensions need.
    X509_set_version(certificate.get(), 2);
    ASN1_INTEGER_set(X509_get_serialNumber(certificate.get()), serial);
    // Valid from an hour ago, which tolerates clocks that differ slightly, until seven days ahead.
    X509_gmtime_adj(X509_getm_notBefore(certificate.get()), -3600);
    X509_gmtime_adj(X509_getm_notAfter(certificate.get()), 7L * 24 * 3600);
    X509_set_pubkey(certificate.get(), key);
    X509_NAME* name = X509_get_subject_name(certificate.get());
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char*>(commonName.c_str()), -1, -1,
                               0);
    return certificate;
}

void WritePem(const fs::path& file, const std::function<int(std::FILE*)>& write) {
    // The folder must already exist, as fopen creates none.
    std::unique_ptr<std::FILE, FileClose> out(std::fopen(file.c_str(), "wb"));
    Check(out != nullptr && write(out.get()) == 1, "writing a PEM file");
}

} // namespace

TestCertificateFiles MakeTestCertificates(const fs::path& folder, const std::string& prefix,
                                          const std::vector<std::string>& alternativeNames) {
    const Key authorityKey = NewKey();
    const Certificate authority = NewCertificate(authorityKey.get(), prefix + " Test CA", 1);
    X509_set_issuer_name(authority.get(), X509_get_subject_name(authority.get()));
    AddExtension(authority.get(), authority.get(), NID_basic_constraints, "critical,CA:TRUE");
    AddExtension(authority.get(), authority.get(), NID_key_usage, "critical,keyCertSign,cRLSign");
    // Must be in place before the server's authority key identifier, which is copied from it.
    AddExtension(authority.get(), authority.get(), NID_subject_key_identifier, "hash");
    // Signed after the last extension, because a later change would make the signature invalid.
    Check(X509_sign(authority.get(), authorityKey.get(), EVP_sha256()) > 0, "signing the CA");

    const Key serverKey = NewKey();
    const Certificate server = NewCertificate(serverKey.get(), "127.0.0.1", 2);
    // The issuer name and the signing key both come from the authority, so a client that trusts
    // the authority's file can verify the server.
    X509_set_issuer_name(server.get(), X509_get_subject_name(authority.get()));
    AddExtension(server.get(), authority.get(), NID_basic_constraints, "critical,CA:FALSE");
    AddExtension(server.get(), authority.get(), NID_key_usage, "critical,digitalSignature");
    AddExtension(server.get(), authority.get(), NID_ext_key_usage, "serverAuth");
    AddExtension(server.get(), authority.get(), NID_authority_key_identifier, "keyid:always");
    std::string names;
    // Entries carry their own type: DNS:a and DNS:b become DNS:a,DNS:b.
    for (const std::string& name : alternativeNames)
        names += (names.empty() ? "" : ",") + name;
    if (!names.empty())
        AddExtension(server.get(), authority.get(), NID_subject_alt_name, names);
    Check(X509_sign(server.get(), authorityKey.get(), EVP_sha256()) > 0, "signing the server");

    TestCertificateFiles files{folder / (prefix + "-ca.pem"), folder / (prefix + "-server.pem"),
                               folder / (prefix + "-key.pem")};
    WritePem(files.authority, [&](std::FILE* out) { return PEM_write_X509(out, authority.get()); });
    WritePem(files.certificate, [&](std::FILE* out) { return PEM_write_X509(out, server.get()); });
    // No cipher and no passphrase, so the key is stored unencrypted and loads without a prompt.
    // The authority's key is not written and is gone once this function returns.
    WritePem(files.privateKey, [&](std::FILE* out) {
        return PEM_write_PrivateKey(out, serverKey.get(), nullptr, nullptr, 0, nullptr, nullptr);
    });
    return files;
}
