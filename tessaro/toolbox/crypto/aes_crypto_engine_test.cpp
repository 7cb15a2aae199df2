/*
 * Exercises the AES engine from outside: the layout of its ciphertext, the effect of the trailer
 * on decoding, the lengths and keys it refuses, and its use from two threads. The Encode helper
 * makes the engine's two-step call, while BlockOf builds the expected block straight from the AES
 * core, so that the layout is compared with something other than the engine's own output. Decoding
 * is tried in its raw form, which keeps zero bytes, and in its string form, which ends at the
 * first one.
 */
#include "tessaro/toolbox/crypto/aes_crypto_engine.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace {

using Bytes = std::vector<unsigned char>;
using tvnFeature::CAESCryptoEngine;

const std::string storeKey = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789ABCD"; // a 40-character store key

// The first call, without a buffer, yields the ciphertext length; the second fills a buffer of
// that size and must report the same length again.
Bytes Encode(CAESCryptoEngine& engine, const std::string& clear) {
    DWORD length = 0;
    EXPECT_EQ(engine.EncodeAES(clear, nullptr, length), 0);
    Bytes cipher(length);
    EXPECT_EQ(engine.EncodeAES(clear, cipher.data(), length), 0);
    EXPECT_EQ(length, cipher.size());
    return cipher;
}

// Takes at most 16 clear bytes, since they are copied into a single zero-filled block; what they
// leave uncovered is the padding.
Bytes BlockOf(const std::string& clear) {
    AesContext context;
    AesSetEncryptKey(reinterpret_cast<const unsigned char*>(storeKey.data()), 16, context);
    Bytes block(16, 0);
    std::copy(clear.begin(), clear.end(), block.begin());
    AesEncryptBlock(block.data(), block.data(), context);
    return block;
}

TEST(AesCryptoEngine, CiphertextIsBlocksAndALittleEndianLengthTrailer) {
    CAESCryptoEngine engine;
    ASSERT_EQ(engine.SetcKey(storeKey), 0);
    Bytes expected = BlockOf("abc");
    expected.insert(expected.end(), {3, 0, 0, 0});
    EXPECT_EQ(Encode(engine, "abc"), expected);

    expected = BlockOf("");
    expected.insert(expected.end(), {0, 0, 0, 0});
    EXPECT_EQ(Encode(engine, ""), expected) << "an empty text still gives one block";

    // A text that fills its block exactly gets no extra padding block: 16 + 4 = 20 bytes.
    EXPECT_EQ(Encode(engine, std::string(16, 'x')).size(), 20u);
    const Bytes longer = Encode(engine, std::string(300, 'y'));
    ASSERT_EQ(longer.size(), 19u * 16 + 4);
    // 300 is 0x012C, so the low byte 0x2C comes first and 0x01 second.
    EXPECT_EQ(Bytes(longer.end() - 4, longer.end()), (Bytes{0x2C, 0x01, 0, 0}));
}

TEST(AesCryptoEngine, DecodeGivesTheExactBytesBackZeroBytesIncluded) {
    CAESCryptoEngine engine;
    engine.SetcKey(storeKey);
    // The explicit length keeps the zero bytes, at the first of which a plain literal would end.
    const std::string clear("a\0b\0c", 5);
    const Bytes cipher = Encode(engine, clear);
    // Filled with 0xEE so that the zero expected at index 5 must have been written by the call.
    Bytes plain(cipher.size() - 4, 0xEE);
    DWORD length = 0;
    ASSERT_EQ(engine.Decode(cipher.data(), static_cast<DWORD>(cipher.size()), plain.data(), length),
              0);
    ASSERT_EQ(length, 5u);
    EXPECT_EQ(std::string(plain.begin(), plain.begin() + 5), clear);
    EXPECT_EQ(plain[5], 0) << "the padding deciphers to zeros";

    std::string text = "stale";
    EXPECT_EQ(engine.DecodeAES(cipher.data(), static_cast<DWORD>(cipher.size()), text), 0);
    EXPECT_EQ(text, "a") << "the string form ends at the first zero byte";
}

