/*
 * Runs the dialog that signs in to an online account or creates one, checking e-mail, passwords
 * and terms before an operation starts. Edits reach OnMessage, which validates quietly at once and
 * aloud after a pause; Submit validates again, copies the input to one of two workers and starts
 * it. The worker calls its operation on its own thread and posts the outcome, and OnMessage then
 * closes the dialog or lets the user retry. busy_ spans that trip and keeps a second submission
 * out. OnInit must hand the workers their window before a submission, or they have nowhere to
 * post.
 */
#include "nubilo/core/login_online_account.h"

#include "nubilo/core/facade_calls.h"
#include "nubilo/core/plugin_exports.h"
#include "nubilo/core/plugin_resources.h"
#include "nubilo/core/plugin_state.h"
#include "nubilo/core/plugin_texts.h"
#include "nubilo/core/progress_messages.h"
#include "platform/ui/controls/control_messages.h"
#include "platform/ui/core/dialog.h"
#include "platform/ui/core/message_queue.h"
#include "platform/ui/core/painting.h"
#include "platform/ui/core/timers.h"
#include "platform/ui/core/window.h"
#include "platform/ui/core/window_tree.h"

namespace {

// These ids must match the controls of dialog resource 111. The tests repeat many of them, so a
// number changed here has to change there too.
constexpr int Picture = 1047;
constexpr int Headline = 1032;
constexpr int Pitch = 1033;
constexpr int LearnMore = 1034;
constexpr int ModeTitle = 1048;
constexpr int ValidationMessage = 1050;
constexpr int SignInBox = 1036;
constexpr int EmailLabel = 1041;
constexpr int EmailEdit = 1037;
constexpr int PasswordLabel = 1042;
constexpr int PasswordEdit = 1038;
constexpr int ConfirmLabel = 1043;
constexpr int ConfirmEdit = 1039;
constexpr int TermsBox = 1040;
constexpr int TermsLink = 1046;
constexpr int ProgressMessage = 1049;
constexpr int AccountCancelButton = 1045;
constexpr int SubmitButton = 1044;
constexpr int PictureResource = 112;
constexpr UINT_PTR ValidationTimer = 1;
constexpr int FieldLimit = 100;

bool IsAsciiAlphanumeric(char16_t c) {
    return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
}

} // namespace

bool IsValidEmail(const std::u16string& email) {
    const auto at = email.find(u'@');
    if (at == std::u16string::npos || at == 0 || email.find(u'@', at + 1) != std::u16string::npos)
        return false;
    if (email.find(u'.', at + 1) == std::u16string::npos)
        return false;
    const std::u16string local = email.substr(0, at);
    // An @ at position 0 was refused above, so the local part has at least one character and
    // front() is defined.
    if (local.front() == u'.')
        return false;
    const auto firstDot = local.find(u'.');
    if (firstDot != std::u16string::npos && firstDot == local.size() - 1)
        return false;
    if (email.find(u"..") != std::u16string::npos)
        return false;
    if (email.size() - email.rfind(u'.') - 1 < 2)
        return false;
    for (const char16_t c : email) {
        if (!IsAsciiAlphanumeric(c) && c != u'@' && c != u'_' && c != u'-' && c != u'.')
            return false;
    }
    return true;
}

CAccountProcessor::CAccountProcessor(AccountOperation operation) : operation_(std::move(operation)) {}

// The thread has to end in this body, because the strings and the operation it reads are destroyed
// right after it.
CAccountProcessor::~CAccountProcessor() {
    StopAndJoin();
}

// No lock guards these strings, so they may only be set while no operation is running. Submit
// ensures this through busy_ and by calling here before Start.
void CAccountProcessor::SetAccount(const std::u16string& email, const std::u16string& password) {
    email_ = email;
    password_ = password;
}

// An empty operation and an exception both give the caller's failure code, so no exception from
// the operation leaves the thread's Run. The code must differ from the success answer: sign-in
// passes 3 because 1 means success, creation passes 1 because 0 does.
int CAccountProcessor::RunOperation(int failure) {
    int result = failure;
    try {
        result = operation_ ? operation_(email_, password_) : failure;
    } catch (...) {
        result = failure;
    }
    lastResult_ = result;
    return result;
}

int CCheckLoginProcessor::Run() {
    const int result = RunOperation(3);
    // Posting returns at once and leaves the controls to the dialog's own thread. A sent message
    // would wait for that thread, which may itself be waiting for this worker to end.
    if (HWND window = Window())
        PostMessageW(window, result == 1 ? WM_SIGNED_IN : WM_SIGN_IN_REFUSED, 0, 0);
    return 0;
}

int CCreateAccountProcessor::Run() {
    const int result = RunOperation(1);
    if (HWND window = Window())
        PostMessageW(window, result == 0 ? WM_ACCOUNT_CREATED : WM_ACCOUNT_NOT_CREATED, 0, 0);
    return 0;
}

