/*
 * Runs the mail options page: the mail program to synchronise with, the kinds of items, their
 * folders, and the age and size limits. DoDataExchange moves values between controls and members,
 * and the handlers write the members into the option set at once, so cancelling has to undo them.
 * A new program goes from OnProgramChange through one of the OnRadio methods to SwitchDBSource,
 * which changes the source, refills the tree and switches the supported kinds on. OnOk saves
 * through OnNext and keeps the page open when saving fails. Guard members stop handlers from
 * running into each other.
 */
#include "tessaro/ui/setup/mail_options_page.h"

#include "platform/ui/core/input_state.h"
#include "platform/ui/core/window_tree.h"
#include "platform/ui/kits/skin_kit.h"
#include "platform/ui/mfc/data_exchange.h"
#include "platform/text/encoding.h"
#include "tessaro/app_services/application.h"
#include "catalogue/placeholders/catalogue_placeholders.h"
#include "tessaro/app_services/localization.h"
#include "tessaro/controller/action_manager.h"
#include "tessaro/interfaces/windows_manager.h"
#include "tessaro/sync/profile.h"
#include "tessaro/sync/profile_sync_option.h"
#include "tessaro/sync/sync_rules.h"
#include "tessaro/ui/dialogs/dialogs_common.h"
#include "tessaro/ui/dialogs/owa_configuration.h"

#include <algorithm>
#include <limits>

namespace {

constexpr int kPrograms = 1425;
// OnNext's answer when the options did not reach the disk: the page stays open.
constexpr int NotSaved = -1;
constexpr int kMailTree = 1431;
constexpr int kMail = 1415, kMailAge = 1416, kMailDays = 1411, kMailDaysUnit = 1442;
constexpr int kMailSize = 1419, kMailSizeValue = 1412, kUnits = 1420;
// The largest mail size limit that UpdateMailSizeFilter lets through.
constexpr std::uint64_t kMaxMailSizeBytes = 0xFFFFFFFFULL;
constexpr int kContacts = 1421, kCalendar = 1422, kCalendarAge = 1015, kCalendarDays = 1413, kCalendarUnit = 1443;
constexpr int kTasks = 1423, kNotes = 1424, kPosts = 1426;
constexpr int kOk = 1434, kCancel = 1435;
constexpr int kExchangeSettings = 1440;
// The sum of the kind bits used throughout the page: 2 mail, 4 contacts, 32 notes, 64 calendar and
// 128 tasks. Posts, 0x4000, are not part of it; they have a switch but no folder checks of their
// own.
constexpr int kKindsOfMailPrograms = 230;

// Ids that the dialog doesn't have are skipped.
void Show(CWnd& dialog, std::initializer_list<int> ids, bool show) {
    for (int id : ids)
        if (CWnd* item = dialog.GetDlgItem(id))
            item->ShowWindow(show ? SW_SHOW : SW_HIDE);
}

} // namespace

BEGIN_MESSAGE_MAP(COptionsDialogv2, COptionPage)
    ON_CBN_SELCHANGE(kPrograms, &COptionsDialogv2::OnProgramChange)
    ON_BN_CLICKED(kOk, &COptionsDialogv2::OnOk)
    ON_BN_CLICKED(kExchangeSettings, &COptionsDialogv2::OnExchangeSettings)
    ON_BN_CLICKED(kCancel, &COptionsDialogv2::OnCancelButton)
    ON_BN_CLICKED(kMail, &COptionsDialogv2::OnCheckMail)
    ON_BN_CLICKED(kContacts, &COptionsDialogv2::OnCheckContacts)
    ON_BN_CLICKED(kCalendar, &COptionsDialogv2::OnCheckCalendar)
    ON_BN_CLICKED(kTasks, &COptionsDialogv2::OnCheckTasks)
    ON_BN_CLICKED(kNotes, &COptionsDialogv2::OnCheckNotes)
    ON_BN_CLICKED(kPosts, &COptionsDialogv2::OnCheckPosts)
    ON_BN_CLICKED(kMailAge, &COptionsDialogv2::OnMailAgeFilter)
    ON_BN_CLICKED(kMailSize, &COptionsDialogv2::OnMailSizeFilter)
    ON_BN_CLICKED(kCalendarAge, &COptionsDialogv2::OnCalendarAgeFilter)
    ON_EN_CHANGE(kMailDays, &COptionsDialogv2::OnEditChange)
    ON_EN_CHANGE(kMailSizeValue, &COptionsDialogv2::OnEditChange)
    ON_EN_CHANGE(kCalendarDays, &COptionsDialogv2::OnEditChange)
    ON_NOTIFY(NM_CLICK, kMailTree, &COptionsDialogv2::OnTreeClick)
    ON_NOTIFY(TVN_ITEMEXPANDINGW, kMailTree, &COptionsDialogv2::OnTreeItemExpanding)
    ON_WM_CLOSE()
END_MESSAGE_MAP()

