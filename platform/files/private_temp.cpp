/*
 * Makes private folders and uniquely named temporary entries, and clears away what ended runs
 * left. EnsurePrivateFolder is the one function that checks who may enter a folder; the others
 * take theirs as given, so it comes first. The process id in a unique folder's name later tells
 * the sweep whether its maker still runs.
 */
#include "platform/files/private_temp.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <memory>
#include <string>
#include <system_error>

namespace platform {

namespace {

std::string UniqueNamePattern(std::string_view prefix) {
    return std::string(prefix) + std::to_string(getpid()) + "-XXXXXX";
}

// The process a unique name was made for, 0 when the name is not one of `prefix`.
pid_t MakerOf(std::string_view name, std::string_view prefix) {
    if (!name.starts_with(prefix))
        return 0;
    name.remove_prefix(prefix.size());
    pid_t pid = 0;
    const auto [end, failure] = std::from_chars(name.data(), name.data() + name.size(), pid);
    // With prefix "snap", "snap4242-abcdef" yields 4242, while "snapshot-notes.txt" has no digits
    // after the prefix and yields 0. The end test must precede reading *end; ids below 1 would
    // make kill address process groups.
    if (failure != std::errc() || end == name.data() + name.size() || *end != '-' || pid <= 0)
        return 0;
    return pid;
}

} // namespace

std::optional<std::filesystem::path> EnsurePrivateFolder(const std::filesystem::path& parent,
                                                         std::string_view name) {
    const std::filesystem::path folder = parent / std::string(name);
    if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
        return std::nullopt;
    struct stat status {};
    // Also judges a folder that already existed. lstat does not follow a link, so S_ISDIR refuses
    // it; mode 0755 & 0077 leaves 0055, refused too.
    if (lstat(folder.c_str(), &status) != 0 || !S_ISDIR(status.st_mode) ||
        status.st_uid != geteuid() || (status.st_mode & 0077) != 0)
        return std::nullopt;
    return folder;
}

std::optional<std::filesystem::path> MakeUniqueFile(const std::filesystem::path& folder,
                                                    std::string_view prefix,
                                                    std::string_view suffix) {
    std::string pattern =
        (folder / (std::string(prefix) + "XXXXXX")).string() + std::string(suffix);
    // Fills in the six X in place; the suffix length (4 for ".tmp") tells it where they end.
    const int descriptor = mkostemps(pattern.data(), static_cast<int>(suffix.size()), O_CLOEXEC);
    if (descriptor < 0)
        return std::nullopt;
    close(descriptor);
    return std::filesystem::path(pattern);
}

std::optional<std::filesystem::path> MakeUniqueFolder(const std::filesystem::path& folder,
                                                      std::string_view prefix) {
    std::string pattern = (folder / UniqueNamePattern(prefix)).string();
    if (!mkdtemp(pattern.data()))
        return std::nullopt;
    return std::filesystem::path(pattern);
}

void RemoveLeftoversOfEndedProcesses(const std::filesystem::path& folder, std::string_view prefix) {
    std::unique_ptr<DIR, int (*)(DIR*)> directory(opendir(folder.c_str()), closedir);
    if (!directory)
        return;
    while (const dirent* entry = readdir(directory.get())) {
        const pid_t maker = MakerOf(entry->d_name, prefix);
        // Signal 0 only probes. EPERM means the process lives under another user, so only ESRCH
        // lets an entry go.
        if (maker == 0 || maker == getpid() || kill(maker, 0) == 0 || errno != ESRCH)
            continue;
        std::error_code ignored;
        std::filesystem::remove_all(folder / entry->d_name, ignored);
    }
}

FolderRemover::~FolderRemover() {
    Reset({});
}

void FolderRemover::Reset(std::filesystem::path folder) {
    // The old tree goes first, so passing the path already held deletes that folder.
    if (!folder_.empty()) {
        std::error_code ignored;
        std::filesystem::remove_all(folder_, ignored);
    }
    folder_ = std::move(folder);
}

} // namespace platform
