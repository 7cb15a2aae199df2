#pragma once

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>

// Chunk ciphers: every call transforms exactly one chunk on its own.
namespace tvn::encrypt {

class CryptoExceptionInvalidArgument : public std::invalid_argument {
public:
    explicit CryptoExceptionInvalidArgument(const std::string& message);
};

class ICryptoAlgorithm {
public:
    virtual ~ICryptoAlgorithm() = default;
    // In place.
    virtual void crypt(unsigned char* bytes, std::uint32_t size) = 0;
    // Into output, resized to size.
    virtual void crypt(const unsigned char* bytes, std::uint32_t size, std::string& output) = 0;
    virtual void decrypt(unsigned char* bytes, std::uint32_t size) = 0;
    virtual void decrypt(const unsigned char* bytes, std::uint32_t size, std::string& output) = 0;
};

class IChunkCryptoAlgorithm : public ICryptoAlgorithm {
public:
    // The size every call must use.
    virtual std::uint32_t getChunkSize() const = 0;
};

// Refuses any size other than the chunk size with CryptoExceptionInvalidArgument, then
// hands the chunk to the block operations.
class AbstractUsingKeyCryptoAlgorithm : public IChunkCryptoAlgorithm {
public:
    void crypt(unsigned char* bytes, std::uint32_t size) override;
    void crypt(const unsigned char* bytes, std::uint32_t size, std::string& output) override;
    void decrypt(unsigned char* bytes, std::uint32_t size) override;
    void decrypt(const unsigned char* bytes, std::uint32_t size, std::string& output) override;

protected:
    virtual void cryptBlock(unsigned char* bytes, std::uint32_t size) = 0;
    virtual void cryptBlock(const unsigned char* bytes, std::uint32_t size,
                            std::string& output) = 0;
    virtual void decryptBlock(unsigned char* bytes, std::uint32_t size) = 0;
    virtual void decryptBlock(const unsigned char* bytes, std::uint32_t size,
                              std::string& output) = 0;
};

// AES-128 on each 16-byte chunk alone (no chaining, no initialisation vector), so any
// chunk can be ciphered as soon as it is complete.
class AES128CryptoAlgorithm : public AbstractUsingKeyCryptoAlgorithm {
public:
    // The key must be exactly 16 bytes.
    explicit AES128CryptoAlgorithm(const std::string& key);
    ~AES128CryptoAlgorithm() override;

    std::uint32_t getChunkSize() const override;

protected:
    void cryptBlock(unsigned char* bytes, std::uint32_t size) override;
    void cryptBlock(const unsigned char* bytes, std::uint32_t size, std::string& output) override;
    void decryptBlock(unsigned char* bytes, std::uint32_t size) override;
    void decryptBlock(const unsigned char* bytes, std::uint32_t size, std::string& output) override;

private:
    struct Ciphers;
    std::shared_ptr<Ciphers> ciphers;
};

} // namespace tvn::encrypt
