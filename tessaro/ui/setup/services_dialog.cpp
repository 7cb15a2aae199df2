/*
 * Runs the modal dialog that installs or removes Skype, shows the office suite's controls and
 * opens an online-backup account. OnInitDialog fills the window from the Skype flag, the branding
 * links and the stored online settings, and UpdateData moves the tick boxes to and from their
 * members. Skype work goes to the service controller and account data to the action manager, while
 * the caller learns the outcome from the dialog's result code. RegisterServicesOptionsDialog hands
 * over the one object through which the dialog is opened.
 */
#include "tessaro/ui/setup/services_dialog.h"

#include "platform/ui/core/cursors.h"
#include "platform/ui/kits/skin_kit.h"
#include "platform/ui/mfc/data_exchange.h"
#include "platform/win32/modules.h"
#include "tessaro/app_services/application.h"
#include "tessaro/app_services/branding_dealer.h"
#include "tessaro/controller/action_manager.h"
#include "tessaro/interfaces/service_dialogs.h"
#include "tessaro/internet/partner_service_controller.h"
#include "tessaro/ui/framework/layout_utilities.h"

#include <vector>

namespace {

constexpr int kInstallSkype = 1013;
constexpr int kInstallOffice = 1506;
constexpr int kSkypeUninstall = 1001;
constexpr int kOfficeUninstall = 1003;
constexpr int kCreateAccount = 1510;
constexpr int kOnlineProvider = 2;

using CreateAccountFunction = int (*)(char16_t*, char16_t*, void*);

// Builds a fresh dialog for each call, so no choice is carried over to the next one. The office
// flag is fixed to false here; the caller supplies only the state of Skype.
class ServicesDialogs : public IServiceDialogs {
public:
    int ShowServicesOptions(CServiceController* controller, bool skypeInstalled) override {
        CServicesOptionsDialog dialog(controller, false, skypeInstalled);
        return static_cast<int>(dialog.DoModal());
    }
};

} // namespace

// OK and Cancel need no entry, because they reach the overridden OnOK and OnCancel.
BEGIN_MESSAGE_MAP(CServicesOptionsDialog, CDialogFather)
    ON_BN_CLICKED(kCreateAccount, &CServicesOptionsDialog::OnCreateAccount)
    ON_BN_CLICKED(kSkypeUninstall, &CServicesOptionsDialog::OnSkypeUninstall)
    ON_BN_CLICKED(kOfficeUninstall, &CServicesOptionsDialog::OnCorelUninstall)
END_MESSAGE_MAP()

CServicesOptionsDialog::CServicesOptionsDialog(CServiceController* controller, bool officeInstalled,
                                               bool skypeInstalled, CWnd* parent)
    : CDialogFather(IDD, parent), cController(controller), cOfficeInstalled(officeInstalled),
      cSkypeInstalled(skypeInstalled), cInstallSkype(skypeInstalled ? 0 : 1), cInstallOffice(officeInstalled ? 0 : 1) {}

void CServicesOptionsDialog::DoDataExchange(CDataExchange* exchange) {
    CDialogFather::DoDataExchange(exchange);
    DDX_Check(exchange, kInstallOffice, cInstallOffice);
    DDX_Check(exchange, kInstallSkype, cInstallSkype);
}

