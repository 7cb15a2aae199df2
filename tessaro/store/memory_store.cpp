/*
 * Keeps the stream in one vector with a single read position, which stays at or below the vector's
 * size. Writes append without moving the position forward, so bytes added after a full read are
 * the next ones read.
 */
#include "tessaro/store/memory_store.h"

#include <algorithm>
#include <new>

namespace tvnDB {

CMemoryStore::CMemoryStore(const unsigned char* bytes, DWORD length)
    : bytes_(bytes, bytes + length) {}

int CMemoryStore::ReadDataChunk(unsigned char* buffer, DWORD& length) {
    if (!buffer)
        return StoreNoBuffer;
    // With 10 bytes held and the position at 8, a request for 4 gives 2; at the end it gives 0 and
    // still returns success.
    const std::size_t count = std::min<std::size_t>(length, bytes_.size() - position_);
    std::copy_n(bytes_.begin() + static_cast<std::ptrdiff_t>(position_), count, buffer);
    position_ += count;
    length = static_cast<DWORD>(count);
    return 0;
}

int CMemoryStore::WriteDataChunk(const unsigned char* buffer, DWORD& length) {
    if (bytes_.empty())
        position_ = 0;
    try {
        bytes_.insert(bytes_.end(), buffer, buffer + length);
    } catch (const std::bad_alloc&) {
        return StoreWriteFailed;
    }
    return 0;
}

int CMemoryStore::Rewind() {
    position_ = 0;
    return 0;
}

bool CMemoryStore::hasMoreData() {
    return position_ < bytes_.size();
}

int CMemoryStore::GetSize(DWORD& size) {
    size = static_cast<DWORD>(bytes_.size());
    return 0;
}

int CMemoryStore::GetSize(ULONGLONG& size) {
    size = bytes_.size();
    return 0;
}

std::string CMemoryStore::GetName() {
    return name_;
}

void CMemoryStore::SetName(const std::string& name) {
    name_ = name;
}

int CMemoryStore::FlushBuffer() {
    return 0;
}

void CMemoryStore::Clear() {
    bytes_.clear();
    bytes_.shrink_to_fit();
    // A position left past the end would make the size minus position in ReadDataChunk wrap to a
    // huge count.
    position_ = 0;
}

} // namespace tvnDB
