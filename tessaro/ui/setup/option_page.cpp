/*
 * Gives the option pages their shared workings: measuring the data drive, weighing a size estimate
 * against the room left, and turning selected folders into item lists for the sync rules. The
 * constructor takes the option set from the current profile, OnInitDialog starts observing it and
 * the destructor stops. UpdateSpace measures through SetFreeSpace and then asks the option set for
 * an estimate, which arrives through Update in fUpdateFreeSpace and is compared with the cUsed and
 * cTotal just measured. The tree's context menu leads to CheckOnlyThisFolder.
 */
#include "tessaro/ui/setup/option_page.h"

#include "platform/places/places.h"
#include "platform/ui/controls/tree_view_messages.h"
#include "platform/ui/core/input_state.h"
#include "platform/ui/core/menu.h"
#include "platform/ui/core/window_tree.h"
#include "platform/text/encoding.h"
#include "tessaro/app_services/application.h"
#include "tessaro/controller/action_manager.h"
#include "tessaro/controller/event_user_sync.h"
#include "tessaro/interfaces/windows_manager.h"
#include "tessaro/items/folder.h"
#include "tessaro/sync/cache_sync_option.h"
#include "tessaro/sync/profile_manager.h"
#include "tessaro/sync/profile_sync_option.h"
#include "tessaro/sync/sync_rules.h"
#include "tessaro/toolbox/trace_log.h"
#include "tessaro/ui/dialogs/dialogs_common.h"
#include "tessaro/ui/dialogs/owa_configuration.h"
#include "tessaro/ui/framework/tolvane_skin.h"
#include "tessaro/ui/lists/db_tree.h"

#include <cwctype>
#include <filesystem>

namespace {

constexpr int kGauge = 1031;
constexpr int kEstimate = 1293;
constexpr int kWarning = 1146;
constexpr int kSpaceLine = 1399;
constexpr std::uint64_t kMegabyte = 1048576;
constexpr int kFolderTree = 1209;
constexpr int CouldNotSaveText = 808;
// The menu opens only over an item's icon, label or state icon.
constexpr UINT kOnItemIcon = 0x0002;
constexpr UINT kMenuHits = kOnItemIcon | TVHT_ONITEMLABEL | TVHT_ONITEMSTATEICON;

std::optional<COptionPage::DriveSpace> gSpaceForTests;

std::optional<COptionPage::DriveSpace> DataDriveSpace() {
    if (gSpaceForTests)
        return gSpaceForTests;
    IApplication* application = GetApplication();
    if (application == nullptr)
        return std::nullopt;
    // With an error code the call does not throw for a path that can't be measured; the caller
    // gets no value and leaves its figures as they were.
    std::error_code error;
    const std::filesystem::space_info space =
        std::filesystem::space(platform::ToLinuxPath(application->GetDataPath()), error);
    if (error)
        return std::nullopt;
    return COptionPage::DriveSpace{space.capacity, space.free};
}

void ShowItem(CWnd& dialog, int id, bool show) {
    if (CWnd* item = dialog.GetDlgItem(id))
        item->ShowWindow(show ? SW_SHOW : SW_HIDE);
}

// Replaces the first marker only, so two calls in a row fill two places in order: "%d to %d" with
// 3 and then 12 becomes "3 to %d" and then "3 to 12". A text without the marker comes back
// unchanged.
std::u16string Formatted(std::u16string text, const std::u16string& marker, unsigned value) {
    const std::size_t at = text.find(marker);
    if (at != std::u16string::npos)
        text.replace(at, marker.size(), platform::Utf8ToUtf16(std::to_string(value)));
    return text;
}

} // namespace

// Both option sets are borrowed from the profile and not freed here. They stay null when there is
// no current profile, which is why the methods test cOptions before using it.
COptionPage::COptionPage(UINT templateId, CWnd* parent) : COptionFather(templateId, parent) {
    tvnSync::IProfile* profile = nullptr;
    tvnSync::CProfileManager* manager = tvnSync::CProfileManager::GetInstance();
    if (manager && manager->GetCurrentProfile(profile) == 0 && profile) {
        cOptions = profile->GetSyncOption();
        cDefaults = profile->GetDefaultOption();
    }
}

// cObserving is set only in OnInitDialog, so a page that was built but never shown removes
// nothing. The profile's option set must still exist at this point.
COptionPage::~COptionPage() {
    if (cOptions && cObserving)
        cOptions->DeleteObserver(this);
}

// The value is shared by every page and stays until it is set again; nullopt goes back to
// measuring the real drive.
void COptionPage::SetDriveSpaceForTests(std::optional<DriveSpace> space) { gSpaceForTests = space; }

