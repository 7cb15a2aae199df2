/*
 * Reads or writes one file in chunks; the bit of value 2 in the mode picks writing. Reads, writes
 * and commits go through Open, which opens the file or a replacement for it once and remembers the
 * result, and Close forgets that state so that the next use opens afresh. Written bytes gather in
 * the replacement until Commit puts it in place. The byte counts outlive Close; Rewind and Reset
 * clear them.
 */
#include "tessaro/store/file_store.h"

#include "platform/files/replacing_file.h"
#include "platform/places/places.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>

namespace tvnDB {

namespace {

int OpenFailure(int error) {
    return error == EACCES || error == EPERM ? StoreAccessDenied : StoreOpenFailed;
}

} // namespace

CFileStore::CFileStore(const std::u16string& path, int mode)
    : CFileStore(platform::ToLinuxPath(path), mode) {}

CFileStore::CFileStore(std::filesystem::path path, int mode)
    : path_(std::move(path)), mode_(mode) {}

// Defined here because the header only declares ReplacingFile, and unique_ptr needs the complete
// type to delete it.
CFileStore::~CFileStore() = default;

int CFileStore::Open() {
    if (opened_)
        return openResult_;
    // Set before the attempt, so a failed open is remembered too: later calls return the same
    // error without trying the file again until Close.
    opened_ = true;
    openResult_ = 0;
    if (writes()) {
        // A content placed only as new never takes anything from what has its name.
        replacement_ = nextPath_ ? std::make_unique<platform::ReplacingFile>(
                                       path_, platform::ReplacingFile::NewFileOnly{})
                                 : std::make_unique<platform::ReplacingFile>(path_);
        if (!replacement_->valid())
            openResult_ = OpenFailure(replacement_->error());
        return openResult_;
    }
    // A read never creates the file it was asked for.
    reading_ = FileDescriptor(::open(path_.c_str(), O_RDONLY | O_CLOEXEC));
    if (!reading_.IsOpen())
        openResult_ = OpenFailure(errno);
    return openResult_;
}

void CFileStore::Close() {
    reading_.Close();
    readSize_.reset();
    replacement_.reset();
    opened_ = false;
    openResult_ = 0;
    writeFailed_ = false;
}

int CFileStore::ReadDataChunk(unsigned char* buffer, DWORD& length) {
    if (!buffer)
        return StoreNoBuffer;
    const int result = Open();
    if (result != 0)
        return result;
    if (!reading_.IsOpen())
        return StoreReadFailed;
    const ssize_t count = ReadFully(reading_.Get(), buffer, length);
    if (count < 0)
        return StoreReadFailed;
    length = static_cast<DWORD>(count);
    bytesRead_ += length;
    return 0;
}

int CFileStore::WriteDataChunk(const unsigned char* buffer, DWORD& length) {
    const int result = Open();
    if (result != 0)
        return result;
    if (!replacement_) {
        writeFailed_ = true;
        return StoreWriteFailed;
    }
    const DWORD wanted = length;
    const std::size_t written = replacement_->Write(buffer, wanted);
    length = static_cast<DWORD>(written);
    // Both counts grow together in write mode, so hasMoreData finds nothing left to read.
    bytesRead_ += written;
    bytesWritten_ += written;
    if (written != wanted) {
        writeFailed_ = true;
        return StoreWriteFailed;
    }
    return 0;
}

int CFileStore::Commit() {
    const int result = Open();
    if (result != 0)
        return result;
    if (!replacement_)
        return 0;
    // Returns without closing, so the replacement stays unplaced and each further Commit fails
    // too, until Rewind starts a new one.
    if (writeFailed_)
        return StoreWriteFailed;
    using Outcome = platform::ReplacingFile::Outcome;
    Outcome outcome = Outcome::NotPlaced;
    if (!nextPath_)
        outcome = flushOnCommit_ ? replacement_->Commit() : replacement_->CommitUnflushed();
    // If the first name is taken and the second is free, path_ ends as the second and GetPath
    // reports it. An empty name stops the loop with the outcome still NameTaken, or NotPlaced if
    // path_ was empty from the start, and both end as StoreWriteFailed.
    while (nextPath_ && !path_.empty() &&
           (outcome = replacement_->CommitWithoutReplacing(path_, flushOnCommit_)) ==
               Outcome::NameTaken)
        path_ = nextPath_();
    // What follows writes a new content from the start again.
    Close();
    return outcome == platform::ReplacingFile::Outcome::Done ? 0 : StoreWriteFailed;
}

int CFileStore::Rewind() {
    // A read not begun yet is at the start already: the file stays open.
    if (opened_ && reading_.IsOpen() && bytesRead_ == 0)
        return 0;
    // Reopening by path reads whatever file has the name now, and in write mode drops the
    // uncommitted replacement.
    Close();
    bytesRead_ = 0;
    bytesWritten_ = 0;
    return Open();
}

bool CFileStore::hasMoreData() {
    ULONGLONG size = 0;
    if (GetSize(size) != 0)
        return false;
    return bytesRead_ < size;
}

// For a file of 100 bytes opened to read, the first call gives 100 and the next gives 0, as
// nothing was written. Rewind keeps sizeAsked_; Reset clears it.
int CFileStore::GetSize(DWORD& size) {
    if (sizeAsked_) {
        size = static_cast<DWORD>(bytesWritten_);
        return 0;
    }
    sizeAsked_ = true;
    ULONGLONG wholeSize = 0;
    const int result = GetSize(wholeSize);
    size = static_cast<DWORD>(wholeSize);
    return result;
}

int CFileStore::GetSize(ULONGLONG& size) {
    size = 0;
    const int result = Open();
    if (result != 0)
        return result;
    if (replacement_) {
        size = bytesWritten_;
        return 0;
    }
    // The size of the file as opened: asked before every chunk, it need not be read
    // from the disk each time.
    if (!readSize_) {
        struct stat status {};
        if (::fstat(reading_.Get(), &status) != 0)
            return StoreReadFailed;
        readSize_ = static_cast<ULONGLONG>(status.st_size);
    }
    size = *readSize_;
    return 0;
}

std::string CFileStore::GetName() {
    return {};
}

void CFileStore::SetName(const std::string&) {}

int CFileStore::FlushBuffer() {
    return 0;
}

std::u16string CFileStore::GetPath() {
    return platform::ToWindowsPath(path_);
}

// Leaves nextPath_ and flushOnCommit_ as they were. With mode 0 the stream reads, and the empty
// path makes the next open fail.
void CFileStore::Reset() {
    Close();
    path_.clear();
    mode_ = 0;
    bytesRead_ = 0;
    bytesWritten_ = 0;
    sizeAsked_ = false;
}

} // namespace tvnDB
