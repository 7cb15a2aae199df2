#pragma once

// A window's menu bar (SetMenu): its entries on one line in the band above the
// client area, painted flat, and used as the system's bar is. A press on an
// entry, Alt with an entry's access key ("&File"), or F10 or Alt alone and then
// the arrows, Enter or an access key, opens that entry's drop-down; Esc, Alt or
// F10 again leaves the bar. Each use of the bar sends the window WM_INITMENU,
// each drop-down WM_INITMENUPOPUP with its entry's position before it opens,
// and a command chosen reaches the window as WM_COMMAND. The thread's popup
// chooser (the presenter's menus, or a test's) shows the drop-downs; greyed
// entries and commands are never chosen.

#include "platform/ui/gdi/gdi_types.h"

#include <string>
#include <vector>

namespace platform {

struct MenuBarEntry {
    int position = 0;
    // In window coordinates: the band starts at the window's top left corner.
    RECT rect{};
    // As the menu holds it, its access key marked with '&'.
    std::u16string text;
    bool greyed = false;
};

// The entries of the window's menu bar; none without one.
std::vector<MenuBarEntry> LayOutMenuBar(HWND window);
// The position of the entry under a point in window coordinates; -1 for none.
int MenuBarEntryAt(HWND window, POINT point);
// The entry the bar shows highlighted (its drop-down open, or the keyboard on it); -1 for none.
int HighlightedMenuBarEntry(HWND window);
// Paints the band into `dc`, whose origin is the window's top left corner.
void PaintMenuBar(HDC dc, HWND window);

// What WM_SYSCOMMAND's SC_KEYMENU and SC_MOUSEMENU do (installed with the
// standard controls). F10 or Alt alone holds the bar in a message loop of its
// own until a key opens an entry or leaves, or a button is pressed; a headless
// caller posts the keys that end it before it enters.
void TrackMenuBar(HWND window, WPARAM command, LPARAM lParam);

} // namespace platform
