/*
 * Plays a window in or out strip by strip from pictures taken beforehand. AttachWindow copies the
 * window into a memory DC, and TakeBackground paints what lies under it into a second one. Play
 * then opens a popup over the window's place and copies strips of one picture over the other,
 * following the plan WindowAnimaSteps computes. The background has to be taken before Play, since
 * Play reads both DCs and falls back to the image when there is no background. An effect blocks
 * its caller until the last step's delay has run out.
 */
#include "tessaro/ui/framework/window_anima.h"

#include "platform/ui/controls/rectangles.h"
#include "platform/ui/controls/screen_area.h"
#include "platform/ui/core/clock.h"
#include "platform/ui/core/window.h"
#include "platform/ui/core/window_tree.h"
#include "platform/ui/gdi/gdi.h"
#include "platform/ui/shell/app_bar.h"
#include "tessaro/toolbox/trace_log.h"

#include <algorithm>
#include <chrono>
#include <ctime>
#include <random>
#include <thread>

namespace {

// Option bits for the constructor. Without a background the window's own image takes its place in
// Play.
constexpr DWORD kNoBackground = 0x1;
// Without an image both TakeBackground and Play return at once, though HideEffect still hides the
// window.
constexpr DWORD kNoImage = 0x2;
// After a show the effect window stays up with the finished picture and the real window is not
// shown; the next Play or the destructor destroys it.
constexpr DWORD kLeaveScreen = 0x4;
constexpr DWORD kNoShowAtEnd = 0x8;
constexpr DWORD kNoRestoreAtEnd = 0x10;
constexpr DWORD kTaskbarOut = 0x20;
constexpr DWORD kNoHideBeforeBackground = 0x40;

// The screen less the taskbar the shell reports; the whole screen without one.
RECT WorkAreaWithoutTaskbar() {
    RECT work{0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
    APPBARDATA bar{};
    if (!SHAppBarMessage(ABM_GETTASKBARPOS, &bar))
        return work;
    // Only the side the bar is docked to is cut: a top bar reaching down to y = 115 gives work.top
    // = 115.
    if (bar.uEdge == ABE_LEFT)
        work.left = bar.rc.right;
    else if (bar.uEdge == ABE_TOP)
        work.top = bar.rc.bottom;
    else if (bar.uEdge == ABE_RIGHT)
        work.right = bar.rc.left;
    else
        work.bottom = bar.rc.top;
    return work;
}

// One strip along an axis of `length`, clipped to it; empty when wholly outside.
bool Clip(int from, int to, int length, int& clippedFrom, int& clippedTo) {
    // The last strip often overshoots: from -5 to 2 along a length of 114 becomes 0 to 2.
    clippedFrom = std::max(from, 0);
    clippedTo = std::min(to, length);
    return clippedFrom < clippedTo;
}

// Division rounded up, so a remainder gets a step of its own: 114 by strips of 7 gives 120 / 7 =
// 17, the last one 2 wide.
int StepsOver(int length, int strip) { return std::max(1, (length + strip - 1) / strip); }

// Waits on the layer's clock, so that tests move the effect on by hand.
void WaitFor(int milliseconds) {
    if (milliseconds <= 0)
        return;
    const platform::Clock& clock = platform::CurrentClock();
    const std::uint64_t due = clock.NowMilliseconds() + static_cast<std::uint64_t>(milliseconds);
    // Looked at every millisecond: a clock that only a test moves gives no time to sleep.
    while (platform::CurrentClock().NowMilliseconds() < due)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

} // namespace

std::vector<std::vector<RECT>> WindowAnimaSteps(bool show, int kind, int width, int height, int strip) {
    std::vector<std::vector<RECT>> steps;
    if (kind < 0 || kind > 5 || width <= 0 || height <= 0)
        return steps;
    // Also keeps StepsOver from dividing by zero.
    strip = std::max(strip, 1);
    const bool across = kind == 0 || kind == 1 || kind == 4; // strips are columns
    const int length = across ? width : height;
    auto band = [&](int from, int to, std::vector<RECT>& step) {
        int a = 0;
        int b = 0;
        if (!Clip(from, to, length, a, b))
            return;
        step.push_back(across ? RECT{a, 0, b, height} : RECT{0, a, width, b});
    };
    // Show 0 and 2 and hide 1 and 2 run from the far edge; show 1 and 3 and hide 0 and 3 from the near one.
    const bool fromFar = show ? (kind == 0 || kind == 2) : (kind == 1 || kind == 2);
    if (kind < 4) {
        const int count = StepsOver(length, strip);
        for (int i = 0; i < count; ++i) {
            std::vector<RECT> step;
            if (fromFar)
                band(length - (i + 1) * strip, length - i * strip, step);
            else
                band(i * strip, (i + 1) * strip, step);
            steps.push_back(step);
        }
        return steps;
    }
    // Kinds 4 and 5 work on two halves at once. With an odd length the second half is a pixel
    // longer, so the count is taken from it: 115 gives halves of 57 and 58.
    const int half = length / 2;
    const int count = StepsOver(length - half, strip);
    for (int i = 0; i < count; ++i) {
        std::vector<RECT> step;
        if (show) { // from the centre line outwards
            band(half - (i + 1) * strip, half - i * strip, step);
            band(half + i * strip, half + (i + 1) * strip, step);
        } else { // from both edges to the centre
            // The two strips may overlap in the last step; 114 by 7 ends with 56 to 63 and 51 to
            // 58.
            band(i * strip, (i + 1) * strip, step);
            band(length - (i + 1) * strip, length - i * strip, step);
        }
        steps.push_back(step);
    }
    return steps;
}

CWindowAnima::CWindowAnima(CWnd* window, DWORD options) : cOptions(options) { AttachWindow(window); }

CWindowAnima::~CWindowAnima() {
    // An effect window is still there when kLeaveScreen kept it after a show.
    if (cOverlay)
        DestroyWindow(cOverlay);
    DropImage();
}

void CWindowAnima::DropImage() {
    for (auto [dc, old] : {std::pair{&cImageDc, &cImageOld}, std::pair{&cBackgroundDc, &cBackgroundOld}}) {
        if (!*dc)
            continue;
        // A bitmap cannot be deleted while it is selected into a DC, so the old one goes back
        // first; SelectObject then returns ours for deletion.
        DeleteObject(SelectObject(*dc, *old));
        DeleteDC(*dc);
        *dc = nullptr;
        *old = nullptr;
    }
}

void CWindowAnima::AttachWindow(CWnd* window) {
    TraceWriteA(0x14, "CWindowAnima::AttachWindow IN");
    // Pictures of the window attached before must not be played for the new one; the background is
    // taken again at the next effect.
    DropImage();
    cWindow = window;
    if (cWindow && cWindow->m_hWnd) {
        // Place and size are read only here. Once the window has moved, been resized or changed
        // its content, it must be attached again for effects to match it.
        GetWindowRect(cWindow->m_hWnd, &cRect);
        cWidth = cRect.right - cRect.left;
        cHeight = cRect.bottom - cRect.top;
    }
    if (cWindow && cWindow->m_hWnd && !(cOptions & kNoImage) && cWidth > 0 && cHeight > 0) {
        HDC windowDc = GetWindowDC(cWindow->m_hWnd);
        HBITMAP image = CreateCompatibleBitmap(windowDc, cWidth, cHeight);
        if (image) { // a window too large for a picture plays no effect
            cImageDc = CreateCompatibleDC(windowDc);
            cImageOld = static_cast<HBITMAP>(SelectObject(cImageDc, image));
        }
        ReleaseDC(cWindow->m_hWnd, windowDc);
        if (cImageDc)
            platform::PrintWindowTree(cImageDc, cWindow->m_hWnd);
    }
    TraceWriteA(0x14, "CWindowAnima::AttachWindow OUT");
}

void CWindowAnima::TakeBackground() {
    if (cOptions & kNoBackground || !cImageDc)
        return;
    // Left visible, the window would be painted into its own background, and a hide would uncover
    // the window itself.
    if (!(cOptions & kNoHideBeforeBackground) && cWindow && cWindow->m_hWnd) {
        cWindow->ShowWindow(SW_HIDE);
        WaitFor(10);
    }
    if (!cBackgroundDc) {
        // A memory DC of its own: the background is pixels, whatever the window's DC is.
        cBackgroundDc = CreateCompatibleDC(nullptr);
        HBITMAP background = cBackgroundDc ? CreateCompatibleBitmap(cBackgroundDc, cWidth, cHeight) : nullptr;
        if (!background) {
            if (cBackgroundDc)
                DeleteDC(cBackgroundDc);
            cBackgroundDc = nullptr;
            return;
        }
        cBackgroundOld = static_cast<HBITMAP>(SelectObject(cBackgroundDc, background));
    }
    // The program's own windows under the window's place, over the desktop colour.
    platform::PaintScreenArea(cBackgroundDc, cRect, cOverlay);
}

int CWindowAnima::ChooseKind(int kind) const {
    if (kind != 6)
        return kind;
    // Seeded from the time in seconds, so calls within the same second pick the same kind.
    std::minstd_rand generator(static_cast<unsigned>(std::time(nullptr)));
    return static_cast<int>(generator() % 6);
}

void CWindowAnima::Play(bool show, int kind, int strip, int delay) {
    if (!cImageDc || !cWindow || !cWindow->m_hWnd)
        return;
    if (cOverlay)
        DestroyWindow(cOverlay);
    // With the taskbar kept out, the strips are drawn only where the window meets the
    // work area: the effect window covers that part, in the window's coordinates.
    RECT area = cRect;
    if (cOptions & kTaskbarOut) {
        const RECT work = WorkAreaWithoutTaskbar();
        if (!IntersectRect(&area, &cRect, &work))
            area = RECT{};
    }
    if (area.right <= area.left || area.bottom <= area.top) {
        // Nothing can be drawn, but TakeBackground may have hidden the window, so a show must
        // still end with it visible.
        if (show && !(cOptions & (kLeaveScreen | kNoShowAtEnd)))
            cWindow->ShowWindow(SW_SHOW);
        return;
    }
    cOverlay = CreateWindowExW(WS_EX_TOOLWINDOW, u"Static", u"", WS_POPUP, area.left, area.top,
                               area.right - area.left, area.bottom - area.top, nullptr, nullptr, nullptr, nullptr);
    if (!cOverlay)
        return;
    ShowWindow(cOverlay, SW_SHOWNA);
    HDC screen = GetDC(cOverlay);
    // Moves the origin so that strips can be drawn in window coordinates although the popup covers
    // only part of the window. With the window at y = 100 and the area starting at 115, the origin
    // is -15 and the top 15 rows fall outside.
    SetViewportOrgEx(screen, cRect.left - area.left, cRect.top - area.top, nullptr);
    // The opening picture is the opposite of the final one: the background for a show, the
    // window's image for a hide. The strips then come from the other DC.
    BitBlt(screen, 0, 0, cWidth, cHeight, show ? (cBackgroundDc ? cBackgroundDc : cImageDc) : cImageDc, 0, 0, SRCCOPY);
    HDC source = show ? cImageDc : (cBackgroundDc ? cBackgroundDc : cImageDc);
    for (const std::vector<RECT>& step : WindowAnimaSteps(show, ChooseKind(kind), cWidth, cHeight, strip)) {
        for (const RECT& s : step)
            BitBlt(screen, s.left, s.top, s.right - s.left, s.bottom - s.top, source, s.left, s.top, SRCCOPY);
        WaitFor(delay);
    }
    const bool leave = show && (cOptions & kLeaveScreen);
    // Puts the background back before the popup goes, so the real window appears over it and not
    // over its own finished picture.
    if (show && !leave && !(cOptions & kNoRestoreAtEnd) && cBackgroundDc)
        BitBlt(screen, 0, 0, cWidth, cHeight, cBackgroundDc, 0, 0, SRCCOPY);
    ReleaseDC(cOverlay, screen);
    if (!leave) {
        DestroyWindow(cOverlay);
        cOverlay = nullptr;
    }
    if (show && !leave && !(cOptions & kNoShowAtEnd))
        cWindow->ShowWindow(SW_SHOW);
}

void CWindowAnima::ShowEffect(int kind, int strip, int delay) {
    TraceWriteA(0x14, "CWindowAnima::ShowEffect IN");
    TakeBackground();
    Play(true, kind, strip, delay);
    TraceWriteA(0x14, "CWindowAnima::ShowEffect OUT");
}

void CWindowAnima::HideEffect(int kind, int strip, int delay) {
    TraceWriteA(0x14, "CWindowAnima::HideEffect IN");
    TakeBackground();
    // Needed even after TakeBackground, which leaves the window visible when an option skips the
    // hiding or there is no image.
    if (cWindow && cWindow->m_hWnd)
        cWindow->ShowWindow(SW_HIDE);
    Play(false, kind, strip, delay);
    TraceWriteA(0x14, "CWindowAnima::HideEffect OUT");
}
