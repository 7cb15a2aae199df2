/*
 * Edits the Exchange web access account of the active profile and closes with OK only after a
 * connection test succeeds. OnInitDialog loads the stored account into the members, DoDataExchange
 * carries them to and from the edits, and OnOK writes them to the profile and runs the test. The
 * test takes no arguments, so the new settings have to be in the profile before it starts. A
 * snapshot taken before that write undoes it on failure.
 */
#include "tessaro/ui/dialogs/owa_configuration.h"

#include "platform/text/format.h"
#include "platform/ui/core/cursors.h"
#include "platform/ui/gdi/gdi.h"
#include "platform/ui/kits/skin_kit.h"
#include "platform/ui/mfc/data_exchange.h"
#include "tessaro/app_services/localization.h"
#include "tessaro/controller/action_manager.h"
#include "tessaro/sync/profile.h"
#include "tessaro/ui/dialogs/dialogs_common.h"

namespace {

// A function-local static shared by all instances, so a test set once stays in force until it is
// replaced or cleared.
std::function<bool()>& ConnectionTest() {
    static std::function<bool()> test;
    return test;
}

// An empty hook falls through to the controller. Without a controller the result is false, which
// OnOK treats like a failed connection.
bool TestConnection() {
    if (ConnectionTest())
        return ConnectionTest()();
    return gActionManager != nullptr && gActionManager->TestExchangeConnection();
}

// Sets the %DATASOURCE% placeholder, the others kept.
void SetDataSourcePlaceholder(const std::u16string& name) {
    // The setter takes the four values together, so the other three are read back and passed in
    // again.
    SetCataloguePlaceholders(GetPlaceholderValue(u"%CUSTOMERNAME%"), GetPlaceholderValue(u"%PRODUCTNAME%"), name,
                             GetPlaceholderValue(u"%KEYNAME%"));
}

// Holds the type as well, because OnOK overwrites it with an empty text and the restore has to
// bring it back.
struct OwaSettings {
    std::u16string email, url, password, login, port, type;
};

} // namespace

BEGIN_MESSAGE_MAP(OwaConfiguration, CDialogFather)
ON_CBN_SELCHANGE(OwaWebmailKind, &OwaConfiguration::OnSelchangeWebmail)
END_MESSAGE_MAP()

void OwaConfiguration::SetConnectionTestForTests(std::function<bool()> test) { ConnectionTest() = std::move(test); }

// With keepCurrentValues set, OnInitDialog skips the whole loading step, so lockFilledFields then
// has no effect.
OwaConfiguration::OwaConfiguration(bool showRestartWarning, bool keepCurrentValues, bool lockFilledFields, CWnd* parent)
    : CDialogFather(OwaTemplate, parent), cShowRestartWarning(showRestartWarning),
      cKeepCurrentValues(keepCurrentValues), cLockFilledFields(lockFilledFields) {}

void OwaConfiguration::DoDataExchange(CDataExchange* exchange) {
    CDialogFather::DoDataExchange(exchange);
    DDX_Control(exchange, OwaWebmailKind, cWebmailKind);
    DDX_Text(exchange, OwaEmail, cEmail);
    DDX_Text(exchange, OwaLogin, cLogin);
    DDX_Text(exchange, OwaPort, cPort);
    DDX_Text(exchange, OwaPassword, cPassword);
    DDX_Text(exchange, OwaAddress, cAddress);
}

