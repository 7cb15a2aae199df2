#include "tessaro/toolbox/using_get_file_info_methods.h"

#include "platform/ui/shell/file_info.h"

namespace {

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

int CUsingGetFileInfoMethods::GetIconIndex(const std::u16string& fileName, bool small) {
    SHFILEINFOW info{};
    SHGetFileInfoW(fileName.c_str(), FILE_ATTRIBUTE_NORMAL, &info, sizeof info,
                   SHGFI_USEFILEATTRIBUTES | SHGFI_SYSICONINDEX | (small ? SHGFI_SMALLICON : 0));
    return info.iIcon;
}

std::u16string CUsingGetFileInfoMethods::GetFileTypeName(const std::u16string& fileName) {
    SHFILEINFOW info{};
    SHGetFileInfoW(fileName.c_str(), FILE_ATTRIBUTE_NORMAL, &info, sizeof info,
                   SHGFI_USEFILEATTRIBUTES | SHGFI_TYPENAME);
    return info.szTypeName;
}
