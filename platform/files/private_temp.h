#pragma once

// Temporary files and folders that no other user can reach: they are made in a
// folder of their own (mode 0700, owned by this user, not a link) under the
// system's temporary folder, with exclusive creation, so a name can never be
// taken over by someone else between its choice and its use.

#include <filesystem>
#include <optional>
#include <string_view>

namespace platform {

// `parent`/<name>, created 0700 when missing; none when it exists but is not a
// folder of this user that only this user may enter (a link counts as foreign).
std::optional<std::filesystem::path> EnsurePrivateFolder(const std::filesystem::path& parent,
                                                         std::string_view name);

// A new empty file (mode 0600) named `prefix`, this process's id, "-", six random
// characters and `suffix`, inside `folder`; none when it cannot be made.
std::optional<std::filesystem::path> MakeUniqueFile(const std::filesystem::path& folder,
                                                    std::string_view prefix,
                                                    std::string_view suffix);

// A new empty folder (mode 0700) named `prefix`, the process id, "-" and six
// random characters.
std::optional<std::filesystem::path> MakeUniqueFolder(const std::filesystem::path& folder,
                                                      std::string_view prefix);

// Removes what MakeUniqueFile and MakeUniqueFolder made with `prefix` in `folder`
// for processes that have ended: what a killed run could not remove itself.
void RemoveLeftoversOfEndedProcesses(const std::filesystem::path& folder, std::string_view prefix);

// Removes a folder and everything in it when it goes out of scope; links inside
// are removed, never followed.
class FolderRemover {
public:
    explicit FolderRemover(std::filesystem::path folder = {}) : folder_(std::move(folder)) {}
    ~FolderRemover();
    FolderRemover(const FolderRemover&) = delete;
    FolderRemover& operator=(const FolderRemover&) = delete;

    void Reset(std::filesystem::path folder);
    const std::filesystem::path& Folder() const { return folder_; }

private:
    std::filesystem::path folder_;
};

} // namespace platform
