/*
 * Creates, edits and removes the POP3 accounts in the active profile's account storage. One dialog
 * serves three modes: a list with an editor, a single account and a password prompt; the mode must
 * be set before DoModal, because OnInitDialog arranges the controls for it. LoadAccount copies an
 * account into the members and shows it, while handlers read the edits with UpdateData(TRUE),
 * change members and write them back. Saving runs through ValidateAccount, SaveAccount and
 * StoreAccount, which looks the account up by name and inserts or updates it.
 */
#include "tessaro/ui/dialogs/pop_configuration.h"

#include "platform/text/encoding.h"
#include "platform/text/format.h"
#include "platform/ui/core/dialog.h"
#include "platform/ui/kits/skin_kit.h"
#include "platform/ui/mfc/data_exchange.h"
#include "tessaro/adaptors/browsers/browser_launch_facade.h"
#include "tessaro/controller/action_manager.h"
#include "tessaro/datasources/cdb.h"
#include "tessaro/items/folder.h"
#include "tessaro/items/super_item.h"
#include "tessaro/store/account_storage.h"
#include "tessaro/sync/mailer_profile.h"
#include "tessaro/sync/pop_account_from_profile.h"
#include "tessaro/sync/profile.h"
#include "tessaro/toolbox/conversions.h"
#include "tessaro/ui/dialogs/dialogs_common.h"
#include "tessaro/ui/dialogs/export_data.h"
#include "tessaro/ui/dialogs/smtp_configuration.h"
#include "tessaro/ui/framework/layout_utilities.h"

#include <algorithm>
#include <limits>
#include <list>
#include <utility>

namespace {

// Both distances are in design pixels; MoveBy, GrowBy and Vertical convert them at the point of
// use, so they must not be scaled beforehand.
constexpr int ShiftLeft = 225;
constexpr int CollapseHeight = 190;
// Shown and hidden as one group by OnMoreSettings.
constexpr int AdvancedControls[] = {1252, 1018, 1141, 1411, 1237, 1238, 1241, 1242, 1244, 1239, 1240, 1117};
// Connection types by list entry: Normal, SSL, TLS, Normal or TLS.
constexpr int TypeOfEntry[] = {0, 1, 3, 2};

// Account items hold narrow strings and the dialog UTF-16; texts cross between them through this
// pair.
std::string Narrow(const std::u16string& text) { return ToStoredText(text); }
std::u16string Wide(const std::string& text) { return FromStoredText(text); }

// The layout's moves are pixels of a dialog font with base units 6 by 13; a dialog whose
// font has other units moves by as much of its own, or its template's controls, laid out
// in dialog units, would land on each other (the Advanced Settings button over OK).
int Scaled(int pixels, int units, int designUnits) {
    // Half the divisor is added with the sign of the product, so that rounding is the same in both
    // directions. With units 8 against 6, 10 gives (80 + 3) / 6 = 13 and -10 gives -13; folding
    // and unfolding therefore cancel out exactly.
    const int product = pixels * units;
    return (product + (product < 0 ? -designUnits : designUnits) / 2) / designUnits;
}

int Horizontal(CWnd& dialog, int pixels) {
    // Four horizontal dialog units are one base width and eight vertical ones one base height, so
    // mapping this rectangle yields the font's own base units. If the mapping leaves no positive
    // width, the pixels are used unscaled.
    RECT units{0, 0, 4, 8};
    MapDialogRect(dialog.GetSafeHwnd(), &units);
    return units.right > 0 ? Scaled(pixels, units.right, 6) : pixels;
}

int Vertical(CWnd& dialog, int pixels) {
    RECT units{0, 0, 4, 8};
    MapDialogRect(dialog.GetSafeHwnd(), &units);
    return units.bottom > 0 ? Scaled(pixels, units.bottom, 13) : pixels;
}

// Takes design pixels and moves relative to the present position, so repeated calls add up. The
// rectangle is read in the parent's coordinates because MoveWindow expects those for a child
// window; a missing control is skipped.
void MoveBy(CWnd& dialog, int id, int dx, int dy) {
    dx = Horizontal(dialog, dx);
    dy = Vertical(dialog, dy);
    CWnd* control = dialog.GetDlgItem(id);
    RECT rect{};
    if (control == nullptr || !WindowRectInParent(control->GetSafeHwnd(), rect))
        return;
    control->MoveWindow(rect.left + dx, rect.top + dy, rect.right - rect.left, rect.bottom - rect.top);
}

// The top edge stays and only the height changes; a negative dy shrinks the control.
void GrowBy(CWnd& dialog, int id, int dy) {
    dy = Vertical(dialog, dy);
    CWnd* control = dialog.GetDlgItem(id);
    RECT rect{};
    if (control == nullptr || !WindowRectInParent(control->GetSafeHwnd(), rect))
        return;
    control->MoveWindow(rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top + dy);
}

void Show(CWnd& dialog, int id, bool show) {
    if (CWnd* control = dialog.GetDlgItem(id))
        control->ShowWindow(show ? SW_SHOW : SW_HIDE);
}

// Empty, negative or unreadable texts give 0; a number too long for the field gives 0 too.
int ParseNonNegative(const std::u16string& text) {
    int value = 0;
    // Nine digits give at most 999999999, which fits a 32-bit int, whereas ten could exceed
    // 2147483647.
    if (text.empty() || !IsDigitsOnly(text) || text.size() > 9)
        return 0;
    WStringToInt(text, value);
    return value < 0 ? 0 : value;
}

// The stored account of a name, written as UTF-8 or, by an older store, in the code page.
bool FindAccount(tvnDB::IAccountStorage& storage, const std::u16string& name, CPOPAccountItem& found) {
    // A hit is recognised by a non-empty account name, so a name left over from the caller would
    // count as one.
    found = CPOPAccountItem();
    storage.GetAccountByName(Narrow(name), found);
    if (!found.GetcAccountName().empty())
        return true;
    bool lossy = false;
    const std::string legacy = platform::Utf16ToWindows1252(name, &lossy);
    // The second lookup makes sense only if the code page holds the whole name and its bytes
    // differ. "Home" is the same in both encodings and stops here; "Büro" has two bytes for ü in
    // UTF-8 and one in Windows-1252, so it is looked up again.
    if (lossy || legacy == Narrow(name))
        return false;
    storage.GetAccountByName(legacy, found);
    return !found.GetcAccountName().empty();
}

std::u16string Decimal(int value) { return platform::Format(u"%d", value); }

} // namespace