BOOL CServicesOptionsDialog::OnInitDialog() {
    CDialogFather::OnInitDialog();
    SkinSetWindowSkin(m_hWnd, u"DialogTolvane");
    ModifyChildrenAlignement(false);
    SetWindowText(ProductDisplayName());
    SetDlgItemText(1500, MessageText(4642));
    SetDlgItemText(kInstallSkype, MessageText(4626));
    SetDlgItemText(kSkypeUninstall, MessageText(4646));
    SetDlgItemText(1505, MessageText(4643));
    SetDlgItemText(kInstallOffice, MessageText(4644));
    SetDlgItemText(kOfficeUninstall, MessageText(4646));
    SetDlgItemText(1509, MessageText(4645));
    SetDlgItemText(kCreateAccount, MessageText(4416));
    SetDlgItemText(IDOK, MessageText(561));
    SetDlgItemText(IDCANCEL, MessageText(545));
    IBrandingDealer* branding = GetBrandingDealer();
    // The braced list needs one tuple type for its rows, so another link is just one more row.
    // Each label is bound to its control first, because SetWindowText needs the window. Without a
    // branding dealer the address is empty.
    for (auto [link, id, key] : {std::tuple{&cSkypeLink, 1502, u"whatisskype"}, std::tuple{&cOfficeLink, 1507, u"whatiscorel"},
                                 std::tuple{&cOnlineLink, 1511, u"whatisonline"}}) {
        link->SubclassDlgItem(id, this);
        link->SetWindowText(MessageText(4501));
        link->SetURL(branding ? branding->GetLink(key) : u"");
        link->SetLinkCursor(LoadCursorW(nullptr, IDC_HAND));
    }
    for (auto [picture, id, bitmap] : {std::tuple{&cSkypePicture, 1503, 620}, std::tuple{&cOfficePicture, 1504, 616}}) {
        if (picture->SubclassDlgItem(id, this))
            ShowPictureInControl(picture, bitmap);
    }
    // These two controls are set without looking at cOfficeInstalled. The Skype pair below changes
    // only when cSkypeInstalled is true and otherwise keeps its template state.
    if (CWnd* uninstall = GetDlgItem(kOfficeUninstall))
        uninstall->ShowWindow(SW_SHOW);
    if (CWnd* box = GetDlgItem(kInstallOffice))
        box->ShowWindow(SW_HIDE);
    if (cSkypeInstalled) {
        if (CWnd* uninstall = GetDlgItem(kSkypeUninstall))
            uninstall->ShowWindow(SW_SHOW);
        if (CWnd* box = GetDlgItem(kInstallSkype))
            box->ShowWindow(SW_HIDE);
    }
    std::u16string login, password;
    bool loggedIn = false, requestOnly = true;
    int provider = 0;
    // ReadOnlineSettings returns 0 on success. A stored login or password, either one, disables
    // the button; when nothing could be read it stays usable.
    if (gActionManager && !gActionManager->ReadOnlineSettings(login, password, loggedIn, requestOnly, provider) &&
        (!login.empty() || !password.empty())) {
        if (CWnd* create = GetDlgItem(kCreateAccount))
            create->EnableWindow(FALSE);
    }
    if (IsDialogRescaleNeeded())
        ResizeControls(this, false);
    UpdateData(FALSE);
    return TRUE;
}

// The boxes are read first, since the user may have changed them. The result is 6 while either
// service is missing and IDOK only when both are installed: Skype missing with its box ticked
// gives 6 and a call to InstallSkype, with the box cleared 6 alone.
void CServicesOptionsDialog::OnOK() {
    UpdateData(TRUE);
    if (!cOfficeInstalled || !cSkypeInstalled) {
        // DoModal returns only after this handler has finished, so InstallSkype has been called by
        // the time the caller sees the result.
        EndDialog(6);
        if (!cSkypeInstalled && cInstallSkype && cController)
            cController->InstallSkype(false);
        return;
    }
    EndDialog(IDOK);
}

void CServicesOptionsDialog::OnCancel() { EndDialog(7); }

void CServicesOptionsDialog::OnSkypeUninstall() {
    if (cController)
        cController->UnInstallSkype();
    EndDialog(6);
}

void CServicesOptionsDialog::OnCreateAccount() {
    HMODULE module = nullptr;
    // Here 0 means failure, the opposite of ReadOnlineSettings, and the module handle is tested as
    // well.
    if (gActionManager == nullptr || gActionManager->KessaroGetInitialized(&module) == 0 || module == nullptr) {
        ShowMessage(MessageText(4457), MessageText(4464), 0, 1, 0);
        return;
    }
    gActionManager->KessaroCancelBackup(module);
    if (IApplication* application = GetApplication(); application && application->GetState() != 0)
        return;
    std::vector<char16_t> login(OnlineCredentialBufferLength, u'\0');
    std::vector<char16_t> password(OnlineCredentialBufferLength, u'\0');
    // The export is found by name at run time, so the compiler cannot check that its signature
    // matches CreateAccountFunction.
    auto create = reinterpret_cast<CreateAccountFunction>(GetProcAddress(module, "KessaroCreateAccountDlg"));
    if (create == nullptr)
        return;
    // The plug-in writes at most the buffers' size; the last unit stays the terminator.
    if (create(login.data(), password.data(), GetParent() ? GetParent()->GetSafeHwnd() : m_hWnd) != 1)
        return;
    login.back() = u'\0';
    password.back() = u'\0';
    // Only an answer of 1 gets this far, so any other answer leaves the stored settings as they
    // were.
    gActionManager->WriteOnlineSettings(std::u16string(login.data()), std::u16string(password.data()), true, false,
                                        kOnlineProvider);
    if (CWnd* button = GetDlgItem(kCreateAccount))
        button->EnableWindow(FALSE);
}

void RegisterServicesOptionsDialog() {
    // Only the address is handed over, so the object must outlive this function.
    static ServicesDialogs dialogs;
    RegisterServiceDialogs(&dialogs);
}