// A given e-mail selects sign-in mode at the start; an empty one selects a new account. Empty
// operations are replaced before the workers take them over. The provider is copied now, so a
// later change of the plug-in state does not affect the terms shown.
CreateLoginOnlineAccount::CreateLoginOnlineAccount(HWND parent, const std::u16string& email,
                                                   AccountOperation signIn, AccountOperation create)
    : CBaseDlg(111, parent), signInAtStart_(!email.empty()), email_(email),
      onlineProvider_(nubilo::State().onlineProvider) {
    if (!signIn)
        signIn = [](const std::u16string& login, const std::u16string& password) {
            return nubilo::TryLogin(login.c_str(), password.c_str());
        };
    if (!create)
        create = [](const std::u16string& login, const std::u16string& password) {
            return nubilo::Facade().CreateOnlineAccount(login.c_str(), password.c_str());
        };
    signInWorker_ = std::make_unique<CCheckLoginProcessor>(std::move(signIn));
    createWorker_ = std::make_unique<CCreateAccountProcessor>(std::move(create));
}

CreateLoginOnlineAccount::~CreateLoginOnlineAccount() {
    StopWorkers();
}

bool CreateLoginOnlineAccount::SignInMode() const {
    return IsDlgButtonChecked(Window(), SignInBox) == BST_CHECKED;
}

void CreateLoginOnlineAccount::ApplyMode() {
    const bool signIn = SignInMode();
    SetItemText(ModeTitle, nubilo::Text(signIn ? 4673 : 4393));
    for (int id : {ConfirmEdit, ConfirmLabel, TermsBox, TermsLink})
        ShowWindow(GetDlgItem(Window(), id), signIn ? SW_HIDE : SW_SHOW);
}

void CreateLoginOnlineAccount::OnInit() {
    HWND dialog = Window();
    for (int id : {EmailEdit, PasswordEdit, ConfirmEdit})
        SendDlgItemMessageW(dialog, id, EM_LIMITTEXT, FieldLimit, 0);
    // The box must be set before ApplyMode, which reads the mode back from it.
    CheckDlgButton(dialog, SignInBox, signInAtStart_ ? BST_CHECKED : BST_UNCHECKED);
    SetItemText(EmailEdit, email_);
    ApplyMode();
    SetWindowTextW(dialog, nubilo::Text(4390).c_str());
    if (HBITMAP picture = nubilo::LoadPluginBitmap(PictureResource))
        SendDlgItemMessageW(dialog, Picture, STM_SETIMAGE, IMAGE_BITMAP, reinterpret_cast<LPARAM>(picture));
    SetItemText(Headline, nubilo::Text(4675));
    SetItemFont(Headline, titleFont_);
    SetItemText(Pitch, nubilo::Text(4691));
    SetItemText(LearnMore, nubilo::Text(4501));
    SetItemFont(LearnMore, linkFont_);
    SetItemFont(ModeTitle, titleFont_);
    SetItemText(SignInBox, nubilo::Text(4672));
    SetItemText(EmailLabel, nubilo::Text(4400));
    SetItemText(PasswordLabel, nubilo::Text(4401));
    SetItemText(ConfirmLabel, nubilo::Text(4402));
    SetItemText(TermsBox, nubilo::Text(1632));
    SetItemText(TermsLink, nubilo::Text(1620));
    SetItemFont(TermsLink, linkFont_);
    SetItemText(AccountCancelButton, nubilo::Text(4392));
    SetItemText(SubmitButton, nubilo::Text(4674));
    SetItemText(ProgressMessage, u"");
    SetItemText(ValidationMessage, u"");
    SendMessageW(dialog, WM_SETFONT, reinterpret_cast<WPARAM>(normalFont_), TRUE);
    InvalidateRect(dialog, nullptr, TRUE);
    // Neither mode can be submitted yet: sign-in still lacks a password and a new account an
    // e-mail. The first edit recomputes this state.
    EnableWindow(GetDlgItem(dialog, SubmitButton), FALSE);
    signInWorker_->SetWindow(dialog);
    createWorker_->SetWindow(dialog);
}

// Clears the old message, recomputes the button and tells whether the input may be submitted. A
// quiet pass adds no message, so the user is not corrected in mid-word. An empty e-mail and
// unticked terms fail without a message even in a loud pass.
bool CreateLoginOnlineAccount::Validate(bool quiet) {
    SetItemText(ValidationMessage, u"");
    const bool signIn = SignInMode();
    bool valid = false;
    const std::u16string email = ItemText(EmailEdit, 99);
    if (!email.empty()) {
        valid = IsValidEmail(email);
        if (!valid && !quiet)
            SetItemText(ValidationMessage, nubilo::Text(882));
    }
    if (valid) {
        const std::u16string password = ItemText(PasswordEdit, 99);
        const std::u16string confirmation = ItemText(ConfirmEdit, 99);
        if (signIn) {
            valid = !password.empty();
            if (!valid && !quiet)
                SetItemText(ValidationMessage, nubilo::Text(769));
        } else if (!password.empty() || quiet) {
            // In a quiet pass two empty passwords compare equal here; the loud pass run by Submit
            // is what refuses them.
            valid = password == confirmation;
            // An empty confirmation is a mismatch too, but is not reported, as the user may not
            // have reached that field.
            if (!valid && !confirmation.empty() && !quiet)
                SetItemText(ValidationMessage, nubilo::Text(4608));
        } else {
            valid = false;
            SetItemText(ValidationMessage, nubilo::Text(769));
        }
    }
    if (valid && !signIn)
        valid = IsDlgButtonChecked(Window(), TermsBox) == BST_CHECKED;
    // The fields stay editable while a worker runs, so busy_ must hold the button down here. The
    // return value speaks of the input alone.
    EnableWindow(GetDlgItem(Window(), SubmitButton), valid && !busy_ ? TRUE : FALSE);
    return valid;
}

