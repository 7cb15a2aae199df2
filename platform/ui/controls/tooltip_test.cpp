/*
 * Tests the tooltip through window messages, with a clock that is moved by hand. The fixture makes
 * a fresh tip for each test, answers its requests for text and records which tools asked. A
 * typical test adds a tool, relays a mouse move and advances the clock to the edge of a delay,
 * then looks at visibility, text and the notifications sent.
 */
#include "platform/ui/controls/tooltip.h"

#include "platform/ui/controls/test_support/control_fixture.h"
#include "platform/ui/core/input_state.h"
#include "platform/ui/core/message_queue.h"
#include "platform/ui/core/window.h"
#include "platform/ui/core/window_tree.h"

#include <gtest/gtest.h>

namespace platform::testing {
namespace {

class ToolTipTest : public ControlFixture {
protected:
    ToolTipTest() {
        tip = CreateWindowExW(WS_EX_TOPMOST, TOOLTIPS_CLASSW, nullptr, WS_POPUP | TTS_ALWAYSTIP, 0, 0, 0, 0, parent,
                              nullptr, nullptr, nullptr);
        EXPECT_NE(tip, nullptr);
        // Fills in a text only when callbackText is set. An empty one leaves the request
        // untouched, which stands for an owner with nothing to say. asked keeps the tool ids in
        // order, so tests can count the requests.
        answerNotify = [this](NMHDR& header) -> LRESULT {
            if (header.code == TTN_GETDISPINFOW) {
                auto& request = reinterpret_cast<NMTTDISPINFOW&>(header);
                asked.push_back(header.idFrom);
                if (!callbackText.empty())
                    CopyInto(request, callbackText);
            }
            return 0;
        };
    }

    static void CopyInto(NMTTDISPINFOW& request, const std::u16string& text) {
        // At most 79 characters, which leaves room for the terminator in the 80 of szText.
        const std::size_t length = std::min<std::size_t>(text.size(), 79);
        std::copy_n(text.data(), length, request.szText);
        request.szText[length] = u'\0';
    }

    // A tool over a rectangle of the parent.
    void AddTool(UINT_PTR id, RECT rect, LPWSTR text, UINT flags = 0) {
        // Adds through the message, as a caller would, and fails the test if the tool is refused.
        TOOLINFOW info{};
        info.cbSize = sizeof(info);
        info.uFlags = flags;
        info.hwnd = parent;
        info.uId = id;
        info.rect = rect;
        info.lpszText = text;
        ASSERT_TRUE(SendMessageW(tip, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&info)));
    }

    // What the parent's window would relay: the mouse at a point of its client area.
    void Relay(UINT message, POINT point) {
        MSG relayed{parent, message, 0, MAKELPARAM(static_cast<WORD>(point.x), static_cast<WORD>(point.y)), 0,
                    POINT{}};
        // The cursor is moved along with the relayed message, because Show places the tip by
        // GetCursorPos and not by the relayed point.
        POINT screen = point;
        ClientToScreen(parent, &screen);
        SetCursorPos(screen.x, screen.y);
        SendMessageW(tip, TTM_RELAYEVENT, 0, reinterpret_cast<LPARAM>(&relayed));
    }

    bool Showing() const { return IsWindowVisible(tip) != FALSE; }