COptionsDialogv2::COptionsDialogv2(CEventUserSync*, bool programChoiceAllowed, bool sourcePc, bool embedded,
                                   bool webAccessConfigured, CWnd* parent)
    : COptionPage(IDD, parent), cProgramChoiceAllowed(programChoiceAllowed), cSourcePc(sourcePc),
      cEmbedded(embedded) {
    cWebAccessConfigured = webAccessConfigured;
    // Without an option set the members keep their defaults. The size limit is missing from this
    // list because InitSizeFilter derives its number and unit from the stored bytes.
    if (cOptions) {
        cNotes = cOptions->GetSyncNotes();
        cPosts = cOptions->GetSyncPost();
        cTasks = cOptions->GetSyncTask();
        cMail = cOptions->GetSyncMail();
        cCalendar = cOptions->GetSyncCalendar();
        cContacts = cOptions->GetSyncContact();
        cMailAgeOn = cOptions->GetUseMailAgeFilter();
        cCalendarAgeOn = cOptions->GetUseCalendarAgeFilter();
        cCalendarDays = cOptions->GetCalendarAgeFilter();
        cMailDays = cOptions->GetMailAgeFilter();
        cMailSizeOn = cOptions->GetUseMailSizeFilter();
        cOptions->SetSyncAttached(true);
    }
}

// Runs in both directions. The three numbers travel as text: when loading, the texts made here go
// to the controls; when saving, they are overwritten with the user's input and parsed below.
void COptionsDialogv2::DoDataExchange(CDataExchange* exchange) {
    COptionPage::DoDataExchange(exchange);
    DDX_Check(exchange, kCalendar, cCalendar);
    DDX_Check(exchange, kContacts, cContacts);
    DDX_Check(exchange, kMail, cMail);
    DDX_Check(exchange, kNotes, cNotes);
    DDX_Check(exchange, kPosts, cPosts);
    DDX_Check(exchange, kTasks, cTasks);
    DDX_Check(exchange, kMailAge, cMailAgeOn);
    DDX_Check(exchange, kMailSize, cMailSizeOn);
    DDX_Check(exchange, kCalendarAge, cCalendarAgeOn);
    std::u16string size = platform::Utf8ToUtf16(std::to_string(cMailSizeValue));
    std::u16string mailDays = platform::Utf8ToUtf16(std::to_string(cMailDays));
    std::u16string calendarDays = platform::Utf8ToUtf16(std::to_string(cCalendarDays));
    DDX_Text(exchange, kMailSizeValue, size);
    DDX_Text(exchange, kMailDays, mailDays);
    DDX_Text(exchange, kCalendarDays, calendarDays);
    if (exchange->m_bSaveAndValidate) {
        // Leading digits; a text without a number counts as 0.
        const auto number = [](const std::u16string& text) {
            std::int64_t value = 0;
            // Eighteen digits fit into 64 signed bits, so the sum can't overflow. "12abc" gives
            // 12, while "abc" and "-5" give 0.
            for (char16_t c : text.substr(0, 18)) {
                if (c < u'0' || c > u'9')
                    break;
                value = value * 10 + (c - u'0');
            }
            return value;
        };
        // Days beyond what the option file's 32 bits hold keep its largest value.
        const auto days = [&](const std::u16string& text) {
            const std::int64_t value = number(text);
            // The flag is only ever raised here, so a second field in range doesn't hide that the
            // first was cut. Entering 3000000000 days gives 2147483647 and raises it;
            // UpdateMailSizeFilter lowers it after showing the kept values.
            cValueClamped = cValueClamped || value > std::numeric_limits<std::int32_t>::max();
            return static_cast<int>(std::min<std::int64_t>(value, std::numeric_limits<std::int32_t>::max()));
        };
        cMailSizeValue = number(size);
        cMailDays = days(mailDays);
        cCalendarDays = days(calendarDays);
    }
}

// The order counts: the controls are attached before they are filled, FillTree sets the source
// that HideUnsupportedKinds asks for its kinds, and the unit texts exist before InitSizeFilter
// lists them.
BOOL COptionsDialogv2::OnInitDialog() {
    COptionPage::OnInitDialog();
    // Kept so that RestoreAndEnd can put the program back after the user has tried others.
    cProgramAtOpening = cOptions ? cOptions->GetSyncOutlook() : 0;
    const bool french = GetLocalization().GetLanguage() == 2;
    cUnitTexts[0] = french ? u"Ko" : u"KB";
    cUnitTexts[1] = french ? u"Mo" : u"MB";
    cUnitTexts[2] = french ? u"Go" : u"GB";
    Show(*this, {1293, 1146}, false);
    ModifyChildrenAlignement(false);
    cTree.SubclassDlgItem(kMailTree, this);
    cUnits.SubclassDlgItem(kUnits, this);
    cPrograms.SubclassDlgItem(kPrograms, this);
    SetWindowText(MessageText(657));
    SetDlgItemText(1430, MessageText(657));
    SetDlgItemText(kExchangeSettings, MessageText(293));
    ShowFoldersCaption();
    SetDlgItemText(1414, MessageText(1688));
    SetDlgItemText(kMail, MessageText(1092));
    SetDlgItemText(kMailAge, MessageText(1794));
    SetDlgItemText(kMailDaysUnit, MessageText(531));
    SetDlgItemText(kMailSize, MessageText(1668));
    SetDlgItemText(kContacts, MessageText(1072));
    SetDlgItemText(kCalendar, MessageText(1065));
    SetDlgItemText(kCalendarAge, MessageText(1794));
    SetDlgItemText(kCalendarUnit, MessageText(531));
    SetDlgItemText(kTasks, MessageText(1097));
    SetDlgItemText(kNotes, MessageText(1094));
    SetDlgItemText(kPosts, MessageText(4245));
    SetDlgItemText(1035, MessageText(1064));
    SetDlgItemText(kOk, MessageText(561));
    SetDlgItemText(kCancel, MessageText(545));
    // An embedded page has no confirming buttons of its own; EnableConfirm keeps OK disabled for
    // it too.
    if (cEmbedded) {
        Show(*this, {kOk, kCancel}, false);
        EnableControls(*this, {kOk, kCancel}, false);
    }
    // A source that fails to open is reported, but the page still opens so that another program
    // can be chosen.
    if (const int error = FillTree(); error != 0)
        WarnUser(error, 0);
    UpdateSpace(true);
    HideUnsupportedKinds();
    EnableControls(*this, {kPosts}, cMail != 0);
    InitSizeFilter();
    // With the choice locked, the combo stays usable in one case: no program is set yet and the
    // source is this PC.
    if (!cProgramChoiceAllowed && (cProgramAtOpening != 0 || !cSourcePc))
        EnableControls(*this, {kPrograms}, false);
    FillMailerCombo();
    // Outlook reaching an Exchange server shows as Exchange.
    SelectProgram(cProgramAtOpening == 1 && cOptions && cOptions->GetSyncExchange(0) != 0 ? 4 : cProgramAtOpening);
    // FillTree shows the tree in every case, so it is hidden again when no program is chosen.
    if (cProgramAtOpening == 0)
        cTree.ShowWindow(SW_HIDE);
    SkinSetWindowSkin(m_hWnd, u"DialogTolvane");
    CenterWindow();
    // Needs the selected row, so it follows SelectProgram.
    UpdateMailerIcons();
    ManageFilters();
    UpdateData(FALSE);
    return TRUE;
}

