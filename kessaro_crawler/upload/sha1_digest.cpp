/*
 * Digests a message through an OpenSSL digest context and keeps the result as text. Input adds to
 * the context until the first call for the text closes it; from then on the stored text is copied
 * out, and further input makes the digest permanently corrupted.
 */
#include "kessaro_crawler/upload/sha1_digest.h"

#include <openssl/evp.h>

#include <algorithm>
#include <limits>

namespace tvn::crawler {

namespace {

// Fetched once: looking the method up by name at every digest cost more than
// digesting a small file.
const EVP_MD* Sha1Method() {
    static EVP_MD* const method = EVP_MD_fetch(nullptr, "SHA1", nullptr);
    return method ? method : EVP_sha1();
}

} // namespace

// Owns the OpenSSL context, which is ready for input from construction on and freed with the
// digest.
struct SHA1::Context {
    Context() : digest(EVP_MD_CTX_new()) { EVP_DigestInit_ex(digest, Sha1Method(), nullptr); }
    ~Context() { EVP_MD_CTX_free(digest); }
    EVP_MD_CTX* digest;
};

SHA1::SHA1() : context_(std::make_unique<Context>()) {}

// Defined here because destroying the unique_ptr needs the complete Context type.
SHA1::~SHA1() = default;

std::unique_ptr<SHA1> CreateSha1() {
    return std::make_unique<SHA1>();
}

void Sha1Input(SHA1& digest, const unsigned char* bytes, std::size_t count) {
    if (count == 0)
        return;
    if (digest.computed_ || digest.corrupted_) {
        digest.corrupted_ = true;
        return;
    }
    constexpr std::uint64_t MostBits = std::numeric_limits<std::uint64_t>::max();
    // Dividing the room left avoids overflow in count * 8. From an empty digest, 2^61 - 1 bytes
    // still fit; 2^61 bytes would be 2^64 bits and corrupt it.
    if (count > (MostBits - digest.lengthInBits_) / 8) {
        digest.corrupted_ = true;
        return;
    }
    digest.lengthInBits_ += static_cast<std::uint64_t>(count) * 8;
    EVP_DigestUpdate(digest.context_->digest, bytes, count);
}

void Sha1ResultText(SHA1& digest, char16_t* buffer) {
    if (digest.corrupted_) {
        buffer[0] = u'\0';
        return;
    }
    // A context can be finalised only once, so the digits are kept in text_ for later calls.
    if (!digest.computed_) {
        unsigned char value[EVP_MAX_MD_SIZE];
        unsigned int size = 0;
        EVP_DigestFinal_ex(digest.context_->digest, value, &size);
        static constexpr char Hex[] = "0123456789ABCDEF";
        for (unsigned int at = 0; at < size; ++at) {
            // High half first: byte 0xA9 gives 10 and 9, written as "A9".
            digest.text_ += static_cast<char16_t>(Hex[value[at] >> 4]);
            digest.text_ += static_cast<char16_t>(Hex[value[at] & 0xF]);
        }
        digest.computed_ = true;
    }
    const std::size_t kept = std::min(digest.text_.size(), Sha1TextBufferCharacters - 1);
    std::copy_n(digest.text_.begin(), kept, buffer);
    buffer[kept] = u'\0';
}

std::u16string Sha1Text(std::string_view bytes) {
    SHA1 digest;
    Sha1Input(digest, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
    char16_t buffer[Sha1TextBufferCharacters];
    Sha1ResultText(digest, buffer);
    return buffer;
}

} // namespace tvn::crawler
