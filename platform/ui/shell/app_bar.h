#pragma once

// The shell's taskbar query, answered from the work area the presenter takes from the
// desktop: the taskbar is the band of the screen a panel keeps windows out of.

#include "platform/ui/core/window_types.h"

inline constexpr DWORD ABM_GETTASKBARPOS = 5;
inline constexpr UINT ABE_LEFT = 0;
inline constexpr UINT ABE_TOP = 1;
inline constexpr UINT ABE_RIGHT = 2;
inline constexpr UINT ABE_BOTTOM = 3;

struct APPBARDATA {
    DWORD cbSize = sizeof(APPBARDATA);
    HWND hWnd = nullptr;
    UINT uCallbackMessage = 0;
    UINT uEdge = 0;
    RECT rc{};
    LPARAM lParam = 0;
};

// ABM_GETTASKBARPOS only: the band between the screen's edge and the work area on the
// edge where the gap is widest, and that edge; 0 (nothing written) when the work area
// is the whole screen, as on a desktop without a panel.
UINT_PTR SHAppBarMessage(DWORD message, APPBARDATA* data);
