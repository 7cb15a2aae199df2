#include "tessaro/toolbox/crypto/aes_core.h"

#include <openssl/evp.h>

#include <algorithm>
#include <cstring>

namespace {

const EVP_CIPHER* CipherForKeyLength(int length, int& rounds) {
    // Lengths 16 to 19 count as 16 (and so on): Nk = length / 4, rounds = Nk + 6.
    switch (length / 4) {
    case 4:
        rounds = 10;
        return EVP_aes_128_ecb();
    case 6:
        rounds = 12;
        return EVP_aes_192_ecb();
    case 8:
        rounds = 14;
        return EVP_aes_256_ecb();
    default:
        return nullptr;
    }
}

} // namespace

void AesContext::CipherFree::operator()(evp_cipher_ctx_st* cipher) const {
    EVP_CIPHER_CTX_free(cipher);
}

AesContext::AesContext() = default;
AesContext::~AesContext() = default;

int AesContext::SetUpSchedule(const unsigned char* key, int length, Direction direction) {
    rounds_ = 0;
    direction_ = Direction::None;
    int rounds = 0;
    const EVP_CIPHER* cipher =
        key && length >= 16 && length <= 35 ? CipherForKeyLength(length, rounds) : nullptr;
    if (!cipher)
        return 1;
    if (!cipher_)
        cipher_.reset(EVP_CIPHER_CTX_new());
    if (!cipher_)
        return 1;
    const int encrypt = direction == Direction::Encrypt ? 1 : 0;
    if (EVP_CipherInit_ex(cipher_.get(), cipher, nullptr, key, nullptr, encrypt) != 1)
        return 1;
    // Blocks are ciphered one at a time; padding is the engines' business.
    EVP_CIPHER_CTX_set_padding(cipher_.get(), 0);
    rounds_ = rounds;
    direction_ = direction;
    return 0;
}

int AesContext::CipherBlock(const unsigned char* in, unsigned char* out, Direction direction) {
    if (direction_ == Direction::None || direction_ != direction)
        return 1;
    unsigned char block[AesBlockSize];
    std::memcpy(block, in, AesBlockSize);
    int written = 0;
    if (EVP_CipherUpdate(cipher_.get(), out, &written, block, AesBlockSize) != 1 ||
        written != AesBlockSize)
        return 1;
    return 0;
}

int AesSetEncryptKey(const unsigned char* key, int length, AesContext& context) {
    return context.SetUpSchedule(key, length, AesContext::Direction::Encrypt);
}

int AesSetDecryptKey(const unsigned char* key, int length, AesContext& context) {
    return context.SetUpSchedule(key, length, AesContext::Direction::Decrypt);
}

int AesEncryptBlock(const unsigned char* in, unsigned char* out, AesContext& context) {
    return context.CipherBlock(in, out, AesContext::Direction::Encrypt);
}

int AesDecryptBlock(const unsigned char* in, unsigned char* out, AesContext& context) {
    return context.CipherBlock(in, out, AesContext::Direction::Decrypt);
}

bool ZeroPaddedAes::SetKey(const unsigned char* key, std::size_t length) {
    key_.reset();
    if (!key || length < KeyBytesUsed)
        return false;
    key_.emplace();
    std::memcpy(key_->data(), key, KeyBytesUsed);
    return true;
}

std::size_t ZeroPaddedAes::CipherLength(std::size_t clearLength) {
    return std::max<std::size_t>(1, (clearLength + AesBlockSize - 1) / AesBlockSize) * AesBlockSize;
}

void ZeroPaddedAes::Encrypt(const unsigned char* clear, std::size_t length, unsigned char* out) {
    // The schedule is set up for every call: the context serves both directions.
    AesSetEncryptKey(key_->data(), static_cast<int>(KeyBytesUsed), context_);
    const std::size_t cipherLength = CipherLength(length);
    for (std::size_t offset = 0; offset < cipherLength; offset += AesBlockSize) {
        unsigned char block[AesBlockSize] = {};
        if (offset < length)
            std::memcpy(block, clear + offset,
                        std::min<std::size_t>(AesBlockSize, length - offset));
        AesEncryptBlock(block, out + offset, context_);
    }
}

void ZeroPaddedAes::Decrypt(const unsigned char* cipher, std::size_t length, unsigned char* out) {
    AesSetDecryptKey(key_->data(), static_cast<int>(KeyBytesUsed), context_);
    for (std::size_t offset = 0; offset < length; offset += AesBlockSize)
        AesDecryptBlock(cipher + offset, out + offset, context_);
}
