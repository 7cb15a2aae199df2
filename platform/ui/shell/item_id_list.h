#pragma once

// Shell items as the folder picker hands them out: an item id list names one
// file-system item (its path in the program's form) and is allocated with the
// task allocator, so that CoTaskMemFree, ILFree or the shell's IMalloc free it.

#include "platform/win32/com.h"

#include <string>

struct ITEMIDLIST;
using LPITEMIDLIST = ITEMIDLIST*;
using LPCITEMIDLIST = const ITEMIDLIST*;
using PIDLIST_ABSOLUTE = ITEMIDLIST*;
using PCIDLIST_ABSOLUTE = const ITEMIDLIST*;

// Copies the item's path (at most MAX_PATH characters with the terminator)
// into `path`; FALSE (and an empty text) for a null list or a longer path.
BOOL SHGetPathFromIDListW(PCIDLIST_ABSOLUTE list, LPWSTR path);
void ILFree(PIDLIST_ABSOLUTE list);

// The task allocator in the shape the shell hands it out.
class IMalloc {
public:
    virtual void* Alloc(SIZE_T size);
    virtual void Free(void* memory);
    virtual ULONG AddRef();
    virtual ULONG Release();

protected:
    virtual ~IMalloc() = default;
};
using LPMALLOC = IMalloc*;

HRESULT SHGetMalloc(LPMALLOC* allocator);

namespace platform {

PIDLIST_ABSOLUTE MakeItemIdList(const std::u16string& path);
std::u16string PathOfItemIdList(PCIDLIST_ABSOLUTE list);

} // namespace platform
