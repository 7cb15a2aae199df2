/*
 * Answers shell queries about a path. SHGetFileInfoW first turns its argument into text, then
 * settles once whether it means a folder, from the passed attributes or from the disk, and derives
 * icon, type name, display name and attributes from that verdict. A file's icon and type come from
 * a table searched by lower-cased extension, while a folder skips the table. Only the record
 * fields whose flags are set get written, and no call leaves state behind for the next.
 */
#include "platform/ui/shell/file_info.h"

#include "platform/places/places.h"
#include "platform/ui/gdi/resource_images.h"
#include "platform/ui/shell/system_image_list.h"

#include <algorithm>
#include <filesystem>
#include <string_view>

namespace fs = std::filesystem;

namespace {

// One row of the table. TypeOf lower-cases only the extension it looks up, so a row spelled with
// capitals would never match.
struct FileType {
    std::u16string_view extension; // lower case, without the dot
    int icon;
    std::u16string_view name;
};

// The icon numbers index the system image list and must stay below FileIconCount. The first
// matching row wins; rows may share an icon yet differ in name, as csv and xls do.
constexpr FileType FileTypes[] = {
    {u"txt", 1, u"Text Document"},
    {u"log", 1, u"Text Document"},
    {u"ini", 1, u"Configuration Settings"},
    {u"csv", 3, u"CSV File"},
    {u"doc", 2, u"Document"},
    {u"docx", 2, u"Document"},
    {u"odt", 2, u"Document"},
    {u"rtf", 2, u"Rich Text Document"},
    {u"xls", 3, u"Spreadsheet"},
    {u"xlsx", 3, u"Spreadsheet"},
    {u"ods", 3, u"Spreadsheet"},
    {u"ppt", 4, u"Presentation"},
    {u"pptx", 4, u"Presentation"},
    {u"odp", 4, u"Presentation"},
    {u"pdf", 5, u"PDF Document"},
    {u"jpg", 6, u"JPEG Image"},
    {u"jpeg", 6, u"JPEG Image"},
    {u"png", 6, u"PNG Image"},
    {u"gif", 6, u"GIF Image"},
    {u"bmp", 6, u"Bitmap Image"},
    {u"tif", 6, u"TIFF Image"},
    {u"tiff", 6, u"TIFF Image"},
    {u"mp3", 7, u"MP3 Audio File"},
    {u"wav", 7, u"Wave Sound"},
    {u"wma", 7, u"Audio File"},
    {u"ogg", 7, u"Audio File"},
    {u"avi", 8, u"Video Clip"},
    {u"mp4", 8, u"MP4 Video"},
    {u"mpg", 8, u"Movie Clip"},
    {u"wmv", 8, u"Video Clip"},
    {u"zip", 9, u"Compressed (zipped) Folder"},
    {u"htm", 10, u"HTML Document"},
    {u"html", 10, u"HTML Document"},
    {u"exe", 11, u"Application"},
    {u"eml", 12, u"E-mail Message"},
    {u"msg", 12, u"E-mail Message"},
    {u"vcf", 13, u"vCard File"},
    {u"ics", 14, u"iCalendar File"},
    {u"vcs", 14, u"vCalendar File"},
};

constexpr int UnknownFileIcon = 0;
// Resource ids run on from here in index order: icon 3 is 9213 and the folder, index 15, is 9225.
constexpr int FirstFileIconResource = 9210;
constexpr int SmallIconSize = 16;
constexpr int LargeIconSize = 32;

// The result is a view into the caller's text and lives no longer than it. A path ending in a
// separator gives an empty name.
std::u16string_view LastComponentOf(std::u16string_view path) {
    const std::size_t separator = path.find_last_of(u"\\/");
    return separator == std::u16string_view::npos ? path : path.substr(separator + 1);
}

// The extension of the name's last component, empty without one.
std::u16string ExtensionOf(std::u16string_view path) {
    // Searching the last component alone keeps the dots of "dir.with.dots\README" from passing for
    // an extension.
    const std::u16string_view name = LastComponentOf(path);
    const std::size_t dot = name.rfind(u'.');
    if (dot == std::u16string_view::npos || dot + 1 == name.size())
        return {};
    return std::u16string(name.substr(dot + 1));
}

// Extensions compare without regard to ASCII case.
std::u16string AsciiLower(std::u16string text) {
    for (char16_t& character : text) {
        if (character >= u'A' && character <= u'Z')
            character = static_cast<char16_t>(character + 0x20);
    }
    return text;
}

std::u16string AsciiUpper(std::u16string text) {
    for (char16_t& character : text) {
        if (character >= u'a' && character <= u'z')
            character = static_cast<char16_t>(character - 0x20);
    }
    return text;
}

// Null for an unlisted extension or none at all, since no row has an empty one. The pointer leads
// into the constant table, so nobody frees it.
const FileType* TypeOf(std::u16string_view path) {
    const std::u16string extension = AsciiLower(ExtensionOf(path));
    for (const FileType& type : FileTypes) {
        if (type.extension == extension)
            return &type;
    }
    return nullptr;
}

std::u16string TypeNameOf(std::u16string_view path, bool folder) {
    if (folder)
        return u"File folder";
    if (const FileType* type = TypeOf(path))
        return std::u16string(type->name);
    // An unlisted extension makes up its own name: "archive.tar.gz" becomes "GZ File", "Makefile"
    // plain "File".
    const std::u16string extension = ExtensionOf(path);
    return extension.empty() ? u"File" : AsciiUpper(extension) + u" File";
}

std::u16string DisplayNameOf(std::u16string_view path) {
    std::u16string_view trimmed = path;
    // "C:\Data\" must lose its last separator to give "Data". Stopping at three characters keeps
    // "C:\" whole; its last component is empty, so the answer falls back to "C:".
    while (trimmed.size() > 3 && (trimmed.back() == u'\\' || trimmed.back() == u'/'))
        trimmed.remove_suffix(1);
    const std::u16string_view name = LastComponentOf(trimmed);
    return std::u16string(name.empty() ? trimmed.substr(0, 2) : name);
}

// The capacity is deduced from the array, so the terminator fits at any length: 100 characters for
// szTypeName are cut to 79.
template <std::size_t Capacity>
void CopyText(const std::u16string& text, WCHAR (&buffer)[Capacity]) {
    const std::size_t length = std::min(text.size(), Capacity - 1);
    std::copy_n(text.begin(), length, buffer);
    buffer[length] = u'\0';
}

struct Facts {
    bool folder = false;
    bool link = false;
};

// What the disk says of the path; false when nothing is there.
bool LookAt(std::u16string_view path, Facts& facts) {
    const fs::path onDisk = platform::ToLinuxPath(path);
    std::error_code error;
    // exists follows links, so a link whose target is gone counts as absent, and so does a path
    // that cannot be examined.
    if (onDisk.empty() || !fs::exists(onDisk, error))
        return false;
    // This also follows links: a link to a folder sets both facts.
    facts.folder = fs::is_directory(onDisk, error);
    facts.link = fs::is_symlink(onDisk, error);
    return true;
}

} // namespace

