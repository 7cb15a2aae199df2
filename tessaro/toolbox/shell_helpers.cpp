/*
 * Answers questions about the user's desktop by turning Windows-style requests into Linux lookups
 * and the results back into Windows paths. The folder getters go through FolderOf; opening goes
 * through OpenWithDesktop, which starts a child process and blocks until it ends. The opener
 * program is the one piece of shared state, kept behind a mutex.
 */
#include "tessaro/toolbox/shell_helpers.h"

#include "platform/places/places.h"
#include "platform/text/encoding.h"
#include "platform/win32/process_launch.h"
#include "platform/win32/processes.h"
#include "platform/win32/system_info.h"
#include "tessaro/toolbox/conversions.h"

#include <sys/stat.h>

#include <mutex>
#include <optional>

namespace fs = std::filesystem;
using platform::KnownPlace;

namespace {

struct ShellState {
    std::mutex lock;
    fs::path opener = "xdg-open";
};

// Allocated once and left undeleted, so it stays usable while other static objects are destroyed
// at exit.
ShellState& State() {
    static ShellState* state = new ShellState;
    return *state;
}

std::optional<fs::path> FolderOf(int folderId) {
    switch (folderId) {
    case CSIDL_PERSONAL:
        return platform::KnownPlacePath(KnownPlace::Documents);
    case CSIDL_DESKTOP:
    case CSIDL_DESKTOPDIRECTORY:
        return platform::KnownPlacePath(KnownPlace::Desktop);
    case CSIDL_MYPICTURES:
        return platform::KnownPlacePath(KnownPlace::Pictures);
    case CSIDL_MYMUSIC:
        return platform::KnownPlacePath(KnownPlace::Music);
    case CSIDL_MYVIDEO:
        return platform::KnownPlacePath(KnownPlace::Videos);
    case CSIDL_APPDATA:
        return platform::KnownPlacePath(KnownPlace::RoamingData);
    case CSIDL_LOCAL_APPDATA:
        return platform::KnownPlacePath(KnownPlace::LocalData);
    case CSIDL_PROFILE:
        return platform::KnownPlacePath(KnownPlace::Home);
    case CSIDL_FAVORITES:
        return platform::KnownPlacePath(KnownPlace::LocalData) / platform::ProgramName() /
               "Favorites";
    default:
        return std::nullopt;
    }
}

// Returns a copy, so the lock is not held while the opener runs.
fs::path Opener() {
    std::lock_guard guard(State().lock);
    return State().opener;
}

// Runs the opener with the path as its one argument and waits for its answer.
// A relative name that starts with a dash would be read as an option.
bool OpenWithDesktop(const fs::path& target) {
    const std::string argument =
        target.is_relative() && target.string().starts_with('-') ? "./" + target.string() : target.string();
    pid_t child = 0;
    if (platform::LaunchProcess({Opener().string(), argument}, child) != 0)
        return false;
    // A launched opener still counts as failed when its answer is not 0, which lets the caller
    // fall back to the folder.
    return platform::WaitForProcess(child) == 0;
}

} // namespace

BOOL GetSpecialFolderPath(std::u16string& path, int folderId) {
    const std::optional<fs::path> folder = FolderOf(folderId);
    if (!folder)
        return FALSE;
    path = platform::ToWindowsPath(*folder);
    return TRUE;
}

BOOL GetFavoritesFolder(std::u16string& path) {
    return GetSpecialFolderPath(path, CSIDL_FAVORITES);
}

BOOL GetMyDocumentsFolder(std::u16string& path) {
    return GetSpecialFolderPath(path, CSIDL_PERSONAL);
}

BOOL GetUserHomeFolder(std::u16string& path) {
    if (platform::CurrentWindowsVersion().major == 6)
        return GetSpecialFolderPath(path, CSIDL_PROFILE);
    // The path is filled here as well, so FALSE does not mean that it was left unchanged.
    GetMyDocumentsFolder(path);
    return FALSE;
}

int GetFirefoxBookmarksPath(std::u16string& path) {
    const fs::path profiles = platform::KnownPlacePath(KnownPlace::Home) / ".mozilla" / "firefox";
    const std::u16string profilesText = platform::ToWindowsPath(profiles) + u"\\";
    std::error_code error;
    // A missing profile folder sets error instead of throwing; the loop is then skipped and path
    // keeps its value.
    fs::directory_iterator entries(profiles, error);
    for (; !error && entries != fs::directory_iterator(); entries.increment(error)) {
        const std::string name = entries->path().filename().string();
        if (name.find("default") == std::string::npos)
            continue;
        // Set before the check, so the last candidate remains when none holds the file. Directory
        // order is unspecified, so which match comes first can vary.
        path = profilesText + platform::Utf8ToUtf16(name) + u"\\bookmarks.html";
        struct stat status {};
        if (::stat((entries->path() / "bookmarks.html").c_str(), &status) == 0)
            return 0;
    }
    return CodeFirefoxBookmarksNotFound;
}

int ShellOpenOrExploreChecked(const std::u16string& path) {
    if (OpenWithDesktop(platform::ToLinuxPath(path)))
        return -1;
    // For C:\docs\a.txt last is 7 and the folder tried is C:\docs. A lone leading separator (last
    // is 0) would leave an empty path, so it is skipped.
    const std::size_t last = path.find_last_of(u"\\/");
    if (last != std::u16string::npos && last > 0 && OpenWithDesktop(platform::ToLinuxPath(path.substr(0, last))))
        return 1;
    return 0;
}

// Folds the 0 for nothing opened into 1, so callers cannot tell the two apart.
int ShellOpenOrExplore(const std::u16string& path) {
    return ShellOpenOrExploreChecked(path) == -1 ? -1 : 1;
}

int GetProcessCount(const std::u16string& programName) {
    const std::u16string wanted = ToLower(programName);
    int count = 0;
    for (const platform::ProcessInfo& process : platform::ListProcesses()) {
        if (ToLower(process.executableName).find(wanted) != std::u16string::npos)
            ++count;
    }
    return count;
}

void SetShellOpenerForTests(const fs::path& program) {
    std::lock_guard guard(State().lock);
    State().opener = program.empty() ? fs::path("xdg-open") : program;
}
