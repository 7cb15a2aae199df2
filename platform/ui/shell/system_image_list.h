#pragma once

// The system image list: the file icons of platform/ui/shell/file_info.h as an
// image list that list and tree views take (LVM_SETIMAGELIST, TVM_SETIMAGELIST),
// its index i being the icon SHGetFileInfoW answers as iIcon. One list per size
// for the whole run, shared by every caller: no one destroys it.

#include "platform/ui/gdi/image_list.h"

namespace platform {

// 16 by 16 pixels when `small`, else 32 by 32. An icon whose picture cannot be
// read is an empty image, so the indexes stay those of the file icons. A list
// someone destroyed is made again.
HIMAGELIST SystemImageList(bool small);

} // namespace platform
