/*
 * Works out the folders a program uses from the environment, the user-dirs file and the password
 * database, and turns Windows paths into Linux ones and back. A path with a letter is held against
 * the known places and goes through the drive table only when none claims it. The table and the
 * program name are process-wide under one mutex, while each thread keeps the folders it converted
 * last. A counter raised with every table set tells a thread that its kept folders are out of
 * date. Known places are worked out anew at each call, so a changed environment counts at once.
 */
#include "platform/places/places.h"

#include "platform/text/encoding.h"
#include "platform/text/file_names.h"
#include "platform/win32/modules.h"

#include <pwd.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>
#include <optional>
#include <vector>

namespace fs = std::filesystem;

namespace platform {

namespace {

struct PlacesState {
    std::mutex lock;
    std::string programName = "tessaro";
    std::shared_ptr<const DriveTable> drives;
    // Counts the tables set, so that a folder converted through an older one is not reused.
    std::atomic<std::uint64_t> drivesVersion{0};
};

// Allocated once and never deleted, so a conversion run by an exit handler still finds the mutex
// and the table.
PlacesState& State() {
    static PlacesState* state = new PlacesState;
    return *state;
}

// A variable set to the empty string counts as unset, so an empty HOME falls through to the
// password database.
std::optional<std::string> Environment(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr || *value == '\0')
        return std::nullopt;
    return std::string(value);
}

fs::path HomeFolder() {
    if (auto home = Environment("HOME"))
        return *home;
    // Holds the strings that the entry points into, so the folder is copied into the returned path
    // before this goes. If an entry needs more room, the call fails and the home becomes "/".
    std::vector<char> scratch(16384);
    passwd entry{};
    passwd* found = nullptr;
    if (getpwuid_r(geteuid(), &entry, scratch.data(), scratch.size(), &found) == 0 &&
        found != nullptr) {
        return found->pw_dir;
    }
    return "/";
}

// An XDG base folder; the standard ignores relative values.
fs::path BaseFolder(const char* variable, const fs::path& fallbackBelowHome) {
    if (auto value = Environment(variable); value && fs::path(*value).is_absolute())
        return *value;
    return HomeFolder() / fallbackBelowHome;
}

// The value of one line of user-dirs.dirs: "$HOME/Documents" or "/absolute".
std::optional<fs::path> UserDirValue(std::string value) {
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
        value = value.substr(1, value.size() - 2);
    if (value.starts_with("$HOME")) {
        std::string rest = value.substr(5);
        if (!rest.empty() && rest.front() != '/')
            return std::nullopt;
        // Appending a path that starts with a slash would replace the home folder, so
        // "$HOME/Documents" is cut to "Documents" first. "$HOME/" leaves nothing and means the
        // home itself.
        while (!rest.empty() && rest.front() == '/')
            rest.erase(0, 1);
        return rest.empty() ? HomeFolder() : HomeFolder() / rest;
    }
    if (!value.empty() && value.front() == '/')
        return fs::path(value);
    return std::nullopt;
}

// A missing file gives no lines and so no value. An assignment that cannot be used leaves an
// earlier good one in force.
std::optional<fs::path> UserDirFromFile(const std::string& key) {
    std::ifstream in(BaseFolder("XDG_CONFIG_HOME", ".config") / "user-dirs.dirs");
    std::optional<fs::path> found;
    std::string line;
    while (std::getline(in, line)) {
        if (!line.starts_with(key + "="))
            continue;
        // As when the shell reads the file, the last assignment wins.
        if (auto value = UserDirValue(line.substr(key.size() + 1)))
            found = value;
    }
    return found;
}

// As xdg-user-dir: the file, then the environment, then the usual folder.
fs::path UserFolder(const std::string& name, const char* usualFolder) {
    const std::string key = "XDG_" + name + "_DIR";
    if (auto fromFile = UserDirFromFile(key))
        return *fromFile;
    if (auto fromEnvironment = Environment(key.c_str());
        fromEnvironment && fs::path(*fromEnvironment).is_absolute()) {
        return *fromEnvironment;
    }
    return HomeFolder() / usualFolder;
}

struct WindowsPlace {
    char16_t letter;
    std::vector<std::u16string> components;
    KnownPlace place;
};

// Windows places that the program names by their path. Never destroyed: paths are still
// converted while the statics end at exit (an application stopping then).
const std::vector<WindowsPlace>& WindowsPlaces() {
    static const auto* const places =
        new std::vector<WindowsPlace>{{u'C', {u"Log"}, KnownPlace::Log}};
    return *places;
}

// The size check must come first, as std::equal reads as many components as the prefix has. Whole
// components are compared, so {"Logs"} does not start with {"Log"}.
bool StartsWith(const std::vector<std::u16string_view>& components,
                const std::vector<std::u16string>& prefix) {
    return components.size() >= prefix.size() &&
           std::equal(prefix.begin(), prefix.end(), components.begin());
}

std::optional<fs::path> KnownPlaceLinuxPath(char16_t letter,
                                            const std::vector<std::u16string_view>& components) {
    for (const WindowsPlace& place : WindowsPlaces()) {
        if (letter != place.letter || !StartsWith(components, place.components))
            continue;
        fs::path result = KnownPlacePath(place.place);
        for (std::size_t i = place.components.size(); i < components.size(); ++i)
            result /= Utf16ToFileName(components[i]);
        return result;
    }
    return std::nullopt;
}

std::optional<std::u16string> KnownPlaceWindowsPath(const fs::path& linuxPath) {
    const fs::path normal = linuxPath.lexically_normal();
    for (const WindowsPlace& place : WindowsPlaces()) {
        const fs::path root = KnownPlacePath(place.place).lexically_normal();
        // Relative to a root of /s/Log, the path /s/Log/sub/x.log gives sub/x.log, while /s/Logs
        // gives ../Logs and is passed over.
        const fs::path rest = normal.lexically_relative(root);
        if (rest.empty() || *rest.begin() == "..")
            continue;
        std::u16string result{place.letter, u':'};
        for (const std::u16string& component : place.components)
            result += u"\\" + component;
        for (const fs::path& component : rest) {
            // The place itself gives "." and a trailing slash an empty last component; neither is
            // a name, so both yield plain C:\Log.
            if (component != "." && !component.empty())
                result += u"\\" + FileNameToUtf16(component.native());
        }
        return result;
    }
    return std::nullopt;
}

} // namespace

