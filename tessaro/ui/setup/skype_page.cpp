/*
 * Keeps a check box's state in cInstall and passes it on two ways: clicks and activation send it
 * to the observers at once as event 3 or 4, while Next writes it into the profile's options. The
 * Return key is caught before normal dispatch and reported as event 1. The texts are filled at
 * creation and again on a language change.
 */
#include "tessaro/ui/setup/skype_page.h"

#include "platform/ui/kits/skin_kit.h"
#include "platform/ui/mfc/data_exchange.h"
#include "tessaro/sync/profile_sync_option.h"
#include "tessaro/ui/setup/setup_controller.h"

namespace {
constexpr int kInstall = 1013;
}

void CSkypeController::Notify(int event) {
    CSkypeLANotification notification(event);
    SetChanged();
    NotifyObservers(&notification);
}

BEGIN_MESSAGE_MAP(CSkypeDialog, COptionPage)
    ON_BN_CLICKED(kInstall, &CSkypeDialog::OnInstallClicked)
END_MESSAGE_MAP()

CSkypeDialog::CSkypeDialog(CWnd* parent) : COptionPage(IDD, parent) {}

void CSkypeDialog::DoDataExchange(CDataExchange* exchange) {
    COptionPage::DoDataExchange(exchange);
    DDX_Check(exchange, kInstall, cInstall);
}

BOOL CSkypeDialog::OnInitDialog() {
    COptionPage::OnInitDialog();
    OnLanguageChanged();
    return TRUE;
}

void CSkypeDialog::Update(Observable* source, INotification* notification) {
    COptionPage::Update(source, notification);
    ISkypeDialog::Update(source, notification);
}

void CSkypeDialog::OnLanguageChanged() {
    // Without a window there are no controls to fill; OnInitDialog calls this once they exist.
    if (GetSafeHwnd() == nullptr)
        return;
    ModifyChildrenAlignement(false);
    SetDlgItemText(1111, MessageText(4615));
    const std::pair<int, int> lines[] = {{1493, 4627}, {1494, 4628}, {1495, 4629},
                                         {1496, 4630}, {1497, 4631}, {1498, 4614}};
    for (auto [id, text] : lines)
        SetDlgItemText(id, MessageText(text));
    SetDlgItemText(kInstall, MessageText(4626));
    if (CWnd* box = GetDlgItem(kInstall))
        box->SetFocus();
}

void CSkypeDialog::OnActivate() {
    SkinSetWindowSkin(m_hWnd, u"DialogTolvane");
    // The box takes cInstall first, because OnInstallClicked reads the box back; in the other
    // order its old state would overwrite cInstall.
    UpdateData(FALSE);
    OnInstallClicked();
}

int CSkypeDialog::CloseOnNext() {
    UpdateData(TRUE);
    // Without options the choice is dropped, and the result is still 0.
    if (cOptions)
        cOptions->SetUseSkype(cInstall != 0);
    return 0;
}

void CSkypeDialog::OnInstallClicked() {
    UpdateData(TRUE);
    cController.SetInstallChoice(cInstall != 0);
}

BOOL CSkypeDialog::PreTranslateMessage(MSG* message) {
    if (message->message == WM_KEYDOWN && message->wParam == VK_RETURN) {
        cController.OnEnter();
        return TRUE;
    }
    return COptionPage::PreTranslateMessage(message);
}
