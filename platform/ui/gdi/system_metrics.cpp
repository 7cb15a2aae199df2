/*
 * Holds one process-wide set of screen metrics, colours, work area, dots per inch and wheel
 * setting, and answers the Win32 queries from it. The set starts from fixed defaults, which the
 * setters change and ResetSystemMetrics brings back. One mutex guards it, taken by the outer
 * functions and not by the methods of SystemValues. The window layer takes part: it alone keeps
 * the maximum tracking size, and it is told of each new menu bar height and work area.
 */
#include "platform/ui/gdi/system_metrics.h"

#include "platform/ui/core/window_placement.h"

#include "platform/ui/gdi/gdi.h"
#include "platform/ui/core/window_tree.h"

#include <array>
#include <mutex>

namespace platform {
namespace {

// Its methods take no lock, so code that reaches the shared instance through Values() must hold
// ValuesMutex() first.
struct SystemValues {
    std::array<int, SYSTEM_METRIC_COUNT> metrics{};
    std::array<COLORREF, SYSTEM_COLOR_COUNT> colors{};
    int dotsPerInch = 96;
    // The part of the screen windows are placed in: all of it unless a taskbar or
    // panel takes an edge.
    RECT workArea{};
    // Lines a notch of the wheel scrolls (SPI_GETWHEELSCROLLLINES): three unless set.
    UINT wheelScrollLines = 3;

    SystemValues() { Reset(); }

    void Reset() {
        // Must come first: it clears values set earlier that no line below sets again, and it
        // would wipe the screen size if it ran after SetScreen. Metrics without a default
        // therefore read as 0.
        metrics.fill(0);
        SetScreen(1920, 1080);
        metrics[SM_CXVSCROLL] = 17;
        metrics[SM_CYHSCROLL] = 17;
        metrics[SM_CYCAPTION] = 23;
        metrics[SM_CXBORDER] = 1;
        metrics[SM_CYBORDER] = 1;
        metrics[SM_CXDLGFRAME] = 3;
        metrics[SM_CYDLGFRAME] = 3;
        metrics[SM_CXICON] = 32;
        metrics[SM_CYICON] = 32;
        metrics[SM_CYMENU] = 20;
        // The window layer has its own copy of the menu bar height, which must match SM_CYMENU;
        // SetSystemMetric keeps the two in step as well.
        SetMenuBarHeight(20);
        metrics[SM_CXEDGE] = 2;
        metrics[SM_CYEDGE] = 2;
        metrics[SM_CXSMICON] = 16;
        metrics[SM_CYSMICON] = 16;
        metrics[SM_CXMENUCHECK] = 13;
        metrics[SM_CYMENUCHECK] = 13;
        metrics[SM_CMONITORS] = 1;
        dotsPerInch = 96;
        wheelScrollLines = 3;
        ResetColors();
    }

    // The window layer caps windows at the maximum tracking size: the screen and a frame.
    void SetScreen(int width, int height) {
        // A 1920 x 1080 screen gives 1932 x 1092. This overwrites a maximum tracking size set
        // earlier.
        SetMaximumTrackSize(SIZE{width + 12, height + 12});
        metrics[SM_CXSCREEN] = width;
        metrics[SM_CYSCREEN] = height;
        metrics[SM_CXVIRTUALSCREEN] = width;
        metrics[SM_CYVIRTUALSCREEN] = height;
        metrics[SM_CXFULLSCREEN] = width;
        // For the default screen 1080 - 23 - 40 = 1017. The 23 equals the default SM_CYCAPTION but
        // is not read from it, so changing that metric later does not move this one.
        metrics[SM_CYFULLSCREEN] = height - 23 - 40;
        // A new screen size drops any narrower work area, so SetWorkArea has to be called after
        // SetScreenSize, not before.
        workArea = RECT{0, 0, width, height};
        SetPlacementWorkArea(workArea);
    }

