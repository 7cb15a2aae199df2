/*
 * Runs VerifyCodeSignature over real files in a temporary folder, with one row of a table for each
 * combination of signature and publisher file. Two rows are accepted, one trusting the authority
 * and one the signer's own certificate; the others each change one thing, such as the signed
 * bytes, the signing identity or the publisher file, and must be refused.
 */
#include "tessaro/toolbox/crypto/code_signature.h"

#include "testing/files/temporary_folder.h"
#include "testing/loopback/code_signing.h"
#include "testing/loopback/test_certificates.h"

#include <gtest/gtest.h>

#include <openssl/bio.h>
#include <openssl/cms.h>
#include <openssl/pem.h>

#include <memory>

namespace fs = std::filesystem;
using tvn::loopback::SignDetached;
using tvn::loopback::TestCertificates;
using tvn::testfiles::TemporaryFolder;

namespace {

const std::string kProgram = "#!/bin/sh\necho updated\n";

// A signature that carries the program inside it instead of beside it.
std::string SignEmbedded(const std::string& content, const fs::path& identity) {
    // The identity file holds the certificate before its private key, and both are read from the
    // same BIO in that order.
    BIO* in = BIO_new_file(identity.c_str(), "rb");
    X509* certificate = PEM_read_bio_X509(in, nullptr, nullptr, nullptr);
    EVP_PKEY* key = PEM_read_bio_PrivateKey(in, nullptr, nullptr, nullptr);
    BIO_free(in);
    BIO* data = BIO_new_mem_buf(content.data(), static_cast<int>(content.size()));
    // Without the CMS_DETACHED flag CMS_sign puts the content into the structure, which is what
    // this case needs.
    CMS_ContentInfo* cms = CMS_sign(certificate, key, nullptr, data, CMS_BINARY);
    BIO* out = BIO_new(BIO_s_mem());
    i2d_CMS_bio(out, cms);
    char* bytes = nullptr;
    const long size = BIO_get_mem_data(out, &bytes);
    // The bytes belong to the memory BIO, so they are copied before it is freed.
    std::string signature(bytes, static_cast<std::size_t>(size));
    BIO_free(out);
    CMS_ContentInfo_free(cms);
    BIO_free(data);
    EVP_PKEY_free(key);
    X509_free(certificate);
    return signature;
}

TEST(CodeSignature, AcceptsOnlyADetachedSignatureOfThePublisher) {
    TemporaryFolder temp;
    const TestCertificates certificates(temp.path() / "certificates");
    const fs::path program = temp.Write("setup.sh", kProgram);
    const fs::path signerOnly = temp.path() / "signer-only.pem";
    {
        // The publisher pinned as the signing certificate itself.
        const std::string identity = tvn::testfiles::ReadWholeFile(certificates.CodeSignerFile());
        // Cuts the file before the private key. The authority is not in what remains, so
        // acceptance depends on the partial-chain flag of the verifier's store.
        temp.Write("signer-only.pem", identity.substr(0, identity.find("-----BEGIN PRIVATE")));
    }
    // This file opens but yields no certificate, unlike the missing one below, which cannot be
    // opened; both end without a store.
    const fs::path empty = temp.Write("empty.pem", "");
    struct Case {
        const char* name;
        std::string signature;
        fs::path publisher;
        bool accepted;
    };
    const std::vector<Case> cases = {
        {"authority of the signer", SignDetached(kProgram, certificates.CodeSignerFile()),
         certificates.AuthorityFile(), true},
        {"the signer itself", SignDetached(kProgram, certificates.CodeSignerFile()), signerOnly,
         true},
        {"no publisher certificates", SignDetached(kProgram, certificates.CodeSignerFile()), empty,
         false},
        {"missing publisher file", SignDetached(kProgram, certificates.CodeSignerFile()),
         temp.path() / "none.pem", false},
        {"content inside the signature", SignEmbedded(kProgram, certificates.CodeSignerFile()),
         certificates.AuthorityFile(), false},
        {"other bytes", SignDetached(kProgram + " ", certificates.CodeSignerFile()),
         certificates.AuthorityFile(), false},
        {"server identity", SignDetached(kProgram, certificates.ServerFile()),
         certificates.AuthorityFile(), false},
        {"empty signature", "", certificates.AuthorityFile(), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Every row writes its signature under the same name, so a row must be verified before the
        // next one is written.
        const fs::path signature = temp.Write("setup.sh.p7s", c.signature);
        EXPECT_EQ(VerifyCodeSignature(program, signature, c.publisher), c.accepted);
    }
    EXPECT_FALSE(VerifyCodeSignature(temp.path() / "absent", temp.path() / "setup.sh.p7s",
                                     certificates.AuthorityFile()));
}

} // namespace
