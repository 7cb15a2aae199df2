#include "platform/ui/controls/standard_controls.h"

#include "platform/ui/controls/control_messages.h"
#include "platform/ui/controls/test_support/control_fixture.h"
#include "platform/ui/core/dialog.h"
#include "platform/ui/core/dialog_template.h"
#include "platform/ui/core/message_queue.h"
#include "platform/ui/core/window.h"
#include "platform/ui/core/window_tree.h"

#include <gtest/gtest.h>

namespace platform::testing {
namespace {

using StandardControlsTest = ControlFixture;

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
    EXPECT_EQ(parsed->controls[3].style & CBS_TYPEMASK, CBS_DROPDOWNLIST);
    EXPECT_EQ(parsed->controls[4].style & (LBS_NOTIFY | LBS_SORT), LBS_NOTIFY | LBS_SORT);

    HWND dialog = CreateDialogFromTemplate(*parsed, parent, nullptr, 0);
    ASSERT_NE(dialog, nullptr);
    for (int id = 1; id <= 7; ++id)
        EXPECT_NE(GetDlgItem(dialog, id), nullptr) << id;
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
    LRESULT selection = 0;
    driver.WhenDialogAppears(901, [&](HWND dialog) {
        SetFocus(GetDlgItem(dialog, 1));
        driver.PressKey(VK_TAB);
        EXPECT_EQ(GetFocus(), GetDlgItem(dialog, 2));
        selection = SendDlgItemMessageW(dialog, 2, EM_GETSEL, 0, 0);
        driver.TypeText(u"x");
        EXPECT_EQ(TextOf(GetDlgItem(dialog, 2)), u"x");
        EndDialog(dialog, IDOK);
    });
    EXPECT_EQ(DialogBoxFromTemplate(*parsed, parent, nullptr, 0), IDOK);
    EXPECT_EQ(selection, MAKELRESULT(0, 6));
}

} // namespace
} // namespace platform::testing
