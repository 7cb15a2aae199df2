/*
 * Sends window messages and simulated input to a list view and a header control, then compares
 * what the parent was told, what the rows hold and what was drawn. The fixture builds a list with
 * known rows, wraps the raw messages in small helpers and logs a chosen set of notifications in
 * seen_. Every notification also goes to answer, a replaceable handler through which a test plays
 * the parent, and many tests change the list from inside it to see that the control copes. A
 * typical test builds a list, sets answer, sends its message, clears answer and then compares.
 * Header tests use the base fixture's own hook and log instead.
 */
#include "platform/ui/controls/list_view_messages.h"
#include "platform/ui/controls/test_support/control_fixture.h"
#include "platform/ui/core/input_state.h"
#include "platform/ui/core/message_queue.h"
#include "platform/ui/core/painting.h"
#include "platform/ui/core/window_tree.h"
#include "platform/ui/core/window.h"
#include "platform/ui/gdi/gdi.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <stdexcept>
#include <limits>
#include <string>
#include <utility>
#include <vector>

namespace platform::testing {
namespace {

// The codes that go into seen_. Custom draw, LVN_GETDISPINFOW and other codes still reach answer
// but are not logged, so a paint or a request for a text does not upset tests that compare the
// whole log. Adding a code here changes what those exact comparisons must list.
constexpr UINT ListNotifications[] = {LVN_ITEMCHANGING, LVN_ITEMCHANGED, NM_CLICK, NM_DBLCLK, LVN_KEYDOWN,
                                      LVN_COLUMNCLICK, LVN_BEGINDRAG, LVN_BEGINLABELEDITW, LVN_ENDLABELEDITW,
                                      LVN_DELETEITEM, LVN_DELETEALLITEMS};

// A notification as the parent saw it.
struct Seen {
    // The notification code decides how the other fields were filled.
    UINT code;
    // The row concerned, or the column for LVN_COLUMNCLICK; -1 when no row is meant, as in a click
    // below the last row, and for LVN_KEYDOWN, whose data names a key and no row.
    int item;
    // The two states are copied from NMLISTVIEW; for clicks, label edits and keys, which come with
    // other structures, both stay 0.
    UINT newState;
    UINT oldState;
    // Memberwise equality is what lets a test compare a whole vector of these in one EXPECT_EQ,
    // order included.
    bool operator==(const Seen&) const = default;
};

// Tests act through the helpers and read two results: seen_ for the order of notifications, and
// the list itself for its rows.
class ListViewTest : public ControlFixture {
protected:
    // Hooks the fixture's notification callback once. Tests replace answer rather than
    // answerNotify, because replacing the latter would stop the logging.
    ListViewTest() {
        answerNotify = [this](NMHDR& header) -> LRESULT {
            // Codes outside the table skip the logging and go straight to the handler below.
            if (std::find(std::begin(ListNotifications), std::end(ListNotifications), header.code) !=
                std::end(ListNotifications)) {
                // Starts as "no row, no states", and for LVN_KEYDOWN it stays that way, since none
                // of the branches below applies to it.
                Seen seen{header.code, -1, 0, 0};
                if (header.code == NM_CLICK || header.code == NM_DBLCLK)
                    seen.item = reinterpret_cast<NMITEMACTIVATE&>(header).iItem;
                else if (header.code == LVN_BEGINLABELEDITW || header.code == LVN_ENDLABELEDITW)
                    seen.item = reinterpret_cast<NMLVDISPINFOW&>(header).item.iItem;
                else if (header.code != LVN_KEYDOWN) {
                    // The codes left at this point carry an NMLISTVIEW. The cast must match the
                    // code, as the structures differ after their common header and a wrong one
                    // would read unrelated bytes as the index.
                    const auto& change = reinterpret_cast<NMLISTVIEW&>(header);
                    // A column click has its column in iSubItem, so a click on the second title is
                    // logged as {LVN_COLUMNCLICK, 1, 0, 0}.
                    seen = Seen{header.code, header.code == LVN_COLUMNCLICK ? change.iSubItem : change.iItem,
                                change.uNewState, change.uOldState};
                }
                // Logged before the handler runs. If the handler changes the list, the
                // notifications this causes arrive nested and stand after the one that led to
                // them, so the log keeps the order of telling.
                seen_.push_back(seen);
            }
            // With no handler set the parent answers 0, which lets changes, label edits and
            // deletions go ahead.
            return answer ? answer(header) : 0;
        };
    }

    // Builds a report list with two columns, 100 and 80 wide, in a window 250 wide, so both fit
    // without a horizontal bar. Row i gets the text "item " plus a letter counted from A, the
    // value 10 + i and a size such as "0 KB"; row 2 is "item C", 12, "2 KB". Many expected values
    // below rest on these numbers. The size is one character counted from '0', so it is a digit
    // for the first ten rows.
    HWND List(DWORD style, int count = 4, DWORD extended = 0, DWORD exStyle = 0) {
        HWND list = Create(WC_LISTVIEW, LVS_REPORT | WS_BORDER | style, u"", 300, RECT{10, 10, 260, 200}, exStyle);
        // A mask of 0 in wParam applies the whole of lParam, so the list ends with exactly the
        // extended styles given.
        SendMessageW(list, LVM_SETEXTENDEDLISTVIEWSTYLE, 0, static_cast<LPARAM>(extended));
        Column(list, 0, u"Name", 100);
        Column(list, 1, u"Size", 80);
        for (int i = 0; i < count; ++i) {
            // Also checks that appending puts the row at the place it asked for, on which the
            // later indices depend.
            EXPECT_EQ(AppendRow(list, u"item " + std::u16string(1, static_cast<char16_t>(u'A' + i)), 10 + i), i);
            std::u16string size = std::u16string(1, static_cast<char16_t>(u'0' + i)) + u" KB";
            SetText(list, i, 1, size);
        }
        // Both logs are emptied so that a test sees what its own steps cause. A second List() in
        // the same test therefore also drops what was logged for the first. A handler still set in
        // answer stays in force while the rows go in.
        ClearNotifications();
        seen_.clear();
        return list;
    }

    // A row with `text` put in at `index`; where it went.
    static int InsertRow(HWND list, int index, std::u16string text) {
        // LVITEMW wants a writable pointer, so the text is taken by value; the copy lives until
        // the message has returned.
        LVITEMW item{};
        item.mask = LVIF_TEXT;
        item.iItem = index;
        item.pszText = text.data();
        return static_cast<int>(SendMessageW(list, LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&item)));
    }

    // A row with `text` and `value` after the last; its index.
    static int AppendRow(HWND list, std::u16string text, LPARAM value) {
        // Unlike InsertRow this sets a value too, which sorting and the notifications of deletion
        // are checked against.
        LVITEMW item{};
        item.mask = LVIF_TEXT | LVIF_PARAM;
        // The current count is the index just past the last row: with 3 rows the new one is asked
        // for at 3 and that is what comes back.
        item.iItem = static_cast<int>(SendMessageW(list, LVM_GETITEMCOUNT, 0, 0));
        item.pszText = text.data();
        item.lParam = value;
        return static_cast<int>(SendMessageW(list, LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&item)));
    }

    // Inserts at the given index. Later columns move up by one if the index is already taken; the
    // tests here add at the end.
    static void Column(HWND list, int index, std::u16string text, int width) {
        LVCOLUMNW column{};
        column.mask = LVCF_TEXT | LVCF_WIDTH | LVCF_FMT;
        column.fmt = LVCFMT_LEFT;
        column.cx = width;
        column.pszText = text.data();
        SendMessageW(list, LVM_INSERTCOLUMNW, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(&column));
    }

    // LVM_SETITEMTEXTW takes the row from wParam and the column from iSubItem, so no mask is
    // needed. Column 0 is the row's own label.
    static void SetText(HWND list, int index, int column, std::u16string text) {
        LVITEMW item{};
        item.iSubItem = column;
        item.pszText = text.data();
        SendMessageW(list, LVM_SETITEMTEXTW, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(&item));
    }

    // Reads through the same message a program would use, so a callback text is asked of the
    // parent here as well. Tests that must not disturb their handler's records clear answer before
    // calling this.
    static std::u16string TextAt(HWND list, int index, int column = 0) {
        // Zeroed first, so that a refused read, such as one for a column that does not exist,
        // comes out as an empty string. Texts are cut at 63 characters plus the terminator.
        char16_t buffer[64] = {};
        LVITEMW item{};
        item.iSubItem = column;
        item.pszText = buffer;
        item.cchTextMax = 64;
        SendMessageW(list, LVM_GETITEMTEXTW, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(&item));
        return buffer;
    }

    // Asks for the selected and focused bits alone; the check box state is kept in other bits of
    // the same word and would otherwise spoil comparisons with 0.
    static UINT StateOf(HWND list, int index) {
        return static_cast<UINT>(
            SendMessageW(list, LVM_GETITEMSTATE, static_cast<WPARAM>(index), LVIS_SELECTED | LVIS_FOCUSED));
    }

    // Bits outside mask keep their value. State 0 with mask LVIS_SELECTED clears the selection and
    // leaves the focus, and an index of -1 addresses all rows at once.
    static void SetState(HWND list, int index, UINT state, UINT mask) {
        LVITEMW item{};
        item.state = state;
        item.stateMask = mask;
        SendMessageW(list, LVM_SETITEMSTATE, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(&item));
    }

    // The selected rows in ascending order, empty if there are none.
    static std::vector<int> Selected(HWND list) {
        std::vector<int> selected;
        // The search begins after the index given, so -1 starts at the first row and each hit is
        // the start of the next search. With rows 0 and 3 selected it goes -1, 0, 3 and then -1,
        // which ends the loop.
        for (int i = -1; (i = static_cast<int>(SendMessageW(list, LVM_GETNEXTITEM, i, LVNI_SELECTED))) >= 0;)
            selected.push_back(i);
        return selected;
    }

    // A client point a little inside the row's label. The label rectangle is used rather than the
    // whole row so that a click there misses a check box at the row's start.
    static POINT PointOf(HWND list, int index) {
        // On the way in, left holds the code of the rectangle wanted; the reply overwrites all
        // four fields.
        RECT rect{LVIR_LABEL, 0, 0, 0};
        SendMessageW(list, LVM_GETITEMRECT, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(&rect));
        return POINT{rect.left + 5, rect.top + 2};
    }

    void ClickItem(HWND list, int index) { driver.Click(list, PointOf(list, index)); }

    // The parent asks to be told of each row's painting, and `row` answers that and what follows.
    void AnswerRowsPaint(std::function<LRESULT(NMLVCUSTOMDRAW&)> row) {
        // The row handler is moved into the stored function and so lives as long as answer holds
        // it. Installing this replaces a handler set before.
        answer = [row = std::move(row)](NMHDR& notice) -> LRESULT {
            if (notice.code != NM_CUSTOMDRAW)
                return 0;
            auto& draw = reinterpret_cast<NMLVCUSTOMDRAW&>(notice);
            // Row stages are sent only to a parent that asks for them at the start of the paint,
            // so without this reply the row handler would not be called at all.
            if (draw.nmcd.dwDrawStage == CDDS_PREPAINT)
                return CDRF_NOTIFYITEMDRAW;
            return row(draw);
        };
    }

    // The logged notifications in the order they arrived, since it was last cleared.
    std::vector<Seen> seen_;
    // The parent's replies; empty means 0 for everything. Handlers often capture locals of a test
    // by reference, which is why tests set it to nullptr before their checks or before those
    // locals go.
    std::function<LRESULT(NMHDR&)> answer;
};

// What a plain click gives a row: the selection and the focus together.
constexpr UINT Both = LVIS_SELECTED | LVIS_FOCUSED;

// Checks the complete order of notifications, because a parent may veto at the asking stage and
// must see the telling only once the change is made.
TEST_F(ListViewTest, AClickMovesTheSelectionAskingBeforeAndTellingAfterEachChange) {
    HWND list = List(LVS_SHOWSELALWAYS);
    ClickItem(list, 1);
    EXPECT_EQ(seen_, (std::vector<Seen>{{LVN_ITEMCHANGING, 1, Both, 0},
                                        {LVN_ITEMCHANGED, 1, Both, 0},
                                        {NM_CLICK, 1, 0, 0}}));
    seen_.clear();
    ClickItem(list, 3);
    // Moving from row 1 to row 3 takes two steps. Row 1 first loses the selection but keeps the
    // focus. Then row 3 is asked about, and while that change is under way the focus leaves row 1,
    // so row 1's pair stands between row 3's asking and its telling. The click itself comes last.
    EXPECT_EQ(seen_, (std::vector<Seen>{{LVN_ITEMCHANGING, 1, LVIS_FOCUSED, Both},
                                        {LVN_ITEMCHANGED, 1, LVIS_FOCUSED, Both},
                                        {LVN_ITEMCHANGING, 3, Both, 0},
                                        {LVN_ITEMCHANGING, 1, 0, LVIS_FOCUSED},
                                        {LVN_ITEMCHANGED, 1, 0, LVIS_FOCUSED},
                                        {LVN_ITEMCHANGED, 3, Both, 0},
                                        {NM_CLICK, 3, 0, 0}}));
    EXPECT_EQ(Selected(list), std::vector<int>{3});
    // The focus has moved along with the selection; a search from -1 covers the list from its
    // first row.
    EXPECT_EQ(SendMessageW(list, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_FOCUSED), 3);

    // A click below the last row clears the selection and still tells the parent.
    seen_.clear();
    driver.Click(list, POINT{20, 180});
    EXPECT_TRUE(Selected(list).empty());
    EXPECT_EQ(seen_.back(), (Seen{NM_CLICK, -1, 0, 0}));
}

// An answer of 1 to LVN_ITEMCHANGING refuses the change. Here row 2 is refused and every other row
// may change.
TEST_F(ListViewTest, AParentsVetoKeepsTheItemAsItWas) {
    HWND list = List(0);
    ClickItem(list, 0);
    answer = [](NMHDR& header) -> LRESULT {
        return header.code == LVN_ITEMCHANGING && reinterpret_cast<NMLISTVIEW&>(header).iItem == 2 ? 1 : 0;
    };
    seen_.clear();
    ClickItem(list, 2);
    EXPECT_EQ(StateOf(list, 2), 0u);
    // Deselecting row 0 is a change of its own that the parent let through, so after the refused
    // click nothing is selected, rather than row 0 still being so.
    EXPECT_EQ(Selected(list), std::vector<int>{});
    // A refused change must not be announced as made.
    EXPECT_EQ(std::count_if(seen_.begin(), seen_.end(), [](const Seen& s) { return s.code == LVN_ITEMCHANGED && s.item == 2; }),
              0);
    // The caller is asked the same way.
    SetState(list, 2, LVIS_SELECTED, LVIS_SELECTED);
    EXPECT_EQ(StateOf(list, 2), 0u);
    // Row 1 shows that the refusal concerns row 2 alone and that the handler does not block the
    // caller's changes in general.
    SetState(list, 1, LVIS_SELECTED, LVIS_SELECTED);
    EXPECT_EQ(Selected(list), std::vector<int>{1});
}

