/*
 * Signs content with OpenSSL's CMS functions, using a certificate and key read from one PEM file,
 * and returns the signature as DER bytes.
 */
#include "testing/loopback/code_signing.h"

#include <openssl/bio.h>
#include <openssl/cms.h>
#include <openssl/pem.h>

#include <memory>
#include <stdexcept>

namespace tvn::loopback {

namespace {

struct BioFree {
    void operator()(BIO* bio) const { BIO_free(bio); }
};
using Bio = std::unique_ptr<BIO, BioFree>;

void CheckSigning(bool ok, const char* what) {
    if (!ok)
        throw std::runtime_error(std::string("signing for a test: ") + what);
}

} // namespace

std::string SignDetached(const std::string& content, const std::filesystem::path& identity) {
    Bio in(BIO_new_file(identity.c_str(), "rb"));
    CheckSigning(in != nullptr, "opening the identity");
    // Both reads go forward through the same BIO, so the certificate has to stand before the key.
    std::unique_ptr<X509, decltype(&X509_free)> certificate(
        PEM_read_bio_X509(in.get(), nullptr, nullptr, nullptr), X509_free);
    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(
        PEM_read_bio_PrivateKey(in.get(), nullptr, nullptr, nullptr), EVP_PKEY_free);
    CheckSigning(certificate && key, "reading the identity");
    // The BIO reads the caller's bytes in place and takes their length as an int.
    Bio data(BIO_new_mem_buf(content.data(), static_cast<int>(content.size())));
    // CMS_BINARY keeps line ends from being converted, so the signature covers the exact bytes;
    // CMS_DETACHED leaves them out of the result.
    std::unique_ptr<CMS_ContentInfo, decltype(&CMS_ContentInfo_free)> cms(
        CMS_sign(certificate.get(), key.get(), nullptr, data.get(), CMS_DETACHED | CMS_BINARY),
        CMS_ContentInfo_free);
    CheckSigning(cms != nullptr, "signing");
    Bio out(BIO_new(BIO_s_mem()));
    CheckSigning(i2d_CMS_bio(out.get(), cms.get()) == 1, "writing the signature");
    char* bytes = nullptr;
    const long size = BIO_get_mem_data(out.get(), &bytes);
    // The pointer leads into `out`, so the bytes are copied before it is freed; DER may contain
    // zeros, hence the length.
    return std::string(bytes, static_cast<std::size_t>(size));
}

} // namespace tvn::loopback
