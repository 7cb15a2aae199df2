/*
 * Deciphers stored bytes with OpenSSL, once through its library and once through its command line
 * tool, and cuts the content out of the deciphered text. Both ways leave padding in place, so
 * their output still carries the envelope that envelopeBody() removes.
 */
#include "kessaro_adapter/dao/test_support/openssl_reference.h"

#include <cstdio>
#include <memory>
#include <stdexcept>

#include <openssl/evp.h>

#include "kessaro_adapter/tools/hex_and_digest.h"

namespace tvn::dao::testing {

// The key must hold at least 16 bytes: OpenSSL reads that many from the pointer and is told no
// length.
std::string opensslEcbDecrypt(const std::string& key, const std::string& stored) {
    std::unique_ptr<EVP_CIPHER_CTX, void (*)(EVP_CIPHER_CTX*)> context(EVP_CIPHER_CTX_new(),
                                                                       EVP_CIPHER_CTX_free);
    EVP_DecryptInit_ex(context.get(), EVP_aes_128_ecb(), nullptr,
                       reinterpret_cast<const unsigned char*>(key.data()), nullptr);
    EVP_CIPHER_CTX_set_padding(context.get(), 0);
    std::string plain(stored.size() + 16, '\0');
    int length = 0;
    int last = 0;
    EVP_DecryptUpdate(context.get(), reinterpret_cast<unsigned char*>(plain.data()), &length,
                      reinterpret_cast<const unsigned char*>(stored.data()),
                      static_cast<int>(stored.size()));
    EVP_DecryptFinal_ex(context.get(), reinterpret_cast<unsigned char*>(plain.data()) + length,
                        &last);
    plain.resize(static_cast<std::size_t>(length + last));
    return plain;
}

// The header starts with the content's length in decimal, ended by a space. Padding of 1 to 16
// bytes follows the 16-byte header: length 20 gives 12, so the content starts at 28 and ends at
// 48; length 32 gives a full 16, so it starts at 32.
std::string envelopeBody(const std::string& plain) {
    const std::uint64_t length = std::stoull(plain.substr(0, plain.find(' ')));
    return plain.substr(16 + 16 - length % 16);
}

std::string opensslToolDecrypt(const std::string& key, const std::string& nativePath) {
    // The path comes from the test's own temporary folder; quoting keeps blanks whole.
    const std::string command = "openssl enc -d -aes-128-ecb -nopad -K " + tools::toHexString(key) +
                                " -in '" + nativePath + "' 2>/dev/null";
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(::popen(command.c_str(), "r"), ::pclose);
    if (!pipe)
        throw std::runtime_error("cannot start openssl");
    std::string output;
    char buffer[4096];
    while (const std::size_t read = std::fread(buffer, 1, sizeof buffer, pipe.get()))
        output.append(buffer, read);
    // Released first, so that the pipe is closed once only and the command's exit status can be
    // read here.
    if (::pclose(pipe.release()) != 0)
        throw std::runtime_error("openssl failed");
    return output;
}

} // namespace tvn::dao::testing