// One range entry serves both menu commands, which works because their ids are adjacent; the low
// word of wParam tells which one was chosen.
BEGIN_MESSAGE_MAP(COptionPage, COptionFather)
    ON_NOTIFY(NM_RCLICK, kFolderTree, &COptionPage::OnTreeRightClick)
    {WM_COMMAND, 0, CommandCheckOnlyThisFolder, CommandUncheckOnlyThisFolder, false,
     AFX_MSG_HANDLER(self->CheckOnlyThisFolder(LOWORD(wParam) == CommandCheckOnlyThisFolder))},
END_MESSAGE_MAP()

void COptionPage::OnTreeRightClick(NMHDR*, LRESULT* result) {
    *result = 0;
    CDBTree* tree = ContextDBTree();
    if (tree == nullptr)
        return;
    POINT screen{};
    GetCursorPos(&screen);
    POINT point = screen;
    ::ScreenToClient(tree->m_hWnd, &point);
    UINT flags = 0;
    HTREEITEM item = tree->HitTest(point, &flags);
    if (item == nullptr || (flags & kMenuHits) == 0)
        return;
    // The menu's command carries no item, and CheckOnlyThisFolder acts on the tree's selection, so
    // the item under the pointer has to be selected first.
    tree->SelectItem(item);
    HMENU menu = CreatePopupMenu();
    AppendMenuW(menu, MF_STRING, CommandCheckOnlyThisFolder, MessageText(1317).c_str());
    AppendMenuW(menu, MF_STRING, CommandUncheckOnlyThisFolder, MessageText(1333).c_str());
    TrackPopupMenu(menu, TPM_LEFTBUTTON, screen.x, screen.y, 0, m_hWnd, nullptr);
    DestroyMenu(menu);
}

bool COptionPage::TellIfNotSaved(int result) {
    if (result == 0)
        return false;
    ShowMessage(MessageText(CouldNotSaveText), u"", 0, 1, 0);
    return true;
}

// Case and trailing separators of the data folder are ignored: "C:\Data\" matches "c:\data\mail".
// The test for an empty data folder is needed because an empty text is found in any id, which
// would make each folder count as the program's own.
bool COptionPage::IsInDataFolder(const std::u16string& id) {
    const auto lower = [](std::u16string text) {
        for (char16_t& c : text)
            c = static_cast<char16_t>(std::towlower(c));
        return text;
    };
    std::u16string dataFolder = GetApplication() ? GetApplication()->GetDataPath() : u"";
    while (!dataFolder.empty() && (dataFolder.back() == u'\\' || dataFolder.back() == u'/'))
        dataFolder.pop_back();
    return !id.empty() && !dataFolder.empty() && lower(id).find(lower(dataFolder)) != std::u16string::npos;
}

// Only checking is refused inside the data folder; a folder there can still be unchecked.
// cSelectionInProgress stays set through RefreshSelection, which runs even when no box was
// changed.
void COptionPage::CheckOnlyThisFolder(bool check) {
    CDBTree* tree = ContextDBTree();
    if (tree == nullptr)
        return;
    IWindowsManager* windows = RegisteredWindowsManager();
    if (windows)
        windows->ShowPleaseWait(788);
    cSelectionInProgress = 1;
    HTREEITEM item = tree->GetSelectedOrFirstItem();
    std::u16string id;
    // The menu chooses no more than a click on the folder's box may.
    if (item != nullptr && tree->findID(item, id) == 0 && !(check && IsInDataFolder(id))) {
        tree->cVisitCounter = 0;
        tree->SetFolderCheck(item, check ? 1 : 0);
    }
    RefreshSelection();
    if (windows)
        windows->HidePleaseWait();
    cSelectionInProgress = 0;
}

