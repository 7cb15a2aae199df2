/*
 * Supplies the text and folder work behind a shadow copy. The path functions are plain string work
 * on backslash paths and touch no disk. The folder functions turn such a path into a Linux path,
 * ask the system, translate errno into a Win32 code and throw CFerrolinException with the text
 * from GetErrorText. The console handler shares one flag with the engine, which is how an event
 * reaches a running copy.
 */
#include "kessaro_crawler/shadowcopy/shadow_copy_utilities.h"

#include "platform/places/places.h"
#include "platform/text/encoding.h"
#include "platform/win32/last_error.h"

#include <sys/stat.h>

#include <cerrno>

namespace tvn::crawler {

// Atomic because a console event can arrive on another thread than the one that copies.
std::atomic<bool> CopyCancelled{false};

namespace {

std::u16string Decimal(long long number) {
    return platform::Utf8ToUtf16(std::to_string(number));
}

} // namespace

std::u16string CComException::GetSourceFile() const {
    return platform::Utf8ToUtf16(sourceFile_);
}

bool EndsWithChar(const std::u16string& text, char16_t character) {
    return !text.empty() && text.back() == character;
}

bool StartsWithText(const std::u16string& text, const std::u16string& prefix) {
    return text.size() >= prefix.size() && text.compare(0, prefix.size(), prefix) == 0;
}

std::u16string CombinePath(const std::u16string& folder, const std::u16string& name) {
    std::u16string path = folder;
    if (!path.empty() && !EndsWithChar(folder, u'\\'))
        path += u'\\';
    return path + name;
}

// Needs a full path, since a relative one would get the prefix as well. The inner test keeps a
// second call harmless: without it "\\?\C:\a" would become "\\?\UNC\?\C:\a".
void AddLongPathPrefix(std::u16string& path) {
    if (StartsWithText(path, u"\\\\")) {
        if (StartsWithText(path, u"\\\\?\\"))
            return;
        path = u"\\\\?\\UNC\\" + path.substr(2);
        return;
    }
    path = u"\\\\?\\" + path;
}

// The old root's text is not compared, so the caller must know that the path lies below it. A path
// no longer than the old root leaves nothing to join and gives the new root with a closing
// backslash.
std::u16string RebasePath(const std::u16string& newRoot, const std::u16string& path,
                          const std::u16string& oldRoot) {
    const std::u16string rest =
        oldRoot.size() < path.size() ? path.substr(oldRoot.size()) : std::u16string();
    return CombinePath(newRoot, rest);
}

std::vector<std::u16string> SplitPathComponents(const std::u16string& path) {
    std::vector<std::u16string> pieces;
    std::size_t start = 0;
    while (start <= path.size()) {
        std::size_t end = path.find(u'\\', start);
        if (end == std::u16string::npos)
            end = path.size();
        if (end > start)
            pieces.push_back(path.substr(start, end - start));
        start = end + 1;
    }
    return pieces;
}

std::u16string GetFileNamePart(const std::u16string& path) {
    const std::vector<std::u16string> pieces = SplitPathComponents(path);
    return pieces.empty() ? std::u16string() : pieces.back();
}

bool DirectoryExists(const std::u16string& path) {
    const std::filesystem::path linux = platform::ToLinuxPath(path);
    struct stat status {};
    if (!linux.empty() && stat(linux.c_str(), &status) == 0)
        return S_ISDIR(status.st_mode);
    // errno is read right after the failed stat, before another call can change it. A path with no
    // Linux form counts as not found.
    const DWORD error = linux.empty() ? ERROR_PATH_NOT_FOUND : platform::Win32ErrorFromErrno(errno);
    if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND)
        return false;
    throw CFerrolinException(u"Unable to determine if directory " + path + u" exists. Error was " +
                             GetErrorText(error) + u".");
}

// Works through growing prefixes, "C:\", "C:\Data\" and so on. Splitting drops leading
// backslashes, so a "\\server" path would lose its start. Folders made before a failure stay.
void CreateDirectoryTree(const std::u16string& path) {
    std::u16string prefix;
    for (const std::u16string& piece : SplitPathComponents(path)) {
        prefix += piece + u"\\";
        if (DirectoryExists(prefix))
            continue;
        const std::filesystem::path linux = platform::ToLinuxPath(prefix);
        if (linux.empty() || mkdir(linux.c_str(), 0777) != 0) {
            const DWORD error =
                linux.empty() ? ERROR_PATH_NOT_FOUND : platform::Win32ErrorFromErrno(errno);
            SetLastError(error);
            throw CFerrolinException(u"Failure creating directory " + prefix + u" - " +
                                     GetErrorText(error));
        }
    }
}

std::u16string GetErrorText(DWORD code) {
    const std::u16string text = ErrorMessageText(code);
    if (text.empty())
        return u"Error " + Decimal(code);
    return text + u" (Error number " + Decimal(code) + u")";
}

BOOL ConsoleControlHandler(DWORD) {
    CopyCancelled = true;
    return TRUE;
}

} // namespace tvn::crawler
