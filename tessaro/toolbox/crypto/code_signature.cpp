#include "tessaro/toolbox/crypto/code_signature.h"

#include <openssl/bio.h>
#include <openssl/cms.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <memory>

namespace {

struct BioFree {
    void operator()(BIO* bio) const { BIO_free(bio); }
};
struct CmsFree {
    void operator()(CMS_ContentInfo* cms) const { CMS_ContentInfo_free(cms); }
};
struct StoreFree {
    void operator()(X509_STORE* store) const { X509_STORE_free(store); }
};
// The stack of CMS_get0_signers holds borrowed certificates: only the stack goes.
struct SignerStackFree {
    void operator()(STACK_OF(X509) * certificates) const { sk_X509_free(certificates); }
};
using Bio = std::unique_ptr<BIO, BioFree>;
using Cms = std::unique_ptr<CMS_ContentInfo, CmsFree>;
using Store = std::unique_ptr<X509_STORE, StoreFree>;
using SignerStack = std::unique_ptr<STACK_OF(X509), SignerStackFree>;

Bio OpenForReading(const std::filesystem::path& file) { return Bio(BIO_new_file(file.c_str(), "rb")); }

// Every certificate of the PEM file trusted; null when there is none.
Store PublisherStore(const std::filesystem::path& pemFile) {
    Bio in = OpenForReading(pemFile);
    if (!in)
        return nullptr;
    Store store(X509_STORE_new());
    if (!store)
        return nullptr;
    int count = 0;
    while (X509* certificate = PEM_read_bio_X509(in.get(), nullptr, nullptr, nullptr)) {
        if (X509_STORE_add_cert(store.get(), certificate) == 1)
            ++count;
        X509_free(certificate);
    }
    if (count == 0)
        return nullptr;
    // The signing purpose is checked below as code signing; the S/MIME purpose
    // that CMS verification takes by default would refuse such a certificate.
    X509_STORE_set_purpose(store.get(), X509_PURPOSE_ANY);
    // The publisher's certificate is trusted as it is, be it an authority or
    // the signing certificate itself.
    X509_STORE_set_flags(store.get(), X509_V_FLAG_PARTIAL_CHAIN);
    return store;
}

bool MeantForCode(X509* signer) {
    const uint32_t extended = X509_get_extended_key_usage(signer);
    return (extended & XKU_CODE_SIGN) != 0;
}

} // namespace

bool VerifyCodeSignature(const std::filesystem::path& file,
                         const std::filesystem::path& detachedSignature,
                         const std::filesystem::path& publisherCertificates) {
    const Store store = PublisherStore(publisherCertificates);
    const Bio signatureIn = OpenForReading(detachedSignature);
    const Bio content = OpenForReading(file);
    if (!store || !signatureIn || !content)
        return false;
    const Cms cms(d2i_CMS_bio(signatureIn.get(), nullptr));
    // A signature that carries its own content would vouch for those bytes,
    // not for the file that is about to run.
    if (!cms || CMS_is_detached(cms.get()) != 1)
        return false;
    if (CMS_verify(cms.get(), nullptr, store.get(), content.get(), nullptr, CMS_BINARY) != 1)
        return false;
    const SignerStack signers(CMS_get0_signers(cms.get()));
    if (!signers || sk_X509_num(signers.get()) == 0)
        return false;
    for (int i = 0; i < sk_X509_num(signers.get()); ++i) {
        if (!MeantForCode(sk_X509_value(signers.get(), i)))
            return false;
    }
    return true;
}