// The account type picks the path. A type other than MSEXCHANGE gets mode 2 and, unless already
// configured, the settings dialog. MSEXCHANGE asks a question and opens the dialog either way,
// with mode 1 for yes and 2 for no. An empty type gets mode 2 and opens the dialog only on yes.
bool COptionPage::CheckWebAccessSettings() {
    std::u16string email, url, password, login, port, type;
    if (tvnSync::IProfile* profile = ActiveProfile())
        profile->GetOWAAccount(email, url, password, login, port, type);
    const auto setMode = [&](int mode) {
        if (cOptions)
            cOptions->SetSyncExchange(mode);
    };
    const auto runSettings = [&](bool keepCurrentValues, bool lockFilledFields, CWnd* parent) {
        OwaConfiguration dialog(false, keepCurrentValues, lockFilledFields, parent);
        const bool confirmed = dialog.DoModal() == IDOK;
        if (confirmed)
            cWebAccessConfigured = true;
        return confirmed;
    };
    const bool exchangeAccount = type == u"MSEXCHANGE";
    if (!type.empty() && !exchangeAccount) {
        // The Outlook account reaches its mail otherwise: Exchange only directly.
        const bool confirmed = cWebAccessConfigured || runSettings(true, false, nullptr);
        // Set even when the dialog was cancelled; only the return value tells the caller about
        // that.
        setMode(2);
        return confirmed;
    }
    // After one confirmed dialog this page asks nothing more. The 0 is never stored, since setMode
    // does nothing without an option set.
    if (cWebAccessConfigured) {
        setMode(cOptions ? cOptions->GetSyncExchange(1) : 0);
        return true;
    }
    if (!exchangeAccount)
        setMode(2);
    const bool yes = ShowMessage(MessageText(exchangeAccount ? 1840 : 4229), u"", 4, 0, 0) == IDYES;
    if (yes) {
        if (exchangeAccount)
            setMode(1);
        return runSettings(!exchangeAccount, true, this);
    }
    if (exchangeAccount) {
        setMode(2);
        return runSettings(true, false, this);
    }
    // Reached only without an account type and with the question declined, which counts as
    // confirmed.
    return true;
}

BOOL COptionPage::OnInitDialog() {
    COptionFather::OnInitDialog();
    if (GetDlgItem(kGauge))
        cGauge.SubclassDlgItem(kGauge, this);
    ShowItem(*this, kWarning, false);
    // Observing starts after the controls are set up, because an estimate writes to them as soon
    // as it arrives.
    if (cOptions) {
        cOptions->AddObserver(this);
        cObserving = true;
    }
    return TRUE;
}

void COptionPage::Update(Observable* source, INotification* notification) {
    COptionFather::Update(source, notification);
    if (auto* estimate = dynamic_cast<tvnSync::CEstimatedSizeNotification*>(notification))
        fUpdateFreeSpace(estimate->GetLow(), estimate->GetHigh());
}

void COptionPage::DisplaySpaceInfoText(const std::u16string& text) { SetDlgItemText(kSpaceLine, text); }

void COptionPage::UpdateSpace(bool restart) {
    IWindowsManager* windows = RegisteredWindowsManager();
    if (windows)
        windows->ShowPleaseWait(788);
    UpdateData(TRUE);
    // Must come before the estimate is requested: with cTotal and cUsed still 0, an estimate of 1
    // MB or more would bring up the warning.
    SetFreeSpace();
    if (cOptions) {
        tvnDB::CDB* mail = gActionManager ? gActionManager->GetMailDB() : nullptr;
        cOptions->SendUpdateSizeNotification(dynamic_cast<tvnDB::IDB*>(mail), restart);
    }
    if (windows)
        windows->HidePleaseWait();
    TraceWrite(20, u"COptionFather::UpdateSpace cTotal<%d> cUsed<%d>", static_cast<int>(cTotal), static_cast<int>(cUsed));
}

void COptionPage::SetFreeSpace() {
    // An unknown or zero-sized drive leaves the earlier figures in place, which also keeps the
    // division below from dividing by zero.
    const std::optional<DriveSpace> space = DataDriveSpace();
    if (!space || space->total == 0)
        return;
    const std::uint64_t used = space->total - space->free;
    if (cGauge.GetSafeHwnd()) {
        cGauge.SetRange(0, 100);
        cGauge.SetPos(static_cast<int>(used * 100 / space->total));
    }
    cUsed = static_cast<unsigned>(used / kMegabyte);
    cTotal = static_cast<unsigned>(space->total / kMegabyte);
    std::uint64_t storeSize = 0;
    if (gActionManager && gActionManager->GetCurrentDB())
        gActionManager->GetCurrentDB()->GetMySize(storeSize);
    const unsigned storeMegabytes = static_cast<unsigned>(storeSize / kMegabyte);
    // The store's own size is taken off, so cUsed means what else fills the drive, while the gauge
    // above was set from the full figure. The comparison keeps the unsigned subtraction from
    // wrapping: 500 MB used with a 700 MB store gives 0.
    cUsed = cUsed > storeMegabytes ? cUsed - storeMegabytes : 0;
    TraceWrite(20, u"COptionFather::SetFreeSpace cUsed<%d>, lDBSize<%d>", static_cast<int>(cUsed),
               static_cast<int>(storeMegabytes));
    DisplaySpaceInfoText(MessageText(1064) + u" " + platform::Utf8ToUtf16(std::to_string(cUsed)) + u" / " +
                         platform::Utf8ToUtf16(std::to_string(cTotal)) + u" MB");
}