// An open source is asked for its kinds; without one the mask follows from the program code in the
// option set, and without an option set it is 0.
DWORD COptionsDialogv2::SupportMask() {
    DWORD mask = 0;
    if (cFolderSource)
        cFolderSource->GetSupportMask(mask);
    else if (cOptions)
        mask = ActionManager::GetSupportMask_DB(cOptions->GetSyncOutlook());
    return mask;
}

// 0 covers three cases: an item that isn't found, one that isn't a folder, and a folder without a
// type. OnCheckItem lets type 0 match the kind being switched on.
int COptionsDialogv2::ItemType(HTREEITEM item) const {
    tvnItem::CSuperItem folder(tvnItem::kKindFolder);
    if (cTree.FindNode(item, folder) != 0)
        return 0;
    const auto* data = dynamic_cast<const tvnItem::CFolder*>(folder.GetItem());
    return data ? data->GetcItemType() : 0;
}

void COptionsDialogv2::ShowFoldersCaption() {
    // The folders' group names the program they come from, as the main window's texts do.
    const int code = cOptions ? cOptions->GetSyncOutlook() : 0;
    SetDataSourceName(code == 2   ? u"Outlook Express"
                      : code == 3 ? u"Windows Mail"
                      : code == 4 ? u"Exchange"
                                  : u"Outlook");
    // Fetched after SetDataSourceName, because the caption names the program set there.
    SetDlgItemText(1432, MessageText(1095));
}

// Chooses the source and rebuilds the tree, answering the code of a failed opening or 0. Having no
// source isn't an error in itself: cFolderSource is then null and the tree stays empty or shows
// "Unavailable".
int COptionsDialogv2::FillTree() {
    SetFreeSpace();
    const int code = cOptions ? cOptions->GetSyncOutlook() : 0;
    int error = 0;
    cFolderSource = nullptr;
    // The mail database is used when the PC is the source or Exchange is set; otherwise the
    // folders come from the current database.
    if ((cOptions && cOptions->isSourcePC()) || cSourcePc || (cOptions && cOptions->GetSyncExchange(0) != 0)) {
        if (code != 0 && gActionManager) {
            // A mail database that is already there is reused; a new one is requested only when
            // there is none.
            cFolderSource = gActionManager->GetMailDB();
            if (cFolderSource == nullptr)
                error = gActionManager->GetcMAPIDB(&cFolderSource, true);
        }
    } else if (gActionManager) {
        cFolderSource = gActionManager->GetCurrentDB();
    }
    cTree.DeleteAllItems();
    if (error == 0 && cFolderSource != nullptr)
        cTree.Build_Tree(cFolderSource, gActionManager ? gActionManager->GetCurrentDB() : cFolderSource, 0, 0, cOptions,
                         kKindsOfMailPrograms, 0);
    else if (cProgramChoiceAllowed)
        cTree.InsertItem(u"Unavailable", TVI_ROOT, TVI_LAST);
    // Collects the kinds whose box is off. With contacts and tasks off the mask is 4 | 128 = 132,
    // and the tree refreshes its folder checks for just those kinds.
    int cleared = 0;
    for (auto [flag, kind] : {std::pair{cMail, 2}, std::pair{cContacts, 4}, std::pair{cNotes, 32},
                              std::pair{cCalendar, 64}, std::pair{cTasks, 128}})
        if (!flag)
            cleared |= kind;
    if (cleared)
        cTree.RefreshFolderChecks(cleared);
    cTree.ShowWindow(SW_SHOW);
    return error;
}

