#pragma once

// The crawler's small file family: an open file, a write-buffered file for
// the queue-state stream, and a file held whole in memory for reading it
// back. Offsets, sizes and counts are 64-bit throughout.

#include <cstdint>
#include <memory>
#include <string>

namespace tvn::crawler::FlapFiles {

class CFileBase {
public:
    virtual std::uint64_t Write(const void* buffer, std::uint64_t count) = 0;
    virtual std::uint64_t Read(void* buffer, std::uint64_t count) = 0;
    // origin: 0 begin, 1 current, 2 end; answers the new position, -1 on failure.
    virtual std::int64_t Seek(std::int64_t distance, int origin) = 0;
    virtual ~CFileBase() = default;
    virtual std::int64_t Tell();
    virtual CFileBase* Clone() = 0;
    virtual std::int64_t GetRemaining();
    virtual bool Close();
};

// A file of the file system; paths are in the crawler's Windows form.
class CFile : public CFileBase {
public:
    enum Access : unsigned { ReadAccess = 1, WriteAccess = 2 };

    CFile() = default;
    ~CFile() override;
    CFile(const CFile&) = delete;
    CFile& operator=(const CFile&) = delete;

    // Both raise "Error opening file: " + path when the file cannot be opened.
    // The sharing mode of the Windows calls has no counterpart here.
    void OpenExisting(const std::u16string& path, unsigned access, unsigned shareMode = 0);
    // Creates the file or truncates an existing one.
    void Create(const std::u16string& path, unsigned access, unsigned shareMode = 0);

    // Raises "Error writing to file" unless every byte was taken.
    std::uint64_t Write(const void* buffer, std::uint64_t count) override;
    // 0 at the end of the file and on a failure.
    std::uint64_t Read(void* buffer, std::uint64_t count) override;
    std::int64_t Seek(std::int64_t distance, int origin) override;
    // Shares the open file; the clone never closes it.
    CFileBase* Clone() override;
    bool Close() override;

    bool IsOpen() const { return descriptor_ >= 0; }

private:
    void Open(const std::u16string& path, unsigned access, int flags);

    bool owns_ = true;
    int descriptor_ = -1;
};

// Gathers writes in a 1 MiB buffer; reads, seeks and clones bypass it.
class CFileBuffered : public CFile {
public:
    static constexpr std::int32_t BufferSize = 1048576;

    CFileBuffered();
    // Flushes and closes; the flush result is lost, so callers that care
    // call Flush first.
    ~CFileBuffered() override;

    std::uint64_t Write(const void* buffer, std::uint64_t count) override;
    bool Close() override;
    bool Flush();

private:
    std::unique_ptr<char[]> buffer_;
    std::int32_t used_ = 0;
};

// A block of bytes read and written like a file. The block is not freed by
// this class (see CMemoryFileAutoClose).
class CMemoryFile : public CFileBase {
public:
    CMemoryFile() = default;
    // Loads the whole file; raises "Error loading file into memory file" when
    // it is empty or cannot be read whole.
    explicit CMemoryFile(const std::u16string& path);
    CMemoryFile(const CMemoryFile&) = delete;
    CMemoryFile& operator=(const CMemoryFile&) = delete;

    // Takes over a block allocated with malloc.
    void Attach(void* data, std::int64_t size);

    std::uint64_t Write(const void* buffer, std::uint64_t count) override;
    std::uint64_t Read(void* buffer, std::uint64_t count) override;
    std::int64_t Seek(std::int64_t distance, int origin) override;
    // Raises "Not implemented".
    CFileBase* Clone() override;

    const void* Data() const { return data_; }
    std::int64_t Size() const { return size_; }

protected:
    void* data_ = nullptr;
    std::int64_t size_ = 0;
    std::int64_t position_ = 0;
};

class CMemoryFileAutoClose : public CMemoryFile {
public:
    using CMemoryFile::CMemoryFile;
    ~CMemoryFileAutoClose() override;
};

} // namespace tvn::crawler::FlapFiles
