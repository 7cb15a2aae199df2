#include "platform/ui/controls/screen_area.h"

#include "platform/ui/controls/control_messages.h"
#include "platform/ui/controls/test_support/coloured_window.h"
#include "platform/ui/core/window.h"
#include "platform/ui/core/window_tree.h"
#include "platform/ui/gdi/gdi.h"

#include <gtest/gtest.h>

namespace {

using platform::testing::CreateColouredWindow;
using platform::testing::MessageLog;

// Pixels to paint into: a memory DC with a bitmap of the given size.
class Pixels {
public:
    Pixels(int width, int height)
        : dc_(CreateCompatibleDC(nullptr)), bitmap_(CreateCompatibleBitmap(dc_, width, height)),
          old_(SelectObject(dc_, bitmap_)) {}
    ~Pixels() {
        SelectObject(dc_, old_);
        DeleteObject(bitmap_);
        DeleteDC(dc_);
    }
    Pixels(const Pixels&) = delete;
    Pixels& operator=(const Pixels&) = delete;
    HDC Dc() const { return dc_; }
    COLORREF At(int x, int y) const { return GetPixel(dc_, x, y); }

private:
    HDC dc_;
    HBITMAP bitmap_;
    HGDIOBJ old_;
};

TEST(ScreenAreaTest, TheLayersWindowsArePaintedFromTheLowestUpOverTheDesktop) {
    MessageLog lowLog, highLog, hiddenLog, leftOutLog;
    HWND low = CreateColouredWindow(lowLog, RGB(255, 0, 0), RECT{100, 100, 160, 140});
    HWND high = CreateColouredWindow(highLog, RGB(0, 0, 255), RECT{130, 100, 200, 120});
    HWND hidden = CreateColouredWindow(hiddenLog, RGB(0, 255, 0), RECT{0, 0, 400, 400});
    ShowWindow(hidden, SW_HIDE);
    HWND leftOut = CreateColouredWindow(leftOutLog, RGB(255, 255, 0), RECT{0, 0, 400, 400});
    // Children over their parent; siblings as the window tree keeps them, the first made on top.
    MessageLog childLog, newerChildLog;
    CreateColouredWindow(childLog, RGB(255, 0, 255), RECT{5, 30, 15, 40}, low);
    CreateColouredWindow(newerChildLog, RGB(0, 255, 255), RECT{10, 30, 20, 40}, low);

    Pixels target(80, 60);
    platform::PaintScreenArea(target.Dc(), RECT{90, 90, 170, 150}, leftOut);
    struct Probe {
        int x;
        int y;
        COLORREF colour;
    };
    const COLORREF desktop = GetSysColor(COLOR_BACKGROUND);
    const Probe probes[] = {
        {5, 5, desktop},             // above both windows
        {12, 40, RGB(255, 0, 0)},    // the lower window alone
        {50, 15, RGB(0, 0, 255)},    // where the newer window lies over it
        {50, 35, RGB(255, 0, 0)},    // below the newer window's bottom
        {75, 55, desktop},           // right of the lower window
        {16, 42, RGB(255, 0, 255)},  // the lower window's first child
        {23, 42, RGB(255, 0, 255)},  // where it lies over the second
        {28, 42, RGB(0, 255, 255)},  // the second child alone
    };
    for (const Probe& probe : probes)
        EXPECT_EQ(target.At(probe.x, probe.y), probe.colour) << probe.x << "," << probe.y;
    for (HWND window : {low, high, hidden, leftOut})
        DestroyWindow(window);
}

// A window far larger than any picture still shows where it meets the area: only
// the part that meets it is painted.
TEST(ScreenAreaTest, AHugeWindowIsPaintedOnlyWhereItMeetsTheArea) {
    MessageLog log;
    HWND huge = CreateColouredWindow(log, RGB(0, 128, 0), RECT{-10000, -10000, 20000, 20000});
    Pixels target(40, 30);
    platform::PaintScreenArea(target.Dc(), RECT{300, 200, 340, 230}, nullptr);
    EXPECT_EQ(target.At(0, 0), RGB(0, 128, 0));
    EXPECT_EQ(target.At(39, 29), RGB(0, 128, 0));
    DestroyWindow(huge);
}

TEST(ScreenAreaTest, AWindowsPictureHoldsItsChildren) {
    MessageLog log, childLog;
    HWND window = CreateColouredWindow(log, RGB(255, 0, 0), RECT{50, 60, 90, 90});
    CreateColouredWindow(childLog, RGB(0, 0, 255), RECT{10, 5, 20, 15}, window);
    Pixels target(40, 30);
    platform::PrintWindowTree(target.Dc(), window);
    EXPECT_EQ(target.At(2, 2), RGB(255, 0, 0));
    EXPECT_EQ(target.At(12, 7), RGB(0, 0, 255));
    EXPECT_EQ(target.At(25, 7), RGB(255, 0, 0));
    DestroyWindow(window);
}

// A window whose printing destroys a window not yet painted (and itself): what is gone
// is left out, nothing is asked of a window that no longer exists.
TEST(ScreenAreaTest, WindowsDestroyedWhilePaintingAreLeftOut) {
    MessageLog lowLog, highLog;
    HWND low = CreateColouredWindow(lowLog, RGB(255, 0, 0), RECT{0, 0, 50, 50});
    HWND high = CreateColouredWindow(highLog, RGB(0, 0, 255), RECT{0, 0, 50, 50});
    const auto paintLow = lowLog.handler;
    lowLog.handler = [&](HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
        const auto answer = paintLow(window, message, wParam, lParam);
        if (message == WM_PRINTCLIENT) {
            DestroyWindow(high);
            DestroyWindow(window);
        }
        return answer;
    };
    Pixels target(50, 50);
    platform::PaintScreenArea(target.Dc(), RECT{0, 0, 50, 50}, nullptr);
    EXPECT_EQ(target.At(10, 10), RGB(255, 0, 0));
    EXPECT_FALSE(IsWindow(low));
    EXPECT_FALSE(IsWindow(high));
}

} // namespace
