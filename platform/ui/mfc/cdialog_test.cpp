/*
 * Runs dialogs from a sample template through their modal loops and checks data exchange, return
 * codes, ownership, keyboard, owner drawing and fonts. DoModal blocks, so a test first tells the
 * driver what to do when the dialog appears; that script runs inside the loop and must end the
 * dialog. Results are stored in locals or in the dialog's members and compared after DoModal
 * returns. The last tests run the same template through the plain Win32 functions and show what
 * happens to a dialog without a script.
 */
#include "platform/ui/mfc/cdialog.h"
#include "platform/ui/mfc/app_access.h"

#include "platform/ui/core/dialog.h"
#include "platform/ui/core/input_state.h"
#include "platform/ui/core/message_queue.h"
#include "platform/ui/core/test_support/sample_resources.h"
#include "platform/ui/core/window.h"
#include "platform/ui/core/window_tree.h"
#include "platform/ui/gdi/cdc.h"
#include "platform/ui/gdi/gdi.h"
#include "platform/ui/gdi/window_surfaces.h"
#include "platform/ui/mfc/data_exchange.h"
#include "platform/ui/mfc/test_support/test_driver.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using platform::testing::SampleDialogId;
using platform::testing::TestDriver;

constexpr int NameEdit = 1001;
constexpr int RememberBox = 1002;
constexpr int PictureButton = 1003;

// The sample dialog, with what its handlers saw.
class SampleDialog : public CDialog {
public:
    SampleDialog() : CDialog(SampleDialogId) {}

    std::u16string name = u"Ada";
    int remember = BST_CHECKED;
    std::vector<std::string> events;
    // Runs inside the click handler, so a test can end the dialog or open another one from there.
    std::function<void(SampleDialog&)> onRemember;
    COLORREF pictureColour = RGB(10, 20, 30);

    BOOL OnInitDialog() override {
        // Noted before the base class loads the controls, so it comes ahead of any event that the
        // loading might cause.
        events.push_back("init");
        return CDialog::OnInitDialog();
    }

protected:
    // One function serves both directions: the exchange object knows whether members go to
    // controls or back.
    void DoDataExchange(CDataExchange* exchange) override {
        DDX_Text(exchange, NameEdit, name);
        DDX_Check(exchange, RememberBox, remember);
    }
    void OnRememberClicked() {
        events.push_back("remember clicked");
        if (onRemember)
            onRemember(*this);
    }
    void OnDrawItem(int id, LPDRAWITEMSTRUCT item) {
        // The suffix tells a pressed button from a plain one, so the event list shows the order of
        // the button's states.
        events.push_back("draw " + std::to_string(id) +
                         ((item->itemState & ODS_SELECTED) != 0 ? " selected" : ""));
        CBrush brush(pictureColour);
        FillRect(item->hDC, &item->rcItem, brush);
        DrawTextW(item->hDC, u"Picture", -1, &item->rcItem, DT_CENTER);
    }

    DECLARE_MESSAGE_MAP()
};

// Messages not listed here go on to CDialog's map, which is how OK and Cancel keep working.
BEGIN_MESSAGE_MAP(SampleDialog, CDialog)
ON_BN_CLICKED(RememberBox, &SampleDialog::OnRememberClicked)
ON_WM_DRAWITEM()
END_MESSAGE_MAP()

class CDialogTest : public ::testing::Test {
protected:
    TestDriver driver_;
};