BEGIN_MESSAGE_MAP(CPopConfiguration, CDialogFather)
ON_BN_CLICKED(PopRemove, &CPopConfiguration::OnRemove)
ON_BN_CLICKED(PopAdd, &CPopConfiguration::OnAdd)
ON_BN_CLICKED(PopBrowse, &CPopConfiguration::OnBrowse)
ON_WM_CLOSE()
ON_NOTIFY(NM_CLICK, PopAccountList, &CPopConfiguration::OnClickAccountList)
ON_BN_CLICKED(PopRemoveWhenTrashed, &CPopConfiguration::OnRemoveWhenTrashed)
ON_BN_CLICKED(PopRemoveAfter, &CPopConfiguration::OnRemoveAfter)
ON_BN_CLICKED(PopLeaveCopy, &CPopConfiguration::OnLeaveCopy)
ON_EN_UPDATE(PopDays, &CPopConfiguration::OnUpdateDays)
ON_BN_CLICKED(PopMoreSettings, &CPopConfiguration::OnMoreSettings)
ON_CBN_SELCHANGE(PopConnectionType, &CPopConfiguration::OnSelchangeConnectionType)
ON_BN_CLICKED(PopHelp, &CPopConfiguration::OnHelp)
ON_BN_CLICKED(PopGetDefault, &CPopConfiguration::OnGetDefaultSettings)
ON_EN_CHANGE(PopPort, &CPopConfiguration::OnChangePort)
END_MESSAGE_MAP()

CPopConfiguration::CPopConfiguration(CWnd* parent) : CDialogFather(PopTemplate, parent) {}