void COptionsDialogv2::HideUnsupportedKinds() {
    const DWORD mask = SupportMask();
    Show(*this, {kMail, kPosts}, (mask & 2) != 0);
    Show(*this, {kContacts}, (mask & 4) != 0);
    Show(*this, {kNotes}, (mask & 32) != 0);
    // Posts need two bits: they were shown with mail above and are hidden again here unless 0x4000
    // is supported too. The order of the two steps matters.
    if ((mask & 0x4000) == 0)
        Show(*this, {kPosts}, false);
    Show(*this, {kTasks}, (mask & 128) != 0);
    Show(*this, {kCalendar, kCalendarAge, kCalendarDays, kCalendarUnit}, (mask & 64) != 0);
    // What the source lacks is hidden, but what the policy forbids stays visible and is disabled.
    if (cDefaults) {
        const tvnSync::CEmailPolicy& policy = cDefaults->GetEmailPolicy();
        for (auto [id, kind] : {std::pair{kMail, 2}, std::pair{kContacts, 4}, std::pair{kNotes, 32},
                                std::pair{kPosts, 0x4000}, std::pair{kTasks, 128}, std::pair{kCalendar, 64}})
            if (!policy.CanSyncKind(kind))
                EnableControls(*this, {id}, false);
    }
}

// The entries depend on policy and Windows version, so a row number says nothing by itself and
// cRowToProgram gives its program code. If only Windows Mail is allowed and Windows is newer, rows
// 0, 1 and 2 stand for codes 0, 3 and 4.
void COptionsDialogv2::FillMailerCombo() {
    cPrograms.ResetContent();
    cRowToProgram.clear();
    const int current = cOptions ? cOptions->GetSyncOutlook() : 0;
    const tvnSync::CEmailPolicy* policy = cOptions ? &cOptions->GetEmailPolicy() : nullptr;
    IApplication* application = GetApplication();
    const bool xp = application && application->GetWindowsVersion() == 1;
    const auto add = [&](const std::u16string& text, int code) {
        const int row = cPrograms.AddString(reinterpret_cast<LPCWSTR>(text.c_str()));
        cRowToProgram[row] = code;
    };
    add(MessageText(832), 0);
    // Here and below, the current program is listed even when the policy excludes it, so that
    // SelectProgram can still find it.
    if ((policy && policy->IsOutlookAllowed()) || current == 1)
        add(u"Outlook", 1);
    if ((policy && policy->IsOutlookExpressAllowed() && xp) || current == 2)
        add(u"Outlook Express", 2);
    if ((policy && policy->IsWindowsMailAllowed() && !xp) || current == 3)
        add(u"Windows Mail", 3);
    add(MessageText(1812), 4);
}

// Answers the program code of the selected row. With no selection it takes row 0, which
// FillMailerCombo fills with code 0, no program.
int COptionsDialogv2::UpdateMailerIcons() {
    if (cPrograms.GetCurSel() < 0)
        cPrograms.SetCurSel(0);
    const int code = cRowToProgram[cPrograms.GetCurSel()];
    Show(*this, {1437}, code == 1);
    Show(*this, {1436}, code == 2);
    Show(*this, {1439}, code == 3);
    Show(*this, {1438}, code == 4);
    EnableControls(*this, {kExchangeSettings}, code == 4);
    return code;
}

// Moves the page to another program and answers the code of the switch. Afterwards the supported
// and permitted kinds are all switched on, whatever was chosen for the previous program; code 0 or
// a failure clears the folder checks and hides the tree instead.
int COptionsDialogv2::SwitchDBSource(int code) {
    // A switch to the code already held does nothing and answers 0. Reconnecting to the same
    // program therefore has to go through another code first.
    if (cOptions == nullptr || gActionManager == nullptr || code == cOptions->GetSyncOutlook())
        return 0;
    IWindowsManager* windows = RegisteredWindowsManager();
    // The wait window is taken down at the end of the method, so no return may be added in between
    // without hiding it.
    if (windows)
        windows->ShowPleaseWait(788);
    int result = gActionManager->Switch_cMAPIDB(code);
    // Everything is hidden first; the blocks below bring back only what the new source supports
    // and the policy permits.
    Show(*this, {kNotes, kTasks, kCalendar, kMail, kPosts, kContacts, kMailAge, kMailDays, kMailSize,
                 kMailSizeValue, kUnits, kCalendarAge, kCalendarDays},
         false);
    ShowFoldersCaption();
    if (result == 0 && code != 0) {
        FillTree();
        cTree.ShowWindow(SW_SHOW);
        // Asked after FillTree, which sets the source that answers.
        const DWORD mask = SupportMask();
        const tvnSync::CEmailPolicy* policy = cDefaults ? &cDefaults->GetEmailPolicy() : nullptr;
        const auto allowed = [&](int kind) { return (mask & kind) != 0 && (!policy || policy->CanSyncKind(kind)); };
        if (allowed(2)) {
            Show(*this, {kMail, kMailAge, kMailDays, kMailSize, kMailSizeValue, kUnits}, true);
            // Setting a box from code sends no click message, so OnCheckItem is called by hand to
            // read the box, update the option set and check the folders.
            CheckDlgButton(kMail, BST_CHECKED);
            OnCheckItem(2, false);
        }
        for (auto [id, kind] : {std::pair{kContacts, 4}, std::pair{kTasks, 128}, std::pair{kNotes, 32}}) {
            if (allowed(kind)) {
                Show(*this, {id}, true);
                CheckDlgButton(id, BST_CHECKED);
                OnCheckItem(kind, false);
            }
        }
        if (allowed(64)) {
            Show(*this, {kCalendar, kCalendarAge, kCalendarDays}, true);
            CheckDlgButton(kCalendar, BST_CHECKED);
            OnCheckItem(64, false);
        }
        if (allowed(0x4000)) {
            Show(*this, {kPosts}, true);
            OnCheckItem(0x4000, false);
            cOptions->SetSyncPost(true);
        } else {
            cOptions->SetSyncPost(false);
        }
    } else {
        // Nothing remains to choose from: the folder checks of the five kinds are refreshed, and
        // dropping the source makes OnCheckItem treat the kinds as off.
        cTree.RefreshFolderChecks(kKindsOfMailPrograms);
        cTree.ShowWindow(SW_HIDE);
        cFolderSource = nullptr;
    }
    UpdateSpace(false);
    UpdateData(TRUE);
    if (windows)
        windows->HidePleaseWait();
    return result;
}