TEST_F(CDialogTest, ADialogFromItsTemplateShowsItsControlsWithTheMembersLoaded) {
    SampleDialog dialog;
    std::vector<std::u16string> texts;
    driver_.WhenDialogAppears(SampleDialogId, [&](HWND window) {
        EXPECT_TRUE(IsWindowVisible(window));
        for (int id : {1000, NameEdit, RememberBox, PictureButton, IDOK, IDCANCEL})
            EXPECT_TRUE(IsWindowVisible(GetDlgItem(window, id))) << id;
        // The template has this control without WS_VISIBLE, and creating the dialog must not
        // reveal it.
        EXPECT_FALSE(IsWindowVisible(GetDlgItem(window, 1004)));
        texts.push_back(CWnd::FromHandle(window)->GetWindowText());
        texts.push_back(dialog.GetDlgItemText(NameEdit));
        texts.push_back(dialog.GetDlgItemText(IDOK));
        EXPECT_EQ(dialog.IsDlgButtonChecked(RememberBox), BST_CHECKED);
        // Ends the modal loop; until then the DoModal call below does not return.
        driver_.ClickItem(window, IDCANCEL);
    });
    EXPECT_EQ(dialog.DoModal(), IDCANCEL);
    EXPECT_EQ(texts, (std::vector<std::u16string>{u"Sample dialog", u"Ada", u"OK"}));
    // Once the window is destroyed the object is detached from it.
    EXPECT_EQ(dialog.m_hWnd, nullptr);
    EXPECT_TRUE(driver_.UnexpectedDialogs().empty());
}

TEST_F(CDialogTest, AClickReachesTheMessageMapAndEndDialogGivesDoModalItsCode) {
    SampleDialog dialog;
    // 77 is no button's id, so getting it back shows that DoModal passes on the code given to
    // EndDialog unchanged.
    dialog.onRemember = [](SampleDialog& self) { self.EndDialog(77); };
    driver_.WhenDialogAppears(SampleDialogId, RememberBox);
    EXPECT_EQ(dialog.DoModal(), 77);
    EXPECT_EQ(dialog.events, (std::vector<std::string>{"init", "remember clicked"}));
}

TEST_F(CDialogTest, ANestedModalDialogReturnsBeforeTheOuterOneContinues) {
    SampleDialog outer;
    outer.onRemember = [](SampleDialog& self) {
        SampleDialog inner;
        // The inner loop runs to its end within the outer dialog's click handler. IDOK is 1, hence
        // the text "inner answered 1".
        const INT_PTR code = inner.DoModal();
        self.events.push_back("inner answered " + std::to_string(code));
        self.EndDialog(5);
    };
    // Both scripts name the same template, so their order matters: the first serves the outer
    // dialog and the second the inner one.
    driver_.WhenDialogAppears(SampleDialogId, RememberBox);
    driver_.WhenDialogAppears(SampleDialogId, IDOK);
    EXPECT_EQ(outer.DoModal(), 5);
    EXPECT_EQ(outer.events,
              (std::vector<std::string>{"init", "remember clicked", "inner answered 1"}));
    EXPECT_EQ(driver_.DialogsShown(), (std::vector<int>{SampleDialogId, SampleDialogId}));
}

// Before the program has a main window (its set-up wizard runs first), a dialog given no
// parent belongs to the window the user works in: it opens over it and keeps it from
// input until answered.
TEST_F(CDialogTest, AModalDialogWithoutAParentOrMainWindowIsOwnedByTheActiveWindow) {
    // With a main window, DoModal would choose that as the owner and never ask for the active
    // window.
    ASSERT_EQ(AfxGetMainWnd(), nullptr);
    SampleDialog working;
    ASSERT_TRUE(working.Create(SampleDialogId, nullptr));
    working.ShowWindow(SW_SHOW);
    SetActiveWindow(working.m_hWnd);
    HWND owner = nullptr;
    bool ownerEnabled = true;
    // Owner and enabled state are read while the question is open, because the working window is
    // enabled again once it is answered.
    driver_.WhenDialogAppears(SampleDialogId, [&](HWND window) {
        owner = GetWindow(window, GW_OWNER);
        ownerEnabled = IsWindowEnabled(working.m_hWnd) != FALSE;
        driver_.ClickItem(window, IDCANCEL);
    });
    SampleDialog question;
    EXPECT_EQ(question.DoModal(), IDCANCEL);
    EXPECT_EQ(owner, working.m_hWnd);
    EXPECT_FALSE(ownerEnabled);
    EXPECT_TRUE(IsWindowEnabled(working.m_hWnd));
    // A modeless dialog has no loop that destroys it, so the test does.
    working.DestroyWindow();
}

