#pragma once

// The crypto engine interface the own store holds, and its AES
// implementation: AES-128 on zero-padded 16-byte blocks, each enciphered
// alone (electronic codebook), followed by a 4-byte little-endian trailer
// with the clear length L. The ciphertext is max(1, ceil(L / 16)) * 16 + 4
// bytes; stored columns and deposit blobs depend on this layout byte for byte.
//
// Results: 0, CryptoNoKey (0x10058) while no key is set, CryptoBadInput
// (0x10004) for a key shorter than 16 bytes or a ciphertext whose length is
// below 5 or not 4 more than a multiple of 16.

#include "platform/win32/types.h"
#include "tessaro/toolbox/crypto/aes_core.h"
#include "tessaro/toolbox/my_critical_section.h"

#include <string>

namespace tvnFeature {

class ICryptoEngine {
public:
    virtual int SetcKey(const unsigned char* key, DWORD length) = 0;
    // With no output buffer only `outLength` is produced.
    virtual int Encode(const unsigned char* data, DWORD length, unsigned char* output,
                       DWORD& outLength) = 0;
    // `outLength` becomes the clear length of the trailer; a buffer, when
    // given, receives length - 4 deciphered bytes.
    virtual int Decode(const unsigned char* data, DWORD length, unsigned char* output,
                       DWORD& outLength) = 0;
    virtual ~ICryptoEngine() = default;

    int SetcKey(const std::string& key);
    int EncodeAES(const std::string& clear, unsigned char* output, DWORD& outLength);
    // The clear text cut at the smaller of the trailer length and its first
    // zero byte; empty on failure.
    int DecodeAES(const unsigned char* data, DWORD length, std::string& clear);
};

class CAESCryptoEngine : public ICryptoEngine {
public:
    using ICryptoEngine::SetcKey;

    CAESCryptoEngine();

    // Keeps the key's first 16 bytes, all the cipher uses. A shorter key is
    // refused and leaves the engine without a key.
    int SetcKey(const unsigned char* key, DWORD length) override;
    int Encode(const unsigned char* data, DWORD length, unsigned char* output,
               DWORD& outLength) override;
    // A trailer larger than the ciphertext is reported as the ciphertext's
    // length, so that callers never read beyond what was deciphered.
    int Decode(const unsigned char* data, DWORD length, unsigned char* output,
               DWORD& outLength) override;
    ~CAESCryptoEngine() override;

private:
    MyCriticalSection lock_;
    ZeroPaddedAes aes_;
};

} // namespace tvnFeature
