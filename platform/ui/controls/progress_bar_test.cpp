/*
 * Drives the progress bar through window messages, as a program would, and checks its answers, its
 * position and the rectangles it fills. The first two tests run tables of steps against a single
 * window, so each row starts from the state the row before left behind, and moving or removing one
 * changes what later rows expect. The drawing tests use windows 102 pixels long: less a one-pixel
 * border at each end, that leaves 100 pixels, one for each unit of the default range.
 */
#include "platform/ui/controls/control_messages.h"
#include "platform/ui/controls/test_support/control_fixture.h"
#include "platform/ui/core/message_queue.h"
#include "platform/ui/core/window.h"
#include "platform/ui/gdi/gdi.h"

#include <gtest/gtest.h>

namespace platform::testing {
namespace {

using ProgressBarTest = ControlFixture;

TEST_F(ProgressBarTest, ThePositionStaysInsideTheRange) {
    HWND bar = Create(PROGRESS_CLASS, 0, u"", 1, RECT{0, 0, 102, 12});
    struct Step {
        UINT message;
        WPARAM wParam;
        LPARAM lParam;
        LRESULT answer;
        LRESULT position;
    };
    // The answer column holds the previous value of whatever the message sets, not the new one:
    // PBM_SETSTEP answers 10, the default step, and PBM_SETRANGE32 the old range packed into one
    // number.
    const Step steps[] = {
        {PBM_SETPOS, 40, 0, 0, 40},
        {PBM_SETPOS, 140, 0, 40, 100},       // above the range: the end
        {PBM_DELTAPOS, static_cast<WPARAM>(-30), 0, 100, 70},
        {PBM_SETRANGE32, 0, 50, MAKELRESULT(0, 100), 50}, // the range shrinks under it
        {PBM_SETSTEP, 20, 0, 10, 50},
        {PBM_STEPIT, 0, 0, 50, 20},          // past the end starts again
        {PBM_SETRANGE, 0, MAKELPARAM(10, 20), MAKELRESULT(0, 50), 20},
        {PBM_SETPOS, 5, 0, 20, 10},
    };
    for (const Step& step : steps) {
        EXPECT_EQ(SendMessageW(bar, step.message, step.wParam, step.lParam), step.answer) << step.message;
        EXPECT_EQ(SendMessageW(bar, PBM_GETPOS, 0, 0), step.position) << step.message;
    }
    PBRANGE range{};
    // With TRUE as wParam the answer is the lower end; the structure receives both.
    EXPECT_EQ(SendMessageW(bar, PBM_GETRANGE, TRUE, reinterpret_cast<LPARAM>(&range)), 10);
    EXPECT_EQ(range.iHigh, 20);
}

TEST_F(ProgressBarTest, MovesBeyondWhatANumberHoldsLandInsideTheRange) {
    HWND bar = Create(PROGRESS_CLASS, 0, u"", 1, RECT{0, 0, 102, 12});
    constexpr WPARAM Most = 0x7FFFFFFF;
    // Cast to int by the control, this is the lowest int, -2147483648, so as a delta it moves the
    // position down.
    constexpr WPARAM Least = 0x80000000;
    struct Step {
        UINT message;
        WPARAM wParam;
        LPARAM lParam;
        LRESULT position;
    };
    // The wrap to -16 can be followed by hand: 2147483632 + 2147483647 is 4294967279, which is
    // 2147483632 past the upper end, and the lowest int plus that is -16. The sums only come out
    // right in a type wider than int.
    const Step steps[] = {
        {PBM_SETPOS, 50, 0, 50},
        {PBM_DELTAPOS, Most, 0, 100},
        {PBM_DELTAPOS, Least, 0, 0},
        {PBM_SETRANGE32, Least, static_cast<LPARAM>(Most), 0},
        {PBM_SETPOS, 0x7FFFFFF0, 0, 0x7FFFFFF0},
        {PBM_SETSTEP, Most, 0, 0x7FFFFFF0},
        {PBM_STEPIT, 0, 0, -16},  // past the end: from the beginning, by what was left over
        {PBM_DELTAPOS, Most, 0, 0x7FFFFFEF},
        {PBM_DELTAPOS, Most, 0, 0x7FFFFFFF},
        {PBM_DELTAPOS, Least, 0, -1},
        {PBM_DELTAPOS, Least, 0, -0x7FFFFFFFLL - 1},
    };
    for (const Step& step : steps) {
        SendMessageW(bar, step.message, step.wParam, step.lParam);
        EXPECT_EQ(SendMessageW(bar, PBM_GETPOS, 0, 0), step.position) << step.message;
    }
}

TEST_F(ProgressBarTest, TheBarIsFilledUpToThePosition) {
    HWND bar = Create(PROGRESS_CLASS, 0, u"", 1, RECT{0, 0, 102, 12});
    SendMessageW(bar, PBM_SETPOS, 25, 0);
    SendMessageW(bar, PBM_SETBARCOLOR, 0, RGB(0, 160, 0));
    const auto fills = CallsOf(Drawing(bar), "FillRect");
    // The background is filled first and the bar over it, so fills[1] is the bar.
    ASSERT_EQ(fills.size(), 2u);
    EXPECT_EQ(fills[0].color, GetSysColor(COLOR_BTNFACE));
    EXPECT_EQ(fills[1].color, RGB(0, 160, 0));
    EXPECT_EQ(fills[1].rect.left, 1);
    EXPECT_EQ(fills[1].rect.right, 26);

    HWND vertical = Create(PROGRESS_CLASS, PBS_VERTICAL, u"", 2, RECT{0, 0, 12, 102});
    SendMessageW(vertical, PBM_SETPOS, 50, 0);
    const auto up = CallsOf(Drawing(vertical), "FillRect");
    ASSERT_EQ(up.size(), 2u);
    EXPECT_EQ(up[1].rect.bottom, 101);
    // Half of the 100 inner pixels, measured up from the bottom edge: 101 - 50 = 51.
    EXPECT_EQ(up[1].rect.top, 51);
}

TEST_F(ProgressBarTest, LaidOutRightToLeftTheBarFillsFromTheRight) {
    for (const DWORD layout : {DWORD{0}, DWORD{WS_EX_LAYOUTRTL}}) {
        HWND bar = Create(PROGRESS_CLASS, 0, u"", 3, RECT{0, 0, 102, 12}, layout);
        SendMessageW(bar, PBM_SETPOS, 25, 0);
        const auto fills = CallsOf(Drawing(bar), "FillRect");
        ASSERT_EQ(fills.size(), 2u) << layout;
        // Mirrored inside 1..101, the span 1..26 becomes 76..101, with its width of 25 unchanged.
        EXPECT_EQ(fills[1].rect.left, layout != 0 ? 76 : 1) << layout;
        EXPECT_EQ(fills[1].rect.right, layout != 0 ? 101 : 26) << layout;
        // A vertical bar fills from the bottom either way.
        HWND vertical = Create(PROGRESS_CLASS, PBS_VERTICAL, u"", 4, RECT{0, 0, 12, 102}, layout);
        SendMessageW(vertical, PBM_SETPOS, 50, 0);
        const auto up = CallsOf(Drawing(vertical), "FillRect");
        ASSERT_EQ(up.size(), 2u);
        // The vertical bar takes the full inner width, so mirroring leaves its left edge at 1.
        EXPECT_EQ(up[1].rect.left, 1);
        EXPECT_EQ(up[1].rect.top, 51);
        DestroyWindow(bar);
        DestroyWindow(vertical);
    }
}

} // namespace
} // namespace platform::testing