TEST_F(CDialogTest, OkSavesTheControlsIntoTheMembers) {
    SampleDialog dialog;
    driver_.WhenDialogAppears(SampleDialogId, [&](HWND window) {
        // The click gives the edit field the focus that the typed keys need.
        driver_.ClickItem(window, NameEdit);
        driver_.TypeText(u"!x");
        driver_.PressKey(VK_BACK);
        // "Ada" has become "Ada!x", and the expected "Ada!" means that the key press and the typed
        // \b together remove one character.
        driver_.TypeText(u"\b");
        // The box starts checked from the member, so one click clears it.
        driver_.ClickItem(window, RememberBox);
        driver_.ClickItem(window, IDOK);
    });
    EXPECT_EQ(dialog.DoModal(), IDOK);
    EXPECT_EQ(dialog.name, u"Ada!");
    EXPECT_EQ(dialog.remember, BST_UNCHECKED);
}

TEST_F(CDialogTest, EnterPressesTheDefaultButtonAndEscapeCancels) {
    SampleDialog first;
    // No control is clicked, so Enter has to find the default button by itself.
    driver_.WhenDialogAppears(SampleDialogId, [&](HWND) { driver_.PressKey(VK_RETURN); });
    EXPECT_EQ(first.DoModal(), IDOK);
    SampleDialog second;
    driver_.WhenDialogAppears(SampleDialogId, [&](HWND) { driver_.PressKey(VK_ESCAPE); });
    EXPECT_EQ(second.DoModal(), IDCANCEL);
}

// A dialog whose number field must hold a whole number.
class NumberDialog : public CDialog {
public:
    NumberDialog() : CDialog(SampleDialogId) {}
    int count = 3;

protected:
    // Binding the field to an int makes the exchange parse the text, which can fail, unlike the
    // string field of the sample dialog.
    void DoDataExchange(CDataExchange* exchange) override { DDX_Text(exchange, NameEdit, count); }
};

TEST_F(CDialogTest, AFieldThatFailsToValidateKeepsTheDialogOpenWithTheFocusOnIt) {
    NumberDialog dialog;
    bool stayedOpen = false;
    int focused = 0;
    driver_.WhenDialogAppears(SampleDialogId, [&](HWND window) {
        EXPECT_EQ(dialog.GetDlgItemText(NameEdit), u"3");
        dialog.SetDlgItemText(NameEdit, u"12a");
        // "12a" is not a whole number, so UpdateData fails and OnOK returns before EndDialog. The
        // script can therefore go on using the window.
        driver_.ClickItem(window, IDOK);
        stayedOpen = IsWindowVisible(window) != FALSE;
        focused = GetDlgCtrlID(GetFocus());
        // Blanks around the number are accepted, and the second OK stores 42.
        dialog.SetDlgItemText(NameEdit, u" 42 ");
        driver_.ClickItem(window, IDOK);
    });
    EXPECT_EQ(dialog.DoModal(), IDOK);
    EXPECT_TRUE(stayedOpen);
    EXPECT_EQ(focused, NameEdit);
    EXPECT_EQ(dialog.count, 42);
}

TEST_F(CDialogTest, OwnerDrawingRecordsTheParentsCallsOnTheButtonsDc) {
    SampleDialog dialog;
    dialog.pictureColour = RGB(200, 0, 0);
    HWND picture = nullptr;
    driver_.WhenDialogAppears(SampleDialogId, [&](HWND window) {
        picture = GetDlgItem(window, PictureButton);
        // Drops what was recorded earlier, so the two calls counted below come from one paint.
        platform::ForgetWindowCalls(picture);
        driver_.RunUntilIdle(); // the dialog paints
        const auto calls = platform::RecordedWindowCalls(picture);
        // A failed ASSERT leaves this lambda only, not the whole test.
        ASSERT_EQ(calls->size(), 2u);
        EXPECT_EQ((*calls)[0].function, "FillRect");
        EXPECT_EQ((*calls)[0].color, RGB(200, 0, 0));
        RECT client{};
        GetClientRect(picture, &client);
        // The item rectangle given to the handler must cover the button's full client area.
        EXPECT_EQ((*calls)[0].rect.right, client.right);
        EXPECT_EQ((*calls)[0].rect.bottom, client.bottom);
        EXPECT_EQ((*calls)[1].function, "DrawTextW");
        EXPECT_EQ((*calls)[1].text, u"Picture");

        // Pressing it draws it selected, releasing it plain again.
        platform::ForgetWindowCalls(picture);
        driver_.ClickItem(window, PictureButton);
        EXPECT_FALSE(platform::RecordedWindowCalls(picture)->empty());
        driver_.ClickItem(window, IDCANCEL);
    });
    EXPECT_EQ(dialog.DoModal(), IDCANCEL);
    // The last drawing is for the focus moving on to the Cancel button.
    EXPECT_EQ(dialog.events, (std::vector<std::string>{"init", "draw 1003", "draw 1003 selected",
                                                        "draw 1003", "draw 1003"}));
    // The record is kept by handle and can outlast the window, so it is cleared once the test is
    // done.
    platform::ForgetWindowCalls(picture);
}