// Keeps the pointer, not a copy: SaveAccount writes the entered values back through it, so the
// account must outlive the dialog. SetMode can still turn the single mode set here into the
// password prompt.
CPopConfiguration::CPopConfiguration(CPOPAccountItem* account)
    : CDialogFather(PopTemplate, nullptr), cMode(PopModeSingle), cAccount(account) {
    if (account == nullptr)
        return;
    cLogin = Wide(account->GetcUserName());
    cPassword = Wide(account->GetcPassword());
    cServer = Wide(account->GetcServerName());
    cAccountName = Wide(account->GetcAccountName());
    cPort = account->GetcPort();
    cLeaveCopy = account->GetLeaveOnServer();
    cRemoveWhenTrashed = account->GetRemoveAfterTrash();
    // The period is stored in seconds; the division drops a partial day, and the unsigned cast
    // keeps the count from turning out negative.
    cDays = static_cast<int>(static_cast<unsigned>(account->GetRemoveAfterXDay()) / SecondsPerDay);
    cRemoveAfter = cDays > 0 ? 1 : 0;
    // Kept apart from the connection list because SaveAccount writes this value, not the list's
    // selection, in password mode.
    cStoredConnectionType = account->GetcSSL();
}

// Fetched anew for each operation and null without an active profile, so callers check it before
// use.
tvnDB::IAccountStorage* CPopConfiguration::Storage() const {
    tvnSync::IProfile* profile = ActiveProfile();
    return profile != nullptr ? profile->GetAccountStorage() : nullptr;
}

void CPopConfiguration::DoDataExchange(CDataExchange* exchange) {
    CDialogFather::DoDataExchange(exchange);
    DDX_Control(exchange, PopAccountList, cAccountList);
    DDX_Text(exchange, PopLogin, cLogin);
    DDX_Text(exchange, PopPassword, cPassword);
    DDX_Text(exchange, PopServer, cServer);
    DDX_Check(exchange, PopLeaveCopy, cLeaveCopy);
    DDX_Check(exchange, PopRemoveWhenTrashed, cRemoveWhenTrashed);
    DDX_Check(exchange, PopRemoveAfter, cRemoveAfter);
    // The days and the port are read by their own handlers; only written here.
    if (!exchange->m_bSaveAndValidate) {
        // The program's own writes are no typing: the days' update handler ignores them.
        const bool writing = std::exchange(cWriting, true);
        SetDlgItemText(PopDays, Decimal(cDays));
        // Puts back the former value instead of false, so that an exchange nested in another write
        // leaves the outer guard up.
        cWriting = writing;
        // Needs no guard: OnChangePort acts only on text that is not all digits.
        SetDlgItemText(PopPort, Decimal(cPort));
    } else {
        cDays = ParseNonNegative(GetDlgItemText(PopDays));
        const std::u16string port = GetDlgItemText(PopPort);
        // The text is kept as typed. When it is refused, cPort keeps its earlier number and only
        // cPortText lets ValidateAccount see the bad entry.
        cPortText = port;
        if (!port.empty() && IsAcceptedPort(port))
            cPort = ParseNonNegative(port);
        // Port 0 reaches no server: the connection's own port.
        if (cPort <= 0)
            ApplyDefaultPort();
    }
    DDX_Text(exchange, PopAccountName, cAccountName);
    DDX_Control(exchange, PopConnectionType, cConnectionType);
}

BOOL CPopConfiguration::OnInitDialog() {
    CDialogFather::OnInitDialog();
    cHelpButton.SubclassDlgItem(PopHelp, this);
    cHelpButton.SetupIconButton(512, 0, 32, 32, TRUE, FALSE);
    cOk.SubclassButton(nullptr, IDOK, this, cSkinned);
    cAddButton.SubclassButton(nullptr, PopAdd, this, cSkinned);
    cRemoveButton.SubclassButton(nullptr, PopRemove, this, cSkinned);
    cAccountList.InsertColumn(0, u"", LVCFMT_LEFT, 200);

    // The store's default inbox, unless the password prompt keeps the account's own.
    tvnDB::CDB* store = gActionManager != nullptr ? gActionManager->GetCurrentDB() : nullptr;
    std::u16string inboxId;
    std::u16string inboxName;
    // Both store calls report success as 0. If the folder itself cannot be found, its id is still
    // kept, with an empty name.
    if (store != nullptr && store->GetDefaultFolder(inboxId, 1) == 0 && !inboxId.empty()) {
        tvnItem::CSuperItem folder(tvnItem::kKindFolder);
        int state = 0;
        if (store->SearchItem(inboxId, &folder, &state, 1) == 0 && state == StoreFoundState)
            if (const auto* found = dynamic_cast<const tvnItem::CFolder*>(folder.GetItem()))
                inboxName = found->GetcNom();
    }
    cInboxId = inboxId;
    cInboxName = inboxName;
    Show(*this, 1253, false);
    Show(*this, PopConnectionType, true);
    Show(*this, 1411, true);
    // Has to follow the inbox lookup, whose name it displays, and precede any LoadAccount, because
    // it refills the connection list and selects the first entry.
    SetTexts();
    ArrangeForMode();
    OnMoreSettings();
    // The starting value for a new account; where LoadAccount runs below, the account's own
    // setting replaces it.
    cLeaveCopy = 1;
    if (cMode == PopModeList)
        FillAccountList();
    if (cMode == PopModePassword && cAccount != nullptr) {
        // Only the password is asked: everything else stays the account's own.
        LoadAccount(*cAccount);
        // LoadAccount leaves the default inbox in place when the account has none. Here the
        // account's own values are taken even if empty, so that saving the password does not
        // assign it an inbox.
        cInboxId = Wide(cAccount->GetInboxId());
        cInboxName = Wide(cAccount->GetInboxName());
        ShowReceiveIn(u"");
    }
    UpdateRemoveButton();
    UpdateData(FALSE);
    if (cSkinned)
        SkinSetDialogSkin(m_hWnd, u"DialogTolvane");
    // Five characters are enough for the highest port, 65535.
    if (CWnd* port = GetDlgItem(PopPort))
        port->SendMessage(EM_LIMITTEXT, 5);
    return TRUE;
}

