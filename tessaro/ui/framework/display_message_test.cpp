/*
 * Opens real message boxes and checks their buttons, answers, gating, skin, size and mirrored
 * layout. In the tests that call DoModal, a callback is registered with the TestDriver first,
 * because DoModal does not return until the box ends. The callback copies what it sees into locals
 * and ends the box, and most expectations run afterwards on those copies, when the window is gone.
 * The two right-to-left tests call Create instead, look at the box directly and destroy it
 * themselves.
 */
#include "tessaro/ui/framework/display_message.h"

#include "platform/ui/core/input_state.h"
#include "platform/ui/core/message_queue.h"
#include "platform/ui/core/test_support/recording_window.h"
#include "platform/ui/core/test_support/sample_resources.h"
#include "platform/ui/core/window.h"
#include "platform/ui/core/window_tree.h"
#include "platform/ui/gdi/recording_dc.h"
#include "platform/ui/gdi/system_metrics.h"
#include "platform/ui/mfc/test_support/test_driver.h"
#include "platform/ui/kits/skin_kit.h"
#include "tessaro/ui/framework/test_support/english_texts.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using platform::testing::TestDriver;

// The captions expected below are English, so the texts member has to live as long as the test.
class DisplayMessageTest : public ::testing::Test {
protected:
    // A fatal failure here keeps the test body from running, so no box is opened without its
    // resources.
    void SetUp() override { ASSERT_TRUE(platform::testing::UseRepositoryResources()); }
    tessaro::testing::EnglishTexts texts_;
};

struct Shown {
    bool visible[3];
    std::u16string captions[3];
};

// Call it while the box is open: the handles end with the box, and IsWindowVisible also needs the
// parent to be visible.
Shown ButtonsOf(HWND box) {
    Shown shown;
    for (int i = 0; i < 3; ++i) {
        HWND button = GetDlgItem(box, MessageLeftButton + i);
        shown.visible[i] = IsWindowVisible(button) != FALSE;
        shown.captions[i] = CWnd::FromHandle(button)->GetWindowText();
    }
    return shown;
}

TEST_F(DisplayMessageTest, EachModeShowsItsButtonsAndAnswersTheirResults) {
    struct Case {
        int mode;
        const char16_t* captions[3]; // nullptr: hidden
        // The 0 entries belong to hidden buttons and are not compared.
        int results[3];
    };
    const Case cases[] = {
        {0, {nullptr, nullptr, u"OK"}, {0, 0, IDOK}},
        {1, {nullptr, u"OK", u"Cancel"}, {0, IDOK, IDCANCEL}},
        {3, {u"Yes", u"No", u"Cancel"}, {IDYES, IDNO, IDCANCEL}},
        {4, {nullptr, u"Yes", u"No"}, {0, IDYES, IDNO}},
    };
    for (const Case& c : cases) {
        // A click ends the box, so each visible button gets a box of its own: 1 + 2 + 3 + 2 = 8
        // boxes over the four modes.
        for (int pressed = 0; pressed < 3; ++pressed) {
            if (c.captions[pressed] == nullptr)
                continue;
            TestDriver driver;
            // Filled by reference from inside DoModal and read after it returns, so it is declared
            // out here.
            Shown shown{};
            driver.WhenDialogAppears(MessageBoxTemplate, [&](HWND box) {
                shown = ButtonsOf(box);
                driver.ClickItem(box, MessageLeftButton + pressed);
            });
            CDisplayMessage box(c.mode, u"Question", u"", nullptr);
            EXPECT_EQ(box.DoModal(), c.results[pressed]) << c.mode << " " << pressed;
            for (int i = 0; i < 3; ++i) {
                // The whole row is checked at every press, the hidden buttons included.
                EXPECT_EQ(shown.visible[i], c.captions[i] != nullptr) << c.mode << " " << i;
                if (c.captions[i] != nullptr) {
                    EXPECT_EQ(shown.captions[i], c.captions[i]) << c.mode << " " << i;
                }
            }
        }
    }
}