// Every case starts on row 1 of four with a new list, so a result does not depend on the key tried
// before.
TEST_F(ListViewTest, KeysMoveTheSelectionAndAreToldFirst) {
    struct Case {
        UINT key;
        int expected;
    };
    // From row 1, Down gives 2 and Up gives 0, while End and Home give the last and first rows.
    // Page Down reaches 3, because all four rows fit on one page and it stops at the last.
    const Case cases[] = {{VK_DOWN, 2}, {VK_UP, 0}, {VK_END, 3}, {VK_HOME, 0}, {VK_NEXT, 3}};
    for (const Case& c : cases) {
        HWND list = List(LVS_SINGLESEL);
        ClickItem(list, 1);
        seen_.clear();
        driver.PressKey(c.key, list);
        EXPECT_EQ(Selected(list), std::vector<int>{c.expected}) << c.key;
        ASSERT_FALSE(seen_.empty());
        // The parent hears of the key before the changes of selection it brings about, hence the
        // check of the first entry and not the whole log.
        EXPECT_EQ(seen_.front().code, LVN_KEYDOWN);
        DestroyWindow(list);
    }
}

// Selects rows through LVM_SETITEMSTATE, not the mouse, to show that the single-selection rule
// binds the caller as well.
TEST_F(ListViewTest, SingleSelectionHoldsForTheCallerAndCtrlClickExtendsOtherwise) {
    HWND single = List(LVS_SINGLESEL);
    SetState(single, 0, LVIS_SELECTED, LVIS_SELECTED);
    SetState(single, 2, LVIS_SELECTED, LVIS_SELECTED);
    // Selecting row 2 took the selection from row 0, though the caller never cleared it.
    EXPECT_EQ(Selected(single), std::vector<int>{2});

    HWND multiple = List(0);
    ClickItem(multiple, 0);
    // Without LVS_SINGLESEL a caller's selection adds to what a click chose: row 0 from the click,
    // row 3 from here.
    SetState(multiple, 3, LVIS_SELECTED, LVIS_SELECTED);
    EXPECT_EQ(Selected(multiple), (std::vector<int>{0, 3}));
    EXPECT_EQ(SendMessageW(multiple, LVM_GETSELECTEDCOUNT, 0, 0), 2);
    // The index -1 with state 0 clears the selected bit on all rows in one message.
    SetState(multiple, -1, 0, LVIS_SELECTED);
    EXPECT_TRUE(Selected(multiple).empty());
}

// Orders the larger value first: a positive result puts the second row ahead, so for 10 and 13 the
// result is 3 and 13 comes first. The subtraction is narrowed to int, which is enough for the
// small values the rows carry here. The third argument, the caller's own, is not used.
int CALLBACK Descending(LPARAM first, LPARAM second, LPARAM) {
    return static_cast<int>(second - first);
}

// LVM_GETNEXTITEM leaves out the start row itself, so a start is a position to search from and may
// lie outside the list.
TEST_F(ListViewTest, ASearchFromAStartBeyondTheItemsFindsNothing) {
    HWND list = List(0);
    SetState(list, 3, LVIS_SELECTED, LVIS_SELECTED);
    // Row 3 is the last and the one selected. From 3 nothing follows, and from 4 a search upwards
    // finds it. The largest int must not overflow when one is added to step past it, nor the
    // smallest when one is taken off for a search upwards. The smallest is written as -0x7FFFFFFF
    // - 1 because 0x80000000 would be an unsigned literal.
    const struct {
        int start;
        UINT flags;
        LRESULT found;
    } cases[] = {
        {-1, LVNI_SELECTED, 3},
        {3, LVNI_SELECTED, -1},
        {4, LVNI_SELECTED | LVNI_ABOVE, 3},
        {100, LVNI_SELECTED, -1},
        {0x7FFFFFFF, LVNI_SELECTED, -1},
        {0x7FFFFFFF, LVNI_ALL, -1},
        {-0x7FFFFFFF - 1, LVNI_SELECTED | LVNI_ABOVE, -1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SendMessageW(list, LVM_GETNEXTITEM, static_cast<WPARAM>(c.start), MAKELPARAM(c.flags, 0)), c.found)
            << c.start;
}

// Rows A to D have the values 10 to 13, so descending order is D, C, B, A.
TEST_F(ListViewTest, SortingOrdersByTheCallersValuesAndTheSelectionGoesWithItsItem) {
    HWND list = List(0);
    SetState(list, 1, Both, Both);
    EXPECT_EQ(SendMessageW(list, LVM_SORTITEMS, 0, reinterpret_cast<LPARAM>(&Descending)), TRUE);
    EXPECT_EQ(TextAt(list, 0), u"item D");
    // The second column travels with its row: "0 KB" belongs to item A, now last.
    EXPECT_EQ(TextAt(list, 3, 1), u"0 KB");
    // Item B was selected at 1 and now stands at 2; the selection belongs to the row and not to
    // the position.
    EXPECT_EQ(Selected(list), std::vector<int>{2});
    EXPECT_EQ(TextAt(list, 2), u"item B");
    // A sort without a comparison function is refused and not attempted.
    EXPECT_EQ(SendMessageW(list, LVM_SORTITEMS, 0, 0), FALSE);
}

// Runs the same edit of row 1 three times and varies the parent's reply and the key that ends the
// edit.
TEST_F(ListViewTest, ALabelEditCommitsOnlyWhatTheParentAccepts) {
    struct Case {
        const char* name;
        LRESULT endAnswer;
        UINT key;
        std::u16string expected;
        // Whether the closing notification carried a text. A null text is how the parent learns
        // that the edit was given up.
        bool textGiven;
    };
    // In the cancelled case the parent answers TRUE all the same, which shows that acceptance
    // alone does not rename the row: there is no text to accept, so "item B" stays.
    const Case cases[] = {
        {"accepted", TRUE, VK_RETURN, u"renamed", true},
        {"refused", FALSE, VK_RETURN, u"item B", true},
        {"cancelled", TRUE, VK_ESCAPE, u"item B", false},
    };
    for (const Case& c : cases) {
        HWND list = List(LVS_EDITLABELS);
        bool textGiven = false;
        answer = [&](NMHDR& header) -> LRESULT {
            if (header.code != LVN_ENDLABELEDITW)
                return 0;
            textGiven = reinterpret_cast<NMLVDISPINFOW&>(header).item.pszText != nullptr;
            return c.endAnswer;
        };
        // The message gives back the editor's window, or null if no edit began. By then the editor
        // has the focus and holds the row's present text.
        HWND editor = reinterpret_cast<HWND>(SendMessageW(list, LVM_EDITLABELW, 1, 0));
        ASSERT_NE(editor, nullptr) << c.name;
        EXPECT_EQ(GetFocus(), editor);
        EXPECT_EQ(TextOf(editor), u"item B");
        // The typed text takes the place of the old one, as the accepted result is "renamed" and
        // not the two joined together.
        driver.TypeText(u"renamed");
        driver.PressKey(c.key);
        EXPECT_EQ(TextAt(list, 1), c.expected) << c.name;
        EXPECT_EQ(textGiven, c.textGiven) << c.name;
        // However the edit ends, the editor window is destroyed and the focus goes back to the
        // list.
        EXPECT_FALSE(IsWindow(editor)) << c.name;
        EXPECT_EQ(GetFocus(), list) << c.name;
        // One begin and one end in each case. Losing the focus as the editor closes must not end
        // the edit a second time.
        EXPECT_EQ(seen_, (std::vector<Seen>{{LVN_BEGINLABELEDITW, 1, 0, 0}, {LVN_ENDLABELEDITW, 1, 0, 0}})) << c.name;
        DestroyWindow(list);
        seen_.clear();
    }
}

// The parent changes the list from inside LVN_ENDLABELEDITW and then accepts the text. The row
// under edit therefore has to be found anew after the parent's reply and not by the index it had
// before.
TEST_F(ListViewTest, AnEditedItemThatTheParentDeletesOrMovesGivesItsTextToNoOther) {
    struct Case {
        const char* name;
        std::function<void(HWND)> change;  // what the parent does when told the edit ends
        std::vector<std::u16string> expected;
    };
    // Row 1, item B, is edited. If it is deleted, index 1 belongs to item C, which must keep its
    // name. After an insertion at 0, item B stands at 2, and that is where "renamed" has to land.
    const Case cases[] = {
        {"deleted", [](HWND list) { SendMessageW(list, LVM_DELETEITEM, 1, 0); },
         {u"item A", u"item C", u"item D"}},
        {"deleted with all", [](HWND list) { SendMessageW(list, LVM_DELETEALLITEMS, 0, 0); }, {}},
        {"moved down by an insertion", [](HWND list) { InsertRow(list, 0, u"new"); },
         {u"new", u"item A", u"renamed", u"item C", u"item D"}},
    };
    for (const Case& c : cases) {
        HWND list = List(LVS_EDITLABELS);
        answer = [&](NMHDR& header) -> LRESULT {
            if (header.code != LVN_ENDLABELEDITW)
                return 0;
            // The change comes before TRUE is returned, so the list goes on to commit with its
            // rows already altered.
            c.change(list);
            return TRUE;
        };
        ASSERT_NE(SendMessageW(list, LVM_EDITLABELW, 1, 0), 0) << c.name;
        driver.TypeText(u"renamed");
        driver.PressKey(VK_RETURN);
        answer = nullptr;
        std::vector<std::u16string> texts;
        // The count is asked anew on each turn, as the cases leave different numbers of rows.
        for (int i = 0; i < SendMessageW(list, LVM_GETITEMCOUNT, 0, 0); ++i)
            texts.push_back(TextAt(list, i));
        EXPECT_EQ(texts, c.expected) << c.name;
        DestroyWindow(list);
    }
}

// A nonzero answer to LVN_BEGINLABELEDITW refuses the edit, whereas a nonzero answer to
// LVN_ENDLABELEDITW accepts the text; the two handlers below differ in that way.
TEST_F(ListViewTest, AParentMayRefuseALabelEditAndF2StartsOne) {
    HWND list = List(LVS_EDITLABELS);
    answer = [](NMHDR& header) -> LRESULT { return header.code == LVN_BEGINLABELEDITW ? 1 : 0; };
    EXPECT_EQ(SendMessageW(list, LVM_EDITLABELW, 0, 0), 0);
    // No editor stays behind after the refusal.
    EXPECT_EQ(SendMessageW(list, LVM_GETEDITCONTROL, 0, 0), 0);

    answer = [](NMHDR& header) -> LRESULT { return header.code == LVN_ENDLABELEDITW ? 1 : 0; };
    // F2 edits the focused row, so the click decides which row that is.
    ClickItem(list, 2);
    driver.PressKey(0x71);  // F2
    HWND editor = reinterpret_cast<HWND>(SendMessageW(list, LVM_GETEDITCONTROL, 0, 0));
    ASSERT_NE(editor, nullptr);
    driver.TypeText(u"x");
    // Leaving the editor commits it.
    SetFocus(list);
    EXPECT_EQ(TextAt(list, 2), u"x");
    EXPECT_FALSE(IsWindow(editor));
}

TEST_F(ListViewTest, AClickOnAColumnTitleIsAColumnClickUnlessTitlesAreNoButtons) {
    HWND list = List(0);
    HWND header = reinterpret_cast<HWND>(SendMessageW(list, LVM_GETHEADER, 0, 0));
    ASSERT_NE(header, nullptr);
    // The first column is 100 wide, so x = 120 falls on the second title and gives column 1. The
    // click goes to the header window, and the list passes it on to its parent as a column click.
    driver.Click(header, POINT{120, 5});
    EXPECT_EQ(seen_, (std::vector<Seen>{{LVN_COLUMNCLICK, 1, 0, 0}}));

    // Building this list also empties the log, so the check below sees nothing left from the first
    // list.
    HWND plain = List(LVS_NOSORTHEADER);
    driver.Click(reinterpret_cast<HWND>(SendMessageW(plain, LVM_GETHEADER, 0, 0)), POINT{20, 5});
    EXPECT_TRUE(seen_.empty());
}

// Answers differently for the two rows in order to show that each reply decides which stages
// follow.
TEST_F(ListViewTest, CustomDrawAsksForEachStageThePaintAsksFor) {
    HWND list = List(0, 2);
    const COLORREF red = RGB(200, 0, 0);
    answer = [&](NMHDR& header) -> LRESULT {
        if (header.code != NM_CUSTOMDRAW)
            return CDRF_DODEFAULT;
        auto& draw = reinterpret_cast<NMLVCUSTOMDRAW&>(header);
        switch (draw.nmcd.dwDrawStage) {
        case CDDS_PREPAINT:
            return CDRF_NOTIFYITEMDRAW | CDRF_NOTIFYPOSTPAINT;
        case CDDS_ITEMPREPAINT:
            // Row 0 asks for its cells and for the stage after it, row 1 for neither.
            return draw.nmcd.dwItemSpec == 0 ? CDRF_NOTIFYSUBITEMDRAW | CDRF_NOTIFYPOSTPAINT : CDRF_DODEFAULT;
        case CDDS_ITEMPREPAINT | CDDS_SUBITEM:
            // The colour written into the structure applies to the cell being announced. The text
            // checks below make sure it does not carry over to the next row.
            if (draw.iSubItem == 1)
                draw.clrText = red;
            return CDRF_DODEFAULT;
        default:
            return CDRF_DODEFAULT;
        }
    };
    const DrawLog drawing = Drawing(list);
    // Row 0 gives its own stage, two cell stages and a closing stage. Row 1 gives its first stage
    // alone, as it asked for nothing more. The closing stage of the whole paint comes because the
    // first reply requested it.
    EXPECT_EQ(drawStages, (std::vector<DWORD>{CDDS_PREPAINT, CDDS_ITEMPREPAINT, CDDS_ITEMPREPAINT | CDDS_SUBITEM,
                                              CDDS_ITEMPREPAINT | CDDS_SUBITEM, CDDS_ITEMPOSTPAINT, CDDS_ITEMPREPAINT,
                                              CDDS_POSTPAINT}));
    const auto texts = CallsOf(drawing, "DrawTextW");
    // Two rows of two cells, in reading order: texts 0 and 1 belong to row 0, texts 2 and 3 to row
    // 1.
    ASSERT_EQ(texts.size(), 4u);
    EXPECT_EQ(texts[0].text, u"item A");
    EXPECT_NE(texts[0].color, red);
    EXPECT_EQ(texts[1].text, u"0 KB");
    EXPECT_EQ(texts[1].color, red);
    EXPECT_EQ(texts[3].text, u"1 KB");
    EXPECT_NE(texts[3].color, red);

    // A parent that draws everything itself leaves the list unpainted.
    answer = [](NMHDR& header) -> LRESULT { return header.code == NM_CUSTOMDRAW ? CDRF_SKIPDEFAULT : 0; };
    EXPECT_TRUE(CallsOf(Drawing(list), "DrawTextW").empty());
}

TEST_F(ListViewTest, TheSelectedRowIsDrawnInTheHighlightWhileTheListHasTheFocus) {
    HWND list = List(0, 2, LVS_EX_FULLROWSELECT);
    // The click selects row 1 and gives the list the focus, and the highlight colours checked here
    // need both.
    ClickItem(list, 1);
    const auto texts = CallsOf(Drawing(list), "DrawTextW");
    ASSERT_EQ(texts.size(), 4u);
    // Indices 0 and 1 are the cells of the unselected row, 2 and 3 those of the selected one.
    EXPECT_EQ(texts[0].color, GetSysColor(COLOR_WINDOWTEXT));
    EXPECT_EQ(texts[2].text, u"item B");
    EXPECT_EQ(texts[2].color, GetSysColor(COLOR_HIGHLIGHTTEXT));
    EXPECT_EQ(texts[3].color, GetSysColor(COLOR_HIGHLIGHTTEXT));
    // Drawn a second time to look at the backgrounds instead of the texts.
    const auto fills = CallsOf(Drawing(list), "FillRect");
    // Both cells of the row, and nothing else.
    std::vector<LONG> widths;
    for (const DrawCall& call : fills)
        if (call.color == GetSysColor(COLOR_HIGHLIGHT))
            widths.push_back(call.rect.right - call.rect.left);
    // One fill for each cell, as wide as its column. A highlight on the label alone, or a third
    // fill beyond the columns, would show up here.
    EXPECT_EQ(widths, (std::vector<LONG>{100, 80}));
}

TEST_F(ListViewTest, CallbackTextsAreAskedOfTheParent) {
    HWND list = List(0, 0);
    LVITEMW item{};
    item.mask = LVIF_TEXT | LVIF_PARAM;
    // This marker takes the place of a text, so the list keeps no string of its own and must ask
    // whenever the text is needed.
    item.pszText = LPSTR_TEXTCALLBACKW;
    item.lParam = 7;
    SendMessageW(list, LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&item));
    // Static, because the handler hands out a pointer that the list reads after the handler has
    // returned.
    static char16_t own[] = u"from the parent 7";
    answer = [](NMHDR& header) -> LRESULT {
        if (header.code == LVN_GETDISPINFOW) {
            auto& info = reinterpret_cast<NMLVDISPINFOW&>(header);
            // The row is recognised by its value, which the request must therefore carry.
            if (info.item.lParam == 7)
                info.item.pszText = own;
        }
        return 0;
    };
    // The text is asked for both when it is read by message and when the row is painted, and the
    // two must agree.
    EXPECT_EQ(TextAt(list, 0), u"from the parent 7");
    const auto texts = CallsOf(Drawing(list), "DrawTextW");
    ASSERT_FALSE(texts.empty());
    EXPECT_EQ(texts[0].text, u"from the parent 7");
}