TEST(AesCryptoEngine, TrailerLimitsTheClearText) {
    CAESCryptoEngine engine;
    engine.SetcKey(storeKey);
    Bytes cipher = Encode(engine, "abcdef");
    // One 16-byte block precedes the trailer, so index 16 is its low byte and the stated length
    // drops from 6 to 3.
    cipher[16] = 3;
    std::string text;
    EXPECT_EQ(engine.DecodeAES(cipher.data(), static_cast<DWORD>(cipher.size()), text), 0);
    EXPECT_EQ(text, "abc");

    // A trailer larger than the data is limited to what was deciphered.
    cipher[16] = 0xFF;
    // Both low bytes at 0xFF make the trailer say 65535, while only 20 - 4 = 16 bytes are
    // deciphered.
    cipher[17] = 0xFF;
    DWORD length = 0;
    EXPECT_EQ(engine.Decode(cipher.data(), static_cast<DWORD>(cipher.size()), nullptr, length), 0);
    EXPECT_EQ(length, 16u);
    EXPECT_EQ(engine.DecodeAES(cipher.data(), static_cast<DWORD>(cipher.size()), text), 0);
    EXPECT_EQ(text, "abcdef");
}

TEST(AesCryptoEngine, WrongCiphertextLengthIsAnError) {
    CAESCryptoEngine engine;
    engine.SetcKey(storeKey);
    const Bytes cipher(52, 0x11);
    // 0 and 4 are below the minimum of 5; the others leave 12, 15, 17 and 31 bytes without the
    // trailer, none a multiple of 16.
    for (DWORD length : {0u, 4u, 16u, 19u, 21u, 35u}) {
        DWORD outLength = 77;
        EXPECT_EQ(engine.Decode(cipher.data(), length, nullptr, outLength), CryptoBadInput)
            << length;
        EXPECT_EQ(outLength, 0u);
        std::string text = "stale";
        EXPECT_EQ(engine.DecodeAES(cipher.data(), length, text), CryptoBadInput);
        EXPECT_EQ(text, "");
    }
    // The same bytes pass at length 52, which is 3 * 16 + 4.
    DWORD outLength = 0;
    EXPECT_EQ(engine.Decode(cipher.data(), 52, nullptr, outLength), 0);
}

TEST(AesCryptoEngine, NoKeyOrAShortKeyCiphersNothing) {
    CAESCryptoEngine engine;
    DWORD length = 99;
    const Bytes cipher(20, 0);
    EXPECT_EQ(engine.EncodeAES("x", nullptr, length), CryptoNoKey);
    EXPECT_EQ(engine.Decode(cipher.data(), 20, nullptr, length), CryptoNoKey);
    // Without a key the calls return before touching the length, whereas a bad ciphertext length
    // sets it to 0.
    EXPECT_EQ(length, 99u);
    ASSERT_EQ(engine.SetcKey(storeKey), 0);
    EXPECT_EQ(engine.SetcKey(std::string(15, 'k')), CryptoBadInput);
    EXPECT_EQ(engine.EncodeAES("x", nullptr, length), CryptoNoKey);
}

// Encoding and decoding on one shared engine from two threads: each call
// sets up its own schedule direction, so the set-up must be under the lock.
TEST(AesCryptoEngine, SharedEngineServesTwoThreads) {
    CAESCryptoEngine engine;
    engine.SetcKey(storeKey);
    const std::string clear(64, 'm');
    const Bytes expected = Encode(engine, clear);
    const auto encoder = [&] {
        for (int round = 0; round < 300; ++round)
            ASSERT_EQ(Encode(engine, clear), expected);
    };
    const auto decoder = [&] {
        for (int round = 0; round < 300; ++round) {
            std::string text;
            engine.DecodeAES(expected.data(), static_cast<DWORD>(expected.size()), text);
            ASSERT_EQ(text, clear);
        }
    };
    std::thread first(encoder);
    std::thread second(decoder);
    // Both threads use the locals by reference, so they must be joined before the test returns.
    first.join();
    second.join();
}

} // namespace
