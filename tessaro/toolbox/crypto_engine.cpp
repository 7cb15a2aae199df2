/*
 * Enciphers and deciphers strings with AES-128, block by block, using a copy of the key that the
 * object owns. SetcKey must succeed first; until then the other member calls return CryptoNoKey.
 * Encoding and decoding share one cipher context, which each of them prepares anew under the
 * object's lock. The base64 forms convert a text in place on top of the raw forms, and the static
 * forms do the same on a temporary engine.
 */
#include "tessaro/toolbox/crypto_engine.h"

#include "tessaro/toolbox/base64.h"
#include "tessaro/toolbox/section_lock.h"
#include "tessaro/toolbox/trace_log.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

constexpr int TraceLevelError = 10;
constexpr int base64LineLength = 76;
constexpr int keyBytesUsed = 16;

// Rounds up to whole blocks with a minimum of one: 0 gives 16, 16 gives 16 and 17 gives 32.
int CipherLength(std::size_t clearLength) {
    const std::size_t blocks = std::max<std::size_t>(1, (clearLength + 15) / AesBlockSize);
    return static_cast<int>(blocks * AesBlockSize);
}

} // namespace

CryptoEngine::CryptoEngine() = default;

CryptoEngine::~CryptoEngine() = default;

int CryptoEngine::SetcKey(const std::string& key) {
    return SetcKey(reinterpret_cast<const unsigned char*>(key.data()),
                   static_cast<int>(key.size()));
}

int CryptoEngine::SetcKey(const unsigned char* key, int length) {
    SectionLock lock(*this);
    // The old key goes before the new one is checked, so a refused key leaves the engine without
    // any.
    key_.reset();
    keyLength_ = 0;
    // The cipher reads 16 key bytes: a shorter key would be read beyond its end.
    if (!key || length < keyBytesUsed)
        return CryptoBadInput;
    // The whole key is copied, although the cipher is given only its first 16 bytes.
    key_ = std::make_unique<unsigned char[]>(static_cast<std::size_t>(length));
    std::memcpy(key_.get(), key, static_cast<std::size_t>(length));
    keyLength_ = length;
    return 0;
}

int CryptoEngine::EncodeAES(const std::string& clear, unsigned char* output, int& outLength) {
    SectionLock lock(*this);
    if (!key_)
        return CryptoNoKey;
    // Reported even without a buffer, which lets a caller size one first. A given buffer must hold
    // this many bytes, as the loop below fills them all.
    outLength = CipherLength(clear.size());
    if (!output)
        return 0;
    // The context may still hold the decryption schedule of an earlier DecodeAES, so it is set up
    // on every call, and the lock must be held from here to the last block.
    AesSetEncryptKey(key_.get(), keyBytesUsed, context_);
    // Runs over the ciphertext length, not the clear length, so an empty text still passes through
    // once and yields an enciphered zero block.
    for (std::size_t offset = 0; offset < static_cast<std::size_t>(outLength);
         offset += AesBlockSize) {
        // Zeroed anew for each block, which makes the padding: of 17 clear bytes the second block
        // takes 1 and keeps 15 zeros.
        unsigned char block[AesBlockSize] = {};
        if (offset < clear.size())
            std::memcpy(block, clear.data() + offset,
                        std::min<std::size_t>(AesBlockSize, clear.size() - offset));
        AesEncryptBlock(block, output + offset, context_);
    }
    return 0;
}

int CryptoEngine::DecodeAES(const unsigned char* cipher, int length, std::string& clear) {
    SectionLock lock(*this);
    if (!key_)
        return CryptoNoKey;
    if (length < 1 || length % AesBlockSize != 0) {
        TraceWriteA(TraceLevelError, "CryptoEngine::DecodeAES ERROR <%d> invalid block size",
                    length);
        clear.clear();
        return CryptoBadInput;
    }
    // Replaces whatever schedule the context held; AesDecryptBlock needs the one for decryption.
    AesSetDecryptKey(key_.get(), keyBytesUsed, context_);
    std::vector<unsigned char> plain(static_cast<std::size_t>(length));
    for (int offset = 0; offset < length; offset += AesBlockSize)
        AesDecryptBlock(cipher + offset, plain.data() + offset, context_);
    // Stops at the first zero byte, be it padding or part of the text; if there is none, the whole
    // buffer is the text.
    const auto end = std::find(plain.begin(), plain.end(), 0);
    clear.assign(plain.begin(), end);
    return 0;
}

int CryptoEngine::EncodeAESBase64(std::string& text) {
    SectionLock lock(*this); // the lock is recursive: the inner calls take it again
    if (!key_)
        return CryptoNoKey;
    if (text.empty())
        return 0;
    int length = 0;
    EncodeAES(text, nullptr, length);
    std::vector<unsigned char> cipher(static_cast<std::size_t>(length));
    // The text is replaced only after this call has succeeded, since it is still the input here.
    const int result = EncodeAES(text, cipher.data(), length);
    if (result != 0)
        return result;
    Base64Encode(cipher.data(), cipher.size(), text, base64LineLength);
    return result;
}

int CryptoEngine::DecodeAESBase64(std::string& text) {
    SectionLock lock(*this); // the lock is recursive: the inner calls take it again
    if (!key_)
        return CryptoNoKey;
    if (text.empty())
        return 0;
    std::size_t count = 0;
    Base64Decode(text, nullptr, count);
    std::vector<unsigned char> cipher(count);
    Base64Decode(text, cipher.data(), count);
    // The result goes into the same text that held the base64, which is possible because the
    // ciphertext has its own buffer. A decoded count that is not a non-zero multiple of 16 empties
    // the text.
    return DecodeAES(cipher.data(), static_cast<int>(count), text);
}

int CryptoEngine::EncodeAESBase64(std::string& text, const unsigned char* key, int keyLength) {
    CryptoEngine engine;
    // A key that is null or shorter than 16 bytes ends the call here with the text unchanged.
    if (const int result = engine.SetcKey(key, keyLength); result != 0)
        return result;
    return engine.EncodeAESBase64(text);
}

int CryptoEngine::DecodeAESBase64(std::string& text, const unsigned char* key, int keyLength) {
    CryptoEngine engine;
    if (const int result = engine.SetcKey(key, keyLength); result != 0)
        return result;
    return engine.DecodeAESBase64(text);
}
