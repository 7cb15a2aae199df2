/*
 * Enciphers and deciphers single chunks with a key, using Crypto++ for AES-128. The public crypt
 * and decrypt calls first compare the size with getChunkSize and throw on a mismatch, then pass
 * the chunk to the virtual block operations, which do not check it again. The AES class supplies
 * those operations and holds one key schedule for each direction, both set in its constructor. No
 * state passes from one chunk to the next, so equal chunks under one key give equal results.
 */
#include "kessaro_adapter/filedao/chunk_cipher.h"

#include <cryptopp/aes.h>

namespace tvn::encrypt {

namespace {

constexpr std::uint32_t kAesChunkSize = 16;

void requireChunk(const IChunkCryptoAlgorithm& algorithm, std::uint32_t size, const char* message) {
    if (size != algorithm.getChunkSize())
        throw CryptoExceptionInvalidArgument(message);
}

constexpr char kCryptSizeMessage[] =
    "tvn::encrypt::AbstractUsingKeyCryptoAlgorithm::crypt -> Invalid chunk size to be crypted.";
constexpr char kDecryptSizeMessage[] =
    "tvn::encrypt::AbstractUsingKeyCryptoAlgorithm::decrypt -> Invalid chunk size to be "
    "decrypted.";

} // namespace

CryptoExceptionInvalidArgument::CryptoExceptionInvalidArgument(const std::string& message)
    : std::invalid_argument(message) {}

void AbstractUsingKeyCryptoAlgorithm::crypt(unsigned char* bytes, std::uint32_t size) {
    requireChunk(*this, size, kCryptSizeMessage);
    cryptBlock(bytes, size);
}

void AbstractUsingKeyCryptoAlgorithm::crypt(const unsigned char* bytes, std::uint32_t size,
                                            std::string& output) {
    requireChunk(*this, size, kCryptSizeMessage);
    cryptBlock(bytes, size, output);
}

void AbstractUsingKeyCryptoAlgorithm::decrypt(unsigned char* bytes, std::uint32_t size) {
    requireChunk(*this, size, kDecryptSizeMessage);
    decryptBlock(bytes, size);
}

void AbstractUsingKeyCryptoAlgorithm::decrypt(const unsigned char* bytes, std::uint32_t size,
                                              std::string& output) {
    requireChunk(*this, size, kDecryptSizeMessage);
    decryptBlock(bytes, size, output);
}

struct AES128CryptoAlgorithm::Ciphers {
    CryptoPP::AES::Encryption encryptor;
    CryptoPP::AES::Decryption decryptor;
};

AES128CryptoAlgorithm::AES128CryptoAlgorithm(const std::string& key) {
    // Crypto++ would also take 24 or 32 bytes and run AES with a longer key, so the length is
    // checked before SetKey sees it.
    if (key.size() != kAesChunkSize) {
        throw CryptoExceptionInvalidArgument(
            "tvn::encrypt::AES128CryptoAlgorithm::AES128CryptoAlgorithm -> Invalid key size.");
    }
    const auto* keyBytes = reinterpret_cast<const CryptoPP::byte*>(key.data());
    // Copies of the object share these two ciphers.
    ciphers = std::make_shared<Ciphers>();
    ciphers->encryptor.SetKey(keyBytes, key.size());
    ciphers->decryptor.SetKey(keyBytes, key.size());
}

AES128CryptoAlgorithm::~AES128CryptoAlgorithm() = default;

std::uint32_t AES128CryptoAlgorithm::getChunkSize() const {
    return kAesChunkSize;
}

// The size goes unused because ProcessBlock handles exactly one 16-byte block, the size crypt has
// already enforced.
void AES128CryptoAlgorithm::cryptBlock(unsigned char* bytes, std::uint32_t) {
    ciphers->encryptor.ProcessBlock(bytes);
}

void AES128CryptoAlgorithm::cryptBlock(const unsigned char* bytes, std::uint32_t size,
                                       std::string& output) {
    // Sized before its data is taken, as ProcessBlock writes 16 bytes there. The input must not
    // lie inside output, whose storage may move here.
    output.resize(size);
    ciphers->encryptor.ProcessBlock(bytes, reinterpret_cast<CryptoPP::byte*>(output.data()));
}

void AES128CryptoAlgorithm::decryptBlock(unsigned char* bytes, std::uint32_t) {
    ciphers->decryptor.ProcessBlock(bytes);
}

void AES128CryptoAlgorithm::decryptBlock(const unsigned char* bytes, std::uint32_t size,
                                         std::string& output) {
    output.resize(size);
    ciphers->decryptor.ProcessBlock(bytes, reinterpret_cast<CryptoPP::byte*>(output.data()));
}

} // namespace tvn::encrypt
