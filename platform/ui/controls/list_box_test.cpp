/*
 * Drives list boxes by window messages, clicks and key presses, and checks the selection,
 * notifications, scrolling and drawing that follow. The fixture fills a list and then clears the
 * notifications gathered so far, so that a test compares just the codes its own steps cause.
 * Clicks are aimed with the rectangle the list itself reports for an item.
 */
#include "platform/ui/controls/control_messages.h"
#include "platform/ui/controls/owner_draw.h"
#include "platform/ui/controls/scroll_bar.h"
#include "platform/ui/controls/test_support/control_fixture.h"
#include "platform/ui/core/input_state.h"
#include "platform/ui/core/message_queue.h"
#include "platform/ui/core/window.h"
#include "platform/ui/gdi/gdi.h"

#include <gtest/gtest.h>

namespace platform::testing {
namespace {

class ListBoxTest : public ControlFixture {
protected:
    HWND List(DWORD style, int count = 4) {
        HWND list = Create(WC_LISTBOX, style | WS_BORDER, u"", 200, RECT{10, 10, 160, 80});
        for (int i = 0; i < count; ++i) {
            const std::u16string text = u"item " + std::u16string(1, static_cast<char16_t>(u'A' + i));
            SendMessageW(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text.c_str()));
        }
        ClearNotifications();
        return list;
    }