// A column's text given as a callback, in a bulk insert or set later, is asked for that
// column alone; an answer with LVIF_DI_SETITEM is kept and not asked for again.
TEST_F(ListViewTest, CallbackTextsOfColumnsAreAskedUntilTheParentLetsTheListKeepThem) {
    HWND list = List(0, 0);
    std::vector<LVROWW> rows(2);
    // One text for each column after the first, so this single entry is for column 1.
    const LPCWSTR later[] = {LPSTR_TEXTCALLBACKW};
    for (int k = 0; k < 2; ++k) {
        rows[k].item.mask = LVIF_TEXT | LVIF_PARAM;
        // The place the row is to have once all of them are in.
        rows[k].item.iItem = k;
        rows[k].item.pszText = const_cast<LPWSTR>(u"row");
        rows[k].item.lParam = 10 + k;
        rows[k].subItemTexts = later;
        rows[k].subItemCount = 1;
    }
    ASSERT_EQ(SendMessageW(list, LVM_INSERTITEMSW, rows.size(), reinterpret_cast<LPARAM>(rows.data())), 2);
    // Which texts were asked for, as pairs of row value and column, in order.
    std::vector<std::pair<LPARAM, int>> asked;
    static char16_t kept[] = u"kept";
    static char16_t fresh[] = u"fresh";
    answer = [&](NMHDR& header) -> LRESULT {
        if (header.code == LVN_GETDISPINFOW) {
            auto& info = reinterpret_cast<NMLVDISPINFOW&>(header);
            // Noted before the answer is given, so a text that is asked for again shows up as a
            // second entry.
            asked.emplace_back(info.item.lParam, info.item.iSubItem);
            // The first row lets the list keep its text, the second does not.
            info.item.pszText = info.item.lParam == 10 ? kept : fresh;
            if (info.item.lParam == 10)
                info.item.mask |= LVIF_DI_SETITEM;
        }
        return 0;
    };
    EXPECT_EQ(TextAt(list, 0), u"row");
    // The first column was given as a plain text, so reading it must not bother the parent.
    EXPECT_TRUE(asked.empty());
    for (int twice = 0; twice < 2; ++twice) {
        EXPECT_EQ(TextAt(list, 0, 1), u"kept");
        EXPECT_EQ(TextAt(list, 1, 1), u"fresh");
    }
    // The first round asks for both rows, the second for the row valued 11 alone, because the row
    // valued 10 let the list keep its answer.
    EXPECT_EQ(asked, (std::vector<std::pair<LPARAM, int>>{{10, 1}, {11, 1}, {11, 1}}));
    // A text set in place of the callback is the row's own; a callback set again is asked for.
    LVITEMW change{};
    change.iSubItem = 1;
    change.pszText = const_cast<LPWSTR>(u"own");
    SendMessageW(list, LVM_SETITEMTEXTW, 1, reinterpret_cast<LPARAM>(&change));
    // Setting the marker again discards the text the list had kept, so row 0 is asked for once
    // more although it answered with LVIF_DI_SETITEM before.
    change.pszText = LPSTR_TEXTCALLBACKW;
    SendMessageW(list, LVM_SETITEMTEXTW, 0, reinterpret_cast<LPARAM>(&change));
    asked.clear();
    EXPECT_EQ(TextAt(list, 1, 1), u"own");
    EXPECT_EQ(TextAt(list, 0, 1), u"kept");
    // One question in all: row 1 now has a text of its own, and row 0 went back to the callback.
    EXPECT_EQ(asked, (std::vector<std::pair<LPARAM, int>>{{10, 1}}));
}

// One column's texts of every row go in and come out in one message each; a null text
// leaves its row's, a callback text is asked of the parent, and a column not there is refused.
TEST_F(ListViewTest, AColumnsTextsOfEveryRowGoInAndComeOutInOneMessage) {
    HWND list = List(0, 3);
    static char16_t asked[] = u"asked";
    answer = [](NMHDR& header) -> LRESULT {
        if (header.code == LVN_GETDISPINFOW)
            reinterpret_cast<NMLVDISPINFOW&>(header).item.pszText = asked;
        return 0;
    };
    // One entry per row: a text, a null that leaves "1 KB" in place, and a callback marker that is
    // answered with "asked".
    const LPCWSTR given[] = {u"one", nullptr, LPSTR_TEXTCALLBACKW};
    LVCOLUMNTEXTSW set;
    set.column = 1;
    set.count = 3;
    set.given = given;
    ASSERT_EQ(SendMessageW(list, LVM_SETCOLUMNTEXTSW, 0, reinterpret_cast<LPARAM>(&set)), TRUE);
    // The caller provides one string for each row, and the list writes the texts into them.
    std::vector<std::u16string> texts(3);
    LVCOLUMNTEXTSW get;
    get.column = 1;
    get.count = 3;
    get.taken = texts.data();
    // The reply is the number of rows taken, which can be less than asked for if the parent
    // changes the rows meanwhile.
    ASSERT_EQ(SendMessageW(list, LVM_GETCOLUMNTEXTSW, 0, reinterpret_cast<LPARAM>(&get)), 3);
    EXPECT_EQ(texts, (std::vector<std::u16string>{u"one", TextAt(list, 1, 1), u"asked"}));
    EXPECT_FALSE(texts[1].empty()) << "the second row keeps its own size text";
    // The first column is read through the same message, although its text is the row's own label.
    get.column = 0;
    ASSERT_EQ(SendMessageW(list, LVM_GETCOLUMNTEXTSW, 0, reinterpret_cast<LPARAM>(&get)), 3);
    EXPECT_EQ(texts, (std::vector<std::u16string>{u"item A", u"item B", u"item C"}));
    // The list has columns 0 and 1, so 2 is the first that does not exist.
    set.column = 2;
    EXPECT_EQ(SendMessageW(list, LVM_SETCOLUMNTEXTSW, 0, reinterpret_cast<LPARAM>(&set)), FALSE);
    set.column = 1;
    // One more than the rows, and one more than the entries in given: the count has to be compared
    // with the rows before an entry is read.
    set.count = 4;
    EXPECT_EQ(SendMessageW(list, LVM_SETCOLUMNTEXTSW, 0, reinterpret_cast<LPARAM>(&set)), FALSE);
    // The refused calls changed nothing; the text from the first call is still there.
    EXPECT_EQ(TextAt(list, 0, 1), u"one");
}

// A label edit begun on a row whose text the parent gives, the parent deleting the rows
// when asked: no edit opens and the parent is not told of one for the row that went.
TEST_F(ListViewTest, NoLabelEditOpensOnARowThatWentWhileItsTextWasAsked) {
    HWND list = List(LVS_EDITLABELS, 2);
    LVITEMW callback{};
    callback.pszText = LPSTR_TEXTCALLBACKW;
    SendMessageW(list, LVM_SETITEMTEXTW, 0, reinterpret_cast<LPARAM>(&callback));
    // Longer than a string's built-in buffer is in the common standard libraries, so a use of the
    // row's text after its deletion would touch freed heap memory, which a memory checker can
    // report.
    static char16_t asked[] = u"the name the parent gives, long enough for the heap";
    bool toldOfEdit = false;
    answer = [&](NMHDR& header) -> LRESULT {
        if (header.code == LVN_BEGINLABELEDITW)
            toldOfEdit = true;
        if (header.code == LVN_GETDISPINFOW) {
            reinterpret_cast<NMLVDISPINFOW&>(header).item.pszText = asked;
            // The rows go while the list is still fetching the text it wants to put into the
            // editor.
            SendMessageW(list, LVM_DELETEALLITEMS, 0, 0);
        }
        return 0;
    };
    // The handler does not refuse the edit, so 0 comes from the row having gone.
    EXPECT_EQ(SendMessageW(list, LVM_EDITLABELW, 0, 0), 0);
    answer = nullptr;
    EXPECT_FALSE(toldOfEdit);
    EXPECT_EQ(SendMessageW(list, LVM_GETEDITCONTROL, 0, 0), 0);
    DestroyWindow(list);
}

// A parent asked for a row's text while a column's texts are taken may change the
// rows: the taking stops there, never reading a row that went nor one put in since.
TEST_F(ListViewTest, AColumnsTextsTakenStopAtARowTheParentChangedWhileAsked) {
    // Two ways to lose the rows. After a refill the count is three again, so comparing the number
    // of rows would not reveal that they are different ones.
    struct Case {
        const char* name;
        bool refill; // rows put in again after all went
    };
    for (const Case& c : {Case{"all deleted", false}, Case{"refilled", true}}) {
        HWND list = List(0, 3);
        LVITEMW callback{};
        callback.iSubItem = 1;
        callback.pszText = LPSTR_TEXTCALLBACKW;
        for (WPARAM i = 0; i < 3; ++i)
            SendMessageW(list, LVM_SETITEMTEXTW, i, reinterpret_cast<LPARAM>(&callback));
        static char16_t asked[] = u"the text the parent gives, long enough for the heap";
        bool changed = false;
        answer = [&](NMHDR& header) -> LRESULT {
            if (header.code != LVN_GETDISPINFOW)
                return 0;
            reinterpret_cast<NMLVDISPINFOW&>(header).item.pszText = asked;
            // The flag also limits the change to the first question; later ones would be answered
            // without touching the rows.
            if (!changed) {
                changed = true;
                SendMessageW(list, LVM_DELETEALLITEMS, 0, 0);
                // The condition on refill makes this loop do nothing in the case that only
                // deletes.
                for (int i = 0; c.refill && i < 3; ++i) {
                    LVITEMW item{};
                    item.mask = LVIF_TEXT;
                    item.iItem = i;
                    item.pszText = const_cast<LPWSTR>(u"a row of the refill");
                    SendMessageW(list, LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&item));
                    SetText(list, i, 1, u"a text of the refill, long enough for the heap");
                }
            }
            return 0;
        };
        std::vector<std::u16string> texts(3);
        LVCOLUMNTEXTSW get;
        get.column = 1;
        get.count = 3;
        get.taken = texts.data();
        // The first row's text was given before the change took effect on it and counts as taken.
        // The next row is not read, so the result is 1.
        EXPECT_EQ(SendMessageW(list, LVM_GETCOLUMNTEXTSW, 0, reinterpret_cast<LPARAM>(&get)), 1) << c.name;
        answer = nullptr;
        // The strings past the first stay as the caller made them, empty. In the refilled case a
        // text of the new rows here would mean the taking had gone on.
        EXPECT_EQ(texts, (std::vector<std::u16string>{asked, u"", u""})) << c.name;
        DestroyWindow(list);
    }
}