// Sizes arrive in bytes and are cut to whole megabytes. A maximum up to 1 gives a fixed text, up
// to 10 the rounded-down middle (4 and 9 show 6), and above that both ends.
void COptionPage::fUpdateFreeSpace(std::uint64_t minimum, std::uint64_t maximum) {
    cSizeMin = static_cast<unsigned>(minimum / 1024 / 1024);
    cSizeMax = static_cast<unsigned>(maximum / 1024 / 1024);
    std::u16string estimate;
    if (cSizeMax <= 1)
        estimate = MessageText(1320);
    else if (cSizeMax <= 10)
        estimate = Formatted(MessageText(1318), u"%d", (cSizeMin + cSizeMax) >> 1);
    else
        estimate = Formatted(Formatted(MessageText(1319), u"%d", cSizeMin), u"%d", cSizeMax);
    SetDlgItemText(kEstimate, estimate);
    const unsigned freeSpace = cTotal - cUsed;
    // With 100 MB free, an estimate of 120 to 150 shows text 152 and disables confirming; 80 to
    // 120 shows text 153 but still allows it. The warning takes the place of the estimate in both
    // cases.
    if (freeSpace < cSizeMin || freeSpace < cSizeMax) {
        ShowItem(*this, kEstimate, false);
        SetDlgItemText(kWarning, MessageText(freeSpace < cSizeMin ? 152 : 153));
        ShowItem(*this, kWarning, true);
        EnableConfirm(freeSpace >= cSizeMin);
    } else {
        ShowItem(*this, kWarning, false);
        ShowItem(*this, kEstimate, true);
        EnableConfirm(true);
    }
    // The gauge now shows the drive as it would be with the minimum added: 400 used plus 100 of
    // 1000 gives 50. cUsed is widened first so that the sum and the product are formed in 64 bits.
    const int position = cTotal == 0 ? 0 : static_cast<int>((std::uint64_t{cUsed} + cSizeMin) * 100 / cTotal);
    if (cGauge.GetSafeHwnd())
        cGauge.SetPos(position);
}

// The output is cleared before the source is read, so the two must be different lists.
void COptionPage::MakeFolderItems(tvnDB::SuperItemList& output, const tvnDB::SuperItemList& source) {
    output.clear();
    for (const tvnItem::CSuperItem& item : source) {
        tvnItem::CSuperItem copy(8);
        copy = item;
        output.push_back(std::move(copy));
    }
}

tvnDB::SuperItemList COptionPage::SelectedFolderItems(tvnSync::ISyncOption* options) {
    tvnDB::SuperItemList items;
    if (options == nullptr)
        return items;
    tvnSync::FolderList folders;
    options->GetSelectedFolderList(folders);
    // The listed folders are handed back through FreeFolderList below, so their contents are
    // copied into the items before that and no pointer to them is kept.
    for (tvnItem::CFolder* folder : folders) {
        tvnItem::CSuperItem item(8);
        item.SetcId(folder->GetcId());
        if (auto* copy = dynamic_cast<tvnItem::CFolder*>(item.GetItem()))
            *copy = *folder;
        items.push_back(std::move(item));
    }
    options->FreeFolderList(folders);
    return items;
}

// Without a source or option set it returns 0 and leaves the output as it was, so 0 alone does not
// mean the output was filled.
int COptionPage::ApplyFolderRules(tvnDB::CDB* source, tvnDB::SuperItemList& output, tvnSync::ISyncOption* options) {
    if (options == nullptr || source == nullptr)
        return 0;
    return tvnSync::ApplyRule(source, SelectedFolderItems(options), output, 7);
}

// Reads the selection from the profile's option set, so a page that edits a copy has to put its
// choices there first. A missing store, source or option set returns 0, the same as success.
int COptionPage::ApplySelectionToStore(tvnDB::CDB* source) {
    tvnDB::CDB* store = gActionManager ? gActionManager->GetCurrentDB() : nullptr;
    if (store == nullptr || source == nullptr || cOptions == nullptr)
        return 0;
    tvnDB::SuperItemList previous;
    tvnDB::SuperItemList checked = SelectedFolderItems(cOptions);
    return CEventUserSync(store).UpdateSynchronizableFolderList(previous, checked, source);
}

void EnableControls(CWnd& dialog, std::initializer_list<int> ids, bool enable) {
    for (int id : ids)
        if (CWnd* item = dialog.GetDlgItem(id))
            item->EnableWindow(enable);
}
