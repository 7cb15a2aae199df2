/*
 * Translates between Windows and Linux paths through a table of drive letters. The table is built
 * from mountinfo text: lines become mount entries, the removable ones are sorted and lettered from
 * D on, and C stands for "/". A Windows path is split into a letter and components, with "." and
 * ".." resolved as text, and joined to that letter's mount point; the way back picks the drive
 * whose mount point lies deepest above the path. Building the table consults sysfs, while the
 * conversions use only the text and the table, so a later mount shows up only in a new table.
 */
#include "platform/places/drive_table.h"

#include "platform/text/file_names.h"

#include <algorithm>
#include <fstream>
#include <sstream>
#include <system_error>

namespace fs = std::filesystem;

namespace platform {

namespace {

bool IsSeparator(char16_t c) {
    return c == u'\\' || c == u'/';
}

// Plain ASCII arithmetic, so the result does not depend on the locale; anything but a to z comes
// back unchanged.
char16_t UpperLetter(char16_t c) {
    return (c >= u'a' && c <= u'z') ? static_cast<char16_t>(c - u'a' + u'A') : c;
}

bool IsLetter(char16_t c) {
    return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z');
}

bool IsOctalDigit(char c) {
    return c >= '0' && c <= '7';
}

// mountinfo writes blanks, tabs, line ends and backslashes as three octal digits.
std::string DecodeMountField(std::string_view field) {
    std::string out;
    for (std::size_t i = 0; i < field.size(); ++i) {
        // The bound makes sure three characters follow the backslash; an incomplete escape is
        // copied as it stands. For "\040" the digits give 0 << 6 | 4 << 3 | 0 = 32, a blank.
        const bool escape = field[i] == '\\' && i + 3 < field.size() &&
                            IsOctalDigit(field[i + 1]) && IsOctalDigit(field[i + 2]) &&
                            IsOctalDigit(field[i + 3]);
        if (!escape) {
            out += field[i];
            continue;
        }
        out += static_cast<char>(((field[i + 1] - '0') << 6) | ((field[i + 2] - '0') << 3) |
                                 (field[i + 3] - '0'));
        // Skips the digits; the loop's own step takes the backslash.
        i += 3;
    }
    return out;
}

// Splitting at blanks works only on the raw line, where blanks inside names are still escaped.
// Decoding therefore has to come after it.
std::vector<std::string> SplitFields(const std::string& line) {
    std::istringstream stream(line);
    std::vector<std::string> fields;
    std::string field;
    while (stream >> field)
        fields.push_back(field);
    return fields;
}

// "id parent major:minor root mountpoint options [optional...] - type source superoptions"
std::optional<MountEntry> ParseMountLine(const std::string& line) {
    const std::vector<std::string> fields = SplitFields(line);
    const auto dash = std::find(fields.begin(), fields.end(), "-");
    // Any number of optional fields may precede the dash, so type and source are found from it. In
    // "36 25 8:17 / /media/usb rw - vfat /dev/sdb1 rw" the dash has index 6, the lowest allowed.
    // The last three fields needed are the dash, type and source.
    if (fields.size() < 6 || dash == fields.end() || dash - fields.begin() < 6 ||
        fields.end() - dash < 3) {
        return std::nullopt;
    }
    MountEntry entry;
    const std::string& device = fields[2];
    const auto colon = device.find(':');
    if (colon == std::string::npos)
        return std::nullopt;
    // std::stoul throws on text without digits and on values out of range; such a line is dropped
    // like any other malformed one.
    try {
        entry.major = static_cast<unsigned>(std::stoul(device.substr(0, colon)));
        entry.minor = static_cast<unsigned>(std::stoul(device.substr(colon + 1)));
    } catch (const std::exception&) {
        return std::nullopt;
    }
    entry.mountPoint = DecodeMountField(fields[4]);
    entry.fileSystem = *(dash + 1);
    entry.source = DecodeMountField(*(dash + 2));
    return entry;
}

// Whether `path` equals `root` or lies below it, compared by whole components.
bool IsUnder(const fs::path& path, const fs::path& root) {
    auto pathPart = path.begin();
    for (auto rootPart = root.begin(); rootPart != root.end(); ++rootPart, ++pathPart) {
        if (rootPart->empty())
            continue; // trailing separator of the root
        // A path that ends before the root does is not below it. Comparing components keeps
        // "/mediathek" from counting as under "/media".
        if (pathPart == path.end() || *pathPart != *rootPart)
            return false;
    }
    return true;
}

// Counts the root as a component: "/" is 1, "/media/usb" is 3. Of two mount points that hold the
// same path, the one with more components lies inside the other.
std::size_t Depth(const fs::path& path) {
    return static_cast<std::size_t>(std::distance(path.begin(), path.end()));
}

// A missing or unreadable file counts as "no", since the extraction then fails.
bool ReadsOne(const fs::path& file) {
    std::ifstream in(file);
    char value = '0';
    return in >> value && value == '1';
}

bool IsRemovableBlockDevice(const MountEntry& mount, const fs::path& sysfsRoot) {
    // Major 0 marks file systems without a block device, such as tmpfs or proc, so there is
    // nothing to look up in sysfs.
    if (mount.major == 0)
        return false;
    std::error_code error;
    // The entry in dev/block is a symbolic link into the device tree. It must be resolved first,
    // or parent_path() below would give dev/block and not the partition's disk.
    const fs::path device =
        fs::canonical(sysfsRoot / "dev" / "block" /
                          (std::to_string(mount.major) + ":" + std::to_string(mount.minor)),
                      error);
    if (error)
        return false;
    // A partition has no flag of its own; its disk is the folder above it.
    return ReadsOne(device / "removable") || ReadsOne(device.parent_path() / "removable");
}

bool IsRemovable(const MountEntry& mount, const fs::path& sysfsRoot) {
    // The root already has the letter C and must not get a second one, even when the system runs
    // from a removable disk.
    if (mount.mountPoint == "/")
        return false;
    // Anything mounted in these places counts as removable, whatever its device says; mounts
    // elsewhere need the kernel's removable flag.
    if (IsUnder(mount.mountPoint, "/media") || IsUnder(mount.mountPoint, "/run/media"))
        return true;
    return IsRemovableBlockDevice(mount, sysfsRoot);
}

// The component list below the letter: "." dropped, ".." applied, never above the root. The
// views point into `rest`: a conversion asked for every file of a walk allocates no text.
void RootedComponentViews(std::u16string_view rest, std::vector<std::u16string_view>& components) {
    components.clear();
    components.reserve(16);
    std::size_t start = 0;
    // The "<=" lets an empty text take one turn that yields nothing. "\a\.\b\..\c" gives a and c:
    // the empty piece and "." are dropped, and ".." takes b away again.
    while (start <= rest.size()) {
        std::size_t end = start;
        while (end < rest.size() && !IsSeparator(rest[end]))
            ++end;
        const std::u16string_view current = rest.substr(start, end - start);
        start = end + 1;
        if (current == u"..") {
            if (!components.empty())
                components.pop_back();
        } else if (!current.empty() && current != u".") {
            components.push_back(current);
        }
    }
}

std::u16string_view WithoutLongPathPrefix(std::u16string_view path) {
    if (path.starts_with(u"\\\\?\\") || path.starts_with(u"//?/"))
        path.remove_prefix(4);
    return path;
}

} // namespace

// A line that cannot be parsed is skipped and the rest still count; the entries keep the order of
// the text.
std::vector<MountEntry> ParseMountInfo(std::string_view mountInfo) {
    std::vector<MountEntry> entries;
    std::istringstream lines{std::string(mountInfo)};
    std::string line;
    while (std::getline(lines, line)) {
        if (auto entry = ParseMountLine(line))
            entries.push_back(std::move(*entry));
    }
    return entries;
}

// Gives an empty text when the file cannot be read, which leads to a table with drive C alone.
std::string ReadSystemMountInfo() {
    std::ifstream in("/proc/self/mountinfo");
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

fs::path MountPointHolding(const fs::path& path, const std::vector<MountEntry>& mounts) {
    fs::path best = "/";
    const fs::path normal = path.lexically_normal();
    for (const MountEntry& mount : mounts) {
        // Strictly deeper, so of entries with the same mount point the first stays; "/" remains
        // when nothing else holds the path.
        if (IsUnder(normal, mount.mountPoint) && Depth(mount.mountPoint) > Depth(best))
            best = mount.mountPoint;
    }
    return best;
}

bool SplitWindowsPathViews(std::u16string_view windowsPath, char16_t& letter,
                           std::vector<std::u16string_view>& components) {
    const std::u16string_view path = WithoutLongPathPrefix(windowsPath);
    // On failure neither output is touched, which ToLinuxPathText relies on for its default
    // letter. "C:" alone is accepted and gives no components.
    if (path.size() < 2 || !IsLetter(path[0]) || path[1] != u':')
        return false;
    letter = UpperLetter(path[0]);
    RootedComponentViews(path.substr(2), components);
    return true;
}

// Copies the components into strings of their own, so unlike the views they may outlive
// `windowsPath`.
bool SplitWindowsPath(std::u16string_view windowsPath, char16_t& letter,
                      std::vector<std::u16string>& components) {
    std::vector<std::u16string_view> views;
    if (!SplitWindowsPathViews(windowsPath, letter, views))
        return false;
    components.assign(views.begin(), views.end());
    return true;
}

DriveTable DriveTable::FromMountInfo(std::string_view mountInfo, const fs::path& sysfsRoot) {
    std::vector<fs::path> removable;
    for (const MountEntry& mount : ParseMountInfo(mountInfo)) {
        if (IsRemovable(mount, sysfsRoot))
            removable.push_back(mount.mountPoint.lexically_normal());
    }
    // Sorting makes the letters independent of the order of mounting: /media/b and /media/a become
    // E and D. It also brings equal mount points together, as std::unique needs, so stacked mounts
    // share one letter.
    std::sort(removable.begin(), removable.end());
    removable.erase(std::unique(removable.begin(), removable.end()), removable.end());

    DriveTable table;
    table.drives_.push_back({u'C', "/"});
    char16_t letter = u'D';
    for (const fs::path& mountPoint : removable) {
        // D to Z serve 23 mounts. Files on further ones are still reachable through C, whose mount
        // point "/" holds every absolute path.
        if (letter > u'Z')
            break;
        table.drives_.push_back({letter++, mountPoint});
    }
    return table;
}

DriveTable DriveTable::FromSystem() {
    return FromMountInfo(ReadSystemMountInfo());
}

// The pointer leads into the table's own list and is valid only as long as that list is unchanged.
const Drive* DriveTable::DriveOf(char16_t letter) const {
    letter = UpperLetter(letter);
    for (const Drive& drive : drives_) {
        if (drive.letter == letter)
            return &drive;
    }
    return nullptr;
}

std::optional<fs::path> DriveTable::MountPointOf(char16_t letter) const {
    const Drive* drive = DriveOf(letter);
    if (drive == nullptr)
        return std::nullopt;
    return drive->mountPoint;
}

fs::path DriveTable::ToLinuxPath(std::u16string_view windowsPath) const {
    return fs::path(ToLinuxPathText(windowsPath));
}

std::string DriveTable::ToLinuxPathText(std::u16string_view windowsPath) const {
    // The prefix has to go first: it begins with two separators and would otherwise be taken for a
    // network path below.
    const std::u16string_view path = WithoutLongPathPrefix(windowsPath);
    // Used when the path starts with a single separator and names no drive, so "\Users" is looked
    // up on C.
    char16_t letter = u'C';
    std::vector<std::u16string_view> components;
    if (!SplitWindowsPathViews(path, letter, components)) {
        if (path.size() >= 2 && IsSeparator(path[0]) && IsSeparator(path[1]))
            return {}; // network path
        // A relative path belongs to no drive. Only its separators are turned; "." and ".." stay
        // as they are.
        if (path.empty() || !IsSeparator(path[0])) {
            std::u16string relative(path);
            std::replace(relative.begin(), relative.end(), u'\\', u'/');
            return Utf16ToFileName(relative);
        }
        RootedComponentViews(path, components);
    }
    return LinuxPathOf(letter, components);
}

// An unknown letter gives an empty text. With D at /media/usb, the component b.txt gives
// "/media/usb/b.txt", and no components give the mount point itself.
std::string DriveTable::LinuxPathOf(char16_t letter,
                                    const std::vector<std::u16string_view>& components) const {
    const Drive* drive = DriveOf(letter);
    if (drive == nullptr)
        return {};
    std::string result = drive->mountPoint.string();
    // Only an estimate to spare reallocations: it counts UTF-16 units, and names beyond ASCII need
    // more bytes, for which the string simply grows.
    std::size_t length = result.size() + 1;
    for (const std::u16string_view component : components)
        length += component.size() + 1;
    result.reserve(length);
    for (const std::u16string_view component : components) {
        // The mount point "/" already ends in a separator, so C gives "/etc" and not "//etc".
        if (result.empty() || result.back() != '/')
            result.push_back('/');
        AppendUtf16AsFileName(result, component);
    }
    return result;
}

std::u16string DriveTable::ToWindowsPath(const fs::path& linuxPath) const {
    if (linuxPath.is_relative()) {
        std::u16string relative = FileNameToUtf16(linuxPath.string());
        std::replace(relative.begin(), relative.end(), u'/', u'\\');
        return relative;
    }
    const fs::path normal = linuxPath.lexically_normal();
    const Drive* best = nullptr;
    for (const Drive& drive : drives_) {
        // C holds every absolute path, so a removable drive wins only by depth: for
        // /media/usb/photos a drive at /media/usb has 3 against 1.
        if (IsUnder(normal, drive.mountPoint) &&
            (best == nullptr || Depth(drive.mountPoint) > Depth(best->mountPoint))) {
            best = &drive;
        }
    }
    std::u16string result{best ? best->letter : u'C', u':', u'\\'};
    const fs::path rest = normal.lexically_relative(best ? best->mountPoint : fs::path("/"));
    bool first = true;
    for (const fs::path& component : rest) {
        // The mount point itself is "." relative to its drive and a trailing slash leaves an empty
        // component; skipping both turns /media/usb/ into "D:\" when D is mounted there.
        if (component.empty() || component == ".")
            continue;
        // The result already ends in the backslash after the colon, so separators go only between
        // components.
        if (!first)
            result += u'\\';
        AppendFileNameAsUtf16(result, component.native());
        first = false;
    }
    return result;
}

} // namespace platform
