#pragma once

// Menus: a model of items behind HMENU handles that are never given out twice.
// By-command operations search the menu and its submenus depth first; by-position
// ones address the menu itself only. Headless there is no popup to click:
// TrackPopupMenu asks the thread's chooser (the test driver, or the presenter)
// which command the user picked.

#include "platform/ui/core/window_types.h"

#include <functional>
#include <string>

inline constexpr UINT MF_STRING = 0x0000;
inline constexpr UINT MF_BYCOMMAND = 0x0000;
inline constexpr UINT MF_ENABLED = 0x0000;
inline constexpr UINT MF_UNCHECKED = 0x0000;
inline constexpr UINT MF_GRAYED = 0x0001;
inline constexpr UINT MF_DISABLED = 0x0002;
inline constexpr UINT MF_BITMAP = 0x0004;
inline constexpr UINT MF_CHECKED = 0x0008;
inline constexpr UINT MF_POPUP = 0x0010;
inline constexpr UINT MF_MENUBARBREAK = 0x0020;
inline constexpr UINT MF_MENUBREAK = 0x0040;
inline constexpr UINT MF_OWNERDRAW = 0x0100;
inline constexpr UINT MF_BYPOSITION = 0x0400;
inline constexpr UINT MF_SEPARATOR = 0x0800;
inline constexpr UINT MF_DEFAULT = 0x1000;

inline constexpr UINT TPM_LEFTBUTTON = 0x0000;
inline constexpr UINT TPM_LEFTALIGN = 0x0000;
inline constexpr UINT TPM_TOPALIGN = 0x0000;
inline constexpr UINT TPM_RIGHTBUTTON = 0x0002;
inline constexpr UINT TPM_CENTERALIGN = 0x0004;
inline constexpr UINT TPM_RIGHTALIGN = 0x0008;
inline constexpr UINT TPM_VCENTERALIGN = 0x0010;
inline constexpr UINT TPM_BOTTOMALIGN = 0x0020;
inline constexpr UINT TPM_NONOTIFY = 0x0080;
inline constexpr UINT TPM_RETURNCMD = 0x0100;

// Answer of GetMenuState and GetMenuItemID for a missing item.
inline constexpr UINT MENU_ITEM_MISSING = 0xFFFFFFFF;

HMENU CreateMenu();
HMENU CreatePopupMenu();
// Destroys the menu and its submenus.
BOOL DestroyMenu(HMENU menu);
BOOL IsMenu(HMENU menu);

// With MF_POPUP `item` is the submenu's HMENU, which the menu then owns.
BOOL AppendMenuW(HMENU menu, UINT flags, UINT_PTR item, LPCWSTR text);
BOOL InsertMenuW(HMENU menu, UINT position, UINT flags, UINT_PTR item, LPCWSTR text);
BOOL ModifyMenuW(HMENU menu, UINT position, UINT flags, UINT_PTR item, LPCWSTR text);
// RemoveMenu keeps a removed submenu alive; DeleteMenu destroys it.
BOOL RemoveMenu(HMENU menu, UINT position, UINT flags);
BOOL DeleteMenu(HMENU menu, UINT position, UINT flags);

// Answer the previous state (MF_GRAYED | MF_DISABLED, or MF_CHECKED), or MENU_ITEM_MISSING.
UINT EnableMenuItem(HMENU menu, UINT item, UINT flags);
DWORD CheckMenuItem(HMENU menu, UINT item, UINT flags);
UINT GetMenuState(HMENU menu, UINT item, UINT flags);
int GetMenuItemCount(HMENU menu);
// MENU_ITEM_MISSING for a submenu or a missing position.
UINT GetMenuItemID(HMENU menu, int position);
HMENU GetSubMenu(HMENU menu, int position);
int GetMenuStringW(HMENU menu, UINT item, LPWSTR buffer, int bufferLength, UINT flags);
BOOL SetMenuDefaultItem(HMENU menu, UINT item, UINT byPosition);
UINT GetMenuDefaultItem(HMENU menu, UINT byPosition, UINT flags);

// A window's menu bar. A window that is not a child gives the bar a band of
// SM_CYMENU above its client area, so its client area shrinks (WM_SIZE tells it).
BOOL SetMenu(HWND window, HMENU menu);
HMENU GetMenu(HWND window);
// The presenter draws the bar afresh whenever its entries change, so this only
// checks the window.
BOOL DrawMenuBar(HWND window);

// From resources/menus/<id>.menu.
HMENU LoadMenuW(HINSTANCE instance, LPCWSTR name);

// Sends WM_INITMENUPOPUP to the owner, asks the chooser; with TPM_RETURNCMD
// answers the chosen command (0 for none), otherwise posts WM_COMMAND for it
// to the owner and answers TRUE when one was chosen. Grayed or disabled
// commands cannot be chosen.
BOOL TrackPopupMenu(HMENU menu, UINT flags, int x, int y, int reserved, HWND owner,
                    const RECT* rect);

namespace platform {

// A menu from the text of a menu resource whose MENU line names `id` (what LoadMenuW
// does after reading the file); null with ERROR_INVALID_DATA when it is not one.
HMENU MenuFromResourceText(const std::string& content, int id);

// What the user picks from a popup menu shown at a screen point; 0 dismisses it.
using PopupMenuChooser = std::function<UINT(HMENU menu, POINT at, HWND owner)>;
// For the calling thread; answers the chooser it replaces. Without one every popup is dismissed.
PopupMenuChooser SetPopupMenuChooser(PopupMenuChooser chooser);

// What a window's menu bar does with WM_SYSCOMMAND's SC_KEYMENU and SC_MOUSEMENU
// (the controls install it; without one the bar does nothing).
using MenuBarTracker = std::function<void(HWND window, WPARAM command, LPARAM lParam)>;
// Process-wide; answers the tracker it replaces.
MenuBarTracker SetMenuBarTracker(MenuBarTracker tracker);
void TrackMenuBarOf(HWND window, WPARAM command, LPARAM lParam);

} // namespace platform
