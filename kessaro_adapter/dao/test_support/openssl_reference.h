#pragma once

#include <string>

namespace tvn::dao::testing {

// Stored bytes as OpenSSL deciphers them (AES-128 on each block, no chaining, no padding),
// the reference that ciphered content and catalogue texts are checked against.
std::string opensslEcbDecrypt(const std::string& key, const std::string& stored);

// The content of a deciphered envelope: what follows its header chunk and padding
// (16-byte chunks).
std::string envelopeBody(const std::string& plain);

// The same file deciphered by the openssl command ("enc -d -aes-128-ecb -nopad"); throws
// std::runtime_error when the command fails.
std::string opensslToolDecrypt(const std::string& key, const std::string& nativePath);

} // namespace tvn::dao::testing