void COptionsDialogv2::OnProgramChange() {
    // The handlers below reselect rows and may refill the combo; a change reported meanwhile is
    // dropped.
    if (cSelectionGuard)
        return;
    cSelectionGuard = 1;
    const int code = UpdateMailerIcons();
    if (code == 1)
        OnRadioOutlook();
    else if (code == 2 || code == 3)
        OnRadioExpress();
    else if (code == 4)
        OnRadioOWA();
    else
        OnRadioNone();
    // Done a second time because a failed switch may have moved the selection to another row.
    UpdateMailerIcons();
    cSelectionGuard = 0;
}

// A program that isn't in the list falls back to row 0, no program.
void COptionsDialogv2::SelectProgram(int code) {
    for (const auto& [row, program] : cRowToProgram)
        if (program == code) {
            cPrograms.SetCurSel(row);
            return;
        }
    cPrograms.SetCurSel(0);
}

void COptionsDialogv2::OnRadioOutlook() {
    // Exchange mode is cleared before the switch, because FillTree takes it into account when
    // choosing the source.
    if (cOptions)
        cOptions->SetSyncExchange(0);
    if (const int result = SwitchDBSource(1); result != 0) {
        WarnUser(result, 0);
        // After a failure the policy excludes Outlook, so the refilled combo offers it no more
        // unless the option set still holds code 1. The page then goes on without a program.
        if (cOptions)
            cOptions->GetEmailPolicy().SetOutlookAllowed(false);
        FillMailerCombo();
        cPrograms.SetCurSel(0);
        OnRadioNone();
    }
    ManageFilters();
}

void COptionsDialogv2::OnRadioExpress() {
    if (cOptions)
        cOptions->SetSyncExchange(0);
    const IApplication* application = GetApplication();
    const bool xp = application && const_cast<IApplication*>(application)->GetWindowsVersion() == 1;
    // The code follows from the Windows version, not from the row chosen: 2 on XP, 3 otherwise.
    if (const int result = SwitchDBSource(xp ? 2 : 3); result != 0) {
        WarnUser(result, 0);
        cPrograms.SetCurSel(0);
        OnRadioNone();
    }
    ManageFilters();
}

void COptionsDialogv2::OnRadioNone() {
    if (cOptions)
        cOptions->SetSyncExchange(0);
    SwitchDBSource(0);
    ManageFilters();
}

// Outlook is tried first and its result kept. With web access set up, Exchange is opened directly
// if the PC isn't the source or mode 2 is set; if the PC is the source, it is opened only when
// Outlook failed, and otherwise the Outlook connection stays.
void COptionsDialogv2::OnRadioOWA() {
    const int outlook = SwitchDBSource(1);
    // The settings check comes first in the condition, so the flag is read after the check has
    // run.
    if (CheckWebAccessSettings() && cWebAccessConfigured) {
        const bool sourcePc = cOptions && cOptions->isSourcePC();
        if (!sourcePc || (cOptions && cOptions->GetSyncExchange(0) == 2)) {
            SwitchToExchange();
            ManageFilters();
        } else if (outlook != 0) {
            SwitchToExchange();
        }
        return;
    }
    // Without usable settings the page settles on what it has: Outlook if that opened, otherwise
    // no program.
    SelectProgram(outlook != 0 ? 0 : 1);
    if (cOptions)
        cOptions->SetSyncExchange(0);
    EnableControls(*this, {kExchangeSettings}, false);
}

void COptionsDialogv2::SwitchToExchange() {
    // On failure OnRadioNone has to do real work, and SwitchDBSource(0) would return at once if
    // the option set already held 0. That is why 4 is written first.
    if (const int result = SwitchDBSource(4); result != 0) {
        // Code 4 stays written so that the switch to none below is carried out.
        if (cOptions)
            cOptions->SetSyncOutlook(4);
        WarnUser(result, 0);
        cPrograms.SetCurSel(0);
        OnRadioNone();
        return;
    }
    cWebAccessConfigured = true;
}

void COptionsDialogv2::OnExchangeSettings() {
    if (cOptions == nullptr || (cOptions->GetSyncOutlook() != 4 && cOptions->GetSyncExchange(0) == 0))
        return;
    const bool direct = cOptions->GetSyncExchange(0) == 2;
    tvnSync::IProfile* profile = ActiveProfile();
    std::u16string email, url, password, login, port, type;
    // The account is read before and after the dialog; the comparison decides whether to
    // reconnect, not the button that closed it.
    if (profile)
        profile->GetOWAAccount(email, url, password, login, port, type);
    const bool firstRun = !cWebAccessConfigured && gActionManager && gActionManager->GetSetUpMode() != 0;
    OwaConfiguration dialog(false, firstRun, !direct, nullptr);
    const INT_PTR answer = dialog.DoModal();
    std::u16string emailAfter, urlAfter, passwordAfter, loginAfter, portAfter, typeAfter;
    if (profile)
        profile->GetOWAAccount(emailAfter, urlAfter, passwordAfter, loginAfter, portAfter, typeAfter);
    // The way through code 0 is needed because a switch from 4 to 4 would be ignored. Mode 2 is
    // set between the two switches, as the first one must not see it and the second one depends on
    // it.
    if (loginAfter != login || urlAfter != url) {
        // Reconnects with the new settings.
        SwitchDBSource(0);
        cOptions->SetSyncExchange(2);
        SwitchDBSource(4);
    }
    if (answer == IDOK)
        cWebAccessConfigured = true;
}

