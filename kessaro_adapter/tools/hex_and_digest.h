#pragma once

#include <cstddef>
#include <iosfwd>
#include <string>

// Hexadecimal text and the SHA-256 and MD5 digests as the engine writes them (lower case).
namespace tvn::tools {

std::string toHexString(const std::string& bytes);
// byteCount bytes of the system's secure random generator as lower-case hex digits;
// throws std::runtime_error when the generator has none to give.
std::string randomHexString(std::size_t byteCount);
// Starts the crypto library and its random generator now. The library ends itself in an
// exit handler: whatever is made after this call, and still uses it at exit, ends first.
void startCryptoLibrary();
// Empty for text of odd length; a pair that is not hexadecimal gives byte 0.
std::string fromHexString(const std::string& text);
// At least four digits: 255 -> "00ff".
std::string toHex4(unsigned int value);
// The first hexDigits / 2 bytes of the digest, two digits each.
std::string digestToHex(const unsigned char* digest, unsigned int hexDigits);

std::string computeSha256(const std::string& bytes);
std::string computeStreamSha256(std::istream& input);
std::string computeFileSha256(const std::u16string& path);

// MD5 (RFC 1321) as 32 lower-case hex digits.
std::string computeMd5(const std::string& bytes);
// A file that cannot be opened or read throws std::ios_base::failure "failed reading".
std::string computeFileMd5(const std::u16string& path);
// Test hook: the reads computeFileMd5 has made in this process so far.
std::size_t FileDigestReadsSoFar();
// The 16 raw digest bytes as text.
std::string md5ToHex(const unsigned char* digest);

// Puts a backslash before each of \ . [ { ( ) * + ? | ^ $ ("]" and "}" stay).
std::u16string escapeRegex(const std::u16string& text);

} // namespace tvn::tools
