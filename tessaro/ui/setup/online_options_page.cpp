/*
 * Lets the user choose which folders and file kinds an online backup takes and whether it starts
 * by itself. The constructor fills cWorking and cKinds from the current profile's saved record, or
 * from cOptions when nothing was saved, and then keeps a snapshot of both. The tree is built over
 * cWorking, while the check boxes pass through cKinds by UpdateData, so handlers must fetch before
 * they change and push afterwards. On OK, StoreOptions compares the present state with the
 * snapshot and writes the parts that differ; the start setting goes separately through
 * gActionManager.
 */
#include "tessaro/ui/setup/online_options_page.h"

#include "platform/ui/core/input_state.h"
#include "platform/ui/core/window_tree.h"
#include "platform/ui/kits/skin_kit.h"
#include "platform/ui/mfc/data_exchange.h"
#include "tessaro/adaptors/files/file_db.h"
#include "tessaro/interfaces/windows_manager.h"
#include "tessaro/items/folder.h"
#include "tessaro/sync/profile_manager.h"
#include "tessaro/sync/profile_sync_option.h"
#include "tessaro/toolbox/conversions.h"
#include "tessaro/toolbox/pump_messages.h"
#include "tessaro/toolbox/trace_log.h"

#include <chrono>
#include <thread>

namespace {

constexpr int kOnlineTree = 1209;
constexpr int kEdit = 1021;
constexpr int kAutoStart = 1013;
// ALL, DOC, XLS, PPT, PIC, MUS, VID, ARC, CUSTOM.
constexpr int kBoxes[9] = {1211, 1203, 1204, 1205, 1206, 1207, 1210, 1208, 1212};
// Positions in kBoxes, which cKinds and cInitialKinds share. Control ids do not rise with the
// position (1210 comes before 1208), so always go through kBoxes.
constexpr int kAll = 0, kCustom = 8;

// Cuts at the last backslash: "C:\A\B" gives "C:\A" and "C:\A" gives "C:". A path without a
// backslash has an empty parent.
std::u16string ParentOf(const std::u16string& path) {
    const std::size_t slash = path.find_last_of(u'\\');
    return slash == std::u16string::npos ? std::u16string() : path.substr(0, slash);
}

} // namespace

// The eight single kinds share OnKindChanged, which recomputes the ALL box; that box needs its own
// handler because it drives the others.
BEGIN_MESSAGE_MAP(COptionsOnlineDlg, COptionPage)
    ON_NOTIFY(TVN_ITEMEXPANDINGW, kOnlineTree, &COptionsOnlineDlg::OnTreeItemExpanding)
    ON_NOTIFY(NM_CLICK, kOnlineTree, &COptionsOnlineDlg::OnFolderClick)
    ON_BN_CLICKED(1211, &COptionsOnlineDlg::OnAllKinds)
    ON_BN_CLICKED(1203, &COptionsOnlineDlg::OnKindChanged)
    ON_BN_CLICKED(1204, &COptionsOnlineDlg::OnKindChanged)
    ON_BN_CLICKED(1205, &COptionsOnlineDlg::OnKindChanged)
    ON_BN_CLICKED(1206, &COptionsOnlineDlg::OnKindChanged)
    ON_BN_CLICKED(1207, &COptionsOnlineDlg::OnKindChanged)
    ON_BN_CLICKED(1210, &COptionsOnlineDlg::OnKindChanged)
    ON_BN_CLICKED(1208, &COptionsOnlineDlg::OnKindChanged)
    ON_BN_CLICKED(1212, &COptionsOnlineDlg::OnKindChanged)
    ON_BN_CLICKED(1217, &COptionsOnlineDlg::OnCancelButton)
    ON_WM_CLOSE()
END_MESSAGE_MAP()