// Carries a kind's check box over to the option set and the folder tree. The kind is a single bit,
// and fromTree says that the folders were set in the tree already, so they are not checked again.
// Contacts, calendar, tasks, notes and posts count as on only while there is a folder source.
void COptionsDialogv2::OnCheckItem(int kind, bool fromTree) {
    UpdateData(TRUE);
    if (cOptions == nullptr)
        return;
    const auto checkAllOfKind = [&](int itemKind) {
        if (fromTree || cFolderSource == nullptr)
            return;
        // Goes through the top level only, as CheckSubFolders handles what lies below. Folders of
        // type 0 match any kind.
        for (HTREEITEM item = cTree.GetRootItem(); item != nullptr; item = cTree.GetNextSiblingItem(item))
            if (ItemType(item) == itemKind || ItemType(item) == 0) {
                cTree.SetFolderCheck(item, 1);
                // Reset before each walk, so that one root's visits don't count towards the next.
                cTree.cVisitCounter = 0;
                cTree.CheckSubFolders(item, 1, false);
            }
    };
    switch (kind) {
    case 2:
        EnableControls(*this, {kMailAge, kMailSize, kPosts}, cMail != 0);
        EnableControls(*this, {kMailDays}, cMail && cMailAgeOn);
        EnableControls(*this, {kMailSizeValue, kUnits}, cMail && cMailSizeOn);
        cOptions->SetSyncAttached(true);
        cOptions->SetSyncMail(cMail);
        if (!cMail || cFolderSource == nullptr) {
            // Limits and posts make no sense without mail. The cleared members go to the controls
            // at once, or the next UpdateData(TRUE) would read the old boxes back.
            cMailAgeOn = cMailSizeOn = cPosts = 0;
            UpdateData(FALSE);
            cTree.RefreshFolderChecks(2);
        } else if (!cBusy) {
            // Left out while cBusy is set, when ToggleItem or OnNext is at work.
            checkAllOfKind(2);
        }
        UpdateData(TRUE);
        // Mail limits are written to the option set here, after the members have their final
        // values.
        UpdateMailSizeFilter();
        break;
    case 4:
        cOptions->SetSyncContact(cContacts && cFolderSource);
        cOptions->SetSyncDList(cContacts && cFolderSource);
        if (cContacts && cFolderSource)
            checkAllOfKind(4);
        else
            cTree.RefreshFolderChecks(4);
        break;
    case 64:
        EnableControls(*this, {kCalendarAge, kCalendarDays}, cCalendar != 0);
        cOptions->SetSyncCalendar(cCalendar && cFolderSource);
        if (cCalendar && cFolderSource) {
            checkAllOfKind(64);
        } else {
            // The cleared age switch reaches the option set with the next UpdateMailSizeFilter,
            // which OnNext calls before saving.
            cCalendarAgeOn = 0;
            UpdateData(FALSE);
            cTree.RefreshFolderChecks(64);
        }
        break;
    case 128:
    case 32: {
        const bool on = (kind == 128 ? cTasks : cNotes) && cFolderSource;
        if (on)
            checkAllOfKind(kind);
        else
            cTree.RefreshFolderChecks(kind);
        if (kind == 128)
            cOptions->SetSyncTask(on);
        else
            cOptions->SetSyncNotes(on);
        break;
    }
    case 0x4000:
        cOptions->SetSyncPost(cPosts && cFolderSource);
        break;
    default:
        break;
    }
    UpdateData(TRUE);
}

// Like the handlers below for the other kinds, this updates the space display last, once the
// option set holds the new choice.
void COptionsDialogv2::OnCheckMail() {
    OnCheckItem(2, false);
    UpdateSpace(false);
}
void COptionsDialogv2::OnCheckContacts() { OnCheckItem(4, false), UpdateSpace(false); }
void COptionsDialogv2::OnCheckCalendar() { OnCheckItem(64, false), UpdateSpace(false); }
void COptionsDialogv2::OnCheckTasks() { OnCheckItem(128, false), UpdateSpace(false); }
void COptionsDialogv2::OnCheckNotes() { OnCheckItem(32, false), UpdateSpace(false); }
void COptionsDialogv2::OnCheckPosts() { OnCheckItem(0x4000, false), UpdateSpace(false); }

