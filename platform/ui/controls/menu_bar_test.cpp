/*
 * Drives the menu bar through real window messages and checks the client area, the messages the
 * window receives, the highlight and the painting. The fixture builds a window, a child and a
 * three-entry menu, and swaps the thread's popup chooser for one that records each drop-down and
 * answers with `pick`, so no menu waits for a user. Each test attaches the menu itself with
 * SetMenu. Commands are posted, so the queue has to run before they are looked for.
 */
#include "platform/ui/controls/menu_bar.h"

#include "platform/ui/controls/test_support/window_driver.h"
#include "platform/ui/core/cursors.h"
#include "platform/ui/core/menu.h"
#include "platform/ui/core/message_ids.h"
#include "platform/ui/core/message_queue.h"
#include "platform/ui/core/test_support/recording_window.h"
#include "platform/ui/core/window.h"
#include "platform/ui/core/window_tree.h"
#include "platform/ui/gdi/gdi.h"
#include "platform/ui/gdi/gdi_object_table.h"
#include "platform/ui/gdi/recording_dc.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace platform::testing {
namespace {

constexpr UINT Open = 101;
constexpr UINT Save = 102;
constexpr UINT Copy = 201;

class MenuBarTest : public ::testing::Test {
protected:
    // The entries are File at position 0, Edit at 1 and a greyed Help at 2. The tests rely on
    // these numbers, and on there being no separator, so that positions equal indexes in the
    // layout.
    MenuBarTest() {
        top = CreateRecordingWindow(log, nullptr, WS_OVERLAPPEDWINDOW | WS_VISIBLE, u"Main");
        MoveWindow(top, 100, 100, 400, 300, TRUE);
        field = CreateRecordingWindow(log, top, WS_CHILD | WS_VISIBLE);
        bar = CreateMenu();
        file = Popup(u"&File");
        AppendMenuW(file, MF_STRING, Open, u"&Open");
        AppendMenuW(file, MF_STRING | MF_GRAYED, Save, u"&Save");
        edit = Popup(u"&Edit");
        AppendMenuW(edit, MF_STRING, Copy, u"&Copy");
        // Twelve entries: a drop-down's count shares its state word with the entry's flags.
        for (UINT more = 210; more < 221; ++more)
            AppendMenuW(edit, MF_STRING, more, u"More");
        HMENU help = Popup(u"&Help");
        AppendMenuW(help, MF_STRING, 301, u"About");
        EnableMenuItem(bar, 2, MF_BYPOSITION | MF_GRAYED);
        previousChooser_ = SetPopupMenuChooser([this](HMENU menu, POINT at, HWND owner) {
            // The highlight is read here, while the drop-down counts as open, because OpenEntry
            // clears it before the test gets control back.
            shown.push_back(Shown{menu, at, owner, HighlightedMenuBarEntry(top)});
            return pick;
        });
    }

    ~MenuBarTest() override {
        // The chooser installed above captures `this`, so it has to be replaced before the fixture
        // goes. Draining the queue then keeps leftover posted messages out of the next test.
        SetPopupMenuChooser(std::move(previousChooser_));
        DestroyWindow(top);
        DrainThreadQueue();
    }

    HMENU Popup(const char16_t* text) {
        HMENU popup = CreatePopupMenu();
        AppendMenuW(bar, MF_POPUP, reinterpret_cast<UINT_PTR>(popup), text);
        return popup;
    }

    // The child records into the same log, so messages are matched by window as well as by number.
    std::vector<ReceivedMessage> Received(UINT message) const {
        std::vector<ReceivedMessage> found;
        for (const ReceivedMessage& received : log.Messages()) {
            if (received.message == message && received.window == top)
                found.push_back(received);
        }
        return found;
    }

    struct Shown {
        HMENU menu;
        POINT at;
        HWND owner;
        int highlighted;
    };

