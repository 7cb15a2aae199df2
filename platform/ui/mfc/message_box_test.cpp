/*
 * Opens real message boxes and checks their answers, starting focus, position and size.
 * MessageBoxW does not return until the box closes, so a test first hands the driver a callback
 * for the box's dialog id. The callback runs while the box is open, takes its measurements and
 * then presses a button; without that press the call would not come back. Results are copied to
 * locals outside the callback and checked after MessageBoxW returns.
 */
#include "platform/ui/core/message_box.h"

#include "platform/ui/controls/caption_fit.h"
#include "platform/ui/core/input_state.h"
#include "platform/ui/gdi/system_metrics.h"

#include "platform/ui/core/message_queue.h"
#include "platform/ui/core/window.h"
#include "platform/ui/core/window_tree.h"
#include "platform/ui/mfc/cwnd.h"
#include "platform/ui/mfc/test_support/test_driver.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace {

using platform::MessageBoxDialogId;
using platform::testing::TestDriver;

// Enter follows the default button, so MB_DEFBUTTON2 turns Yes into No. Escape gives Cancel where
// there is one, and OK when OK is the only button.
TEST(MessageBoxTest, AnswersTheButtonPressedAndEscapeAsTheTypeAllows) {
    enum class Act { press, enter, escape };
    struct Case {
        UINT type;
        Act act;
        int button; // for press
        int expected;
    };
    const Case cases[] = {
        {MB_OK, Act::press, IDOK, IDOK},
        {MB_OK, Act::escape, 0, IDOK},
        {MB_OKCANCEL, Act::escape, 0, IDCANCEL},
        {MB_YESNO | MB_ICONQUESTION, Act::press, IDNO, IDNO},
        {MB_YESNO, Act::enter, 0, IDYES},
        {MB_YESNO | MB_DEFBUTTON2, Act::enter, 0, IDNO},
        {MB_YESNOCANCEL, Act::escape, 0, IDCANCEL},
        {MB_RETRYCANCEL, Act::press, IDRETRY, IDRETRY},
        {MB_ABORTRETRYIGNORE, Act::press, IDIGNORE, IDIGNORE},
    };
    for (const Case& c : cases) {
        // A new driver for each case, so that no callback from the case before is left over.
        TestDriver driver;
        std::u16string shownText;
        // Captures by reference, which is sound because the callback runs inside the MessageBoxW
        // call below, while these locals exist.
        driver.WhenDialogAppears(MessageBoxDialogId, [&](HWND box) {
            shownText = CWnd::FromHandle(box)->GetDlgItemText(platform::MessageBoxTextId);
            switch (c.act) {
            case Act::press:
                driver.ClickItem(box, c.button);
                break;
            case Act::enter:
                driver.PressKey(VK_RETURN);
                break;
            case Act::escape:
                driver.PressKey(VK_ESCAPE);
                break;
            }
        });
        EXPECT_EQ(MessageBoxW(nullptr, u"Unexpected Command", u"Tessaro", c.type), c.expected)
            << c.type;
        // Also shows that the callback ran at all, since the text starts out empty.
        EXPECT_EQ(shownText, u"Unexpected Command");
    }
}

// The one focus mark of a box is on its default button, which Enter presses.
TEST(MessageBoxTest, ABoxOpensWithTheFocusOnItsDefaultButton) {
    // The default button is counted from the left: the third of Yes, No and Cancel is Cancel.
    const struct {
        UINT type;
        int focused;
    } cases[] = {{MB_OK, IDOK}, {MB_YESNO, IDYES}, {MB_YESNO | MB_DEFBUTTON2, IDNO},
                 {MB_YESNOCANCEL | MB_DEFBUTTON3, IDCANCEL}};
    for (const auto& c : cases) {
        TestDriver driver;
        int focused = 0;
        driver.WhenDialogAppears(MessageBoxDialogId, [&](HWND box) {
            // Read before the click, because closing the box moves the focus elsewhere.
            focused = GetDlgCtrlID(GetFocus());
            driver.ClickItem(box, c.focused);
        });
        EXPECT_EQ(MessageBoxW(nullptr, u"Sure?", nullptr, c.type), c.focused) << c.type;
        EXPECT_EQ(focused, c.focused) << c.type;
    }
}

