/*
 * Runs the standard controls together inside real dialogs and windows: dialog units taken from a
 * template's font, every class made from template text, keyboard focus, right-to-left styles, and
 * a sample dialog from the resources. Templates are written as text, parsed, then either created
 * directly or run modally. A modal run blocks the test, so its checks sit in a callback given to
 * the driver beforehand, and the callback has to end the dialog. Drawing is checked through
 * recorded calls such as DrawTextW, with their flags and points.
 */
#include "platform/ui/controls/standard_controls.h"

#include "platform/ui/controls/control_messages.h"
#include "platform/ui/controls/scroll_bar.h"
#include "platform/ui/controls/test_support/control_fixture.h"
#include "platform/ui/core/dialog.h"
#include "platform/ui/core/dialog_template.h"
#include "platform/ui/core/input_state.h"
#include "platform/ui/core/message_queue.h"
#include "platform/ui/core/window.h"
#include "platform/ui/core/window_tree.h"
#include "platform/ui/gdi/font_metrics.h"

#include <gtest/gtest.h>

#include <memory>

namespace platform::testing {
namespace {

using StandardControlsTest = ControlFixture;

// Fonts two pixels wider a character than the fixed ones, as the fonts
// installed here are wider than those the templates were drawn for.
class WiderFontMetrics : public FixedFontMetrics {
public:
    // Every character gains the same two pixels, so an average width grows by exactly two while
    // heights stay as they are. That is why the wider cases below differ from the fixed ones only
    // in cx, as 8 does from 6.
    int CharacterWidth(const LOGFONTW& font, char16_t character) const override {
        return FixedFontMetrics::CharacterWidth(font, character) + 2;
    }
};

TEST_F(StandardControlsTest, ADialogIsMeasuredInTheUnitsOfItsTemplatesFont) {
    struct Case {
        const char* font;       // the template's FONT statement, or none
        bool wider;             // the wider metrics rather than the fixed ones
        bool unitsFromFonts;    // the presenter's setting
        SIZE units;             // what four and eight dialog units come to
    };
    // The pairs with the same font show that metrics change the width and the point size changes
    // both. The last two show when the template's font has no say: with the setting off, or with
    // no FONT statement, the units are 6 by 13 even under the wider metrics.
    const Case cases[] = {
        {"FONT 8 \"MS Shell Dlg\"", false, true, {6, 13}},
        {"FONT 8 \"MS Shell Dlg\"", true, true, {8, 13}},
        {"FONT 12 \"Tahoma\"", false, true, {9, 19}},
        {"FONT 12 \"Tahoma\"", true, true, {11, 19}},
        {"FONT 12 \"Tahoma\"", true, false, {6, 13}}, // headless tests keep fixed units
        {"", true, true, {6, 13}},                    // no font: the process's units
    };
    for (const Case& example : cases) {
        SCOPED_TRACE(std::string(example.font) + (example.wider ? " wider" : " fixed"));
        // The label's place is chosen in multiples of 4 across and 8 down, so each expected value
        // is a whole multiple of the units: left 4 is one cx, width 40 is ten, height 16 is two
        // cy.
        const std::string content = std::string("DIALOG 902 0 0 100 40\nSTYLE WS_POPUP\n") +
                                    example.font +
                                    "\nCONTROL 1 \"Static\" \"Name\" 4 8 40 16 SS_LEFT\n";
        std::string error;
        const auto parsed = ParseDialogTemplate(content, error);
        ASSERT_TRUE(parsed) << error;
        std::shared_ptr<const FontMetrics> metrics;
        if (example.wider)
            metrics = std::make_shared<WiderFontMetrics>();
        else
            metrics = std::make_shared<FixedFontMetrics>();
        // Metrics and setting are shared by the whole process. Both are put back straight after
        // the dialog is created and before the next assertion, which would otherwise leave them
        // changed for later tests when it fails.
        auto previousMetrics = SetFontMetrics(metrics);
        const bool previousSetting = SetDialogUnitsFromTemplateFonts(example.unitsFromFonts);
        HWND dialog = CreateDialogFromTemplate(*parsed, parent, nullptr, 0);
        SetDialogUnitsFromTemplateFonts(previousSetting);
        SetFontMetrics(std::move(previousMetrics));
        ASSERT_NE(dialog, nullptr);

        const SIZE units = example.units;
        RECT client{};
        GetClientRect(dialog, &client);
        // Four dialog units across make one cx and eight down one cy. For the fixed 12 point case
        // that is 100 * 9 / 4 = 225 by 40 * 19 / 8 = 95 pixels.
        EXPECT_EQ(client.right, 100 * units.cx / 4);
        EXPECT_EQ(client.bottom, 40 * units.cy / 8);
        RECT label{};
        GetWindowRect(GetDlgItem(dialog, 1), &label);
        // GetWindowRect answers in screen coordinates, so both corners are brought into the
        // dialog's client area before they are compared.
        POINT corners[2]{{label.left, label.top}, {label.right, label.bottom}};
        ScreenToClient(dialog, &corners[0]);
        ScreenToClient(dialog, &corners[1]);
        label = RECT{corners[0].x, corners[0].y, corners[1].x, corners[1].y};
        EXPECT_EQ(label.left, units.cx);
        EXPECT_EQ(label.top, units.cy);
        EXPECT_EQ(label.right - label.left, 10 * units.cx);
        EXPECT_EQ(label.bottom - label.top, 2 * units.cy);
        RECT mapped{0, 0, 4, 8};
        // The old metrics are back by now, so this also shows that the dialog keeps the units it
        // was created with.
        MapDialogRect(dialog, &mapped);
        EXPECT_EQ(mapped.right, units.cx);
        EXPECT_EQ(mapped.bottom, units.cy);
        // The units of the process stay at 6 by 13 whatever font a single dialog uses.
        EXPECT_EQ(GetDialogBaseUnits(), MAKELPARAM(6, 13));
        DestroyWindow(dialog);
    }
}

TEST_F(StandardControlsTest, ATemplateMakesEveryStandardControlWithTheStylesItNames) {
    const char* content = R"(DIALOG 900 0 0 200 160
STYLE WS_POPUP|WS_CAPTION
CAPTION "Every control"
CONTROL 1 "Static" "Label" 4 4 60 8 SS_CENTER|SS_NOPREFIX
CONTROL 2 "Button" "Three" 4 14 60 10 BS_AUTO3STATE|BS_LEFTTEXT|WS_TABSTOP
CONTROL 3 "Edit" "" 4 26 100 40 ES_MULTILINE|ES_WANTRETURN|WS_VSCROLL
CONTROL 4 "ComboBox" "" 4 70 100 80 CBS_DROPDOWNLIST|CBS_SORT|WS_VSCROLL
CONTROL 5 "ListBox" "" 110 4 80 50 LBS_NOTIFY|LBS_SORT|WS_BORDER
CONTROL 6 "ScrollBar" "" 110 60 10 50 SBS_VERT
CONTROL 7 "msctls_progress32" "" 4 90 100 8 PBS_SMOOTH
)";
    std::string error;
    const auto parsed = ParseDialogTemplate(content, error);
    ASSERT_TRUE(parsed) << error;
    // The parsed controls count from 0, so index 3 is CONTROL 4. The combo box type is a value of
    // several bits, not a flag: CBS_DROPDOWNLIST includes the bits of CBS_SIMPLE and CBS_DROPDOWN,
    // so the whole field is masked and compared.
    EXPECT_EQ(parsed->controls[3].style & CBS_TYPEMASK, CBS_DROPDOWNLIST);
    EXPECT_EQ(parsed->controls[4].style & (LBS_NOTIFY | LBS_SORT), LBS_NOTIFY | LBS_SORT);