// Rows put in and taken out many at once land where the caller placed them, the
// other rows keep their order, texts and states, and a list not in order is refused whole.
TEST_F(ListViewTest, ManyRowsGoInAndOutInOnePassAroundTheRowsThatStay) {
    // Follows one list through a bulk insertion, three refused ones, a bulk deletion that undoes
    // the first, and a refused deletion.
    HWND list = List(0, 4);
    SetState(list, 2, Both, Both);
    std::u16string one = u"new 1";
    std::u16string two = u"new 2";
    std::vector<LVROWW> rows(3);
    rows[0].item.mask = LVIF_TEXT | LVIF_PARAM;
    // The places given are those in the finished list. Four rows plus three make seven, and 0, 3
    // and 6 go to the new ones, so the old rows fill 1, 2, 4 and 5 in their order.
    rows[0].item.iItem = 0;
    rows[0].item.pszText = one.data();
    rows[0].item.lParam = 100;
    // This row has an image and no text, and so reads as an empty string at place 3.
    rows[1].item.mask = LVIF_IMAGE;
    rows[1].item.iItem = 3;
    rows[1].item.iImage = 5;
    rows[2].item.mask = LVIF_TEXT;
    rows[2].item.iItem = 6;
    rows[2].item.pszText = two.data();
    // The second column's text goes in; a third column's, with no column under it, does not.
    const LPCWSTR sizes[] = {u"9 KB", u"none"};
    rows[2].subItemTexts = sizes;
    rows[2].subItemCount = 2;
    const auto texts = [&] {
        std::vector<std::u16string> all;
        for (int i = 0; i < SendMessageW(list, LVM_GETITEMCOUNT, 0, 0); ++i)
            all.push_back(TextAt(list, i));
        return all;
    };
    ASSERT_EQ(SendMessageW(list, LVM_INSERTITEMSW, rows.size(), reinterpret_cast<LPARAM>(rows.data())), 3);
    EXPECT_EQ(texts(), (std::vector<std::u16string>{u"new 1", u"item A", u"item B", u"", u"item C", u"item D", u"new 2"}));
    EXPECT_EQ(TextAt(list, 4, 1), u"2 KB");
    EXPECT_EQ(TextAt(list, 6, 1), u"9 KB");
    EXPECT_EQ(TextAt(list, 6, 2), u"");
    // Item C was selected at 2. Two new rows stand before it, so it is selected at 4, and the new
    // rows have taken over no state.
    EXPECT_EQ(Selected(list), (std::vector<int>{4}));
    LVITEMW made{};
    made.mask = LVIF_PARAM | LVIF_IMAGE;
    made.iItem = 3;
    SendMessageW(list, LVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&made));
    EXPECT_EQ(made.iImage, 5);
    made.iItem = 0;
    SendMessageW(list, LVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&made));
    EXPECT_EQ(made.lParam, 100);

    // Out of order, or past the end the list will have: nothing goes in.
    for (const std::vector<int>& places : {std::vector<int>{2, 1}, std::vector<int>{1, 1}, std::vector<int>{9}}) {
        std::vector<LVROWW> refused(places.size());
        for (std::size_t k = 0; k < places.size(); ++k)
            refused[k].item.iItem = places[k];
        EXPECT_EQ(SendMessageW(list, LVM_INSERTITEMSW, refused.size(), reinterpret_cast<LPARAM>(refused.data())), -1);
        EXPECT_EQ(SendMessageW(list, LVM_GETITEMCOUNT, 0, 0), 7);
    }

    // Indices as they are before the call. These are the three rows put in above, so the list
    // should return to its first content.
    const std::vector<int> gone{0, 3, 6};
    seen_.clear();
    ASSERT_EQ(SendMessageW(list, LVM_DELETEITEMS, gone.size(), reinterpret_cast<LPARAM>(gone.data())), TRUE);
    // The parent is told the indices as the caller named them, 0, 3 and 6. They do not shrink as
    // the rows before them are announced, so it can still look each row up.
    EXPECT_EQ(seen_, (std::vector<Seen>{{LVN_DELETEITEM, 0, 0, 0}, {LVN_DELETEITEM, 3, 0, 0}, {LVN_DELETEITEM, 6, 0, 0}}));
    EXPECT_EQ(texts(), (std::vector<std::u16string>{u"item A", u"item B", u"item C", u"item D"}));
    // Rows 0 and 3 stood before the selected row, which therefore moves from 4 back to 2.
    EXPECT_EQ(Selected(list), (std::vector<int>{2}));
    const std::vector<int> unordered{2, 1};
    // Indices must ascend for deletion too; here not even the first of them is removed.
    EXPECT_EQ(SendMessageW(list, LVM_DELETEITEMS, unordered.size(), reinterpret_cast<LPARAM>(unordered.data())), FALSE);
    EXPECT_EQ(SendMessageW(list, LVM_GETITEMCOUNT, 0, 0), 4);
}

// Rows named for deletion while one of them is edited: the edit's end lets the parent
// change the list first, and the rows named are then no longer the rows meant.
TEST_F(ListViewTest, RowsNamedForDeletionAreKeptWhenTheEditsEndChangedTheList) {
    // Row 1 is under edit when rows 1 and 3 are named for deletion, so the edit has to be ended
    // before they can go, and that is when the parent steps in.
    struct Case {
        const char* name;
        std::function<void(HWND)> change;  // what the parent does when told the edit ends
        std::vector<std::u16string> expected;
    };
    // With item A deleted, index 1 means item C and index 3 lies past the end. Going on with the
    // old numbers would remove a row nobody named, so the call has to give up.
    const Case cases[] = {
        {"all deleted", [](HWND list) { SendMessageW(list, LVM_DELETEALLITEMS, 0, 0); }, {}},
        {"one deleted", [](HWND list) { SendMessageW(list, LVM_DELETEITEM, 0, 0); },
         {u"item B", u"item C", u"item D"}},
    };
    for (const Case& c : cases) {
        HWND list = List(LVS_EDITLABELS);
        answer = [&](NMHDR& header) -> LRESULT {
            if (header.code == LVN_ENDLABELEDITW) {
                c.change(list);
                // What the parent's own change announced is not the bulk deletion's.
                seen_.clear();
            }
            return 0;
        };
        // Without an open edit the parent would not be told of its end, and the case would prove
        // nothing.
        ASSERT_NE(SendMessageW(list, LVM_EDITLABELW, 1, 0), 0) << c.name;
        const std::vector<int> gone{1, 3};
        // FALSE tells the caller that none of the rows it named were removed.
        EXPECT_EQ(SendMessageW(list, LVM_DELETEITEMS, gone.size(), reinterpret_cast<LPARAM>(gone.data())), FALSE)
            << c.name;
        answer = nullptr;
        std::vector<std::u16string> texts;
        for (int i = 0; i < SendMessageW(list, LVM_GETITEMCOUNT, 0, 0); ++i)
            texts.push_back(TextAt(list, i));
        EXPECT_EQ(texts, c.expected) << c.name;
        // No row the parent still holds was announced as gone.
        EXPECT_EQ(std::count_if(seen_.begin(), seen_.end(), [](const Seen& seen) { return seen.code == LVN_DELETEITEM; }),
                  0)
            << c.name;
        DestroyWindow(list);
    }
}

// A sort known beforehand moves the rows in one step: each row takes its place with
// its texts, state and value; an order that misses or repeats a row changes nothing.
TEST_F(ListViewTest, RowsTakeANewOrderGivenWholeWithTheirTextsAndStates) {
    HWND list = List(0, 4);
    SetState(list, 1, Both, Both);
    // Entry k is the old index of the row that goes to place k: {3, 1, 0, 2} puts D first, leaves
    // B at 1 and puts A and C after it.
    const std::vector<int> order{3, 1, 0, 2};
    ASSERT_EQ(SendMessageW(list, LVM_SETITEMORDER, order.size(), reinterpret_cast<LPARAM>(order.data())), TRUE);
    std::vector<std::u16string> texts;
    for (int i = 0; i < 4; ++i)
        texts.push_back(TextAt(list, i) + u"/" + TextAt(list, i, 1));
    EXPECT_EQ(texts, (std::vector<std::u16string>{u"item D/3 KB", u"item B/1 KB", u"item A/0 KB", u"item C/2 KB"}));
    // Item B keeps its place in this order, and so the selection stays at 1.
    EXPECT_EQ(Selected(list), (std::vector<int>{1}));
    LVITEMW item{};
    item.mask = LVIF_PARAM;
    item.iItem = 0;
    SendMessageW(list, LVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&item));
    EXPECT_EQ(item.lParam, 13);
    // Every row's value in one message, as far as the caller's array reaches.
    std::vector<LPARAM> values(4);
    EXPECT_EQ(SendMessageW(list, LVM_GETITEMPARAMS, values.size(), reinterpret_cast<LPARAM>(values.data())), 4);
    // The values follow their rows: D, B, A, C carry 13, 11, 10, 12.
    EXPECT_EQ(values, (std::vector<LPARAM>{13, 11, 10, 12}));
    std::vector<LPARAM> two(2);
    // The size given in wParam limits what is written: an array of two receives the first two
    // values, and the reply says so.
    EXPECT_EQ(SendMessageW(list, LVM_GETITEMPARAMS, two.size(), reinterpret_cast<LPARAM>(two.data())), 2);
    EXPECT_EQ(two, (std::vector<LPARAM>{13, 11}));
    // One row too few; the right length with row 1 twice and row 3 left out; the right length with
    // an index that does not exist. The second shows that checking the length is not enough.
    for (const std::vector<int>& wrong : {std::vector<int>{0, 1, 2}, std::vector<int>{0, 1, 1, 2}, std::vector<int>{0, 1, 2, 4}}) {
        EXPECT_EQ(SendMessageW(list, LVM_SETITEMORDER, wrong.size(), reinterpret_cast<LPARAM>(wrong.data())), FALSE);
        EXPECT_EQ(TextAt(list, 0), u"item D");
    }
}

// With its redraw off a list filled row by row marks nothing for painting and
// leaves its bar alone; turned on, it is painted whole once and its bar covers the rows.
TEST_F(ListViewTest, RowsFilledWithTheRedrawOffArePaintedAndBarredOnceItComesOn) {
    HWND list = List(0, 0);
    // Removes what building the list had marked for painting, so that a mark found later comes
    // from the filling.
    ValidateRect(list, nullptr);
    SendMessageW(list, WM_SETREDRAW, FALSE, 0);
    for (int i = 0; i < 100; ++i) {
        AppendRow(list, u"row", i);
        // A second column is set on each row as well, so changing a text is covered besides
        // inserting one.
        SetText(list, i, 1, u"1 KB");
    }
    RECT marked{};
    EXPECT_FALSE(GetUpdateRect(list, &marked, FALSE));
    // The style bit shows whether the bar is there. A hundred rows do not fit, but no bar may come
    // while the redraw is off.
    EXPECT_EQ(GetWindowLongPtrW(list, GWL_STYLE) & WS_VSCROLL, 0);
    SendMessageW(list, WM_SETREDRAW, TRUE, 0);
    ASSERT_TRUE(GetUpdateRect(list, &marked, FALSE));
    RECT client{};
    GetClientRect(list, &client);
    // The marked area has to be the whole client area and not just the rows that came last.
    EXPECT_EQ(std::vector<LONG>({marked.left, marked.top, marked.right, marked.bottom}),
              std::vector<LONG>({client.left, client.top, client.right, client.bottom}));
    EXPECT_NE(GetWindowLongPtrW(list, GWL_STYLE) & WS_VSCROLL, 0);
    SCROLLINFO info{sizeof(info), SIF_ALL, 0, 0, 0, 0, 0};
    ASSERT_TRUE(GetScrollInfo(list, SB_VERT, &info));
    // Positions count from 0, so a hundred rows end at 99.
    EXPECT_EQ(info.nMax, 99);
}

TEST_F(ListViewTest, DeletingTellsTheParentOfEachItemUnlessItSaysNotTo) {
    HWND list = List(0, 3);
    EXPECT_EQ(SendMessageW(list, LVM_DELETEITEM, 1, 0), TRUE);
    // A row that does not exist is refused, and the log below shows that the parent hears nothing
    // of it.
    EXPECT_EQ(SendMessageW(list, LVM_DELETEITEM, 5, 0), FALSE);
    EXPECT_EQ(TextAt(list, 1), u"item C");
    EXPECT_EQ(seen_, (std::vector<Seen>{{LVN_DELETEITEM, 1, 0, 0}}));
    seen_.clear();
    SendMessageW(list, LVM_DELETEALLITEMS, 0, 0);
    // The announcement for the whole list comes first, with -1 for "no single row", followed by
    // the two rows that were left, numbered as they stood.
    EXPECT_EQ(seen_, (std::vector<Seen>{{LVN_DELETEALLITEMS, -1, 0, 0}, {LVN_DELETEITEM, 0, 0, 0}, {LVN_DELETEITEM, 1, 0, 0}}));
    EXPECT_EQ(SendMessageW(list, LVM_GETITEMCOUNT, 0, 0), 0);

    HWND quiet = List(0, 3);
    // TRUE to the first announcement says that the parent does not want to hear of single rows, so
    // the log ends after one entry.
    answer = [](NMHDR& header) -> LRESULT { return header.code == LVN_DELETEALLITEMS ? TRUE : 0; };
    SendMessageW(quiet, LVM_DELETEALLITEMS, 0, 0);
    EXPECT_EQ(seen_, (std::vector<Seen>{{LVN_DELETEALLITEMS, -1, 0, 0}}));
}

// Sends the mouse messages directly, because the test needs control over each move between press
// and release.
TEST_F(ListViewTest, DraggingAnItemBeginsADragInsteadOfAClick) {
    HWND list = List(0);
    const POINT start = PointOf(list, 1);
    SendMessageW(list, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(start.x, start.y));
    // The press already selects the row; those notifications are dropped here to leave the drag
    // alone in the log.
    seen_.clear();
    // One pixel each way is still taken for an unsteady hand and must not start a drag.
    SendMessageW(list, WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(start.x + 1, start.y + 1));
    EXPECT_TRUE(seen_.empty());
    SendMessageW(list, WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(start.x + 20, start.y + 30));
    SendMessageW(list, WM_LBUTTONUP, 0, MAKELPARAM(start.x + 20, start.y + 30));
    // The drag names row 1, where the button went down, and not whatever lies under the pointer by
    // then. The release adds no NM_CLICK.
    EXPECT_EQ(seen_, (std::vector<Seen>{{LVN_BEGINDRAG, 1, 0, 0}}));
}

