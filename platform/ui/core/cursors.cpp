/*
 * Hands out cursor handles that are identities only and decides which one is current as the mouse
 * moves. A process-wide map under a mutex owns one record per pair of system flag and id, while
 * the current cursor is kept per thread. SetCursorForMouse sends WM_SETCURSOR to a window, and
 * SetCursorByDefault answers it through the parents, the class cursor and the arrow.
 */
#include "platform/ui/core/cursors.h"

#include "platform/ui/core/input_state.h"
#include "platform/ui/core/internal_state.h"
#include "platform/ui/core/message_ids.h"
#include "platform/ui/core/message_queue.h"

#include <map>
#include <memory>
#include <mutex>
#include <utility>

namespace {

struct CursorData {
    UINT id;
    bool system;
};

std::mutex& CursorsLock() {
    static std::mutex lock;
    return lock;
}

// Cursors live for the process: handles stay valid wherever they were kept.
std::map<std::pair<bool, UINT>, std::unique_ptr<CursorData>>& Cursors() {
    static std::map<std::pair<bool, UINT>, std::unique_ptr<CursorData>> cursors;
    return cursors;
}

thread_local HCURSOR currentCursor = nullptr;

} // namespace

HCURSOR LoadCursorW(HINSTANCE instance, LPCWSTR name) {
    if (name == nullptr || !IS_INTRESOURCE(name))
        return nullptr;
    const bool system = instance == nullptr;
    const auto id = static_cast<UINT>(reinterpret_cast<std::uintptr_t>(name));
    std::lock_guard guard(CursorsLock());
    // The first request for a pair inserts an empty entry, filled just below; later requests find
    // it and get the same address, so handles can be compared.
    auto& data = Cursors()[{system, id}];
    if (data == nullptr)
        data = std::make_unique<CursorData>(CursorData{id, system});
    return reinterpret_cast<HCURSOR>(data.get());
}

HCURSOR SetCursor(HCURSOR cursor) {
    return std::exchange(currentCursor, cursor);
}

HCURSOR GetCursor() {
    return currentCursor;
}

namespace platform {

UINT CursorId(HCURSOR cursor, bool* system) {
    std::lock_guard guard(CursorsLock());
    // Searches by address instead of dereferencing the handle, so an unknown handle gives 0 and
    // leaves *system untouched.
    for (const auto& [key, data] : Cursors()) {
        if (reinterpret_cast<HCURSOR>(data.get()) != cursor)
            continue;
        if (system != nullptr)
            *system = key.first;
        return key.second;
    }
    return 0;
}

void SetCursorForMouse(HWND window, WORD hitTest, UINT mouseMessage) {
    if (window == nullptr || GetCapture() != nullptr)
        return;
    SendMessageW(window, WM_SETCURSOR, reinterpret_cast<WPARAM>(window),
                 MAKELPARAM(hitTest, static_cast<WORD>(mouseMessage)));
}

LRESULT SetCursorByDefault(HWND window, WPARAM wParam, LPARAM lParam) {
    using namespace messages_internal;
    // wParam goes up unchanged, so a parent can tell that the point belongs to a window below it.
    HWND parent = (WindowStyle(window) & WS_CHILD) != 0 ? WindowParent(window) : nullptr;
    if (parent != nullptr && SendMessageW(parent, WM_SETCURSOR, wParam, lParam) != FALSE)
        return TRUE;
    if (reinterpret_cast<HWND>(wParam) != window)
        return FALSE;
    HCURSOR cursor = WindowClassCursor(window);
    if (LOWORD(lParam) != HTCLIENT || cursor == nullptr)
        cursor = LoadCursorW(nullptr, IDC_ARROW);
    ::SetCursor(cursor);
    return TRUE;
}

} // namespace platform
