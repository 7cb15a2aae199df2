#include "platform/ui/core/window_placement.h"

#include "platform/ui/core/control_styles.h"
#include "platform/ui/core/message_ids.h"
#include "platform/ui/core/test_support/recording_window.h"
#include "platform/ui/core/window.h"
#include "platform/ui/core/window_tree.h"

#include <gtest/gtest.h>

#include <array>
#include <vector>

namespace {

using platform::testing::MessageLog;

// A rectangle's sides, which compare and print.
std::array<LONG, 4> SidesOf(const RECT& rect) {
    return {rect.left, rect.top, rect.right, rect.bottom};
}

// An 800-pixel screen with a 40-pixel panel along its bottom.
constexpr RECT SmallWorkArea{0, 0, 1280, 760};

class WindowPlacementTest : public ::testing::Test {
protected:
    WindowPlacementTest() : previous_(platform::PlacementWorkArea()) {
        platform::SetPlacementWorkArea(SmallWorkArea);
    }
    ~WindowPlacementTest() override {
        platform::SetPlacementWorkArea(previous_);
        platform::testing::DrainThreadQueue();
    }

    static RECT PlaceOf(HWND window) {
        RECT rect{};
        GetWindowRect(window, &rect);
        return rect;
    }

private:
    RECT previous_;
};

TEST_F(WindowPlacementTest, AWindowFitsTheWorkAreaMovingAsLittleAsItTakes) {
    const struct {
        const char* name;
        RECT asked;
        RECT fitted;
    } cases[] = {
        {"inside", {100, 100, 500, 400}, {100, 100, 500, 400}},
        {"off the bottom", {160, 20, 1120, 820}, {160, 0, 1120, 760}},
        {"off the right", {1000, 50, 1400, 250}, {880, 50, 1280, 250}},
        {"above and left", {-50, -30, 150, 70}, {0, 0, 200, 100}},
        {"larger than the area", {-10, -10, 30000, 30000}, {0, 0, 1280, 760}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SidesOf(platform::FittedToWorkArea(c.asked)), SidesOf(c.fitted)) << c.name;
    // A window that keeps its size moves in as far as it fits, its top left corner first.
    EXPECT_EQ(SidesOf(platform::FittedToWorkArea(RECT{100, 600, 400, 900}, false)),
              SidesOf(RECT{100, 460, 400, 760}));
    EXPECT_EQ(SidesOf(platform::FittedToWorkArea(RECT{100, 300, 400, 1300}, false)),
              SidesOf(RECT{100, 0, 400, 1000}));
    EXPECT_EQ(SidesOf(platform::CentredOver(RECT{0, 0, 100, 50}, RECT{200, 100, 600, 300})),
              SidesOf(RECT{350, 175, 450, 225}));
}

// A window as tall as the Japanese main window (960 x 800) shown on an 800-pixel
// screen stands inside its work area and is told its new size; a window of a fixed
// size is only moved in.
TEST_F(WindowPlacementTest, AFramedWindowShownFallsOffNoEdgeOfTheWorkArea) {
    const struct {
        DWORD style;
        RECT place;
        std::vector<WPARAM> sizes;
    } cases[] = {{WS_OVERLAPPEDWINDOW, {160, 0, 1120, 760}, {SIZE_RESTORED}},
                 {WS_POPUP | WS_CAPTION | DS_MODALFRAME, {160, 0, 1120, 800}, {}}};
    for (const auto& c : cases) {
        MessageLog log;
        HWND window = CreateRecordingWindow(log, nullptr, c.style);
        ASSERT_NE(window, nullptr);
        MoveWindow(window, 160, 10, 960, 800, FALSE);
        log.Clear();
        ShowWindow(window, SW_SHOW);
        EXPECT_EQ(SidesOf(PlaceOf(window)), SidesOf(c.place)) << c.style;
        EXPECT_EQ(log.ParametersOf(WM_SIZE), c.sizes) << c.style;
        DestroyWindow(window);
    }
}

// A window manager's frame shows a framed window's tree lower and further right on the
// display than the layer keeps it: a drop-down of a control in it opens where it fits
// on the display, flipped above a field whose room below only the layer sees.
TEST_F(WindowPlacementTest, ADropDownFitsTheDisplayWhereTheWindowManagersFrameShowsItsWindow) {
    MessageLog log;
    HWND top = CreateRecordingWindow(log, nullptr, WS_POPUP | WS_CAPTION);
    HWND field = CreateRecordingWindow(log, top, WS_CHILD);
    ASSERT_NE(field, nullptr);
    const RECT anchor{10, 680, 110, 700};
    const SIZE list{100, 50};
    // The layer alone sees 60 pixels below the field, and opens the list there.
    EXPECT_EQ(SidesOf(platform::DropDownPlace(anchor, list, field)), (std::array<LONG, 4>{10, 700, 110, 750}));
    const platform::DisplayOffsetSource previous = platform::SetDisplayOffsetSource(
        [top](HWND window) { return window == top ? POINT{1, 22} : POINT{0, 0}; });
    // On the display the field ends at 722, 38 pixels above the panel: the list opens above it.
    EXPECT_EQ(SidesOf(platform::DropDownPlace(anchor, list, field)), (std::array<LONG, 4>{10, 630, 110, 680}));
    // A drop-down of no window is where the layer keeps it.
    EXPECT_EQ(SidesOf(platform::DropDownPlace(anchor, list)), (std::array<LONG, 4>{10, 700, 110, 750}));
    platform::SetDisplayOffsetSource(previous);
    DestroyWindow(top);
}

TEST_F(WindowPlacementTest, AMaximisedWindowFillsTheWorkAreaAndRestoresToItsPlace) {
    MessageLog log;
    HWND window = CreateRecordingWindow(log, nullptr, WS_OVERLAPPEDWINDOW);
    ASSERT_NE(window, nullptr);
    MoveWindow(window, 100, 50, 640, 480, FALSE);
    log.Clear();
    ShowWindow(window, SW_SHOWMAXIMIZED);
    EXPECT_TRUE(IsWindowVisible(window));
    EXPECT_NE(GetWindowLongPtrW(window, GWL_STYLE) & WS_MAXIMIZE, 0);
    EXPECT_EQ(SidesOf(PlaceOf(window)), SidesOf(SmallWorkArea));
    const std::vector<WPARAM> sizes = log.ParametersOf(WM_SIZE);
    EXPECT_EQ(sizes.empty() ? WPARAM{0} : sizes.back(), SIZE_MAXIMIZED);

    // Minimised and restored, it comes back maximised; restored again, to its place.
    ShowWindow(window, SW_MINIMIZE);
    ShowWindow(window, SW_RESTORE);
    EXPECT_EQ(SidesOf(PlaceOf(window)), SidesOf(SmallWorkArea));
    EXPECT_NE(GetWindowLongPtrW(window, GWL_STYLE) & WS_MAXIMIZE, 0);
    ShowWindow(window, SW_RESTORE);
    EXPECT_EQ(GetWindowLongPtrW(window, GWL_STYLE) & WS_MAXIMIZE, 0);
    EXPECT_EQ(SidesOf(PlaceOf(window)), SidesOf((RECT{100, 50, 740, 530})));

    // The window's own largest size holds.
    log.handler = [](HWND, UINT message, WPARAM, LPARAM lParam) -> std::optional<LRESULT> {
        if (message != WM_GETMINMAXINFO)
            return std::nullopt;
        reinterpret_cast<MINMAXINFO*>(lParam)->ptMaxSize = POINT{800, 600};
        return 0;
    };
    ShowWindow(window, SW_SHOWMAXIMIZED);
    EXPECT_EQ(SidesOf(PlaceOf(window)), SidesOf((RECT{0, 0, 800, 600})));
    DestroyWindow(window);
}

} // namespace
