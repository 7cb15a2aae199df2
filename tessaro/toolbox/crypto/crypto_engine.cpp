/*
 * Enciphers and deciphers strings with AES under a key held by the object, either as raw blocks or
 * as base64 text replaced in place. The base64 forms wrap the raw ones, and the static forms wrap
 * those with a temporary engine. Each member call that uses the key holds the object's own lock
 * throughout, and a key must be set first or the call returns CryptoNoKey.
 */
#include "tessaro/toolbox/crypto/crypto_engine.h"

#include "tessaro/toolbox/base64.h"
#include "tessaro/toolbox/section_lock.h"
#include "tessaro/toolbox/trace_log.h"

#include <algorithm>
#include <vector>

namespace {

constexpr int TraceLevelError = 10;
constexpr int base64LineLength = 76;

} // namespace

CryptoEngine::CryptoEngine() = default;

CryptoEngine::~CryptoEngine() = default;

int CryptoEngine::SetcKey(const std::string& key) {
    return SetcKey(reinterpret_cast<const unsigned char*>(key.data()),
                   static_cast<int>(key.size()));
}

int CryptoEngine::SetcKey(const unsigned char* key, int length) {
    SectionLock lock(*this);
    // The cipher reads 16 key bytes: a shorter key would be read beyond its end.
    const std::size_t size = length > 0 ? static_cast<std::size_t>(length) : 0;
    // A negative length has become 0 above, so it is refused as too short instead of turning into
    // a huge unsigned size.
    return aes_.SetKey(key, size) ? 0 : CryptoBadInput;
}

int CryptoEngine::EncodeAES(const std::string& clear, unsigned char* output, int& outLength) {
    SectionLock lock(*this);
    if (!aes_.HasKey())
        return CryptoNoKey;
    // Set before the buffer is looked at, so a call with a null output serves to size the buffer:
    // 17 clear bytes give 32. The size of a given buffer is not checked; it must hold this many
    // bytes.
    outLength = static_cast<int>(ZeroPaddedAes::CipherLength(clear.size()));
    if (!output)
        return 0;
    aes_.Encrypt(reinterpret_cast<const unsigned char*>(clear.data()), clear.size(), output);
    return 0;
}

int CryptoEngine::DecodeAES(const unsigned char* cipher, int length, std::string& clear) {
    SectionLock lock(*this);
    if (!aes_.HasKey())
        return CryptoNoKey;
    if (length < 1 || length % AesBlockSize != 0) {
        TraceWriteA(TraceLevelError, "CryptoEngine::DecodeAES ERROR <%d> invalid block size",
                    length);
        clear.clear();
        return CryptoBadInput;
    }
    std::vector<unsigned char> plain(static_cast<std::size_t>(length));
    aes_.Decrypt(cipher, plain.size(), plain.data());
    // A text that fills its last block has no padding, and then the end of the buffer ends it.
    const auto end = std::find(plain.begin(), plain.end(), 0);
    clear.assign(plain.begin(), end);
    return 0;
}

int CryptoEngine::EncodeAESBase64(std::string& text) {
    SectionLock lock(*this); // the lock is recursive: the inner calls take it again
    if (!aes_.HasKey())
        return CryptoNoKey;
    if (text.empty())
        return 0;
    int length = 0;
    EncodeAES(text, nullptr, length);
    std::vector<unsigned char> cipher(static_cast<std::size_t>(length));
    // The text is the input of both calls and is overwritten only once the ciphertext is complete,
    // so a failure leaves it as it was.
    const int result = EncodeAES(text, cipher.data(), length);
    if (result != 0)
        return result;
    Base64Encode(cipher.data(), cipher.size(), text, base64LineLength);
    return result;
}

int CryptoEngine::DecodeAESBase64(std::string& text) {
    SectionLock lock(*this); // the lock is recursive: the inner calls take it again
    if (!aes_.HasKey())
        return CryptoNoKey;
    if (text.empty())
        return 0;
    std::size_t count = 0;
    Base64Decode(text, nullptr, count);
    std::vector<unsigned char> cipher(count);
    Base64Decode(text, cipher.data(), count);
    // The ciphertext sits in its own buffer, so the text can receive the result. If the decoded
    // byte count is not a non-zero multiple of 16, the text comes back empty.
    return DecodeAES(cipher.data(), static_cast<int>(count), text);
}

int CryptoEngine::EncodeAESBase64(std::string& text, const unsigned char* key, int keyLength) {
    CryptoEngine engine;
    // A refused key returns here, before the text is touched.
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