// The list remembers which row was pressed. That memory has to go when the row does, even if it
// goes during the handling of the press itself.
TEST_F(ListViewTest, APressOnAnItemThatGoesMeanwhileBeginsNoDrag) {
    struct Case {
        const char* name;
        UINT whenToldOf;  // the parent empties the list when told of this
    };
    // The two cases empty the list at different moments of the press: after the selection has
    // changed, and before, while the parent is still being asked.
    const Case cases[] = {{"refilled on the selection", LVN_ITEMCHANGED}, {"emptied on the click", LVN_ITEMCHANGING}};
    for (const Case& c : cases) {
        HWND list = List(0);
        answer = [&](NMHDR& header) -> LRESULT {
            if (header.code == c.whenToldOf)
                SendMessageW(list, LVM_DELETEALLITEMS, 0, 0);
            return 0;
        };
        const POINT start = PointOf(list, 3);
        SendMessageW(list, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(start.x, start.y));
        // Cleared before the move, so the parent does not interfere with the part being checked.
        answer = nullptr;
        seen_.clear();
        SendMessageW(list, WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(start.x + 20, start.y + 30));
        SendMessageW(list, WM_LBUTTONUP, 0, MAKELPARAM(start.x + 20, start.y + 30));
        EXPECT_EQ(std::count_if(seen_.begin(), seen_.end(), [](const Seen& s) { return s.code == LVN_BEGINDRAG; }), 0)
            << c.name;
        DestroyWindow(list);
    }

    // A drag from an item that moved down keeps to that item.
    HWND list = List(0);
    const POINT start = PointOf(list, 1);
    SendMessageW(list, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(start.x, start.y));
    // Item B, pressed at 1, stands at 0 once the row before it is deleted, and the drag must give
    // that index.
    SendMessageW(list, LVM_DELETEITEM, 0, 0);
    seen_.clear();
    SendMessageW(list, WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(start.x + 20, start.y + 30));
    EXPECT_EQ(seen_, (std::vector<Seen>{{LVN_BEGINDRAG, 0, 0, 0}}));
}

TEST_F(ListViewTest, AParentFillingTheWholeTextBufferWithoutAnEndIsReadNoFurther) {
    HWND list = List(0, 0);
    LVITEMW item{};
    item.mask = LVIF_TEXT;
    item.pszText = LPSTR_TEXTCALLBACKW;
    SendMessageW(list, LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&item));
    answer = [](NMHDR& header) -> LRESULT {
        if (header.code == LVN_GETDISPINFOW) {
            auto& info = reinterpret_cast<NMLVDISPINFOW&>(header);
            // Writes over the whole room the list offered and leaves no terminator, so the list
            // itself has to stop at cchTextMax.
            std::fill_n(info.item.pszText, info.item.cchTextMax, u'x');
        }
        return 0;
    };
    const std::u16string text = TextAt(list, 0);
    EXPECT_FALSE(text.empty());
    // Nothing but the letters written may come out; another character would have been read from
    // beyond the buffer.
    EXPECT_EQ(text.find_first_not_of(u'x'), std::u16string::npos);
    // Painting asks for the text as well and has to keep to the same limit.
    EXPECT_FALSE(CallsOf(Drawing(list), "DrawTextW").empty());
}

TEST_F(ListViewTest, ADoubleClickIsToldWithItsItem) {
    HWND list = List(0);
    driver.DoubleClick(list);
    // The driver's double click served to send one through the usual input path; its notifications
    // are discarded, and the one checked is sent by hand at a point on row 2.
    seen_.clear();
    const POINT point = PointOf(list, 2);
    SendMessageW(list, WM_LBUTTONDBLCLK, MK_LBUTTON, MAKELPARAM(point.x, point.y));
    // The second press is reported as a double click and not as another click as well.
    EXPECT_EQ(seen_, (std::vector<Seen>{{NM_DBLCLK, 2, 0, 0}}));
}

TEST_F(ListViewTest, CheckBoxesToggleByClickAndSpaceAsStateImages) {
    HWND list = List(0, 2, LVS_EX_CHECKBOXES);
    // Reads just the state image bits, in which the check box lives: image 1 is the empty box and
    // 2 the ticked one.
    const auto check = [&](int index) {
        return SendMessageW(list, LVM_GETITEMSTATE, static_cast<WPARAM>(index), LVIS_STATEIMAGEMASK);
    };
    EXPECT_EQ(check(0), static_cast<LRESULT>(INDEXTOSTATEIMAGEMASK(1)));
    LVHITTESTINFO hit{};
    RECT row{LVIR_BOUNDS, 0, 0, 0};
    SendMessageW(list, LVM_GETITEMRECT, 0, reinterpret_cast<LPARAM>(&row));
    // Six pixels into the row and halfway down, which lies on the box and before the label.
    hit.pt = POINT{row.left + 6, row.top + (row.bottom - row.top) / 2};
    EXPECT_EQ(SendMessageW(list, LVM_HITTEST, 0, reinterpret_cast<LPARAM>(&hit)), 0);
    // The hit test must tell the box apart from the label, since a click toggles on one and
    // selects on the other.
    EXPECT_EQ(hit.flags, LVHT_ONITEMSTATEICON);
    driver.Click(list, hit.pt);
    EXPECT_EQ(check(0), static_cast<LRESULT>(INDEXTOSTATEIMAGEMASK(2)));
    // Clicking the box does not select.
    EXPECT_TRUE(Selected(list).empty());
    // This click goes to the label, so it gives row 1 the focus and leaves its box empty; Space
    // then acts on that row, first to 2 and then back to 1.
    ClickItem(list, 1);
    driver.PressKey(VK_SPACE, list);
    EXPECT_EQ(check(1), static_cast<LRESULT>(INDEXTOSTATEIMAGEMASK(2)));
    driver.PressKey(VK_SPACE, list);
    EXPECT_EQ(check(1), static_cast<LRESULT>(INDEXTOSTATEIMAGEMASK(1)));
}

// The first column answers as the item's own rectangle; the others their cell.
TEST_F(ListViewTest, SubItemRectanglesAreTheCellsUnderTheirColumns) {
    HWND list = List(0, 2);
    // For LVM_GETSUBITEMRECT, left carries the rectangle's code and top the column on the way in.
    // The reply overwrites both, so they are set again for every call.
    const auto subItem = [&](int index, int column, int code, RECT& rect) {
        rect = RECT{code, column, 0, 0};
        return SendMessageW(list, LVM_GETSUBITEMRECT, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(&rect));
    };
    RECT label{LVIR_LABEL, 0, 0, 0};
    SendMessageW(list, LVM_GETITEMRECT, 1, reinterpret_cast<LPARAM>(&label));
    RECT cell{};
    ASSERT_EQ(subItem(1, 0, LVIR_LABEL, cell), TRUE);
    EXPECT_EQ(cell.left, label.left);
    EXPECT_EQ(cell.right, label.right);
    ASSERT_EQ(subItem(1, 1, LVIR_LABEL, cell), TRUE);
    // The second column starts where the first (100 wide) ends, on the same row.
    EXPECT_EQ(cell.left - label.left, 100);
    EXPECT_EQ(cell.right - cell.left, 80);
    EXPECT_EQ(cell.top, label.top);
    EXPECT_EQ(cell.bottom, label.bottom);
    // The list has two columns and two rows, so column 2 is refused here and row 5 below.
    EXPECT_EQ(subItem(1, 2, LVIR_LABEL, cell), FALSE);
    EXPECT_EQ(subItem(5, 1, LVIR_LABEL, cell), FALSE);
}

TEST_F(ListViewTest, MovingTheHotItemRedrawsOnlyTheRowsItLeavesAndReaches) {
    HWND list = List(0, 4);
    const auto bounds = [&](int index) {
        RECT rect{LVIR_BOUNDS, 0, 0, 0};
        SendMessageW(list, LVM_GETITEMRECT, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(&rect));
        return rect;
    };
    // Sets the starting point; the marks this leaves are then removed, so the next move is
    // measured alone.
    SendMessageW(list, LVM_SETHOTITEM, 1, 0);
    ValidateRect(list, nullptr);
    // The reply is the row that was hot before.
    EXPECT_EQ(SendMessageW(list, LVM_SETHOTITEM, 2, 0), 1);
    RECT waiting{};
    ASSERT_TRUE(GetUpdateRect(list, &waiting, FALSE));
    // The marked area runs from the top of row 1 to the bottom of row 2, so rows 0 and 3 are not
    // painted again.
    EXPECT_EQ(waiting.top, bounds(1).top);
    EXPECT_EQ(waiting.bottom, bounds(2).bottom);
    ValidateRect(list, nullptr);
    SendMessageW(list, LVM_SETHOTITEM, 2, 0);
    // Naming the row that is already hot marks nothing, so pointer moves within one row cost no
    // painting.
    EXPECT_FALSE(GetUpdateRect(list, &waiting, FALSE));
    // With -1 no row is hot. There is just a row to leave, so row 2 alone is marked.
    EXPECT_EQ(SendMessageW(list, LVM_SETHOTITEM, static_cast<WPARAM>(-1), 0), 2);
    ASSERT_TRUE(GetUpdateRect(list, &waiting, FALSE));
    EXPECT_EQ(waiting.top, bounds(2).top);
    EXPECT_EQ(waiting.bottom, bounds(2).bottom);
    EXPECT_EQ(SendMessageW(list, LVM_GETHOTITEM, 0, 0), -1);
}

// The hot item is a row: rows put in before it move it down with them, as rows
// taken out before it move it up, and a new order takes it along.
TEST_F(ListViewTest, TheHotItemStaysWithItsRowWhenRowsGoInBeforeItOrAreOrderedAnew) {
    HWND list = List(0, 4);
    // Item B, at 1, is the hot row. Its index is followed through four changes: 2, 4, 4 and 0.
    SendMessageW(list, LVM_SETHOTITEM, 1, 0);
    ASSERT_EQ(InsertRow(list, 0, u"new"), 0);
    EXPECT_EQ(SendMessageW(list, LVM_GETHOTITEM, 0, 0), 2);
    std::vector<LVROWW> rows(2);
    // The rows go to places 0 and 3 of the finished list, as the first keeps its default of 0.
    // Item B was at 2 with two rows before it; now both new ones stand ahead of it too, which
    // gives 4.
    rows[1].item.iItem = 3;
    ASSERT_EQ(SendMessageW(list, LVM_INSERTITEMSW, rows.size(), reinterpret_cast<LPARAM>(rows.data())), 2);
    EXPECT_EQ(SendMessageW(list, LVM_GETHOTITEM, 0, 0), 4);
    EXPECT_EQ(TextAt(list, 4), u"item B");
    // Rows after it leave it where it is.
    rows.resize(1);
    rows[0].item.iItem = 6;
    ASSERT_EQ(SendMessageW(list, LVM_INSERTITEMSW, rows.size(), reinterpret_cast<LPARAM>(rows.data())), 1);
    EXPECT_EQ(SendMessageW(list, LVM_GETHOTITEM, 0, 0), 4);
    // A new order given whole takes it where its row goes.
    const std::vector<int> order{4, 0, 1, 2, 3, 5, 6, 7};
    ASSERT_EQ(SendMessageW(list, LVM_SETITEMORDER, order.size(), reinterpret_cast<LPARAM>(order.data())), TRUE);
    EXPECT_EQ(SendMessageW(list, LVM_GETHOTITEM, 0, 0), 0);
    EXPECT_EQ(TextAt(list, 0), u"item B");
}

// Right to left, the list is the left-to-right one mirrored: the first column
// stands at the right edge, its titles and texts read from their right, and
// the places hit mirror.
TEST_F(ListViewTest, RightToLeftMirrorsColumnsTitlesAndCells) {
    // Both lists are built alike apart from the layout, so every expected right-to-left place can
    // be computed from the other list.
    HWND ltr = List(0, 2, LVS_EX_CHECKBOXES | LVS_EX_FULLROWSELECT);
    const DrawLog forward = Drawing(ltr);
    HWND rtl = List(0, 2, LVS_EX_CHECKBOXES | LVS_EX_FULLROWSELECT, WS_EX_LAYOUTRTL);
    const DrawLog mirrored = Drawing(rtl);
    RECT client{};
    GetClientRect(rtl, &client);
    // Left and right change roles: in a client area W wide, a cell from 1 to 101 becomes one from
    // W - 101 to W - 1. Top and bottom stay.
    const auto mirror = [&](const RECT& r) { return RECT{client.right - r.right, r.top, client.right - r.left, r.bottom}; };
    // RECT has no equality of its own, so the four edges are compared here.
    const auto same = [](const RECT& a, const RECT& b) {
        return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
    };
    for (const int code : {LVIR_BOUNDS, LVIR_LABEL}) {
        RECT a{code, 0, 0, 0};
        RECT b{code, 0, 0, 0};
        SendMessageW(ltr, LVM_GETITEMRECT, 1, reinterpret_cast<LPARAM>(&a));
        SendMessageW(rtl, LVM_GETITEMRECT, 1, reinterpret_cast<LPARAM>(&b));
        EXPECT_TRUE(same(b, mirror(a))) << code;
    }
    RECT cell{LVIR_LABEL, 1, 0, 0};
    SendMessageW(rtl, LVM_GETSUBITEMRECT, 0, reinterpret_cast<LPARAM>(&cell));
    RECT first{LVIR_LABEL, 0, 0, 0};
    SendMessageW(rtl, LVM_GETITEMRECT, 0, reinterpret_cast<LPARAM>(&first));
    // The second column ends where the first begins or before it, so it lies to the left.
    EXPECT_LT(cell.right, first.left + 1);
    const auto texts = CallsOf(forward, "DrawTextW");
    const auto rtlTexts = CallsOf(mirrored, "DrawTextW");
    ASSERT_EQ(texts.size(), rtlTexts.size());
    ASSERT_FALSE(texts.empty());
    // The texts come in the same order in both lists, which makes it possible to compare them by
    // index.
    for (std::size_t i = 0; i < texts.size(); ++i) {
        EXPECT_TRUE(same(rtlTexts[i].rect, mirror(texts[i].rect))) << i;
        // Mirroring the rectangles is not enough, as a short text would still sit at the left of
        // its cell; the flag aligns it to the right.
        EXPECT_NE(rtlTexts[i].flags & DT_RIGHT, 0u) << i;
    }
    // The header's first title is at its right edge.
    HWND header = reinterpret_cast<HWND>(SendMessageW(rtl, LVM_GETHEADER, 0, 0));
    RECT title{};
    SendMessageW(header, HDM_GETITEMRECT, 0, reinterpret_cast<LPARAM>(&title));
    RECT headerClient{};
    GetClientRect(header, &headerClient);
    EXPECT_EQ(title.right, headerClient.right);
    const auto titles = CallsOf(Drawing(header), "DrawTextW");
    ASSERT_EQ(titles.size(), 2u);
    EXPECT_EQ(titles[0].text, u"Name");
    // Titles are drawn in column order, so the first drawn must also be the one further right.
    EXPECT_GT(titles[0].rect.left, titles[1].rect.left);
    // A point in the mirrored second column hits it.
    LVHITTESTINFO hit{};
    // The point comes from the rectangle reported above, so the hit test and the rectangles have
    // to agree on the mirrored places.
    hit.pt = POINT{cell.left + 3, cell.top + 2};
    SendMessageW(rtl, LVM_SUBITEMHITTEST, 0, reinterpret_cast<LPARAM>(&hit));
    EXPECT_EQ(hit.iSubItem, 1);
    // The check box is at the first cell's right end.
    LVHITTESTINFO box{};
    // The label rectangle leaves the box out, so in this layout the box begins just past the
    // label's right edge.
    box.pt = POINT{first.right + 5, first.top + (first.bottom - first.top) / 2};
    EXPECT_EQ(SendMessageW(rtl, LVM_HITTEST, 0, reinterpret_cast<LPARAM>(&box)), 0);
    EXPECT_EQ(box.flags, LVHT_ONITEMSTATEICON);
}

