#include "tessaro/ui/framework/dialog_father.h"

#include "tessaro/app_services/application.h"
#include "tessaro/app_services/branding_dealer.h"
#include "tessaro/app_services/localization.h"
#include "tessaro/app_services/ressource_allocator.h"
#include "tessaro/ui/framework/display_message.h"

#include "platform/ui/core/window.h"

#include <cstdio>

namespace {
Observable* trayObservable = nullptr;
CWnd* trayWindow = nullptr;
std::function<void()> exitRequest;
} // namespace

bool ApplicationIsExiting() {
    IApplication* application = GetApplication();
    if (application == nullptr)
        return false;
    const int state = application->GetState();
    return state == 1 || state == 2;
}

void RequestApplicationExit() {
    if (exitRequest)
        exitRequest();
    else if (IApplication* application = GetApplication())
        application->RequestExit();
}

void CDialogFather::SetTrayWindow(Observable* tray, CWnd* window) {
    trayObservable = tray;
    trayWindow = window;
}

void CDialogFather::SetExitRequest(std::function<void()> request) { exitRequest = std::move(request); }

std::u16string CDialogFather::ProductDisplayName() {
    IBrandingDealer* branding = GetBrandingDealer();
    return branding != nullptr ? branding->GetProductName() : std::u16string();
}

std::u16string CDialogFather::MessageText(int messageId) {
    RessourceAllocator* texts = GetLocalizedAllocator();
    return texts != nullptr ? texts->GetMessageText(messageId) : std::u16string();
}

BEGIN_MESSAGE_MAP(CDialogFather, CDialog)
ON_WM_CLOSE()
ON_MESSAGE(WM_TOLVANE_QUIT, &CDialogFather::TolvaneQuit)
END_MESSAGE_MAP()

CDialogFather::CDialogFather(UINT templateId, CWnd* parent) : CDialog(templateId, parent) {}

CDialogFather::~CDialogFather() {
    UnregisterObservers();
    cVisibleBeforeTrayHide = false;
}

BOOL CDialogFather::OnInitDialog() {
    if (trayObservable != nullptr && trayWindow != this && cRegisterWithTray)
        trayObservable->AddObserver(this);
    CDialog::OnInitDialog();
    if (GetLocalization().IsRightToLeft())
        SetRightToLeftLayout(true);
    const std::u16string title = ProductDisplayName();
    if (!title.empty())
        SetWindowText(title);
    if (IApplication* application = GetApplication())
        application->AddObserver(this);
    cRegistered = true;
    return TRUE;
}

void CDialogFather::SetRightToLeftLayout(bool on) {
    constexpr LONG_PTR rightToLeft = WS_EX_LAYOUTRTL | WS_EX_RTLREADING;
    const LONG_PTR styles = GetWindowLongPtrW(GetSafeHwnd(), GWL_EXSTYLE);
    SetWindowLongPtrW(GetSafeHwnd(), GWL_EXSTYLE, on ? (styles | rightToLeft) : (styles & ~rightToLeft));
}

void CDialogFather::UnregisterObservers() {
    if (!cRegistered)
        return;
    cRegistered = false;
    if (IApplication* application = GetApplication())
        application->DeleteObserver(this);
    if (trayObservable != nullptr && trayWindow != this)
        trayObservable->DeleteObserver(this);
}

void CDialogFather::OnClose() {
    UnregisterObservers();
    CDialog::OnClose();
}

LRESULT CDialogFather::TolvaneQuit(WPARAM, LPARAM) {
    RequestApplicationExit();
    return 0;
}

BOOL CDialogFather::PreTranslateMessage(MSG* message) {
    if (message->message == WM_KEYDOWN && message->wParam == VK_ESCAPE)
        return TRUE;
    return CDialog::PreTranslateMessage(message);
}

void CDialogFather::OnAppExit() {
    if (GetSafeHwnd() != nullptr)
        EndDialog(DialogEndedByExit);
}

void CDialogFather::Update(Observable*, INotification* notification) {
    if (auto* application = dynamic_cast<CApplicationNotification*>(notification)) {
        if (application->GetEvent() == EVENT_APP_EXIT)
            OnAppExit();
        else if (application->GetEvent() == EVENT_APP_EXIT_URGENT && GetSafeHwnd() != nullptr)
            EndDialog(3);
    }
    if (auto* tray = dynamic_cast<CTrayNotification*>(notification)) {
        if (GetSafeHwnd() == nullptr || (GetStyle() & WS_POPUP) == 0)
            return;
        if (tray->GetEvent() == EVENT_TRAY_SHOW) {
            if (cVisibleBeforeTrayHide && cShowOnTrayRestore)
                ShowWindow(SW_SHOW);
        } else if (tray->GetEvent() == EVENT_TRAY_HIDE) {
            cVisibleBeforeTrayHide = IsWindowVisible() != FALSE;
            ShowWindow(SW_HIDE);
        }
    }
}

int CDialogFather::WarnUser(int code, int mode) {
    char codeText[16];
    std::snprintf(codeText, sizeof codeText, "0x%08x", static_cast<unsigned>(code));
    RessourceAllocator* texts = GetLocalizedAllocator();
    const std::u16string message = texts != nullptr ? texts->GetErrorText(code) : std::u16string();
    const int result = ShowMessage(message, std::u16string(codeText, codeText + std::char_traits<char>::length(codeText)),
                                   mode, 1, 0);
    const int low = code & 0x1FFFF;
    if (low == 13 || low == 21)
        RequestApplicationExit();
    return result;
}

int CDialogFather::ShowMessage(const std::u16string& message, const std::u16string& title, int mode,
                               int, int requireAcknowledgement) {
    if (ApplicationIsExiting())
        return DialogEndedByExit;
    CDisplayMessage box(mode, message, title, nullptr);
    box.SetRequireAcknowledgement(requireAcknowledgement != 0);
    return static_cast<int>(box.DoModal());
}
