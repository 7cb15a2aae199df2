/*
 * Drives edit controls through window messages, typed keys and the clipboard, then checks the
 * text, selection, notifications and drawing that come back. Most tests get their control from
 * Field, which focuses it and only then clears the recorded notifications, so the EN_ codes read
 * later come from the test's own steps. What is painted is judged from a log of drawing calls,
 * whose texts, colours and rectangles stand in for pixels. The clipboard is shared state, so a
 * test that compares its text first empties it, fills it or copies into it.
 */
#include "platform/ui/controls/clipboard.h"
#include "platform/ui/controls/control_messages.h"
#include "platform/ui/controls/edit.h"
#include "platform/ui/controls/test_support/control_fixture.h"
#include "platform/ui/core/input_state.h"
#include "platform/ui/core/message_queue.h"
#include "platform/ui/core/window.h"
#include "platform/ui/core/window_tree.h"
#include "platform/ui/gdi/gdi.h"
#include <algorithm>

#include <gtest/gtest.h>

namespace platform::testing {
namespace {

class EditTest : public ControlFixture {
protected:
    // The focus comes before ClearNotifications so that EN_SETFOCUS, and whatever the initial text
    // sent, stay out of the lists the tests compare. Tests that make one field after another in a
    // loop destroy each field themselves.
    HWND Field(DWORD style = ES_AUTOHSCROLL | WS_BORDER, const std::u16string& text = u"") {
        HWND edit = Create(WC_EDIT, style, text);
        SetFocus(edit);
        ClearNotifications();
        return edit;
    }

    // Asks through the two pointers because the message's return value has only 16 bits for each
    // end. The smaller index comes first whichever end the caret is on, so this cannot tell the
    // direction of a selection.
    static std::pair<DWORD, DWORD> Selection(HWND edit) {
        DWORD start = 0;
        DWORD end = 0;
        SendMessageW(edit, EM_GETSEL, reinterpret_cast<WPARAM>(&start), reinterpret_cast<LPARAM>(&end));
        return {start, end};
    }

