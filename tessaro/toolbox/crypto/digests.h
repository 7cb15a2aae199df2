#pragma once

// SHA-1 and MD5 digests over OpenSSL, in the hex forms the program writes:
// SHA-1 in upper case (store keys, mail ids), MD5 in lower case (WebDAV,
// engine keys).

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

std::array<std::uint8_t, 20> Sha1Digest(std::string_view bytes);
std::array<std::uint8_t, 16> Md5Digest(std::string_view bytes);

// 40 upper-case hexadecimal digits without separators.
std::string Sha1DigestHex(std::string_view bytes);
// 32 lower-case hexadecimal digits without separators.
std::string Md5DigestHex(std::string_view bytes);