// Enter on a box with OK alone ends it with OK, wherever the focus is in the box.
TEST_F(DisplayMessageTest, EnterEndsAnOkOnlyBoxWithOk) {
    for (const bool focusOnText : {false, true}) {
        SCOPED_TRACE(focusOnText);
        TestDriver driver;
        bool shown = false;
        bool stayed = false;
        driver.WhenDialogAppears(MessageBoxTemplate, [&](HWND box) {
            shown = true;
            // The edit is a control that could take Enter for itself, so this pass puts the focus
            // there before the key is pressed.
            if (focusOnText)
                SetFocus(GetDlgItem(box, MessageTextEdit));
            driver.PressKey(VK_RETURN);
            driver.RunUntilIdle();
            // IsWindow comes first because Enter may already have destroyed the box.
            stayed = IsWindow(box) && IsWindowVisible(box);
            // A box that stayed is ended as a person would, so that the test ends.
            if (stayed)
                driver.ClickItem(box, MessageRightButton);
        });
        CDisplayMessage box(0, u"Saved.", u"", nullptr);
        EXPECT_EQ(box.DoModal(), IDOK);
        // Without this, a callback that never ran would pass as a box that did not stay.
        EXPECT_TRUE(shown);
        EXPECT_FALSE(stayed);
    }
}

// Mode 2 has no row in the table, so ResultOf gives 0 and Finish returns without ending the
// dialog. Closing the window is then the way out, and it answers IDCANCEL.
TEST_F(DisplayMessageTest, AnUnknownModeGivesItsButtonsNoResultAndCloseCancels) {
    TestDriver driver;
    driver.WhenDialogAppears(MessageBoxTemplate, [&](HWND box) {
        driver.ClickItem(box, MessageRightButton);
        // The click has to be handled before the next line can tell whether the box survived it.
        driver.RunUntilIdle();
        EXPECT_TRUE(IsWindow(box));
        SendMessageW(box, WM_CLOSE, 0, 0);
    });
    CDisplayMessage box(2, u"Odd", u"", nullptr);
    EXPECT_EQ(box.DoModal(), IDCANCEL);
}

TEST_F(DisplayMessageTest, AcknowledgementGatesTheMainButton) {
    struct Case {
        int mode;
        // Written out here rather than asked of MainButton, so that a wrong entry in the table
        // shows up as a failure.
        int main;
        int answer;
    };
    for (const Case& c : {Case{0, MessageRightButton, IDOK}, Case{1, MessageMiddleButton, IDOK},
                          Case{3, MessageLeftButton, IDYES}, Case{4, MessageMiddleButton, IDYES}}) {
        TestDriver driver;
        std::u16string checkCaption;
        // Each starts at the opposite of what is expected, so a callback that did not run fails
        // the test.
        bool enabledAtFirst = true, enabledTicked = false, enabledUnticked = true, ignoredWhileDisabled = false;
        driver.WhenDialogAppears(MessageBoxTemplate, [&](HWND box) {
            HWND main = GetDlgItem(box, c.main);
            checkCaption = CWnd::FromHandle(GetDlgItem(box, MessageCheckBox))->GetWindowText();
            enabledAtFirst = IsWindowEnabled(main) != FALSE;
            // The driver's false answer is taken to mean that the click did not reach the disabled
            // button.
            ignoredWhileDisabled = !driver.ClickItem(box, c.main);
            driver.ClickItem(box, MessageCheckBox);
            // OnCheck must have run before the button's state is read.
            driver.RunUntilIdle();
            enabledTicked = IsWindowEnabled(main) != FALSE;
            driver.ClickItem(box, MessageCheckBox);
            driver.RunUntilIdle();
            enabledUnticked = IsWindowEnabled(main) != FALSE;
            // The third click leaves the box ticked. Without it Finish would turn the OK or Yes
            // into IDCANCEL, and the main button would be disabled anyway.
            driver.ClickItem(box, MessageCheckBox);
            driver.ClickItem(box, c.main);
        });
        CDisplayMessage box(c.mode, u"Read me", u"", nullptr);
        box.SetRequireAcknowledgement(true);
        EXPECT_EQ(box.DoModal(), c.answer) << c.mode;
        EXPECT_EQ(checkCaption, u"I have read this message.");
        EXPECT_FALSE(enabledAtFirst) << c.mode;
        EXPECT_TRUE(ignoredWhileDisabled) << c.mode;
        EXPECT_TRUE(enabledTicked) << c.mode;
        EXPECT_FALSE(enabledUnticked) << c.mode;
        // Finish copies the tick into the object before the window ends, so it can still be asked
        // after DoModal.
        EXPECT_EQ(box.GetCheckState(), 1);
    }
}