    void ClickItem(HWND list, int index) {
        RECT item{};
        ASSERT_EQ(SendMessageW(list, LB_GETITEMRECT, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(&item)),
                  LB_OKAY);
        driver.Click(list, POINT{item.left + 2, item.top + 1});
    }
};

TEST_F(ListBoxTest, AClickSelectsAndTellsAParentThatAskedToBeTold) {
    HWND list = List(LBS_NOTIFY);
    ClickItem(list, 2);
    EXPECT_EQ(SendMessageW(list, LB_GETCURSEL, 0, 0), 2);
    // The first click also brings the focus, so LBN_SETFOCUS comes before LBN_SELCHANGE; the
    // second click finds the focus already there and no code is sent.
    EXPECT_EQ(Commands(list), (std::vector<WORD>{LBN_SETFOCUS, LBN_SELCHANGE}));
    // Clicking the selected item again changes nothing.
    ClearNotifications();
    ClickItem(list, 2);
    EXPECT_TRUE(Commands(list).empty());

    HWND quiet = List(0);
    ClickItem(quiet, 1);
    EXPECT_EQ(SendMessageW(quiet, LB_GETCURSEL, 0, 0), 1);
    EXPECT_TRUE(Commands(quiet).empty());
}

TEST_F(ListBoxTest, TheCallersSelectionIsSilentAndChecked) {
    HWND list = List(LBS_NOTIFY);
    EXPECT_EQ(SendMessageW(list, LB_SETCURSEL, 3, 0), 3);
    // An index past the end fails and also drops the selection of item 3, so LB_GETCURSEL answers
    // LB_ERR afterwards.
    EXPECT_EQ(SendMessageW(list, LB_SETCURSEL, 9, 0), LB_ERR);
    EXPECT_EQ(SendMessageW(list, LB_GETCURSEL, 0, 0), LB_ERR);
    EXPECT_EQ(SendMessageW(list, LB_SETCURSEL, 1, 0), 1);
    EXPECT_TRUE(Commands(list).empty());
}

TEST_F(ListBoxTest, DeletingAndInsertingKeepTheSelectionOnItsItem) {
    HWND list = List(0);
    SendMessageW(list, LB_SETCURSEL, 2, 0);
    SendMessageW(list, LB_INSERTSTRING, 0, reinterpret_cast<LPARAM>(u"first"));
    // Inserting before it moves item C from 2 to 3, deleting item A at 1 brings it back to 2, and
    // deleting 2 removes item C itself, which leaves no selection rather than passing it to a
    // neighbour.
    EXPECT_EQ(SendMessageW(list, LB_GETCURSEL, 0, 0), 3);
    SendMessageW(list, LB_DELETESTRING, 1, 0);
    EXPECT_EQ(SendMessageW(list, LB_GETCURSEL, 0, 0), 2);
    SendMessageW(list, LB_DELETESTRING, 2, 0);
    EXPECT_EQ(SendMessageW(list, LB_GETCURSEL, 0, 0), LB_ERR);
    EXPECT_EQ(SendMessageW(list, LB_DELETESTRING, 9, 0), LB_ERR);
}

TEST_F(ListBoxTest, KeysMoveTheSelectionWithinTheList) {
    HWND list = List(LBS_NOTIFY);
    SetFocus(list);
    ClearNotifications();
    // A step pairs a key with the index expected after it. The first Down starts from no selection
    // and so lands on 0, not 1.
    const std::pair<UINT, LRESULT> steps[] = {
        {VK_DOWN, 0}, {VK_DOWN, 1}, {VK_END, 3}, {VK_DOWN, 3}, {VK_HOME, 0}, {VK_UP, 0},
    };
    for (const auto& [key, selected] : steps) {
        driver.PressKey(key);
        EXPECT_EQ(SendMessageW(list, LB_GETCURSEL, 0, 0), selected) << key;
    }
    // Six presses give four notifications: the Down at 3 and the Up at 0 meet the ends of the list
    // and change nothing.
    EXPECT_EQ(Commands(list).size(), 4u);
}

TEST_F(ListBoxTest, AMultipleSelectionListTogglesEachClickedItem) {
    HWND list = List(LBS_MULTIPLESEL | LBS_NOTIFY);
    ClickItem(list, 0);
    ClickItem(list, 2);
    ClickItem(list, 0);
    EXPECT_EQ(SendMessageW(list, LB_GETSELCOUNT, 0, 0), 1);
    int selected[4] = {};
    EXPECT_EQ(SendMessageW(list, LB_GETSELITEMS, 4, reinterpret_cast<LPARAM>(selected)), 1);
    EXPECT_EQ(selected[0], 2);
    // An index of -1 stands for the whole list, hence the count of four.
    SendMessageW(list, LB_SETSEL, TRUE, -1);
    EXPECT_EQ(SendMessageW(list, LB_GETSELCOUNT, 0, 0), 4);
    EXPECT_EQ(SendMessageW(list, LB_SETCURSEL, 1, 0), LB_ERR);
}

TEST_F(ListBoxTest, ScrollingKeepsWholeItemsAndShowsTheSelection) {
    // 70 pixels less the border hold five 13-pixel items.
    HWND list = List(WS_VSCROLL, 12);
    EXPECT_EQ(SendMessageW(list, LB_GETTOPINDEX, 0, 0), 0);
    SendMessageW(list, LB_SETCURSEL, 9, 0);
    // Item 9 is brought in as the last of the five in view, so the top is 9 - 5 + 1 = 5.
    EXPECT_EQ(SendMessageW(list, LB_GETTOPINDEX, 0, 0), 5);
    SendMessageW(list, WM_VSCROLL, SB_LINEDOWN, 0);
    EXPECT_EQ(SendMessageW(list, LB_GETTOPINDEX, 0, 0), 6);
    SendMessageW(list, WM_VSCROLL, SB_BOTTOM, 0);
    // The bottom is the last full page: 12 items less 5 in view gives 7. The bar agrees, with nMax
    // 11 as the last index and 11 - 5 + 1 = 7 as its furthest position.
    EXPECT_EQ(SendMessageW(list, LB_GETTOPINDEX, 0, 0), 7);
    SCROLLINFO info{sizeof(info), SIF_ALL, 0, 0, 0, 0, 0};
    ASSERT_TRUE(GetScrollInfo(list, SB_VERT, &info));
    EXPECT_EQ(info.nMax, 11);
    EXPECT_EQ(info.nPage, 5u);
    EXPECT_EQ(info.nPos, 7);
}

TEST_F(ListBoxTest, TheSelectedItemIsDrawnInTheHighlightColours) {
    HWND list = List(0, 3);
    SendMessageW(list, LB_SETCURSEL, 1, 0);
    const DrawLog drawing = Drawing(list);
    const auto texts = CallsOf(drawing, "DrawTextW");
    ASSERT_EQ(texts.size(), 3u);
    EXPECT_EQ(texts[1].text, u"item B");
    EXPECT_EQ(texts[1].color, GetSysColor(COLOR_HIGHLIGHTTEXT));
    EXPECT_EQ(texts[0].color, GetSysColor(COLOR_WINDOWTEXT));
    const auto fills = CallsOf(drawing, "FillRect");
    // Three items give two fills, so the items that are not selected have no fill of their own;
    // the second is the highlight and must start at the top of item B's text.
    ASSERT_EQ(fills.size(), 2u);
    EXPECT_EQ(fills[1].color, GetSysColor(COLOR_HIGHLIGHT));
    EXPECT_EQ(fills[1].rect.top, texts[1].rect.top);
}

TEST_F(ListBoxTest, OwnerDrawnItemsAreDrawnByTheParent) {
    HWND list = List(LBS_OWNERDRAWFIXED | LBS_HASSTRINGS, 2);
    SendMessageW(list, LB_SETITEMDATA, 1, 77);
    std::vector<std::pair<UINT, ULONG_PTR>> drawn;
    log.handler = [&](HWND, UINT message, WPARAM, LPARAM lParam) -> std::optional<LRESULT> {
        if (message != WM_DRAWITEM)
            return std::nullopt;
        const auto* item = reinterpret_cast<const DRAWITEMSTRUCT*>(lParam);
        EXPECT_EQ(item->CtlType, ODT_LISTBOX);
        drawn.emplace_back(item->itemID, item->itemData);
        return TRUE;
    };
    Drawing(list);
    EXPECT_EQ(drawn, (std::vector<std::pair<UINT, ULONG_PTR>>{{0, 0}, {1, 77}}));
}

} // namespace
} // namespace platform::testing
