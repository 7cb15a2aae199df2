/*
 * Splits backslash-separated paths as plain text, brings them to their full form through the
 * platform layer, and makes temporary files and folders on disk. The part helpers search the
 * string itself, except that the folder comes from GetDirectoryPart working in a fixed buffer.
 * Both temporary makers take the same route: get the private folder, clear leftovers under the
 * prefix, then create the new entry and return its Windows form.
 */
#include "kessaro_crawler/upload/path_helpers.h"

#include "kessaro_crawler/upload/crawler_file_helpers.h"
#include "platform/files/private_temp.h"
#include "platform/places/places.h"
#include "platform/text/encoding.h"

#include <unistd.h>

#include <algorithm>
#include <optional>

namespace tvn::crawler {

namespace {

// The buffers of the system calls these stand for.
constexpr std::size_t PathBufferCharacters = 1040;

// The effective user id in the name keeps users apart under one temporary folder. Without a value
// here, both temporary makers answer with the empty text.
std::optional<std::filesystem::path> PrivateTemporaryFolder() {
    return platform::EnsurePrivateFolder(platform::KnownPlacePath(platform::KnownPlace::Temp),
                                         platform::ProgramName() + "-temp-" +
                                             std::to_string(geteuid()));
}

} // namespace

std::vector<std::u16string> GetSubfolderNames(std::u16string pattern) {
    return ListSubfolders(pattern);
}

std::vector<std::u16string> GetFileNames(std::u16string pattern) {
    return ListFiles(pattern);
}

std::u16string GetFileNameOfPath(std::u16string path) {
    const std::size_t split = path.find_last_of(u'\\');
    return split == std::u16string::npos ? path : path.substr(split + 1);
}

std::u16string GetFolderOfPath(std::u16string path) {
    std::u16string buffer(PathBufferCharacters, u'\0');
    // At most 1039 characters are copied, so the last of the 1040 stays zero and ends the text; a
    // longer path is cut.
    std::copy_n(path.begin(), std::min(path.size(), PathBufferCharacters - 1), buffer.begin());
    // The size goes over in bytes: 1040 characters of two bytes are 2080.
    GetDirectoryPart(buffer.data(), PathBufferCharacters * sizeof(char16_t));
    return buffer.substr(0, buffer.find(u'\0'));
}

std::u16string GetDriveOfPath(std::u16string path) {
    const bool hasDrive =
        path.size() >= 2 && path[1] == u':' &&
        ((path[0] >= u'A' && path[0] <= u'Z') || (path[0] >= u'a' && path[0] <= u'z'));
    return hasDrive ? path.substr(0, 2) : std::u16string();
}

std::u16string GetExtensionOfPath(std::u16string path) {
    const std::size_t dot = path.find_last_of(u'.');
    if (dot == std::u16string::npos)
        return {};
    // "name." gives ".", which tells it apart from a text with no dot at all.
    if (dot + 1 == path.size())
        return path.substr(dot);
    return path.substr(dot + 1);
}

std::u16string GetFullPathOf(std::u16string path) {
    if (path.empty())
        return path;
    const std::u16string full = FullWindowsPath(path);
    // Room is kept for a terminator: a full form of 1039 characters is returned, one of 1040 gives
    // back the input.
    return full.size() < PathBufferCharacters ? full : path;
}

std::u16string ResolveFullPath(std::u16string path, bool& resolved) {
    resolved = true;
    return GetFullPathOf(std::move(path));
}

std::u16string MakeTempFileName(std::u16string prefix) {
    const auto folder = PrivateTemporaryFolder();
    if (!folder)
        return {};
    const std::string shortPrefix = platform::Utf16ToUtf8(prefix.substr(0, 3));
    platform::RemoveLeftoversOfEndedProcesses(*folder, shortPrefix);
    const auto file = platform::MakeUniqueFile(*folder, shortPrefix, ".tmp");
    return file ? platform::ToWindowsPath(*file) : std::u16string();
}

std::u16string MakeTempFolderName() {
    const auto folder = PrivateTemporaryFolder();
    if (!folder)
        return {};
    platform::RemoveLeftoversOfEndedProcesses(*folder, "fld");
    const auto made = platform::MakeUniqueFolder(*folder, "fld");
    return made ? platform::ToWindowsPath(*made) : std::u16string();
}

} // namespace tvn::crawler
