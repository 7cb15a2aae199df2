/*
 * Checks the enciphering scheme of PasswordManager and the chunk functions against a plain OpenSSL
 * call. The first test compares stored controls with what aesBlock yields; the next two hand the
 * controls of one manager to another through checkControls, the way an existing profile is opened.
 * The last test works on encryptChunks and decryptChunks alone. The tests share no changing state,
 * so their order does not matter.
 */
#include "kessaro_adapter/profiles/password_manager.h"

#include <gtest/gtest.h>

#include <openssl/evp.h>

#include "kessaro_adapter/tools/hex_and_digest.h"

namespace tvn::app {
namespace {

// 32 characters make exactly two 16-byte chunks, so no random padding digits get in and the
// enciphered key can be compared exactly.
const std::string kTestContentKey = "0123456789abcdef0123456789abcdef";

// AES-128 of one block straight from OpenSSL, to check the stored scheme independently.
std::string aesBlock(const std::string& key, const std::string& block) {
    EVP_CIPHER_CTX* context = EVP_CIPHER_CTX_new();
    EVP_EncryptInit_ex(context, EVP_aes_128_ecb(), nullptr,
                       reinterpret_cast<const unsigned char*>(key.data()), nullptr);
    // The input is one whole block, so with padding off the update call delivers all 16 bytes and
    // no final call is needed.
    EVP_CIPHER_CTX_set_padding(context, 0);
    unsigned char out[32];
    int length = 0;
    EVP_EncryptUpdate(context, out, &length, reinterpret_cast<const unsigned char*>(block.data()),
                      16);
    EVP_CIPHER_CTX_free(context);
    return std::string(reinterpret_cast<char*>(out), 16);
}

TEST(PasswordManagerTest, StoresTheContentKeyUnderTheMd5OfThePassword) {
    const PasswordManager manager(u"pa\u00dfword", kTestContentKey, makeAes128Cipher);
    // U+00DF is C3 9F in UTF-8, so this fixes UTF-8 as the hashed form. The 16 hex digits serve as
    // 16 raw key bytes; they are not decoded to 8.
    const std::string key = tools::computeMd5("pa\xC3\x9Fword").substr(0, 16);
    EXPECT_EQ(manager.getControl(), aesBlock(key, kTestContentKey.substr(0, 16)) +
                                        aesBlock(key, kTestContentKey.substr(16)));
    EXPECT_EQ(manager.getControlTest().size(), 64u);
    EXPECT_EQ(manager.getControlTest().substr(0, 16),
              aesBlock(key, PasswordManager::getVerifierText().substr(0, 16)));
    EXPECT_EQ(manager.getPasswordDigest(), tools::computeMd5("pa\xC3\x9Fword"));
    EXPECT_EQ(PasswordManager::getVerifierText().size(), 64u);
}

TEST(PasswordManagerTest, OnlyTheRightPasswordOpensTheControls) {
    const PasswordManager created(u"secret", kTestContentKey, makeAes128Cipher);
    PasswordManager right(u"secret", makeAes128Cipher);
    EXPECT_TRUE(right.getControl().empty());
    EXPECT_TRUE(right.checkControls(created.getControl(), created.getControlTest()));
    EXPECT_EQ(right.getEncryptionKey(), kTestContentKey);

    // Other case, a trailing blank and a mere prefix must each count as a different password.
    for (const std::u16string password : {u"secreT", u"secret ", u"s"}) {
        PasswordManager wrong(password, makeAes128Cipher);
        EXPECT_FALSE(wrong.checkControls(created.getControl(), created.getControlTest()));
        EXPECT_TRUE(wrong.getControl().empty());
        EXPECT_TRUE(wrong.getEncryptionKey().empty());
    }
    PasswordManager any(u"secret", makeAes128Cipher);
    // Even the right password refuses an empty pair, because no chunks means no verifier text.
    EXPECT_FALSE(any.checkControls("", ""));
}

TEST(PasswordManagerTest, ChangingThePasswordKeepsTheContentKey) {
    PasswordManager manager(u"old", kTestContentKey, makeAes128Cipher);
    manager.changePassword(u"new", makeAes128Cipher);
    PasswordManager withOld(u"old", makeAes128Cipher);
    EXPECT_FALSE(withOld.checkControls(manager.getControl(), manager.getControlTest()));
    PasswordManager withNew(u"new", makeAes128Cipher);
    EXPECT_TRUE(withNew.checkControls(manager.getControl(), manager.getControlTest()));
    EXPECT_EQ(withNew.getEncryptionKey(), kTestContentKey);
    EXPECT_EQ(manager.getEncryptionKey(), kTestContentKey);
}

TEST(PasswordManagerTest, ChunksArePaddedWithDigitsAndPartChunksIgnored) {
    const ChunkCipher cipher = makeAes128Cipher("0123456789abcdef");
    // 20 bytes are one whole chunk plus 4 bytes; 12 random digits fill the second chunk, giving
    // 32.
    const std::string input = "twenty bytes long!!!";
    const std::string enciphered = encryptChunks(input, cipher);
    EXPECT_EQ(enciphered.size(), 32u);
    const std::string deciphered = decryptChunks(enciphered, cipher);
    ASSERT_EQ(deciphered.size(), 32u);
    EXPECT_EQ(deciphered.substr(0, 20), input);
    EXPECT_EQ(deciphered.find_first_not_of("0123456789", 20), std::string::npos);
    // Of these 40 bytes two whole chunks are deciphered and the last 8 are dropped.
    EXPECT_EQ(decryptChunks(enciphered + "12345678", cipher).size(), 32u);
    EXPECT_TRUE(encryptChunks("", cipher).empty());
}

} // namespace
} // namespace tvn::app
