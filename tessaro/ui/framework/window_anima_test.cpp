/*
 * Checks the strip plans as plain rectangles first, then plays whole effects and compares the
 * BitBlt calls recorded for the effect window with those plans. The fixture's Play runs the effect
 * on the test's thread while a second thread moves the manual clock, since the effect would
 * otherwise wait for ever. A recorded effect reads as one opening picture, one call for each strip
 * and, for a show that restores, a closing background. Most expected sizes follow from a 40 x 30
 * window and strips of 7.
 */
#include "tessaro/ui/framework/window_anima.h"

#include "platform/ui/core/window.h"
#include "platform/ui/core/window_tree.h"
#include "platform/ui/gdi/window_surfaces.h"
#include "platform/ui/kits/test_support/kit_frame.h"
#include "platform/ui/mfc/test_support/test_driver.h"
#include "tessaro/ui/framework/test_support/drawing_checks.h"

#include "platform/ui/controls/test_support/coloured_window.h"
#include "platform/ui/gdi/gdi.h"
#include "platform/ui/gdi/system_metrics.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

namespace {

using platform::testing::KitFrame;
using platform::testing::TestDriver;
using tvn::uitest::Same;

// How many strips of all steps cover each column (or row) of the window.
std::vector<int> Coverage(const std::vector<std::vector<RECT>>& steps, bool across, int length) {
    // Indexes by pixel without a bounds check, so it relies on the strips being clipped to
    // `length`.
    std::vector<int> covered(static_cast<std::size_t>(length), 0);
    for (const auto& step : steps)
        for (const RECT& strip : step)
            for (int at = across ? strip.left : strip.top; at < (across ? strip.right : strip.bottom); ++at)
                ++covered[static_cast<std::size_t>(at)];
    return covered;
}

// Pins down the direction of each kind by its first and last step. 16 strips of 7 cover 112
// pixels, so both 114 and 115 need a 17th, which is 2 or 3 wide.
TEST(WindowAnimaSteps, EachKindMovesItsWayAndCoversTheWholeWindow) {
    // The keypad: 114 x 115, strips of 7.
    constexpr int W = 114;
    // An odd height makes the two halves of kind 5 unequal, 57 and 58 rows, so the last show step
    // has a strip of 1 row at the top and one of 2 at the bottom.
    constexpr int H = 115;
    // Kind 4 shown starts at the centre line, 57: the first step is 50 to 57 and 57 to 64. Its
    // ninth step is clipped at both edges to 0 to 1 and 113 to 114.
    const struct {
        bool show;
        int kind;
        std::size_t steps;
        std::vector<RECT> first;
        std::vector<RECT> last;
    } cases[] = {
        {true, 0, 17, {{107, 0, 114, H}}, {{0, 0, 2, H}}},
        {true, 1, 17, {{0, 0, 7, H}}, {{112, 0, 114, H}}},
        {true, 2, 17, {{0, 108, W, 115}}, {{0, 0, W, 3}}},
        {true, 3, 17, {{0, 0, W, 7}}, {{0, 112, W, 115}}},
        {true, 4, 9, {{50, 0, 57, H}, {57, 0, 64, H}}, {{0, 0, 1, H}, {113, 0, 114, H}}},
        {true, 5, 9, {{0, 50, W, 57}, {0, 57, W, 64}}, {{0, 0, W, 1}, {0, 113, W, 115}}},
        {false, 0, 17, {{0, 0, 7, H}}, {{112, 0, 114, H}}},
        {false, 1, 17, {{107, 0, 114, H}}, {{0, 0, 2, H}}},
        {false, 2, 17, {{0, 108, W, 115}}, {{0, 0, W, 3}}},
        {false, 3, 17, {{0, 0, W, 7}}, {{0, 112, W, 115}}},
        {false, 4, 9, {{0, 0, 7, H}, {107, 0, 114, H}}, {{56, 0, 63, H}, {51, 0, 58, H}}},
        {false, 5, 9, {{0, 0, W, 7}, {0, 108, W, 115}}, {{0, 56, W, 63}, {0, 52, W, 59}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << (c.show ? "show " : "hide ") << c.kind);
        const auto steps = WindowAnimaSteps(c.show, c.kind, W, H, 7);
        ASSERT_EQ(steps.size(), c.steps);
        ASSERT_EQ(steps.front().size(), c.first.size());
        for (std::size_t i = 0; i < c.first.size(); ++i)
            EXPECT_TRUE(Same(steps.front()[i], c.first[i])) << i;
        ASSERT_EQ(steps.back().size(), c.last.size());
        for (std::size_t i = 0; i < c.last.size(); ++i)
            EXPECT_TRUE(Same(steps.back()[i], c.last[i])) << i;
        const bool across = c.kind == 0 || c.kind == 1 || c.kind == 4;
        for (const RECT& strip : steps[3]) // strips span the other side whole
            EXPECT_TRUE(across ? (strip.top == 0 && strip.bottom == H) : (strip.left == 0 && strip.right == W));
        // At least once rather than exactly once, because the last hide step of kinds 4 and 5
        // overlaps in the middle.
        const auto covered = Coverage(steps, across, across ? W : H);
        for (std::size_t at = 0; at < covered.size(); ++at)
            EXPECT_GE(covered[at], 1) << "never drawn: " << at;
    }
}

TEST(WindowAnimaSteps, AStripAsLargeAsTheWindowIsOneStepAndOddKindsDrawNothing) {
    for (bool show : {true, false})
        for (int kind = 0; kind <= 5; ++kind) {
            // Starts at exactly 40, the longer side, so that every strip here is enough for both
            // columns and rows.
            for (int strip : {40, 41, 60, 500}) {
                const auto steps = WindowAnimaSteps(show, kind, 40, 30, strip);
                ASSERT_EQ(steps.size(), 1u) << show << kind << " " << strip;
                const bool across = kind == 0 || kind == 1 || kind == 4;
                for (int covered : Coverage(steps, across, across ? 40 : 30))
                    EXPECT_GE(covered, 1);
            }
            // One-pixel strips: 40 columns, 30 rows, and for the kinds working on two halves 40 /
            // 2 = 20 and 30 / 2 = 15.
            const std::size_t perKind[] = {40, 40, 30, 30, 20, 15};
            // A strip of 0 or less counts as 1 px rather than looping for ever.
            EXPECT_EQ(WindowAnimaSteps(show, kind, 40, 30, 0).size(), perKind[kind]);
        }
    // Kind 6 is turned into one of the six by ChooseKind before the plan is made; the plan itself
    // does not know it.
    for (int kind : {-1, 6, 7})
        EXPECT_TRUE(WindowAnimaSteps(true, kind, 40, 30, 7).empty());
    EXPECT_TRUE(WindowAnimaSteps(true, 1, 0, 30, 7).empty());
}

// Gives each test a visible 40 x 30 popup at (200, 100) and a way to play effects on it under a
// manual clock.
class WindowAnimaTest : public ::testing::Test {
protected:
    WindowAnimaTest() {
        window.Attach(CreateWindowExW(0, u"Static", u"", WS_POPUP | WS_VISIBLE, 200, 100, 40, 30, nullptr, nullptr,
                                      nullptr, nullptr));
    }
    ~WindowAnimaTest() override {
        // Detach takes the handle out of the CWnd, so the window is destroyed here and the object
        // is left without one.
        if (window.m_hWnd)
            DestroyWindow(window.Detach());
    }

    // What one effect left behind: its length in manual milliseconds, the last effect window seen,
    // and that window's BitBlt calls in order.
    struct Run {
        std::uint64_t took = 0;
        HWND overlay = nullptr;
        std::vector<platform::DrawCall> blits;
    };

    // Plays an effect on the test's thread while another moves the manual clock 1 ms at a time.
    template <typename Effect>
    Run Play(CWindowAnima& anima, Effect effect) {
        Run run;
        std::atomic<bool> done = false;
        // Written by the clock thread and read by the test's thread, hence atomic, like `done`.
        std::atomic<HWND> seen = nullptr;
        const std::uint64_t start = driver.Clock().NowMilliseconds();
        std::thread mover([&] {
            while (!done) {
                // EffectWindow goes back to null when the effect ends, so the last handle that was
                // not null is kept.
                if (HWND overlay = anima.EffectWindow())
                    seen = overlay;
                driver.Clock().Advance(1);
                // Two real milliseconds for each manual one, which gives the effect's 1 ms polling
                // a chance to look between ticks.
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            }
        });
        effect();
        // Read before the clock thread is stopped, as the clock goes on moving until the join.
        run.took = driver.Clock().NowMilliseconds() - start;
        // Must be set before the join, or the thread would loop on and the join never return.
        done = true;
        mover.join();
        run.overlay = seen;
        if (run.overlay)
            for (const auto& call : *platform::RecordedWindowCalls(run.overlay))
                if (call.function == "BitBlt")
                    run.blits.push_back(call);
        return run;
    }

    // Declared before `window`, so it is set up before the window and outlives it.
    TestDriver driver;
    CWnd window;
};

TEST_F(WindowAnimaTest, ShowDrawsTheStripsStepByStepOverTheWindowsPlaceThenShowsIt) {
    CWindowAnima anima(&window, 0);
    // 40 columns by 7 make six steps of one strip each, the last one 5 wide.
    const auto plan = WindowAnimaSteps(true, 1, 40, 30, 7);
    ASSERT_EQ(plan.size(), 6u);
    const Run run = Play(anima, [&] { anima.ShowEffect(1, 7, 20); });
    ASSERT_NE(run.overlay, nullptr);
    EXPECT_FALSE(IsWindow(run.overlay));
    EXPECT_TRUE(IsWindowVisible(window.m_hWnd));
    // 10 ms for the background, then 20 ms a step, on the layer's clock.
    EXPECT_GE(run.took, 10u + 6 * 20);
    // Loose above: the clock moves while the effect looks at it only now and then.
    EXPECT_LT(run.took, 3 * (10u + 6 * 20));
    // The background first, a strip a step, the background back before the window shows.
    ASSERT_EQ(run.blits.size(), 1 + plan.size() + 1);
    for (std::size_t i = 0; i < plan.size(); ++i) {
        EXPECT_TRUE(Same(run.blits[1 + i].rect, plan[i][0])) << i;
        EXPECT_TRUE(Same(run.blits[1 + i].sourceRect, plan[i][0])) << i;
        EXPECT_EQ(run.blits[1 + i].flags, SRCCOPY);
    }
    // The strips come from the window's image and the opening picture from the background, so
    // their source DCs must differ.
    EXPECT_NE(run.blits[1].source, run.blits[0].source);
}

TEST_F(WindowAnimaTest, HideWipesTheImageAwayAndLeavesTheWindowHidden) {
    for (int kind : {0, 1, 2, 3, 4, 5}) {
        SCOPED_TRACE(kind);
        // The previous round left the window hidden; it has to be back before the constructor
        // takes its picture.
        window.ShowWindow(SW_SHOW);
        CWindowAnima anima(&window, 0);
        const auto plan = WindowAnimaSteps(false, kind, 40, 30, 7);
        const Run run = Play(anima, [&] { anima.HideEffect(kind, 7, 5); });
        ASSERT_NE(run.overlay, nullptr);
        EXPECT_FALSE(IsWindow(run.overlay));
        EXPECT_FALSE(IsWindowVisible(window.m_hWnd));
        EXPECT_GE(run.took, 10 + plan.size() * 5);
        EXPECT_LT(run.took, 3 * (10 + plan.size() * 5));
        // Kinds 4 and 5 draw two strips a step, so the plan is flattened to match the sequence of
        // calls.
        std::vector<RECT> strips;
        for (const auto& step : plan)
            strips.insert(strips.end(), step.begin(), step.end());
        // The window's image first, then the background strip by strip.
        ASSERT_EQ(run.blits.size(), 1 + strips.size());
        EXPECT_TRUE(Same(run.blits[0].rect, RECT{0, 0, 40, 30}));
        for (std::size_t i = 0; i < strips.size(); ++i) {
            EXPECT_TRUE(Same(run.blits[1 + i].rect, strips[i])) << i;
            EXPECT_NE(run.blits[1 + i].source, run.blits[0].source);
        }
    }
}

// What a hide uncovers is what lies under the window: here a red window of the program
// under its right half, the desktop under its left; not hidden first (0x40), the window
// itself.
TEST_F(WindowAnimaTest, TheBackgroundIsWhatTheScreenShowsUnderTheWindow) {
    platform::testing::MessageLog log;
    // The red window starts at x = 220 and ours at 200, so column 5 lies over the desktop and
    // column 30 over red.
    HWND under = platform::testing::CreateColouredWindow(log, RGB(255, 0, 0), RECT{220, 100, 320, 200});
    for (const DWORD options : {DWORD{0}, DWORD{0x40}}) {
        window.ShowWindow(SW_SHOW);
        CWindowAnima anima(&window, options);
        // A strip as wide as the window makes a single step, which leaves two calls: the image,
        // then the whole background.
        const Run run = Play(anima, [&] { anima.HideEffect(0, 40, 1); });
        ASSERT_EQ(run.blits.size(), 2u) << options;
        // This DC belongs to `anima`, so its pixels can only be read while that object lives.
        HDC background = run.blits[1].source;
        if (options == 0) {
            EXPECT_EQ(GetPixel(background, 5, 5), GetSysColor(COLOR_BACKGROUND));
            EXPECT_EQ(GetPixel(background, 30, 20), RGB(255, 0, 0));
        } else {
            // Not hidden first, the window is in its own background.
            EXPECT_EQ(GetPixel(background, 5, 5), GetSysColor(COLOR_BTNFACE));
        }
    }
    DestroyWindow(under);
}

// Option 0x20 keeps the effect out of the taskbar: here a top panel down to y = 115
// over a window from y = 100 to 130. Without it the effect covers the whole window.
TEST_F(WindowAnimaTest, WithTheTaskbarKeptOutTheStripsStayInTheWorkArea) {
    // The screen size and work area are set outside the fixture, which is why they are reset at
    // the end.
    platform::SetScreenSize(1000, 800);
    platform::SetWorkArea(RECT{0, 115, 1000, 800});
    for (const DWORD options : {DWORD{0}, DWORD{0x20}}) {
        window.ShowWindow(SW_SHOW);
        CWindowAnima anima(&window, options);
        const Run run = Play(anima, [&] { anima.HideEffect(0, 40, 1); });
        ASSERT_NE(run.overlay, nullptr) << options;
        ASSERT_EQ(run.blits.size(), 2u) << options;
        // In the window's coordinates, moved up by the part the panel covers.
        const POINT origin = run.blits[1].viewportOrigin;
        EXPECT_EQ(origin.x, 0) << options;
        EXPECT_EQ(origin.y, options != 0 ? -15 : 0) << options;
        // The strip keeps its full size in window coordinates; only the origin and the smaller
        // popup hold it below the panel.
        EXPECT_TRUE(Same(run.blits[1].rect, RECT{0, 0, 40, 30})) << options;
    }
    // A window wholly under the panel plays nothing, and a show still shows it at the end.
    window.MoveWindow(200, 50, 40, 30);
    window.ShowWindow(SW_HIDE);
    CWindowAnima covered(&window, 0x20);
    const Run run = Play(covered, [&] { covered.ShowEffect(1, 7, 20); });
    EXPECT_EQ(run.overlay, nullptr);
    EXPECT_TRUE(IsWindowVisible(window.m_hWnd));
    platform::ResetSystemMetrics();
}

// Without a window or an image there is no image DC, and Play returns before it creates an effect
// window.
TEST_F(WindowAnimaTest, AnEffectWithoutAWindowOrItsImageDoesNothing) {
    CWindowAnima none(nullptr, 0);
    none.ShowEffect(1, 7, 20);
    none.HideEffect(1, 7, 20);
    EXPECT_EQ(none.EffectWindow(), nullptr);
    CWindowAnima noImage(&window, 0x2);
    noImage.HideEffect(1, 7, 20);
    EXPECT_EQ(noImage.EffectWindow(), nullptr);
}

TEST_F(WindowAnimaTest, OptionsDecideHowAShowEffectEnds) {
    // 30 rows by 7 make five steps, so the cases below expect 7, 6, 7 and 6 calls.
    const std::size_t steps = WindowAnimaSteps(true, 3, 40, 30, 7).size();
    const struct {
        DWORD options;
        bool effectWindowStays;
        bool windowShown;
        std::size_t blits;
    } cases[] = {
        {0x0, false, true, 1 + steps + 1},
        {0x4, true, false, 1 + steps},
        {0x8, false, false, 1 + steps + 1},
        {0x10, false, true, 1 + steps},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.options);
        window.ShowWindow(SW_SHOW);
        HWND left = nullptr;
        {
            // Lives in an inner block so that its destructor has run before the last check, which
            // matters for 0x4, where the effect window outlasts the effect.
            CWindowAnima anima(&window, c.options);
            const Run run = Play(anima, [&] { anima.ShowEffect(3, 7, 5); });
            ASSERT_NE(run.overlay, nullptr);
            EXPECT_EQ(IsWindow(run.overlay) != FALSE, c.effectWindowStays);
            EXPECT_EQ(IsWindowVisible(window.m_hWnd) != FALSE, c.windowShown);
            EXPECT_EQ(run.blits.size(), c.blits);
            left = run.overlay;
        }
        EXPECT_FALSE(IsWindow(left)) << "gone with its effect object";
    }
}

// The kind is picked at random, so the calls only have to match one of the six plans.
TEST_F(WindowAnimaTest, KindSixPlaysOneOfTheSixKinds) {
    CWindowAnima anima(&window, 0);
    const Run run = Play(anima, [&] { anima.HideEffect(6, 7, 1); });
    bool matched = false;
    for (int kind = 0; kind <= 5; ++kind) {
        std::vector<RECT> strips;
        for (const auto& step : WindowAnimaSteps(false, kind, 40, 30, 7))
            strips.insert(strips.end(), step.begin(), step.end());
        // The count alone does not settle it: at this size kinds 0, 1, 4 and 5 all draw six
        // strips, so the rectangles are compared too.
        if (run.blits.size() != 1 + strips.size())
            continue;
        bool same = true;
        for (std::size_t i = 0; i < strips.size(); ++i)
            same = same && Same(run.blits[1 + i].rect, strips[i]);
        matched = matched || same;
    }
    EXPECT_TRUE(matched);
    EXPECT_FALSE(IsWindowVisible(window.m_hWnd));
}

} // namespace