// Sets the fields of a row and reads them back, then checks that the messages for image lists and
// extended styles report the previous setting.
TEST_F(ListViewTest, ItemsKeepWhatTheCallerGave) {
    HWND list = List(0, 1);
    LVITEMW item{};
    item.mask = LVIF_IMAGE | LVIF_PARAM | LVIF_STATE;
    item.iItem = 0;
    item.iImage = 5;
    item.lParam = 99;
    item.state = LVIS_DROPHILITED;
    item.stateMask = LVIS_DROPHILITED;
    EXPECT_EQ(SendMessageW(list, LVM_SETITEMW, 0, reinterpret_cast<LPARAM>(&item)), TRUE);
    LVITEMW read{};
    read.mask = LVIF_IMAGE | LVIF_PARAM | LVIF_STATE;
    // Asks for every state bit, so the comparison below also shows that no bit was set besides the
    // one given.
    read.stateMask = ~0u;
    EXPECT_EQ(SendMessageW(list, LVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&read)), TRUE);
    EXPECT_EQ(read.iImage, 5);
    EXPECT_EQ(read.lParam, 99);
    EXPECT_EQ(read.state, LVIS_DROPHILITED);
    read.iItem = 4;
    EXPECT_EQ(SendMessageW(list, LVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&read)), FALSE);
    // A sub-item cannot be inserted as a new row.
    item.iSubItem = 1;
    EXPECT_EQ(SendMessageW(list, LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&item)), -1);

    auto* images = reinterpret_cast<HIMAGELIST>(0x1234);
    EXPECT_EQ(SendMessageW(list, LVM_SETIMAGELIST, LVSIL_SMALL, reinterpret_cast<LPARAM>(images)), 0);
    // Each call gives back the image list that was set before it: nothing at first, then the one
    // from the line above.
    EXPECT_EQ(SendMessageW(list, LVM_SETIMAGELIST, LVSIL_SMALL, 0), reinterpret_cast<LRESULT>(images));
    // wParam names the styles to change and lParam their new values. Grid lines are switched on
    // and check boxes, named but not given, stay off. The reply is the former style, 0.
    EXPECT_EQ(SendMessageW(list, LVM_SETEXTENDEDLISTVIEWSTYLE, LVS_EX_GRIDLINES, LVS_EX_GRIDLINES | LVS_EX_CHECKBOXES), 0);
    EXPECT_EQ(SendMessageW(list, LVM_GETEXTENDEDLISTVIEWSTYLE, 0, 0), static_cast<LRESULT>(LVS_EX_GRIDLINES));
}

// Only sub-items under a column take a text, as in Win32: one far beyond the columns is
// refused rather than growing the row to that size.
TEST_F(ListViewTest, SubItemsBeyondTheColumnsAreRefused) {
    HWND list = List(0, 1);
    std::u16string text = u"far";
    // With columns 0 and 1 present, 2 is the nearest refused one. The largest int would also
    // overflow if the list computed a size as column + 1.
    for (const int column : {2, 50000000, std::numeric_limits<int>::max()}) {
        SCOPED_TRACE(column);
        LVITEMW item{};
        item.mask = LVIF_TEXT;
        item.iSubItem = column;
        item.pszText = text.data();
        EXPECT_EQ(SendMessageW(list, LVM_SETITEMTEXTW, 0, reinterpret_cast<LPARAM>(&item)), FALSE);
        // LVM_SETITEMW is a second way to set a text and must apply the same limit; it takes the
        // row from iItem, here 0.
        EXPECT_EQ(SendMessageW(list, LVM_SETITEMW, 0, reinterpret_cast<LPARAM>(&item)), FALSE);
        EXPECT_EQ(TextAt(list, 0, column), u"");
    }
    // The last column that exists is still accepted, so the limit is not one too low.
    SetText(list, 0, 1, u"under a column");
    EXPECT_EQ(TextAt(list, 0, 1), u"under a column");
    // A notification without its header is ignored, not read.
    EXPECT_EQ(SendMessageW(list, WM_NOTIFY, 0, 0), 0);
}

// An index is the low 32 bits of wParam, as in Win32, for every message: higher bits
// never reach past the rows. A buffer of no room takes no text and counts none.
TEST_F(ListViewTest, IndicesBeyondThirtyTwoBitsAndBuffersOfNoRoomStayInside) {
    HWND list = List(0, 2);
    LVITEMW selected{};
    selected.stateMask = LVIS_SELECTED;
    selected.state = LVIS_SELECTED;
    ASSERT_EQ(SendMessageW(list, LVM_SETITEMSTATE, 1, reinterpret_cast<LPARAM>(&selected)), TRUE);
    // One bit above the low 32. This needs a WPARAM of 64 bits.
    const WPARAM high = WPARAM{1} << 32;
    // Cut to 32 bits, high | 1 is row 1, which is selected; high alone is row 0, which is not;
    // high | 7 lies beyond the two rows and reports no state.
    EXPECT_EQ(SendMessageW(list, LVM_GETITEMSTATE, high | 1, LVIS_SELECTED), LVIS_SELECTED);
    EXPECT_EQ(SendMessageW(list, LVM_GETITEMSTATE, high, LVIS_SELECTED), 0);
    EXPECT_EQ(SendMessageW(list, LVM_GETITEMSTATE, high | 7, LVIS_SELECTED), 0);
    EXPECT_EQ(SendMessageW(list, LVM_GETCOLUMNWIDTH, high | 1, 0), 80);
    EXPECT_EQ(SendMessageW(list, LVM_SETCOLUMNWIDTH, high | 1, 90), TRUE);
    EXPECT_EQ(SendMessageW(list, LVM_GETCOLUMNWIDTH, 1, 0), 90);
    // Cutting the index does not replace the check of its range: 7 is still no column.
    EXPECT_EQ(SendMessageW(list, LVM_SETCOLUMNWIDTH, high | 7, 90), FALSE);
    // Filled with letters so that even a lone terminator written to it would be noticed.
    char16_t buffer[4] = {u'x', u'x', u'x', 0};
    // Besides no room at all, negative sizes are tried, which would turn into huge ones if they
    // were treated as unsigned.
    for (const int room : {0, -1, std::numeric_limits<int>::min()}) {
        SCOPED_TRACE(room);
        LVITEMW item{};
        item.pszText = buffer;
        item.cchTextMax = room;
        EXPECT_EQ(SendMessageW(list, LVM_GETITEMTEXTW, 0, reinterpret_cast<LPARAM>(&item)), 0);
        EXPECT_EQ(buffer[0], u'x');
    }
}

// A parent that empties the list when an edit ends, while an item under edit is being
// deleted, leaves the delete nothing to read: each item is announced gone once.
TEST_F(ListViewTest, AParentThatEmptiesTheListWhenAnEditEndsStopsTheDelete) {
    // Deleting the row under edit ends the edit first, and the parent uses that moment to empty
    // the list.
    HWND list = List(0, 3);
    ASSERT_NE(SendMessageW(list, LVM_EDITLABELW, 2, 0), 0);
    answer = [list](NMHDR& header) -> LRESULT {
        if (header.code == LVN_ENDLABELEDITW)
            SendMessageW(list, LVM_DELETEALLITEMS, 0, 0);
        return 0;
    };
    ClearNotifications();
    // FALSE, because the row had gone by the time the list came to delete it.
    EXPECT_EQ(SendMessageW(list, LVM_DELETEITEM, 2, 0), FALSE);
    EXPECT_EQ(SendMessageW(list, LVM_GETITEMCOUNT, 0, 0), 0);
    // Three rows, three announcements, all from the parent's own emptying. A fourth would mean
    // that row 2 had been announced twice.
    EXPECT_EQ(std::count(notifyCodes.begin(), notifyCodes.end(), LVN_DELETEITEM), 3);
}

TEST_F(ListViewTest, EnsureVisibleScrollsTheRowIntoView) {
    HWND list = List(0, 30);
    EXPECT_EQ(SendMessageW(list, LVM_GETTOPINDEX, 0, 0), 0);
    const auto perPage = static_cast<int>(SendMessageW(list, LVM_GETCOUNTPERPAGE, 0, 0));
    // If all rows fitted, nothing would have to scroll and the checks below would show nothing.
    ASSERT_LT(perPage, 30);
    EXPECT_EQ(SendMessageW(list, LVM_ENSUREVISIBLE, 29, FALSE), TRUE);
    // It scrolls just far enough: the last row becomes the bottom one, which puts the row numbered
    // 30 - perPage at the top.
    EXPECT_EQ(SendMessageW(list, LVM_GETTOPINDEX, 0, 0), 30 - perPage);
    EXPECT_EQ(SendMessageW(list, LVM_ENSUREVISIBLE, 30, FALSE), FALSE);
}

// Columns wider than the list: a horizontal bar over the columns' whole width,
// and the bar, LVM_SCROLL and the shifted wheel move cells and titles together.
TEST_F(ListViewTest, ColumnsWiderThanTheListScrollSidewaysWithTheirTitles) {
    // Runs the same steps in both directions, because the scroll position counts from the first
    // column while the screen direction turns round.
    for (const DWORD exStyle : {DWORD{0}, DWORD{WS_EX_LAYOUTRTL}}) {
        SCOPED_TRACE(exStyle);
        HWND list = List(0, 2, 0, exStyle);
        EXPECT_EQ(GetWindowLongPtrW(list, GWL_STYLE) & WS_HSCROLL, 0);
        // The first two columns take 180 and fit; this one brings the total to 330, which does
        // not.
        Column(list, 2, u"Date", 150);
        ASSERT_NE(GetWindowLongPtrW(list, GWL_STYLE) & WS_HSCROLL, 0);
        SCROLLINFO info{sizeof(info), SIF_ALL, 0, 0, 0, 0, 0};
        ASSERT_TRUE(GetScrollInfo(list, SB_HORZ, &info));
        // The range runs from 0 and includes its end, so a width of 330 ends at 329.
        EXPECT_EQ(info.nMax, 100 + 80 + 150 - 1);
        const int page = static_cast<int>(info.nPage);
        // The visible part is the window's width less one pixel of border at either side.
        EXPECT_EQ(page, 250 - 2);
        HWND header = reinterpret_cast<HWND>(SendMessageW(list, LVM_GETHEADER, 0, 0));
        // The left and right edges of a cell in screen coordinates. Cells are given relative to
        // the list and titles relative to the header, so they can be compared only after both are
        // mapped to the screen.
        const auto cell = [&](int column) {
            RECT rect{LVIR_LABEL, column, 0, 0};
            SendMessageW(list, LVM_GETSUBITEMRECT, 0, reinterpret_cast<LPARAM>(&rect));
            POINT corners[2] = {{rect.left, rect.top}, {rect.right, rect.bottom}};
            MapWindowPoints(list, nullptr, corners, 2);
            return std::pair{corners[0].x, corners[1].x};
        };
        const auto title = [&](int column) {
            RECT rect{};
            SendMessageW(header, HDM_GETITEMRECT, static_cast<WPARAM>(column), reinterpret_cast<LPARAM>(&rect));
            POINT corners[2] = {{rect.left, rect.top}, {rect.right, rect.bottom}};
            MapWindowPoints(header, nullptr, corners, 2);
            // Mapping out of a mirrored window can leave the larger x first, so the two are put in
            // order before they are compared.
            return std::pair{std::min(corners[0].x, corners[1].x), std::max(corners[0].x, corners[1].x)};
        };
        const auto before = cell(2);
        EXPECT_EQ(title(2), before);
        // Scrolling on moves the columns left in the usual layout and right in the mirrored one.
        const int towardsEnd = exStyle != 0 ? 1 : -1;
        SendMessageW(list, LVM_SCROLL, 30, 0);
        EXPECT_EQ(GetScrollPos(list, SB_HORZ), 30);
        EXPECT_EQ(cell(2).first, before.first + towardsEnd * 30);
        EXPECT_EQ(title(2), cell(2));
        SendMessageW(list, WM_HSCROLL, SB_LINEDOWN, 0);
        EXPECT_GT(GetScrollPos(list, SB_HORZ), 30);
        SendMessageW(list, WM_MOUSEWHEEL, MAKEWPARAM(MK_SHIFT, static_cast<WORD>(-120)), 0);
        SendMessageW(list, WM_HSCROLL, SB_BOTTOM, 0);
        // At the end the last column's end meets the list's edge.
        EXPECT_EQ(GetScrollPos(list, SB_HORZ), 330 - page);
        EXPECT_EQ(title(2), cell(2));
        SendMessageW(list, WM_MOUSEWHEEL, MAKEWPARAM(MK_SHIFT, static_cast<WORD>(120)), 0);
        // A wheel step of the other sign goes back towards the start.
        EXPECT_LT(GetScrollPos(list, SB_HORZ), 330 - page);
        // A press on the bar's far arrow scrolls on towards the end.
        SendMessageW(list, WM_HSCROLL, SB_TOP, 0);
        RECT client{};
        GetClientRect(list, &client);
        // The far arrow is at the right end of the bar, or at the left end when mirrored; three
        // pixels in from the corner lies on it.
        const int arrowX = exStyle != 0 ? client.left + 3 : client.right - 3;
        driver.Click(list, POINT{arrowX, client.bottom - 3});
        EXPECT_GT(GetScrollPos(list, SB_HORZ), 0);
        // The thumb dragged to the bar's far end takes the columns to theirs; its release is no click.
        SendMessageW(list, WM_HSCROLL, SB_TOP, 0);
        seen_.clear();
        const int bar = GetSystemMetrics(SM_CYHSCROLL);
        // With the columns at their start, the thumb begins directly after the near arrow, so a
        // point just past the arrow takes hold of it.
        const int thumbX = exStyle != 0 ? client.right - bar - 3 : client.left + bar + 3;
        const int farX = exStyle != 0 ? client.left + bar : client.right - bar;
        SendMessageW(list, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(thumbX, client.bottom - 3));
        SendMessageW(list, WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(farX, client.bottom - 3));
        // The columns follow while the button is still down, and the position stops at its end.
        EXPECT_EQ(GetScrollPos(list, SB_HORZ), 330 - page);
        SendMessageW(list, WM_LBUTTONUP, 0, MAKELPARAM(farX, client.bottom - 3));
        EXPECT_EQ(GetScrollPos(list, SB_HORZ), 330 - page);
        // The capture taken for the drag is given up on release; otherwise the list would go on
        // receiving all mouse input.
        EXPECT_EQ(GetCapture(), nullptr);
        EXPECT_TRUE(seen_.empty());
        const auto bars = CallsOf(Drawing(list), "DrawFrameControl");
        EXPECT_FALSE(bars.empty());
        // Narrowed until all fits, the bar goes and the columns return to their start.
        SendMessageW(list, LVM_SETCOLUMNWIDTH, 2, MAKELPARAM(40, 0));
        // 100 + 80 + 40 makes 220, which fits into 248.
        EXPECT_EQ(GetWindowLongPtrW(list, GWL_STYLE) & WS_HSCROLL, 0);
        EXPECT_EQ(cell(0), title(0));
        RECT first{LVIR_BOUNDS, 0, 0, 0};
        SendMessageW(list, LVM_GETITEMRECT, 0, reinterpret_cast<LPARAM>(&first));
        // The first column is back at the edge it starts from, next to the border of one pixel.
        EXPECT_EQ(exStyle != 0 ? first.right : first.left, exStyle != 0 ? client.right - 1 : client.left + 1);
        DestroyWindow(list);
    }
}

