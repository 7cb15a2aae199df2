#include "platform/ui/controls/screen_area.h"

#include "platform/ui/controls/test_support/coloured_window.h"
#include "platform/ui/core/window.h"
#include "platform/ui/core/window_tree.h"
#include "platform/ui/gdi/gdi.h"

#include <gtest/gtest.h>

namespace {

using platform::testing::CreateColouredWindow;
using platform::testing::MessageLog;

TEST(ScreenAreaTest, TheLayersWindowsArePaintedFromTheLowestUpOverTheDesktop) {
    MessageLog lowLog, highLog, hiddenLog, leftOutLog;
    HWND low = CreateColouredWindow(lowLog, RGB(255, 0, 0), RECT{100, 100, 160, 140});
    HWND high = CreateColouredWindow(highLog, RGB(0, 0, 255), RECT{130, 100, 200, 120});
    HWND hidden = CreateColouredWindow(hiddenLog, RGB(0, 255, 0), RECT{0, 0, 400, 400});
    ShowWindow(hidden, SW_HIDE);
    HWND leftOut = CreateColouredWindow(leftOutLog, RGB(255, 255, 0), RECT{0, 0, 400, 400});

    HDC target = CreateCompatibleDC(nullptr);
    HBITMAP picture = CreateCompatibleBitmap(target, 80, 60);
    HGDIOBJ old = SelectObject(target, picture);
    platform::PaintScreenArea(target, RECT{90, 90, 170, 150}, leftOut);
    struct Probe {
        int x;
        int y;
        COLORREF colour;
    };
    const COLORREF desktop = GetSysColor(COLOR_BACKGROUND);
    const Probe probes[] = {
        {5, 5, desktop},             // above both windows
        {15, 40, RGB(255, 0, 0)},    // the lower window alone
        {50, 15, RGB(0, 0, 255)},    // where the newer window lies over it
        {50, 35, RGB(255, 0, 0)},    // below the newer window's bottom
        {75, 55, desktop},           // right of the lower window
    };
    for (const Probe& probe : probes)
        EXPECT_EQ(GetPixel(target, probe.x, probe.y), probe.colour) << probe.x << "," << probe.y;
    SelectObject(target, old);
    DeleteObject(picture);
    DeleteDC(target);
    for (HWND window : {low, high, hidden, leftOut})
        DestroyWindow(window);
}

} // namespace