TEST_F(DisplayMessageTest, DoNotAskAgainKeepsTheButtonsEnabledAndReportsTheTick) {
    TestDriver driver;
    std::u16string checkCaption;
    driver.WhenDialogAppears(MessageBoxTemplate, [&](HWND box) {
        checkCaption = CWnd::FromHandle(GetDlgItem(box, MessageCheckBox))->GetWindowText();
        driver.ClickItem(box, MessageCheckBox);
        // In mode 4 the middle button is Yes, the one an acknowledgement would have gated.
        driver.ClickItem(box, MessageMiddleButton);
    });
    CDisplayMessage box(4, u"Again?", u"", nullptr);
    // Set before DoModal, because OnInitDialog reads the option once to choose the check box's
    // wording.
    box.SetDoNotAskAgain(true);
    EXPECT_EQ(box.DoModal(), IDYES);
    EXPECT_EQ(checkCaption, u"Do not ask again");
    EXPECT_EQ(box.GetCheckState(), 1);
}

TEST_F(DisplayMessageTest, WithTheProgramsSkinTheBoxIsSkinnedButNotItsText) {
    // The skin has to be running before the box opens, since OnInitDialog gives the dialog its
    // skin by name and takes the skin off the text.
    ASSERT_TRUE(SkinStart(nullptr, u"IHM", nullptr, nullptr));
    ASSERT_TRUE(SkinLoadFromResource(nullptr, u"TOLVANEV9SKIN", u"SKINMAGIC"));
    TestDriver driver;
    std::u16string skin;
    // Again the opposite of the expected answers: the text must turn out plain and the button
    // skinned.
    bool textSkinned = true, buttonSkinned = false;
    driver.WhenDialogAppears(MessageBoxTemplate, [&](HWND box) {
        skin = SkinWindowSkin(box);
        textSkinned = SkinHasSkinnedScrollBars(GetDlgItem(box, MessageTextEdit)) != FALSE;
        buttonSkinned = SkinHasSkinnedScrollBars(GetDlgItem(box, MessageRightButton)) != FALSE;
        driver.ClickItem(box, MessageRightButton);
    });
    CDisplayMessage box(0, u"Skinned", u"", nullptr);
    EXPECT_EQ(box.DoModal(), IDOK);
    EXPECT_TRUE(skin == u"DialogTolvane");
    // A long text keeps the standard scroll bar.
    EXPECT_FALSE(textSkinned);
    EXPECT_TRUE(buttonSkinned);
    SkinStop();
}

TEST_F(DisplayMessageTest, TheBoxIsSizedToItsTextAndTheButtonsSitOnItsBottom) {
    struct Case {
        std::u16string text;
        bool wide;
    };
    // Both long texts measure wider than 500 pixels, so their height starts from the line-count
    // estimate; the short one starts from its measured height.
    const Case cases[] = {{u"Short", false}, {std::u16string(400, u'W'), true},
                          {std::u16string(100000, u'x'), true}};
    for (const Case& c : cases) {
        TestDriver driver;
        RECT window{}, client{}, right{}, edit{}, check{};
        bool checkVisible = true;
        driver.WhenDialogAppears(MessageBoxTemplate, [&](HWND box) {
            // The places are read before the click, which ends the box and its controls.
            GetWindowRect(box, &window);
            GetClientRect(box, &client);
            GetWindowRect(GetDlgItem(box, MessageRightButton), &right);
            GetWindowRect(GetDlgItem(box, MessageTextEdit), &edit);
            checkVisible = IsWindowVisible(GetDlgItem(box, MessageCheckBox)) != FALSE;
            GetWindowRect(GetDlgItem(box, MessageCheckBox), &check);
            GetWindowRect(box, &window);
            driver.ClickItem(box, MessageRightButton);
        });
        CDisplayMessage box(0, c.text, u"", nullptr);
        EXPECT_EQ(box.DoModal(), IDOK);
        EXPECT_EQ(window.right - window.left, 500);
        const int height = window.bottom - window.top;
        // A text just over 500 wide counts as 500 / 500 + 2 = 3 lines, so at 13 pixels a line the
        // box is 189 high, above the 176 asked for here.
        if (c.wide)
            EXPECT_GT(height, 150 + 2 * 13);
        else
            EXPECT_GT(height, 150);
        EXPECT_EQ(right.right - right.left, 100);
        EXPECT_EQ(right.bottom - right.top, 25);
        // The edit gets all of the window's height but 107, whatever the text.
        EXPECT_EQ(edit.bottom - edit.top, height - 107);
        EXPECT_FALSE(checkVisible);
        // The check box is hidden here but is still laid out, so its rectangle can be checked.
        EXPECT_LE(check.right, window.right);
        // The check box's focus frame keeps clear of the buttons and of the text.
        EXPECT_LE(check.bottom + 4, right.top);
        EXPECT_LE(edit.bottom, check.top);
    }
}

