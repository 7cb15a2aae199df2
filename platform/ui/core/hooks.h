#pragma once

// Window hooks of the kinds the program installs: WH_CALLWNDPROC (every
// message about to reach a window procedure, sent or dispatched, on the
// hooking thread) and WH_CBT (window creation, before WM_NCCREATE). Hooks
// run newest first; a hook passes a message on with CallNextHookEx.

#include "platform/ui/core/window_types.h"

struct HHOOK__;
using HHOOK = HHOOK__*;
using HOOKPROC = LRESULT (*)(int code, WPARAM wParam, LPARAM lParam);

inline constexpr int WH_CALLWNDPROC = 4;
inline constexpr int WH_CBT = 5;
inline constexpr int HC_ACTION = 0;
inline constexpr int HCBT_CREATEWND = 3;

// What WH_CALLWNDPROC hooks get in lParam; wParam is non-zero for a message
// sent from the hook's own thread.
struct CWPSTRUCT {
    LPARAM lParam;
    WPARAM wParam;
    UINT message;
    HWND hwnd;
};

// What WH_CBT hooks get in lParam with HCBT_CREATEWND; wParam is the window.
// A hook that answers non-zero refuses the creation.
struct CBT_CREATEWNDW {
    CREATESTRUCTW* lpcs;
    HWND hwndInsertAfter;
};

// `threadId` 0 hooks the calling thread (hooks of other processes' threads do
// not exist here). Fails with ERROR_INVALID_HOOK_FILTER for other kinds.
HHOOK SetWindowsHookExW(int kind, HOOKPROC procedure, HINSTANCE instance, DWORD threadId);
BOOL UnhookWindowsHookEx(HHOOK hook);
// Calls the next older hook of the same chain; 0 at its end.
LRESULT CallNextHookEx(HHOOK hook, int code, WPARAM wParam, LPARAM lParam);