void SetProgramName(std::string name) {
    std::lock_guard guard(State().lock);
    State().programName = std::move(name);
}

std::string ProgramName() {
    std::lock_guard guard(State().lock);
    return State().programName;
}

fs::path ProgramFolder() {
    if (auto folder = Environment("TESSARO_PROGRAM_DIR"))
        return *folder;
    return ExecutableFolder();
}

fs::path ProgramDrive() {
    std::error_code error;
    // Links are resolved first, since the mount that counts is the one holding the real folder.
    // The mounts are then read afresh instead of taken from the drive table, which knows only C:
    // and the removable drives.
    fs::path folder = fs::weakly_canonical(ProgramFolder(), error);
    if (error)
        folder = ProgramFolder();
    return MountPointHolding(folder, ParseMountInfo(ReadSystemMountInfo()));
}

fs::path KnownPlacePath(KnownPlace place) {
    switch (place) {
    case KnownPlace::Log:
        // ProgramName takes the state's mutex, which is not recursive, so this must not be called
        // with that lock held.
        return BaseFolder("XDG_STATE_HOME", ".local/state") / ProgramName() / "Log";
    case KnownPlace::RoamingData:
        return BaseFolder("XDG_CONFIG_HOME", ".config");
    case KnownPlace::LocalData:
        return BaseFolder("XDG_DATA_HOME", ".local/share");
    case KnownPlace::Documents:
        return UserFolder("DOCUMENTS", "Documents");
    case KnownPlace::Desktop:
        return UserFolder("DESKTOP", "Desktop");
    case KnownPlace::Pictures:
        return UserFolder("PICTURES", "Pictures");
    case KnownPlace::Music:
        return UserFolder("MUSIC", "Music");
    case KnownPlace::Videos:
        return UserFolder("VIDEOS", "Videos");
    case KnownPlace::Temp:
        return Environment("TMPDIR").value_or("/tmp");
    case KnownPlace::Home:
        return HomeFolder();
    }
    return {};
}

fs::path ToLinuxPath(std::u16string_view windowsPath) {
    return fs::path(ToLinuxPathText(windowsPath));
}

namespace {

// Whether no path below a folder of these components can lie in a known Windows place
// (those follow the environment, so their conversions are never kept).
bool NoKnownPlaceBelow(char16_t letter, const std::vector<std::u16string_view>& components) {
    for (const WindowsPlace& place : WindowsPlaces()) {
        // A folder above a place is refused by its length alone: the root of C: has no components,
        // fewer than the one in C:\Log, though C:\Log\x.log lies below it. C:\Logs is long enough
        // and differs, so it may be kept.
        if (letter == place.letter &&
            (components.size() < place.components.size() || StartsWith(components, place.components)))
            return false;
    }
    return true;
}

// The last folders converted on this thread: a walk converts the files of a folder one
// after the other, each on both sides of a backup, and each file's path is then its
// folder's with one name added.
struct ConvertedFolder {
    std::u16string windowsFolder;
    std::string linuxFolder;
    std::uint64_t drivesVersion = 0;
    bool known = false;
};

// Four slots filled in a ring, so a new folder replaces the one kept longest ago, whether or not
// it was used since. The keys are folders as spelled: E:/dir and E:\dir take a slot each.
struct ConvertedFolders {
    std::array<ConvertedFolder, 4> folders;
    std::size_t next = 0;