    WindowDriver driver;
    MessageLog log;
    HWND top = nullptr;
    HWND field = nullptr;
    HMENU bar = nullptr;
    HMENU file = nullptr;
    HMENU edit = nullptr;
    UINT pick = 0;
    std::vector<Shown> shown;

private:
    PopupMenuChooser previousChooser_;
};

// The bar takes its band off the top of the client area: the client shrinks (WM_SIZE says
// so), children stand below the band, and a point on the band is the window's own.
TEST_F(MenuBarTest, TheClientAreaShrinksByTheBarsHeight) {
    RECT client{};
    GetClientRect(top, &client);
    EXPECT_EQ(client.bottom, 300);
    // Forgets the sizes sent while the window was set up, so the one WM_SIZE counted below comes
    // from SetMenu.
    log.Clear();
    ASSERT_TRUE(SetMenu(top, bar));
    const int band = GetSystemMetrics(SM_CYMENU);
    GetClientRect(top, &client);
    EXPECT_EQ(client.right, 400);
    EXPECT_EQ(client.bottom, 300 - band);
    ASSERT_EQ(Received(WM_SIZE).size(), 1u);
    EXPECT_EQ(Received(WM_SIZE)[0].lParam, MAKELPARAM(400, 300 - band));
    RECT frame{};
    GetWindowRect(top, &frame);
    EXPECT_EQ(frame.bottom - frame.top, 300);
    POINT origin{};
    ClientToScreen(top, &origin);
    EXPECT_EQ(origin.y, 100 + band);
    MoveWindow(field, 0, 0, 50, 20, TRUE);
    RECT place{};
    GetWindowRect(field, &place);
    EXPECT_EQ(place.top, 100 + band);
    // Five pixels below the window's top is on the band, so the window itself is hit although the
    // child starts at the same x. The next point is five below the band, inside the child's height
    // of 20.
    EXPECT_EQ(WindowFromPoint(POINT{105, 105}), top);
    EXPECT_EQ(WindowFromPoint(POINT{105, 100 + band + 5}), field);
    log.Clear();
    MoveWindow(top, 100, 100, 500, 400, TRUE);
    ASSERT_EQ(Received(WM_SIZE).size(), 1u);
    EXPECT_EQ(Received(WM_SIZE)[0].lParam, MAKELPARAM(500, 400 - band));
    SetMenu(top, nullptr);
    GetClientRect(top, &client);
    EXPECT_EQ(client.bottom, 400);
}

struct Opening {
    const char* name;
    // What the user does; the keys the bar reads are posted before the bar is entered.
    std::function<void(HWND top, HWND field)> act;
};

// However the bar is entered, the window hears WM_INITMENU, then WM_INITMENUPOPUP for the
// Edit drop-down at its position, which drops down below its entry, highlighted, and
// the command chosen comes as WM_COMMAND.
TEST_F(MenuBarTest, MouseAltF10AndAccessKeysOpenTheEntryAndSendItsCommand) {
    // The centre of an entry in screen coordinates, packed as a mouse message's lParam; the
    // layout's rectangles are relative to the window's corner.
    const auto at = [](HWND window, int position) {
        RECT frame{};
        GetWindowRect(window, &frame);
        const RECT rect = LayOutMenuBar(window)[static_cast<std::size_t>(position)].rect;
        return MAKELPARAM(frame.left + (rect.left + rect.right) / 2, frame.top + (rect.top + rect.bottom) / 2);
    };
    const Opening openings[] = {
        {"press on the entry", [&](HWND top, HWND) { SendMessageW(top, WM_NCLBUTTONDOWN, HTMENU, at(top, 1)); }},
        {"Alt and the access key in a child",
         [](HWND, HWND field) { SendMessageW(field, WM_SYSCHAR, u'E', 1 << 29); }},
        {"F10, right, Enter",
         [](HWND, HWND field) {
             // Posted first because the F10 sent below doesn't return until the bar is left, and
             // the bar's loop takes its keys from the queue. Right moves from File at 0 to Edit at
             // 1, and Enter opens it.
             PostMessageW(field, WM_KEYDOWN, VK_RIGHT, 0);
             PostMessageW(field, WM_KEYDOWN, VK_RETURN, 0);
             SendMessageW(field, WM_SYSKEYDOWN, VK_F10, 0);
         }},
        {"Alt alone, then the access key",
         [](HWND, HWND field) {
             // Posted as the finished character, with no key-down to translate; the lower-case e
             // finds "&Edit" because both are folded.
             PostMessageW(field, WM_CHAR, u'e', 0);
             SendMessageW(field, WM_SYSKEYDOWN, VK_MENU, 1 << 29);
             SendMessageW(field, WM_SYSKEYUP, VK_MENU, 0);
         }},
        {"Alt alone, left twice round the bar, down",
         [](HWND, HWND field) {
             // From File at 0 the first Left wraps round to Help at 2 and the second reaches Edit
             // at 1. The arrows stop on the greyed Help as on the others.
             PostMessageW(field, WM_KEYDOWN, VK_LEFT, 0);
             PostMessageW(field, WM_KEYDOWN, VK_LEFT, 0);
             PostMessageW(field, WM_KEYDOWN, VK_DOWN, 0);
             SendMessageW(field, WM_SYSKEYDOWN, VK_MENU, 1 << 29);
             SendMessageW(field, WM_SYSKEYUP, VK_MENU, 0);
         }},
    };
    ASSERT_TRUE(SetMenu(top, bar));
    for (const Opening& opening : openings) {
        SCOPED_TRACE(opening.name);
        // Lets the previous opening's leftovers arrive before the log is cleared, so that they
        // aren't counted in this round.
        driver.RunUntilIdle();
        log.Clear();
        shown.clear();
        pick = Copy;
        opening.act(top, field);
        ASSERT_EQ(shown.size(), 1u);
        EXPECT_EQ(shown[0].menu, edit);
        EXPECT_EQ(shown[0].owner, top);
        EXPECT_EQ(shown[0].highlighted, 1);
        RECT frame{};
        GetWindowRect(top, &frame);
        const RECT entry = LayOutMenuBar(top)[1].rect;
        EXPECT_EQ(shown[0].at.x, frame.left + entry.left);
        EXPECT_EQ(shown[0].at.y, frame.top + GetSystemMetrics(SM_CYMENU));
        EXPECT_EQ(HighlightedMenuBarEntry(top), -1);
        const auto init = Received(WM_INITMENU);
        ASSERT_EQ(init.size(), 1u);
        EXPECT_EQ(init[0].wParam, reinterpret_cast<WPARAM>(bar));
        const auto popup = Received(WM_INITMENUPOPUP);
        ASSERT_EQ(popup.size(), 1u);
        EXPECT_EQ(popup[0].wParam, reinterpret_cast<WPARAM>(edit));
        EXPECT_EQ(popup[0].lParam, MAKELPARAM(1, FALSE));
        // The command was only posted by the bar and reaches the log when the queue runs.
        driver.RunUntilIdle();
        EXPECT_EQ(log.ParametersOf(WM_COMMAND), std::vector<WPARAM>{Copy});
    }
}

// A greyed entry opens nothing and a greyed command is never sent; Esc leaves the bar.
TEST_F(MenuBarTest, GreyedEntriesAndCommandsAreNeverChosen) {
    ASSERT_TRUE(SetMenu(top, bar));
    const std::vector<std::function<void()>> acts = {
        [&] { SendMessageW(field, WM_SYSCHAR, u'h', 1 << 29); },
        [&] {
            // The chooser would answer with the greyed Save, and still no WM_COMMAND may follow.
            pick = Save;
            SendMessageW(field, WM_SYSCHAR, u'f', 1 << 29);
        },
        [&] {
            PostMessageW(field, WM_KEYDOWN, VK_ESCAPE, 0);
            SendMessageW(field, WM_SYSKEYDOWN, VK_F10, 0);
        },
    };
    for (const auto& act : acts) {
        log.Clear();
        shown.clear();
        act();
        driver.RunUntilIdle();
        EXPECT_TRUE(log.ParametersOf(WM_COMMAND).empty());
        EXPECT_EQ(HighlightedMenuBarEntry(top), -1);
        // File is live and may announce its drop-down, but the greyed Help must not.
        for (const ReceivedMessage& popup : Received(WM_INITMENUPOPUP))
            EXPECT_EQ(popup.wParam, reinterpret_cast<WPARAM>(file));
    }
    // `shown` is cleared before each act, so this count is that of the last one, Esc.
    EXPECT_EQ(shown.size(), 0u);
}

// The band paints each entry's caption (its access key marked) in the bar's colours,
// a greyed one in the grey text colour and the open one in the highlight.
TEST_F(MenuBarTest, TheBarPaintsItsEntriesGreyedAndHighlighted) {
    ASSERT_TRUE(SetMenu(top, bar));
    const auto paint = [&] {
        auto recording = std::make_unique<RecordingDc>(SIZE{400, 40});
        // Taken before the recording is moved into the device context; the shared pointer keeps
        // the calls readable after DeleteDC.
        std::shared_ptr<DrawLog> calls = recording->SharedLog();
        HDC dc = AdoptDeviceContext(std::move(recording));
        PaintMenuBar(dc, top);
        DeleteDC(dc);
        std::vector<DrawCall> texts;
        for (const DrawCall& call : *calls) {
            if (call.function == "DrawTextW")
                texts.push_back(call);
        }
        return texts;
    };
    const std::vector<DrawCall> texts = paint();
    ASSERT_EQ(texts.size(), 3u);
    EXPECT_EQ(texts[0].text, u"&File");
    EXPECT_EQ(texts[1].text, u"&Edit");
    EXPECT_EQ(texts[0].color, GetSysColor(COLOR_MENUTEXT));
    EXPECT_EQ(texts[2].color, GetSysColor(COLOR_GRAYTEXT));
    EXPECT_LE(texts[0].rect.right, texts[1].rect.left);
    EXPECT_EQ(texts[1].rect.bottom, GetSystemMetrics(SM_CYMENU));
    std::vector<DrawCall> whileOpen;
    // Paints from inside the chooser, the moment at which Edit is open and highlighted. Returning
    // 0 chooses nothing, and the fixture's destructor puts the earlier chooser back.
    SetPopupMenuChooser([&](HMENU, POINT, HWND) {
        whileOpen = paint();
        return 0u;
    });
    SendMessageW(field, WM_SYSCHAR, u'e', 1 << 29);
    ASSERT_EQ(whileOpen.size(), 3u);
    EXPECT_EQ(whileOpen[1].color, GetSysColor(COLOR_HIGHLIGHTTEXT));
    // Only the open entry changes colour; File keeps the ordinary menu text colour.
    EXPECT_EQ(whileOpen[0].color, GetSysColor(COLOR_MENUTEXT));
}

} // namespace
} // namespace platform::testing
