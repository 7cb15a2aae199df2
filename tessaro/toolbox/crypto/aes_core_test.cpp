/*
 * Holds the AES block functions to published vectors, to the accepted key lengths and to the rule
 * that a context serves one direction at a time. Keys and blocks are built from hex text or as
 * counting bytes, and contexts are made fresh inside the tests, so no state passes between them.
 */
#include "tessaro/toolbox/crypto/aes_core.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Reads two digits per byte, so "2b7e" gives 2B and 7E; an odd last digit is dropped.
std::vector<unsigned char> FromHex(std::string_view hex) {
    std::vector<unsigned char> bytes;
    for (std::size_t index = 0; index + 1 < hex.size(); index += 2)
        bytes.push_back(
            static_cast<unsigned char>(std::stoi(std::string(hex.substr(index, 2)), nullptr, 16)));
    return bytes;
}

// Gives 00 01 02 and so on, which is the key pattern of the standard's longer examples.
std::vector<unsigned char> Counting(std::size_t count) {
    std::vector<unsigned char> bytes(count);
    for (std::size_t index = 0; index < count; ++index)
        bytes[index] = static_cast<unsigned char>(index);
    return bytes;
}

// The examples of the AES standard (appendices B and C).
TEST(AesCore, StandardVectorsEncipherAndDecipher) {
    const struct {
        std::vector<unsigned char> key;
        const char* plain;
        const char* cipher;
        int rounds;
    } cases[] = {
        {FromHex("2b7e151628aed2a6abf7158809cf4f3c"), "3243f6a8885a308d313198a2e0370734",
         "3925841d02dc09fbdc118597196a0b32", 10},
        {Counting(16), "00112233445566778899aabbccddeeff", "69c4e0d86a7b0430d8cdb78070b4c55a", 10},
        {Counting(24), "00112233445566778899aabbccddeeff", "dda97ca4864cdfe06eaf70a0ec0d7191", 12},
        {Counting(32), "00112233445566778899aabbccddeeff", "8ea2b7ca516745bfeafc49904b496089", 14},
    };
    for (const auto& item : cases) {
        // Two contexts are needed, because setting up one direction in a context replaces the
        // other.
        AesContext encrypt;
        AesContext decrypt;
        ASSERT_EQ(AesSetEncryptKey(item.key.data(), static_cast<int>(item.key.size()), encrypt), 0);
        ASSERT_EQ(AesSetDecryptKey(item.key.data(), static_cast<int>(item.key.size()), decrypt), 0);
        EXPECT_EQ(encrypt.rounds(), item.rounds);
        std::vector<unsigned char> block = FromHex(item.plain);
        ASSERT_EQ(AesEncryptBlock(block.data(), block.data(), encrypt), 0) << "in place";
        EXPECT_EQ(block, FromHex(item.cipher));
        ASSERT_EQ(AesDecryptBlock(block.data(), block.data(), decrypt), 0);
        EXPECT_EQ(block, FromHex(item.plain));
    }
}

TEST(AesCore, KeyLengthsOutsideTheStandardAreRefused) {
    // 40 bytes, so even the longest length tried, 36, stays inside the buffer. The table takes
    // both edges of each accepted range and the lengths just outside.
    const std::vector<unsigned char> key = Counting(40);
    const std::pair<int, int> cases[] = {{15, 1}, {16, 0}, {19, 0}, {20, 1}, {24, 0},
                                         {27, 0}, {28, 1}, {32, 0}, {35, 0}, {36, 1}};
    for (const auto& [length, result] : cases) {
        AesContext context;
        EXPECT_EQ(AesSetEncryptKey(key.data(), length, context), result) << length;
    }
    AesContext context;
    EXPECT_EQ(AesSetEncryptKey(nullptr, 16, context), 1);

    // 16 to 19 bytes key AES-128 with the first 16.
    AesContext first;
    AesContext second;
    AesSetEncryptKey(key.data(), 16, first);
    AesSetEncryptKey(key.data(), 19, second);
    // Equal zero blocks go through both contexts. Equal results show that key bytes 16 to 18 have
    // no effect.
    unsigned char a[AesBlockSize] = {};
    unsigned char b[AesBlockSize] = {};
    AesEncryptBlock(a, a, first);
    AesEncryptBlock(b, b, second);
    EXPECT_EQ(std::vector<unsigned char>(a, a + 16), std::vector<unsigned char>(b, b + 16));
}

// One context goes through its states in order: unset, set for deciphering, then cleared by a
// refused key. The steps build on each other and cannot be reordered.
TEST(AesCore, BlockCallsNeedAScheduleOfTheirDirection) {
    const std::vector<unsigned char> key = Counting(16);
    unsigned char block[AesBlockSize] = {};
    AesContext context;
    EXPECT_EQ(AesEncryptBlock(block, block, context), 1) << "no schedule yet";
    AesSetDecryptKey(key.data(), 16, context);
    EXPECT_EQ(AesEncryptBlock(block, block, context), 1);
    EXPECT_EQ(AesDecryptBlock(block, block, context), 0);
    // Seven bytes are too few. The earlier decrypt schedule must go with the refusal, or the next
    // call would still use the old key.
    EXPECT_EQ(AesSetEncryptKey(key.data(), 7, context), 1);
    EXPECT_EQ(AesDecryptBlock(block, block, context), 1) << "a refused key leaves no schedule";
}

} // namespace
