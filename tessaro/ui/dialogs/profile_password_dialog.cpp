/*
 * Runs the logon: lists the profiles, makes one of them current and loads its data with the typed
 * password. OK opens the profile that ActiveProfile gives, not the selected row, so
 * OnSelchangeProfile has to carry a new selection over to the profile manager. A refused password
 * is parked in cPendingRefusal and reported later by a timer, and OnOK does nothing in the
 * meantime. Typed text travels between controls and members through UpdateData, so it must be read
 * in before it is written out.
 */
#include "tessaro/ui/dialogs/profile_password_dialog.h"

#include "platform/ui/core/window_tree.h"
#include "platform/ui/mfc/data_exchange.h"
#include "platform/ui/kits/skin_kit.h"
#include "tessaro/app_services/branding_dealer.h"
#include "tessaro/app_services/localization.h"
#include "tessaro/controller/action_manager.h"
#include "tessaro/interfaces/windows_manager.h"
#include "tessaro/sync/profile_manager.h"
#include "tessaro/ui/dialogs/dialogs_common.h"
#include "tessaro/ui/dialogs/lost_and_found.h"

namespace {

constexpr UINT_PTR RefusalTimer = 1;
constexpr int PleaseWaitText = 788;
constexpr int AnswerYes = 6;

} // namespace

BEGIN_MESSAGE_MAP(CPassword, CDialogFather)
ON_BN_CLICKED(PasswordForgotCheck, &CPassword::OnForgotPassword)
ON_BN_CLICKED(PasswordNewButton, &CPassword::OnNewProfile)
ON_CBN_SELCHANGE(PasswordProfileList, &CPassword::OnSelchangeProfile)
ON_BN_CLICKED(PasswordDeleteButton, &CPassword::OnRemoveProfile)
ON_BN_CLICKED(PasswordLostAndFoundButton, &CPassword::OnLostAndFound)
ON_BN_CLICKED(PasswordKeypadToggle, &CPassword::OnToggleKeypad)
AFX_ON_WM(WM_MOVE, self->OnMove(static_cast<short>(LOWORD(lParam)), static_cast<short>(HIWORD(lParam))))
ON_WM_TIMER()
END_MESSAGE_MAP()

CPassword::CPassword() : CDialogFather(PasswordTemplate, nullptr) {}

// Leaving the observer list keeps the localization from calling a dead object. The keypad was
// given pointers to the edit and toggle members, so its window goes while those members still
// exist.
CPassword::~CPassword() {
    GetLocalization().DeleteObserver(this);
    if (cKeypad != nullptr && cKeypad->GetSafeHwnd() != nullptr)
        cKeypad->DestroyWindow();
    cKeypad.reset();
}

// The first exchange, during the base's OnInitDialog, attaches the edit, banner and list members
// to their controls; they cannot be used before it. Later exchanges move the password and hint
// texts.
void CPassword::DoDataExchange(CDataExchange* exchange) {
    CDialogFather::DoDataExchange(exchange);
    DDX_Control(exchange, PasswordEdit, cPasswordEdit);
    DDX_Control(exchange, PasswordBanner, cBanner);
    DDX_Control(exchange, PasswordProfileList, cProfileList);
    DDX_Text(exchange, PasswordEdit, cPassword);
    DDX_Text(exchange, PasswordHintEdit, cHint);
}

BOOL CPassword::OnInitDialog() {
    CDialogFather::OnInitDialog();
    GetLocalization().AddObserver(this);
    SetFocus();

    cOkButton.SubclassButton(nullptr, IDOK, this, cSkinned);
    cCancelButton.SubclassButton(nullptr, IDCANCEL, this, cSkinned);
    cDeleteButton.SubclassButton(nullptr, PasswordDeleteButton, this, cSkinned);
    cNewButton.SubclassButton(nullptr, PasswordNewButton, this, cSkinned);
    if (CWnd* toggle = GetDlgItem(PasswordKeypadToggle))
        toggle->ShowWindow(SW_HIDE);
    cLostAndFoundButton.SubclassButton(nullptr, PasswordLostAndFoundButton, this, cSkinned);

    if (tvnSync::CProfileManager* manager = tvnSync::CProfileManager::GetInstance()) {
        tvnSync::ProfileList profiles;
        manager->GetValidProfileList(profiles);
        for (tvnSync::IProfile* profile : profiles)
            cProfileList.AddString(profile->GetName().c_str());
        // The first profile of the listing becomes current, whatever its place in the sorted list
        // box. Its name is read here because the profiles are released two steps further down.
        if (!profiles.empty())
            manager->SelectProfile(profiles.front()->GetName());
        manager->FreeProfileList(profiles);
        // Selecting by name keeps list and manager in step: with a listing of "b", "a" the box
        // shows "a", "b", and the second row is selected.
        if (tvnSync::IProfile* current = ActiveProfile())
            cProfileList.SelectString(-1, current->GetName().c_str());
    }

    // Has to follow the choice of a profile, since the hint shown is the current profile's.
    RefreshTexts();
    RefreshSkin();
    ShowBanner();
    if (CWnd* lostAndFound = GetDlgItem(PasswordLostAndFoundButton))
        lostAndFound->ShowWindow(SW_SHOW);

    // The keypad needs the edit already attached to its control. Moves that arrived earlier were
    // ignored by OnMove for want of a keypad, so it is docked once by hand below; the zeros passed
    // there are not used.
    cKeypad = std::make_unique<CPinCodeDialog>(&cPasswordEdit, &cKeypadToggle, this);
    cKeypad->Create(CPinCodeDialog::IDD, this);
    OnMove(0, 0);
    cPasswordEdit.SetLimitText(16);
    EnableOk();
    return TRUE;
}

