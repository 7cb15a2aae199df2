/*
 * Drives buttons with clicks, keys and messages, then checks three results: the state they answer,
 * the command codes their parent received and the drawing calls they made. Posted input takes
 * effect when driver.RunUntilIdle empties the queue, while SendMessageW acts at once, so the tests
 * pump after posting and before checking. Where a test compares an exact list of commands,
 * ClearNotifications comes after the setup, so that the list holds only what the step under test
 * sent. Drawing returns the calls of one painting, and CallsOf picks those of one function.
 */
#include "platform/ui/controls/button.h"
#include "platform/ui/controls/control_messages.h"
#include "platform/ui/controls/owner_draw.h"
#include "platform/ui/controls/test_support/control_fixture.h"
#include "platform/ui/core/dialog.h"
#include "platform/ui/core/input_state.h"
#include "platform/ui/core/message_queue.h"
#include "platform/ui/core/window.h"
#include "platform/ui/core/window_tree.h"
#include "platform/ui/gdi/gdi.h"

#include <gtest/gtest.h>

namespace platform::testing {
namespace {

class ButtonTest : public ControlFixture {
protected:
    // Makes a button 150 wide and 24 high. Rows are 30 apart, so row 0 covers y 10 to 34 and row 1
    // covers 40 to 64; buttons that live together need different rows, or a click on one could
    // land on another.
    HWND Button(DWORD style, int id, int row = 0) {
        return Create(WC_BUTTON, style, u"Choice", id, RECT{10, 10 + 30 * row, 160, 34 + 30 * row});
    }

