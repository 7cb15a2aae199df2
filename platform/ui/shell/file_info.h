#pragma once

// What the shell tells of a file: its icon, type name, display name and
// attributes. With SHGFI_USEFILEATTRIBUTES the name alone decides (the file
// need not exist); the icons are the program's own (resources/icons), chosen by
// extension, so the answer is the same on every machine.

#include "platform/ui/core/window_types.h"
#include "platform/ui/shell/item_id_list.h"

struct SHFILEINFOW {
    HICON hIcon;
    int iIcon;
    DWORD dwAttributes;
    WCHAR szDisplayName[MAX_PATH];
    WCHAR szTypeName[80];
};

inline constexpr UINT SHGFI_LARGEICON = 0x000000;
inline constexpr UINT SHGFI_SMALLICON = 0x000001;
inline constexpr UINT SHGFI_PIDL = 0x000008;
inline constexpr UINT SHGFI_USEFILEATTRIBUTES = 0x000010;
inline constexpr UINT SHGFI_ICON = 0x000100;
inline constexpr UINT SHGFI_DISPLAYNAME = 0x000200;
inline constexpr UINT SHGFI_TYPENAME = 0x000400;
inline constexpr UINT SHGFI_ATTRIBUTES = 0x000800;
inline constexpr UINT SHGFI_SYSICONINDEX = 0x004000;

inline constexpr DWORD FILE_ATTRIBUTE_DIRECTORY = 0x00000010;
inline constexpr DWORD FILE_ATTRIBUTE_NORMAL = 0x00000080;

// Shell attributes (SHGFI_ATTRIBUTES).
inline constexpr DWORD SFGAO_LINK = 0x00010000;
inline constexpr DWORD SFGAO_FILESYSANCESTOR = 0x10000000;
inline constexpr DWORD SFGAO_FOLDER = 0x20000000;
inline constexpr DWORD SFGAO_FILESYSTEM = 0x40000000;

// `path` is a path in the program's form, or with SHGFI_PIDL an item id list.
// Answers non-zero on success (with SHGFI_SYSICONINDEX: the system image list
// of the size asked, platform/ui/shell/system_image_list.h), 0 for a file that
// is not there (without SHGFI_USEFILEATTRIBUTES) or a null record. An icon asked with
// SHGFI_ICON belongs to the caller (DestroyIcon).
DWORD_PTR SHGetFileInfoW(LPCWSTR path, DWORD fileAttributes, SHFILEINFOW* info, UINT infoSize,
                         UINT flags);

namespace platform {

// The icons of the system image list, by index: 0 a file of unknown type,
// 1 text, 2 document, 3 spreadsheet, 4 presentation, 5 PDF, 6 picture, 7 sound,
// 8 video, 9 archive, 10 web page, 11 program, 12 mail message, 13 contact,
// 14 calendar, 15 folder.
inline constexpr int FileIconCount = 16;
inline constexpr int FolderIconIndex = 15;
// The resource id of an icon's picture (icons/<id>.png); 0 outside the list.
int FileIconResource(int index);

} // namespace platform
