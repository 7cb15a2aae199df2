/*
 * Keeps dropped files on the heap behind an HDROP, which is the DropData pointer itself.
 * DeliverDroppedFiles finds a receiver, registers a new drop in the shared set of open handles and
 * posts it; the receiver then queries it and ends it with DragFinish. The queries look the handle
 * up in that set under a mutex before reading, so a finished handle answers 0 or FALSE.
 */
#include "platform/ui/shell/drop_files.h"

#include "platform/ui/core/message_queue.h"
#include "platform/ui/core/window.h"
#include "platform/ui/core/window_tree.h"

#include <algorithm>
#include <mutex>
#include <set>

struct DropData {
    std::vector<std::u16string> files;
    POINT point;
};

namespace {

struct DropHandles {
    std::mutex lock;
    std::set<HDROP> open;
};

// Allocated on first use and not deleted, so the set and its mutex stay usable while other static
// objects are destroyed at exit.
DropHandles& Handles() {
    static DropHandles* handles = new DropHandles;
    return *handles;
}

// The drop behind a handle, while it is open; null otherwise.
DropData* Open(HDROP drop) {
    // The pointer is only compared here, not followed, so asking about a freed handle reads no
    // freed memory.
    std::lock_guard guard(Handles().lock);
    return Handles().open.count(drop) != 0 ? drop : nullptr;
}

bool AcceptsFiles(HWND window) {
    const auto exStyle = static_cast<DWORD>(GetWindowLongPtrW(window, GWL_EXSTYLE));
    return (exStyle & WS_EX_ACCEPTFILES) != 0 && IsWindowEnabled(window);
}

bool IsChildWindow(HWND window) {
    return (static_cast<DWORD>(GetWindowLongPtrW(window, GWL_STYLE)) & WS_CHILD) != 0;
}

} // namespace

void DragAcceptFiles(HWND window, BOOL accept) {
    if (!IsWindow(window))
        return;
    auto exStyle = static_cast<DWORD>(GetWindowLongPtrW(window, GWL_EXSTYLE));
    exStyle = accept ? exStyle | WS_EX_ACCEPTFILES : exStyle & ~WS_EX_ACCEPTFILES;
    SetWindowLongPtrW(window, GWL_EXSTYLE, static_cast<LONG_PTR>(exStyle));
}

UINT DragQueryFileW(HDROP drop, UINT index, LPWSTR buffer, UINT bufferLength) {
    const DropData* data = Open(drop);
    if (data == nullptr)
        return 0;
    if (index == 0xFFFFFFFF)
        return static_cast<UINT>(data->files.size());
    if (index >= data->files.size())
        return 0;
    const std::u16string& name = data->files[index];
    if (buffer == nullptr)
        return static_cast<UINT>(name.size());
    if (bufferLength == 0)
        return 0;
    // One place is kept for the terminator: "D:\a.txt" with a bufferLength of 4 copies "D:\" and
    // answers 3.
    const std::size_t copied = std::min<std::size_t>(name.size(), bufferLength - 1);
    std::copy_n(name.begin(), copied, buffer);
    buffer[copied] = u'\0';
    return static_cast<UINT>(copied);
}

BOOL DragQueryPoint(HDROP drop, POINT* point) {
    const DropData* data = Open(drop);
    if (data == nullptr || point == nullptr)
        return FALSE;
    *point = data->point;
    return TRUE;
}

void DragFinish(HDROP drop) {
    {
        std::lock_guard guard(Handles().lock);
        // Whoever removes the handle from the set deletes it, so a repeated call finds nothing to
        // erase and returns.
        if (Handles().open.erase(drop) == 0)
            return;
    }
    delete drop;
}

namespace platform {

HWND DropTargetOf(HWND windowUnderPoint) {
    HWND receiver = windowUnderPoint;
    // The climb ends at the first window without WS_CHILD, because GetParent of a popup answers
    // its owner, which does not contain it.
    while (receiver != nullptr && !AcceptsFiles(receiver))
        receiver = IsChildWindow(receiver) ? GetParent(receiver) : nullptr;
    return receiver;
}

HWND DeliverDroppedFiles(HWND windowUnderPoint, POINT screenPoint,
                         const std::vector<std::u16string>& files) {
    HWND receiver = DropTargetOf(windowUnderPoint);
    if (receiver == nullptr || files.empty())
        return nullptr;
    POINT client = screenPoint;
    ScreenToClient(receiver, &client);
    auto drop = new DropData{files, client};
    {
        // Registered before posting, since the receiver's first query must already find the handle
        // open.
        std::lock_guard guard(Handles().lock);
        Handles().open.insert(drop);
    }
    // No receiver will get the handle if posting fails, so it is freed here.
    if (!PostMessageW(receiver, WM_DROPFILES, reinterpret_cast<WPARAM>(drop), 0)) {
        DragFinish(drop);
        return nullptr;
    }
    return receiver;
}

int OpenDropHandles() {
    std::lock_guard guard(Handles().lock);
    return static_cast<int>(Handles().open.size());
}

} // namespace platform
