/*
 * Turns the name of a stored file into a path in the Temp folder, tells later whether the written
 * copy changed, and opens it. A name is cleaned and cut to fit first, then numbered until its
 * place is free. A stamp read right after writing is the base that a later stamp is compared with.
 * Opening goes through the program check first, so that a script is not started without a
 * question. Nothing is kept between calls: the answers come from the file system as it stands at
 * that moment.
 */
#include "tessaro/ui/item_windows/working_copy.h"

#include "platform/text/encoding.h"
#include "tessaro/toolbox/shell_helpers.h"
#include "tessaro/ui/framework/dialog_father.h"

#include <algorithm>
#include <cctype>
#include <fstream>
#include <system_error>

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// A file name here holds 255 bytes; room is left for the number " (9999)".
constexpr std::size_t NameBytes = 255 - 7;
// The dot counts, so ".txt" takes 4 bytes. A longer ending is no type and is cut like the rest of
// the name.
constexpr std::size_t LongestType = 32;

// The name cut at a character's start to fit, its type (".txt") kept.
std::string FittingName(const std::string& name) {
    if (name.size() <= NameBytes)
        return name;
    // A dot in first place starts a name, not a type, so ".profile" has none.
    const std::size_t dot = name.rfind('.');
    const std::string type =
        dot != std::string::npos && dot > 0 && name.size() - dot <= LongestType ? name.substr(dot) : std::string();
    // With ".txt" 244 bytes remain for the rest. In a row of 3-byte characters, byte 244 lies
    // inside the 82nd one, so the cut steps back to 243 and the result has 247 bytes.
    std::size_t end = NameBytes - type.size();
    while (end > 0 && (static_cast<unsigned char>(name[end]) & 0xC0) == 0x80)
        --end;
    return name.substr(0, end) + type;
}

} // namespace

fs::path WorkingCopyPath(const fs::path& tempFolder, const std::u16string& storedName) {
    std::u16string name = storedName;
    // Both separators count, since a stored name may be a Windows path. After this cut the name is
    // a single component.
    const std::size_t last = name.find_last_of(u"\\/");
    if (last != std::u16string::npos)
        name = name.substr(last + 1);
    for (char16_t& c : name) {
        if (c < 0x20 || std::u16string_view(u"\\/:*?\"<>|").find(c) != std::u16string_view::npos)
            c = u'_';
    }
    // Comes after the folder is cut off, because the cut itself can leave nothing ("a/") or a bare
    // ".." ("a/..").
    if (name.empty() || name == u"." || name == u"..")
        name.assign(1, u'_');
    return tempFolder / FittingName(platform::Utf16ToUtf8(name));
}

// Nothing is created here: until the caller writes the file, a second call returns the same path.
fs::path FreeWorkingCopyPath(const fs::path& tempFolder, const std::u16string& storedName) {
    const fs::path first = WorkingCopyPath(tempFolder, storedName);
    std::error_code error;
    if (!fs::exists(fs::symlink_status(first, error)))
        return first;
    // The number goes before the last extension: the second "a.tar.gz" becomes "a.tar (2).gz".
    const std::string stem = first.stem().string();
    const std::string extension = first.extension().string();
    for (int number = 2; number < 10000; ++number) {
        const fs::path next = tempFolder / (stem + " (" + std::to_string(number) + ")" + extension);
        if (!fs::exists(fs::symlink_status(next, error)))
            return next;
    }
    // Numbers 2 to 9999 are taken. The caller must check for the empty path before writing.
    return {};
}

std::optional<CopyStamp> ReadCopyStamp(const fs::path& path) {
    struct stat status {};
    // A link is not the copy that was written, whatever it names.
    if (::lstat(path.c_str(), &status) != 0 || !S_ISREG(status.st_mode))
        return std::nullopt;
    CopyStamp stamp;
    // Widened to 64 bits before multiplying, since the nanoseconds since 1970 do not fit in 32.
    stamp.writeTime = static_cast<std::int64_t>(status.st_mtim.tv_sec) * 1000000000 + status.st_mtim.tv_nsec;
    stamp.size = static_cast<std::uint64_t>(status.st_size);
    return stamp;
}

bool CopyChanged(const CopyStamp& recorded, const CopyStamp& now) {
    // Any difference counts, not just a later time: an older file put in the copy's place is a
    // change too.
    return recorded.writeTime != now.writeTime || recorded.size != now.size;
}

// Compares the targets of the descriptor links under /proc with the resolved path, since those
// links name the real file. A process whose descriptors cannot be listed is passed over, so false
// means that no holder was seen.
bool IsOpenElsewhere(const fs::path& path) {
    std::error_code error;
    const fs::path wanted = fs::weakly_canonical(path, error);
    const std::string self = std::to_string(::getpid());
    for (const auto& process : fs::directory_iterator("/proc", fs::directory_options::skip_permission_denied, error)) {
        const std::string pid = process.path().filename().string();
        if (pid.empty() || !std::all_of(pid.begin(), pid.end(), [](char c) { return std::isdigit(static_cast<unsigned char>(c)); }) ||
            pid == self)
            continue;
        std::error_code walk;
        for (const auto& descriptor : fs::directory_iterator(process.path() / "fd", walk)) {
            std::error_code link;
            if (fs::read_symlink(descriptor.path(), link) == wanted)
                return true;
        }
    }
    return false;
}

// Three signs, each enough alone: the extension in lower case, an execute bit for owner, group or
// others, and "#!" as the first two bytes. A file shorter than two bytes fails the last one.
bool IsExecutableType(const fs::path& path) {
    std::string extension = path.extension().string();
    for (char& c : extension)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    static const char* const programs[] = {".desktop", ".sh", ".bash", ".csh", ".ksh", ".zsh", ".py", ".pl",
                                           ".rb", ".run", ".bin", ".appimage", ".jar", ".exe", ".bat", ".cmd",
                                           ".com", ".vbs", ".js", ".msi", ".scr", ".ps1"};
    for (const char* program : programs) {
        if (extension == program)
            return true;
    }
    struct stat status {};
    if (::stat(path.c_str(), &status) == 0 && (status.st_mode & (S_IXUSR | S_IXGRP | S_IXOTH)))
        return true;
    // A script names its interpreter in its first two bytes.
    std::ifstream in(path, std::ios::binary);
    char start[2] = {};
    return in.read(start, 2) && start[0] == '#' && start[1] == '!';
}

bool OpenWorkingFile(const fs::path& path) {
    if (IsExecutableType(path)) {
        // Opening a program runs it: the user decides, the file named as the code text.
        const std::u16string question =
            u"This file is a program or a script: opening it runs it.\r\n\r\nDo you want to open it?";
        // Any answer but Yes returns before the file is handed to the desktop.
        if (CDialogFather::ShowMessage(question, platform::Utf8ToUtf16(path.filename().string()), 4, 1, 0) != 6)
            return false;
    }
    if (ShellOpenOrExploreChecked(platform::Utf8ToUtf16(path.string())) != 0)
        return true;
    // Without a browser or a viewer the copy would wait unseen until the program ends.
    const std::u16string notice = u"No program of this computer could open this file, nor its folder.\r\n\r\n"
                                  u"The copy stays until you close the program:\r\n" +
                                  platform::Utf8ToUtf16(path.string());
    CDialogFather::ShowMessage(notice, platform::Utf8ToUtf16(path.filename().string()), 0, 1, 0);
    return false;
}
