#pragma once

// A stream over a file, opened on first use. Mode 1 reads an existing file;
// mode 2 writes a new content: the bytes go to a temporary file beside the
// target that takes the target's place only when the stream is committed
// after writes that all succeeded. An interrupted, failed or uncommitted
// write leaves the old file (or none), and a shorter content never keeps the
// tail of a longer old one. A read of a missing file fails; it never creates
// the file.

#include "tessaro/store/data_store.h"
#include "tessaro/toolbox/file_descriptor.h"

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace platform {
class ReplacingFile;
}

namespace tvnDB {

class CFileStore : public IDataStore {
public:
    CFileStore(const std::u16string& path, int mode);
    CFileStore(std::filesystem::path path, int mode);
    ~CFileStore() override;
    CFileStore(const CFileStore&) = delete;
    CFileStore& operator=(const CFileStore&) = delete;

    int ReadDataChunk(unsigned char* buffer, DWORD& length) override;
    int WriteDataChunk(const unsigned char* buffer, DWORD& length) override;
    // Drops what was written since the last commit and starts again.
    int Rewind() override;
    bool hasMoreData() override;
    // The first call gives the file's size, later ones the bytes written.
    int GetSize(DWORD& size) override;
    int GetSize(ULONGLONG& size) override;
    std::string GetName() override;
    void SetName(const std::string& name) override;
    // Fails when a write failed or the file cannot be put in place.
    int Commit() override;

    // From now on Commit puts a new content in place without flushing it to
    // disk; the owner flushes the file and its folder (platform::FlushToDisk)
    // before anything that must survive a power failure relies on it.
    void LeaveFlushToOwner() { flushOnCommit_ = false; }
    // From now on Commit never replaces a file: when the path is taken (by
    // another process writing beside this one) it asks `nextPath` for
    // another and tries that; an empty answer fails the commit.
    void PlaceOnlyAsNew(std::function<std::filesystem::path()> nextPath) {
        nextPath_ = std::move(nextPath);
    }

    virtual int FlushBuffer();
    virtual std::u16string GetPath();
    virtual void Reset();

private:
    bool writes() const { return (mode_ & 2) != 0; }
    int Open();
    void Close();

    std::filesystem::path path_;
    int mode_;
    FileDescriptor reading_;
    std::unique_ptr<platform::ReplacingFile> replacement_;
    bool opened_ = false;
    // The failure of the last open, reported by every use until a Rewind.
    int openResult_ = 0;
    bool writeFailed_ = false;
    ULONGLONG bytesRead_ = 0;
    ULONGLONG bytesWritten_ = 0;
    bool sizeAsked_ = false;
    // The size of the file open for reading, once asked.
    std::optional<ULONGLONG> readSize_;
    bool flushOnCommit_ = true;
    std::function<std::filesystem::path()> nextPath_;
};

} // namespace tvnDB
