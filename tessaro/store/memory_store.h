#pragma once

// A stream over a memory buffer. Writes append at the end, whatever has been
// read; reads go on from where the previous read stopped.

#include "tessaro/store/data_store.h"

#include <string>
#include <vector>

namespace tvnDB {

class CMemoryStore : public IDataStore {
public:
    CMemoryStore() = default;
    // Holds a copy of the bytes, rewound.
    CMemoryStore(const unsigned char* bytes, DWORD length);

    int ReadDataChunk(unsigned char* buffer, DWORD& length) override;
    int WriteDataChunk(const unsigned char* buffer, DWORD& length) override;
    int Rewind() override;
    bool hasMoreData() override;
    int GetSize(DWORD& size) override;
    int GetSize(ULONGLONG& size) override;
    std::string GetName() override;
    void SetName(const std::string& name) override;

    virtual int FlushBuffer();
    virtual void Clear();

    const std::vector<unsigned char>& Bytes() const { return bytes_; }

private:
    std::string name_;
    std::vector<unsigned char> bytes_;
    std::size_t position_ = 0;
};

} // namespace tvnDB
