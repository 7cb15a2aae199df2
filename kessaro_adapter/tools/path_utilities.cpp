/*
 * Converts local paths to and from the colon-less uri form and answers questions about drive
 * roots. pathToUri first sends a path through the serial mapping of the current branding, so its
 * result can begin with a serial instead of a letter, and makeChildUri inherits that. The
 * FileSystemTools methods here build on the lookups between drive names and serials, which return
 * an unknown name unchanged; callers detect a miss that way.
 */
#include "kessaro_adapter/tools/path_utilities.h"

#include <sys/stat.h>

#include "kessaro_adapter/tools/engine_path.h"
#include "kessaro_adapter/tools/file_system_tools.h"
#include "kessaro_adapter/tools/native_path.h"
#include "kessaro_adapter/tools/shell_and_process.h"
#include "kessaro_adapter/tools/volume_to_serial_manager.h"

namespace tvn::tools {

namespace {

constexpr int kMaximumMarkerExpansions = 32;
const std::u16string kMarker = u"<%>";

} // namespace

std::u16string uriToPath(std::u16string_view path) {
    if (path.empty() || (path.size() > 1 && path[1] != u'/'))
        return std::u16string(path);
    // Built in one piece: every stored item's id is made from its path this way.
    std::u16string local;
    local.reserve(path.size() + 1);
    local += path[0];
    local += u':';
    local += path.substr(1);
    return local;
}

std::u16string pathToUri(const std::u16string& path) {
    // Returns before the serial mapping, so a path with a leading slash only loses that slash.
    if (!path.empty() && path[0] == u'/')
        return path.substr(1);
    std::u16string text = VolumeToSerialManager::getInstance()->volumeNameToSerialPath(path);
    // A path mapped to a serial normally has no colon here and stays whole. C:/a becomes C/a,
    // while C:/ becomes C/ and then C.
    if (text.size() > 1 && text[1] == u':') {
        text.erase(1, 1);
        if (text.size() == 2)
            text.erase(1, 1);
    }
    return text;
}

std::string removeLeadingSlash(const std::string& text) {
    if (!text.empty() && text[0] == '/')
        return text.substr(1);
    return text;
}

bool startsWithIgnoreCase(const std::u16string& path, const std::u16string& prefix) {
    // The exact test comes first and saves two lower-cased copies when it succeeds.
    return path.starts_with(prefix) || toLowerAscii(path).starts_with(toLowerAscii(prefix));
}

std::u16string getRelativePath(const std::u16string& path, const std::u16string& base,
                               size_t start) {
    const size_t found = path.find(base, start);
    if (found == std::u16string::npos)
        return std::u16string();
    std::u16string rest = path.substr(found + base.size());
    if (!rest.empty() && rest[0] == u'/')
        rest.erase(0, 1);
    return uriToPath(rest);
}

std::u16string makeChildUri(const std::u16string& baseUri, const std::u16string& localPath) {
    return baseUri + u"/" + pathToUri(localPath);
}

std::u16string expandEnvironmentMarkers(const std::u16string& text) {
    std::u16string current = text;
    for (int round = 0; round < kMaximumMarkerExpansions; ++round) {
        // "(.*)<%>(.*)<%>(.*)" with a greedy first group: the last two markers pair up.
        const size_t second = current.rfind(kMarker);
        // A marker closer to the start than its own length leaves no room for an opening one, and
        // the subtraction below would wrap around.
        if (second == std::u16string::npos || second < kMarker.size())
            return current;
        const size_t first = current.rfind(kMarker, second - kMarker.size());
        if (first == std::u16string::npos)
            return current;
        // In a<%>X<%>b the markers stand at 1 and 5, so the name starts at 4 and has 5 - 1 - 3 = 1
        // character.
        const std::u16string name =
            current.substr(first + kMarker.size(), second - first - kMarker.size());
        current = current.substr(0, first) + getEnvironmentVariable(name) +
                  current.substr(second + kMarker.size());
    }
    // Reached after 32 replacements; markers still in the text are left as they are.
    return current;
}

std::u16string FileSystemTools::getRootPath(const std::u16string& path) {
    return rootOf(genericPath(path));
}

bool FileSystemTools::isRootPath(const std::u16string& path) {
    const std::u16string root = getRootPath(path);
    if (root.empty())
        return false;
    struct stat pathStatus {};
    struct stat rootStatus {};
    if (::stat(toNativePath(path).c_str(), &pathStatus) != 0)
        return false;
    if (::stat(toNativePath(root).c_str(), &rootStatus) != 0)
        return false;
    // Device and inode are compared instead of text, so another spelling of the root or a link to
    // it also counts. A path that cannot be read is no root.
    return pathStatus.st_dev == rootStatus.st_dev && pathStatus.st_ino == rootStatus.st_ino;
}

std::u16string FileSystemTools::getConstRootName(const std::u16string& path) {
    const std::u16string drive = driveName(path);
    if (!drive.empty()) {
        const std::u16string answer = getConstNameFromMutableName(toLowerAscii(drive) + u"/");
        // A found serial replaces the whole root, so an ending of :/ means that no serial was
        // found.
        return answer.ends_with(u":/") ? std::u16string() : answer;
    }
    const std::u16string lowered = toLowerAscii(path);
    const std::u16string answer = getConstNameFromMutableName(lowered);
    return answer != lowered ? answer : std::u16string();
}

std::vector<std::u16string>
FileSystemTools::getMutablePathsFromConstName(const std::u16string& constName,
                                              const std::u16string& storedPath) {
    std::u16string stripped = storedPath;
    if (stripped.size() > 1 && stripped[1] == u':') {
        // H:/Docs/a becomes Docs/a; H: and H:/ become empty.
        stripped = stripped.size() > 3 ? stripped.substr(3) : std::u16string();
    } else if (stripped.rfind(u"/Volumes/", 0) == 0) {
        // 9 is the length of /Volumes/, so this finds the slash after the volume name:
        // /Volumes/Disk/a leaves /a, and /Volumes/Disk leaves nothing.
        const size_t slash = stripped.find(u'/', 9);
        stripped = slash == std::u16string::npos ? std::u16string() : stripped.substr(slash);
    }
    std::vector<std::u16string> paths;
    // Gives one path per drive with this serial. Nothing is put between the parts, as drive roots
    // already end in a slash.
    for (const std::u16string& name : getMutableNameFromConstName(constName))
        paths.push_back(name + stripped);
    return paths;
}

} // namespace tvn::tools