    HWND tip = nullptr;
    std::u16string callbackText;
    std::vector<UINT_PTR> asked;
};

LPWSTR Text(const char16_t* text) {
    // TOOLINFOW wants a writable pointer, but adding a tool or updating its text only reads
    // through it, so a literal will do.
    return const_cast<LPWSTR>(text);
}

TEST_F(ToolTipTest, ShowsAfterTheInitialDelayAndPopsAfterTheAutoPopDelay) {
    AddTool(7, RECT{10, 10, 60, 30}, Text(u"Saves the entry"));
    Relay(WM_MOUSEMOVE, POINT{20, 20});
    // One millisecond short of the 500. The second move comes at 499 and the last millisecond
    // completes the first wait; had the move restarted it, the tip would still be hidden.
    driver.AdvanceClock(ToolTip::InitialDelay - 1);
    EXPECT_FALSE(Showing());
    Relay(WM_MOUSEMOVE, POINT{22, 21}); // resting inside the same tool does not restart the wait
    driver.AdvanceClock(1);
    ASSERT_TRUE(Showing());
    EXPECT_EQ(TextOf(tip), u"Saves the entry");
    EXPECT_NE(GetWindowLongPtrW(tip, GWL_EXSTYLE) & WS_EX_TOPMOST, 0);
    // A tool with its own text is shown without a TTN_GETDISPINFOW.
    EXPECT_EQ(notifyCodes, (std::vector<UINT>{TTN_SHOW}));
    RECT placed{};
    GetWindowRect(tip, &placed);
    POINT cursor{};
    GetCursorPos(&cursor);
    // The tip has to stand below the pointer, not under it.
    EXPECT_GT(placed.top, cursor.y);

    // Again both sides of the limit: still visible at 4999 milliseconds, gone at 5000.
    driver.AdvanceClock(ToolTip::AutoPopDelay - 1);
    EXPECT_TRUE(Showing());
    driver.AdvanceClock(1);
    EXPECT_FALSE(Showing());
    EXPECT_EQ(notifyCodes, (std::vector<UINT>{TTN_SHOW, TTN_POP}));
}

TEST_F(ToolTipTest, LeavingTheToolOrPressingAButtonPutsTheTipAway) {
    AddTool(1, RECT{10, 10, 60, 30}, Text(u"first"));
    AddTool(2, RECT{100, 10, 160, 30}, Text(u"second"));
    Relay(WM_MOUSEMOVE, POINT{20, 20});
    driver.AdvanceClock(ToolTip::InitialDelay);
    ASSERT_TRUE(Showing());
    // The point lies in the gap between the tools, which end at 60 and begin at 100. A further
    // full delay confirms that no timer was left running.
    Relay(WM_MOUSEMOVE, POINT{80, 20});
    EXPECT_FALSE(Showing());
    driver.AdvanceClock(ToolTip::InitialDelay);
    EXPECT_FALSE(Showing());

    // From one tip straight to the next: the short reshow delay.
    Relay(WM_MOUSEMOVE, POINT{20, 20});
    driver.AdvanceClock(ToolTip::InitialDelay);
    Relay(WM_MOUSEMOVE, POINT{110, 20});
    // 100 milliseconds are enough here, where a first tip would take 500.
    driver.AdvanceClock(ToolTip::ReshowDelay);
    ASSERT_TRUE(Showing());
    EXPECT_EQ(TextOf(tip), u"second");

    // A press hides it; resting on after the press does not bring it back.
    Relay(WM_LBUTTONDOWN, POINT{110, 20});
    EXPECT_FALSE(Showing());
    // Still inside the second tool, so Hover sees no change and starts no timer, however long the
    // wait.
    Relay(WM_MOUSEMOVE, POINT{112, 21});
    driver.AdvanceClock(ToolTip::AutoPopDelay);
    EXPECT_FALSE(Showing());
    // A leave message hides a shown tip too.
    Relay(WM_MOUSEMOVE, POINT{20, 20});
    driver.AdvanceClock(ToolTip::InitialDelay);
    ASSERT_TRUE(Showing());
    // The point is empty because a leave message is handled before any coordinates are read.
    Relay(WM_MOUSELEAVE, POINT{});
    EXPECT_FALSE(Showing());
}

TEST_F(ToolTipTest, ACallbackToolAsksItsWindowForTheTextEachTime) {
    AddTool(2050, RECT{0, 0, 100, 100}, LPSTR_TEXTCALLBACKW);
    callbackText = u"Row 2, column 1";
    Relay(WM_MOUSEMOVE, POINT{5, 5});
    driver.AdvanceClock(ToolTip::InitialDelay);
    ASSERT_TRUE(Showing());
    EXPECT_EQ(TextOf(tip), u"Row 2, column 1");
    EXPECT_EQ(asked, (std::vector<UINT_PTR>{2050}));
    // The text is asked for before TTN_SHOW, since without one there would be nothing to show.
    EXPECT_EQ(notifyCodes, (std::vector<UINT>{TTN_GETDISPINFOW, TTN_SHOW}));

    // No text: no tip.
    SendMessageW(tip, TTM_POP, 0, 0);
    // TTM_POP hides the tip but keeps its tool current, so the mouse has to leave and come back
    // before a new wait begins.
    Relay(WM_MOUSEMOVE, POINT{300, 200});
    callbackText.clear();
    Relay(WM_MOUSEMOVE, POINT{5, 5});
    driver.AdvanceClock(ToolTip::InitialDelay);
    EXPECT_FALSE(Showing());
    // The second request was made and got no text, which tells an empty answer apart from a timer
    // that did not fire.
    EXPECT_EQ(asked.size(), 2U);
}

TEST_F(ToolTipTest, TextsAreUpdatedAndToolsDeleted) {
    AddTool(3, RECT{0, 0, 50, 50}, Text(u"old"));
    Relay(WM_MOUSEMOVE, POINT{5, 5});
    driver.AdvanceClock(ToolTip::InitialDelay);
    ASSERT_TRUE(Showing());
    TOOLINFOW info{};
    info.cbSize = sizeof(info);
    info.hwnd = parent;
    info.uId = 3;
    info.lpszText = Text(u"new");
    // Updating a visible tool changes the tip at once, with no new wait. The tool is found by hwnd
    // and uId, so the other fields may stay zero.
    SendMessageW(tip, TTM_UPDATETIPTEXTW, 0, reinterpret_cast<LPARAM>(&info));
    EXPECT_EQ(TextOf(tip), u"new");
    char16_t buffer[80]{};
    // For TTM_GETTEXTW the same field is the buffer to write to.
    info.lpszText = buffer;
    SendMessageW(tip, TTM_GETTEXTW, 80, reinterpret_cast<LPARAM>(&info));
    EXPECT_EQ(std::u16string(buffer), u"new");

    EXPECT_EQ(SendMessageW(tip, TTM_GETTOOLCOUNT, 0, 0), 1);
    // Deleting the tool that is showing takes its tip down as well.
    SendMessageW(tip, TTM_DELTOOLW, 0, reinterpret_cast<LPARAM>(&info));
    EXPECT_FALSE(Showing());
    EXPECT_EQ(SendMessageW(tip, TTM_GETTOOLCOUNT, 0, 0), 0);
    // An id that was not added is reported as FALSE.
    info.uId = 99;
    EXPECT_FALSE(SendMessageW(tip, TTM_GETTOOLINFOW, 0, reinterpret_cast<LPARAM>(&info)));
}

TEST_F(ToolTipTest, DelayTimesFollowTheAutomaticSettingAndCanBeReset) {
    struct Case {
        WPARAM which;
        int milliseconds;
        UINT initial;
        UINT autoPop;
        UINT reshow;
    };
    // The rows run in order on one tip and build on each other. Setting the initial delay to 50
    // leaves the 2000 and 40 of the automatic row in place, and the -1 row brings back all three
    // defaults.
    const Case cases[] = {
        {TTDT_AUTOMATIC, 200, 200, 2000, 40},
        {TTDT_INITIAL, 50, 50, 2000, 40},
        {TTDT_AUTOPOP, 900, 50, 900, 40},
        {TTDT_AUTOMATIC, -1, ToolTip::InitialDelay, ToolTip::AutoPopDelay, ToolTip::ReshowDelay},
    };
    for (const Case& test : cases) {
        // The cast to WORD turns -1 into 0xFFFF, which the control reads back as a signed value.
        SendMessageW(tip, TTM_SETDELAYTIME, test.which, MAKELPARAM(static_cast<WORD>(test.milliseconds), 0));
        EXPECT_EQ(SendMessageW(tip, TTM_GETDELAYTIME, TTDT_INITIAL, 0), static_cast<LRESULT>(test.initial));
        EXPECT_EQ(SendMessageW(tip, TTM_GETDELAYTIME, TTDT_AUTOPOP, 0), static_cast<LRESULT>(test.autoPop));
        EXPECT_EQ(SendMessageW(tip, TTM_GETDELAYTIME, TTDT_RESHOW, 0), static_cast<LRESULT>(test.reshow));
    }
    // Checks that a changed delay drives the timer and is not merely stored.
    SendMessageW(tip, TTM_SETDELAYTIME, TTDT_INITIAL, 10);
    AddTool(1, RECT{0, 0, 50, 50}, Text(u"soon"));
    Relay(WM_MOUSEMOVE, POINT{5, 5});
    driver.AdvanceClock(10);
    EXPECT_TRUE(Showing());
}

TEST_F(ToolTipTest, AnInactiveTooltipShowsNothing) {
    AddTool(1, RECT{0, 0, 50, 50}, Text(u"tip"));
    SendMessageW(tip, TTM_ACTIVATE, FALSE, 0);
    // This move makes the tool current although no wait starts.
    Relay(WM_MOUSEMOVE, POINT{5, 5});
    driver.AdvanceClock(ToolTip::AutoPopDelay);
    EXPECT_FALSE(Showing());
    SendMessageW(tip, TTM_ACTIVATE, TRUE, 0);
    // The mouse leaves first because a move inside the tool that is already current would be
    // ignored.
    Relay(WM_MOUSEMOVE, POINT{300, 200});
    Relay(WM_MOUSEMOVE, POINT{5, 5});
    driver.AdvanceClock(ToolTip::InitialDelay);
    EXPECT_TRUE(Showing());
}

TEST_F(ToolTipTest, AWindowToolWithSubclassingSeesTheMouseByItself) {
    HWND button = Create(WC_BUTTON, BS_PUSHBUTTON, u"OK", 1, RECT{10, 100, 90, 124});
    TOOLINFOW info{};
    info.cbSize = sizeof(info);
    info.uFlags = TTF_IDISHWND | TTF_SUBCLASS;
    info.hwnd = parent;
    // With TTF_IDISHWND the id is the window handle itself, and hwnd names the window that gets
    // the notifications.
    info.uId = reinterpret_cast<UINT_PTR>(button);
    info.lpszText = Text(u"Closes the window");
    ASSERT_TRUE(SendMessageW(tip, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&info)));
    // Nothing is relayed by hand here: the move goes to the button, and the procedure that
    // TTF_SUBCLASS installed there passes it on.
    driver.MoveMouse(button, POINT{5, 5});
    driver.AdvanceClock(ToolTip::InitialDelay);
    EXPECT_TRUE(Showing());
    EXPECT_EQ(TextOf(tip), u"Closes the window");
    // The press reaches the tip by the same route and hides it.
    driver.Click(button);
    EXPECT_FALSE(Showing());
}

