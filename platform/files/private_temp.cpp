#include "platform/files/private_temp.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <system_error>

namespace platform {

std::optional<std::filesystem::path> EnsurePrivateFolder(const std::filesystem::path& parent,
                                                         std::string_view name) {
    const std::filesystem::path folder = parent / std::string(name);
    if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
        return std::nullopt;
    struct stat status {};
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
    const int descriptor = mkostemps(pattern.data(), static_cast<int>(suffix.size()), O_CLOEXEC);
    if (descriptor < 0)
        return std::nullopt;
    close(descriptor);
    return std::filesystem::path(pattern);
}

std::optional<std::filesystem::path> MakeUniqueFolder(const std::filesystem::path& folder,
                                                      std::string_view prefix) {
    std::string pattern = (folder / (std::string(prefix) + "XXXXXX")).string();
    if (!mkdtemp(pattern.data()))
        return std::nullopt;
    return std::filesystem::path(pattern);
}

FolderRemover::~FolderRemover() {
    Reset({});
}

void FolderRemover::Reset(std::filesystem::path folder) {
    if (!folder_.empty()) {
        std::error_code ignored;
        std::filesystem::remove_all(folder_, ignored);
    }
    folder_ = std::move(folder);
}

} // namespace platform