    HWND dialog = CreateDialogFromTemplate(*parsed, parent, nullptr, 0);
    ASSERT_NE(dialog, nullptr);
    for (int id = 1; id <= 7; ++id)
        EXPECT_NE(GetDlgItem(dialog, id), nullptr) << id;
    // "b" goes in before "a", so index 0 shows "a" only if the CBS_SORT named in the template
    // reached the control.
    SendDlgItemMessageW(dialog, 4, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(u"b"));
    SendDlgItemMessageW(dialog, 4, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(u"a"));
    SendDlgItemMessageW(dialog, 4, CB_SETCURSEL, 0, 0);
    EXPECT_EQ(TextOf(GetDlgItem(dialog, 4)), u"a");
    SendDlgItemMessageW(dialog, 7, PBM_SETPOS, 30, 0);
    EXPECT_EQ(SendDlgItemMessageW(dialog, 7, PBM_GETPOS, 0, 0), 30);
    DestroyWindow(dialog);
}

TEST_F(StandardControlsTest, TabbingIntoAFieldSelectsItsText) {
    const char* content = R"(DIALOG 901 0 0 120 60
STYLE WS_POPUP
CONTROL 1 "Edit" "first" 4 4 100 12 ES_AUTOHSCROLL|WS_TABSTOP
CONTROL 2 "Edit" "second" 4 20 100 12 ES_AUTOHSCROLL|WS_TABSTOP
CONTROL 3 "Button" "OK" 4 36 40 12 BS_DEFPUSHBUTTON|WS_TABSTOP
)";
    std::string error;
    const auto parsed = ParseDialogTemplate(content, error);
    ASSERT_TRUE(parsed) << error;
    // Filled inside the callback and checked after the dialog has closed, so it has to outlive the
    // callback.
    LRESULT selection = 0;
    // The callback has to be in place before DialogBoxFromTemplate starts, because that call
    // returns only after EndDialog.
    driver.WhenDialogAppears(901, [&](HWND dialog) {
        SetFocus(GetDlgItem(dialog, 1));
        driver.PressKey(VK_TAB);
        EXPECT_EQ(GetFocus(), GetDlgItem(dialog, 2));
        selection = SendDlgItemMessageW(dialog, 2, EM_GETSEL, 0, 0);
        // Typed text replaces the selection, so "second" turns into just "x". Without the
        // selection the old letters would remain beside it.
        driver.TypeText(u"x");
        EXPECT_EQ(TextOf(GetDlgItem(dialog, 2)), u"x");
        EndDialog(dialog, IDOK);
    });
    EXPECT_EQ(DialogBoxFromTemplate(*parsed, parent, nullptr, 0), IDOK);
    // The low word is the start and the high word the end: 0 to 6 covers the six letters of
    // "second".
    EXPECT_EQ(selection, MAKELRESULT(0, 6));
}

