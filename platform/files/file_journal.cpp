#include "platform/files/file_journal.h"

#include "platform/files/file_stamp.h"
#include "platform/files/replacing_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <sstream>

namespace platform {

namespace {

// "journal 1 <size> <seconds> <nanoseconds>" of the file. Not its inode: a
// copy that keeps the file's time (a backup restored, cp -a) keeps its journal.
std::string BindingOf(const std::filesystem::path& file) {
    const FileStamp stamp = StampOf(file);
    if (stamp.size < 0)
        return {};
    std::ostringstream line;
    line << "journal 1 " << stamp.size << ' ' << stamp.seconds << ' ' << stamp.nanoseconds << '\n';
    return line.str();
}

bool WriteAll(int descriptor, const std::string& text) {
    for (std::size_t done = 0; done < text.size();) {
        const ssize_t wrote = ::write(descriptor, text.data() + done, text.size() - done);
        if (wrote < 0 && errno == EINTR)
            continue;
        if (wrote <= 0)
            return false;
        done += static_cast<std::size_t>(wrote);
    }
    return true;
}

std::string FirstLineOf(const std::filesystem::path& journal) {
    // Not waiting on a pipe nobody writes to: only a file is a journal.
    const int descriptor = ::open(journal.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (descriptor < 0)
        return {};
    struct stat status {};
    char buffer[256];
    const ssize_t read = ::fstat(descriptor, &status) == 0 && S_ISREG(status.st_mode)
                             ? ::read(descriptor, buffer, sizeof buffer)
                             : -1;
    ::close(descriptor);
    if (read <= 0)
        return {};
    const std::string text(buffer, static_cast<std::size_t>(read));
    const std::size_t end = text.find('\n');
    return end == std::string::npos ? std::string() : text.substr(0, end + 1);
}

// Taken while a block is written and while the journal is read and cut, and
// let go with the descriptor: a reader in another process would otherwise
// take a block being written for one cut short, and cut it off under its
// writer.
void LockWhileOpen(int descriptor) {
    while (::flock(descriptor, LOCK_EX) != 0 && errno == EINTR) {
    }
}

} // namespace

FileJournal::FileJournal(const std::filesystem::path& file)
    : file_(file), journal_(file.string() + "-journal") {}

std::size_t FileJournal::Append(const std::string& block) {
    if (torn_)
        return 0;
    const std::string binding = BindingOf(file_);
    if (binding.empty())
        return 0;
    const bool bound = FirstLineOf(journal_) == binding;
    if (!bound && !Remove())
        return 0;
    // A link standing at the journal's name is not written through.
    const int descriptor = ::open(journal_.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (descriptor < 0)
        return 0;
    struct stat status {};
    bool regular = ::fstat(descriptor, &status) == 0 && S_ISREG(status.st_mode);
    if (regular) {
        LockWhileOpen(descriptor);
        regular = ::fstat(descriptor, &status) == 0;
    }
    const std::string text = (status.st_size == 0 ? binding : std::string()) + "block " +
                             std::to_string(block.size()) + '\n' + block + "commit\n";
    bool written = regular && WriteAll(descriptor, text) && ::fdatasync(descriptor) == 0;
    // A block cut short is taken back, so that the next one does not follow it.
    if (!written && regular && ::ftruncate(descriptor, status.st_size) != 0)
        written = false;
    ::close(descriptor);
    if (written && status.st_size == 0)
        written = FlushToDisk(journal_.parent_path());
    return written ? text.size() : 0;
}

std::vector<std::string> FileJournal::Blocks() {
    std::vector<std::string> blocks;
    const int descriptor = ::open(journal_.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (descriptor < 0)
        return blocks;
    struct stat status {};
    const bool regular = ::fstat(descriptor, &status) == 0 && S_ISREG(status.st_mode);
    if (regular)
        LockWhileOpen(descriptor);
    const std::string binding = BindingOf(file_);
    if (!regular || binding.empty() || FirstLineOf(journal_) != binding) {
        ::close(descriptor);
        return blocks;
    }
    std::ifstream in(journal_, std::ios::binary);
    const std::uintmax_t total = Size();
    std::string line;
    std::getline(in, line);
    std::streamoff whole = in.tellg();
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string kind;
        std::size_t size = 0;
        // A length beyond what the journal still holds is a block cut short
        // (or garbage): never allocated.
        if (!(fields >> kind >> size) || kind != "block" ||
            size > total - std::min<std::uintmax_t>(total, static_cast<std::uintmax_t>(in.tellg())))
            break;
        std::string block(size, '\0');
        // "commit" with its line end: without it the next block would run on from it.
        if (!in.read(block.data(), static_cast<std::streamsize>(size)) || !std::getline(in, line) ||
            line != "commit" || in.eof())
            break;
        blocks.push_back(std::move(block));
        whole = in.tellg();
    }
    in.close();
    if (whole > 0 && static_cast<std::uintmax_t>(whole) < total)
        torn_ = ::truncate(journal_.c_str(), static_cast<off_t>(whole)) != 0;
    ::close(descriptor);
    return blocks;
}

std::uintmax_t FileJournal::Size() const {
    std::error_code error;
    const std::uintmax_t size = std::filesystem::file_size(journal_, error);
    return error ? 0 : size;
}

bool FileJournal::Remove() {
    std::error_code error;
    std::filesystem::remove(journal_, error);
    return !error;
}

} // namespace platform