void CPopConfiguration::SetTexts() {
    SetDlgItemText(1245, MessageText(1348));
    SetDlgItemText(1236, MessageText(1362));
    SetDlgItemText(1247, MessageText(1350));
    SetDlgItemText(1233, MessageText(1383));
    SetDlgItemText(1231, MessageText(1365));
    SetDlgItemText(1232, MessageText(1376));
    SetDlgItemText(1252, MessageText(1368));
    SetDlgItemText(1411, MessageText(1810));
    SetDlgItemText(1237, MessageText(1367));
    SetDlgItemText(PopLeaveCopy, MessageText(1364));
    SetDlgItemText(PopRemoveWhenTrashed, MessageText(1378));
    SetDlgItemText(PopRemoveAfter, MessageText(1379));
    SetDlgItemText(1239, MessageText(531));
    SetDlgItemText(PopBrowse, MessageText(312));
    SetDlgItemText(PopAdd, MessageText(919));
    SetDlgItemText(PopRemove, MessageText(55));
    SetDlgItemText(PopMoreSettings, MessageText(293));
    SetDlgItemText(PopGetDefault, MessageText(1809));
    SetDlgItemText(IDOK, MessageText(561));
    SetDlgItemText(PopPrompt, MessageText(769));
    // The order of these entries must match TypeOfEntry, which turns a list position into the
    // stored connection type.
    cConnectionType.ResetContent();
    cConnectionType.AddString(MessageText(825).c_str());
    cConnectionType.AddString(u"SSL");
    cConnectionType.AddString(u"TLS");
    cConnectionType.AddString(MessageText(1811).c_str());
    cConnectionType.SetCurSel(0);
    ShowReceiveIn(u"");
}

// Reads cInboxName, so a new inbox has to be assigned before the call.
void CPopConfiguration::ShowReceiveIn(const std::u16string& separator) {
    SetDlgItemText(PopReceiveIn, MessageText(1377) + separator + cInboxName);
}

