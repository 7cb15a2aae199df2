/*
 * A worker thread copies the inner stream into a ring in chunks while ReadDataChunk takes bytes
 * out. StartReading, which the first read calls, starts the worker; it ends at the end of the
 * data, on an error or when StopReader asks. The two sides share the indexes and flags under lock_
 * and wake each other through moved_, while innerLock_ covers the inner stream; the two locks are
 * not held at once. Rewind and the destructor join the worker before going on.
 */
#include "tessaro/store/read_thread_data_store_decorator.h"

#include <algorithm>

namespace tvnDB {

CReadThreadDataStoreDecorator::CReadThreadDataStoreDecorator(std::unique_ptr<IDataStore> inner)
    : inner_(std::move(inner)), ring_(RingSize) {}

CReadThreadDataStoreDecorator::~CReadThreadDataStoreDecorator() {
    StopReader();
}

// Equal indexes mean empty or full, and full_ tells which. Reading at 9 chunks and writing at 2
// gives (2 + 10 - 9) % 10 = 3 chunks filled.
std::size_t CReadThreadDataStoreDecorator::Filled() const {
    if (full_)
        return RingSize;
    return (writeIndex_ + RingSize - readIndex_) % RingSize;
}

void CReadThreadDataStoreDecorator::StartReading() {
    std::lock_guard guard(lock_);
    if (started_)
        return;
    started_ = true;
    // Set before the thread runs, or a consumer could see an empty ring with no reader and take it
    // for the end.
    running_ = true;
    reader_ = std::thread([this] { ReadAhead(); });
}

void CReadThreadDataStoreDecorator::ReadAhead() {
    for (;;) {
        std::size_t room = 0;
        std::size_t at = 0;
        {
            std::unique_lock guard(lock_);
            moved_.wait(guard, [this] { return stop_ || !full_; });
            if (stop_ || error_ != 0)
                break;
            at = writeIndex_;
            // The free space runs to the read index, or to the ring's end.
            const std::size_t end = writeIndex_ < readIndex_ ? readIndex_ : RingSize;
            // With the write index half a chunk from the ring's end and nothing wrapped, only that
            // half is read; the next pass goes on at 0.
            room = std::min<std::size_t>(end - writeIndex_, DataChunkSize);
        }
        DWORD length = static_cast<DWORD>(room);
        int result = 0;
        {
            std::lock_guard innerGuard(innerLock_);
            if (!inner_->hasMoreData())
                break;
            // Written without lock_: the consumer touches only filled bytes, and this space does
            // not count as filled until writeIndex_ moves below.
            result = inner_->ReadDataChunk(ring_.data() + at, length);
        }
        std::lock_guard guard(lock_);
        if (result != 0) {
            error_ = result;
            break;
        }
        // Going on would move writeIndex_ by 0 and, with an empty ring, mark it full.
        if (length == 0)
            break;
        writeIndex_ = (writeIndex_ + length) % RingSize;
        full_ = writeIndex_ == readIndex_;
        moved_.notify_all();
    }
    std::lock_guard guard(lock_);
    running_ = false;
    moved_.notify_all();
}

void CReadThreadDataStoreDecorator::StopReader() {
    {
        std::lock_guard guard(lock_);
        stop_ = true;
        moved_.notify_all();
    }
    // Joined with lock_ released, since the reader needs it to see stop_ and to finish.
    if (reader_.joinable())
        reader_.join();
    std::lock_guard guard(lock_);
    stop_ = false;
    started_ = false;
    running_ = false;
    readIndex_ = writeIndex_ = 0;
    full_ = false;
    error_ = 0;
}

int CReadThreadDataStoreDecorator::ReadDataChunk(unsigned char* buffer, DWORD& length) {
    if (!buffer)
        return StoreNoBuffer;
    StartReading();
    std::size_t copied = 0;
    std::unique_lock guard(lock_);
    while (copied < length) {
        moved_.wait(guard, [this] { return Filled() > 0 || !running_; });
        const std::size_t filled = Filled();
        // Empty after the wait means the reader has ended, so length may come back short, down to
        // 0.
        if (filled == 0)
            break;
        const std::size_t end = writeIndex_ > readIndex_ ? writeIndex_ : RingSize;
        const std::size_t count = std::min(end - readIndex_, length - copied);
        std::copy_n(ring_.begin() + static_cast<std::ptrdiff_t>(readIndex_), count,
                    buffer + copied);
        copied += count;
        readIndex_ = (readIndex_ + count) % RingSize;
        full_ = false;
        moved_.notify_all();
    }
    length = static_cast<DWORD>(copied);
    return error_;
}

bool CReadThreadDataStoreDecorator::hasMoreData() {
    {
        std::lock_guard guard(lock_);
        if (Filled() > 0)
            return true;
        if (started_ && !running_)
            return false;
    }
    std::lock_guard innerGuard(innerLock_);
    return inner_->hasMoreData();
}

int CReadThreadDataStoreDecorator::WriteDataChunk(const unsigned char* buffer, DWORD& length) {
    std::lock_guard innerGuard(innerLock_);
    return inner_->WriteDataChunk(buffer, length);
}

int CReadThreadDataStoreDecorator::Rewind() {
    StopReader();
    // The reader has been joined, so it cannot be using the inner stream here.
    return inner_->Rewind();
}

int CReadThreadDataStoreDecorator::GetSize(DWORD& size) {
    std::lock_guard innerGuard(innerLock_);
    return inner_->GetSize(size);
}

int CReadThreadDataStoreDecorator::GetSize(ULONGLONG& size) {
    std::lock_guard innerGuard(innerLock_);
    return inner_->GetSize(size);
}

std::string CReadThreadDataStoreDecorator::GetName() {
    std::lock_guard innerGuard(innerLock_);
    return inner_->GetName();
}

void CReadThreadDataStoreDecorator::SetName(const std::string& name) {
    std::lock_guard innerGuard(innerLock_);
    inner_->SetName(name);
}

int CReadThreadDataStoreDecorator::Commit() {
    std::lock_guard innerGuard(innerLock_);
    return inner_->Commit();
}

} // namespace tvnDB