// Shows the stored bytes in the largest unit that gives at least 1. 5242880 bytes are 5120 KB, 5
// MB and 0 GB, so the page shows 5 with the MB row; a limit of 0 shows as 0 KB.
void COptionsDialogv2::InitSizeFilter() {
    cUnits.ResetContent();
    for (int row = 0; row < 3; ++row)
        cUnits.AddString(reinterpret_cast<LPCWSTR>(cUnitTexts[row].c_str()));
    const std::uint64_t bytes = cOptions ? cOptions->GetMailSizeFilter() : 0;
    const std::uint64_t kilobytes = bytes / 1024;
    const std::uint64_t megabytes = kilobytes / 1024;
    const std::uint64_t gigabytes = megabytes / 1024;
    if (gigabytes != 0) {
        cMailSizeValue = static_cast<std::int64_t>(gigabytes);
        cUnits.SetCurSel(2);
    } else if (megabytes != 0) {
        cMailSizeValue = static_cast<std::int64_t>(megabytes);
        cUnits.SetCurSel(1);
    } else {
        cMailSizeValue = static_cast<std::int64_t>(kilobytes);
        cUnits.SetCurSel(0);
    }
    UpdateData(FALSE);
}

// Writes all limits to the option set, mail age and calendar age included, and not the size alone.
// The controls are read first, so callers find the members up to date afterwards.
void COptionsDialogv2::UpdateMailSizeFilter() {
    UpdateData(TRUE);
    if (cOptions == nullptr)
        return;
    const int row = cUnits.GetCurSel();
    // Rows 0, 1 and 2 are KB, MB and GB; with no row selected the unit is 0 and so is the stored
    // limit.
    const std::uint64_t unit = row == 0 ? 1024ULL : row == 1 ? 1024ULL * 1024 : row == 2 ? 1024ULL * 1024 * 1024 : 0;
    // The option file keeps the limit in 32 bits: a larger one keeps the largest that fits in
    // the unit chosen, and the page shows what is kept.
    if (unit != 0 && static_cast<std::uint64_t>(cMailSizeValue) > kMaxMailSizeBytes / unit) {
        // The largest counts are 4194303 KB, 4095 MB and 3 GB, so an entry of 5 GB becomes 3. The
        // test divides the maximum rather than multiplying the input, since an entry of 18 digits
        // times a unit could overflow 64 bits.
        cMailSizeValue = static_cast<std::int64_t>(kMaxMailSizeBytes / unit);
        cValueClamped = true;
    }
    // The flag may also come from DoDataExchange, for a number of days that was cut. It is lowered
    // before the page is rewritten, so one correction is shown once.
    if (cValueClamped) {
        cValueClamped = false;
        UpdateData(FALSE);
    }
    cOptions->SetMailSizeFilter(static_cast<std::uint64_t>(cMailSizeValue) * unit);
    cOptions->SetUseMailSizeFilter(cMailSizeOn);
    cOptions->SetMailAgeFilter(cMailDays);
    cOptions->SetUseMailAgeFilter(cMailAgeOn);
    cOptions->SetCalendarAgeFilter(cCalendarDays);
    cOptions->SetUseCalendarAgeFilter(cCalendarAgeOn);
}

// Visibility follows what the source supports, and enabling follows the option set, not the
// members. A number field is usable only when both its kind and its filter are on.
void COptionsDialogv2::ManageFilters() {
    const DWORD mask = SupportMask();
    Show(*this, {kMailAge, kMailDays, kMailDaysUnit, kMailSize, kMailSizeValue, kUnits}, (mask & 2) != 0);
    Show(*this, {kCalendarAge, kCalendarDays, kCalendarUnit}, (mask & 64) != 0);
    if (cOptions == nullptr)
        return;
    const bool mail = cOptions->GetSyncMail();
    const bool calendar = cOptions->GetSyncCalendar();
    if (mask & 2) {
        EnableControls(*this, {kMailAge, kMailSize}, mail);
        EnableControls(*this, {kMailDays, kMailDaysUnit}, mail && cOptions->GetUseMailAgeFilter());
        EnableControls(*this, {kMailSizeValue, kUnits}, mail && cOptions->GetUseMailSizeFilter());
    }
    if (mask & 64) {
        EnableControls(*this, {kCalendarAge}, calendar);
        EnableControls(*this, {kCalendarDays, kCalendarUnit}, calendar && cOptions->GetUseCalendarAgeFilter());
    }
}

void COptionsDialogv2::OnMailAgeFilter() {
    // Must come first: it reads the box into cMailAgeOn, which the next line uses. The two
    // handlers below rely on the same order.
    UpdateMailSizeFilter();
    EnableControls(*this, {kMailDays, kMailDaysUnit}, cMailAgeOn != 0);
    UpdateSpace(false);
}

void COptionsDialogv2::OnMailSizeFilter() {
    UpdateMailSizeFilter();
    EnableControls(*this, {kMailSizeValue, kUnits}, cMailSizeOn != 0);
    UpdateSpace(false);
}

void COptionsDialogv2::OnCalendarAgeFilter() {
    UpdateMailSizeFilter();
    EnableControls(*this, {kCalendarDays, kCalendarUnit}, cCalendarAgeOn != 0);
    UpdateSpace(false);
}

// Keeps the members in step while the user types; the option set gets the numbers with the next
// UpdateMailSizeFilter.
void COptionsDialogv2::OnEditChange() { UpdateData(TRUE); }

// Flips a folder and gives its new state to the sub-folders. Answers false without an item or
// while another operation holds cBusy, so a nested call changes nothing.
bool COptionsDialogv2::ToggleItem(HTREEITEM item) {
    if (item == nullptr || cBusy)
        return false;
    cBusy = 1;
    cSelectionInProgress = 1;
    const int check = cTree.GetCheck(item) ? 0 : 1;
    cTree.SetFolderCheck(item, check);
    cTree.cVisitCounter = 0;
    cTree.CheckSubFolders(item, check, false);
    // Set after the walk: the walk's own expansions load the sub-folders and must not use it up.
    cExpandGuard = 1;
    // Called while cSelectionInProgress is still set; both flags are dropped only when the
    // selection is complete.
    UpdateSpace(false);
    cSelectionInProgress = 0;
    cBusy = 0;
    return true;
}

