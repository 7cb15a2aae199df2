/*
 * Keeps a process-wide list of console handlers and offers an event to them from the newest to the
 * oldest until one answers TRUE. One lock guards the list, but it is not held while handlers run.
 */
#include "platform/win32/console_control.h"

#include "platform/win32/last_error.h"

#include <algorithm>
#include <mutex>
#include <vector>

namespace {

std::mutex& HandlersLock() {
    static std::mutex lock;
    return lock;
}

std::vector<PHANDLER_ROUTINE>& Handlers() {
    static std::vector<PHANDLER_ROUTINE> handlers;
    return handlers;
}

} // namespace

BOOL SetConsoleCtrlHandler(PHANDLER_ROUTINE handler, BOOL add) {
    if (!handler) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    std::lock_guard guard(HandlersLock());
    std::vector<PHANDLER_ROUTINE>& handlers = Handlers();
    if (add) {
        handlers.push_back(handler);
        return TRUE;
    }
    const auto last = std::find(handlers.rbegin(), handlers.rend(), handler);
    if (last == handlers.rend()) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // base() of a reverse iterator points one past its element, so the extra step is needed to
    // erase the match itself: removing A from {A, B, A} finds index 2 and leaves {A, B}.
    handlers.erase(std::next(last).base());
    return TRUE;
}

namespace platform {

bool RaiseConsoleControlEvent(DWORD controlType) {
    std::vector<PHANDLER_ROUTINE> handlers;
    {
        std::lock_guard guard(HandlersLock());
        // Calling from a copy lets a handler add or remove handlers without locking the mutex a
        // second time; such a change counts from the next event on.
        handlers = Handlers();
    }
    for (auto handler = handlers.rbegin(); handler != handlers.rend(); ++handler) {
        if ((*handler)(controlType))
            return true;
    }
    return false;
}

} // namespace platform