    static LRESULT Check(HWND button) { return SendMessageW(button, BM_GETCHECK, 0, 0); }
};

TEST_F(ButtonTest, AClickOnAPushButtonSendsClickedOnce) {
    HWND button = Button(BS_PUSHBUTTON | WS_TABSTOP, 1);
    // Empties the record, so the exact comparison below counts this click alone and fails on a
    // second BN_CLICKED.
    ClearNotifications();
    EXPECT_TRUE(driver.Click(button));
    EXPECT_EQ(Commands(button), (std::vector<WORD>{BN_CLICKED}));
    EXPECT_EQ(GetFocus(), button);
    // A push button has no check state to change: only the check box and radio kinds answer
    // anything but zero after a click.
    EXPECT_EQ(Check(button), BST_UNCHECKED);
}

TEST_F(ButtonTest, APressReleasedOutsideTheButtonIsNoClick) {
    HWND button = Button(BS_PUSHBUTTON, 1);
    ClearNotifications();
    // The press, the move and the release are posted one by one instead of through driver.Click,
    // so that the state between them can be read. The points are in client coordinates.
    PostMessageW(button, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(5, 5));
    driver.RunUntilIdle();
    EXPECT_EQ(SendMessageW(button, BM_GETSTATE, 0, 0) & BST_PUSHED, BST_PUSHED);
    // x = 500 lies far beyond the button's width of 150. The pushed look has to go as soon as the
    // pointer leaves, before the release.
    PostMessageW(button, WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(500, 5));
    driver.RunUntilIdle();
    EXPECT_EQ(SendMessageW(button, BM_GETSTATE, 0, 0) & BST_PUSHED, 0);
    // The release still goes to the button, as it does while the button has the capture; its
    // position alone decides that this is no click.
    PostMessageW(button, WM_LBUTTONUP, 0, MAKELPARAM(500, 5));
    driver.RunUntilIdle();
    EXPECT_TRUE(Commands(button).empty());
    // The capture must end even without a click, or the button would go on receiving mouse input
    // meant for other windows.
    EXPECT_EQ(GetCapture(), nullptr);
}

TEST_F(ButtonTest, TheSpaceBarClicksTheFocusedButton) {
    HWND box = Button(BS_AUTOCHECKBOX, 1);
    // Keys go to the window with the focus, so this has to come before PressKey. Clearing the
    // record afterwards keeps anything the focus change reported out of the comparison.
    SetFocus(box);
    ClearNotifications();
    driver.PressKey(VK_SPACE);
    EXPECT_EQ(Check(box), BST_CHECKED);
    EXPECT_EQ(Commands(box), (std::vector<WORD>{BN_CLICKED}));
}

TEST_F(ButtonTest, CheckBoxesCycleThroughTheirStates) {
    struct Case {
        DWORD style;
        // The state expected after each click in turn; the length of the list also sets how many
        // clicks are made.
        std::vector<LRESULT> statesAfterClicks;
    };
    const Case cases[] = {
        {BS_AUTOCHECKBOX, {BST_CHECKED, BST_UNCHECKED, BST_CHECKED}},
        {BS_AUTO3STATE, {BST_CHECKED, BST_INDETERMINATE, BST_UNCHECKED}},
        // Plain check boxes leave their state to the parent.
        {BS_CHECKBOX, {BST_UNCHECKED, BST_UNCHECKED, BST_UNCHECKED}},
    };
    // The record isn't cleared between cases, so each box gets its own id (10, 11, 12) and the
    // count below must be its own three clicks.
    int id = 10;
    for (const Case& c : cases) {
        HWND box = Button(c.style, id++);
        std::vector<LRESULT> states;
        for (std::size_t i = 0; i < c.statesAfterClicks.size(); ++i) {
            driver.Click(box);
            states.push_back(Check(box));
        }
        EXPECT_EQ(states, c.statesAfterClicks) << c.style;
        // Each click is reported, even for the plain check box, whose state never moves: that
        // report is what lets the parent change it.
        EXPECT_EQ(Commands(box).size(), c.statesAfterClicks.size());
        // The boxes all take row 0, so each has to go before the next is made in the same place.
        DestroyWindow(box);
    }
}

TEST_F(ButtonTest, TwoStateBoxesTakeIndeterminateAsChecked) {
    HWND box = Button(BS_AUTOCHECKBOX, 1);
    // A two-state box has no third state to show, so the request for BST_INDETERMINATE is stored
    // as BST_CHECKED and read back that way.
    SendMessageW(box, BM_SETCHECK, BST_INDETERMINATE, 0);
    EXPECT_EQ(Check(box), BST_CHECKED);
    // BS_3STATE is not an automatic kind, yet it keeps the value: what counts is how many states
    // the style has, not who changes them.
    HWND three = Button(BS_3STATE, 2, 1);
    SendMessageW(three, BM_SETCHECK, BST_INDETERMINATE, 0);
    EXPECT_EQ(Check(three), BST_INDETERMINATE);
}

TEST_F(ButtonTest, AnAutomaticRadioButtonUnchecksOnlyItsOwnGroup) {
    // Group one: a, b, c; group two starts at d (WS_GROUP): d, e.
    HWND a = Button(BS_AUTORADIOBUTTON | WS_GROUP, 1, 0);
    // Groups are read from the order of the siblings, which here is the order of creation. Making
    // these buttons in another order would change who belongs to whom.
    HWND b = Button(BS_AUTORADIOBUTTON, 2, 1);
    HWND c = Button(BS_AUTORADIOBUTTON, 3, 2);
    HWND d = Button(BS_AUTORADIOBUTTON | WS_GROUP, 4, 3);
    HWND e = Button(BS_AUTORADIOBUTTON, 5, 4);
    driver.Click(a);
    // Checking d must leave a alone: the walk back from d stops at d itself, because it carries
    // WS_GROUP.
    driver.Click(d);
    EXPECT_EQ(Check(a), BST_CHECKED);
    EXPECT_EQ(Check(d), BST_CHECKED);

    // c is the last of its group, so the walk must go back past b to a, and forward no further
    // than d.
    driver.Click(c);
    EXPECT_EQ(Check(a), BST_UNCHECKED);
    EXPECT_EQ(Check(b), BST_UNCHECKED);
    EXPECT_EQ(Check(c), BST_CHECKED);
    EXPECT_EQ(Check(d), BST_CHECKED) << "the other group keeps its choice";

    // The mirror case: from e the walk goes back to d and must stop there, leaving c checked.
    driver.Click(e);
    EXPECT_EQ(Check(d), BST_UNCHECKED);
    EXPECT_EQ(Check(c), BST_CHECKED);
    // Clicking the checked one keeps it checked and still tells the parent.
    ClearNotifications();
    driver.Click(e);
    EXPECT_EQ(Check(e), BST_CHECKED);
    EXPECT_EQ(Commands(e), (std::vector<WORD>{BN_CLICKED}));
}

TEST_F(ButtonTest, CheckRadioButtonSetsTheRangeItNames) {
    // These are not automatic, so no button unchecks another by itself and the result below comes
    // from CheckRadioButton alone.
    HWND first = Button(BS_RADIOBUTTON | WS_GROUP, 1, 0);
    HWND second = Button(BS_RADIOBUTTON, 2, 1);
    HWND third = Button(BS_RADIOBUTTON, 3, 2);
    // Gives the call something to uncheck; with all three clear at the start, a version that only
    // checked id 3 would pass too.
    SendMessageW(first, BM_SETCHECK, BST_CHECKED, 0);
    CheckRadioButton(parent, 1, 3, 3);
    EXPECT_EQ(Check(first), BST_UNCHECKED);
    EXPECT_EQ(Check(second), BST_UNCHECKED);
    EXPECT_EQ(Check(third), BST_CHECKED);
}

TEST_F(ButtonTest, ADisabledButtonCannotBeClicked) {
    HWND button = Button(BS_AUTOCHECKBOX, 1);
    EnableWindow(button, FALSE);
    ClearNotifications();
    // The driver answers false when the button can't take the click. The state and the record are
    // checked as well, since either could change without the other.
    EXPECT_FALSE(driver.Click(button));
    EXPECT_EQ(Check(button), BST_UNCHECKED);
    EXPECT_TRUE(Commands(button).empty());
}

TEST_F(ButtonTest, ThePushButtonsFlatLookIsAFaceABorderAndItsText) {
    HWND button = Button(BS_PUSHBUTTON, 1);
    HWND byDefault = Button(BS_DEFPUSHBUTTON, 2, 1);
    const DrawLog drawing = Drawing(button);
    // The count is exact, so an extra call such as a focus rectangle fails the test. It is an
    // ASSERT because the entries are indexed next.
    ASSERT_EQ(drawing.size(), 3u);
    EXPECT_EQ(drawing[0].function, "FillRect");
    EXPECT_EQ(drawing[0].color, GetSysColor(COLOR_BTNFACE));
    EXPECT_EQ(drawing[1].function, "FrameRect");
    EXPECT_EQ(drawing[1].color, GetSysColor(COLOR_BTNSHADOW));
    EXPECT_EQ(drawing[2].function, "DrawTextW");
    EXPECT_EQ(drawing[2].text, u"Choice");
    EXPECT_EQ(drawing[2].flags & DT_CENTER, DT_CENTER);
    // The default button is told apart by its border colour: highlight instead of shadow.
    EXPECT_EQ(CallsOf(Drawing(byDefault), "FrameRect")[0].color, GetSysColor(COLOR_HIGHLIGHT));

    // Pressed, the face darkens; disabled, the text greys.
    SendMessageW(button, BM_SETSTATE, TRUE, 0);
    EXPECT_EQ(Drawing(button)[0].color, GetSysColor(COLOR_3DLIGHT));
    EnableWindow(button, FALSE);
    EXPECT_EQ(CallsOf(Drawing(button), "DrawTextW")[0].color, GetSysColor(COLOR_GRAYTEXT));
}

TEST_F(ButtonTest, ACheckBoxDrawsItsMarkBesideItsText) {
    HWND box = Button(BS_AUTOCHECKBOX, 1);
    SendMessageW(box, BM_SETCHECK, BST_CHECKED, 0);
    const DrawLog drawing = Drawing(box);
    const auto marks = CallsOf(drawing, "DrawFrameControl");
    ASSERT_EQ(marks.size(), 1u);
    EXPECT_EQ(marks[0].flags, DFC_BUTTON);
    EXPECT_EQ(marks[0].state & DFCS_CHECKED, DFCS_CHECKED);
    const auto texts = CallsOf(drawing, "DrawTextW");
    ASSERT_EQ(texts.size(), 1u);
    // The text may start where the mark ends but not before, so the two never overlap. This holds
    // for the left-to-right layout used here.
    EXPECT_GE(texts[0].rect.left, marks[0].rect.right);

    HWND radio = Button(BS_AUTORADIOBUTTON, 2, 1);
    SendMessageW(radio, BM_SETCHECK, BST_CHECKED, 0);
    EXPECT_EQ(CallsOf(Drawing(radio), "Ellipse").size(), 2u) << "the ring and the dot";
}

TEST_F(ButtonTest, CustomDrawLetsTheParentSkipOrFollowThePainting) {
    HWND button = Button(BS_PUSHBUTTON, 1);
    // The parent draws the button itself.
    answerNotify = [](NMHDR& header) -> LRESULT {
        return header.code == NM_CUSTOMDRAW ? CDRF_SKIPDEFAULT : 0;
    };
    EXPECT_TRUE(Drawing(button).empty());
    // Skipping the default painting also means no later stage is announced: the parent hears of
    // CDDS_PREPAINT only.
    EXPECT_EQ(drawStages, (std::vector<DWORD>{CDDS_PREPAINT}));

    // The parent wants to draw after the button.
    drawStages.clear();
    answerNotify = [](NMHDR& header) -> LRESULT {
        // The reference is formed for every notification but read only after the code is checked,
        // since others may carry nothing beyond the NMHDR.
        auto& draw = reinterpret_cast<NMCUSTOMDRAW&>(header);
        if (header.code != NM_CUSTOMDRAW)
            return 0;
        // CDDS_POSTPAINT is sent only because the answer to CDDS_PREPAINT asks for it. The
        // button's own three calls still run in between.
        return draw.dwDrawStage == CDDS_PREPAINT ? CDRF_NOTIFYPOSTPAINT : CDRF_DODEFAULT;
    };
    EXPECT_EQ(Drawing(button).size(), 3u);
    EXPECT_EQ(drawStages, (std::vector<DWORD>{CDDS_PREPAINT, CDDS_POSTPAINT}));
}

TEST_F(ButtonTest, AnOwnerDrawnButtonIsToldWhatChanged) {
    HWND button = Button(BS_OWNERDRAW, 7);
    std::vector<UINT> actions;
    std::vector<UINT> states;
    log.handler = [&](HWND, UINT message, WPARAM, LPARAM lParam) -> std::optional<LRESULT> {
        if (message != WM_DRAWITEM)
            return std::nullopt;
        const auto* item = reinterpret_cast<const DRAWITEMSTRUCT*>(lParam);
        EXPECT_EQ(item->CtlType, ODT_BUTTON);
        EXPECT_EQ(item->CtlID, 7u);
        actions.push_back(item->itemAction);
        states.push_back(item->itemState);
        return TRUE;
    };
    // Lets the first full drawing after creation happen, then drops it, so that only the two
    // changes below are left in the lists.
    driver.RunUntilIdle();
    actions.clear();
    states.clear();
    SetFocus(button);
    // Each change is drawn before the next is made, so each drawing reports a single action.
    driver.RunUntilIdle();
    SendMessageW(button, BM_SETSTATE, TRUE, 0);
    driver.RunUntilIdle();
    EXPECT_EQ(actions, (std::vector<UINT>{ODA_FOCUS, ODA_SELECT}));
    ASSERT_EQ(states.size(), 2u);
    EXPECT_EQ(states[0], ODS_FOCUS);
    // itemAction names only what changed, but itemState gives the whole state: the focus flag is
    // still set when the press is drawn.
    EXPECT_EQ(states[1], ODS_FOCUS | ODS_SELECTED);
    // Nothing else draws on it.
    EXPECT_TRUE(Drawing(button).empty());
}

TEST_F(ButtonTest, ACheckBoxFramesItsLabelsTextWhenFocusedOnWhicheverSideItReads) {
    struct Case {
        DWORD exStyle;
        bool textOnTheRight;
    };
    for (const Case& entry : {Case{0, false}, Case{WS_EX_LAYOUTRTL | WS_EX_RTLREADING | WS_EX_RIGHT, true}}) {
        HWND box = Button(BS_AUTOCHECKBOX | WS_TABSTOP, 3);
        SetWindowLongPtrW(box, GWL_EXSTYLE, entry.exStyle);
        SetFocus(box);
        driver.RunUntilIdle();
        const DrawLog drawing = Drawing(box);
        const auto texts = CallsOf(drawing, "DrawTextW");
        const auto focus = CallsOf(drawing, "DrawFocusRect");
        ASSERT_EQ(texts.size(), 1u) << entry.exStyle;
        ASSERT_EQ(focus.size(), 1u) << entry.exStyle;
        // at(0) throws when no line was recorded, which fails the test instead of reading past the
        // end.
        const TextLine& line = texts[0].lines.at(0);
        const RECT& frame = focus[0].rect;
        // Two pixels clear of the text on both sides, and no wider.
        EXPECT_EQ(frame.left, line.origin.x - 2) << entry.exStyle;
        EXPECT_EQ(frame.right, line.origin.x + line.width + 2) << entry.exStyle;
        // The button is 150 wide, so a frame under 75 shows that it fits the text and not the
        // whole label area.
        EXPECT_LT(frame.right - frame.left, 150 / 2) << entry.exStyle;
        // 75 is the middle of the button: the frame starts in the left half in the plain case and
        // in the right half in the right-to-left one.
        EXPECT_EQ(frame.left > 75, entry.textOnTheRight) << entry.exStyle;
        DestroyWindow(box);
    }
}

// A multi-line check box without a vertical style centres its text block with its box, as
// BS_VCENTER does; BS_TOP and BS_BOTTOM put the block at the top or the bottom.
TEST_F(ButtonTest, AMultiLineCheckBoxPlacesItsTextBlockByItsVerticalStyle) {
    enum Place { Centred, Top, Bottom };
    const struct {
        const char* what;
        DWORD vertical;
        const char16_t* caption;
        Place place;
    } cases[] = {
        {"one line", 0, u"Choice", Centred},
        {"wrapped", 0, u"Start the online backup automatically every time", Centred},
        {"centred", BS_VCENTER, u"Start the online backup automatically every time", Centred},
        {"top", BS_TOP, u"Choice", Top},
        {"bottom", BS_BOTTOM, u"Start the online backup automatically every time", Bottom},
    };
    constexpr LONG height = 60;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        HWND box = Create(WC_BUTTON, BS_AUTOCHECKBOX | BS_MULTILINE | c.vertical, c.caption, 1,
                          RECT{10, 10, 160, 10 + height});
        HDC screen = GetDC(box);
        // Measures with the font the button itself uses; a fresh DC holds the system font, whose
        // height could differ. The old font goes back before the DC is released.
        HGDIOBJ old = SelectObject(screen, reinterpret_cast<HGDIOBJ>(SendMessageW(box, WM_GETFONT, 0, 0)));
        TEXTMETRICW metrics{};
        GetTextMetricsW(screen, &metrics);
        SelectObject(screen, old);
        ReleaseDC(box, screen);
        const DrawLog drawing = Drawing(box);
        const auto marks = CallsOf(drawing, "DrawFrameControl");
        const auto texts = CallsOf(drawing, "DrawTextW");
        ASSERT_EQ(marks.size(), 1u);
        ASSERT_EQ(texts.size(), 1u);
        // front() and back() below are undefined on an empty list.
        ASSERT_FALSE(texts[0].lines.empty());
        const LONG top = texts[0].lines.front().origin.y;
        // A line's origin is its top, so the block ends one text height below the origin of its
        // last line.
        const LONG bottom = texts[0].lines.back().origin.y + metrics.tmHeight;
        const RECT& mark = marks[0].rect;
        switch (c.place) {
        case Centred:
            // Compares top plus bottom, twice the centre, which avoids halves; a tolerance of 2 is
            // thus one pixel of centre. Text at 22 to 38 gives 60 and a mark at 23 to 36 gives 59,
            // which passes.
            EXPECT_NEAR(top + bottom, mark.top + mark.bottom, 2) << "text " << top << "-" << bottom;
            break;
        case Top:
            EXPECT_EQ(top, 0);
            break;
        case Bottom:
            EXPECT_NEAR(bottom, height, 1);
            break;
        }
        DestroyWindow(box);
    }
}

TEST_F(ButtonTest, AGroupBoxFramesBelowHalfItsCaption) {
    HWND group = Button(BS_GROUPBOX, 1);
    ClearNotifications();
    // A group box is only a frame: the click must leave no BN_CLICKED, whatever the driver
    // answers.
    driver.Click(group);
    EXPECT_TRUE(Commands(group).empty());
    const DrawLog drawing = Drawing(group);
    const auto frames = CallsOf(drawing, "FrameRect");
    ASSERT_EQ(frames.size(), 1u);
    // The frame starts below the top edge because the caption straddles its upper line.
    EXPECT_GT(frames[0].rect.top, 0);
    EXPECT_EQ(CallsOf(drawing, "DrawTextW")[0].text, u"Choice");
}

TEST_F(ButtonTest, TheMouseReachesTheControlsAGroupBoxFrames) {
    // The group box comes first, so it lies above the edit it frames.
    HWND group = Create(WC_BUTTON, BS_GROUPBOX, u"General", 1, RECT{10, 10, 300, 200});
    HWND edit = Create(WC_EDIT, WS_BORDER | WS_TABSTOP, u"", 2, RECT{100, 50, 250, 74});
    // Confirms the premise: the group box is first among the siblings and so on top. Otherwise the
    // edit would be found without the group box letting the point through.
    ASSERT_EQ(GetWindow(parent, GW_CHILD), group);
    // A control made as the group box's own child is reached too.
    HWND inner = CreateWindowExW(0, WC_EDIT, u"", WS_CHILD | WS_VISIBLE | WS_BORDER, 20, 120, 100, 24, group, nullptr,
                                 nullptr, nullptr);
    ASSERT_NE(inner, nullptr);
    // The second point lies inside the group box but on no control, and the parent is expected,
    // not the group box. The third lies outside the group box altogether.
    const struct {
        POINT point;
        HWND expected;
    } cases[] = {{{120, 60}, edit}, {{20, 100}, parent}, {{5, 5}, parent}, {{40, 140}, inner}};
    for (const auto& [point, expected] : cases)
        EXPECT_EQ(ChildWindowFromPoint(parent, point), expected) << point.x << "," << point.y;
}

// TRUE for WM_INITDIALOG lets the dialog give the focus to its first tab stop, which the test
// relies on; FALSE leaves the other messages to the default handling.
INT_PTR CALLBACK PlainDialogProcedure(HWND, UINT message, WPARAM, LPARAM) {
    return message == WM_INITDIALOG ? TRUE : FALSE;
}

// Tabbing onto a push button gives it the default's heavy frame and takes it off the
// default, which gets it back when the focus leaves the buttons: one button shows it.
TEST_F(ButtonTest, TheDefaultLookFollowsTheFocusFromButtonToButton) {
    constexpr char text[] = "DIALOG 400 0 0 200 60\n"
                            "STYLE WS_POPUP|WS_CAPTION\n"
                            "CONTROL 10 \"Edit\" \"\" 4 4 100 12 WS_TABSTOP|WS_BORDER\n"
                            "CONTROL 1 \"Button\" \"OK\" 4 30 50 14 WS_TABSTOP|BS_DEFPUSHBUTTON\n"
                            "CONTROL 2 \"Button\" \"Cancel\" 60 30 50 14 WS_TABSTOP\n"
                            "CONTROL 3 \"Button\" \"Drawn\" 120 30 50 14 WS_TABSTOP|BS_OWNERDRAW\n";
    std::string error;
    const auto parsed = platform::ParseDialogTemplate(text, error);
    ASSERT_TRUE(parsed) << error;
    HWND dialog = platform::CreateDialogFromTemplate(*parsed, nullptr, PlainDialogProcedure, 0);
    ASSERT_NE(dialog, nullptr);
    // The default look is kept in the button's type bits, so reading the style shows which button
    // has it without any drawing.
    const auto typeOf = [dialog](int id) {
        return static_cast<DWORD>(GetWindowLongPtrW(GetDlgItem(dialog, id), GWL_STYLE)) & BS_TYPEMASK;
    };
    // Each row is the state after one more Tab, going 10, 1, 2, 3 and back to 10. On 3, an
    // owner-drawn button, OK has the default look again, just as when the edit has the focus.
    const struct {
        int focused;
        DWORD ok;
        DWORD cancel;
    } steps[] = {{1, BS_DEFPUSHBUTTON, BS_PUSHBUTTON},
                 {2, BS_PUSHBUTTON, BS_DEFPUSHBUTTON},
                 {3, BS_DEFPUSHBUTTON, BS_PUSHBUTTON},
                 {10, BS_DEFPUSHBUTTON, BS_PUSHBUTTON}};
    ASSERT_EQ(GetDlgCtrlID(GetFocus()), 10);
    for (const auto& step : steps) {
        // The key is posted, taken off the queue and handed to IsDialogMessageW, as a message loop
        // would do. The filter takes only WM_KEYDOWN and leaves other messages queued.
        PostMessageW(GetFocus(), WM_KEYDOWN, VK_TAB, 1);
        MSG taken{};
        ASSERT_TRUE(PeekMessageW(&taken, nullptr, WM_KEYDOWN, WM_KEYDOWN, PM_REMOVE));
        IsDialogMessageW(dialog, &taken);
        EXPECT_EQ(GetDlgCtrlID(GetFocus()), step.focused);
        EXPECT_EQ(typeOf(1), step.ok) << step.focused;
        EXPECT_EQ(typeOf(2), step.cancel) << step.focused;
        // The owner-drawn type shares these bits, so writing a default or plain type there would
        // end the owner drawing.
        EXPECT_EQ(typeOf(3), static_cast<DWORD>(BS_OWNERDRAW)) << step.focused;
    }
    DestroyWindow(dialog);
}

} // namespace
} // namespace platform::testing