void CreateLoginOnlineAccount::Submit() {
    // Enter comes here without passing through the button, so its disabled state is no protection
    // and both conditions are tested again.
    if (busy_ || !Validate(false))
        return;
    busy_ = true;
    SetItemText(ProgressMessage, nubilo::Text(4406));
    EnableWindow(GetDlgItem(Window(), SubmitButton), FALSE);
    // Kept in members because Email() and Password() are read after the controls are gone.
    email_ = ItemText(EmailEdit, 99);
    password_ = ItemText(PasswordEdit, 99);
    CAccountProcessor* worker = SignInMode() ? static_cast<CAccountProcessor*>(signInWorker_.get())
                                             : static_cast<CAccountProcessor*>(createWorker_.get());
    worker->SetAccount(email_, password_);
    worker->Start();
}

bool CreateLoginOnlineAccount::OnEnter() {
    Submit();
    return true;
}

// Runs on closing and again from the destructor, so it must cope with workers that never started
// or have already stopped.
void CreateLoginOnlineAccount::StopWorkers() {
    signInWorker_->Stop(2000);
    createWorker_->Stop(2000);
}

INT_PTR CreateLoginOnlineAccount::OnMessage(UINT message, WPARAM wParam, LPARAM) {
    switch (message) {
    case WM_COMMAND: {
        const int id = LOWORD(wParam);
        const WORD code = HIWORD(wParam);
        switch (id) {
        case LearnMore:
            nubilo::OpenServicePresentationPage();
            return TRUE;
        case SignInBox:
            ApplyMode();
            return TRUE;
        case EmailEdit:
        case PasswordEdit:
        case ConfirmEdit:
            // The button and a stale message follow each change; a new message waits
            // for a pause in the typing.
            if (code == EN_CHANGE) {
                Validate(true);
                // Setting a timer with the same id restarts it: keys at 0 s and 1.5 s give one
                // loud check at 3.5 s.
                SetTimer(Window(), ValidationTimer, 2000, nullptr);
            }
            return TRUE;
        case TermsBox:
            InvalidateRect(Window(), nullptr, TRUE);
            Validate(true);
            return TRUE;
        case SubmitButton:
            Submit();
            return TRUE;
        case AccountCancelButton:
            // The workers are stopped while the window they post to still exists.
            StopWorkers();
            if (CanClose())
                EndWith(IDCANCEL);
            return TRUE;
        case TermsLink: {
            {
                // The inner block destroys the terms dialog before MakeCurrent makes this one
                // current again.
                OnlineEula terms(Window(), onlineProvider_);
                terms.DoModal();
            }
            MakeCurrent();
            return TRUE;
        }
        }
        return 0;
    }
    case WM_TIMER:
        // A Windows timer repeats until killed; one loud check per pause is wanted.
        KillTimer(Window(), ValidationTimer);
        Validate(false);
        return TRUE;
    case WM_ACCOUNT_NOT_CREATED:
        busy_ = false;
        EnableWindow(GetDlgItem(Window(), SubmitButton), TRUE);
        SetItemText(ProgressMessage, nubilo::Text(4403));
        return TRUE;
    case WM_ACCOUNT_CREATED:
        busy_ = false;
        accepted_ = true;
        EnableWindow(GetDlgItem(Window(), SubmitButton), TRUE);
        SetItemText(ProgressMessage, nubilo::Text(4405));
        StopWorkers();
        if (CanClose())
            EndWith(IDOK);
        return TRUE;
    case WM_SIGN_IN_REFUSED:
        busy_ = false;
        // Emptying the edits raises EN_CHANGE, and the quiet check it runs disables the button.
        // The button must therefore be enabled after these two lines.
        SetItemText(PasswordEdit, u"");
        SetItemText(ConfirmEdit, u"");
        EnableWindow(GetDlgItem(Window(), SubmitButton), TRUE);
        SetItemText(ProgressMessage, nubilo::Text(4609));
        return TRUE;
    case WM_SIGNED_IN:
        busy_ = false;
        accepted_ = true;
        StopWorkers();
        if (CanClose())
            EndWith(IDOK);
        return TRUE;
    }
    return 0;
}
