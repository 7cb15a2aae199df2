/*
 * Answers icon and type questions through the shell's file information call, with
 * SHGFI_USEFILEATTRIBUTES set so that the name and the passed attribute decide and the file need
 * not exist. The number from GetIconIndex is a position in the list from GetSystemImageList.
 */
#include "tessaro/toolbox/using_get_file_info_methods.h"

#include "platform/ui/shell/file_info.h"

HIMAGELIST CUsingGetFileInfoMethods::GetSystemImageList(bool small) {
    // Through the root of drive C, by name only: the disk is not asked.
    SHFILEINFOW info{};
    // With SHGFI_SYSICONINDEX the call's return value is itself the image list handle, hence the
    // cast.
    return reinterpret_cast<HIMAGELIST>(
        SHGetFileInfoW(u"C:\\", FILE_ATTRIBUTE_DIRECTORY, &info, sizeof info,
                       SHGFI_USEFILEATTRIBUTES | SHGFI_SYSICONINDEX | (small ? SHGFI_SMALLICON : 0)));
}

int CUsingGetFileInfoMethods::GetIconIndex(const std::u16string& fileName, bool small) {
    SHFILEINFOW info{};
    SHGetFileInfoW(fileName.c_str(), FILE_ATTRIBUTE_NORMAL, &info, sizeof info,
                   SHGFI_USEFILEATTRIBUTES | SHGFI_SYSICONINDEX | (small ? SHGFI_SMALLICON : 0));
    // info starts zeroed, so a call that fills nothing gives index 0.
    return info.iIcon;
}

std::u16string CUsingGetFileInfoMethods::GetFileTypeName(const std::u16string& fileName) {
    SHFILEINFOW info{};
    SHGetFileInfoW(fileName.c_str(), FILE_ATTRIBUTE_NORMAL, &info, sizeof info,
                   SHGFI_USEFILEATTRIBUTES | SHGFI_TYPENAME);
    return info.szTypeName;
}
