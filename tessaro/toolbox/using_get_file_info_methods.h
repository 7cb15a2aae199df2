#pragma once

// Icons and type names of files for the lists and trees of the windows,
// decided by the file's name alone (the file need not exist).
//
// The system image list is the window layer's: the icon indexes given here
// are its positions (platform/ui/shell/file_info.h lists them).

#include "platform/ui/gdi/image_list.h"

#include <string>

class CUsingGetFileInfoMethods {
public:
    CUsingGetFileInfoMethods() = default;
    virtual ~CUsingGetFileInfoMethods() = default;

    // The system image list of small or of large icons (one handle each, the
    // same for the whole run).
    HIMAGELIST GetSystemImageList(bool small);

    // The icon of a normal file of that name, by its extension (ASCII case ignored).
    int GetIconIndex(const std::u16string& fileName, bool small);

    // "Text Document", "JPEG Image" ...; for an unknown extension the
    // extension in upper case and " File", without one "File".
    std::u16string GetFileTypeName(const std::u16string& fileName);
};