DWORD_PTR SHGetFileInfoW(LPCWSTR path, DWORD fileAttributes, SHFILEINFOW* info, UINT, UINT flags) {
    if (path == nullptr || info == nullptr)
        return 0;
    const std::u16string text = (flags & SHGFI_PIDL)
                                    ? platform::PathOfItemIdList(reinterpret_cast<PCIDLIST_ABSOLUTE>(path))
                                    : std::u16string(path);
    Facts facts;
    if (flags & SHGFI_USEFILEATTRIBUTES)
        facts.folder = (fileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    else if (!LookAt(text, facts))
        return 0;
    // A folder named "Photos.zip" must not get the archive's icon, so its extension is never
    // looked up.
    const FileType* type = facts.folder ? nullptr : TypeOf(text);
    const int icon = facts.folder ? platform::FolderIconIndex : type ? type->icon : UnknownFileIcon;
    if (flags & (SHGFI_SYSICONINDEX | SHGFI_ICON))
        info->iIcon = icon;
    if (flags & SHGFI_ICON) {
        // SHGFI_LARGEICON is zero and cannot be tested for; large is simply the lack of
        // SHGFI_SMALLICON.
        const int size = (flags & SHGFI_SMALLICON) ? SmallIconSize : LargeIconSize;
        info->hIcon = static_cast<HICON>(LoadImageW(
            nullptr, MAKEINTRESOURCEW(static_cast<WORD>(platform::FileIconResource(icon))), IMAGE_ICON,
            size, size, LR_DEFAULTCOLOR));
    }
    if (flags & SHGFI_TYPENAME)
        CopyText(TypeNameOf(text, facts.folder), info->szTypeName);
    if (flags & SHGFI_DISPLAYNAME)
        CopyText(DisplayNameOf(text), info->szDisplayName);
    if (flags & SHGFI_ATTRIBUTES) {
        info->dwAttributes = SFGAO_FILESYSTEM;
        if (facts.folder)
            info->dwAttributes |= SFGAO_FOLDER | SFGAO_FILESYSANCESTOR;
        if (facts.link)
            info->dwAttributes |= SFGAO_LINK;
    }
    if (flags & SHGFI_SYSICONINDEX)
        return reinterpret_cast<DWORD_PTR>(platform::SystemImageList((flags & SHGFI_SMALLICON) != 0));
    return 1;
}

namespace platform {

int FileIconResource(int index) {
    // FileIconCount itself is already out of range; the valid indexes are 0 to 15.
    if (index < 0 || index >= FileIconCount)
        return 0;
    return FirstFileIconResource + index;
}

} // namespace platform
