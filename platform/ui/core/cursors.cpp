#include "platform/ui/core/cursors.h"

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
    for (const auto& [key, data] : Cursors()) {
        if (reinterpret_cast<HCURSOR>(data.get()) != cursor)
            continue;
        if (system != nullptr)
            *system = key.first;
        return key.second;
    }
    return 0;
}

} // namespace platform