TEST_F(StandardControlsTest, RightToLeftStylesAlignTextRightAndMoveTheScrollBarLeft) {
    const DWORD rtl = WS_EX_RIGHT | WS_EX_RTLREADING;
    // The style itself says SS_LEFT, so the right alignment can come only from the extended style.
    HWND label = Create(WC_STATIC, SS_LEFT, u"label", 1, RECT{0, 0, 100, 20}, rtl);
    const auto labelText = CallsOf(Drawing(label), "DrawTextW");
    ASSERT_EQ(labelText.size(), 1u);
    EXPECT_EQ(labelText[0].flags & (DT_RIGHT | DT_RTLREADING), DT_RIGHT | DT_RTLREADING);

    HWND box = Create(WC_BUTTON, BS_AUTOCHECKBOX, u"box", 2, RECT{0, 30, 100, 50}, rtl);
    EXPECT_EQ(CallsOf(Drawing(box), "DrawTextW")[0].flags & (DT_RIGHT | DT_RTLREADING),
              DT_RIGHT | DT_RTLREADING);

    // This list has WS_EX_RIGHT without WS_EX_RTLREADING, so only the alignment is checked.
    HWND list = Create(WC_LISTBOX, 0, u"", 3, RECT{0, 60, 100, 100}, WS_EX_RIGHT);
    SendMessageW(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(u"item"));
    EXPECT_EQ(CallsOf(Drawing(list), "DrawTextW")[0].flags & DT_RIGHT, DT_RIGHT);

    // A right-aligned field ends its text at the right of its formatting rectangle.
    struct Case {
        DWORD style;
        DWORD exStyle;
        int gapRight; // pixels between the text's end and the rectangle's right edge
    };
    // "abc" is 18 pixels wide at 6 a character, and the formatting rectangle is 4 narrower than
    // the 100 pixel field, which leaves 78 free. Left-aligned text has all 78 on its right,
    // right-aligned text none, and centred text 39; an odd pixel would go to the right.
    const Case cases[] = {
        {ES_AUTOHSCROLL, 0, 100 - 4 - 18},
        {ES_AUTOHSCROLL, WS_EX_RIGHT, 0},
        {ES_AUTOHSCROLL | ES_RIGHT, 0, 0},
        {ES_AUTOHSCROLL | ES_CENTER, 0, (100 - 4 - 18) / 2 + (100 - 4 - 18) % 2},
    };
    int id = 10;
    for (const Case& c : cases) {
        HWND field = Create(WC_EDIT, c.style, u"abc", id++, RECT{0, 110, 100, 130}, c.exStyle);
        RECT format{};
        SendMessageW(field, EM_GETRECT, 0, reinterpret_cast<LPARAM>(&format));
        const auto texts = CallsOf(Drawing(field), "TextOutW");
        ASSERT_EQ(texts.size(), 1u);
        // The recorded point is where the text starts, so adding its 18 pixels gives its end.
        EXPECT_EQ(format.right - (texts[0].points[0].x + 18), c.gapRight) << c.style << " " << c.exStyle;
        // Clicking just right of the last character puts the caret at the end.
        const LRESULT at = SendMessageW(field, EM_CHARFROMPOS, 0,
                                        MAKELPARAM(static_cast<WORD>(texts[0].points[0].x + 17), 3));
        // The low word is the character index. Offset 17 is the last pixel of the third character,
        // and its right half already counts as the place after it, index 3.
        EXPECT_EQ(LOWORD(at), 3);
        DestroyWindow(field);
    }

    HWND notes = Create(WC_EDIT, ES_MULTILINE | WS_VSCROLL, u"", 20, RECT{0, 140, 100, 200},
                        WS_EX_LEFTSCROLLBAR);
    const RECT bar = WindowScrollBarRect(notes, SB_VERT);
    EXPECT_EQ(bar.left, 0);
    RECT format{};
    SendMessageW(notes, EM_GETRECT, 0, reinterpret_cast<LPARAM>(&format));
    // The formatting rectangle has to begin at or after the bar's right edge, or text would run
    // under the bar.
    EXPECT_GE(format.left, bar.right);
}

} // namespace
} // namespace platform::testing

