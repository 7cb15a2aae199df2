/*
 * Exercises a combo box from outside, through window messages, window functions and simulated
 * input, and checks its answers, shown text, geometry, drawing and notifications. The fixture
 * builds a filled combo box and finds the popup list by its place on the screen, so steps that
 * need the list's handle fetch it while the list is open. Expected notification sequences cover
 * what was recorded since the last ClearNotifications. Steps that notify as a side effect, such as
 * taking the focus, therefore come before that call or appear in the expected sequence.
 */
#include "platform/ui/controls/combo_box.h"
#include "platform/ui/controls/control_messages.h"
#include "platform/ui/controls/test_support/control_fixture.h"
#include "platform/ui/core/input_state.h"
#include "platform/ui/core/message_queue.h"
#include "platform/ui/core/window.h"
#include "platform/ui/core/window_tree.h"
#include "platform/ui/gdi/system_metrics.h"

#include <gtest/gtest.h>

namespace platform::testing {
namespace {

class ComboBoxTest : public ControlFixture {
protected:
    // 150 pixels high as a template would give it: the field and the list below.
    HWND Combo(DWORD style, std::initializer_list<std::u16string> items = {u"Red", u"Green", u"Blue"}) {
        HWND combo = Create(WC_COMBOBOX, style | WS_VSCROLL, u"", 300, RECT{10, 10, 160, 160});
        for (const std::u16string& item : items)
            SendMessageW(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(item.c_str()));
        // Drops whatever creation and filling recorded, so that Commands(combo) later holds just
        // what the test's own steps caused.
        ClearNotifications();
        return combo;
    }

    static std::u16string ItemText(HWND combo, int index) {
        // A bad index answers CB_ERR, which is negative. It has to be caught while the value is
        // still signed, before the casts to size_t below.
        const auto length = SendMessageW(combo, CB_GETLBTEXTLEN, static_cast<WPARAM>(index), 0);
        if (length < 0)
            return u"<error>";
        // CB_GETLBTEXT also writes a terminating null, hence the extra unit. For "two" the length
        // is 3, the buffer 4, and the resize afterwards cuts the null off again.
        std::u16string text(static_cast<std::size_t>(length) + 1, u'\0');
        SendMessageW(combo, CB_GETLBTEXT, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(text.data()));
        text.resize(static_cast<std::size_t>(length));
        return text;
    }

    // The list the combo box drops down: its owned popup.
    static HWND DroppedList(HWND combo) {
        // The rectangle is in screen coordinates, which is what WindowFromPoint takes. Call this
        // while the list is open: WindowFromPoint passes over hidden windows, so with a closed
        // list the answer would be whatever else lies at that point.
        RECT rect{};
        SendMessageW(combo, CB_GETDROPPEDCONTROLRECT, 0, reinterpret_cast<LPARAM>(&rect));
        return WindowFromPoint(POINT{rect.left + 5, rect.top + 5});
    }

