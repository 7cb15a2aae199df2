/*
 * Reads and writes whole text and XML files, copies folder trees, compares paths, and finds or
 * sets the temporary and current folders. Engine paths are wide text and become native paths just
 * before a system call. Text is held with LF in memory and gains CR LF on its way to disk; XML
 * files take the same route through the text functions. The tree copy recurses by itself and
 * leaves whatever is neither a link nor a folder to copyFile. Text file failures surface as
 * std::ios::failure, failures of folders and links as FileException.
 */
#include <sys/stat.h>
#include <tinyxml.h>
#include <unistd.h>

#include <boost/regex.hpp>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <mutex>

#include "kessaro_adapter/properties/properties.h"
#include "kessaro_adapter/tools/engine_path.h"
#include "kessaro_adapter/tools/file_exception.h"
#include "kessaro_adapter/tools/file_system_tools.h"
#include "kessaro_adapter/tools/native_folder.h"
#include "kessaro_adapter/tools/native_path.h"
#include "kessaro_adapter/tools/string_conversion.h"
#include "kessaro_adapter/tools/xml_files.h"
#include "kessaro_adapter/tools/xml_helpers.h"
#include "platform/files/replacing_file.h"
#include "platform/text/xml_parse.h"

namespace tvn::tools {

namespace {

// The order of names is the order of preference. A variable set to an empty string counts as
// unset, so the search goes on past it.
std::string firstSetVariable(std::initializer_list<const char*> names, const char* fallback) {
    for (const char* name : names) {
        const char* value = std::getenv(name);
        if (value != nullptr && *value != '\0')
            return value;
    }
    return fallback;
}

// Text files keep the CR LF line ends the engine has always written.
std::string toCrLf(const std::string& text) {
    std::string out;
    // An estimate of one line end per 32 characters: 3200 characters reserve 3300. More line ends
    // only cost a further allocation.
    out.reserve(text.size() + text.size() / 32);
    for (char c : text) {
        if (c == '\n')
            out += '\r';
        out += c;
    }
    return out;
}

// Undoes toCrLf exactly. Only a CR directly before an LF is dropped, so a lone CR survives, and a
// text that already held CR LF is written as CR CR LF and comes back as CR LF.
std::string fromCrLf(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')
            continue;
        out += text[i];
    }
    return out;
}

// Throws instead of returning an empty list, since copyFolder would otherwise report success for a
// folder whose content it never saw.
std::vector<std::string> folderEntries(const std::string& folder) {
    std::optional<std::vector<std::string>> names = listNativeFolder(folder);
    if (!names)
        throw FileException("Failed to list folder", toEnginePath(folder), kInputOutputFailure);
    return std::move(*names);
}

// Version-control and desktop metadata are left behind, and everything inside it. Only an
// element named exactly so counts: a name that merely contains the text is ordinary data.
bool isMetadata(const std::u16string& name) {
    return name == u".svn" || name == u".DS_Store";
}

bool liesInMetadata(const std::u16string& path) {
    std::size_t begin = 0;
    // Both separators end an element. For "a/.svn/b" the elements tested are "a" and then ".svn",
    // which ends the search. The last element has no separator after it, so its end is the path's
    // size, and the next begin lies past that and stops the loop.
    while (begin <= path.size()) {
        std::size_t end = path.find_first_of(u"/\\", begin);
        if (end == std::u16string::npos)
            end = path.size();
        if (isMetadata(path.substr(begin, end - begin)))
            return true;
        begin = end + 1;
    }
    return false;
}

// Compares device and inode, so two spellings of a path, or a link and its target, count as the
// same object. The result is final once decided is true, which takes only one existing side; with
// neither there, the caller has to compare by text.
bool sameObject(const std::string& left, const std::string& right, bool& decided) {
    struct stat leftStatus {};
    struct stat rightStatus {};
    const bool leftExists = ::stat(left.c_str(), &leftStatus) == 0;
    const bool rightExists = ::stat(right.c_str(), &rightStatus) == 0;
    decided = leftExists || rightExists;
    if (!leftExists || !rightExists)
        return false;
    return leftStatus.st_dev == rightStatus.st_dev && leftStatus.st_ino == rightStatus.st_ino;
}

} // namespace