COptionsOnlineDlg::COptionsOnlineDlg(CWnd* parent) : COptionPage(IDD, parent), cWorking(std::make_unique<tvnSync::CCacheSyncOption>()) {
    std::u16string login, password;
    bool loggedIn = false;
    // Starts as true so that without gActionManager the automatic start box is shown cleared.
    bool requestOnly = true;
    int provider = 0;
    if (gActionManager)
        gActionManager->ReadOnlineSettings(login, password, loggedIn, requestOnly, provider);
    cAutoStart = requestOnly ? 0 : 1;
    // The folder of the profile current now: a change of profile within the run is followed.
    tvnSync::IProfile* profile = nullptr;
    if (auto* manager = tvnSync::CProfileManager::GetInstance(); manager && manager->GetCurrentProfile(profile) == 0)
        cOnlineFolder = profile->GetOnlineDataPath();
    if (!cOnlineFolder.empty()) {
        cRecord = std::make_unique<COptionsOnline>(cOnlineFolder, u"onlineoptions.kro");
        // A record that loads but has a zero marker counts as never saved, so its values are not
        // used and the page starts from cOptions.
        cSavedBefore = cRecord->LoadOnlineOptions() == 0 && cRecord->GetSavedMarker() != 0;
    }
    if (cSavedBefore) {
        LoadFolders();
        cWorking->SetSyncAllFiles(cRecord->GetALL());
        cWorking->SetSyncDoc(cRecord->GetDOC());
        cWorking->SetSyncXls(cRecord->GetXLS());
        cWorking->SetSyncPpt(cRecord->GetPPT());
        cWorking->SetSyncPictures(cRecord->GetPIC());
        cWorking->SetSyncMusic(cRecord->GetMUS());
        cWorking->SetSyncVideo(cRecord->GetVID());
        cWorking->SetSyncArchives(cRecord->GetARC());
        cKinds[kCustom] = cRecord->GetCUSTOM();
    } else if (cOptions) {
        cWorking->CopyState(*cOptions);
    }
    // Only positions 0 to 7 are read back from cWorking. The custom kind has no counterpart there,
    // which is why it is taken straight from cRecord above.
    cKinds[0] = cWorking->GetSyncAllFiles();
    cKinds[1] = cWorking->GetSyncDoc();
    cKinds[2] = cWorking->GetSyncXls();
    cKinds[3] = cWorking->GetSyncPpt();
    cKinds[4] = cWorking->GetSyncPictures();
    cKinds[5] = cWorking->GetSyncMusic();
    cKinds[6] = cWorking->GetSyncVideo();
    cKinds[7] = cWorking->GetSyncArchives();
    // The snapshot must come after the working state is complete; HasChanges measures every later
    // edit against it.
    std::copy(std::begin(cKinds), std::end(cKinds), std::begin(cInitialKinds));
    cInitial.CopyState(*cWorking);
}

// Defined here, where the types owned through unique_ptr are complete, as deleting them requires.
COptionsOnlineDlg::~COptionsOnlineDlg() = default;

