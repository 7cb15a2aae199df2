/*
 * Stores a value as zero-padded AES-128 blocks followed by a four-byte trailer with its clear
 * length, and reads it back. The string overloads forward to the byte-buffer calls, which hold the
 * lock from start to end because key and schedule are shared. A key must be set first. With a null
 * output, Encode and Decode just report a length, so a caller can ask, allocate and call again.
 */
#include "tessaro/toolbox/crypto/aes_crypto_engine.h"

#include "tessaro/toolbox/section_lock.h"
#include "tessaro/toolbox/trace_log.h"

#include <algorithm>
#include <vector>

namespace tvnFeature {

namespace {

constexpr int TraceLevelError = 10;
constexpr DWORD trailerSize = 4;

// Writes the low byte first whatever the machine's byte order: 20 becomes 14 00 00 00.
void WriteTrailer(DWORD value, unsigned char* out) {
    for (DWORD index = 0; index < trailerSize; ++index)
        out[index] = static_cast<unsigned char>(value >> (8 * index));
}

DWORD ReadTrailer(const unsigned char* in) {
    DWORD value = 0;
    for (DWORD index = 0; index < trailerSize; ++index)
        value |= static_cast<DWORD>(in[index]) << (8 * index);
    return value;
}

} // namespace

int ICryptoEngine::SetcKey(const std::string& key) {
    return SetcKey(reinterpret_cast<const unsigned char*>(key.data()),
                   static_cast<DWORD>(key.size()));
}

int ICryptoEngine::EncodeAES(const std::string& clear, unsigned char* output, DWORD& outLength) {
    const std::vector<unsigned char> bytes(clear.begin(), clear.end());
    return Encode(bytes.data(), static_cast<DWORD>(bytes.size()), output, outLength);
}

int ICryptoEngine::DecodeAES(const unsigned char* data, DWORD length, std::string& clear) {
    // The extra byte keeps the pointer non-null even for length 0, so Decode does not take the
    // call for a length query.
    std::vector<unsigned char> buffer(static_cast<std::size_t>(length) + 1, 0);
    DWORD clearLength = 0;
    const int result = Decode(data, length, buffer.data(), clearLength);
    clear.clear();
    if (result != 0)
        return result;
    const auto limit = buffer.begin() + std::min(clearLength, length);
    // The text ends at the first zero inside the clear length, so a value with an embedded zero
    // comes back shortened.
    clear.assign(buffer.begin(), std::find(buffer.begin(), limit, 0));
    return 0;
}

CAESCryptoEngine::CAESCryptoEngine() = default;

CAESCryptoEngine::~CAESCryptoEngine() = default;

int CAESCryptoEngine::SetcKey(const unsigned char* key, DWORD length) {
    SectionLock lock(lock_);
    // The cipher reads 16 key bytes: a shorter key would be read beyond its end.
    return aes_.SetKey(key, length) ? 0 : CryptoBadInput;
}

int CAESCryptoEngine::Encode(const unsigned char* data, DWORD length, unsigned char* output,
                             DWORD& outLength) {
    // The schedule is set up under the lock too: two threads sharing the
    // engine must not set it up while the other ciphers.
    SectionLock lock(lock_);
    if (!aes_.HasKey())
        return CryptoNoKey;
    const auto cipherLength = static_cast<DWORD>(ZeroPaddedAes::CipherLength(length));
    // Set before the null test, so a query gets the full size: 20 clear bytes need 32 + 4 = 36.
    outLength = cipherLength + trailerSize;
    if (!output)
        return 0;
    aes_.Encrypt(data, length, output);
    WriteTrailer(length, output + cipherLength);
    return 0;
}

int CAESCryptoEngine::Decode(const unsigned char* data, DWORD length, unsigned char* output,
                             DWORD& outLength) {
    SectionLock lock(lock_);
    if (!aes_.HasKey())
        return CryptoNoKey;
    // The first test keeps the unsigned subtraction from wrapping and refuses a bare trailer. The
    // shortest accepted input is 20 bytes, one block and the trailer.
    if (length < trailerSize + 1 || (length - trailerSize) % AesBlockSize != 0) {
        TraceWriteA(TraceLevelError, "CryptoEngine::DecodeAES ERROR <%d> invalid block size",
                    length);
        outLength = 0;
        return CryptoBadInput;
    }
    const DWORD cipherLength = length - trailerSize;
    // Capped, so that a damaged trailer cannot report more than was deciphered: for 36 bytes a
    // stored 20 stays 20, and 500 becomes 32.
    outLength = std::min(ReadTrailer(data + cipherLength), cipherLength);
    if (!output)
        return 0;
    // Writes whole blocks with their padding, so the output needs room for length - 4 bytes, which
    // can exceed outLength.
    aes_.Decrypt(data, cipherLength, output);
    return 0;
}

} // namespace tvnFeature