std::u16string FileSystemTools::getTempDirectory() {
    static std::once_flag once;
    static std::u16string cached;
    // The environment is read on the first call only; later changes to the variables have no
    // effect in this process.
    std::call_once(once, [] {
        // Linux's own default when none of the variables is set.
        cached = toEnginePath(firstSetVariable({"TMP", "TMPDIR", "TEMP"}, "/tmp"));
    });
    // getLongPathName throws when the folder does not exist; the path is then still returned, so
    // callers get a name even for a missing folder.
    try {
        return getLongPathName(cached);
    } catch (const std::exception&) {
        return cached;
    }
}

// Both replace the file whole: a failed write leaves the old one, and a link
// at the path is replaced, not written through.
void FileSystemTools::createEmptyFile(const std::u16string& path) {
    // Nothing is written before the commit, so what takes the path's place is an empty file.
    platform::ReplacingFile file(toNativePath(path));
    if (!file.valid() || file.CommitInGroup() != platform::ReplacingFile::Outcome::Done)
        throw FileException("Failed to create empty file.", path);
}

void FileSystemTools::writeStringToFile(const std::string& text, const std::u16string& path) {
    if (platform::ReplaceFileContents(toNativePath(path), toCrLf(text)) !=
        platform::ReplacingFile::Outcome::Done)
        throw std::ios::failure("Failed to write file.");
}

void FileSystemTools::readFileToString(const std::u16string& path, std::string& text) {
    std::ifstream file;
    // Set before the open, so a missing file throws there, and a read that yields fewer bytes than
    // the measured size throws as well.
    file.exceptions(std::ios::failbit | std::ios::badbit);
    file.open(toNativePath(path), std::ios::in | std::ios::binary);
    std::string content;
    file.seekg(0, std::ios::end);
    content.resize(static_cast<size_t>(file.tellg()));
    file.seekg(0, std::ios::beg);
    file.read(content.data(), static_cast<std::streamsize>(content.size()));
    // Assigned last: when any step above throws, the caller's string keeps its old content.
    text = fromCrLf(content);
}

// Copies source into targetFolder under its own last name, so "P" into "T" becomes "T/P". A
// failure anywhere in the tree leaves as an exception, and what was copied before it stays in
// place.
bool FileSystemTools::copyFolder(const std::u16string& source, const std::u16string& targetFolder) {
    const std::u16string name = lastElement(genericPath(source));
    // The whole path is tested, not just its last element, so a source inside a metadata folder is
    // skipped too. The answer is true although nothing was copied, and even if the source does not
    // exist.
    if (liesInMetadata(source))
        return true;
    const std::string nativeSource = toNativePath(source);
    struct stat status {};
    if (::lstat(nativeSource.c_str(), &status) != 0) {
        throw FileException("Failed to copy file: no such file", source, kNoSuchFile);
    }
    const std::u16string destination = joinPath(targetFolder, name);
    if (S_ISLNK(status.st_mode)) {
        // A link is copied as a link: following it could loop or copy far too much.
        char target[PATH_MAX];
        // readlink writes no terminating zero; the returned length is what ends the string below.
        const ssize_t length = ::readlink(nativeSource.c_str(), target, sizeof target - 1);
        // copyFile makes a missing target folder by itself, but symlink does not, so the folder
        // must be there first.
        createDirectories(targetFolder);
        // symlink refuses a name that is taken, so an old file or link is removed first. The
        // result of unlink is not needed: if something still stands there, symlink fails and the
        // copy is reported as failed.
        const std::string nativeDestination = toNativePath(destination);
        ::unlink(nativeDestination.c_str());
        if (length < 0 ||
            ::symlink(std::string(target, length).c_str(), nativeDestination.c_str()) != 0) {
            throw FileException("Failed to copy file", source, destination, kInputOutputFailure);
        }
        return true;
    }
    if (S_ISDIR(status.st_mode)) {
        // Made before the entries are listed, so an empty folder is copied as well.
        createDirectories(destination);
        for (const std::string& entry : folderEntries(nativeSource)) {
            // The new folder is the target for the entries, which keeps each one at its depth in
            // the tree.
            copyFolder(joinPath(source, fromUtf8(entry)), destination);
        }
        return true;
    }
    return copyFile(source, destination);
}

