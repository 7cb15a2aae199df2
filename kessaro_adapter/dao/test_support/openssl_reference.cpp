#include "kessaro_adapter/dao/test_support/openssl_reference.h"

#include <memory>

#include <openssl/evp.h>

namespace tvn::dao::testing {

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

} // namespace tvn::dao::testing
