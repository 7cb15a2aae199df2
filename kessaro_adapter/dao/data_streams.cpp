/*
 * Moves file content between the disk and its callers as byte streams. The input side opens its
 * file at the first read and keeps that descriptor until destruction. The output side opens a
 * replacing file at the first write, or in close() if nothing was written, feeds the same bytes to
 * a running SHA-256, and commits the file in close(). An interrupt only sets a flag under a mutex;
 * write() and close() check it before touching the file.
 */
#include "kessaro_adapter/dao/data_streams.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include <openssl/evp.h>

#include "kessaro_adapter/tools/file_exception.h"
#include "kessaro_adapter/tools/hex_and_digest.h"
#include "kessaro_adapter/tools/native_path.h"
#include "platform/files/replacing_file.h"

namespace tvn::diskfiledao {

InputDiskFileStream::InputDiskFileStream(std::u16string path) : path(std::move(path)) {}

InputDiskFileStream::~InputDiskFileStream() {
    if (descriptor >= 0)
        ::close(descriptor);
}

std::streamsize InputDiskFileStream::read(char* buffer, std::streamsize count) {
    if (descriptor < 0) {
        // A pipe in the file's place would hold the open until someone writes to it, and a
        // device may never end: neither is a file to read. A file's reads do not heed the flag.
        descriptor = ::open(tools::toNativePath(path).c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        if (descriptor < 0)
            throw tools::FileException("Failed to read from source", path, tools::failureCodeOf(errno));
        struct stat status {};
        const bool statusRead = ::fstat(descriptor, &status) == 0;
        if (!statusRead || !S_ISREG(status.st_mode)) {
            // Kept before ::close, which may overwrite errno. Where fstat succeeded there is no
            // errno to report, so EISDIR stands for whatever is not a regular file.
            const int error = statusRead ? EISDIR : errno;
            ::close(descriptor);
            // Keeps the destructor from closing the same number twice, and lets a later read try
            // the open again.
            descriptor = -1;
            throw tools::FileException("Failed to read from source", path, tools::failureCodeOf(error));
        }
    }
    for (;;) {
        const ssize_t got = ::read(descriptor, buffer, static_cast<size_t>(count));
        // May be less than asked: with 10 bytes left and a count of 64 this returns 10, and the
        // next call returns -1.
        if (got > 0)
            return got;
        if (got == 0)
            return -1;
        // A signal that arrived before any byte was read loses nothing, so the read is repeated.
        if (errno != EINTR)
            throw tools::FileException("Failed to read from source", path, tools::failureCodeOf(errno));
    }
}

// Asks by path, so it works before the first read; 0 means either an empty file or a failed stat.
std::uint64_t InputDiskFileStream::getSize() {
    struct stat status {};
    if (::stat(tools::toNativePath(path).c_str(), &status) != 0)
        return 0;
    return static_cast<std::uint64_t>(status.st_size);
}

OutputDiskFileStream::OutputDiskFileStream(std::u16string path)
    : path(std::move(path)), digest(EVP_MD_CTX_new(), [](void* context) {
          EVP_MD_CTX_free(static_cast<EVP_MD_CTX*>(context));
      }) {
    EVP_DigestInit_ex(static_cast<EVP_MD_CTX*>(digest.get()), EVP_sha256(), nullptr);
}

std::string OutputDiskFileStream::getSha() {
    // A copy of the context, so the digest can be asked for at any time.
    std::unique_ptr<EVP_MD_CTX, void (*)(EVP_MD_CTX*)> copy(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    unsigned char bytes[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (!EVP_MD_CTX_copy_ex(copy.get(), static_cast<EVP_MD_CTX*>(digest.get())) ||
        !EVP_DigestFinal_ex(copy.get(), bytes, &length))
        return {};
    return tools::digestToHex(bytes, length * 2);
}

// Defined here because the header only declares ReplacingFile, and unique_ptr needs the full type
// to delete it.
OutputDiskFileStream::~OutputDiskFileStream() = default;

bool OutputDiskFileStream::isStopped() const {
    // The lock covers only the flag, not the file or the digest.
    std::lock_guard guard(lock);
    return stopped;
}

void OutputDiskFileStream::interrupt() {
    std::lock_guard guard(lock);
    stopped = true;
}

void OutputDiskFileStream::open() {
    if (file)
        return;
    file = std::make_unique<platform::ReplacingFile>(tools::toNativePath(path), 0666);
    if (!file->valid())
        throw tools::FileException("Failed to write to destination", path, tools::failureCodeOf(file->error()));
}

std::streamsize OutputDiskFileStream::write(const char* data, std::streamsize count) {
    if (isStopped())
        throw tools::FileException("operation stopped", tools::kOperationStopped);
    open();
    if (file->Write(data, static_cast<std::size_t>(count)) != static_cast<std::size_t>(count))
        throw tools::FileException("Failed to write to destination", path, tools::failureCodeOf(file->error()));
    // Reached only after a full write, so the digest never counts bytes of a failed one.
    EVP_DigestUpdate(static_cast<EVP_MD_CTX*>(digest.get()), data, static_cast<std::size_t>(count));
    return count;
}

void OutputDiskFileStream::close() {
    // A stop after the last write still prevents the commit.
    if (isStopped())
        throw tools::FileException("operation stopped", tools::kOperationStopped);
    // An empty content still replaces the file.
    open();
    // Flushed with the rest of its group before the commit that records it.
    if (file->CommitInGroup() != platform::ReplacingFile::Outcome::Done)
        throw tools::FileException("Failed to write to destination", path,
                                   tools::failureCodeOf(file->error()));
    file.reset();
}

} // namespace tvn::diskfiledao
