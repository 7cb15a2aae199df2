/*
 * Drives the keypad with real edit and button windows and checks its grid, skin, shuffling, typing
 * and slide. The fixture supplies the target edit, the toggle button and an owner frame, and each
 * test creates its own pad on them. As the captions are random, tests look up a key by what it
 * shows before clicking it. Slides wait on a manual clock, so toggling goes through a helper that
 * moves that clock from a second thread.
 */
#include "tessaro/ui/framework/pin_code_dialog.h"

#include "platform/ui/controls/control_messages.h"
#include "platform/ui/core/window.h"
#include "platform/ui/core/window_tree.h"
#include "platform/ui/gdi/window_surfaces.h"
#include "platform/ui/kits/skin_kit.h"
#include "platform/ui/kits/test_support/kit_frame.h"
#include "platform/ui/core/test_support/sample_resources.h"
#include "platform/ui/mfc/test_support/test_driver.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>
#include <set>
#include <string>

namespace {

using platform::testing::KitFrame;
using platform::testing::TestDriver;

// Member order matters: the driver is built before the frame, and the frame before the constructor
// body makes its two child windows. Destruction runs the other way, so the driver outlives them.
class PinCodeDialogTest : public ::testing::Test {
protected:
    PinCodeDialogTest() {
        edit.Attach(CreateWindowExW(0, u"Edit", u"", WS_CHILD | WS_VISIBLE | ES_AUTOHSCROLL, 10, 10, 150, 22,
                                    owner.m_hWnd, reinterpret_cast<HMENU>(INT_PTR{1001}), nullptr, nullptr));
        toggle.Attach(CreateWindowExW(0, u"Button", u">", WS_CHILD | WS_VISIBLE, 165, 10, 20, 22, owner.m_hWnd,
                                      reinterpret_cast<HMENU>(INT_PTR{1002}), nullptr, nullptr));
    }
    ~PinCodeDialogTest() override {
        // The wrappers let go of their handles before they are destroyed; both windows are
        // children of the owner frame.
        edit.Detach();
        toggle.Detach();
    }

    // The captions of the keys, row by row.
    std::u16string Layout(const CPinCodeDialog& pad) {
        std::u16string layout;
        // The ids follow the places on the pad, so the bottom row reads 129, 128, 130 and not in
        // numeric order.
        for (int id : {119, 120, 121, 122, 123, 124, 125, 126, 127, 129, 128, 130})
            layout += pad.GetDlgItemText(id);
        return layout;
    }

    // The key that shows `caption` now.
    UINT KeyShowing(const CPinCodeDialog& pad, const std::u16string& caption) {
        for (UINT id = 119; id <= 130; ++id)
            if (pad.GetDlgItemText(static_cast<int>(id)) == caption)
                return id;
        // Zero is no key's id, so callers can tell a missing caption from a found key.
        return 0;
    }

    // Toggles while another thread moves the manual clock `tick` ms at a time, so the
    // slide, which waits on the layer's clock, comes to its end. Answers the time it took.
    std::uint64_t Toggle(CPinCodeDialog& pad, std::uint64_t tick = 20) {
        // ToggleKeypad does not return until the slide is over, so the clock has to be moved from
        // elsewhere. The time is read before the mover is told to stop, and the join must come
        // before the return because the thread uses this function's locals.
        std::atomic<bool> done = false;
        const std::uint64_t start = driver.Clock().NowMilliseconds();
        std::thread mover([&] {
            while (!done) {
                // Only the first effect window seen is kept, until a test sets slide back to null.
                // It is caught here, while the slide runs, because the window is gone once the
                // toggle returns.
                if (const CWindowAnima* effect = pad.WindowEffect(); effect && !slide)
                    slide = effect->EffectWindow();
                driver.Clock().Advance(tick);
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            }
        });
        pad.ToggleKeypad();
        const std::uint64_t took = driver.Clock().NowMilliseconds() - start;
        done = true;
        mover.join();
        return took;
    }

