/*
 * Keeps a random-access-free pair of encrypted texts that tie a password to a content key. The
 * password gives the key of a cipher, and that cipher encrypts the content key into control and a
 * fixed verifier text into controlTest. A password is checked by decrypting the stored controlTest
 * and comparing it with the verifier text. Because the content key is stored only in encrypted
 * form beside it, changing the password means encrypting these two texts again, with the content
 * key unchanged.
 */
#include "kessaro_adapter/profiles/password_manager.h"

#include <ctime>
#include <random>

#include "kessaro_adapter/filedao/chunk_cipher.h"
#include "kessaro_adapter/tools/hex_and_digest.h"
#include "kessaro_adapter/tools/string_conversion.h"

namespace tvn::app {

namespace {

// Every build must use this same text, or it refuses the right password of a profile
// that another build created: 55 printable ASCII characters and 9 Latin-1 letters,
// 64 bytes, a whole number of chunks, so it is never padded.
const std::string kVerifierText = "tvn profile control text: the password opened it. 2009"
                                  "!"
                                  "\xE9\xE8\xE0\xF9\xE7\xF4\xEE\xFB\xEB";

// The first 16 hex digits of the MD5 of the text.
std::string passwordKey(const std::string& password) {
    // Sixteen characters, as many bytes as an AES-128 key has.
    return tools::computeMd5(password).substr(0, 16);
}

std::string transformChunk(const ChunkCipher& cipher, const std::string& chunk, bool encrypt) {
    std::string output;
    const auto* bytes = reinterpret_cast<const unsigned char*>(chunk.data());
    const auto size = static_cast<std::uint32_t>(chunk.size());
    if (encrypt)
        cipher->crypt(bytes, size, output);
    else
        cipher->decrypt(bytes, size, output);
    return output;
}

} // namespace

ChunkCipher makeAes128Cipher(const std::string& key) {
    return std::make_shared<encrypt::AES128CryptoAlgorithm>(key);
}

// Encrypts chunk by chunk and fills a partial last chunk with random digits. With chunks of 16, an
// input of 20 bytes becomes one whole chunk and one of 4 bytes plus 12 digits. The chunk size must
// be above zero, or the loop would not advance.
std::string encryptChunks(const std::string& input, const ChunkCipher& cipher) {
    const std::size_t chunkSize = cipher->getChunkSize();
    std::string output;
    std::size_t position = 0;
    for (; position + chunkSize <= input.size(); position += chunkSize)
        output += transformChunk(cipher, input.substr(position, chunkSize), true);
    // A whole number of chunks gets no padding, and empty input gives empty output.
    if (position == input.size())
        return output;
    std::string last = input.substr(position);
    std::mt19937 generator(static_cast<std::mt19937::result_type>(std::time(nullptr)));
    std::uniform_int_distribution<int> digit(0, 9);
    while (last.size() < chunkSize)
        last += static_cast<char>('0' + digit(generator));
    return output + transformChunk(cipher, last, true);
}

// Padding is not removed, so a caller gets back 32 bytes for 20 encrypted in chunks of 16. Bytes
// after the last whole chunk are ignored.
std::string decryptChunks(const std::string& input, const ChunkCipher& cipher) {
    const std::size_t chunkSize = cipher->getChunkSize();
    std::string output;
    for (std::size_t position = 0; position + chunkSize <= input.size(); position += chunkSize)
        output += transformChunk(cipher, input.substr(position, chunkSize), false);
    return output;
}

// The delegated constructor has already made the cipher when the two controls are encrypted with
// it.
PasswordManager::PasswordManager(const std::u16string& newPassword, const std::string& contentKey,
                                 const CipherFactory& factory)
    : PasswordManager(newPassword, factory) {
    control = encryptChunks(contentKey, cypher);
    controlTest = encryptChunks(kVerifierText, cypher);
}

// The cipher is made from the member password, so password must be declared before cypher in the
// class. Both controls stay empty until checkControls accepts stored ones.
PasswordManager::PasswordManager(const std::u16string& newPassword, const CipherFactory& factory)
    : password(tools::toUtf8(newPassword)), cypher(factory(passwordKey(password))) {}

void PasswordManager::changePassword(const std::u16string& newPassword,
                                     const CipherFactory& factory) {
    // Both texts must be decrypted before the cipher is replaced, since the new one cannot read
    // them.
    const std::string key = decryptChunks(control, cypher);
    const std::string test = decryptChunks(controlTest, cypher);
    const std::string utf8Password = tools::toUtf8(newPassword);
    // The factory runs before any member changes, so if it throws, the old password and controls
    // remain in force.
    ChunkCipher newCypher = factory(passwordKey(utf8Password));
    password = utf8Password;
    cypher = newCypher;
    control = encryptChunks(key, cypher);
    controlTest = encryptChunks(test, cypher);
}

const std::string& PasswordManager::getControl() const { return control; }
const std::string& PasswordManager::getControlTest() const { return controlTest; }
std::string PasswordManager::getEncryptionKey() const { return decryptChunks(control, cypher); }

// Decides by the control test alone. On a mismatch the manager keeps the controls it had; on a
// match it takes both, and getEncryptionKey then decrypts the stored content key.
bool PasswordManager::checkControls(const std::string& storedControl,
                                    const std::string& storedControlTest) {
    if (!isVerifierText(decryptChunks(storedControlTest, cypher)))
        return false;
    control = storedControl;
    controlTest = storedControlTest;
    return true;
}

std::string PasswordManager::getPasswordDigest() const { return tools::computeMd5(password); }
std::string PasswordManager::decryptControlTest() const {
    return decryptChunks(controlTest, cypher);
}
const std::string& PasswordManager::getPassword() const { return password; }
ChunkCipher PasswordManager::getCypher() const { return cypher; }
const std::string& PasswordManager::getVerifierText() { return kVerifierText; }
// An exact comparison works because the verifier text fills whole chunks and so comes back without
// padding.
bool PasswordManager::isVerifierText(const std::string& text) { return text == kVerifierText; }

} // namespace tvn::app