void COptionsDialogv2::OnTreeClick(NMHDR*, LRESULT* result) {
    *result = 0;
    // The position comes from the cursor, because the notification's header carries none for a
    // click.
    POINT point{};
    GetCursorPos(&point);
    ::ScreenToClient(cTree.m_hWnd, &point);
    UINT flags = 0;
    HTREEITEM item = cTree.HitTest(point, &flags);
    // Only a hit on the check box toggles. The answer 1 keeps the tree from processing the same
    // click as well.
    if ((flags & TVHT_ONITEMSTATEICON) != 0 && ToggleItem(item))
        *result = 1;
}

void COptionsDialogv2::OnTreeItemExpanding(NMHDR* header, LRESULT* result) {
    auto* view = reinterpret_cast<NMTREEVIEWW*>(header);
    // Sub-folders are loaded before the answer is decided, so they are there even if this
    // expansion is refused. Closing the page turns the loading off.
    if (cLoadOnExpand)
        cTree.ExpandFolder(view->itemNew.hItem, true);
    *result = 0;
    // Set by ToggleItem and used up here: the answer 1 refuses one expansion, and later ones go
    // through.
    if (cExpandGuard) {
        cExpandGuard = 0;
        *result = 1;
    }
}

BOOL COptionsDialogv2::PreTranslateMessage(MSG* message) {
    // The space key does what a click on the box does. The message is swallowed so that the tree
    // doesn't handle it a second time. With nothing selected the first root item is taken.
    if (message->message == WM_KEYDOWN && message->wParam == VK_SPACE && message->hwnd == cTree.m_hWnd) {
        HTREEITEM item = cTree.GetSelectedItem();
        ToggleItem(item ? item : cTree.GetRootItem());
        return TRUE;
    }
    return COptionPage::PreTranslateMessage(message);
}

void COptionsDialogv2::EnableConfirm(bool enable) { EnableControls(*this, {kOk}, enable && !cEmbedded); }

void COptionsDialogv2::RefreshSelection() { UpdateSpace(false); }

void COptionsDialogv2::DisplaySpaceInfoText(const std::u16string& text) { SetDlgItemText(1452, text); }

// Answers 0 when the options were saved or another operation is running, 1 when there is no mail
// database or option set to save, and NotSaved when saving failed.
int COptionsDialogv2::OnNext() {
    if (cBusy)
        return 0;
    cLoadOnExpand = false;
    cBusy = 1;
    // Brings the latest limits into the option set before filters are applied and the set is
    // saved.
    UpdateMailSizeFilter();
    tvnDB::CDB* mail = gActionManager ? gActionManager->GetMailDB() : nullptr;
    if (cOptions && cOptions->GetSyncOutlook() != 0 && mail)
        gActionManager->ApplyMailFilters(cOptions);
    int result = 1;
    if (mail && cOptions) {
        if (TellIfNotSaved(cOptions->SaveModifications())) {
            // This early return has to release cBusy itself, or the page that stays open would
            // ignore further toggles and confirmations.
            cBusy = 0;
            return NotSaved;
        }
        // A folder the rules refuse stays out of the store; the page still closes.
        ApplySelectionToStore(mail);
        result = 0;
    }
    cBusy = 0;
    UpdateSpace(false);
    return result;
}

void COptionsDialogv2::OnOk() {
    UpdateData(TRUE);
    // A limit of 0 days leaves nothing to synchronise, so the kind is switched off as a whole, in
    // the tree, the option set and the members.
    if (cMailAgeOn && cMailDays <= 0) {
        cTree.RefreshFolderChecks(2);
        if (cOptions)
            cOptions->SetSyncMail(false);
        cMail = cMailAgeOn = cMailSizeOn = 0;
        // The controls must be rewritten before OnNext, which reads them again and would otherwise
        // bring back the old boxes.
        UpdateData(FALSE);
    }
    if (cCalendarAgeOn && cCalendarDays <= 0) {
        cTree.RefreshFolderChecks(64);
        if (cOptions)
            cOptions->SetSyncCalendar(false);
        cCalendar = cCalendarAgeOn = 0;
        UpdateData(FALSE);
    }
    // 0 closes with IDOK and 1 with IDCANCEL, while NotSaved leaves the page open.
    const int next = OnNext();
    if (next != NotSaved)
        EndDialog(next != 0 ? IDCANCEL : IDOK);
}

// Undoes what the handlers wrote into the option set while the page was open. The program code
// from the opening is put back after CancelModifications, so it is the value that stays.
void COptionsDialogv2::RestoreAndEnd(bool close) {
    cLoadOnExpand = false;
    if (cOptions) {
        cOptions->CancelModifications();
        cOptions->SetSyncOutlook(cProgramAtOpening);
    }
    UpdateSpace(false);
    // The window's close command takes the base class's way out, and the Cancel button ends the
    // dialog directly.
    if (close)
        CDialogFather::OnClose();
    else
        EndDialog(IDCANCEL);
}

void COptionsDialogv2::OnCancelButton() { RestoreAndEnd(false); }

void COptionsDialogv2::OnClose() {
    RestoreAndEnd(true);
}