    // Clicks the index-th item of the dropped list.
    void PickItem(HWND combo, int index) {
        // An ASSERT that fails in this helper returns from the helper alone. The calling test goes
        // on, and its own expectations then fail as well.
        HWND list = DroppedList(combo);
        ASSERT_NE(list, nullptr);
        RECT item{};
        ASSERT_NE(SendMessageW(list, LB_GETITEMRECT, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(&item)),
                  LB_ERR);
        // LB_GETITEMRECT answers in the list's client coordinates. The small offset puts the click
        // inside the row instead of on its edge.
        driver.Click(list, POINT{item.left + 3, item.top + 2});
    }
};

TEST_F(ComboBoxTest, ItemsAreAddedInsertedAndReadBack) {
    HWND combo = Combo(CBS_DROPDOWNLIST, {});
    EXPECT_EQ(SendMessageW(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(u"one")), 0);
    EXPECT_EQ(SendMessageW(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(u"three")), 1);
    // Inserting at 1 moves "three" to index 2. Index -1 then appends, giving 3, while 9 lies
    // beyond the four items and is refused without adding one, so the count stays 4.
    EXPECT_EQ(SendMessageW(combo, CB_INSERTSTRING, 1, reinterpret_cast<LPARAM>(u"two")), 1);
    EXPECT_EQ(SendMessageW(combo, CB_INSERTSTRING, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(u"four")), 3);
    EXPECT_EQ(SendMessageW(combo, CB_INSERTSTRING, 9, reinterpret_cast<LPARAM>(u"far")), CB_ERR);
    EXPECT_EQ(SendMessageW(combo, CB_GETCOUNT, 0, 0), 4);
    EXPECT_EQ(ItemText(combo, 1), u"two");
    EXPECT_EQ(SendMessageW(combo, CB_GETLBTEXTLEN, 7, 0), CB_ERR);

    SendMessageW(combo, CB_SETITEMDATA, 2, 1234);
    EXPECT_EQ(SendMessageW(combo, CB_GETITEMDATA, 2, 0), 1234);
    // An index out of range answers CB_ERR, which is -1, so a caller that stores -1 as item data
    // cannot tell it from a failure.
    EXPECT_EQ(SendMessageW(combo, CB_GETITEMDATA, 8, 0), CB_ERR);

    // The answer is the number of items left, 4 - 1 = 3, and not an index. The items behind the
    // deleted one move up, which makes "two" the first.
    EXPECT_EQ(SendMessageW(combo, CB_DELETESTRING, 0, 0), 3);
    EXPECT_EQ(ItemText(combo, 0), u"two");
    EXPECT_EQ(SendMessageW(combo, CB_RESETCONTENT, 0, 0), CB_OKAY);
    EXPECT_EQ(SendMessageW(combo, CB_GETCOUNT, 0, 0), 0);
}

TEST_F(ComboBoxTest, ASortedComboBoxInsertsWithoutRegardToCase) {
    HWND combo = Combo(CBS_DROPDOWNLIST | CBS_SORT, {u"pear", u"Apple", u"banana", u"apple"});
    // "Apple" and "apple" compare equal, so the order they were added in decides: the later one
    // goes behind its equal. "banana" was added between them and still ends up after both.
    EXPECT_EQ(ItemText(combo, 0), u"Apple");
    EXPECT_EQ(ItemText(combo, 1), u"apple");
    EXPECT_EQ(ItemText(combo, 2), u"banana");
    EXPECT_EQ(ItemText(combo, 3), u"pear");
}

TEST_F(ComboBoxTest, SearchesWrapRoundAndIgnoreCase) {
    HWND combo = Combo(CBS_DROPDOWNLIST, {u"Alpha", u"beta", u"alphabet", u"Gamma"});
    // The search begins at the item behind `after`, and -1 begins at the top. `found` is the
    // expected index, or CB_ERR.
    struct Case {
        UINT message;
        int after;
        const char16_t* text;
        LRESULT found;
    };
    // With "alp", starting after 0 skips "Alpha", passes "beta" and finds "alphabet" at 2.
    // Starting after 2 passes "Gamma" and comes round to "Alpha" at 0. The exact search refuses
    // "alp" because no whole item equals it.
    const Case cases[] = {
        {CB_FINDSTRINGEXACT, -1, u"BETA", 1},
        {CB_FINDSTRINGEXACT, -1, u"alp", CB_ERR},
        {CB_FINDSTRING, -1, u"alp", 0},
        {CB_FINDSTRING, 0, u"alp", 2},
        {CB_FINDSTRING, 2, u"alp", 0}, // wraps round
        {CB_FINDSTRING, -1, u"delta", CB_ERR},
    };
    for (const Case& c : cases) {
        // The failure message narrows each UTF-16 unit to a char, which keeps the text readable
        // because the search texts are plain ASCII.
        EXPECT_EQ(SendMessageW(combo, c.message, static_cast<WPARAM>(c.after), reinterpret_cast<LPARAM>(c.text)),
                  c.found)
            << std::string(c.text, c.text + std::char_traits<char16_t>::length(c.text)) << " after " << c.after;
    }
}

TEST_F(ComboBoxTest, TheCallersSelectionSendsNothingAndShowsTheText) {
    HWND combo = Combo(CBS_DROPDOWNLIST);
    EXPECT_EQ(SendMessageW(combo, CB_GETCURSEL, 0, 0), CB_ERR);
    EXPECT_EQ(SendMessageW(combo, CB_SETCURSEL, 1, 0), 1);
    EXPECT_EQ(SendMessageW(combo, CB_GETCURSEL, 0, 0), 1);
    EXPECT_EQ(TextOf(combo), u"Green");
    EXPECT_EQ(SendMessageW(combo, CB_SETCURSEL, 7, 0), CB_ERR);
    // The search text is a prefix in another case: "bl" selects "Blue" and the answer is its
    // index, 2.
    EXPECT_EQ(SendMessageW(combo, CB_SELECTSTRING, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(u"bl")), 2);
    EXPECT_EQ(TextOf(combo), u"Blue");
    // Index -1 clears the selection. Windows answers CB_ERR for this even when it succeeds, so the
    // test looks at the emptied text and not at the answer.
    SendMessageW(combo, CB_SETCURSEL, static_cast<WPARAM>(-1), 0);
    EXPECT_EQ(TextOf(combo), u"");
    EXPECT_TRUE(Commands(combo).empty());
}

TEST_F(ComboBoxTest, PickingFromTheOpenListNotifiesInOrder) {
    HWND combo = Combo(CBS_DROPDOWNLIST);
    // Starts from item 0 so that picking item 2 is a real change of selection.
    SendMessageW(combo, CB_SETCURSEL, 0, 0);
    ASSERT_TRUE(driver.Click(combo));
    EXPECT_TRUE(SendMessageW(combo, CB_GETDROPPEDSTATE, 0, 0));
    EXPECT_TRUE(IsWindowVisible(DroppedList(combo)));
    PickItem(combo, 2);
    EXPECT_FALSE(SendMessageW(combo, CB_GETDROPPEDSTATE, 0, 0));
    EXPECT_EQ(SendMessageW(combo, CB_GETCURSEL, 0, 0), 2);
    EXPECT_EQ(TextOf(combo), u"Blue");
    // The click moves the focus to the combo box before the list opens, so CBN_SETFOCUS leads the
    // sequence. The choice is reported before the list is reported closed.
    EXPECT_EQ(Commands(combo), (std::vector<WORD>{CBN_SETFOCUS, CBN_DROPDOWN, CBN_SELCHANGE, CBN_SELENDOK,
                                                  CBN_CLOSEUP}));
}

TEST_F(ComboBoxTest, EscapeClosesTheListWithoutAChoice) {
    HWND combo = Combo(CBS_DROPDOWNLIST);
    // Takes the focus first and then clears the record, so CBN_SETFOCUS stays out of the sequence
    // checked at the end.
    SetFocus(combo);
    ClearNotifications();
    driver.PressKey(VK_F4);
    EXPECT_TRUE(SendMessageW(combo, CB_GETDROPPEDSTATE, 0, 0));
    // An open list wants Enter and Escape for itself, not for the dialog.
    EXPECT_NE(SendMessageW(combo, WM_GETDLGCODE, VK_ESCAPE, 0) & DLGC_WANTALLKEYS, 0);
    driver.PressKey(VK_ESCAPE);
    EXPECT_FALSE(SendMessageW(combo, CB_GETDROPPEDSTATE, 0, 0));
    // There is no CBN_SELCHANGE, since nothing was picked, and CBN_SELENDCANCEL stands where a
    // pick would send CBN_SELENDOK.
    EXPECT_EQ(Commands(combo), (std::vector<WORD>{CBN_DROPDOWN, CBN_SELENDCANCEL, CBN_CLOSEUP}));
    EXPECT_EQ(SendMessageW(combo, CB_GETCURSEL, 0, 0), CB_ERR);
}

// The user clicks the field to open the list and again to close it; the second click,
// soon after the first, arrives as a double click.
TEST_F(ComboBoxTest, AQuickSecondClickClosesTheListTheFirstOpened) {
    HWND combo = Combo(CBS_DROPDOWNLIST);
    // The button messages are sent directly, so the test decides which of them is a double click
    // and does not depend on the system's double-click time.
    SendMessageW(combo, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(20, 5));
    SendMessageW(combo, WM_LBUTTONUP, 0, MAKELPARAM(20, 5));
    ASSERT_TRUE(SendMessageW(combo, CB_GETDROPPEDSTATE, 0, 0));
    // Keeps the handle while the list can still be found on the screen; the last check needs it
    // after the list has closed.
    HWND list = DroppedList(combo);
    // A double click replaces the second WM_LBUTTONDOWN. A control that reacted to WM_LBUTTONDOWN
    // alone would miss this press and leave the list open.
    SendMessageW(combo, WM_LBUTTONDBLCLK, MK_LBUTTON, MAKELPARAM(20, 5));
    SendMessageW(combo, WM_LBUTTONUP, 0, MAKELPARAM(20, 5));
    EXPECT_FALSE(SendMessageW(combo, CB_GETDROPPEDSTATE, 0, 0));
    EXPECT_FALSE(IsWindowVisible(list));
}

// The wheel goes to the focus, the combo box; an open list longer than its room scrolls
// by it, three rows a notch, and what is chosen stays until the user picks.
TEST_F(ComboBoxTest, TheWheelScrollsTheOpenList) {
    HWND combo = Combo(CBS_DROPDOWNLIST, {u"1", u"2", u"3", u"4", u"5", u"6", u"7", u"8", u"9", u"10", u"11",
                                          u"12", u"13", u"14", u"15", u"16", u"17", u"18", u"19", u"20"});
    SendMessageW(combo, CB_SETCURSEL, 0, 0);
    SetFocus(combo);
    driver.PressKey(VK_F4);
    ASSERT_TRUE(SendMessageW(combo, CB_GETDROPPEDSTATE, 0, 0));
    HWND list = DroppedList(combo);
    ASSERT_NE(list, nullptr);
    // The row numbers expected below count from a list that starts at its top, so that is made
    // certain first.
    ASSERT_EQ(SendMessageW(list, LB_GETTOPINDEX, 0, 0), 0);
    ClearNotifications();
    // The wheel distance is a signed 16-bit value in the high word. -120 travels as 0xFF88 and is
    // read back as -120, one notch towards the user, which moves the top row from 0 to 3.
    SendMessageW(combo, WM_MOUSEWHEEL, MAKEWPARAM(0, static_cast<WORD>(-WHEEL_DELTA)), 0);
    EXPECT_EQ(SendMessageW(list, LB_GETTOPINDEX, 0, 0), 3);
    SendMessageW(combo, WM_MOUSEWHEEL, MAKEWPARAM(0, static_cast<WORD>(WHEEL_DELTA)), 0);
    EXPECT_EQ(SendMessageW(list, LB_GETTOPINDEX, 0, 0), 0);
    EXPECT_TRUE(SendMessageW(combo, CB_GETDROPPEDSTATE, 0, 0));
    EXPECT_EQ(SendMessageW(combo, CB_GETCURSEL, 0, 0), 0);
    EXPECT_TRUE(Commands(combo).empty());
}

TEST_F(ComboBoxTest, ArrowKeysOnAClosedListChangeTheSelection) {
    HWND combo = Combo(CBS_DROPDOWNLIST);
    SetFocus(combo);
    ClearNotifications();
    // With nothing selected, the first press chooses item 0, the next two go to 1 and 2, the
    // fourth changes nothing, and the press of the up key goes back to 1.
    driver.PressKey(VK_DOWN);
    driver.PressKey(VK_DOWN);
    driver.PressKey(VK_DOWN);
    driver.PressKey(VK_DOWN); // already at the last item: no change
    driver.PressKey(VK_UP);
    EXPECT_EQ(SendMessageW(combo, CB_GETCURSEL, 0, 0), 1);
    // Three presses down and one up changed the selection, hence four codes. The parentheses
    // matter: they ask for four copies of CBN_SELCHANGE, where braces would list two elements.
    EXPECT_EQ(Commands(combo), (std::vector<WORD>(4, CBN_SELCHANGE)));
    // A typed letter picks the next item that starts with it.
    ClearNotifications();
    driver.TypeText(u"b");
    EXPECT_EQ(TextOf(combo), u"Blue");
    EXPECT_EQ(Commands(combo), (std::vector<WORD>{CBN_SELCHANGE}));
}

TEST_F(ComboBoxTest, ADropDownComboBoxTakesTypedText) {
    HWND combo = Combo(CBS_DROPDOWN);
    HWND edit = GetDlgItem(combo, ComboBox::EditId);
    ASSERT_NE(edit, nullptr);
    // Focus given to the combo box passes on to its edit child, which is where typed characters
    // have to arrive.
    SetFocus(combo);
    EXPECT_EQ(GetFocus(), edit);
    ClearNotifications();
    driver.TypeText(u"Cyan");
    EXPECT_EQ(TextOf(combo), u"Cyan");
    EXPECT_EQ(SendMessageW(combo, CB_GETCURSEL, 0, 0), CB_ERR);
    const auto codes = Commands(combo);
    // Each of the four typed characters reports one update and one change. The codes are counted,
    // so their order relative to one another is not checked here.
    EXPECT_EQ(std::count(codes.begin(), codes.end(), CBN_EDITCHANGE), 4);
    EXPECT_EQ(std::count(codes.begin(), codes.end(), CBN_EDITUPDATE), 4);

    // Choosing an item puts its text in the field, selected, without edit notifications.
    ClearNotifications();
    // "Cyan" matches no item and nothing is selected, so the down arrow begins at the first item.
    driver.PressKey(VK_DOWN);
    EXPECT_EQ(TextOf(combo), u"Red");
    EXPECT_EQ(Commands(combo), (std::vector<WORD>{CBN_SELCHANGE}));
    // The low word is the start of the selected text and the high word its end: 0 to 3 covers all
    // of "Red".
    EXPECT_EQ(SendMessageW(combo, CB_GETEDITSEL, 0, 0), MAKELRESULT(0, 3));

    SendMessageW(combo, CB_LIMITTEXT, 2, 0);
    // Empties the field so that the limit of 2 counts just the characters typed next: "x" and "y"
    // go in, "z" is refused.
    SetWindowTextW(combo, u"");
    driver.TypeText(u"xyz");
    EXPECT_EQ(TextOf(combo), u"xy");
}

// A field whose text is one of the items, set by the program without choosing it,
// steps from that item with the arrows, as a time list does from the time shown.
TEST_F(ComboBoxTest, ArrowsStepFromTheItemTheFieldShows) {
    HWND combo = Combo(CBS_DROPDOWN);
    SetWindowTextW(combo, u"Green");
    // The arrow test means something only if setting the text did not also choose the item.
    ASSERT_EQ(SendMessageW(combo, CB_GETCURSEL, 0, 0), CB_ERR);
    SetFocus(combo);
    driver.PressKey(VK_DOWN);
    EXPECT_EQ(TextOf(combo), u"Blue");
    SetWindowTextW(combo, u"green");
    // The press above left "Blue" selected, and a selection would take precedence over the text.
    // Clearing it also empties the field, so the text is set once more below. The lower-case
    // "green" still has to match item 1, and the up arrow then reaches "Red" at 0.
    SendMessageW(combo, CB_SETCURSEL, static_cast<WPARAM>(-1), 0);
    SetWindowTextW(combo, u"green");
    driver.PressKey(VK_UP);
    EXPECT_EQ(TextOf(combo), u"Red");
    // A text that is no item starts from the first, as before.
    SendMessageW(combo, CB_SETCURSEL, static_cast<WPARAM>(-1), 0);
    SetWindowTextW(combo, u"Cyan");
    driver.PressKey(VK_DOWN);
    EXPECT_EQ(TextOf(combo), u"Red");
}

TEST_F(ComboBoxTest, TheHeightGivenIncludesTheDroppedList) {
    HWND combo = Combo(CBS_DROPDOWNLIST);
    RECT window{};
    GetWindowRect(combo, &window);
    // Index -1 asks for the height of the selection field; an item's index asks for the height of
    // a row in the list.
    const LRESULT field = SendMessageW(combo, CB_GETITEMHEIGHT, static_cast<WPARAM>(-1), 0);
    EXPECT_EQ(window.bottom - window.top, field);
    RECT dropped{};
    SendMessageW(combo, CB_GETDROPPEDCONTROLRECT, 0, reinterpret_cast<LPARAM>(&dropped));
    EXPECT_EQ(dropped.top, window.bottom);
    // Three items fit in the room the template gave: the list is no higher than they are.
    const LRESULT item = SendMessageW(combo, CB_GETITEMHEIGHT, 0, 0);
    // The list takes two pixels beyond its rows. The given height is an upper limit, and three
    // rows do not use it up.
    EXPECT_EQ(dropped.bottom - dropped.top, 3 * item + 2);

    // A later MoveWindow sets the list's room again, the field keeps its height.
    MoveWindow(combo, 10, 10, 150, static_cast<int>(field + item + 2), TRUE);
    GetWindowRect(combo, &window);
    EXPECT_EQ(window.bottom - window.top, field);
    SendMessageW(combo, CB_GETDROPPEDCONTROLRECT, 0, reinterpret_cast<LPARAM>(&dropped));
    // The new height leaves room for one row and the two extra pixels after the field, so the list
    // shrinks to one row although it still holds three items.
    EXPECT_EQ(dropped.bottom - dropped.top, item + 2);
}

// Near the bottom of the screen the list opens above its field, so that every item can
// be picked (the times of day run to 11:30 PM); near the right edge it moves left.
TEST_F(ComboBoxTest, AListWithoutRoomBelowOpensAboveAndStaysOnTheScreen) {
    // The work area is shared with other tests, so it is saved here and put back at the end. The
    // checks in between are EXPECTs because a failing ASSERT would return before the restore.
    const RECT previousArea = platform::WorkArea();
    platform::SetWorkArea(RECT{0, 0, 800, 560});
    HWND combo = Combo(CBS_DROPDOWNLIST, {u"1", u"2", u"3", u"4", u"5", u"6", u"7", u"8"});
    HWND parent = GetParent(combo);
    enum class Side { below, above };
    // The work area ends at 800 across and 560 down. At x 700 a field 150 wide would reach 850, so
    // the list must move at least 50 to the left. At y 480 just 80 pixels remain for the field and
    // the list together.
    const struct {
        const char* name;
        POINT screen;
        Side side;
    } cases[] = {{"room below", {100, 100}, Side::below},
                 {"near the bottom", {100, 480}, Side::above},
                 {"near the right edge", {700, 100}, Side::below}};
    for (const auto& c : cases) {
        // MoveWindow places a child in its parent's client coordinates, while the cases and the
        // work area are in screen coordinates.
        POINT client = c.screen;
        ScreenToClient(parent, &client);
        MoveWindow(combo, client.x, client.y, 150, 150, TRUE);
        RECT field{};
        GetWindowRect(combo, &field);
        SendMessageW(combo, CB_SHOWDROPDOWN, TRUE, 0);
        HWND list = DroppedList(combo);
        RECT shown{};
        GetWindowRect(list, &shown);
        // Closes the list before the next case moves the combo box. The checks below use the
        // rectangle copied while it was open.
        SendMessageW(combo, CB_SHOWDROPDOWN, FALSE, 0);
        if (c.side == Side::below)
            EXPECT_EQ(shown.top, field.bottom) << c.name;
        else
            EXPECT_EQ(shown.bottom, field.top) << c.name;
        EXPECT_GT(shown.bottom - shown.top, 0) << c.name;
        EXPECT_LE(shown.bottom, 560) << c.name;
        EXPECT_GE(shown.top, 0) << c.name;
        EXPECT_LE(shown.right, 800) << c.name;
        // Moving left must not be replaced by narrowing: the list stays at least as wide as its
        // field.
        EXPECT_GE(shown.right - shown.left, 150) << c.name;
    }
    platform::SetWorkArea(previousArea);
}

TEST_F(ComboBoxTest, TheFlatLookShowsTheSelectionAndADropArrow) {
    HWND combo = Combo(CBS_DROPDOWNLIST);
    SendMessageW(combo, CB_SETCURSEL, 1, 0);
    const DrawLog drawing = Drawing(combo);
    const auto arrows = CallsOf(drawing, "DrawFrameControl");
    ASSERT_EQ(arrows.size(), 1u);
    EXPECT_EQ(arrows[0].flags, DFC_SCROLL);
    // The low four bits tell which arrow is drawn. Bits above them carry states such as inactive
    // or pushed, which this check leaves open.
    EXPECT_EQ(arrows[0].state & 0xF, DFCS_SCROLLDOWN);
    const auto texts = CallsOf(drawing, "DrawTextW");
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_EQ(texts[0].text, u"Green");
    // The text has to end where the arrow begins, or a long item would run under it.
    EXPECT_LE(texts[0].rect.right, arrows[0].rect.left);
}

TEST_F(ComboBoxTest, LaidOutRightToLeftTheArrowIsOnTheLeftBesideTheField) {
    for (const DWORD style : {DWORD{CBS_DROPDOWNLIST}, DWORD{CBS_DROPDOWN}}) {
        SCOPED_TRACE(style);
        HWND combo = Create(WC_COMBOBOX, style | WS_VSCROLL, u"", 300, RECT{10, 10, 160, 160}, WS_EX_LAYOUTRTL);
        SendMessageW(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(u"Green"));
        SendMessageW(combo, CB_SETCURSEL, 0, 0);
        RECT client{};
        GetClientRect(combo, &client);
        const DrawLog drawing = Drawing(combo);
        const auto arrows = CallsOf(drawing, "DrawFrameControl");
        ASSERT_EQ(arrows.size(), 1u);
        // Mirrored, the arrow belongs at the left edge, with one pixel allowed for a border.
        EXPECT_LE(arrows[0].rect.left, 1);
        const RECT arrow = arrows[0].rect;
        if (style == CBS_DROPDOWNLIST) {
            const auto texts = CallsOf(drawing, "DrawTextW");
            ASSERT_EQ(texts.size(), 1u);
            EXPECT_GE(texts[0].rect.left, arrow.right);
        } else {
            // The edit covers the field and leaves the arrow free.
            HWND edit = GetDlgItem(combo, 1001);
            ASSERT_NE(edit, nullptr);
            RECT place{};
            GetWindowRect(edit, &place);
            RECT whole{};
            GetWindowRect(combo, &whole);
            // Both rectangles are in screen coordinates, so the difference is the edit's distance
            // from the combo box's left edge, comparable with the arrow's right side.
            EXPECT_GE(place.left - whole.left, arrow.right);
            EXPECT_GE(place.right, whole.right - 2);
        }
        // A press on the arrow drops the list.
        PostMessageW(combo, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM((arrow.left + arrow.right) / 2, 5));
        // The press was posted and not sent, so it takes effect when the queue is run.
        driver.RunUntilIdle();
        EXPECT_TRUE(SendMessageW(combo, CB_GETDROPPEDSTATE, 0, 0));
        SendMessageW(combo, CB_SHOWDROPDOWN, FALSE, 0);
        // The next style is created at the same place, so this combo box has to go first.
        DestroyWindow(combo);
    }
}

TEST_F(ComboBoxTest, DestroyingTheComboBoxTakesItsListAlong) {
    HWND combo = Combo(CBS_DROPDOWNLIST);
    SendMessageW(combo, CB_SHOWDROPDOWN, TRUE, 0);
    // The list is a popup and not a child, so its end depends on its owner. The handle is taken
    // before the owner goes, since the place of the list cannot be asked for afterwards.
    HWND list = DroppedList(combo);
    ASSERT_NE(list, nullptr);
    DestroyWindow(combo);
    EXPECT_FALSE(IsWindow(list));
}

} // namespace
} // namespace platform::testing