// The header's answers about its titles, counted while rows go in.
int titleQuestions = 0;
// The header's own procedure, to which the counting ones pass every message on. A window procedure
// is a plain function and cannot capture, so this and the counters are globals; a test must set
// this through its SetWindowLongPtrW call before messages can reach the replacement.
WNDPROC headerProcedure = nullptr;
LRESULT CALLBACK CountingHeader(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    // Counts the request for a title's data, which the list would need in order to learn the
    // columns' widths.
    if (message == HDM_GETITEMW)
        ++titleQuestions;
    return CallWindowProcW(headerProcedure, window, message, wParam, lParam);
}

// Rows going in and out ask nothing of the columns: the work per row stays the
// same at 1,000 rows and at 10,000, and the bars still follow the rows.
TEST_F(ListViewTest, RowsGoingInAskTheColumnsNothingWhateverTheirNumber) {
    HWND list = List(0, 0);
    // The columns now take 240 of 248: they fit, but no longer do once a vertical bar takes its
    // share.
    Column(list, 2, u"Date", 60);
    HWND header = reinterpret_cast<HWND>(SendMessageW(list, LVM_GETHEADER, 0, 0));
    headerProcedure = reinterpret_cast<WNDPROC>(
        SetWindowLongPtrW(header, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(CountingHeader)));
    // Counts the questions asked while this many rows are added, each with a text in the second
    // column.
    const auto questionsFor = [&](int rows) {
        titleQuestions = 0;
        for (int i = 0; i < rows; ++i)
            SetText(list, AppendRow(list, u"row", i), 1, u"1 KB");
        return titleQuestions;
    };
    const int few = questionsFor(1000);
    // The rows stop fitting: the vertical bar comes and narrows the columns' room below their width.
    EXPECT_NE(GetWindowLongPtrW(list, GWL_STYLE) & WS_VSCROLL, 0);
    EXPECT_NE(GetWindowLongPtrW(list, GWL_STYLE) & WS_HSCROLL, 0);
    // The 9,000 rows are added to the first 1,000, so the sum covers all 10,000.
    const int many = questionsFor(9000) + few;
    // Asking once per row would make the second number about ten times the first. The bound allows
    // half as many again, and at least 6, so that very small counts do not fail on one question
    // more or less.
    EXPECT_LE(many, std::max(few * 3 / 2, 2 * 3)) << "at 1,000 rows " << few << ", at 10,000 " << many;
    SCROLLINFO info{sizeof(info), SIF_ALL, 0, 0, 0, 0, 0};
    ASSERT_TRUE(GetScrollInfo(list, SB_VERT, &info));
    EXPECT_EQ(info.nMax, 10000 - 1);
    // Emptied, both bars go.
    SendMessageW(list, LVM_DELETEALLITEMS, 0, 0);
    EXPECT_EQ(GetWindowLongPtrW(list, GWL_STYLE) & WS_VSCROLL, 0);
    EXPECT_EQ(GetWindowLongPtrW(list, GWL_STYLE) & WS_HSCROLL, 0);
    // The header gets its own procedure back before the window is destroyed, so nothing later runs
    // through the counter.
    SetWindowLongPtrW(header, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(headerProcedure));
    DestroyWindow(list);
}

// Every question a header is asked, counted while a list paints.
int headerQuestions = 0;
LRESULT CALLBACK QuestionedHeader(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    // Counts the whole block of header messages, so a question in another form is caught as well,
    // not just a title's data.
    if (message >= HDM_FIRST && message < HDM_FIRST + 0x100)
        ++headerQuestions;
    return CallWindowProcW(headerProcedure, window, message, wParam, lParam);
}

// A paint asks the header for its columns once, however many rows it paints, also when
// its parent draws every cell itself and asks each cell's place as it does; the places
// answered during the paint are those the header gives.
TEST_F(ListViewTest, APaintAsksTheHeaderTheSameQuestionsWhateverTheRowsItPaints) {
    HWND list = List(0, 200, LVS_EX_FULLROWSELECT);
    HWND header = reinterpret_cast<HWND>(SendMessageW(list, LVM_GETHEADER, 0, 0));
    std::vector<RECT> placesAsked;
    AnswerRowsPaint([&](NMLVCUSTOMDRAW& draw) -> LRESULT {
        if (draw.nmcd.dwDrawStage == CDDS_ITEMPREPAINT)
            return CDRF_NOTIFYSUBITEMDRAW;
        // Plays a parent that draws the cells itself: at each cell's stage it asks the list where
        // that cell lies.
        if (draw.nmcd.dwDrawStage == (CDDS_ITEMPREPAINT | CDDS_SUBITEM)) {
            RECT cell{LVIR_LABEL, draw.iSubItem, 0, 0};
            SendMessageW(list, LVM_GETSUBITEMRECT, draw.nmcd.dwItemSpec, reinterpret_cast<LPARAM>(&cell));
            placesAsked.push_back(cell);
        }
        return 0;
    });
    headerProcedure = reinterpret_cast<WNDPROC>(
        SetWindowLongPtrW(header, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(QuestionedHeader)));
    const auto questionsFor = [&](int height) {
        // Resized before the counters are reset, so the questions a change of size brings are not
        // charged to the paint.
        SetWindowPos(list, nullptr, 0, 0, 250, height, SWP_NOMOVE | SWP_NOZORDER);
        placesAsked.clear();
        headerQuestions = 0;
        Drawing(list);
        return headerQuestions;
    };
    const int few = questionsFor(60);
    const std::size_t cellsOfFew = placesAsked.size();
    const int many = questionsFor(1200);
    // Proves that the tall list really painted far more cells; otherwise equal numbers of
    // questions would mean little.
    EXPECT_GT(placesAsked.size(), cellsOfFew * 10);
    EXPECT_LE(many, std::max(few * 3 / 2, 2 * 3)) << "a short list " << few << ", a tall one " << many;
    SetWindowLongPtrW(header, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(headerProcedure));
    answer = nullptr;
    // The second row's size column, asked during the paint and after it.
    RECT title{};
    SendMessageW(header, HDM_GETITEMRECT, 1, reinterpret_cast<LPARAM>(&title));
    RECT after{LVIR_LABEL, 1, 0, 0};
    SendMessageW(list, LVM_GETSUBITEMRECT, 1, reinterpret_cast<LPARAM>(&after));
    // Two places are recorded per row, so entry 3 is row 1, column 1.
    ASSERT_GT(placesAsked.size(), 3u);
    EXPECT_EQ(placesAsked[3].left, after.left);
    EXPECT_EQ(placesAsked[3].right, after.right);
    EXPECT_EQ(placesAsked[3].top, after.top);
    // Compares with the header itself, to make sure the two answers of the list are not merely the
    // same but right.
    EXPECT_EQ(after.right - after.left, title.right - title.left);
    DestroyWindow(list);
}

// A parent that changes the columns while told of a row's painting, and then asks where
// a cell lies, is told where it lies now: the paint goes on with the columns as they are.
TEST_F(ListViewTest, ColumnsChangedDuringAPaintAnswerAsChanged) {
    struct Case {
        const char* name;
        std::function<void(HWND)> change;
        // The column asked about after the change, with the reply and the width expected for it.
        // Deleting column 1 leaves the list with one column, so there the reply is FALSE and the
        // width is not looked at.
        int column;
        LRESULT found;
        int width;
    };
    const Case cases[] = {
        {"a width set", [](HWND list) { SendMessageW(list, LVM_SETCOLUMNWIDTH, 1, MAKELPARAM(33, 0)); }, 1, TRUE, 33},
        {"a column set",
         [](HWND list) {
             LVCOLUMNW column{};
             column.mask = LVCF_WIDTH;
             column.cx = 44;
             SendMessageW(list, LVM_SETCOLUMNW, 1, reinterpret_cast<LPARAM>(&column));
         },
         1, TRUE, 44},
        {"a column added", [](HWND list) { Column(list, 2, u"Kind", 55); }, 2, TRUE, 55},
        {"a column deleted", [](HWND list) { SendMessageW(list, LVM_DELETECOLUMN, 1, 0); }, 1, FALSE, 0},
        {"a title's width set through the header",
         [](HWND list) {
             HDITEMW item{};
             item.mask = HDI_WIDTH;
             item.cxy = 66;
             HWND header = reinterpret_cast<HWND>(SendMessageW(list, LVM_GETHEADER, 0, 0));
             // This change goes straight to the header and not through a message to the list, so
             // the list can notice it only through what the header reports.
             SendMessageW(header, HDM_SETITEMW, 1, reinterpret_cast<LPARAM>(&item));
         },
         1, TRUE, 66},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HWND list = List(0, 4, LVS_EX_FULLROWSELECT);
        bool changed = false;
        LRESULT found = -1;
        RECT cell{};
        AnswerRowsPaint([&](NMLVCUSTOMDRAW& draw) -> LRESULT {
            // The stage is tested first, so the flag is not used up by another stage; the exchange
            // then lets the change happen at the first row alone.
            if (draw.nmcd.dwDrawStage == CDDS_ITEMPREPAINT && !std::exchange(changed, true)) {
                c.change(list);
                cell = RECT{LVIR_LABEL, c.column, 0, 0};
                // Asked in the middle of the paint, where widths remembered from its start would
                // give the old answer.
                found = SendMessageW(list, LVM_GETSUBITEMRECT, draw.nmcd.dwItemSpec, reinterpret_cast<LPARAM>(&cell));
            }
            return 0;
        });
        Drawing(list);
        answer = nullptr;
        ASSERT_TRUE(changed);
        EXPECT_EQ(found, c.found);
        if (c.found) {
            EXPECT_EQ(cell.right - cell.left, c.width);
        }
        // The paint that follows shows the columns as changed.
        Drawing(list);
        DestroyWindow(list);
    }
}

// A parent that throws while told of a row's painting leaves the list as it was: the
// columns it changes afterwards are answered as they are, not from the broken paint.
TEST_F(ListViewTest, APaintEndedByTheParentsExceptionLeavesNoPaintBehind) {
    HWND list = List(0, 4, LVS_EX_FULLROWSELECT);
    AnswerRowsPaint([&](NMLVCUSTOMDRAW& draw) -> LRESULT {
        if (draw.nmcd.dwDrawStage == CDDS_ITEMPREPAINT)
            throw std::runtime_error("the parent failed");
        return 0;
    });
    // The exception has to travel from the handler through the list's painting and out to the
    // test.
    EXPECT_THROW(Drawing(list), std::runtime_error);
    answer = nullptr;
    SendMessageW(list, LVM_SETCOLUMNWIDTH, 1, MAKELPARAM(37, 0));
    RECT cell{LVIR_LABEL, 1, 0, 0};
    ASSERT_TRUE(SendMessageW(list, LVM_GETSUBITEMRECT, 0, reinterpret_cast<LPARAM>(&cell)));
    // The column was 80 wide when the paint broke off; 80 here would mean the list still answered
    // from that paint.
    EXPECT_EQ(cell.right - cell.left, 37);
    DestroyWindow(list);
}