// Adds the saved folders to cWorking on a second thread while this one keeps handling messages. It
// returns only when the loader has ended, so the constructor can use cWorking straight afterwards.
void COptionsOnlineDlg::LoadFolders() {
    const std::list<std::u16string> folders = cRecord->GetFolderList();
    // The please-wait window is this thread's: shown and hidden here, never by the loader.
    IWindowsManager* windows = RegisteredWindowsManager();
    cLoadingShown = folders.size() > ManyFolders;
    if (cLoadingShown && windows)
        windows->ShowPleaseWait(788);
    // Must be set before the thread starts: set later, it could overwrite the loader's false and
    // the loop below would never end.
    cLoaderBusy = true;
    tvnSync::CCacheSyncOption* working = cWorking.get();
    // The list is captured by reference, so it has to outlive the thread; the join below
    // guarantees that.
    std::thread loader([this, working, &folders] {
        for (const std::u16string& path : folders) {
            tvnItem::CFolder folder;
            folder.SetcItemType(512);
            folder.SetcId(path);
            folder.SetcIdParent(ParentOf(path));
            folder.SetcSync(tvnSync::FolderSelectedForSync);
            working->AddFolder(&folder);
        }
        cLoaderBusy = false;
    });
    while (cLoaderBusy) {
        PumpMessages();
        // The short sleep keeps the wait from taking a whole processor core.
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // The flag only says that the work is done. Destroying a std::thread that was not joined would
    // terminate the program.
    loader.join();
    if (cLoadingShown && windows)
        windows->HidePleaseWait();
}

void COptionsOnlineDlg::DoDataExchange(CDataExchange* exchange) {
    COptionPage::DoDataExchange(exchange);
    for (int at = 0; at < 9; ++at)
        DDX_Check(exchange, kBoxes[at], cKinds[at]);
    DDX_Check(exchange, kAutoStart, cAutoStart);
}

BOOL COptionsOnlineDlg::OnInitDialog() {
    COptionPage::OnInitDialog();
    ModifyChildrenAlignement(false);
    cTree.SubclassDlgItem(kOnlineTree, this);
    tvnDB::CFileDB* files = gActionManager ? gActionManager->GetFileDB() : nullptr;
    // Stays null when there is no database or the file database fails to open; the tree then gets
    // one placeholder item instead of folders.
    tvnDB::CDB* source = nullptr;
    if (cOptions && cOptions->isSourcePC() && files) {
        tvnSync::ExtensionList extensions;
        cWorking->GetFilExtensionRestriction(&extensions);
        files->SetAuthorizedExtension(extensions);
        // A file database that is already open is reused and counts as success (0).
        const int opened = files->isOpen() ? 0 : files->Open(65, u"");
        if (opened != 0)
            WarnUser(opened, 0);
        else
            source = files;
    } else if (gActionManager) {
        source = gActionManager->GetCurrentDB();
    }
    if (source != nullptr)
        cTree.Build_Tree(source, gActionManager ? gActionManager->GetCurrentDB() : source, 0, 0, cWorking.get(),
                         tvnItem::kKindFile, 0);
    else
        cTree.InsertItem(u"Unavailable", TVI_ROOT, TVI_LAST);
    SetWindowText(MessageText(4610));
    SetDlgItemText(1030, MessageText(4659));
    SetDlgItemText(1029, MessageText(1063));
    const int texts[9] = {648, 1073, 1656, 1657, 1096, 1093, 1105, 1060, 1904};
    for (int at = 0; at < 9; ++at)
        SetDlgItemText(kBoxes[at], MessageText(texts[at]));
    SetDlgItemText(1512, MessageText(4610));
    SetDlgItemText(kAutoStart, MessageText(4660));
    SetDlgItemText(IDOK, MessageText(561));
    SetDlgItemText(1217, MessageText(545));
    // Each kind the policy forbids has its box disabled. One forbidden kind also disables the ALL
    // box, since a click there would set the forbidden kinds with the rest.
    if (cDefaults) {
        const tvnSync::CFilePolicyGroup& group = cDefaults->GetFilePolicy().GetPolicyGroup();
        bool all = true;
        // Runs in parallel with boxes below: category 20 belongs to box 1203, 25 to 1210 and 26 to
        // 1208. Change both arrays together.
        const int kinds[7] = {20, 21, 22, 23, 24, 25, 26};
        const int boxes[7] = {1203, 1204, 1205, 1206, 1207, 1210, 1208};
        for (int at = 0; at < 7; ++at) {
            const bool allowed = group.IsCategoryAllowed(kinds[at]);
            all = all && allowed;
            if (CWnd* box = GetDlgItem(boxes[at]))
                box->EnableWindow(allowed);
        }
        if (!all)
            if (CWnd* box = GetDlgItem(1211))
                box->EnableWindow(FALSE);
    }
    if (cRecord) {
        SetDlgItemText(kEdit, cRecord->GetCustomExtensionText());
        // Read back through the edit field, so the snapshot has the same normalised form as the
        // text HasChanges compares with it; a mere difference in separators is no change.
        cInitialCustomText = GetCustomExtensionEditText();
    }
    SkinSetWindowSkin(m_hWnd, u"DialogTolvane");
    UpdateData(FALSE);
    CenterWindow();
    return TRUE;
}

// Brings typed extensions to one form: blanks, commas and dots become semicolons, then the pieces
// are joined again. "doc,xls txt" becomes "doc;xls;txt".
std::u16string COptionsOnlineDlg::BuildCustomExtensionText(const std::u16string& typed) {
    std::u16string separated = typed;
    for (char16_t& c : separated)
        if (c == u' ' || c == u',' || c == u'.')
            c = u';';
    std::u16string joined;
    for (const std::u16string& piece : SplitList(separated))
        joined += (joined.empty() ? u"" : u";") + piece;
    return joined;
}

std::u16string COptionsOnlineDlg::GetCustomExtensionEditText() { return BuildCustomExtensionText(GetDlgItemText(kEdit)); }

// Copies the ids out before the list is handed back to FreeFolderList, after which its folder
// pointers must not be used.
std::list<std::u16string> COptionsOnlineDlg::FolderIds(tvnSync::ISyncOption& options) {
    std::list<std::u16string> ids;
    tvnSync::FolderList folders;
    options.GetSelectedFolderList(folders);
    for (tvnItem::CFolder* folder : folders)
        ids.push_back(folder->GetcId());
    options.FreeFolderList(folders);
    return ids;
}

bool COptionsOnlineDlg::HasChanges(bool& kindsChanged, bool& extensionsChanged, bool& foldersChanged) {
    UpdateData(TRUE);
    kindsChanged = !std::equal(std::begin(cKinds), std::end(cKinds), std::begin(cInitialKinds));
    extensionsChanged = GetCustomExtensionEditText() != cInitialCustomText;
    // The lists are compared in order, so the same folders in another sequence count as a change.
    foldersChanged = FolderIds(cInitial) != FolderIds(*cWorking);
    const bool any = kindsChanged || extensionsChanged || foldersChanged;
    TraceWrite(20, u"COptionsOnlineDlg::HasChanges OUT [%s]", any ? u"true" : u"false");
    return any;
}

// Returns 0 when all went well, otherwise the record's save error, or 1 when only the start
// setting could not be written.
int COptionsOnlineDlg::StoreOptions() {
    UpdateData(TRUE);
    int result = 0;
    bool kinds = false, extensions = false, folders = false;
    if (cRecord && HasChanges(kinds, extensions, folders)) {
        // The first save writes all three parts even if one changed: ticking just DOC also stores
        // the extension text and the folder list. Later saves touch only what differs.
        if (kinds || !cSavedBefore) {
            cRecord->SetALL(cKinds[0]);
            cRecord->SetDOC(cKinds[1]);
            cRecord->SetXLS(cKinds[2]);
            cRecord->SetPPT(cKinds[3]);
            cRecord->SetPIC(cKinds[4]);
            cRecord->SetMUS(cKinds[5]);
            cRecord->SetVID(cKinds[6]);
            cRecord->SetARC(cKinds[7]);
            cRecord->SetCUSTOM(cKinds[kCustom]);
        }
        if (extensions || !cSavedBefore)
            cRecord->SetCustomExtensionText(GetCustomExtensionEditText());
        if (folders || !cSavedBefore) {
            std::u16string text;
            tvnSync::FolderList chosen;
            cWorking->GetSelectedFolderList(chosen);
            for (tvnItem::CFolder* folder : chosen) {
                // The stored list cannot hold a ";" inside a name: read back, such a folder
                // would name other folders, which the backup would then save.
                const std::u16string& id = folder->GetcId();
                if (folder->GetcItemType() == 512 && !id.empty() && id.find(u';') == std::u16string::npos)
                    text += (text.empty() ? u"" : u";") + id;
            }
            cWorking->FreeFolderList(chosen);
            cRecord->SetFolderText(text);
        }
        result = cRecord->SaveOnlineOptions();
        // The snapshot moves forward only after a successful save. After a failure the differences
        // remain, so another OK tries to write them again.
        if (result == 0) {
            cSavedBefore = true;
            std::copy(std::begin(cKinds), std::end(cKinds), std::begin(cInitialKinds));
            cInitialCustomText = GetCustomExtensionEditText();
            cInitial.CopyState(*cWorking);
        }
    }
    if (gActionManager) {
        std::u16string login, password;
        bool loggedIn = false, requestOnly = true;
        int provider = 0;
        // Without a settings file there is no account whose start could be kept.
        const bool readable = !gActionManager->ReadOnlineSettings(login, password, loggedIn, requestOnly, provider);
        // requestOnly is the opposite of cAutoStart: with a stored true and the box ticked, true
        // differs from false and the setting is written. The other values go back as they were
        // read. The last test keeps an earlier save error from being replaced by 1.
        if (requestOnly != (cAutoStart == 0) &&
            gActionManager->WriteOnlineSettings(login, password, loggedIn, cAutoStart == 0, provider) && readable &&
            result == 0)
            result = 1;
    }
    return result;
}

void COptionsOnlineDlg::RefreshSelection() {
    HTREEITEM selected = cTree.GetSelectedItem();
    if (selected && cTree.GetItemText(selected) == MessageText(147))
        cTree.SetCheck(selected, TRUE);
}

// Copies the ALL state to every other kind, custom included, so clearing ALL clears them too.
void COptionsOnlineDlg::OnAllKinds() {
    UpdateData(TRUE);
    for (int at = 1; at < 9; ++at)
        cKinds[at] = cKinds[kAll];
    UpdateData(FALSE);
}

// Keeps ALL equal to "every kind is ticked": clearing one kind clears ALL, and ticking the last
// missing one sets it.
void COptionsOnlineDlg::OnKindChanged() {
    UpdateData(TRUE);
    bool all = true;
    for (int at = 1; at < 9; ++at)
        all = all && cKinds[at];
    cKinds[kAll] = all;
    UpdateData(FALSE);
}

void COptionsOnlineDlg::OnFolderClick(NMHDR*, LRESULT* result) {
    *result = 0;
    // NM_CLICK carries no position, so the cursor's is taken and turned into the tree's own
    // coordinates, which HitTest expects.
    POINT point{};
    GetCursorPos(&point);
    ::ScreenToClient(cTree.m_hWnd, &point);
    UINT flags = 0;
    HTREEITEM item = cTree.HitTest(point, &flags);
    // Clicks on the text or beside an item are left to the tree. Only the state icon toggles, and
    // the result of 1 then stops the control's default handling.
    if (item == nullptr || (flags & TVHT_ONITEMSTATEICON) == 0)
        return;
    const int check = cTree.GetCheck(item) ? 0 : 1;
    cTree.SetFolderCheck(item, check);
    // The counter belongs to the tree and outlasts a click, so it is reset before each walk
    // through the sub-folders.
    cTree.cVisitCounter = 0;
    cTree.CheckSubFolders(item, check, false);
    *result = 1;
}

void COptionsOnlineDlg::OnTreeItemExpanding(NMHDR* header, LRESULT* result) {
    cTree.ExpandFolder(reinterpret_cast<NMTREEVIEWW*>(header)->itemNew.hItem, true);
    *result = 0;
}

void COptionsOnlineDlg::OnOK() {
    // Ignores a second OK that arrives while the first is still being handled, for instance
    // through messages dispatched during a warning.
    if (cOkInProgress)
        return;
    cOkInProgress = true;
    // The dialog ends only if TellIfNotSaved returns false; otherwise it stays open with the
    // user's choices intact.
    if (!TellIfNotSaved(StoreOptions()))
        EndDialog(IDOK);
    cOkInProgress = false;
}

// Choices stay in cWorking and cKinds until StoreOptions runs, so ending here discards them
// without touching the saved record.
void COptionsOnlineDlg::OnCancelButton() { EndDialog(IDCANCEL); }

void COptionsOnlineDlg::OnClose() { CDialogFather::OnClose(); }
