/*
 * Keeps a path as an item id list: one task-allocated block holding the UTF-16 text and its
 * terminator. MakeItemIdList builds the block, PathOfItemIdList reads it back, and ILFree or the
 * IMalloc object releases it through CoTaskMemFree.
 */
#include "platform/ui/shell/item_id_list.h"

#include <algorithm>
#include <cstring>

// The path with its terminator, nothing else.
struct ITEMIDLIST {
    char16_t path[1];
};

BOOL SHGetPathFromIDListW(PCIDLIST_ABSOLUTE list, LPWSTR path) {
    if (path == nullptr)
        return FALSE;
    // Emptied before the other checks, so a FALSE for a null list or a path that does not fit
    // leaves an empty text.
    path[0] = u'\0';
    if (list == nullptr)
        return FALSE;
    const std::u16string text = platform::PathOfItemIdList(list);
    if (text.empty() || text.size() >= MAX_PATH)
        return FALSE;
    std::copy(text.begin(), text.end(), path);
    path[text.size()] = u'\0';
    return TRUE;
}

void ILFree(PIDLIST_ABSOLUTE list) {
    CoTaskMemFree(list);
}

void* IMalloc::Alloc(SIZE_T size) {
    return CoTaskMemAlloc(size);
}

void IMalloc::Free(void* memory) {
    CoTaskMemFree(memory);
}

// One process-wide allocator: counting references would change nothing.
ULONG IMalloc::AddRef() {
    return 1;
}

ULONG IMalloc::Release() {
    return 1;
}

HRESULT SHGetMalloc(LPMALLOC* allocator) {
    if (allocator == nullptr)
        return E_POINTER;
    class TaskAllocator final : public IMalloc {};
    // Made once and never deleted, which is why Release need not count.
    static TaskAllocator* shared = new TaskAllocator;
    *allocator = shared;
    return S_OK;
}

namespace platform {

PIDLIST_ABSOLUTE MakeItemIdList(const std::u16string& path) {
    // Counts the terminator: `C:\` takes (3 + 1) * 2 = 8 bytes.
    const std::size_t bytes = (path.size() + 1) * sizeof(char16_t);
    auto* list = static_cast<ITEMIDLIST*>(CoTaskMemAlloc(bytes));
    if (list == nullptr)
        return nullptr;
    std::memcpy(list->path, path.c_str(), bytes);
    return list;
}

std::u16string PathOfItemIdList(PCIDLIST_ABSOLUTE list) {
    return list == nullptr ? std::u16string() : std::u16string(list->path);
}

} // namespace platform
