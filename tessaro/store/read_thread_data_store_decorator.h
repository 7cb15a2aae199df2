#pragma once

// Reads its inner stream ahead on a worker thread into a ring of 10 MiB, so
// that a slow source is read while the consumer works. Nothing in the program
// uses it yet.

#include "tessaro/store/data_store.h"

#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace tvnDB {

class CReadThreadDataStoreDecorator : public IDataStore {
public:
    static constexpr std::size_t RingSize = 10 * DataChunkSize;

    explicit CReadThreadDataStoreDecorator(std::unique_ptr<IDataStore> inner);
    // Stops the reader, even one waiting for room a consumer that stopped
    // reading will never make, and waits for it.
    ~CReadThreadDataStoreDecorator() override;
    CReadThreadDataStoreDecorator(const CReadThreadDataStoreDecorator&) = delete;
    CReadThreadDataStoreDecorator& operator=(const CReadThreadDataStoreDecorator&) = delete;

    // Waits until `length` bytes are read ahead or the inner stream is done;
    // the result is the reader's error.
    int ReadDataChunk(unsigned char* buffer, DWORD& length) override;
    int WriteDataChunk(const unsigned char* buffer, DWORD& length) override;
    // Stops the reader and starts reading again from the start.
    int Rewind() override;
    bool hasMoreData() override;
    int GetSize(DWORD& size) override;
    int GetSize(ULONGLONG& size) override;
    std::string GetName() override;
    void SetName(const std::string& name) override;
    int Commit() override;

    virtual void StartReading();

private:
    void ReadAhead();
    void StopReader();
    std::size_t Filled() const;

    std::unique_ptr<IDataStore> inner_;
    // The reader's and the consumer's uses of the inner stream take turns.
    std::mutex innerLock_;
    std::vector<unsigned char> ring_;

    // Guards what follows.
    std::mutex lock_;
    std::condition_variable moved_;
    std::size_t readIndex_ = 0;
    std::size_t writeIndex_ = 0;
    bool full_ = false;
    int error_ = 0;
    bool started_ = false;
    bool running_ = false;
    bool stop_ = false;
    std::thread reader_;
};

} // namespace tvnDB