// The moves are relative to the template's layout, so this may run only once for each window.
void CPopConfiguration::ArrangeForMode() {
    if (cMode == PopModePassword) {
        Show(*this, PopPrompt, true);
        Show(*this, PopMoreSettings, false);
        Show(*this, PopHelp, false);
        // These controls are also in the shared list below, so in password mode they end up 10
        // lower and 225 further left.
        for (int id : {1247, 1231, 1233, 1232, 1017, 1234, 1016, 1235, 1236, 1})
            MoveBy(*this, id, 0, 10);
        // The prompt is not in the shared list and therefore gets its shift to the left here.
        MoveBy(*this, PopPrompt, -ShiftLeft, -5);
    } else {
        Show(*this, PopPrompt, false);
    }
    if (cMode == PopModeSingle || cMode == PopModePassword) {
        // Hides the list side; the loop further down slides the editor into the space it leaves.
        for (int id : {PopAccountList, PopAdd, PopRemove, 1245})
            Show(*this, id, false);
        if (CWnd* name = GetDlgItem(PopAccountName))
            name->EnableWindow(TRUE);
        for (int id : {1236, 1233, 1247, 1231, 1232, 1252, 1018, 1411, 1141, 1017, 1016, 1234, 1235, 1237, 1238, 1241,
                       1242, 1244, 1239, 1240, 1117, 1})
            MoveBy(*this, id, -ShiftLeft, 0);
        MoveBy(*this, PopMoreSettings, 10, 0);
        MoveBy(*this, PopHelp, -ShiftLeft, 0);
        if (cMode == PopModeSingle) {
            RECT group{};
            RECT button{};
            // Lines the button up with the left edge of group 1236, which is why this has to
            // follow the loop that shifts the group.
            CWnd* getDefault = GetDlgItem(PopGetDefault);
            if (getDefault != nullptr && WindowRectInParent(GetDlgItem(1236)->GetSafeHwnd(), group) &&
                WindowRectInParent(getDefault->GetSafeHwnd(), button)) {
                getDefault->MoveWindow(group.left, button.top, button.right - button.left, button.bottom - button.top);
                getDefault->ShowWindow(SW_SHOW);
            }
        }
        RECT window{};
        GetWindowRect(&window);
        MoveWindow(window.left, window.top, window.right - window.left - Horizontal(*this, 220),
                   window.bottom - window.top);
        // Comes after the narrowing, so that the final width is what gets centred.
        CenterWindow();
    } else {
        Show(*this, PopGetDefault, false);
    }
}

// Switches between the folded and the full layout, with cCollapsed recording the present state.
// Each distance is applied with opposite signs in the two directions, so two calls bring the
// controls back to where they were. Another control below the advanced group would have to join
// the moved list, or the buttons would slide over it.
void CPopConfiguration::OnMoreSettings() {
    const bool collapsing = !cCollapsed;
    const int dy = collapsing ? -CollapseHeight : CollapseHeight;
    SetDlgItemText(PopMoreSettings, MessageText(collapsing ? 293 : 308));
    for (int id : AdvancedControls)
        Show(*this, id, !collapsing);
    std::vector<int> moved = {1, PopAdd, PopRemove, PopMoreSettings, PopHelp};
    // In list mode this button is hidden and takes no part in the layout.
    if (cMode != PopModeList)
        moved.push_back(PopGetDefault);
    for (int id : moved)
        MoveBy(*this, id, 0, dy);
    // The settings group changes by 52 only, while the account list and its frame change by the
    // full height.
    GrowBy(*this, 1236, collapsing ? -52 : 52);
    GrowBy(*this, 1245, dy);
    GrowBy(*this, PopAccountList, dy);
    RECT window{};
    GetWindowRect(&window);
    // Uses the same scaled distance as the buttons, so they keep their gap to the window's lower
    // edge.
    MoveWindow(window.left, window.top, window.right - window.left, window.bottom - window.top + Vertical(*this, dy));
    cCollapsed = collapsing;
}

// Overwrites the fields, so callers that must keep what was typed save it first. It selects in the
// connection list and writes the edits, and therefore needs the window and a filled list.
void CPopConfiguration::LoadAccount(CPOPAccountItem& account) {
    cLogin = Wide(account.GetcUserName());
    cPassword = Wide(account.GetcPassword());
    cAccountName = Wide(account.GetcAccountName());
    cServer = Wide(account.GetcServerName());
    cLeaveCopy = account.GetLeaveOnServer();
    cRemoveWhenTrashed = account.GetRemoveAfterTrash();
    cDays = static_cast<int>(static_cast<unsigned>(account.GetRemoveAfterXDay()) / SecondsPerDay);
    SetConnectionType(account.GetcSSL());
    // Must follow SetConnectionType, which sets the type's default port: an SSL account on port
    // 9950 would otherwise show 995.
    cPort = account.GetcPort();
    // An account without an inbox leaves the current inbox fields as they are.
    if (!account.GetInboxId().empty()) {
        cInboxName = Wide(account.GetInboxName());
        cInboxId = Wide(account.GetInboxId());
    }
    cRemoveAfter = cDays > 0 ? 1 : 0;
    ShowReceiveIn(u"");
    UpdateData(FALSE);
}

// Type 3 selects entry 2 and type 2 entry 3; an unlisted type falls back to entry 0. It also
// resets cPort, to 995 for type 1 and 110 for the others.
void CPopConfiguration::SetConnectionType(int type) {
    int entry = 0;
    for (int i = 0; i < 4; ++i)
        if (TypeOfEntry[i] == type)
            entry = i;
    cConnectionType.SetCurSel(entry);
    cPort = type == 1 ? 995 : 110;
}