    // Atomic because the mover thread writes it while the test thread reads it.
    std::atomic<HWND> slide = nullptr;
    TestDriver driver;
    KitFrame owner;
    CWnd edit;
    CWnd toggle;
};

TEST_F(PinCodeDialogTest, TheKeysStandInAFourByThreeGridOfFixedPlaces) {
    CPinCodeDialog pad(&edit, &toggle, &owner);
    ASSERT_TRUE(pad.Create(CPinCodeDialog::IDD, &owner));
    RECT window{};
    GetWindowRect(pad.m_hWnd, &window);
    EXPECT_EQ(window.right - window.left, 114);
    EXPECT_EQ(window.bottom - window.top, 115);
    const UINT rows[4][3] = {{119, 120, 121}, {122, 123, 124}, {125, 126, 127}, {129, 128, 130}};
    for (int row = 0; row < 4; ++row)
        for (int column = 0; column < 3; ++column) {
            RECT key{};
            GetWindowRect(GetDlgItem(pad.m_hWnd, static_cast<int>(rows[row][column])), &key);
            POINT topLeft{key.left, key.top};
            ScreenToClient(pad.m_hWnd, &topLeft);
            // The pitch is key plus gap: 28 + 5 across and 20 + 5 down. Key 124, in row 1 and
            // column 2, starts at 76, 35 and ends at 104, which leaves the margin of 10 before the
            // right edge at 114.
            EXPECT_EQ(topLeft.x, 10 + 33 * column) << rows[row][column];
            EXPECT_EQ(topLeft.y, 10 + 25 * row) << rows[row][column];
            EXPECT_EQ(key.right - key.left, 28);
            EXPECT_EQ(key.bottom - key.top, 20);
        }
    // Creating the pad is enough to show it; no toggle has happened yet.
    EXPECT_TRUE(pad.IsShown());
    EXPECT_TRUE(toggle.GetWindowText() == u"<");
    pad.DestroyWindow();
}

TEST_F(PinCodeDialogTest, WithTheProgramsSkinTheKeypadTakesTheDialogSkin) {
    ASSERT_TRUE(platform::testing::UseRepositoryResources());
    // The skin has to be loaded before Create, because OnInitDialog is where the pad asks for it.
    ASSERT_TRUE(SkinStart(nullptr, u"IHM", nullptr, nullptr));
    ASSERT_TRUE(SkinLoadFromResource(nullptr, u"TOLVANEV9SKIN", u"SKINMAGIC"));
    CPinCodeDialog pad(&edit, &toggle, &owner);
    ASSERT_TRUE(pad.Create(CPinCodeDialog::IDD, &owner));
    EXPECT_TRUE(SkinWindowSkin(pad.m_hWnd) == u"DialogTolvane");
    pad.DestroyWindow();
    SkinStop();
}

TEST_F(PinCodeDialogTest, EveryShuffleIsFreshEvenWithinOneSecond) {
    CPinCodeDialog pad(&edit, &toggle, &owner);
    ASSERT_TRUE(pad.Create(CPinCodeDialog::IDD, &owner));
    std::set<std::u16string> layouts;
    std::u16string labels = u"0123456789*#";
    // Sorted, any complete layout equals the sorted labels, so a lost or doubled caption shows up
    // whatever the order.
    std::sort(labels.begin(), labels.end());
    // The clock stands still: a time seed would give one layout twenty times.
    for (int shuffle = 0; shuffle < 20; ++shuffle) {
        pad.Randomized();
        std::u16string layout = Layout(pad);
        layouts.insert(layout);
        std::sort(layout.begin(), layout.end());
        EXPECT_TRUE(layout == labels) << "every label once";
    }
    // One repeat is tolerated. With 12! (479001600) orders, even a single one among twenty
    // shuffles is very unlikely.
    EXPECT_GE(layouts.size(), 19u);
    pad.DestroyWindow();
}

TEST_F(PinCodeDialogTest, AKeyInsertsItsCaptionAtTheCaretOrOverTheSelection) {
    CPinCodeDialog pad(&edit, &toggle, &owner);
    ASSERT_TRUE(pad.Create(CPinCodeDialog::IDD, &owner));
    // Text and selection before, the caption pressed, then text and caret after. The last case
    // gives the selection backwards: 3 to 1 still covers "23", so "5" leaves "154" with the caret
    // at 2.
    const struct {
        std::u16string text;
        DWORD start, end;
        std::u16string key;
        std::u16string after;
        DWORD caret;
    } cases[] = {
        {u"1234", 2, 2, u"7", u"12734", 3},   {u"1234", 1, 3, u"*", u"1*4", 2},
        {u"", 0, 0, u"#", u"#", 1},            {u"1234", 4, 4, u"0", u"12340", 5},
        {u"1234", 3, 1, u"5", u"154", 2},
    };
    for (const auto& c : cases) {
        edit.SetWindowText(c.text);
        edit.SendMessage(EM_SETSEL, c.start, static_cast<LPARAM>(c.end));
        const UINT key = KeyShowing(pad, c.key);
        ASSERT_NE(key, 0u);
        driver.ClickItem(pad.m_hWnd, static_cast<int>(key));
        EXPECT_TRUE(edit.GetWindowText() == c.after) << c.caret;
        DWORD start = 0;
        DWORD end = 0;
        edit.SendMessage(EM_GETSEL, reinterpret_cast<WPARAM>(&start), reinterpret_cast<LPARAM>(&end));
        // The caret ends just behind the new character with nothing selected, so the next key
        // carries on from there.
        EXPECT_EQ(start, c.caret);
        EXPECT_EQ(end, start);
    }
    // Without a target the keys do nothing.
    pad.SetTargetEdit(nullptr);
    // The target is looked at on every press, so clearing it counts at once for a pad already
    // open.
    edit.SetWindowText(u"12");
    driver.ClickItem(pad.m_hWnd, 119);
    EXPECT_TRUE(edit.GetWindowText() == u"12");
    pad.DestroyWindow();
}

TEST_F(PinCodeDialogTest, TheTargetsLengthLimitHoldsForTheKeysToo) {
    CPinCodeDialog pad(&edit, &toggle, &owner);
    ASSERT_TRUE(pad.Create(CPinCodeDialog::IDD, &owner));
    // The limit leaves room for exactly one more character: "9" at position 1 turns "123" into
    // "1923".
    edit.SendMessage(EM_LIMITTEXT, 4, 0);
    edit.SetWindowText(u"123");
    edit.SendMessage(EM_SETSEL, 1, 1);
    driver.ClickItem(pad.m_hWnd, static_cast<int>(KeyShowing(pad, u"9")));
    EXPECT_TRUE(edit.GetWindowText() == u"1923");
    // Full: a further key changes nothing, but a selection still makes room.
    driver.ClickItem(pad.m_hWnd, static_cast<int>(KeyShowing(pad, u"8")));
    EXPECT_TRUE(edit.GetWindowText() == u"1923");
    // Selecting "19" frees two places: "23" remains, "7" goes in at 0, and the caret stands at 1.
    edit.SendMessage(EM_SETSEL, 0, 2);
    driver.ClickItem(pad.m_hWnd, static_cast<int>(KeyShowing(pad, u"7")));
    EXPECT_TRUE(edit.GetWindowText() == u"723");
    DWORD start = 0;
    DWORD end = 0;
    edit.SendMessage(EM_GETSEL, reinterpret_cast<WPARAM>(&start), reinterpret_cast<LPARAM>(&end));
    EXPECT_EQ(start, 1u);
    EXPECT_EQ(end, 1u);
    pad.DestroyWindow();
}

TEST_F(PinCodeDialogTest, HidingAndShowingShufflesAgainAndKeepsTheTyping) {
    CPinCodeDialog pad(&edit, &toggle, &owner);
    ASSERT_TRUE(pad.Create(CPinCodeDialog::IDD, &owner));
    edit.SetWindowText(u"42");
    std::set<std::u16string> layouts{Layout(pad)};
    for (int round = 0; round < 5; ++round) {
        // The pad starts out shown, so the first toggle of each round hides it and the second
        // brings it back reshuffled.
        Toggle(pad);
        EXPECT_FALSE(pad.IsShown());
        EXPECT_FALSE(pad.IsWindowVisible());
        EXPECT_TRUE(toggle.GetWindowText() == u">");
        Toggle(pad);
        EXPECT_TRUE(pad.IsShown());
        EXPECT_TRUE(pad.IsWindowVisible());
        EXPECT_TRUE(toggle.GetWindowText() == u"<");
        layouts.insert(Layout(pad));
    }
    // Six layouts were collected, the one from Create and one per round, so this too allows a
    // single repeat.
    EXPECT_GE(layouts.size(), 5u);
    EXPECT_TRUE(edit.GetWindowText() == u"42");
    pad.DestroyWindow();
}

TEST_F(PinCodeDialogTest, TheKeypadSlidesInAndOutInSevenPixelStripsEveryTwentyMilliseconds) {
    CPinCodeDialog pad(&edit, &toggle, &owner);
    ASSERT_TRUE(pad.Create(CPinCodeDialog::IDD, &owner));
    // Without an effect the toggles would finish at once and there would be no strips to check.
    ASSERT_NE(pad.WindowEffect(), nullptr);
    // Hiding must come first, since the pad is visible after Create.
    for (const bool show : {false, true}) {
        SCOPED_TRACE(show ? "out" : "in");
        // Cleared so that the helper catches this round's effect window and not the one from the
        // round before.
        slide = nullptr;
        // 114 px in strips of 7: 17 steps of 20 ms, after 10 ms to take what lies behind.
        const std::uint64_t took = Toggle(pad, 5);
        // At least 10 + 17 * 20 = 350 ms must pass. The upper bound is three times that, because
        // the mover advances the clock without waiting for the slide to keep up.
        EXPECT_GE(took, 10u + 17 * 20);
        EXPECT_LT(took, 3 * (10u + 17 * 20));
        EXPECT_EQ(pad.IsWindowVisible(), show);
        ASSERT_NE(slide.load(), nullptr);
        EXPECT_FALSE(IsWindow(slide));
        // The effect window no longer exists, but the calls recorded under its handle can still be
        // read.
        std::vector<RECT> strips;
        for (const auto& call : *platform::RecordedWindowCalls(slide))
            if (call.function == "BitBlt")
                strips.push_back(call.rect);
        // The whole picture first; then it goes in from the right edge and comes out from the left one.
        const auto plan = WindowAnimaSteps(show, 1, 114, 115, 7);
        // The first copy is the whole picture, so step i of the plan is compared with copy i + 1.
        // Further copies after the plan are allowed.
        ASSERT_GE(strips.size(), 1 + plan.size());
        for (std::size_t i = 0; i < plan.size(); ++i) {
            const RECT& want = plan[i][0];
            const RECT& got = strips[1 + i];
            EXPECT_TRUE(got.left == want.left && got.right == want.right && got.top == 0 && got.bottom == 115) << i;
        }
    }
    pad.DestroyWindow();
}

} // namespace