    void ResetColors() {
        // Colours not listed below stay black. In Win32 COLOR_3DFACE and COLOR_3DSHADOW are other
        // names for COLOR_BTNFACE and COLOR_BTNSHADOW, so they need no lines of their own.
        colors.fill(RGB(0, 0, 0));
        colors[COLOR_SCROLLBAR] = RGB(200, 200, 200);
        colors[COLOR_BACKGROUND] = RGB(0, 0, 0);
        colors[COLOR_ACTIVECAPTION] = RGB(153, 180, 209);
        colors[COLOR_INACTIVECAPTION] = RGB(191, 205, 219);
        colors[COLOR_MENU] = RGB(240, 240, 240);
        colors[COLOR_WINDOW] = RGB(255, 255, 255);
        colors[COLOR_WINDOWFRAME] = RGB(100, 100, 100);
        colors[COLOR_MENUTEXT] = RGB(0, 0, 0);
        colors[COLOR_WINDOWTEXT] = RGB(0, 0, 0);
        colors[COLOR_CAPTIONTEXT] = RGB(0, 0, 0);
        colors[COLOR_ACTIVEBORDER] = RGB(180, 180, 180);
        colors[COLOR_INACTIVEBORDER] = RGB(244, 247, 252);
        colors[COLOR_APPWORKSPACE] = RGB(171, 171, 171);
        colors[COLOR_HIGHLIGHT] = RGB(0, 120, 215);
        colors[COLOR_HIGHLIGHTTEXT] = RGB(255, 255, 255);
        colors[COLOR_BTNFACE] = RGB(240, 240, 240);
        colors[COLOR_BTNSHADOW] = RGB(160, 160, 160);
        colors[COLOR_GRAYTEXT] = RGB(109, 109, 109);
        colors[COLOR_BTNTEXT] = RGB(0, 0, 0);
        colors[COLOR_INACTIVECAPTIONTEXT] = RGB(0, 0, 0);
        colors[COLOR_BTNHIGHLIGHT] = RGB(255, 255, 255);
        colors[COLOR_3DDKSHADOW] = RGB(105, 105, 105);
        colors[COLOR_3DLIGHT] = RGB(227, 227, 227);
        colors[COLOR_INFOTEXT] = RGB(0, 0, 0);
        colors[COLOR_INFOBK] = RGB(255, 255, 225);
        colors[COLOR_HOTLIGHT] = RGB(0, 102, 204);
        colors[COLOR_GRADIENTACTIVECAPTION] = RGB(185, 209, 234);
        colors[COLOR_GRADIENTINACTIVECAPTION] = RGB(215, 228, 242);
        colors[COLOR_MENUHILIGHT] = RGB(51, 153, 255);
        colors[COLOR_MENUBAR] = RGB(240, 240, 240);
    }
};

std::mutex& ValuesMutex() {
    // Never destroyed, like the values below, so both can still be used while other static objects
    // are being destroyed.
    static auto* mutex = new std::mutex;
    return *mutex;
}

SystemValues& Values() {
    static auto* values = new SystemValues;
    return *values;
}

} // namespace

void SetSystemMetric(int index, int value) {
    if (index < 0 || index >= SYSTEM_METRIC_COUNT)
        return;
    if (index == SM_CYMENU)
        SetMenuBarHeight(value);
    // The tracking size lives in the window layer, not in `metrics`. Both dimensions are read
    // first so that setting one keeps the other, and the function returns without touching the
    // values here.
    if (index == SM_CXMAXTRACK || index == SM_CYMAXTRACK) {
        SIZE size = MaximumTrackSize();
        (index == SM_CXMAXTRACK ? size.cx : size.cy) = value;
        SetMaximumTrackSize(size);
        return;
    }
    std::lock_guard lock(ValuesMutex());
    Values().metrics[index] = value;
}

void SetSystemColor(int index, COLORREF color) {
    if (index < 0 || index >= SYSTEM_COLOR_COUNT)
        return;
    std::lock_guard lock(ValuesMutex());
    Values().colors[index] = color;
}

void SetScreenSize(int width, int height) {
    std::lock_guard lock(ValuesMutex());
    Values().SetScreen(width, height);
}

void SetWorkArea(const RECT& area) {
    std::lock_guard lock(ValuesMutex());
    // Kept here for WorkArea() and SPI_GETWORKAREA, and passed on for placing windows; both copies
    // change under the same lock.
    Values().workArea = area;
    SetPlacementWorkArea(area);
}

RECT WorkArea() {
    std::lock_guard lock(ValuesMutex());
    return Values().workArea;
}

void SetDotsPerInch(int dotsPerInch) {
    std::lock_guard lock(ValuesMutex());
    // Only stores the number; no metric is rescaled by it.
    Values().dotsPerInch = dotsPerInch;
}

int DotsPerInch() {
    std::lock_guard lock(ValuesMutex());
    return Values().dotsPerInch;
}

void ResetSystemMetrics() {
    std::lock_guard lock(ValuesMutex());
    // Covers more than metrics: colours, work area, dots per inch, wheel lines and the window
    // layer's copies go back to their defaults too.
    Values().Reset();
}

} // namespace platform

BOOL SystemParametersInfoW(UINT action, UINT number, void* parameter, UINT) {
    // The new value comes in `number`, so this action is handled before the null check and works
    // without a `parameter`.
    if (action == SPI_SETWHEELSCROLLLINES) {
        std::lock_guard lock(platform::ValuesMutex());
        platform::Values().wheelScrollLines = number;
        return TRUE;
    }
    if (parameter == nullptr)
        return FALSE;
    if (action == SPI_GETWHEELSCROLLLINES) {
        std::lock_guard lock(platform::ValuesMutex());
        *static_cast<UINT*>(parameter) = platform::Values().wheelScrollLines;
        return TRUE;
    }
    // WorkArea() takes the mutex itself, so the lock must not be held here: a std::mutex cannot be
    // locked twice by one thread.
    if (action != SPI_GETWORKAREA)
        return FALSE;
    *static_cast<RECT*>(parameter) = platform::WorkArea();
    return TRUE;
}

DWORD GetSysColor(int index) {
    // An index out of range gives 0, which is also the value of black, so callers cannot tell the
    // two apart.
    if (index < 0 || index >= SYSTEM_COLOR_COUNT)
        return 0;
    std::lock_guard lock(platform::ValuesMutex());
    return platform::Values().colors[index];
}

int GetSystemMetrics(int index) {
    if (index < 0 || index >= SYSTEM_METRIC_COUNT)
        return 0;
    // Asked of the window layer, as SetSystemMetric stores these two there; their entries in
    // `metrics` stay 0.
    if (index == SM_CXMAXTRACK)
        return platform::MaximumTrackSize().cx;
    if (index == SM_CYMAXTRACK)
        return platform::MaximumTrackSize().cy;
    std::lock_guard lock(platform::ValuesMutex());
    return platform::Values().metrics[index];
}