// A parent told of a row's painting may change the list there; the paint then goes on
// with the rows the list holds, never with one that went. Texts long enough to live on
// the heap, so that a row read after it went is a read of freed memory.
TEST_F(ListViewTest, APaintGoesOnWithTheRowsThatAreLeftWhenTheParentChangesTheListMeanwhile) {
    struct Case {
        const char* name;
        UINT code;     // what the parent is told when it changes the list
        DWORD stage;   // the custom-draw stage, for NM_CUSTOMDRAW
        std::function<void(HWND)> change;
    };
    // Uses the bulk message even for a single row, while the other change empties the list, so two
    // ways of deletion are tried during a paint.
    const auto firstOnly = [](HWND list) {
        const std::vector<int> gone{0};
        SendMessageW(list, LVM_DELETEITEMS, gone.size(), reinterpret_cast<LPARAM>(gone.data()));
    };
    const auto all = [](HWND list) { SendMessageW(list, LVM_DELETEALLITEMS, 0, 0); };
    // Both changes are made at three points: before a row is drawn, before one of its cells, and
    // while the row's own text is being fetched.
    const Case cases[] = {
        {"all deleted at the row's stage", NM_CUSTOMDRAW, CDDS_ITEMPREPAINT, all},
        {"the row deleted at the row's stage", NM_CUSTOMDRAW, CDDS_ITEMPREPAINT, firstOnly},
        {"all deleted at a cell's stage", NM_CUSTOMDRAW, CDDS_ITEMPREPAINT | CDDS_SUBITEM, all},
        {"the row deleted at a cell's stage", NM_CUSTOMDRAW, CDDS_ITEMPREPAINT | CDDS_SUBITEM, firstOnly},
        {"all deleted when asked for a text", LVN_GETDISPINFOW, 0, all},
        {"the row deleted when asked for a text", LVN_GETDISPINFOW, 0, firstOnly},
    };
    for (const Case& c : cases) {
        HWND list = List(0, 0, LVS_EX_FULLROWSELECT);
        for (int i = 0; i < 3; ++i) {
            const std::u16string letter(1, static_cast<char16_t>(u'A' + i));
            LVITEMW item{};
            item.mask = LVIF_TEXT | LVIF_PARAM | LVIF_STATE;
            item.iItem = i;
            item.pszText = LPSTR_TEXTCALLBACKW;
            item.lParam = i;
            // The first row is selected and focused, so the row that goes is also the one with the
            // special drawing.
            item.state = item.stateMask = i == 0 ? Both : 0;
            SendMessageW(list, LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&item));
            SetText(list, i, 1, u"the size of row " + letter + u", long enough for the heap");
        }
        SetFocus(list);
        bool changed = false;
        static char16_t asked[] = u"the name the parent gives, long enough for the heap";
        answer = [&](NMHDR& header) -> LRESULT {
            // The text is supplied before the list is changed, so the list gets an answer for a
            // row that is gone by the time it can use it.
            if (header.code == LVN_GETDISPINFOW)
                reinterpret_cast<NMLVDISPINFOW&>(header).item.pszText = asked;
            const bool atStage = header.code == NM_CUSTOMDRAW &&
                                 reinterpret_cast<NMCUSTOMDRAW&>(header).dwDrawStage == c.stage;
            // Acts at the first notification that fits the case. A custom-draw case must match the
            // stage too, as the same code is sent at several stages.
            if (!changed && (header.code == c.code && (c.code != NM_CUSTOMDRAW || atStage))) {
                changed = true;
                c.change(list);
            }
            if (header.code != NM_CUSTOMDRAW)
                return 0;
            const DWORD stage = reinterpret_cast<NMCUSTOMDRAW&>(header).dwDrawStage;
            // Asks for the rows, then for the cells of each row, so that all the stages named in
            // the cases occur.
            return stage == CDDS_PREPAINT ? CDRF_NOTIFYITEMDRAW : stage == CDDS_ITEMPREPAINT ? CDRF_NOTIFYSUBITEMDRAW : 0;
        };
        const DrawLog drawing = Drawing(list);
        answer = nullptr;
        EXPECT_TRUE(changed) << c.name;
        // Every text drawn after the change is one of the rows left.
        std::vector<std::u16string> left;
        for (int i = 0; i < SendMessageW(list, LVM_GETITEMCOUNT, 0, 0); ++i)
            left.push_back(TextAt(list, i, 1));
        for (const DrawCall& call : CallsOf(drawing, "DrawTextW")) {
            EXPECT_TRUE(call.text == asked || std::find(left.begin(), left.end(), call.text) != left.end())
                << c.name << ": drew a row that went";
        }
        // When all rows went, they did so before a text had been drawn, so the log may hold none
        // at all, not even the parent's.
        if (left.empty()) {
            EXPECT_TRUE(CallsOf(drawing, "DrawTextW").empty()) << c.name;
        }
        DestroyWindow(list);
    }
}

// Rows deleted in one call, with a parent that changes the list while it is told of
// them: every row named goes and is told once, what the parent did stays done (rows
// it deleted, announced by its own delete; rows it put in), and the call answers TRUE.
TEST_F(ListViewTest, RowsDeletedWhileTheParentChangesTheListGoAndAreToldOnce) {
    struct Case {
        const char* name;
        UINT message;               // LVM_DELETEITEM, LVM_DELETEITEMS or LVM_DELETEALLITEMS
        std::vector<int> named;     // the rows the call names (one for LVM_DELETEITEM)
        std::u16string whenToldOf;  // the row whose announcement the parent changes the list at
        std::function<void(HWND)> change;
        std::vector<std::u16string> left;
    };
    // Makes a change that deletes the row at a fixed index, counted at the moment the parent is
    // told.
    const auto deleteRow = [](int index) {
        return [index](HWND list) { SendMessageW(list, LVM_DELETEITEM, static_cast<WPARAM>(index), 0); };
    };
    const auto insertRow = [](HWND list) { InsertRow(list, 0, u"new"); };
    // One trace: rows 1 and 3 are named, and on hearing of item B the parent deletes row 0. Items
    // B and D now stand at 0 and 2, so the old numbers no longer fit, and still those two must go,
    // leaving item C. When the parent deletes a named row itself, that row must not be announced
    // again.
    const Case cases[] = {
        {"one row, another deleted before it", LVM_DELETEITEM, {2}, u"item C", deleteRow(0),
         {u"item B", u"item D"}},
        {"one row, a row put in before it", LVM_DELETEITEM, {2}, u"item C", insertRow,
         {u"new", u"item A", u"item B", u"item D"}},
        {"one row, deleted again by the parent", LVM_DELETEITEM, {2}, u"item C", deleteRow(2),
         {u"item A", u"item B", u"item D"}},
        {"rows, another deleted before them", LVM_DELETEITEMS, {1, 3}, u"item B", deleteRow(0), {u"item C"}},
        {"rows, a row put in before them", LVM_DELETEITEMS, {1, 3}, u"item B", insertRow,
         {u"new", u"item A", u"item C"}},
        {"rows, a later one deleted by the parent", LVM_DELETEITEMS, {1, 3}, u"item B", deleteRow(3),
         {u"item A", u"item C"}},
        {"rows, the one told of deleted by the parent", LVM_DELETEITEMS, {1, 3}, u"item B", deleteRow(1),
         {u"item A", u"item C"}},
        {"all, a later one deleted by the parent", LVM_DELETEALLITEMS, {}, u"item A", deleteRow(2), {}},
        {"all, a row put in", LVM_DELETEALLITEMS, {}, u"item B", insertRow, {u"new"}},
    };
    for (const Case& c : cases) {
        HWND list = List(0);
        std::vector<std::u16string> before;
        for (int i = 0; i < 4; ++i)
            before.push_back(TextAt(list, i));
        std::vector<std::u16string> told;
        bool changed = false;
        answer = [&](NMHDR& header) -> LRESULT {
            if (header.code != LVN_DELETEITEM)
                return 0;
            const auto& gone = reinterpret_cast<NMLISTVIEW&>(header);
            // The row told of is the row at the index told, with its own value.
            const std::u16string text = TextAt(list, gone.iItem);
            // Looked up at the index just told, so the index must be right at that moment even if
            // the parent has moved rows since the call began. Item C, for example, must carry 10 +
            // 2.
            EXPECT_EQ(gone.lParam, 10 + (text.back() - u'A')) << c.name;
            // Noted before the change is made, so rows deleted by the parent are listed after the
            // one that prompted it.
            told.push_back(text);
            if (!changed && text == c.whenToldOf) {
                changed = true;
                c.change(list);
            }
            return 0;
        };
        LRESULT result = FALSE;
        // A single deletion takes the index in wParam; the bulk one takes the count there and the
        // indices in lParam.
        if (c.message == LVM_DELETEITEM)
            result = SendMessageW(list, LVM_DELETEITEM, static_cast<WPARAM>(c.named[0]), 0);
        else
            result = SendMessageW(list, c.message, c.named.size(), reinterpret_cast<LPARAM>(c.named.data()));
        answer = nullptr;
        EXPECT_TRUE(changed) << c.name;
        EXPECT_EQ(result, TRUE) << c.name;
        std::vector<std::u16string> texts;
        for (int i = 0; i < SendMessageW(list, LVM_GETITEMCOUNT, 0, 0); ++i)
            texts.push_back(TextAt(list, i));
        // Compares texts and their order, which also shows that a row put in by the parent is
        // still there.
        EXPECT_EQ(texts, c.left) << c.name;
        // Each row that went was told once, and no row that stays was.
        for (const std::u16string& row : before) {
            const bool stays = std::find(texts.begin(), texts.end(), row) != texts.end();
            EXPECT_EQ(std::count(told.begin(), told.end(), row), stays ? 0 : 1) << c.name << ": " << std::string(row.begin(), row.end());
        }
        // The row put in while the call was running was not named and must not be announced, not
        // even when the whole list is emptied.
        EXPECT_EQ(std::count(told.begin(), told.end(), u"new"), 0) << c.name;
        DestroyWindow(list);
    }
}

// The hot item is a row: a sort takes it where its row goes.
TEST_F(ListViewTest, TheHotItemGoesWithItsRowWhenTheRowsAreSorted) {
    HWND list = List(0, 4);
    SendMessageW(list, LVM_SETHOTITEM, 1, 0);
    ASSERT_EQ(SendMessageW(list, LVM_SORTITEMS, 0, reinterpret_cast<LPARAM>(&Descending)), TRUE);
    // Item B has the second lowest value, so in descending order it comes third.
    EXPECT_EQ(TextAt(list, 2), u"item B");
    EXPECT_EQ(SendMessageW(list, LVM_GETHOTITEM, 0, 0), 2);
}

// Tests a header on its own. Here the parent's replies are set directly in answerNotify and the
// codes are read from notifyCodes.
class HeaderTest : public ControlFixture {};

// A parent that deletes the column it is asked about leaves the change nothing to write to.
TEST_F(HeaderTest, AParentThatDeletesTheColumnItIsAskedAboutStopsTheChange) {
    HWND header = Create(WC_HEADER, 0, u"", 400, RECT{0, 0, 300, 20});
    HDITEMW item{};
    item.mask = HDI_WIDTH;
    item.cxy = 120;
    ASSERT_EQ(SendMessageW(header, HDM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&item)), 0);
    answerNotify = [header](NMHDR& notice) -> LRESULT {
        if (notice.code == HDN_ITEMCHANGINGW)
            SendMessageW(header, HDM_DELETEITEM, 0, 0);
        return 0;
    };
    item.cxy = 60;
    EXPECT_EQ(SendMessageW(header, HDM_SETITEMW, 0, reinterpret_cast<LPARAM>(&item)), FALSE);
    EXPECT_EQ(SendMessageW(header, HDM_GETITEMCOUNT, 0, 0), 0);
    // A change that could not be made is not announced as made.
    EXPECT_EQ(std::count(notifyCodes.begin(), notifyCodes.end(), HDN_ITEMCHANGEDW), 0);
}

TEST_F(HeaderTest, TitlesKeepTheirTextWidthAndFormatAndAParentMayRefuseAChange) {
    HWND header = Create(WC_HEADER, HDS_BUTTONS, u"", 400, RECT{0, 0, 300, 20});
    std::u16string name = u"Name";
    HDITEMW item{};
    item.mask = HDI_TEXT | HDI_WIDTH | HDI_FORMAT;
    item.pszText = name.data();
    item.cxy = 120;
    item.fmt = HDF_RIGHT | HDF_STRING;
    // The index 5 lies past the end of an empty header, so the title goes to the end and 0 comes
    // back.
    EXPECT_EQ(SendMessageW(header, HDM_INSERTITEMW, 5, reinterpret_cast<LPARAM>(&item)), 0);
    EXPECT_EQ(SendMessageW(header, HDM_INSERTITEMW, 1, reinterpret_cast<LPARAM>(&item)), 1);
    char16_t buffer[3] = {};
    HDITEMW read{};
    read.mask = HDI_TEXT | HDI_WIDTH | HDI_FORMAT;
    read.pszText = buffer;
    // The size includes the terminator: three characters of room hold "Na" and the zero.
    read.cchTextMax = 3;
    EXPECT_EQ(SendMessageW(header, HDM_GETITEMW, 0, reinterpret_cast<LPARAM>(&read)), TRUE);
    EXPECT_EQ(std::u16string(buffer), u"Na");
    EXPECT_EQ(read.cxy, 120);
    EXPECT_EQ(read.fmt, HDF_RIGHT | HDF_STRING);
    RECT second{};
    SendMessageW(header, HDM_GETITEMRECT, 1, reinterpret_cast<LPARAM>(&second));
    // Titles lie side by side, so the second begins at the first one's width of 120 and ends at
    // 240.
    EXPECT_EQ(second.left, 120);
    EXPECT_EQ(second.right, 240);

    // A nonzero answer refuses the change, as with the list's rows.
    answerNotify = [](NMHDR& h) -> LRESULT { return h.code == HDN_ITEMCHANGINGW ? 1 : 0; };
    item.mask = HDI_WIDTH;
    item.cxy = 10;
    EXPECT_EQ(SendMessageW(header, HDM_SETITEMW, 0, reinterpret_cast<LPARAM>(&item)), FALSE);
    answerNotify = nullptr;
    EXPECT_EQ(SendMessageW(header, HDM_SETITEMW, 0, reinterpret_cast<LPARAM>(&item)), TRUE);
    SendMessageW(header, HDM_GETITEMRECT, 1, reinterpret_cast<LPARAM>(&second));
    // The second title follows when the first is narrowed to 10.
    EXPECT_EQ(second.left, 10);
    // The refused change was asked about and no more; the accepted one was asked about and then
    // told.
    EXPECT_EQ(notifyCodes, (std::vector<UINT>{HDN_ITEMCHANGINGW, HDN_ITEMCHANGINGW, HDN_ITEMCHANGEDW}));

    // A press let go over another title is no click.
    ClearNotifications();
    // The first title now covers 0 to 10 and the second 10 to 130, so the press at 5 and the
    // release at 50 fall on different titles.
    SendMessageW(header, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(5, 5));
    SendMessageW(header, WM_LBUTTONUP, 0, MAKELPARAM(50, 5));
    EXPECT_TRUE(notifyCodes.empty());
    driver.Click(header, POINT{50, 5});
    EXPECT_EQ(notifyCodes, (std::vector<UINT>{HDN_ITEMCLICKW}));
}

} // namespace
} // namespace platform::testing