// Climbs from path towards the root and compares candidate at each step. For "a" and "a/b/c" it
// tries "a/b/c", "a/b" and then "a", which matches. The climb ends with false once an empty path
// has been compared.
bool FileSystemTools::isSameOrAncestor(const std::u16string& candidate,
                                       const std::u16string& path) {
    bool decided = false;
    if (sameObject(toNativePath(candidate), toNativePath(path), decided))
        return true;
    // Text counts only where neither item exists; if one of them does, they cannot be the same
    // object.
    if (!decided && sameText(candidate, path))
        return true;
    if (path.empty())
        return false;
    return isSameOrAncestor(candidate, parentPath(path));
}

bool FileSystemTools::hasBackupFolder(const std::u16string& path) {
    try {
        const std::u16string name =
            options::getPropertyWithVariable(u"APPLICATION_NAME", u"APPALIAS", u"BACKUP");
        struct stat status {};
        return ::stat(toNativePath(joinPath(path, name)).c_str(), &status) == 0;
    } catch (const std::exception&) {
        return false;
    }
}

bool FileSystemTools::matchesExtensionPattern(const std::u16string& pattern,
                                              const std::u16string& text) {
    const size_t dot = pattern.find(u'.');
    if (dot == std::u16string::npos)
        return false;
    // The first dot is made literal and the rest is used as an expression: ".txt" becomes
    // ".*.*\.txt" and "report.doc" becomes ".*report.*\.doc". The match must cover the whole text,
    // so nothing may follow the extension, while anything may stand before it.
    const std::u16string expression =
        u".*" + pattern.substr(0, dot) + u".*\\" + pattern.substr(dot);
    try {
        const boost::regex compiled(toUtf8(expression), boost::regex::perl | boost::regex::icase);
        return boost::regex_match(toUtf8(text), compiled);
    } catch (const boost::regex_error&) {
        // A pattern that is no valid expression matches nothing.
        return false;
    }
}

std::u16string FileSystemTools::getCurrentDirectory() {
    char buffer[PATH_MAX];
    if (::getcwd(buffer, sizeof buffer) == nullptr)
        return std::u16string();
    return toEnginePath(buffer);
}

bool FileSystemTools::setCurrentDirectory(const std::u16string& path) {
    if (::chdir(toNativePath(path).c_str()) != 0) {
        throw FileException("Failed to set current directory", path, kInputOutputFailure);
    }
    char buffer[PATH_MAX];
    if (::getcwd(buffer, sizeof buffer) == nullptr)
        return false;
    // getcwd gives the absolute path with links resolved. False therefore means that the path
    // differs from the one asked for, not that the folder was left unchanged.
    return buffer == toNativePath(path);
}

void saveXmlToFile(const TiXmlNode& node, const std::u16string& path) {
    TiXmlPrinter printer;
    node.Accept(&printer);
    FileSystemTools::writeStringToFile(printer.Str(), path);
}

void loadXmlFromFile(const std::u16string& path, TiXmlDocument& document) {
    std::string text;
    FileSystemTools::readFileToString(path, text);
    // The nesting bound keeps the recursive parser within its stack. No parse error is raised from
    // here, so callers have to look at the document itself.
    platform::ParseXml(document, text, TIXML_DEFAULT_ENCODING, maximumXmlNesting);
}

// Absolute against the current folder, "." elements dropped, ".." removing the element
// before it.
std::u16string normalisedAbsolute(const std::u16string& path) {
    std::u16string generic = tools::genericPath(path);
    if (tools::rootOf(generic).empty())
        generic = tools::joinPath(FileSystemTools::getCurrentDirectory(), generic);
    const std::u16string root = tools::rootOf(generic);
    std::vector<std::u16string> elements;
    std::u16string element;
    // The added slash closes the last element, which would otherwise never be stored. With the
    // current folder "C:/w", the path "a/./b/../c" leaves the elements w, a and c.
    for (char16_t c : generic.substr(root.size()) + u'/') {
        if (c != u'/') {
            element += c;
            continue;
        }
        // A ".." with nothing before it is dropped, so the result never climbs above the root.
        // This works on text alone: a link followed by ".." gives the folder holding the link, not
        // the parent of its target.
        if (element == u"..") {
            if (!elements.empty())
                elements.pop_back();
        } else if (!element.empty() && element != u".") {
            elements.push_back(element);
        }
        element.clear();
    }
    std::u16string result = root;
    for (const std::u16string& part : elements)
        result = tools::joinPath(result, part);
    return result;
}

} // namespace tvn::tools
