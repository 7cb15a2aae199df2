/*
 * Runs tooltips against a fake clock and a parent window that answers their notifications. Relay
 * plays the part of a message loop: it moves the cursor and hands the tooltip a mouse message,
 * after which a test advances the clock to make the tip appear. One test covers a whole-window
 * tool with fixed text, the other a rectangle tool whose text comes from the fixture's handler.
 */
#include "platform/ui/mfc/ctool_tip_ctrl.h"

#include "platform/ui/controls/tooltip.h"
#include "platform/ui/core/input_state.h"
#include "platform/ui/core/message_ids.h"
#include "platform/ui/core/test_support/recording_window.h"
#include "platform/ui/core/window.h"
#include "platform/ui/core/window_tree.h"
#include "platform/ui/mfc/test_support/test_driver.h"

#include <gtest/gtest.h>

namespace {

using platform::testing::MessageLog;
using platform::testing::TestDriver;

class CToolTipCtrlTest : public ::testing::Test {
protected:
    CToolTipCtrlTest() {
        // Only WM_NOTIFY is answered here; nullopt leaves other messages unanswered by the
        // handler. It writes to codes_, so the parent window has to go while the fixture's members
        // still exist, which the destructor body ensures.
        parentLog_.handler = [this](HWND, UINT message, WPARAM, LPARAM lParam) -> std::optional<LRESULT> {
            if (message != WM_NOTIFY)
                return std::nullopt;
            auto& header = *reinterpret_cast<NMHDR*>(lParam);
            codes_.push_back(header.code);
            if (header.code == TTN_NEEDTEXTW) {
                // NMHDR is the first member of TOOLTIPTEXTW, so the header's address is also the
                // request's address.
                auto& request = reinterpret_cast<TOOLTIPTEXTW&>(header);
                request.lpszText = const_cast<LPWSTR>(u"from the owner");
            }
            return 0;
        };
        parentWindow_ = platform::testing::CreateRecordingWindow(parentLog_, nullptr, WS_VISIBLE);
        parent_.Attach(parentWindow_);
    }
    ~CToolTipCtrlTest() override {
        parent_.Detach();
        DestroyWindow(parentWindow_);
    }

    // The parent's PreTranslateMessage, relaying the mouse at a client point.
    void Relay(CToolTipCtrl& tip, HWND window, UINT message, POINT point) {
        // The cursor, the message's screen point and its client point all name the same spot, so
        // the tooltip finds the tool whichever one it reads.
        POINT screen = point;
        ClientToScreen(window, &screen);
        SetCursorPos(screen.x, screen.y);
        MSG relayed{window, message, 0, MAKELPARAM(static_cast<WORD>(point.x), static_cast<WORD>(point.y)), 0, screen};
        tip.RelayEvent(&relayed);
    }

    TestDriver driver_;
    MessageLog parentLog_;
    HWND parentWindow_ = nullptr;
    CWnd parent_;
    std::vector<UINT> codes_;
};

TEST_F(CToolTipCtrlTest, AWholeWindowToolShowsItsTextAfterTheDelay) {
    CToolTipCtrl tip;
    ASSERT_TRUE(tip.Create(&parent_, TTS_ALWAYSTIP));
    CWnd button;
    ASSERT_TRUE(button.Create(u"Button", u"OK", WS_CHILD | WS_VISIBLE, RECT{10, 10, 90, 34}, &parent_, 1));
    ASSERT_TRUE(tip.AddTool(&button, u"Closes the window"));
    EXPECT_EQ(tip.GetToolCount(), 1);
    tip.SetDelayTime(100);
    // The automatic setting derives the other delays from the initial one; the time a tip stays up
    // is ten times it, 10 * 100 = 1000.
    EXPECT_EQ(tip.GetDelayTime(TTDT_AUTOPOP), 1000);
    Relay(tip, button, WM_MOUSEMOVE, POINT{5, 5});
    // One millisecond short of the delay nothing shows; the next one completes the 100.
    driver_.AdvanceClock(99);
    EXPECT_FALSE(tip.IsWindowVisible());
    driver_.AdvanceClock(1);
    EXPECT_TRUE(tip.IsWindowVisible());
    tip.UpdateTipText(u"Closes it now", &button);
    char16_t buffer[80]{};
    TOOLINFOW info{};
    // GetToolInfo copies the text into this buffer and keeps the pointer while it refills the rest
    // of info.
    info.lpszText = buffer;
    ASSERT_TRUE(tip.GetToolInfo(info, &button));
    EXPECT_EQ(std::u16string(buffer), u"Closes it now");
    EXPECT_EQ(info.uFlags & TTF_IDISHWND, TTF_IDISHWND);
    tip.Pop();
    EXPECT_FALSE(tip.IsWindowVisible());
    tip.DelTool(&button);
    EXPECT_EQ(tip.GetToolCount(), 0);
    button.DestroyWindow();
}

TEST_F(CToolTipCtrlTest, ARectangleToolAsksItsWindowForTheText) {
    CToolTipCtrl tip;
    ASSERT_TRUE(tip.Create(&parent_));
    const RECT cell{0, 0, 80, 20};
    // An id without a rectangle is refused, so the AddTool call that follows registers the tool
    // for the first time.
    EXPECT_FALSE(tip.AddTool(&parent_, LPSTR_TEXTCALLBACKW, nullptr, 2050));
    ASSERT_TRUE(tip.AddTool(&parent_, LPSTR_TEXTCALLBACKW, &cell, 2050));
    tip.SetMaxTipWidth(300);
    Relay(tip, parentWindow_, WM_MOUSEMOVE, POINT{5, 5});
    driver_.AdvanceClock(platform::ToolTip::InitialDelay);
    ASSERT_TRUE(tip.IsWindowVisible());
    char16_t shown[40]{};
    GetWindowTextW(tip, shown, 40);
    EXPECT_EQ(std::u16string(shown), u"from the owner");
    // The text is asked for once, and before the tip is shown.
    EXPECT_EQ(codes_, (std::vector<UINT>{TTN_NEEDTEXTW, TTN_SHOW}));
    tip.Activate(FALSE);
    EXPECT_FALSE(tip.IsWindowVisible());
}

} // namespace
