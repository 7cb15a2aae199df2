/*
 * Compares both digests with published values, in hex and, for one byte each, in raw form.
 */
#include "tessaro/toolbox/crypto/digests.h"

#include <gtest/gtest.h>

namespace {

// Test vectors of the SHA-1 and MD5 standards.
TEST(Digests, StandardVectors) {
    EXPECT_EQ(Sha1DigestHex(""), "DA39A3EE5E6B4B0D3255BFEF95601890AFD80709");
    EXPECT_EQ(Sha1DigestHex("abc"), "A9993E364706816ABA3E25717850C26C9CD0D89D");
    // At 56 bytes the message leaves no room for SHA-1's padding and length field in its 64-byte
    // block, so a second block is hashed.
    EXPECT_EQ(Sha1DigestHex("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq"),
              "84983E441C3BD26EBAAE4AA1F95129E5E54670F1");
    EXPECT_EQ(Md5DigestHex(""), "d41d8cd98f00b204e9800998ecf8427e");
    EXPECT_EQ(Md5DigestHex("abc"), "900150983cd24fb0d6963f7d28e17f72");
    EXPECT_EQ(Md5DigestHex("message digest"), "f96b697d7cb7938d525a2f31aaf161d0");
    EXPECT_NE(Md5DigestHex(std::string_view("a\0b", 3)), Md5DigestHex("a"))
        << "zero bytes are hashed, not taken as the end";
    // The raw digest keeps the order of the hex text: first byte A9 here, last byte 72 below.
    EXPECT_EQ(Sha1Digest("abc")[0], 0xA9);
    EXPECT_EQ(Md5Digest("abc")[15], 0x72);
}

} // namespace
