#pragma once

// The animation control ("SysAnimate32"): a moving picture
// of the program's resources played frame by frame on the control's timer.
// A moving picture is resources/movies/<id>.png, its frames side by side,
// each as wide as the picture is high, shown for MovieFrameMilliseconds each.

#include "platform/ui/core/message_ids.h"
#include "platform/win32/types.h"

inline constexpr DWORD ACS_CENTER = 0x0001;
inline constexpr DWORD ACS_TRANSPARENT = 0x0002;
inline constexpr DWORD ACS_AUTOPLAY = 0x0004;

// ACM_PLAY: wParam repeat count (-1: until stopped), lParam MAKELONG(from, to),
// 0xFFFF as `to` meaning the last frame.
inline constexpr UINT ACM_PLAY = WM_USER + 101;
inline constexpr UINT ACM_STOP = WM_USER + 102;
// wParam the module, lParam MAKEINTRESOURCEW(id) (null closes the picture):
// TRUE when the picture is open, showing its first frame.
inline constexpr UINT ACM_OPENW = WM_USER + 103;
inline constexpr UINT ACM_ISPLAYING = WM_USER + 104;
// Sent to the parent in WM_COMMAND.
inline constexpr WORD ACN_START = 1;
inline constexpr WORD ACN_STOP = 2;

inline constexpr UINT MovieFrameMilliseconds = 100;

namespace platform {
// Done by RegisterStandardControls.
void RegisterAnimateControl();
} // namespace platform