// With no selection GetCurSel returns -1, which gives type 0 and keeps the index inside the table.
int CPopConfiguration::GetConnectionType() {
    const int entry = cConnectionType.GetCurSel();
    return entry >= 0 && entry < 4 ? TypeOfEntry[entry] : 0;
}

// Goes by the list's current selection, so the selection has to be made first. 995 is the standard
// port for POP3 over SSL, 110 the one for a plain connection.
void CPopConfiguration::ApplyDefaultPort() { cPort = GetConnectionType() == 1 ? 995 : 110; }

// Returns 1 for valid fields and 0 otherwise, and reports only the first problem found. The server
// is trimmed in the member but not in the edit, so a later UpdateData(TRUE) brings the spaces
// back. An empty password is accepted.
int CPopConfiguration::ValidateAccount(bool showMessages) {
    UpdateData(TRUE);
    cServer = TrimmedText(cServer);
    int message = 0;
    if (cAccountName.empty())
        message = cMode == PopModeSingle ? 1353 : 1671;
    else if (cServer.empty())
        message = 1360;
    else if (cLogin.empty())
        message = 1361;
    // The password prompt keeps the account's own server and port.
    else if (cMode != PopModePassword && cServer.find_first_of(u" \t") != std::u16string::npos)
        message = 1384;
    else if (cMode != PopModePassword && !IsAcceptedPort(cPortText))
        message = 372;
    if (message == 0)
        return 1;
    // The silent form serves OnAdd and OnClickAccountList, which save the fields if they are valid
    // and carry on if not.
    if (!showMessages)
        return 0;
    ShowMessage(MessageText(message), GetWindowText(), 0, 0, 0);
    return 0;
}

// Validates again after its own UpdateData, which has just reread the server untrimmed. The
// account is built from a fresh item, so a property not set below takes that item's default.
void CPopConfiguration::SaveAccount() {
    UpdateData(TRUE);
    if (ValidateAccount(true) != 0) {
        CPOPAccountItem account;
        account.SetcPort(cPort);
        account.SetcSSLFlag(cMode == PopModePassword ? cStoredConnectionType : GetConnectionType());
        account.SetcUserName(Narrow(cLogin));
        account.SetcPassword(Narrow(cPassword));
        account.SetcServerName(Narrow(cServer));
        account.SetcAccountName(Narrow(cAccountName));
        account.SetLeaveOnServer(cLeaveCopy);
        account.SetRemoveAfterTrash(cRemoveWhenTrashed);
        account.SetRemoveAfterXDay(tvnSync::KeepSeconds(cDays));
        account.SetInboxName(Narrow(cInboxName));
        account.SetInboxId(Narrow(cInboxId));
        int isNew = 0;
        // Passes the entered values back to whoever opened the dialog for one account.
        if (StoreAccount(cAccountName, account, isNew) != 0 && cAccount != nullptr)
            *cAccount = account;
    }
    UpdateRemoveButton();
}

// Returns 2 when the user declines to replace an account of the same name, otherwise 1. isNew is
// set only when something is inserted or updated.
int CPopConfiguration::StoreAccount(const std::u16string& name, const CPOPAccountItem& account, int& isNew) {
    int result = 1;
    tvnDB::IAccountStorage* storage = Storage();
    if (!name.empty() && storage != nullptr) {
        CPOPAccountItem found;
        if (!FindAccount(*storage, name, found)) {
            isNew = 1;
            storage->InsertAccount(account);
        } else {
            // Only the single mode asks before replacing; the other modes take 6, the answer that
            // lets the update go ahead.
            const int answer = cMode == PopModeSingle ? ShowMessage(MessageText(1349), u"", 4, 0, 0) : 6;
            if (answer == 6) {
                isNew = 0;
                // An account stored under its code-page name goes, so that it is not kept twice.
                if (found.GetcAccountName() != Narrow(name)) {
                    storage->RemoveAccount(&found);
                    storage->InsertAccount(account);
                } else {
                    storage->UpdateAccount(account);
                }
            } else {
                result = 2;
            }
        }
    }
    // Runs whichever branch was taken, including after a refusal.
    if (tvnSync::IProfile* profile = ActiveProfile())
        profile->SaveModifications();
    return result;
}