TEST_F(CDialogTest, TheTemplatesFontReachesTheDialogAndItsControlsAndGoesWithThem) {
    SampleDialog dialog;
    HFONT font = nullptr;
    LOGFONTW description{};
    HFONT controlFont = nullptr;
    driver_.WhenDialogAppears(SampleDialogId, [&](HWND window) {
        font = reinterpret_cast<HFONT>(SendMessageW(window, WM_GETFONT, 0, 0));
        controlFont = reinterpret_cast<HFONT>(SendDlgItemMessageW(window, IDOK, WM_GETFONT, 0, 0));
        // The font is described while the dialog is open, because it is deleted along with it.
        GetObjectW(font, sizeof(description), &description);
        driver_.ClickItem(window, IDCANCEL);
    });
    dialog.DoModal();
    ASSERT_NE(font, nullptr);
    EXPECT_EQ(controlFont, font);
    EXPECT_EQ(std::u16string(description.lfFaceName), u"MS Shell Dlg");
    // A negative height asks for a character height rather than a cell height.
    EXPECT_LT(description.lfHeight, 0);
    // GetObjectType answers 0 for a handle that is no longer an object, which shows that the font
    // was freed.
    EXPECT_EQ(GetObjectType(font), 0u);
}

// The plug-in's way: a plain dialog procedure through the Win32 functions.
INT_PTR CALLBACK PlainProcedure(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_INITDIALOG) {
        // The last argument of DialogBoxParamW arrives here as lParam, in this case the text for
        // the field.
        SetDlgItemTextW(dialog, NameEdit, reinterpret_cast<LPCWSTR>(lParam));
        return TRUE;
    }
    if (message == WM_COMMAND && LOWORD(wParam) == IDOK) {
        char16_t text[32] = {};
        // The size counts the terminator, so 31 characters fit; the expected text has 15.
        GetDlgItemTextW(dialog, NameEdit, text, 32);
        // 11 means that the text came back from the control as it was passed in, and 12 means that
        // it did not.
        EndDialog(dialog, std::u16string(text) == u"from the caller" ? 11 : 12);
        return TRUE;
    }
    return FALSE;
}

TEST_F(CDialogTest, ThePlainDialogFunctionsRunTheSameDialog) {
    driver_.WhenDialogAppears(SampleDialogId, IDOK);
    EXPECT_EQ(DialogBoxParamW(nullptr, MAKEINTRESOURCEW(SampleDialogId), nullptr, PlainProcedure,
                              reinterpret_cast<LPARAM>(u"from the caller")),
              11);
}

TEST_F(CDialogTest, AnUnscriptedDialogIsCancelledAndReported) {
    SampleDialog dialog;
    // With no script waiting, the driver answers Cancel and notes the template's id.
    EXPECT_EQ(dialog.DoModal(), IDCANCEL);
    EXPECT_EQ(driver_.UnexpectedDialogs(), (std::vector<int>{SampleDialogId}));
    // No template has this id, so no window is made and DoModal answers -1 without entering its
    // loop.
    CDialog missing(4242);
    EXPECT_EQ(missing.DoModal(), -1);
}

} // namespace
