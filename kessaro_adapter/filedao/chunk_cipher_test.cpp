/*
 * Checks the AES chunk cipher against a known key, plain text and cipher text, in place and into a
 * separate string, and then its refusals. Wrong key lengths must fail in the constructor, and
 * wrong chunk sizes must fail in all four crypt and decrypt overloads, with the exact message.
 */
#include "kessaro_adapter/filedao/chunk_cipher.h"

#include <gtest/gtest.h>

namespace tvn::encrypt {
namespace {

std::string fromHex(const std::string& hex) {
    std::string bytes;
    // Two hex digits make one byte, so "69" becomes 0x69; the input needs an even number of
    // digits.
    for (size_t i = 0; i < hex.size(); i += 2) {
        bytes += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
    }
    return bytes;
}

// The pointer is good only while text lives and is not resized.
const unsigned char* bytes(const std::string& text) {
    return reinterpret_cast<const unsigned char*>(text.data());
}

constexpr char kCryptSize[] =
    "tvn::encrypt::AbstractUsingKeyCryptoAlgorithm::crypt -> Invalid chunk size to be crypted.";
constexpr char kDecryptSize[] =
    "tvn::encrypt::AbstractUsingKeyCryptoAlgorithm::decrypt -> Invalid chunk size to be "
    "decrypted.";

TEST(AES128CryptoAlgorithm, MatchesTheStandardTestVectorBothWays) {
    AES128CryptoAlgorithm aes(fromHex("000102030405060708090a0b0c0d0e0f"));
    const std::string plain = fromHex("00112233445566778899aabbccddeeff");
    const std::string cipher = fromHex("69c4e0d86a7b0430d8cdb78070b4c55a");
    EXPECT_EQ(aes.getChunkSize(), 16u);

    // Starts with 36 characters, so the comparison also proves that crypt shortens output to 16.
    std::string output = "longer than one chunk, to be resized";
    aes.crypt(bytes(plain), 16, output);
    EXPECT_EQ(output, cipher);

    std::string inPlace = plain;
    aes.crypt(reinterpret_cast<unsigned char*>(inPlace.data()), 16);
    EXPECT_EQ(inPlace, cipher);
    // Deciphers the result of the call above, so the same buffer goes there and back.
    aes.decrypt(reinterpret_cast<unsigned char*>(inPlace.data()), 16);
    EXPECT_EQ(inPlace, plain);

    aes.decrypt(bytes(cipher), 16, output);
    EXPECT_EQ(output, plain);
}

TEST(AES128CryptoAlgorithm, RefusesKeysOtherThanSixteenBytes) {
    // 32 bytes would be a valid AES-256 key, yet this class takes 16 only.
    for (size_t size : {0u, 15u, 17u, 32u}) {
        try {
            AES128CryptoAlgorithm aes(std::string(size, 'k'));
            ADD_FAILURE() << "key of " << size << " bytes accepted";
        } catch (const CryptoExceptionInvalidArgument& e) {
            EXPECT_STREQ(e.what(), "tvn::encrypt::AES128CryptoAlgorithm::AES128CryptoAlgorithm -> "
                                   "Invalid key size.");
        }
    }
}

TEST(AES128CryptoAlgorithm, RefusesEveryCallThatIsNotOneChunk) {
    AES128CryptoAlgorithm aes(std::string(16, 'k'));
    // Seventeen bytes, so even the larger size tried stays inside the buffer.
    std::string buffer(17, 'x');
    std::string output;
    auto* data = reinterpret_cast<unsigned char*>(buffer.data());
    for (std::uint32_t size : {15u, 17u}) {
        // The inner try checks the message and throws again, so that EXPECT_THROW can still check
        // the type.
        EXPECT_THROW(
            try { aes.crypt(data, size); } catch (const std::invalid_argument& e) {
                EXPECT_STREQ(e.what(), kCryptSize);
                throw;
            },
            CryptoExceptionInvalidArgument);
        EXPECT_THROW(
            try { aes.crypt(data, size, output); } catch (const std::invalid_argument& e) {
                EXPECT_STREQ(e.what(), kCryptSize);
                throw;
            },
            CryptoExceptionInvalidArgument);
        EXPECT_THROW(
            try { aes.decrypt(data, size); } catch (const std::invalid_argument& e) {
                EXPECT_STREQ(e.what(), kDecryptSize);
                throw;
            },
            CryptoExceptionInvalidArgument);
        EXPECT_THROW(
            try { aes.decrypt(data, size, output); } catch (const std::invalid_argument& e) {
                EXPECT_STREQ(e.what(), kDecryptSize);
                throw;
            },
            CryptoExceptionInvalidArgument);
    }
    // The sizes are refused before a byte is changed.
    EXPECT_EQ(buffer, std::string(17, 'x'));
}

} // namespace
} // namespace tvn::encrypt