// Goes by the stored accounts, not by the rows shown; without a storage the list stays empty and
// the button is disabled.
void CPopConfiguration::UpdateRemoveButton() {
    std::list<CPOPAccountItem> accounts;
    if (tvnDB::IAccountStorage* storage = Storage())
        storage->GetListPOPAccount(accounts);
    if (CWnd* remove = GetDlgItem(PopRemove))
        remove->EnableWindow(!accounts.empty());
}

// Puts the first account into the fields and adds a row for each. Existing rows are not cleared,
// so a refill needs DeleteAllItems first. The row text is the key by which OnClickAccountList and
// OnRemove find the account again.
void CPopConfiguration::FillAccountList() {
    std::list<CPOPAccountItem> accounts;
    if (tvnDB::IAccountStorage* storage = Storage())
        storage->GetListPOPAccount(accounts);
    if (!accounts.empty())
        LoadAccount(accounts.front());
    int index = 0;
    for (const CPOPAccountItem& account : accounts)
        cAccountList.InsertItem(index++, Wide(const_cast<CPOPAccountItem&>(account).GetcAccountName()).c_str());
}

void CPopConfiguration::OnOK() {
    UpdateData(TRUE);
    // Checked here before SaveAccount, so that a bad field gives one message and leaves the dialog
    // open.
    if (ValidateAccount(true) == 0)
        return;
    SaveAccount();
    EndDialog(IDOK);
}

void CPopConfiguration::OnAdd() {
    // Saves valid edits first, because the refill below loads the first account over them.
    if (ValidateAccount(false) != 0)
        SaveAccount();
    // The cast picks the constructor taking a parent; a bare nullptr would fit the account one
    // equally well.
    CPopConfiguration single(static_cast<CWnd*>(nullptr));
    single.SetMode(PopModeSingle);
    if (single.DoModal() == IDOK) {
        cAccountList.DeleteAllItems();
        FillAccountList();
    }
    UpdateRemoveButton();
}

void CPopConfiguration::OnClickAccountList(NMHDR*, LRESULT* result) {
    *result = 0;
    // The fields still hold the account shown before the click, so they are saved before the
    // clicked one replaces them.
    if (ValidateAccount(false) != 0)
        SaveAccount();
    const int selected = cAccountList.GetNextItem(-1, LVNI_SELECTED);
    tvnDB::IAccountStorage* storage = Storage();
    // A click beside the rows leaves nothing selected, and the fields stay as they are.
    if (selected < 0 || storage == nullptr)
        return;
    CPOPAccountItem found;
    if (FindAccount(*storage, cAccountList.GetItemText(selected, 0), found))
        LoadAccount(found);
}

void CPopConfiguration::OnRemove() {
    tvnDB::IAccountStorage* storage = Storage();
    if (cAccountList.GetSelectedCount() != 1 || storage == nullptr) {
        ShowMessage(MessageText(562), u"", 0, 0, 0);
        return;
    }
    const int selected = cAccountList.GetNextItem(-1, LVNI_SELECTED);
    CPOPAccountItem found;
    // A row whose account cannot be found stays in the list.
    if (!FindAccount(*storage, cAccountList.GetItemText(selected, 0), found))
        return;
    cAccountList.DeleteItem(selected);
    storage->RemoveAccount(&found);
    // Loading an empty item clears the removed account from the fields, so a later save does not
    // store it again.
    CPOPAccountItem empty;
    LoadAccount(empty);
    UpdateData(FALSE);
    UpdateRemoveButton();
}

void CPopConfiguration::OnLeaveCopy() {
    UpdateData(TRUE);
    // Without a copy on the server there is nothing to remove later, so the dependent settings are
    // cleared with it.
    if (cLeaveCopy == 0) {
        cRemoveWhenTrashed = 0;
        cRemoveAfter = 0;
        cDays = 0;
    }
    UpdateData(FALSE);
}

void CPopConfiguration::OnRemoveWhenTrashed() {
    UpdateData(TRUE);
    // The reverse dependency: removal from the server presupposes a copy left there.
    cLeaveCopy = 1;
    UpdateData(FALSE);
}