BOOL OwaConfiguration::OnInitDialog() {
    CDialogFather::OnInitDialog();
    UpdateData(FALSE);
    cOk.SubclassButton(nullptr, IDOK, this, cSkinned);
    cCancel.SubclassButton(nullptr, IDCANCEL, this, cSkinned);
    SetDlgItemText(1382, MessageText(1649));
    SetDlgItemText(1363, MessageText(1637));
    SetDlgItemText(1366, MessageText(1624));
    SetDlgItemText(1364, MessageText(1648));
    SetDlgItemText(1371, MessageText(612));
    SetDlgItemText(1368, MessageText(665));
    SetDlgItemText(1369, MessageText(1368));
    for (int id = 1377; id <= 1381; ++id)
        SetDlgItemText(id, MessageText(1641));
    SetDlgItemText(OwaRestartWarning, MessageText(1650));
    // The warning in the interface font made bold.
    SetWeightedFont(*this, FW_BOLD, cBoldFont, {OwaRestartWarning});
    SetDlgItemText(IDOK, MessageText(561));
    SetDlgItemText(IDCANCEL, MessageText(545));
    if (cSkinned)
        SkinSetDialogSkin(m_hWnd, u"DialogTolvane");
    cWebmailKind.AddString(u"Outlook Web Access (Exchange 2007)");
    SetDlgItemText(1426, MessageText(4244));
    cWebmailKind.SetCurSel(0);
    if (!cKeepCurrentValues) {
        if (tvnSync::IProfile* profile = ActiveProfile()) {
            std::u16string type;
            profile->GetOWAAccount(cEmail, cAddress, cPassword, cLogin, cPort, type);
        }
        // Noted before 443 is filled in, so that a proposed port can be told from a stored one: an
        // empty port shows 443 and stays editable, while a stored 8443 is locked if locking is on.
        const bool defaultPort = cPort.empty();
        if (defaultPort)
            cPort = u"443";
        if (cLockFilledFields) {
            for (auto [id, value] : {std::pair{OwaEmail, &cEmail}, std::pair{OwaLogin, &cLogin},
                                     std::pair{OwaAddress, &cAddress}})
                if (!value->empty())
                    if (CWnd* edit = GetDlgItem(id))
                        edit->EnableWindow(FALSE);
            if (!defaultPort)
                if (CWnd* edit = GetDlgItem(OwaPort))
                    edit->EnableWindow(FALSE);
        }
    }
    if (CWnd* warning = GetDlgItem(OwaRestartWarning))
        warning->ShowWindow(cShowRestartWarning ? SW_SHOW : SW_HIDE);
    // The exchange at the top ran before the account was read; this one shows the loaded values.
    UpdateData(FALSE);
    return TRUE;
}

void OwaConfiguration::OnSelchangeWebmail() { UpdateData(TRUE); }

void OwaConfiguration::OnOK() {
    UpdateData(TRUE);
    if (cEmail.empty() || cLogin.empty() || cPort.empty() || cPassword.empty() || cAddress.empty() ||
        !FitsOptionFile(cPassword)) {
        ShowMessage(MessageText(4242), u"", 0, 0, 0);
        return;
    }
    tvnSync::IProfile* profile = ActiveProfile();
    if (profile == nullptr)
        return;
    HCURSOR previousCursor = SetCursor(LoadCursorW(nullptr, IDC_WAIT));
    OwaSettings before;
    // Must precede SetOWAAccount, or the snapshot would hold the new settings.
    profile->GetOWAAccount(before.email, before.url, before.password, before.login, before.port, before.type);
    profile->SetOWAAccount(cEmail, cAddress, cPassword, cLogin, cPort, u"");
    const std::u16string dataSource = GetDataSourceName();
    SetDataSourcePlaceholder(u"Exchange");
    // Keeps clicks and keys from starting a second OK or closing the dialog while the test runs.
    EnableWindow(FALSE);
    const bool connected = TestConnection();
    EnableWindow(TRUE);
    if (connected) {
        SetDataSourcePlaceholder(dataSource);
        SetCursor(previousCursor);
        EndDialog(IDOK);
        return;
    }
    // Restored before telling: an OK pressed while the message is up starts from the old settings,
    // and what it stores is not undone afterwards.
    profile->SetOWAAccount(before.email, before.url, before.password, before.login, before.port, before.type);
    // Built while the data source name is still Exchange, so a text using that placeholder names
    // Exchange; the former name returns only after the message is closed.
    ShowMessage(MessageText(88) + u" " + MessageText(4242), platform::Format(u"0x%X", OwaConnectionFailed), 0, 0, 0);
    SetDataSourcePlaceholder(dataSource);
    SetCursor(previousCursor);
}
