/*
 * Gathers new content in a temporary file next to the target and swaps it in with a rename. The
 * constructor settles the real target and opens the temporary, Write appends to it, and Commit
 * syncs, closes and renames. If the constructor opened nothing, Write answers 0 and Commit
 * NotWritten.
 */
#include "tessaro/toolbox/replacing_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <string>

namespace {

// Writing through a link reaches the file it names, as writing in place
// would; the link itself stays.
std::filesystem::path FileBehind(const std::filesystem::path& target) {
    std::error_code error;
    std::filesystem::path real = std::filesystem::canonical(target, error);
    return error ? target : real;
}

} // namespace

ReplacingFile::ReplacingFile(std::filesystem::path target) : target_(FileBehind(target)) {
    static std::atomic<unsigned> counter{0};
    // A target that may not be written stays as it is, as it would if opened in place.
    if (::access(target_.c_str(), F_OK) == 0 && ::access(target_.c_str(), W_OK) != 0)
        return;
    // Process id and counter together keep concurrent writers apart; a leftover of the same name
    // gives EEXIST and moves on to the next number, while another error ends the search.
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::filesystem::path candidate = target_;
        candidate += ".incomplete-" + std::to_string(::getpid()) + "-" + std::to_string(counter++);
        file_ = FileDescriptor(
            ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
        if (file_.IsOpen()) {
            temporary_ = std::move(candidate);
            break;
        }
        if (errno != EEXIST)
            return;
    }
    struct stat existing {};
    // fchmod sets the mode past the umask that open applied to 0666.
    if (file_.IsOpen() && ::stat(target_.c_str(), &existing) == 0 && S_ISREG(existing.st_mode))
        ::fchmod(file_.Get(), existing.st_mode & 07777);
}

ReplacingFile::~ReplacingFile() {
    file_.Close();
    if (!committed_ && !temporary_.empty())
        ::unlink(temporary_.c_str());
}

std::size_t ReplacingFile::Write(const char* data, std::size_t size) {
    return file_.IsOpen() ? WriteFully(file_.Get(), data, size) : 0;
}

ReplacingFile::Outcome ReplacingFile::Commit() {
    if (!file_.IsOpen())
        return Outcome::NotWritten;
    // Synced before the rename, so that a crash cannot put the target's name on unwritten data.
    const bool synced = ::fsync(file_.Get()) == 0;
    const bool closed = file_.Close();
    if (!synced || !closed)
        return Outcome::NotWritten;
    if (::rename(temporary_.c_str(), target_.c_str()) != 0)
        return Outcome::NotPlaced;
    committed_ = true;
    return Outcome::Done;
}
