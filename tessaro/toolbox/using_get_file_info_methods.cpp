#include "tessaro/toolbox/using_get_file_info_methods.h"

#include "tessaro/toolbox/conversions.h"

#include <string_view>

namespace {

struct FileType {
    std::u16string_view extension; // lower case, without the dot
    int icon;
    std::u16string_view name;
};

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

// The extension of the name's last component, empty without one.
std::u16string ExtensionOf(const std::u16string& fileName) {
    const std::size_t separator = fileName.find_last_of(u"\\/");
    const std::size_t start = separator == std::u16string::npos ? 0 : separator + 1;
    const std::size_t dot = fileName.rfind(u'.');
    if (dot == std::u16string::npos || dot < start || dot + 1 == fileName.size())
        return {};
    return fileName.substr(dot + 1);
}

const FileType* Find(const std::u16string& fileName) {
    const std::u16string extension = ToLower(ExtensionOf(fileName));
    for (const FileType& type : FileTypes) {
        if (type.extension == extension)
            return &type;
    }
    return nullptr;
}

// Stand for the two image lists until the window layer hands out its own.
struct ImageListTag {
    int size;
};
ImageListTag smallIcons{16};
ImageListTag largeIcons{32};

} // namespace

HIMAGELIST CUsingGetFileInfoMethods::GetSystemImageList(bool small) {
    return reinterpret_cast<HIMAGELIST>(small ? &smallIcons : &largeIcons);
}

int CUsingGetFileInfoMethods::GetIconIndex(const std::u16string& fileName, bool) {
    const FileType* type = Find(fileName);
    return type != nullptr ? type->icon : UnknownFileIcon;
}

std::u16string CUsingGetFileInfoMethods::GetFileTypeName(const std::u16string& fileName) {
    if (const FileType* type = Find(fileName))
        return std::u16string(type->name);
    const std::u16string extension = ExtensionOf(fileName);
    return extension.empty() ? u"File" : ToUpper(extension) + u" File";
}