    const ConvertedFolder* find(std::u16string_view windowsFolder, std::uint64_t version) const {
        for (const ConvertedFolder& folder : folders) {
            // Compared as bytes: a comparison of 16-bit units goes unit by unit.
            if (folder.known && folder.drivesVersion == version &&
                folder.windowsFolder.size() == windowsFolder.size() &&
                std::memcmp(folder.windowsFolder.data(), windowsFolder.data(),
                            windowsFolder.size() * sizeof(char16_t)) == 0)
                return &folder;
        }
        return nullptr;
    }

    const ConvertedFolder& keep(std::u16string_view windowsFolder, std::string linuxFolder,
                                std::uint64_t version) {
        ConvertedFolder& folder = folders[next];
        next = (next + 1) % folders.size();
        folder.windowsFolder.assign(windowsFolder);
        folder.linuxFolder = std::move(linuxFolder);
        folder.drivesVersion = version;
        folder.known = true;
        return folder;
    }
};

bool IsPathSeparator(char16_t c) { return c == u'\\' || c == u'/'; }

std::string WithName(const std::string& linuxFolder, std::u16string_view name) {
    std::string result;
    result.reserve(linuxFolder.size() + name.size() + 1);
    result = linuxFolder;
    // The folder must not be empty here, which the caller sees to: an empty conversion is returned
    // before it is kept.
    if (result.back() != '/')
        result.push_back('/');
    AppendUtf16AsFileName(result, name);
    return result;
}

} // namespace

// Tries the kept folders, then the known places, then the table. For E:\dir\a.txt the name starts
// at index 7, leaving a.txt and the folder E:\dir; if that folder is kept, only the name is
// converted and the path is not split at all.
std::string ToLinuxPathText(std::u16string_view windowsPath) {
    std::size_t nameStart = windowsPath.size();
    while (nameStart > 0 && !IsPathSeparator(windowsPath[nameStart - 1]))
        --nameStart;
    const std::u16string_view name = windowsPath.substr(nameStart);
    // A name "." or ".." changes the folder, so such a path is never made from it.
    const bool plainName = nameStart > 0 && !name.empty() && name != u"." && name != u"..";
    const std::u16string_view folder = windowsPath.substr(0, nameStart == 0 ? 0 : nameStart - 1);
    thread_local ConvertedFolders converted;
    // Read before the table: a folder converted while a new table is set is not reused.
    const std::uint64_t version = State().drivesVersion.load(std::memory_order_acquire);
    if (plainName) {
        if (const ConvertedFolder* kept = converted.find(folder, version))
            return WithName(kept->linuxFolder, name);
    }
    char16_t letter = 0;
    std::vector<std::u16string_view> components;
    if (!SplitWindowsPathViews(windowsPath, letter, components))
        return CurrentDriveTable()->ToLinuxPathText(windowsPath);
    if (auto known = KnownPlaceLinuxPath(letter, components))
        return known->string();
    const std::shared_ptr<const DriveTable> table = CurrentDriveTable();
    if (plainName) {
        components.pop_back();
        // Known places follow the environment: a folder that may hold one is not kept.
        if (!components.empty() && NoKnownPlaceBelow(letter, components)) {
            std::string linuxFolder = table->LinuxPathOf(letter, components);
            // No such drive: no path on it converts.
            if (linuxFolder.empty())
                return {};
            // When this call itself loads the first table, the version read above is still 0, so
            // the folder is filed under 0 and converted once more for its next file.
            return WithName(converted.keep(folder, std::move(linuxFolder), version).linuxFolder,
                            name);
        }
        components.push_back(name);
    }
    return table->LinuxPathOf(letter, components);
}

std::u16string ToWindowsPath(const fs::path& linuxPath) {
    if (linuxPath.is_absolute()) {
        if (auto known = KnownPlaceWindowsPath(linuxPath))
            return *known;
    }
    return CurrentDriveTable()->ToWindowsPath(linuxPath);
}

// The lock is given up before the refresh, which takes it itself. Two threads here at first use
// may both read the mounts; the table set last is the one that stays.
std::shared_ptr<const DriveTable> CurrentDriveTable() {
    {
        std::lock_guard guard(State().lock);
        if (State().drives)
            return State().drives;
    }
    RefreshDriveTable();
    std::lock_guard guard(State().lock);
    return State().drives;
}

void RefreshDriveTable() {
    auto table = std::make_shared<const DriveTable>(DriveTable::FromSystem());
    std::lock_guard guard(State().lock);
    State().drives = std::move(table);
    // Raised after the pointer is replaced: whoever reads the new number also gets the new table
    // or a later one, never the old.
    State().drivesVersion.fetch_add(1, std::memory_order_acq_rel);
}

void SetDriveTableForTests(DriveTable table) {
    auto shared = std::make_shared<const DriveTable>(std::move(table));
    std::lock_guard guard(State().lock);
    State().drives = std::move(shared);
    State().drivesVersion.fetch_add(1, std::memory_order_acq_rel);
}

} // namespace platform