    // An end of -1 reaches to the end of the text, and a start of -1 drops the selection.
    static void Select(HWND edit, int start, int end) { SendMessageW(edit, EM_SETSEL, start, end); }
};

// A line far longer than the field is drawn where it shows: drawn whole, a line of
// millions of characters holds the window up for seconds at each paint. What shows,
// and where, is as before: the line's first characters, its last with the caret at
// the end, and the selection's highlight across the field.
TEST_F(EditTest, ALineFarLongerThanTheFieldIsDrawnWhereItShows) {
    // The first and last characters differ from the filling, so finding an a or a z in the drawn
    // text tells which end of the line was painted.
    std::u16string line(1000000, u'x');
    line.front() = u'a';
    line.back() = u'z';
    HWND edit = Field();
    SetWindowTextW(edit, line.c_str());
    struct Case {
        const char* name;
        int start;  // the selection set before the paint
        int end;
        char16_t shown;  // a character the paint draws
    };
    // Selecting 0 to -1 leaves the caret at the end, so the third case also expects the z, this
    // time with the highlight behind it.
    const Case cases[] = {{"at the start", 0, 0, u'a'}, {"at the end", 1000000, 1000000, u'z'}, {"all selected", 0, -1, u'z'}};
    for (const Case& c : cases) {
        Select(edit, c.start, c.end);
        const DrawLog drawing = Drawing(edit);
        // Adds up the characters over all the text calls, because one line may be drawn in several
        // runs when part of it is selected.
        std::size_t drawn = 0;
        bool sawShown = false;
        for (const DrawCall& call : CallsOf(drawing, "TextOutW")) {
            drawn += call.text.size();
            sawShown = sawShown || call.text.find(c.shown) != std::u16string::npos;
        }
        EXPECT_TRUE(sawShown) << c.name;
        // A field 150 pixels wide shows about 25 characters of 6 pixels, so 1000 leaves ample room
        // for a few extra on either side while still failing if the whole million is drawn.
        EXPECT_LT(drawn, 1000u) << c.name;
        // One single fill must span the field, from its left margin to at least pixel 140; several
        // short ones would not pass.
        if (c.start == 0 && c.end == -1) {
            bool highlighted = false;
            for (const DrawCall& call : CallsOf(drawing, "FillRect"))
                highlighted = highlighted || (call.color == GetSysColor(COLOR_HIGHLIGHT) && call.rect.left <= 2 &&
                                              call.rect.right >= 140);
            EXPECT_TRUE(highlighted) << c.name;
        }
    }
}

// EM_CHARFROMPOS has 16 bits for the character; the layer's own call has them all.
TEST_F(EditTest, TheCharacterAtAPointPastSixtyFiveThousandKeepsItsWholeIndex) {
    // Each line adds 16 units, 14 of text and 2 of line break, so the loop ends at 70000 after
    // 4375 lines.
    std::u16string text;
    while (text.size() < 70000)
        text += u"word word word\r\n";
    HWND edit = Field(ES_MULTILINE | WS_VSCROLL | WS_BORDER, text);
    // 68001 is 4250 lines of 16 plus 1, the second character of its line. Its low 16 bits are
    // 68001 - 65536 = 2465, which is all that EM_CHARFROMPOS can answer.
    const std::size_t far = 68001;
    Select(edit, static_cast<int>(far), static_cast<int>(far));
    // Scrolling first brings the character into view, so its position is a point inside the field
    // and fits the two signed 16-bit halves of the answer.
    SendMessageW(edit, EM_SCROLLCARET, 0, 0);
    const LRESULT packed = SendMessageW(edit, EM_POSFROMCHAR, far, 0);
    ASSERT_NE(packed, -1);
    // The casts to short keep the sign of each coordinate, and the added pixel moves the point off
    // the character's top left corner into the character itself.
    const POINT at{static_cast<short>(LOWORD(packed)) + 1, static_cast<short>(HIWORD(packed)) + 1};
    EXPECT_EQ(EditCharacterAt(edit, at), far);
    EXPECT_EQ(LOWORD(SendMessageW(edit, EM_CHARFROMPOS, 0, MAKELPARAM(static_cast<WORD>(at.x), static_cast<WORD>(at.y)))),
              far & 0xFFFF);
}

TEST_F(EditTest, TypedTextArrivesWithUpdateThenChangeForEachCharacter) {
    HWND edit = Field();
    // The codes of the full stop and the percent sign, 0x2E and 0x25, equal VK_DELETE and VK_LEFT.
    // A field that took characters for keys would lose text or move its caret here.
    driver.TypeText(u"Ab.%1");
    EXPECT_EQ(TextOf(edit), u"Ab.%1");
    EXPECT_EQ(Selection(edit), std::make_pair(DWORD{5}, DWORD{5}));
    std::vector<WORD> expected;
    for (int i = 0; i < 5; ++i) {
        expected.push_back(EN_UPDATE);
        expected.push_back(EN_CHANGE);
    }
    EXPECT_EQ(Commands(edit), expected);
    EXPECT_TRUE(SendMessageW(edit, EM_GETMODIFY, 0, 0));
}

TEST_F(EditTest, BackspaceAndDeleteRemoveAroundTheCaretOrTheSelection) {
    HWND edit = Field(ES_AUTOHSCROLL, u"abcdef");
    // From 3, Backspace takes the c and leaves the caret at 2, where Delete takes the d. The
    // selection 1 to 3 of "abef" is then "be", and the typed X replaces it.
    Select(edit, 3, 3);
    driver.TypeText(u"\b");
    EXPECT_EQ(TextOf(edit), u"abdef");
    driver.PressKey(VK_DELETE);
    EXPECT_EQ(TextOf(edit), u"abef");
    Select(edit, 1, 3);
    driver.TypeText(u"X");
    EXPECT_EQ(TextOf(edit), u"aXf");
}

TEST_F(EditTest, SetSelFollowsTheSystemsConventions) {
    HWND edit = Field(ES_AUTOHSCROLL, u"hello world");
    struct Case {
        int start;
        int end;
        DWORD wantStart;
        DWORD wantEnd;
    };
    const Case cases[] = {
        {0, -1, 0, 11},  // everything
        {6, 2, 2, 6},    // reversed ends
        {3, 99, 3, 11},  // past the end stops at the end
        {-1, 0, 11, 11}, // -1 drops the selection, the caret stays
    };
    Select(edit, 0, 0);
    for (const Case& c : cases) {
        // Puts the caret at the end first, so the expected 11, 11 does not depend on what the case
        // before left behind.
        if (c.start == -1)
            Select(edit, 11, 11);
        Select(edit, c.start, c.end);
        EXPECT_EQ(Selection(edit), std::make_pair(c.wantStart, c.wantEnd)) << c.start << "," << c.end;
    }
    Select(edit, 2, 4);
    // Without pointers the answer itself carries the range, the start in the low word and the end
    // in the high word.
    EXPECT_EQ(SendMessageW(edit, EM_GETSEL, 0, 0), MAKELRESULT(2, 4));
}

TEST_F(EditTest, ShiftWithArrowsExtendsTheSelectionFromTheAnchor) {
    HWND edit = Field(ES_AUTOHSCROLL, u"abcdef");
    Select(edit, 2, 2);
    // The anchor stays at 2 throughout the Shift keys: two steps right put the caret at 4, and
    // Home takes it to 0, which turns the range round to 0 to 2. End without Shift drops the
    // selection and moves both ends to 6.
    driver.PressKeyWith(VK_SHIFT, VK_RIGHT);
    driver.PressKeyWith(VK_SHIFT, VK_RIGHT);
    EXPECT_EQ(Selection(edit), std::make_pair(DWORD{2}, DWORD{4}));
    driver.PressKeyWith(VK_SHIFT, VK_HOME);
    EXPECT_EQ(Selection(edit), std::make_pair(DWORD{0}, DWORD{2}));
    driver.PressKey(VK_END);
    EXPECT_EQ(Selection(edit), std::make_pair(DWORD{6}, DWORD{6}));
}

TEST_F(EditTest, ReplaceSelInsertsAtTheCaretAndCanBeUndone) {
    HWND edit = Field(ES_AUTOHSCROLL, u"12345");
    Select(edit, 1, 3);
    // TRUE asks for a replacement that can be undone. The two characters "23" give way to "ab",
    // and the caret lands after the insertion, at 1 + 2 = 3.
    SendMessageW(edit, EM_REPLACESEL, TRUE, reinterpret_cast<LPARAM>(u"ab"));
    EXPECT_EQ(TextOf(edit), u"1ab45");
    EXPECT_EQ(Selection(edit), std::make_pair(DWORD{3}, DWORD{3}));
    // Removing the old characters and inserting the new ones counts as one change, so there is one
    // pair of notifications, not two.
    EXPECT_EQ(Commands(edit), (std::vector<WORD>{EN_UPDATE, EN_CHANGE}));
    ASSERT_TRUE(SendMessageW(edit, EM_CANUNDO, 0, 0));
    SendMessageW(edit, EM_UNDO, 0, 0);
    EXPECT_EQ(TextOf(edit), u"12345");
}

TEST_F(EditTest, CopyCutAndPasteGoThroughTheClipboard) {
    // Starts from an empty clipboard, so the text compared below can only come from this field.
    EmptyClipboardText();
    HWND edit = Field(ES_AUTOHSCROLL, u"copy me");
    Select(edit, 0, 4);
    SendMessageW(edit, WM_COPY, 0, 0);
    EXPECT_EQ(ClipboardText(), u"copy");
    Select(edit, 4, 7);
    SendMessageW(edit, WM_CUT, 0, 0);
    EXPECT_EQ(ClipboardText(), u" me");
    EXPECT_EQ(TextOf(edit), u"copy");
    // An empty selection at the start makes the paste a pure insertion, which puts " me" in front
    // of the "copy" that the cut left.
    Select(edit, 0, 0);
    driver.TypeText(std::u16string(1, 0x16)); // Ctrl+V
    EXPECT_EQ(TextOf(edit), u" mecopy");
    Select(edit, 0, -1);
    driver.TypeText(std::u16string(1, 0x03)); // Ctrl+C
    EXPECT_EQ(ClipboardText(), u" mecopy");
}

TEST_F(EditTest, ASingleLineFieldPastesOnlyTheFirstLine) {
    SetClipboardText(u"first\r\nsecond");
    // Without ES_MULTILINE the field cannot hold a line break, so the paste stops there; the
    // second line is dropped, not joined to the first.
    HWND edit = Field();
    SendMessageW(edit, WM_PASTE, 0, 0);
    EXPECT_EQ(TextOf(edit), u"first");
}

TEST_F(EditTest, APasswordFieldShowsMasksAndNeverGivesItsTextToTheClipboard) {
    // A known text on the clipboard shows up any copy that gets through. The cut must leave the
    // field alone as well, or the password would be removed without having been stored anywhere.
    SetClipboardText(u"before");
    HWND edit = Field(ES_PASSWORD | ES_AUTOHSCROLL);
    driver.TypeText(u"s3cret");
    EXPECT_EQ(TextOf(edit), u"s3cret");
    EXPECT_EQ(SendMessageW(edit, EM_GETPASSWORDCHAR, 0, 0), u'*');

    Select(edit, 0, -1);
    SendMessageW(edit, WM_COPY, 0, 0);
    SendMessageW(edit, WM_CUT, 0, 0);
    EXPECT_EQ(ClipboardText(), u"before");
    EXPECT_EQ(TextOf(edit), u"s3cret");

    // With only a caret and no selection the line is drawn in one run, so a single text call holds
    // all six masks.
    Select(edit, 6, 6);
    const DrawLog drawing = Drawing(edit);
    const auto texts = CallsOf(drawing, "TextOutW");
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_EQ(texts[0].text, u"******");

    // Without the mask the text shows.
    SendMessageW(edit, EM_SETPASSWORDCHAR, 0, 0);
    EXPECT_EQ(CallsOf(Drawing(edit), "TextOutW")[0].text, u"s3cret");
}

TEST_F(EditTest, TheLimitHoldsTypedAndPastedTextButNotSetText) {
    HWND edit = Field();
    SendMessageW(edit, EM_LIMITTEXT, 4, 0);
    EXPECT_EQ(SendMessageW(edit, EM_GETLIMITTEXT, 0, 0), 4);
    // The letters a to d fit and each sends EN_CHANGE. The e and the f are refused one by one, so
    // EN_MAXTEXT comes twice.
    driver.TypeText(u"abcdef");
    EXPECT_EQ(TextOf(edit), u"abcd");
    const auto codes = Commands(edit);
    EXPECT_EQ(std::count(codes.begin(), codes.end(), EN_MAXTEXT), 2);
    EXPECT_EQ(std::count(codes.begin(), codes.end(), EN_CHANGE), 4);

    // A paste that does not fit is cut to the room left.
    Select(edit, 1, 2);
    // The selected b counts as room: the text is 4 long and loses 1, so just the X of the three
    // pasted characters fits.
    SetClipboardText(u"XYZ");
    SendMessageW(edit, WM_PASTE, 0, 0);
    EXPECT_EQ(TextOf(edit), u"aXcd");

    // Text set by the program is not held to the limit, so all 16 characters stay although the
    // limit is still 4.
    SetWindowTextW(edit, u"longer than four");
    EXPECT_EQ(TextOf(edit), u"longer than four");
}

TEST_F(EditTest, APasteCutAtTheLimitNeverSplitsACharacterOrALineBreak) {
    struct Case {
        const char* name;
        DWORD style;
        std::u16string pasted;
        std::u16string kept;
    };
    // The limit is 3 units in each case. The first paste would be cut between the two halves of a
    // surrogate pair and the third between "\r" and "\n", so both stop at 2. In the second the
    // pair ends exactly at 3, and only the b is lost.
    const Case cases[] = {
        {"a pair beyond the basic plane", ES_AUTOHSCROLL, u"ab\U0001F600", u"ab"},
        {"a pair that fits", ES_AUTOHSCROLL, u"a\U0001F600b", u"a\U0001F600"},
        {"a line break", ES_MULTILINE | ES_AUTOVSCROLL, u"ab\r\ncd", u"ab"},
    };
    for (const Case& c : cases) {
        HWND edit = Field(c.style);
        SendMessageW(edit, EM_LIMITTEXT, 3, 0);
        SetClipboardText(c.pasted);
        SendMessageW(edit, WM_PASTE, 0, 0);
        EXPECT_EQ(TextOf(edit), c.kept) << c.name;
        const auto codes = Commands(edit);
        // Every case loses something, and the field reports it once for the whole paste, not once
        // for each character dropped.
        EXPECT_EQ(std::count(codes.begin(), codes.end(), EN_MAXTEXT), 1) << c.name;
        DestroyWindow(edit);
    }
}

TEST_F(EditTest, AReadOnlyFieldRefusesChangesButCopies) {
    HWND edit = Field(ES_READONLY | ES_AUTOHSCROLL, u"fixed");
    driver.TypeText(u"x\b");
    SendMessageW(edit, WM_PASTE, 0, 0);
    Select(edit, 0, -1);
    SendMessageW(edit, WM_CUT, 0, 0);
    EXPECT_EQ(TextOf(edit), u"fixed");
    SendMessageW(edit, WM_COPY, 0, 0);
    EXPECT_EQ(ClipboardText(), u"fixed");
    // A refused change is silent: neither EN_UPDATE and EN_CHANGE nor EN_MAXTEXT is sent.
    EXPECT_TRUE(Commands(edit).empty());
    // Read-only fields paint on the dialog face.
    const auto fills = CallsOf(Drawing(edit), "FillRect");
    ASSERT_FALSE(fills.empty());
    EXPECT_EQ(fills[0].color, GetSysColor(COLOR_BTNFACE));
    // The whole text is still selected from the copy above, so once the field can be written to,
    // the typed character replaces "fixed" instead of joining it.
    SendMessageW(edit, EM_SETREADONLY, FALSE, 0);
    driver.TypeText(u"!");
    EXPECT_EQ(TextOf(edit), u"!");
}

TEST_F(EditTest, ANumberFieldTakesOnlyDigitsFromTheKeyboard) {
    HWND edit = Field(ES_NUMBER | ES_AUTOHSCROLL);
    // The minus sign is refused along with the letter, since ES_NUMBER lets through digits and
    // nothing else.
    driver.TypeText(u"4a2-");
    EXPECT_EQ(TextOf(edit), u"42");
}

TEST_F(EditTest, CharactersAnInputMethodCommitsAreInserted) {
    HWND edit = Field();
    driver.TypeText(u"ab");
    // The three committed characters go in at the caret after "ab", which moves it to 2 + 3 = 5.
    driver.CommitComposition(u"日本語");
    EXPECT_EQ(TextOf(edit), u"ab日本語");
    EXPECT_EQ(Selection(edit), std::make_pair(DWORD{5}, DWORD{5}));
}

TEST_F(EditTest, ACharacterBeyondTheBasicPlaneMovesAndGoesAsOne) {
    HWND edit = Field(ES_AUTOHSCROLL, u"a\U0001F600b");
    // In units the a is at 0, the pair at 1 and 2, and the b at 3. Left goes from 4 to 3 and then
    // over the whole pair to 1, and Delete there removes both halves.
    Select(edit, 4, 4);
    driver.PressKey(VK_LEFT);
    driver.PressKey(VK_LEFT);
    EXPECT_EQ(Selection(edit), std::make_pair(DWORD{1}, DWORD{1}));
    driver.PressKey(VK_DELETE);
    EXPECT_EQ(TextOf(edit), u"ab");
    SetWindowTextW(edit, u"x\U0001F600");
    Select(edit, 3, 3);
    driver.TypeText(u"\b");
    EXPECT_EQ(TextOf(edit), u"x");
    // A selection end inside the pair moves past it.
    SetWindowTextW(edit, u"\U0001F600");
    Select(edit, 0, 1);
    EXPECT_EQ(Selection(edit), std::make_pair(DWORD{0}, DWORD{2}));
    // The start moves forward too, not back to 0, so the range 1 to 2 shrinks to an empty
    // selection at 2.
    Select(edit, 1, 2);
    EXPECT_EQ(Selection(edit), std::make_pair(DWORD{2}, DWORD{2}));
}

TEST_F(EditTest, SetTextNotifiesAndClearsTheModifiedFlagAndUndo) {
    HWND edit = Field();
    // Typing first sets the modified flag and makes an undo available, so the two FALSE answers
    // below show that setting the text cleared them.
    driver.TypeText(u"x");
    SetWindowTextW(edit, u"new");
    EXPECT_FALSE(SendMessageW(edit, EM_GETMODIFY, 0, 0));
    EXPECT_FALSE(SendMessageW(edit, EM_CANUNDO, 0, 0));
    const auto codes = Commands(edit);
    // The typed x has already sent its own notifications, so only the last two codes are compared.
    ASSERT_GE(codes.size(), 2u);
    EXPECT_EQ(codes[codes.size() - 2], EN_UPDATE);
    EXPECT_EQ(codes.back(), EN_CHANGE);
}

TEST_F(EditTest, FocusChangesAreNotified) {
    // Uses Create directly, because Field would set the focus and then clear the very notification
    // this test waits for.
    HWND edit = Create(WC_EDIT, ES_AUTOHSCROLL);
    HWND other = Create(WC_EDIT, ES_AUTOHSCROLL, u"", 101, RECT{10, 40, 160, 64});
    SetFocus(edit);
    SetFocus(other);
    EXPECT_EQ(Commands(edit), (std::vector<WORD>{EN_SETFOCUS, EN_KILLFOCUS}));
}

TEST_F(EditTest, AMultiLineFieldKeepsLinesAndAnswersPositions) {
    HWND edit = Field(ES_MULTILINE | ES_AUTOVSCROLL | ES_AUTOHSCROLL | WS_BORDER);
    // Each typed "\r" is stored as "\r\n", so the lines start at 0, 5 and 10 and the text is 15
    // long. ES_AUTOHSCROLL keeps the field from wrapping, so only these breaks make lines.
    driver.TypeText(u"one\rtwo\rthree");
    EXPECT_EQ(TextOf(edit), u"one\r\ntwo\r\nthree");
    EXPECT_EQ(SendMessageW(edit, EM_GETLINECOUNT, 0, 0), 3);
    EXPECT_EQ(SendMessageW(edit, EM_LINEINDEX, 2, 0), 10);
    // EM_LINELENGTH takes a character index, not a line number; 10 is the first character of
    // "three".
    EXPECT_EQ(SendMessageW(edit, EM_LINELENGTH, 10, 0), 5);
    EXPECT_EQ(SendMessageW(edit, EM_LINEFROMCHAR, 6, 0), 1);

    // EM_POSFROMCHAR and EM_CHARFROMPOS agree, and lines are a font height apart.
    const LRESULT first = SendMessageW(edit, EM_POSFROMCHAR, 6, 0);
    const LRESULT below = SendMessageW(edit, EM_POSFROMCHAR, 11, 0);
    EXPECT_EQ(static_cast<short>(LOWORD(first)), static_cast<short>(LOWORD(below)));
    EXPECT_GT(static_cast<short>(HIWORD(below)), static_cast<short>(HIWORD(first)));
    // The answer has the character in its low word and the line in its high word.
    const LRESULT back = SendMessageW(edit, EM_CHARFROMPOS, 0, first);
    EXPECT_EQ(LOWORD(back), 6);
    EXPECT_EQ(HIWORD(back), 1);
    // Past the last character there is no position.
    EXPECT_EQ(SendMessageW(edit, EM_POSFROMCHAR, 15, 0), -1);

    // Up moves to the line above at the same place.
    Select(edit, 11, 11);
    driver.PressKey(VK_UP);
    EXPECT_EQ(Selection(edit), std::make_pair(DWORD{6}, DWORD{6}));

    // The formatting rectangle lies inside the border.
    RECT format{};
    SendMessageW(edit, EM_GETRECT, 0, reinterpret_cast<LPARAM>(&format));
    EXPECT_GT(format.left, 0);
    EXPECT_GT(format.top, 0);
}

TEST_F(EditTest, AMultiLineFieldWithoutHorizontalScrollingWrapsAtWords) {
    // 150 pixels wide: with 6-pixel characters about 24 fit on a line.
    HWND edit = Field(ES_MULTILINE);
    SetWindowTextW(edit, u"the quick brown fox jumps over the lazy dog");
    EXPECT_EQ(SendMessageW(edit, EM_GETLINECOUNT, 0, 0), 2);
    const LRESULT second = SendMessageW(edit, EM_LINEINDEX, 1, 0);
    EXPECT_EQ(second, 20); // "the quick brown fox " stays on the first line
}

TEST_F(EditTest, EnterInADialogMultiLineFieldIsTheDialogsUnlessTheFieldWantsIt) {
    HWND plain = Field(ES_MULTILINE);
    HWND wanting = Field(ES_MULTILINE | ES_WANTRETURN);
    // WM_GETDLGCODE carries the key message being asked about, so the field can answer for Enter
    // in particular.
    MSG enter{plain, WM_KEYDOWN, VK_RETURN, 0, 0, {}};
    EXPECT_EQ(SendMessageW(plain, WM_GETDLGCODE, VK_RETURN, reinterpret_cast<LPARAM>(&enter)) &
                  DLGC_WANTALLKEYS,
              0);
    enter.hwnd = wanting;
    EXPECT_NE(SendMessageW(wanting, WM_GETDLGCODE, VK_RETURN, reinterpret_cast<LPARAM>(&enter)) &
                  DLGC_WANTALLKEYS,
              0);
}

TEST_F(EditTest, TheFlatLookShowsTheSelectionInTheHighlightColours) {
    HWND edit = Field(ES_AUTOHSCROLL | WS_BORDER, u"abcdef");
    Select(edit, 2, 4);
    const DrawLog drawing = Drawing(edit);
    const auto fills = CallsOf(drawing, "FillRect");
    ASSERT_GE(fills.size(), 2u);
    EXPECT_EQ(fills[0].color, GetSysColor(COLOR_WINDOW));
    const auto frames = CallsOf(drawing, "FrameRect");
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0].color, GetSysColor(COLOR_BTNSHADOW));
    // Looks for the highlight by its colour, since only the background's place as the first fill
    // is relied on.
    const auto highlight = std::find_if(fills.begin(), fills.end(), [](const DrawCall& call) {
        return call.color == GetSysColor(COLOR_HIGHLIGHT);
    });
    ASSERT_NE(highlight, fills.end());
    EXPECT_EQ(highlight->rect.right - highlight->rect.left, 12); // two 6-pixel characters
    const auto texts = CallsOf(drawing, "TextOutW");
    // The selection cuts the line into "ab", "cd" and "ef", and the middle run alone is in the
    // highlight's text colour.
    ASSERT_EQ(texts.size(), 3u);
    EXPECT_EQ(texts[1].text, u"cd");
    EXPECT_EQ(texts[1].color, GetSysColor(COLOR_HIGHLIGHTTEXT));
}

