/*
 * Runs AES block by block, without chaining, through OpenSSL's EVP interface. A context must first
 * get a schedule for one direction and then ciphers in that direction alone; a refused key leaves
 * it without one. The zero-padding class on top keeps its own copy of the key and sets the
 * schedule up at the first Encrypt or Decrypt after a key change, and again when the direction
 * turns. Nothing here locks, so threads sharing an object must take turns.
 */
#include "tessaro/toolbox/crypto/aes_core.h"

#include <openssl/evp.h>

#include <algorithm>
#include <cstring>

namespace {

// Integer division does the grouping: 27 / 4 is 6 and gives AES-192, while 20 / 4 is 5 and gives
// null, leaving rounds untouched. The returned ciphers belong to OpenSSL and are not freed.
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

// Defined here so that the header can do with a forward declaration of OpenSSL's type.
void AesContext::CipherFree::operator()(evp_cipher_ctx_st* cipher) const {
    EVP_CIPHER_CTX_free(cipher);
}

AesContext::AesContext() = default;
AesContext::~AesContext() = default;

int AesContext::SetUpSchedule(const unsigned char* key, int length, Direction direction) {
    // Cleared before any check, so that each failing return leaves a context that the cipher calls
    // refuse.
    rounds_ = 0;
    direction_ = Direction::None;
    int rounds = 0;
    const EVP_CIPHER* cipher =
        key && length >= 16 && length <= 35 ? CipherForKeyLength(length, rounds) : nullptr;
    if (!cipher)
        return 1;
    // The context is allocated once and initialised anew for later keys.
    if (!cipher_)
        cipher_.reset(EVP_CIPHER_CTX_new());
    if (!cipher_)
        return 1;
    const int encrypt = direction == Direction::Encrypt ? 1 : 0;
    // The null arguments are the engine and the initialisation vector, which this mode does not
    // use.
    if (EVP_CipherInit_ex(cipher_.get(), cipher, nullptr, key, nullptr, encrypt) != 1)
        return 1;
    // Blocks are ciphered one at a time; padding is the engines' business.
    EVP_CIPHER_CTX_set_padding(cipher_.get(), 0);
    // Recorded only after OpenSSL has accepted the key, because the cipher calls trust direction_
    // to mean that cipher_ is ready.
    rounds_ = rounds;
    direction_ = direction;
    return 0;
}

int AesContext::CipherBlock(const unsigned char* in, unsigned char* out, Direction direction) {
    // The test for None is not redundant: a caller passing None would match an unset direction_
    // and get through to an unkeyed cipher.
    if (direction_ == Direction::None || direction_ != direction)
        return 1;
    // The input is copied first, so `in` and `out` may coincide or overlap within the block.
    unsigned char block[AesBlockSize];
    std::memcpy(block, in, AesBlockSize);
    int written = 0;
    if (EVP_CipherUpdate(cipher_.get(), out, &written, block, AesBlockSize) != 1 ||
        written != AesBlockSize)
        return 1;
    return 0;
}

int AesContext::CipherBlocks(const unsigned char* in, unsigned char* out, std::size_t count,
                             Direction direction) {
    if (direction_ == Direction::None || direction_ != direction)
        return 1;
    // The cipher refuses buffers that overlap in part: block by block, as
    // each block is read before it is written.
    const std::size_t total = count * AesBlockSize;
    if (in != out && in < out + total && out < in + total) {
        for (std::size_t block = 0; block < count; ++block) {
            if (CipherBlock(in + block * AesBlockSize, out + block * AesBlockSize, direction) != 0)
                return 1;
        }
        return 0;
    }
    // One call per megabyte: the cipher's own loop, without a call per block.
    constexpr std::size_t blocksPerCall = 65536;
    // EVP_CipherUpdate takes its length as an int, so the pieces also keep the byte count in
    // range. 100000 blocks go as 65536 and then 34464; a count of 0 makes no call and succeeds. If
    // a later piece fails, the earlier ones are already in `out`.
    while (count > 0) {
        const std::size_t blocks = std::min(count, blocksPerCall);
        const int bytes = static_cast<int>(blocks * AesBlockSize);
        int written = 0;
        if (EVP_CipherUpdate(cipher_.get(), out, &written, in, bytes) != 1 || written != bytes)
            return 1;
        in += bytes;
        out += bytes;
        count -= blocks;
    }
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
    // The old key goes first, so a refused one does not leave it in use. The schedule is marked
    // stale as well, since Schedule would otherwise keep it for an unchanged direction.
    key_.reset();
    scheduleCurrent_ = false;
    if (!key || length < KeyBytesUsed)
        return false;
    key_.emplace();
    std::memcpy(key_->data(), key, KeyBytesUsed);
    return true;
}

std::size_t ZeroPaddedAes::CipherLength(std::size_t clearLength) {
    // Rounds up to whole blocks, with one as the minimum: 0 and 16 bytes both give 16, and 17
    // gives 32.
    return std::max<std::size_t>(1, (clearLength + AesBlockSize - 1) / AesBlockSize) * AesBlockSize;
}

// The schedule stays while the direction does: the store codes thousands of
// values in a row, each with the same key.
void ZeroPaddedAes::Schedule(AesContext::Direction direction) {
    if (scheduleCurrent_ && context_.direction() == direction)
        return;
    // The key is read without a test, which is why Encrypt and Decrypt need HasKey to be true.
    context_.SetUpSchedule(key_->data(), static_cast<int>(KeyBytesUsed), direction);
    scheduleCurrent_ = true;
}

void ZeroPaddedAes::Encrypt(const unsigned char* clear, std::size_t length, unsigned char* out) {
    Schedule(AesContext::Direction::Encrypt);
    const std::size_t wholeBlocks = length / AesBlockSize;
    context_.CipherBlocks(clear, out, wholeBlocks, AesContext::Direction::Encrypt);
    const std::size_t done = wholeBlocks * AesBlockSize;
    // Equal only when the length is a non-zero multiple of 16. For 20 bytes, done is 16 against
    // 32, so a tail of 4 bytes and 12 zeros follows; for 0 it is 0 against 16, and a block of
    // zeros is written.
    if (done == CipherLength(length))
        return;
    // The tail (or an empty value) is one zero-padded block.
    unsigned char block[AesBlockSize] = {};
    // Skips the copy for an empty value, whose pointer may be null.
    if (length > done)
        std::memcpy(block, clear + done, length - done);
    AesEncryptBlock(block, out + done, context_);
}

void ZeroPaddedAes::Decrypt(const unsigned char* cipher, std::size_t length, unsigned char* out) {
    Schedule(AesContext::Direction::Decrypt);
    // The zero padding stays in the output, so the caller has to know the clear length from
    // elsewhere.
    context_.CipherBlocks(cipher, out, length / AesBlockSize, AesContext::Direction::Decrypt);
}
