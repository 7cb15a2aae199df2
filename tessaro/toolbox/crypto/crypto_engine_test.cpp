/*
 * Checks CryptoEngine against blocks enciphered directly with the AES core and against a published
 * example, then covers the way back, refused lengths and keys, and the base64 forms.
 * ElectronicCodebook rebuilds the expected ciphertext independently of the engine, and Encode
 * makes the sizing call followed by the filling call. Several tests preset their output to a
 * marker such as "stale" or 99, to tell a value that was cleared from one that was left alone.
 */
#include "tessaro/toolbox/crypto/crypto_engine.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Bytes = std::vector<unsigned char>;

const std::string key16 = "0123456789abcdef";

// The expected ciphertext: each 16-byte slice zero-padded and enciphered alone.
Bytes ElectronicCodebook(const std::string& key, const std::string& clear) {
    AesContext context;
    AesSetEncryptKey(reinterpret_cast<const unsigned char*>(key.data()), 16, context);
    // Rounds up to whole blocks, so 16 bytes give 1 and 17 give 2; the empty text is set apart
    // because the division would give 0.
    const std::size_t blocks = clear.empty() ? 1 : (clear.size() + 15) / 16;
    Bytes cipher(blocks * 16, 0);
    // The buffer starts as zeros, so whatever the text does not cover is already the padding.
    std::copy(clear.begin(), clear.end(), cipher.begin());
    for (std::size_t offset = 0; offset < cipher.size(); offset += 16)
        AesEncryptBlock(cipher.data() + offset, cipher.data() + offset, context);
    return cipher;
}

Bytes Encode(CryptoEngine& engine, const std::string& clear) {
    int length = -1;
    EXPECT_EQ(engine.EncodeAES(clear, nullptr, length), 0);
    Bytes cipher(static_cast<std::size_t>(length));
    EXPECT_EQ(engine.EncodeAES(clear, cipher.data(), length), 0);
    return cipher;
}

TEST(CryptoEngine, CiphertextIsZeroPaddedBlocksEachEncipheredAlone) {
    CryptoEngine engine;
    ASSERT_EQ(engine.SetcKey(key16), 0);
    // The sizes 0, 3, 16, 17 and 37 cover an empty text, a partial block, an exact block, one byte
    // over, and a partial third block.
    for (const std::string& clear : {std::string(), std::string("abc"), std::string(16, 'x'),
                                     std::string(17, 'y'), std::string(33, 'z') + "tail"}) {
        const Bytes cipher = Encode(engine, clear);
        EXPECT_EQ(cipher, ElectronicCodebook(key16, clear)) << clear.size();
    }
    EXPECT_EQ(Encode(engine, "").size(), 16u);
    EXPECT_EQ(Encode(engine, std::string(16, 'x')).size(), 16u);
    EXPECT_EQ(Encode(engine, std::string(17, 'x')).size(), 32u);

    // The standard's example, keyed with 00 01 ... 0f.
    std::string counting;
    for (int index = 0; index < 16; ++index)
        counting += static_cast<char>(index);
    ASSERT_EQ(engine.SetcKey(counting + "ignored tail"), 0) << "bytes after the 16th are unused";
    // The length is given because the text begins with a zero byte, at which the literal would
    // otherwise end.
    const std::string plain("\x00\x11\x22\x33\x44\x55\x66\x77\x88\x99\xaa\xbb\xcc\xdd\xee\xff", 16);
    const Bytes expected = {0x69, 0xc4, 0xe0, 0xd8, 0x6a, 0x7b, 0x04, 0x30,
                            0xd8, 0xcd, 0xb7, 0x80, 0x70, 0xb4, 0xc5, 0x5a};
    EXPECT_EQ(Encode(engine, plain), expected);
}

TEST(CryptoEngine, ClearTextComesBackUpToItsFirstZeroByte) {
    CryptoEngine engine;
    engine.SetcKey(key16);
    // The 16-byte text has no padding and so no zero byte to stop at; the 40-byte one leaves 8
    // zeros in its third block. In the last case the zero is part of the text itself, and "cd" is
    // lost.
    const std::pair<std::string, std::string> cases[] = {
        {"secret", "secret"},
        {std::string(16, 'p'), std::string(16, 'p')},
        {std::string(40, 'q'), std::string(40, 'q')},
        {std::string("ab\0cd", 5), "ab"},
    };
    for (const auto& [clear, back] : cases) {
        const Bytes cipher = Encode(engine, clear);
        std::string decoded = "stale";
        EXPECT_EQ(engine.DecodeAES(cipher.data(), static_cast<int>(cipher.size()), decoded), 0);
        EXPECT_EQ(decoded, back);
    }
}

