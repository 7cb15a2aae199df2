#pragma once

// The column header of the program's lists: the flat header kit, and while a
// skin is applied only each column's image and the sort arrow are drawn, over
// the skin's own painting of the header, within each paint of the header. A
// call-window-procedure hook on the UI thread turns every WM_PAINT or
// WM_ERASEBKGND into a posted WM_APP+96, which the header takes and lets go:
// the overlay is already on the screen with the paint it belongs to.

#include "platform/ui/kits/flat_header.h"

inline constexpr UINT WM_HEADER_SKIN_REPAINT = 0x8060; // WM_APP + 96

class CHeaderTolvane : public CFlatHeader {
public:
    CHeaderTolvane();
    ~CHeaderTolvane() override;

    // One hook for the process, counted per header so that it stays while a
    // header is alive.
    static void InstallHook();
    static void RemoveHook();
    static bool HookInstalled();

    LRESULT OnSkinRepaint(WPARAM, LPARAM);
    void DrawSkinnedItems(CDC* dc);
    int GetItemTextWidth(CDC* dc, RECT rect, LPHDITEMW item);
    void DrawItem(CDC* dc, RECT rect, LPHDITEMW item, BOOL sort, BOOL ascending) override;

    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

private:
    // A whole paint while a skin is applied: the columns as the skin paints them, then the overlay.
    void PaintSkinned(HDC hdc);

    // The skin kit does not paint header columns, so the header's own painting
    // draws them whole; only the overlay leaves the texts alone.
    bool drawingOverlay_ = false;
};
