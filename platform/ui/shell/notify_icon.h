#pragma once

// The notification-area ("tray") icons: the program adds, changes and removes
// its icons with Shell_NotifyIconW; what the user does to an icon comes back
// as the icon's callback message, posted to its owner window with the icon's
// id in wParam and the mouse message in lParam. The layer keeps the icons;
// the presenter shows them (and tells the clicks) through an observer.

#include "platform/ui/core/window_types.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

inline constexpr DWORD NIM_ADD = 0x00000000;
inline constexpr DWORD NIM_MODIFY = 0x00000001;
inline constexpr DWORD NIM_DELETE = 0x00000002;
inline constexpr DWORD NIM_SETFOCUS = 0x00000003;
inline constexpr DWORD NIM_SETVERSION = 0x00000004;

inline constexpr UINT NIF_MESSAGE = 0x00000001;
inline constexpr UINT NIF_ICON = 0x00000002;
inline constexpr UINT NIF_TIP = 0x00000004;
inline constexpr UINT NIF_STATE = 0x00000008;
inline constexpr UINT NIF_INFO = 0x00000010;

inline constexpr DWORD NIS_HIDDEN = 0x00000001;

// Balloon kinds (dwInfoFlags).
inline constexpr DWORD NIIF_NONE = 0x00000000;
inline constexpr DWORD NIIF_INFO = 0x00000001;
inline constexpr DWORD NIIF_WARNING = 0x00000002;
inline constexpr DWORD NIIF_ERROR = 0x00000003;

// Callback lParams of the balloon.
inline constexpr UINT NIN_BALLOONSHOW = 0x0400 + 2;
inline constexpr UINT NIN_BALLOONHIDE = 0x0400 + 3;
inline constexpr UINT NIN_BALLOONTIMEOUT = 0x0400 + 4;
inline constexpr UINT NIN_BALLOONUSERCLICK = 0x0400 + 5;

struct NOTIFYICONDATAW {
    DWORD cbSize;
    HWND hWnd;
    UINT uID;
    UINT uFlags;
    UINT uCallbackMessage;
    HICON hIcon;
    WCHAR szTip[128];
    DWORD dwState;
    DWORD dwStateMask;
    WCHAR szInfo[256];
    union {
        UINT uTimeout;
        UINT uVersion;
    };
    WCHAR szInfoTitle[64];
    DWORD dwInfoFlags;
};
using PNOTIFYICONDATAW = NOTIFYICONDATAW*;

// TRUE when done; FALSE for an add of an icon that is there, a change or
// removal of one that is not, an owner that is not a window, or a null record.
// Any thread may call it. The icon is copied: the caller keeps its handle.
BOOL Shell_NotifyIconW(DWORD message, PNOTIFYICONDATAW data);

namespace platform {

// An icon's picture as it was given: top-down rows of 0xAARRGGBB.
struct IconPixels {
    int width = 0;
    int height = 0;
    std::vector<std::uint32_t> argb;
};

struct TrayIcon {
    HWND owner = nullptr;
    UINT id = 0;
    UINT callbackMessage = 0; // 0 without NIF_MESSAGE
    std::shared_ptr<const IconPixels> picture; // null without NIF_ICON
    std::u16string tip;
    bool hidden = false;
    // The last balloon asked for; `balloonNumber` counts them, so that a
    // presenter shows each once.
    std::u16string balloonText;
    std::u16string balloonTitle;
    DWORD balloonKind = NIIF_NONE;
    int balloonNumber = 0;
};

// The icons now, in the order they were added.
std::vector<TrayIcon> TrayIcons();

enum class TrayChange { Added, Modified, Deleted };
// Told of every change, on the thread that made it and after it is made;
// null stops it. One observer (the presenter).
void SetTrayObserver(std::function<void(const TrayIcon& icon, TrayChange change)> observer);

// What the user did to an icon (a mouse message, or a NIN_* balloon event):
// posts the icon's callback message to its owner. False when there is no such
// icon or it has no callback message; an icon whose owner was destroyed
// without removing it is removed then.
bool TellTrayIconOwner(HWND owner, UINT id, UINT event);

} // namespace platform