// Fixed metrics: 13-pixel lines. Short lines add up to less than the box's width, which
// the width estimate takes for one line.
TEST_F(DisplayMessageTest, TheBoxGrowsToShowEveryLineOfItsTextAndScrollsBeyondTheScreen) {
    std::u16string twelveLines;
    for (int line = 0; line < 12; ++line)
        twelveLines += u"Line.\r\n";
    // At 13 pixels a line, 200 lines take about 2600 pixels, far more than the work area set
    // below.
    std::u16string tooManyLines;
    for (int line = 0; line < 200; ++line)
        tooManyLines += u"Another line of the report.\r\n";
    struct Case {
        const char* name;
        std::u16string text;
        // For the first case this is the twelve lines themselves, 156 pixels. For the second it
        // only has to lie below 593, the edit's height in a box of 700.
        int leastEditHeight;
        bool scrolls;
    };
    const Case cases[] = {{"twelve short lines", twelveLines, 12 * 13, false},
                          {"taller than the screen", tooManyLines, 500, true}};
    // Fixed so that the limit does not depend on the screen: a box may be at most 700 high.
    platform::SetWorkArea(RECT{0, 0, 1024, 700});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestDriver driver;
        RECT window{}, edit{}, right{};
        bool scrolls = false;
        driver.WhenDialogAppears(MessageBoxTemplate, [&](HWND box) {
            GetWindowRect(box, &window);
            GetWindowRect(GetDlgItem(box, MessageTextEdit), &edit);
            GetWindowRect(GetDlgItem(box, MessageRightButton), &right);
            // The style bit is added only when the text is taller than the tallest box, so it
            // tells the two cases apart.
            scrolls = (GetWindowLongPtrW(GetDlgItem(box, MessageTextEdit), GWL_STYLE) & WS_VSCROLL) != 0;
            driver.ClickItem(box, MessageRightButton);
        });
        CDisplayMessage box(0, c.text, u"", nullptr);
        EXPECT_EQ(box.DoModal(), IDOK);
        EXPECT_EQ(window.right - window.left, 500);
        EXPECT_GE(edit.bottom - edit.top, c.leastEditHeight);
        // The box and its edit must have grown together; a box that grew alone would leave the
        // text cut off.
        EXPECT_EQ(edit.bottom - edit.top, window.bottom - window.top - 107);
        EXPECT_LE(window.bottom - window.top, 700);
        EXPECT_LT(edit.bottom, right.top);
        EXPECT_EQ(scrolls, c.scrolls);
    }
    // The work area outlives this test, so it goes back to the full screen for the tests that
    // follow.
    platform::SetWorkArea(RECT{0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)});
}

} // namespace

