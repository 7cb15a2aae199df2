#pragma once

// AES-128 on zero-padded 16-byte blocks, each enciphered alone (electronic
// codebook), for option values, the encrypted command line and profile
// settings. The ciphertext of L clear bytes is max(1, ceil(L / 16)) blocks;
// the base64 forms put a CR LF after every 76 characters. Stored values
// depend on this layout byte for byte.
//
// The clear text comes back as a zero-terminated string: trailing padding and
// anything after a zero byte of the clear text are dropped.
//
// Results: 0, CryptoNoKey (0x10058) while no key is set, CryptoBadInput
// (0x10004) for a key shorter than 16 bytes or a ciphertext whose length is
// not a non-zero multiple of 16.

#include "tessaro/toolbox/crypto/aes_core.h"
#include "tessaro/toolbox/my_critical_section.h"

#include <string>

class CryptoEngine : public MyCriticalSection {
public:
    CryptoEngine();
    ~CryptoEngine() override;

    int SetcKey(const std::string& key);
    // Keeps the key's first 16 bytes, all the cipher uses. A shorter key is
    // refused and leaves the engine without a key.
    int SetcKey(const unsigned char* key, int length);

    // `outLength` becomes the ciphertext length; with a buffer of that size
    // the blocks are written to it.
    int EncodeAES(const std::string& clear, unsigned char* output, int& outLength);
    // On a bad length `clear` becomes empty and CryptoBadInput is returned.
    int DecodeAES(const unsigned char* cipher, int length, std::string& clear);

    // Replace the text by the base64 of its ciphertext, and back. An empty
    // text stays empty.
    int EncodeAESBase64(std::string& text);
    int DecodeAESBase64(std::string& text);

    // One-shot forms on a private engine keyed with these bytes.
    static int EncodeAESBase64(std::string& text, const unsigned char* key, int keyLength);
    static int DecodeAESBase64(std::string& text, const unsigned char* key, int keyLength);

private:
    ZeroPaddedAes aes_;
};