void CPassword::RefreshTexts() {
    // Reads the typed password into its member first; the closing UpdateData(FALSE) writes both
    // texts back, and without this read a language change would overwrite what the user has typed.
    UpdateData(TRUE);
    SetDlgItemText(PasswordProfileLabel, MessageText(661));
    SetDlgItemText(PasswordNewButton, MessageText(1030));
    SetDlgItemText(PasswordDeleteButton, MessageText(1026));
    SetDlgItemText(PasswordProfileGroup, MessageText(774));
    SetDlgItemText(PasswordGroup, MessageText(665));
    SetDlgItemText(PasswordLabel, MessageText(769));
    SetDlgItemText(PasswordForgotCheck, MessageText(770));
    SetDlgItemText(IDOK, MessageText(561));
    SetDlgItemText(IDCANCEL, MessageText(545));
    SetDlgItemText(PasswordLostAndFoundButton, MessageText(615));
    ApplyFontRecursive(this, true);
    if (tvnSync::IProfile* profile = ActiveProfile())
        cHint = profile->GetHint();
    RedrawWindow(nullptr, nullptr, RDW_UPDATENOW | RDW_ERASE | RDW_INVALIDATE);
    UpdateData(FALSE);
}

void CPassword::RefreshSkin() {
    SkinRemoveWindowSkin(m_hWnd);
    SkinSetDialogSkin(m_hWnd, u"DialogTolvane");
    for (CButtonTolvaneStandart* button :
         {&cOkButton, &cCancelButton, &cDeleteButton, &cNewButton, &cLostAndFoundButton})
        button->SetNativeLook(!cSkinned);
}

void CPassword::ShowBanner() {
    IBrandingDealer* branding = GetBrandingDealer();
    if (branding == nullptr || cBanner.GetSafeHwnd() == nullptr)
        return;
    if (HBITMAP banner = branding->GetBannerBitmap())
        cBanner.SetBitmap(banner);
    // Placing the control does not depend on a bitmap: without one it is still put in the band.
    PlaceInLogoBand(&cBanner);
}

void CPassword::EnableOk() {
    if (CWnd* ok = GetDlgItem(IDOK))
        ok->EnableWindow(ActiveProfile() != nullptr && cProfileList.GetCount() > 0);
}

void CPassword::Update(Observable* source, INotification* notification) {
    CDialogFather::Update(source, notification);
    auto* language = dynamic_cast<CLocalizationNotification*>(notification);
    // The dialog stays an observer until its destructor, so a notification can come when the
    // window is already gone. Notifications of other types fail the cast and end here too.
    if (language == nullptr || GetSafeHwnd() == nullptr)
        return;
    if (language->GetEvent() == 1)
        RefreshTexts();
    if (language->HasRightToLeftChanged())
        ApplyLanguageDirection(language->GetLanguage());
}

void CPassword::OnSelchangeProfile() {
    UpdateData(TRUE);
    const int selected = cProfileList.GetCurSel();
    // With no row selected the index is negative and the current profile stays as it is. A profile
    // that is already current is not selected again.
    if (selected >= 0) {
        std::u16string name;
        cProfileList.GetLBText(selected, name);
        tvnSync::IProfile* current = ActiveProfile();
        if (current != nullptr && current->GetName() != name)
            tvnSync::CProfileManager::GetInstance()->SelectProfile(name);
    }
    EnableOk();
}

