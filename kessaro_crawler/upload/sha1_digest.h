#pragma once

// SHA-1 (FIPS 180-1) of a message fed in pieces, and its text: the 20 bytes as
// 40 upper-case hexadecimal digits.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace tvn::crawler {

// One message: create, feed, take the text once.
class SHA1 {
public:
    SHA1();
    virtual ~SHA1();
    SHA1(const SHA1&) = delete;
    SHA1& operator=(const SHA1&) = delete;

private:
    friend void Sha1Input(SHA1& digest, const unsigned char* bytes, std::size_t count);
    friend void Sha1ResultText(SHA1& digest, char16_t* buffer);

    struct Context;
    std::unique_ptr<Context> context_;
    std::uint64_t lengthInBits_ = 0;
    std::u16string text_;
    bool computed_ = false;
    bool corrupted_ = false;
};

inline constexpr std::size_t Sha1TextBufferCharacters = 500;

std::unique_ptr<SHA1> CreateSha1();
// Ignores a count of 0; input after the text was taken, or past 2^64 - 1 bits,
// corrupts the digest.
void Sha1Input(SHA1& digest, const unsigned char* bytes, std::size_t count);
// Writes the 40 digits and a terminator into the buffer (500 characters); a
// corrupted digest has no value and writes the empty text.
void Sha1ResultText(SHA1& digest, char16_t* buffer);

// The text of the digest of the bytes, in one call.
std::u16string Sha1Text(std::string_view bytes);

} // namespace tvn::crawler
