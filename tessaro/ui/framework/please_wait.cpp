#include "tessaro/ui/framework/please_wait.h"

#include "tessaro/app_services/localization.h"
#include "tessaro/toolbox/pump_messages.h"
#include "tessaro/ui/framework/progress_common.h"

#include "platform/ui/core/cursors.h"
#include "platform/ui/core/message_ids.h"
#include "platform/ui/core/window.h"
#include "platform/ui/core/window_tree.h"
#include "platform/ui/kits/skin_kit.h"

namespace {

constexpr int ProcessingText = 788;

// One for the whole program: the window the please-wait window disabled.
HWND disabledOwner = nullptr;

} // namespace

BEGIN_MESSAGE_MAP(CPleaseWait, CDialogFather)
ON_WM_CLOSE()
ON_WM_TIMER()
ON_MESSAGE(WM_MOVE, &CPleaseWait::OnMove)
ON_WM_LBUTTONDOWN()
ON_BN_CLICKED(PleaseWaitStopButton, &CPleaseWait::OnStop)
END_MESSAGE_MAP()

HWND CPleaseWait::DisabledOwner() { return disabledOwner; }

CPleaseWait::CPleaseWait(CWnd* parent) : CDialogFather(PleaseWaitTemplate, parent) {
    Create(PleaseWaitTemplate, parent);
}

CPleaseWait::~CPleaseWait() {
    GetLocalization().DeleteObserver(this);
    if (cState != Hidden)
        ForgetOwner();
    if (GetSafeHwnd() != nullptr)
        DestroyWindow();
}

BOOL CPleaseWait::OnInitDialog() {
    CDialogFather::OnInitDialog();
    SetWindowText(u"");
    if (CWnd* link = GetDlgItem(PleaseWaitLink))
        link->ShowWindow(SW_HIDE);
    SkinSetWindowSkin(m_hWnd, u"PLEASEWAIT");
    ModifyStyle(0, WS_POPUP);
    SetWindowPos(GetSafeHwnd(), HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    GetLocalization().AddObserver(this);
    return TRUE;
}

void CPleaseWait::GiveOwnerBack() {
    // Only what this window disabled is enabled again. An owner found disabled
    // (by a modal dialog) is left as it is now: that dialog may have ended and
    // enabled it meanwhile, and disabling it again would leave it so for good.
    if (cOwnerWasEnabled && disabledOwner != nullptr && IsWindow(disabledOwner))
        ::EnableWindow(disabledOwner, TRUE);
}

void CPleaseWait::Show(int messageId, int) {
    if (GetSafeHwnd() == nullptr)
        return;
    if (cState != Hidden) {
        GiveOwnerBack();
        if (cState == HidePending)
            KillTimer(PleaseWaitHideTimer);
    }
    if (cSkinPending) {
        // A skin loaded after the window was made still reaches it.
        SkinSetWindowSkin(m_hWnd, u"PLEASEWAIT");
        cSkinPending = false;
    }
    SetMessage(messageId);
    if (disabledOwner == nullptr || !IsWindow(disabledOwner)) {
        CWnd* owner = GetSafeOwner();
        disabledOwner = owner != nullptr ? owner->GetSafeHwnd() : nullptr;
        if (disabledOwner != nullptr) {
            cOwnerWasEnabled = ::IsWindowEnabled(disabledOwner);
            if (cOwnerWasEnabled)
                ::EnableWindow(disabledOwner, FALSE);
        }
    }
    CenterWindow();
    ShowWindow(SW_SHOW);
    cState = Shown;
    if (!cLive)
        cLive.emplace();
    PumpMessages();
}

void CPleaseWait::Hide(int) {
    if (cState != Shown || GetSafeHwnd() == nullptr)
        return;
    cState = HidePending;
    SetTimer(PleaseWaitHideTimer, PleaseWaitHideDelay);
}

void CPleaseWait::OnTimer(UINT_PTR id) {
    if (id != PleaseWaitHideTimer)
        return;
    ForgetOwner();
    ShowWindow(SW_HIDE);
    cState = Hidden;
    KillTimer(PleaseWaitHideTimer);
    PumpMessages();
    cLive.reset();
}

void CPleaseWait::ForgetOwner() {
    GiveOwnerBack();
    disabledOwner = nullptr;
}

// Ended by the exit, it would otherwise leave the owner disabled for good.
void CPleaseWait::OnAppExit() {
    if (cState != Hidden) {
        KillTimer(PleaseWaitHideTimer);
        ForgetOwner();
        cState = Hidden;
        cLive.reset();
    }
    CDialogFather::OnAppExit();
}

void CPleaseWait::ShowWithStop(int showCommand, int) {
    if (CWnd* stop = GetDlgItem(PleaseWaitStopButton)) {
        stop->ShowWindow(showCommand == SW_SHOW ? SW_SHOW : SW_HIDE);
        stop->SetWindowText(MessageText(StopText));
    }
    if (showCommand == SW_SHOW) {
        Show(ProcessingText);
        return;
    }
    Hide();
    CenterWindow();
    PumpMessages();
}

void CPleaseWait::SetMessage(int messageId) {
    cMessageId = messageId;
    SetDlgItemText(PleaseWaitText, MessageText(messageId));
}

void CPleaseWait::OnStop() {
    CPleaseWaitNotification stop(EVENT_PLEASE_WAIT_STOP);
    SetChanged();
    NotifyObservers(&stop);
}

LRESULT CPleaseWait::OnMove(WPARAM, LPARAM) {
    // Stays in the middle: moving it (and the centring's own move) comes back here.
    if (cCentring)
        return 0;
    cCentring = true;
    CenterWindow();
    cCentring = false;
    return 0;
}

void CPleaseWait::OnLButtonDown(UINT, POINT) {
    SendMessage(WM_SYSCOMMAND, SC_MOVE | HTCAPTION);
}

void CPleaseWait::Update(Observable* source, INotification* notification) {
    CDialogFather::Update(source, notification);
    auto* language = dynamic_cast<CLocalizationNotification*>(notification);
    if (language == nullptr || language->GetEvent() != EVENT_LANGUAGE_CHANGED || GetSafeHwnd() == nullptr)
        return;
    SetMessage(cMessageId);
}