TEST_F(EditTest, ARightToLeftReadingFieldWritesItsLinesRightToLeft) {
    struct Case {
        DWORD exStyle;
        bool readsRightToLeft;
        bool rightAligned;
    };
    // Reading order and alignment are separate: WS_EX_RTLREADING alone sets the drawing flag but
    // leaves the line at the left, and WS_EX_RIGHT moves it.
    const Case cases[] = {{0, false, false},
                          {WS_EX_RTLREADING, true, false},
                          {WS_EX_RIGHT | WS_EX_RTLREADING, true, true}};
    for (const Case& entry : cases) {
        HWND edit = Field(ES_AUTOHSCROLL, u"abc.");
        SetWindowLongPtrW(edit, GWL_EXSTYLE, entry.exStyle);
        const DrawLog drawing = Drawing(edit);
        const auto texts = CallsOf(drawing, "TextOutW");
        ASSERT_EQ(texts.size(), 1u) << entry.exStyle;
        EXPECT_EQ((texts[0].flags & ETO_RTLREADING) != 0, entry.readsRightToLeft) << entry.exStyle;
        RECT client{};
        GetClientRect(edit, &client);
        // The line is 4 characters, far narrower than the field, so its right end comes within 8
        // pixels of the client edge only when it is right-aligned.
        const LONG lineEnd = texts[0].lines[0].origin.x + texts[0].lines[0].width;
        EXPECT_EQ(lineEnd > client.right - 8, entry.rightAligned) << entry.exStyle;
        DestroyWindow(edit);
    }
}

TEST_F(EditTest, TheParentsColoursReplaceTheFieldsOwn) {
    HWND edit = Field(ES_AUTOHSCROLL, u"tinted");
    HBRUSH brush = CreateSolidBrush(RGB(1, 2, 3));
    // Plays the parent: the text colour is set in the device context and the background brush is
    // the return value. The brush remains the test's own and is deleted only after the painting
    // that uses it.
    answerColour = [&](UINT message, HDC dc) -> LRESULT {
        EXPECT_EQ(message, WM_CTLCOLOREDIT);
        SetTextColor(dc, RGB(200, 0, 0));
        return reinterpret_cast<LRESULT>(brush);
    };
    const DrawLog drawing = Drawing(edit);
    EXPECT_EQ(CallsOf(drawing, "FillRect")[0].color, RGB(1, 2, 3));
    EXPECT_EQ(CallsOf(drawing, "TextOutW")[0].color, RGB(200, 0, 0));
    DeleteObject(brush);
}

} // namespace
} // namespace platform::testing