void CPopConfiguration::OnRemoveAfter() {
    UpdateData(TRUE);
    cLeaveCopy = 1;
    // Ticking the box proposes 10 days and clearing it sets 0, the value that loading an account
    // shows as an unticked box.
    cDays = cRemoveAfter != 0 ? 10 : 0;
    UpdateData(FALSE);
}

void CPopConfiguration::OnUpdateDays() {
    // Without this, showing an account with 0 days would tick both boxes.
    if (cWriting)
        return;
    std::u16string typed = GetDlgItemText(PopDays);
    if (typed.size() > 49)
        typed.resize(49);
    const int days = ParseNonNegative(typed);
    // Only the boxes are written back: writing the edit would raise this update again.
    UpdateData(TRUE);
    // Set after the read above, which would otherwise overwrite the members with the old state of
    // the boxes.
    cDays = days;
    cRemoveAfter = 1;
    cLeaveCopy = 1;
    // CheckDlgButton sends no click notification, so OnRemoveAfter does not run and replace the
    // typed days with 10.
    CheckDlgButton(PopRemoveAfter, BST_CHECKED);
    CheckDlgButton(PopLeaveCopy, BST_CHECKED);
}

void CPopConfiguration::OnChangePort() {
    std::u16string typed = GetDlgItemText(PopPort);
    if (typed.size() > 10)
        typed.resize(10);
    // Typing "11a" with SSL selected puts 995 in the edit. That write raises this handler again,
    // but the text is then all digits and the second pass ends here.
    if (!IsDigitsOnly(typed)) {
        ApplyDefaultPort();
        SetDlgItemText(PopPort, Decimal(cPort));
    }
}

void CPopConfiguration::OnSelchangeConnectionType() {
    // Reads the edits first, so that the write below changes the port but keeps the other typed
    // values.
    UpdateData(TRUE);
    ApplyDefaultPort();
    UpdateData(FALSE);
}

void CPopConfiguration::OnBrowse() {
    // Brings the typed values into the members before the final UpdateData(FALSE) writes them
    // back.
    UpdateData(TRUE);
    CExportData chooser(ExportPersonalData, ExportModeFolderChoice, nullptr);
    if (chooser.DoModal() != IDOK)
        return;
    cInboxId = chooser.GetChosenFolderId();
    cInboxName = chooser.GetChosenFolderName();
    ShowReceiveIn(u" ");
    UpdateData(FALSE);
}

void CPopConfiguration::OnHelp() { CDefaultBrowser::LaunchBrowser(HelpLink(u"help_pop", ActiveProfile())); }

// Fills the fields from the mail client chosen in the profile's sync options; nothing is stored
// until the user saves. If the profile, its options, the reader or a display name is missing, the
// fields stay unchanged.
void CPopConfiguration::OnGetDefaultSettings() {
    tvnSync::IProfile* profile = ActiveProfile();
    if (profile == nullptr || profile->GetSyncOption() == nullptr)
        return;
    std::unique_ptr<tvnSync::CMailerProfile> reader =
        tvnSync::MailClientReaderOf(profile->GetSyncOption()->GetSyncOutlook());
    if (reader == nullptr || reader->GetDisplayName().empty())
        return;
    CPOPAccountItem account;
    account.SetcAccountName(Narrow(reader->GetDisplayName()));
    account.SetcServerName(Narrow(reader->GetPOP3_Server()));
    int port = 0;
    WStringToInt(reader->GetPOP3_Port(), port);
    account.SetcPort(port);
    account.SetcUserName(Narrow(reader->GetPOP3_User()));
    // Only types 0 and 1 can come from here; the TLS types have to be chosen by hand.
    account.SetcSSLFlag(reader->GetPOP3_UseSSL() == u"1" ? 1 : 0);
    account.SetLeaveOnServer(reader->GetPOP3_LeaveOnServer() ? 1 : 0);
    account.SetRemoveAfterTrash(reader->GetPOP3_DeleteOnDeleteTrash() ? 1 : 0);
    account.SetRemoveAfterXDay(tvnSync::KeepSeconds(reader->GetPOP3_DeleteAfterNDays()));
    LoadAccount(account);
    cAccountList.InsertItem(0, reader->GetDisplayName().c_str());
}

void CPopConfiguration::OnClose() {
    // The default close sends the command of identifier 2, which is Remove here.
    UnregisterObservers();
    // Ends with IDCANCEL, so OnAdd leaves its list alone when the nested dialog is closed this
    // way.
    EndDialog(IDCANCEL);
}