void CPassword::OnOK() {
    // A non-zero code means a refusal is still waiting for its message; a second press would
    // otherwise start another load and another timer.
    if (cPendingRefusal != 0)
        return;
    tvnSync::IProfile* profile = ActiveProfile();
    if (profile == nullptr || cProfileList.GetCount() == 0) {
        // No profile to open: say what is wanted instead of opening nothing.
        ShowMessage(MessageText(661), u"", 0, 0, 0);
        return;
    }
    ShowPleaseWait(PleaseWaitText);
    UpdateData(TRUE);
    const int result = profile->LoadCompleteData(cPassword);
    if (gActionManager != nullptr)
        gActionManager->SetDB(profile->GetDB(), profile->GetIdListStorage(), profile->GetAccountStorage());
    // Comes before the result is looked at, so the wait window is gone on success and on refusal
    // alike.
    HidePleaseWait();
    if (result == 0) {
        // clear() alone only sets the length to zero and would leave the characters in the buffer,
        // so they are overwritten first.
        cPassword.assign(cPassword.size(), u'\0');
        cPassword.clear();
        EndDialog(IDOK);
        return;
    }
    // The code serves both as the message to show later and as the flag that blocks OnOK.
    cPendingRefusal = result;
    SetTimer(RefusalTimer, PasswordRefusalDelay, nullptr);
}

void CPassword::OnTimer(UINT_PTR id) {
    if (id != RefusalTimer)
        return;
    // Windows timers repeat, and the message box pumps messages, so the timer is stopped before
    // the warning opens.
    KillTimer(RefusalTimer);
    RefusePassword();
}

void CPassword::RefusePassword() {
    const int code = cPendingRefusal;
    WarnUser(code, 0);
    // Reset only after the box has closed, so an OK that arrives while it is open is still
    // ignored. The dialog may also have ended by then, hence the window check that follows.
    cPendingRefusal = 0;
    if (GetSafeHwnd() == nullptr)
        return;
    cPasswordEdit.SetFocus();
    cPassword.clear();
    UpdateData(FALSE);
}

void CPassword::OnNewProfile() {
    if (gActionManager != nullptr)
        gActionManager->SetSetUpMode(1);
    ShowWindow(SW_HIDE);
    if (cKeypad != nullptr && cKeypad->IsShown())
        cKeypad->ShowWindow(SW_HIDE);
    // Without an action manager the outcome counts as 2 and the dialog ends as cancelled; a result
    // of 0 therefore implies that the manager exists. Neither outcome shows the hidden dialog
    // again.
    const int result = gActionManager != nullptr ? gActionManager->LaunchSetup() : 2;
    if (result == 0) {
        gActionManager->SetProfileCreatedAtLogon(1);
        EndDialog(IDOK);
    } else {
        EndDialog(IDCANCEL);
    }
}

void CPassword::OnRemoveProfile() {
    if (cProfileList.GetCurSel() < 0)
        return;
    if (ShowMessage(MessageText(865), u"", 4, 0, 0) != AnswerYes)
        return;
    if (ShowMessage(MessageText(864), u"", 4, 0, 0) != AnswerYes)
        return;
    ShowPleaseWait(PleaseWaitText);
    cProfileList.DeleteString(static_cast<UINT>(cProfileList.GetCurSel()));
    // The manager removes its current profile while the line above removes the selected row;
    // OnSelchangeProfile keeps the two the same.
    if (tvnSync::CProfileManager* manager = tvnSync::CProfileManager::GetInstance())
        manager->RemoveCurrentProfile();
    cProfileList.SetCurSel(0);
    // SetCurSel sends no CBN_SELCHANGE, so the handler is called by hand to make the new first
    // row's profile current.
    OnSelchangeProfile();
    HidePleaseWait();
    EnableOk();
}

void CPassword::OnForgotPassword() {
    const int result = gActionManager != nullptr ? gActionManager->AskResetAllProfile(true) : 1;
    if (result == 0) {
        EndDialog(IDCANCEL);
        return;
    }
    // The check box works as a button: unless the reset went through, its mark is taken off so
    // that it can be clicked again.
    CheckDlgButton(PasswordForgotCheck, BST_UNCHECKED);
}

void CPassword::OnLostAndFound() {
    CLostAndFound card(nullptr);
    card.DoModal();
}

void CPassword::OnToggleKeypad() {
    if (cKeypad != nullptr)
        cKeypad->ToggleKeypad();
}

void CPassword::OnMove(int, int) {
    if (cKeypad == nullptr || cKeypad->GetSafeHwnd() == nullptr || GetSafeHwnd() == nullptr)
        return;
    RECT dialog{};
    RECT pad{};
    GetWindowRect(&dialog);
    cKeypad->GetWindowRect(&pad);
    const int width = dialog.right - dialog.left;
    const int height = dialog.bottom - dialog.top;
    // The offset uses the outer size but counts from the client origin. For a 400 by 300 window
    // whose client area starts at (108, 130) it is (395, 150), which puts the keypad at (503, 280)
    // on the screen.
    POINT topLeft{width - 5, height / 2};
    ClientToScreen(&topLeft);
    cKeypad->MoveWindow(topLeft.x, topLeft.y, pad.right - pad.left, pad.bottom - pad.top, TRUE);
}

int RunProfilePasswordDialog() {
    CPassword dialog;
    return static_cast<int>(dialog.DoModal());
}
