/*
 * Keeps one process-wide list of window hooks and runs those of a given kind and thread from
 * newest to oldest. RunChain calls just the newest procedure; the older ones run when that
 * procedure passes its own handle to CallNextHookEx, which looks up the next match. The table's
 * mutex covers each lookup or change and is released before a procedure is called. The two
 * functions at the end wrap a message or a window creation in the structure the hooks expect.
 */
#include "platform/ui/core/hooks.h"

#include "platform/ui/core/internal_state.h"
#include "platform/win32/last_error.h"
#include "platform/win32/threads.h"

#include <algorithm>
#include <cstdint>
#include <mutex>
#include <vector>

namespace {

struct Hook {
    HHOOK handle = nullptr;
    int kind = 0;
    HOOKPROC procedure = nullptr;
    DWORD threadId = 0;
};

// Kept apart from the window state: hooks run with no lock held and may
// install or remove hooks while they run.
struct HookTable {
    std::mutex mutex;
    std::vector<Hook> hooks; // oldest first
    // Grows by 4 per hook (0x20000, then 0x20004), so the handle of a removed hook does not come
    // to name a later one.
    std::uintptr_t nextHandle = 0x20000;
};

HookTable& Hooks() {
    static auto* table = new HookTable; // never destroyed: threads may still hook at exit
    return *table;
}

// The hook of `kind` for `threadId` that is older than `newerThan` (null: the newest).
Hook NextHook(int kind, DWORD threadId, HHOOK newerThan) {
    HookTable& table = Hooks();
    std::lock_guard lock(table.mutex);
    auto end = table.hooks.rend();
    auto it = table.hooks.rbegin();
    if (newerThan != nullptr) {
        it = std::find_if(it, end, [&](const Hook& hook) { return hook.handle == newerThan; });
        if (it == end)
            return Hook{};
        ++it;
    }
    it = std::find_if(it, end, [&](const Hook& hook) {
        return hook.kind == kind && hook.threadId == threadId;
    });
    // A copy, because another hook may be added or removed once the lock is gone, which would
    // invalidate a reference into the vector.
    return it != end ? *it : Hook{};
}

LRESULT RunChain(int kind, int code, WPARAM wParam, LPARAM lParam) {
    const Hook first = NextHook(kind, GetCurrentThreadId(), nullptr);
    if (first.procedure == nullptr)
        return 0;
    return first.procedure(code, wParam, lParam);
}

} // namespace

HHOOK SetWindowsHookExW(int kind, HOOKPROC procedure, HINSTANCE, DWORD threadId) {
    if (kind != WH_CALLWNDPROC && kind != WH_CBT) {
        SetLastError(ERROR_INVALID_HOOK_FILTER);
        return nullptr;
    }
    if (procedure == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    HookTable& table = Hooks();
    std::lock_guard lock(table.mutex);
    Hook hook{reinterpret_cast<HHOOK>(table.nextHandle), kind, procedure,
              threadId != 0 ? threadId : GetCurrentThreadId()};
    table.nextHandle += 4;
    table.hooks.push_back(hook);
    return hook.handle;
}

BOOL UnhookWindowsHookEx(HHOOK hook) {
    HookTable& table = Hooks();
    std::lock_guard lock(table.mutex);
    const auto removed =
        std::erase_if(table.hooks, [hook](const Hook& entry) { return entry.handle == hook; });
    if (removed == 0) {
        SetLastError(ERROR_INVALID_HOOK_HANDLE);
        return FALSE;
    }
    return TRUE;
}

LRESULT CallNextHookEx(HHOOK hook, int code, WPARAM wParam, LPARAM lParam) {
    // Copied out in a block of its own: NextHook locks the same non-recursive mutex, so calling it
    // with the lock held would deadlock. If the hook is removed between the two locks, NextHook no
    // longer finds it and the chain ends with 0.
    int kind = 0;
    DWORD threadId = 0;
    {
        HookTable& table = Hooks();
        std::lock_guard lock(table.mutex);
        auto found = std::find_if(table.hooks.begin(), table.hooks.end(),
                                  [hook](const Hook& entry) { return entry.handle == hook; });
        if (found == table.hooks.end())
            return 0;
        kind = found->kind;
        threadId = found->threadId;
    }
    const Hook next = NextHook(kind, threadId, hook);
    if (next.procedure == nullptr)
        return 0;
    return next.procedure(code, wParam, lParam);
}

namespace platform::messages_internal {

void CallWindowProcedureHooks(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    CWPSTRUCT details{lParam, wParam, message, window};
    RunChain(WH_CALLWNDPROC, HC_ACTION, TRUE, reinterpret_cast<LPARAM>(&details));
}

// With no hook installed the chain answers 0, so the creation goes ahead.
bool CreationRefusedByHooks(HWND window, void* creation) {
    CBT_CREATEWNDW details{static_cast<CREATESTRUCTW*>(creation), nullptr};
    return RunChain(WH_CBT, HCBT_CREATEWND, reinterpret_cast<WPARAM>(window),
                    reinterpret_cast<LPARAM>(&details)) != 0;
}

} // namespace platform::messages_internal
