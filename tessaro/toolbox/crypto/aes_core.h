#pragma once

// The AES block cipher of FIPS-197 on single 16-byte blocks, over OpenSSL's
// cipher, and the result codes of the crypto engines built on it.

#include <array>
#include <cstddef>
#include <memory>
#include <optional>

struct evp_cipher_ctx_st;

// No key has been set on the engine; nothing was written.
inline constexpr int CryptoNoKey = 0x10058;
// A key shorter than 16 bytes, or a ciphertext whose length is not a whole
// number of blocks (plus the length trailer where the engine has one).
inline constexpr int CryptoBadInput = 0x10004;

inline constexpr int AesBlockSize = 16;

// A key schedule for one direction (the round keys live in OpenSSL's context).
class AesContext {
public:
    enum class Direction { None, Encrypt, Decrypt };

    AesContext();
    ~AesContext();
    AesContext(const AesContext&) = delete;
    AesContext& operator=(const AesContext&) = delete;

    // See AesSetEncryptKey.
    int SetUpSchedule(const unsigned char* key, int length, Direction direction);
    // See AesEncryptBlock.
    int CipherBlock(const unsigned char* in, unsigned char* out, Direction direction);
    // `count` whole blocks in one pass (each still enciphered alone); 1 as
    // CipherBlock. `in` and `out` are the same or do not overlap.
    int CipherBlocks(const unsigned char* in, unsigned char* out, std::size_t count,
                     Direction direction);

    // 10, 12 or 14 once a schedule is set up; 0 before.
    int rounds() const { return rounds_; }
    Direction direction() const { return direction_; }

private:
    struct CipherFree {
        void operator()(evp_cipher_ctx_st* cipher) const;
    };

    std::unique_ptr<evp_cipher_ctx_st, CipherFree> cipher_;
    int rounds_ = 0;
    Direction direction_ = Direction::None;
};

// Set up the schedule from the key. 16 to 19 bytes give AES-128 (the first
// 16 are used), 24 to 27 AES-192, 32 to 35 AES-256; other lengths (and no
// key) are refused with 1, since AES defines no other key sizes. 0 on success.
int AesSetEncryptKey(const unsigned char* key, int length, AesContext& context);
int AesSetDecryptKey(const unsigned char* key, int length, AesContext& context);

// One block; `in` and `out` may be the same. 1 when the context holds no
// schedule for that direction, else 0.
int AesEncryptBlock(const unsigned char* in, unsigned char* out, AesContext& context);
int AesDecryptBlock(const unsigned char* in, unsigned char* out, AesContext& context);

// AES-128 under the first 16 bytes of a key, on zero-padded blocks each
// enciphered alone (electronic codebook): the layout both crypto engines store.
class ZeroPaddedAes {
public:
    static constexpr std::size_t KeyBytesUsed = 16;

    // Keeps the key's first 16 bytes, all the cipher reads. A shorter key (or
    // none) is refused: false, and no key is left.
    bool SetKey(const unsigned char* key, std::size_t length);
    bool HasKey() const { return key_.has_value(); }

    // max(1, ceil(clearLength / 16)) whole blocks.
    static std::size_t CipherLength(std::size_t clearLength);
    // Writes CipherLength(length) bytes. Needs a key.
    void Encrypt(const unsigned char* clear, std::size_t length, unsigned char* out);
    // `length` is a whole number of blocks; writes as many bytes. Needs a key.
    void Decrypt(const unsigned char* cipher, std::size_t length, unsigned char* out);

private:
    // Sets up the schedule for the direction unless it is already in place.
    void Schedule(AesContext::Direction direction);

    std::optional<std::array<unsigned char, KeyBytesUsed>> key_;
    AesContext context_;
    // A new key makes the schedule in the context out of date.
    bool scheduleCurrent_ = false;
};