TEST_F(ToolTipTest, LongTextsWrapAtTheMaximumWidth) {
    // The answer is the previous width, and -1 stands for no limit.
    EXPECT_EQ(SendMessageW(tip, TTM_SETMAXTIPWIDTH, 0, 120), -1);
    EXPECT_EQ(SendMessageW(tip, TTM_GETMAXTIPWIDTH, 0, 0), 120);
    AddTool(1, RECT{0, 0, 50, 50}, Text(u"A text long enough to need more than one line at this width"));
    Relay(WM_MOUSEMOVE, POINT{5, 5});
    driver.AdvanceClock(ToolTip::InitialDelay);
    ASSERT_TRUE(Showing());
    RECT placed{};
    GetWindowRect(tip, &placed);
    // The limit applies to the text; the 8 are the padding of 4 on each side.
    EXPECT_LE(placed.right - placed.left, 120 + 8);
    const DrawLog drawing = Drawing(tip);
    const std::vector<DrawCall> texts = CallsOf(drawing, "DrawTextW");
    ASSERT_EQ(texts.size(), 1U);
    // Looks at the drawing as well as the size, since Paint chooses its own flags and has to wrap
    // just as the measuring did.
    EXPECT_GT(texts[0].lines.size(), 1U);
}

} // namespace
} // namespace platform::testing