// Over its owner, not at the screen's corner.
TEST(MessageBoxTest, ABoxOpensCentredOverItsOwner) {
    TestDriver driver;
    // Starts at 300,200 and measures 600 by 400, so its centre is 300 + 300 = 600 across and 200 +
    // 200 = 400 down.
    HWND owner = CreateWindowExW(0, u"Static", u"", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 300, 200, 600, 400,
                                 nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(owner, nullptr);
    POINT centre{};
    driver.WhenDialogAppears(MessageBoxDialogId, [&](HWND box) {
        RECT rect{};
        GetWindowRect(box, &rect);
        centre = POINT{(rect.left + rect.right) / 2, (rect.top + rect.bottom) / 2};
        driver.ClickItem(box, IDOK);
    });
    EXPECT_EQ(MessageBoxW(owner, u"Saved.", u"Tessaro", MB_OK), IDOK);
    // One pixel of slack, because halving an odd size rounds.
    EXPECT_NEAR(centre.x, 600, 1);
    EXPECT_NEAR(centre.y, 400, 1);
    DestroyWindow(owner);
}

// A Yes/No box has no button that Escape or closing could stand for, so it must ignore both until
// a real answer is given.
TEST(MessageBoxTest, EscapeLeavesABoxWithoutCancelOrOkOpen) {
    TestDriver driver;
    bool stayedOpen = false;
    driver.WhenDialogAppears(MessageBoxDialogId, [&](HWND box) {
        driver.PressKey(VK_ESCAPE);
        SendMessageW(box, WM_CLOSE, 0, 0);
        // Looked at after both attempts and before the click on Yes, the only step that may close
        // the box.
        stayedOpen = IsWindow(box) && IsWindowVisible(box);
        driver.ClickItem(box, IDYES);
    });
    EXPECT_EQ(MessageBoxW(nullptr, u"Sure?", nullptr, MB_YESNO), IDYES);
    EXPECT_TRUE(stayedOpen);
}

// Fixed metrics: six pixels a character, 13-pixel lines, on an 800 by 600 work area.
TEST(MessageBoxTest, TheBoxGrowsWiderThenTallerToShowItsWholeTextAndScrollsBeyondTheScreen) {
    std::u16string eightLines;
    // Stops below ten, since the line number is made as a single digit character.
    for (int line = 1; line <= 8; ++line)
        eightLines += u"Line " + std::u16string(1, static_cast<char16_t>(u'0' + line)) +
                      u" of a question that asks about calls.\r\n";
    // Has no line breaks: 60 words of 12 characters are 720 characters, or 4320 pixels at six
    // each, so the text has to wrap on an 800-pixel area.
    std::u16string longParagraph;
    for (int word = 0; word < 60; ++word)
        longParagraph += u"synchronise ";
    // 80 lines of 13 pixels need 1040, more than the 600 available, so this is the one case that
    // must scroll.
    std::u16string hugeText;
    for (int line = 0; line < 80; ++line)
        hugeText += u"a line of a very long report\r\n";
    struct Case {
        const char* name;
        std::u16string text;
        bool scrolls;
        int leastLines; // the text control holds at least these lines
    };
    const Case cases[] = {
        {"short", u"Unexpected Command", false, 1},
        {"eight lines", eightLines, false, 8},
        {"one long paragraph", longParagraph, false, 2},
        {"taller than the screen", hugeText, true, 30},
    };
    // Starts at 0,0, so its right and bottom edges serve below as the greatest width and height.
    const RECT workArea{0, 0, 800, 600};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestDriver driver;
        // Set before the box opens, because the box is sized to the work area on the way up.
        platform::SetWorkArea(workArea);
        RECT boxRect{};
        RECT textRect{};
        bool scrolls = false;
        std::vector<platform::ClippedCaption> clipped;
        driver.WhenDialogAppears(MessageBoxDialogId, [&](HWND box) {
            GetWindowRect(box, &boxRect);
            HWND text = GetDlgItem(box, platform::MessageBoxTextId);
            GetClientRect(text, &textRect);
            // The scroll bar is read from the text control's style, so it is the text that scrolls
            // and not the box.
            scrolls = (GetWindowLongPtrW(text, GWL_STYLE) & WS_VSCROLL) != 0;
            clipped = platform::ClippedCaptionsOf(box);
            driver.ClickItem(box, IDOK);
        });
        EXPECT_EQ(MessageBoxW(nullptr, c.text.c_str(), u"Tessaro", MB_OK), IDOK);
        EXPECT_EQ(scrolls, c.scrolls);
        // Holds for the scrolling case too: text out of view behind a scroll bar must not be
        // reported as cut.
        EXPECT_TRUE(clipped.empty()) << clipped.size() << " cut, first needs "
                                     << (clipped.empty() ? 0 : clipped[0].needed.cy);
        // The eight-line text needs at least 8 * 13 = 104 pixels, and the scrolling one still has
        // to show 30 * 13 = 390.
        EXPECT_GE(textRect.bottom - textRect.top, c.leastLines * 13);
        EXPECT_LE(boxRect.right - boxRect.left, workArea.right);
        EXPECT_LE(boxRect.bottom - boxRect.top, workArea.bottom);
    }
    // Gives the whole screen back as work area, so the small one does not stay in force for tests
    // that run later.
    platform::SetWorkArea(RECT{0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)});
}

} // namespace
