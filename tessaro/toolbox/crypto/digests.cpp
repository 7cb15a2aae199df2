/*
 * Computes SHA-1 and MD5 digests through OpenSSL's EVP interface and renders them as hex. The
 * public functions only choose the algorithm, the size and the digit set; Digest does the hashing
 * and Hex the rendering. A failing OpenSSL call surfaces as std::runtime_error.
 */
#include "tessaro/toolbox/crypto/digests.h"

#include <openssl/evp.h>

#include <memory>
#include <stdexcept>

namespace {

struct DigestFree {
    void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
};

// Size must be the algorithm's own digest length, because EVP_DigestFinal_ex writes the whole
// digest into the array before the written count is compared.
template <std::size_t Size>
std::array<std::uint8_t, Size> Digest(const EVP_MD* algorithm, std::string_view bytes) {
    std::array<std::uint8_t, Size> digest{};
    std::unique_ptr<EVP_MD_CTX, DigestFree> context(EVP_MD_CTX_new());
    unsigned int written = 0;
    // Fails only when memory runs out or the library is broken.
    if (!context || EVP_DigestInit_ex(context.get(), algorithm, nullptr) != 1 ||
        EVP_DigestUpdate(context.get(), bytes.data(), bytes.size()) != 1 ||
        EVP_DigestFinal_ex(context.get(), digest.data(), &written) != 1 || written != Size)
        throw std::runtime_error("digest failed");
    return digest;
}

template <std::size_t Size>
std::string Hex(const std::array<std::uint8_t, Size>& digest, const char* digits) {
    std::string text;
    text.reserve(Size * 2);
    for (const std::uint8_t byte : digest) {
        // The high four bits come first, so 0xA9 becomes "A9".
        text += digits[byte >> 4];
        text += digits[byte & 0x0F];
    }
    return text;
}

} // namespace

std::array<std::uint8_t, 20> Sha1Digest(std::string_view bytes) {
    return Digest<20>(EVP_sha1(), bytes);
}

std::array<std::uint8_t, 16> Md5Digest(std::string_view bytes) {
    return Digest<16>(EVP_md5(), bytes);
}

std::string Sha1DigestHex(std::string_view bytes) {
    return Hex(Sha1Digest(bytes), "0123456789ABCDEF");
}

std::string Md5DigestHex(std::string_view bytes) {
    return Hex(Md5Digest(bytes), "0123456789abcdef");
}
