#pragma once

#include <functional>
#include <memory>
#include <string>

namespace tvn::encrypt {
class IChunkCryptoAlgorithm;
}

namespace tvn::app {

using ChunkCipher = std::shared_ptr<encrypt::IChunkCryptoAlgorithm>;
// Builds the password cipher from the 16-byte password key.
using CipherFactory = std::function<ChunkCipher(const std::string& key)>;

// The engine's factory: AES-128 on each chunk.
ChunkCipher makeAes128Cipher(const std::string& key);

// Enciphers chunk by chunk; a last short chunk is filled up with random decimal digits.
std::string encryptChunks(const std::string& input, const ChunkCipher& cipher);
// Deciphers the whole chunks; a trailing part chunk is ignored, padding digits stay.
std::string decryptChunks(const std::string& input, const ChunkCipher& cipher);

// A profile's password: the password key is the first 16 hex digits of the password's MD5;
// "control" is the profile's content key and "controlTest" a fixed verifier text, both
// enciphered under it. The password itself is never stored.
class PasswordManager {
public:
    // A new profile: builds both controls.
    PasswordManager(const std::u16string& password, const std::string& contentKey,
                    const CipherFactory& factory);
    // An existing profile: the controls stay empty until checkControls accepts a pair.
    PasswordManager(const std::u16string& password, const CipherFactory& factory);

    // Re-enciphers both controls under the new password; the content key stays.
    void changePassword(const std::u16string& newPassword, const CipherFactory& factory);
    const std::string& getControl() const;
    const std::string& getControlTest() const;
    std::string getEncryptionKey() const;
    // True, keeping the pair, when the control test deciphers to the verifier text.
    bool checkControls(const std::string& control, const std::string& controlTest);
    std::string getPasswordDigest() const;
    std::string decryptControlTest() const;
    const std::string& getPassword() const;
    ChunkCipher getCypher() const;
    static const std::string& getVerifierText();
    static bool isVerifierText(const std::string& text);

private:
    std::string control;
    std::string controlTest;
    std::string password;
    ChunkCipher cypher;
};

} // namespace tvn::app
