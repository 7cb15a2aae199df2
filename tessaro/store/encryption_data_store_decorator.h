#pragma once

// Enciphers every chunk written through it and deciphers every chunk read
// through it: a clear chunk of n bytes is stored as the engine's AES blocks
// and a 4-byte clear length. The reader asks for its length + 4 bytes, which
// is exactly one enciphered chunk when the writer wrote chunks of that length.

#include "tessaro/store/data_store.h"

#include <memory>

namespace tvnFeature {
class ICryptoEngine;
}

namespace tvnDB {

class CEncryptionDataStoreDecorator : public IDataStore {
public:
    // Owns the inner stream; borrows the engine.
    CEncryptionDataStoreDecorator(tvnFeature::ICryptoEngine& engine,
                                  std::unique_ptr<IDataStore> inner);

    // The caller's buffer holds at least 4 bytes more than `length` says.
    int ReadDataChunk(unsigned char* buffer, DWORD& length) override;
    // `length` becomes the enciphered length written.
    int WriteDataChunk(const unsigned char* buffer, DWORD& length) override;
    int Rewind() override;
    bool hasMoreData() override;
    int GetSize(DWORD& size) override;
    int GetSize(ULONGLONG& size) override;
    std::string GetName() override;
    void SetName(const std::string& name) override;
    int Commit() override;

    IDataStore& Inner() { return *inner_; }

private:
    tvnFeature::ICryptoEngine& engine_;
    std::unique_ptr<IDataStore> inner_;
};

} // namespace tvnDB