namespace {

// The order matters to the caller: index 2 is the left button and index 4 the right one.
std::vector<RECT> PlacesIn(HWND box) {
    return platform::testing::ItemPlaces(
        box, {MessageTextEdit, MessageCheckBox, MessageLeftButton, MessageMiddleButton, MessageRightButton});
}

// Right to left, the buttons run from the left edge and the check box's place is mirrored.
TEST_F(DisplayMessageTest, ARightToLeftBoxShowsItsControlsMirrored) {
    TestDriver driver; // the standard control classes
    std::vector<RECT> places[2];
    LONG width = 0;
    // The first pass records the plain layout and the second the mirrored one, from boxes that are
    // otherwise the same.
    for (int rightToLeft = 0; rightToLeft < 2; ++rightToLeft) {
        CDisplayMessage box(3, u"A message", u"", nullptr);
        // Gives the check box a caption and keeps it shown, so its place is compared as well.
        box.SetRequireAcknowledgement(true);
        // Create returns with the box open and runs no modal loop, so the places can be read in
        // line.
        ASSERT_TRUE(box.Create(MessageBoxTemplate));
        if (rightToLeft != 0)
            box.SetRightToLeftLayout(true);
        RECT client{};
        GetClientRect(box.GetSafeHwnd(), &client);
        width = client.right;
        places[rightToLeft] = PlacesIn(box.GetSafeHwnd());
        box.DestroyWindow();
    }
    for (std::size_t i = 0; i < places[0].size(); ++i) {
        SCOPED_TRACE(i);
        const RECT& plain = places[0][i];
        const RECT& mirrored = places[1][i];
        // Mirroring swaps the sides: in a client area 490 wide, a control from 365 to 465 lands at
        // 25 to 125, with its size and height unchanged.
        EXPECT_EQ(mirrored.left, width - plain.right);
        EXPECT_EQ(mirrored.right, width - plain.left);
        EXPECT_EQ(mirrored.top, plain.top);
        EXPECT_EQ(mirrored.bottom, plain.bottom);
    }
    // The last button of the row stands first from the left.
    EXPECT_LT(places[1][4].left, places[1][2].left);
}

// Right to left, the check box draws its box at its right end and the text reads right to left.
TEST_F(DisplayMessageTest, ARightToLeftBoxReadsRightToLeftInsideItsControls) {
    TestDriver driver;
    CDisplayMessage box(3, u"A message.", u"", nullptr);
    box.SetRequireAcknowledgement(true);
    ASSERT_TRUE(box.Create(MessageBoxTemplate));
    box.SetRightToLeftLayout(true);
    HWND check = GetDlgItem(box.GetSafeHwnd(), MessageCheckBox);
    HWND edit = GetDlgItem(box.GetSafeHwnd(), MessageTextEdit);
    EXPECT_NE(GetWindowLongPtrW(check, GWL_EXSTYLE) & WS_EX_LAYOUTRTL, 0);
    EXPECT_NE(GetWindowLongPtrW(check, GWL_EXSTYLE) & WS_EX_RTLREADING, 0);
    // The edit itself is not mirrored; its reading order is checked below through the flags it
    // draws with.
    EXPECT_EQ(GetWindowLongPtrW(edit, GWL_EXSTYLE) & WS_EX_LAYOUTRTL, 0);

    platform::RecordingDc editDrawing;
    // WM_PRINTCLIENT makes the control paint into the given context, which records the calls
    // instead of needing a screen.
    SendMessageW(edit, WM_PRINTCLIENT, reinterpret_cast<WPARAM>(editDrawing.Handle()), PRF_CLIENT);
    const auto lines = editDrawing.CallsOf("TextOutW");
    // A fatal check, because the next line reads the first element.
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines[0].flags & ETO_RTLREADING, ETO_RTLREADING);

    platform::RecordingDc checkDrawing;
    SendMessageW(check, WM_PRINTCLIENT, reinterpret_cast<WPARAM>(checkDrawing.Handle()), PRF_CLIENT);
    RECT client{};
    GetClientRect(check, &client);
    const auto labels = checkDrawing.CallsOf("DrawTextW");
    ASSERT_FALSE(labels.empty());
    EXPECT_EQ(labels[0].flags & DT_RTLREADING, DT_RTLREADING);
    const auto boxes = checkDrawing.CallsOf("DrawFrameControl");
    ASSERT_FALSE(boxes.empty());
    // Starting past the middle is enough to show that the box moved to the right end, whatever its
    // exact size.
    EXPECT_GT(boxes[0].rect.left, client.right / 2);
    box.DestroyWindow();
}

} // namespace
