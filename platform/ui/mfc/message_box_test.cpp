#include "platform/ui/core/message_box.h"

#include "platform/ui/core/input_state.h"
#include "platform/ui/core/message_queue.h"
#include "platform/ui/core/window.h"
#include "platform/ui/core/window_tree.h"
#include "platform/ui/mfc/cwnd.h"
#include "platform/ui/mfc/test_support/test_driver.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

using platform::MessageBoxDialogId;
using platform::testing::TestDriver;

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
        TestDriver driver;
        std::u16string shownText;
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
        EXPECT_EQ(shownText, u"Unexpected Command");
    }
}

// The one focus mark of a box is on its default button, which Enter presses.
TEST(MessageBoxTest, ABoxOpensWithTheFocusOnItsDefaultButton) {
    const struct {
        UINT type;
        int focused;
    } cases[] = {{MB_OK, IDOK}, {MB_YESNO, IDYES}, {MB_YESNO | MB_DEFBUTTON2, IDNO},
                 {MB_YESNOCANCEL | MB_DEFBUTTON3, IDCANCEL}};
    for (const auto& c : cases) {
        TestDriver driver;
        int focused = 0;
        driver.WhenDialogAppears(MessageBoxDialogId, [&](HWND box) {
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
    EXPECT_NEAR(centre.x, 600, 1);
    EXPECT_NEAR(centre.y, 400, 1);
    DestroyWindow(owner);
}

TEST(MessageBoxTest, EscapeLeavesABoxWithoutCancelOrOkOpen) {
    TestDriver driver;
    bool stayedOpen = false;
    driver.WhenDialogAppears(MessageBoxDialogId, [&](HWND box) {
        driver.PressKey(VK_ESCAPE);
        SendMessageW(box, WM_CLOSE, 0, 0);
        stayedOpen = IsWindow(box) && IsWindowVisible(box);
        driver.ClickItem(box, IDYES);
    });
    EXPECT_EQ(MessageBoxW(nullptr, u"Sure?", nullptr, MB_YESNO), IDYES);
    EXPECT_TRUE(stayedOpen);
}

} // namespace
