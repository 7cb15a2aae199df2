/*
 * Checks the digest against known SHA-1 values and its behaviour once the text has been taken. The
 * messages are fed in pieces of several sizes, as the result must not depend on how the input is
 * cut.
 */
#include "kessaro_crawler/upload/sha1_digest.h"

#include <gtest/gtest.h>

#include <string>

namespace tvn::crawler {
namespace {

// Feeds the message repeats times into one digest. piece must be at least 1, or the inner loop
// would not advance; the last piece of a round may be shorter, as 1000 bytes in pieces of 333 end
// with a piece of 1.
std::u16string DigestInPieces(const std::string& message, std::size_t piece,
                              std::size_t repeats = 1) {
    auto digest = CreateSha1();
    for (std::size_t round = 0; round < repeats; ++round) {
        for (std::size_t at = 0; at < message.size(); at += piece) {
            const std::size_t count = std::min(piece, message.size() - at);
            Sha1Input(*digest, reinterpret_cast<const unsigned char*>(message.data() + at), count);
        }
    }
    char16_t buffer[Sha1TextBufferCharacters];
    Sha1ResultText(*digest, buffer);
    return buffer;
}

TEST(Sha1DigestTest, ThePublishedTestMessagesGiveTheirDigestsInUpperCase) {
    EXPECT_EQ(DigestInPieces("abc", 1), u"A9993E364706816ABA3E25717850C26C9CD0D89D");
    // These 56 bytes need a second block: with the padding byte and the 8 length bytes they come
    // to 65, one more than a block holds.
    EXPECT_EQ(DigestInPieces("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq", 7),
              u"84983E441C3BD26EBAAE4AA1F95129E5E54670F1");
    EXPECT_EQ(DigestInPieces(std::string(1000, 'a'), 333, 1000),
              u"34AA973CD4C4DAA4F61EEB2BDBAD27316534016F");
    EXPECT_EQ(Sha1Text(""), u"DA39A3EE5E6B4B0D3255BFEF95601890AFD80709");
}

TEST(Sha1DigestTest, TheTextCanBeTakenAgainButInputAfterItCorruptsTheDigest) {
    auto digest = CreateSha1();
    Sha1Input(*digest, reinterpret_cast<const unsigned char*>("abc"), 3);
    // An empty piece may come with a null pointer and changes nothing.
    Sha1Input(*digest, nullptr, 0);
    char16_t buffer[Sha1TextBufferCharacters];
    Sha1ResultText(*digest, buffer);
    Sha1ResultText(*digest, buffer);
    EXPECT_EQ(std::u16string(buffer), u"A9993E364706816ABA3E25717850C26C9CD0D89D");
    Sha1Input(*digest, reinterpret_cast<const unsigned char*>("d"), 1);
    Sha1ResultText(*digest, buffer);
    EXPECT_EQ(std::u16string(buffer), u"");
}

} // namespace
} // namespace tvn::crawler