TEST(CryptoEngine, WrongCiphertextLengthIsAnError) {
    CryptoEngine engine;
    engine.SetcKey(key16);
    const Bytes cipher(48, 0x5A);
    // 0 and -1 fail the lower bound, while 15, 17 and 33 are not multiples of 16. The buffer of 48
    // bytes is longer than each of them, so the length argument alone decides.
    for (int length : {0, -1, 15, 17, 33}) {
        std::string decoded = "stale";
        EXPECT_EQ(engine.DecodeAES(cipher.data(), length, decoded), CryptoBadInput) << length;
        EXPECT_EQ(decoded, "");
    }
}

TEST(CryptoEngine, NoKeyOrAShortKeyCiphersNothing) {
    CryptoEngine engine;
    int length = 99;
    std::string text = "keep";
    const Bytes cipher(16, 1);
    EXPECT_EQ(engine.EncodeAES("x", nullptr, length), CryptoNoKey);
    EXPECT_EQ(length, 99);
    EXPECT_EQ(engine.DecodeAES(cipher.data(), 16, text), CryptoNoKey);
    EXPECT_EQ(engine.EncodeAESBase64(text), CryptoNoKey);
    EXPECT_EQ(engine.DecodeAESBase64(text), CryptoNoKey);
    // The key is checked before anything else, so neither decoding nor the base64 forms have
    // changed the text. With a key set, a bad length would have emptied it.
    EXPECT_EQ(text, "keep");

    ASSERT_EQ(engine.SetcKey(key16), 0);
    // This text is 15 characters long, one short of what the cipher needs.
    EXPECT_EQ(engine.SetcKey("fifteen bytes!!"), CryptoBadInput);
    EXPECT_EQ(engine.EncodeAES("x", nullptr, length), CryptoNoKey)
        << "a refused key does not leave the old one in use";
    // The length would do here; the null pointer alone causes the refusal.
    EXPECT_EQ(engine.SetcKey(nullptr, 16), CryptoBadInput);
}

TEST(CryptoEngine, Base64FormsBreakLinesAfter76Characters) {
    const auto* key = reinterpret_cast<const unsigned char*>(key16.data());
    std::string text(40, 'a'); // 48 cipher bytes: 64 characters, one line
    ASSERT_EQ(CryptoEngine::EncodeAESBase64(text, key, 16), 0);
    EXPECT_EQ(text.size(), 64u);
    EXPECT_EQ(text.find('\r'), std::string::npos);
    ASSERT_EQ(CryptoEngine::DecodeAESBase64(text, key, 16), 0);
    EXPECT_EQ(text, std::string(40, 'a'));

    text = std::string(64, 'b'); // 64 cipher bytes: 88 characters, a CR LF after the 76th
    ASSERT_EQ(CryptoEngine::EncodeAESBase64(text, key, 16), 0);
    // 64 bytes make 22 groups of three, the last one padded, hence 22 * 4 = 88 characters plus one
    // CR LF.
    EXPECT_EQ(text.size(), 88u + 2);
    EXPECT_EQ(text.substr(76, 2), "\r\n");
    // The break stands between lines, so the short last line has none after it.
    EXPECT_NE(text.back(), '\n');
    ASSERT_EQ(CryptoEngine::DecodeAESBase64(text, key, 16), 0);
    EXPECT_EQ(text, std::string(64, 'b'));

    text.clear();
    EXPECT_EQ(CryptoEngine::EncodeAESBase64(text, key, 16), 0);
    EXPECT_EQ(text, "") << "an empty text stays empty";
    EXPECT_EQ(CryptoEngine::DecodeAESBase64(text, key, 16), 0);

    // The text decodes to "ABC". The failure comes from the block length check, which empties the
    // text.
    text = "QUJD"; // three bytes: not a whole block
    EXPECT_EQ(CryptoEngine::DecodeAESBase64(text, key, 16), CryptoBadInput);
    EXPECT_EQ(text, "");
    text = "value";
    // Here the key is refused before the text is read, so the text survives, unlike in the case
    // above.
    EXPECT_EQ(CryptoEngine::EncodeAESBase64(text, key, 8), CryptoBadInput);
    EXPECT_EQ(text, "value");
}

} // namespace