namespace platform::testing {
namespace {

// Runs dialog 9100 from the resources rather than from text in the test, so resource lookup,
// template reading and the controls work together. The callback checks the controls while
// DialogBoxParamW is still running.
TEST_F(StandardControlsTest, TheSampleWithEveryControlRunsAndAnswersItsControls) {
    driver.WhenDialogAppears(9100, [&](HWND dialog) {
        for (int id = 1000; id <= 1020; ++id)
            EXPECT_NE(GetDlgItem(dialog, id), nullptr) << id;
        // A handle other than 0 means the control holds an icon.
        EXPECT_NE(SendDlgItemMessageW(dialog, 1020, STM_GETICON, 0, 0), 0);
        EXPECT_EQ(GetWindowLongPtrW(GetDlgItem(dialog, 1002), GWL_EXSTYLE) & WS_EX_RTLREADING,
                  static_cast<LONG_PTR>(WS_EX_RTLREADING));
        EXPECT_GT(SendDlgItemMessageW(dialog, 1013, EM_GETLINECOUNT, 0, 0), 2);
        // The click goes through the driver as mouse input, so the box has to check itself.
        driver.ClickItem(dialog, 1008);
        EXPECT_EQ(IsDlgButtonChecked(dialog, 1008), BST_CHECKED);
        EndDialog(dialog, IDOK);
    });
    EXPECT_EQ(DialogBoxParamW(nullptr, MAKEINTRESOURCEW(9100), parent, nullptr, 0), IDOK);
    // No other dialog, such as a message box, may have come up during the run.
    EXPECT_TRUE(driver.UnexpectedDialogs().empty());
}

} // namespace
} // namespace platform::testing
