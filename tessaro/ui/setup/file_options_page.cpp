/*
 * Lets the user choose which folders and which kinds of file are synchronised. The constructor
 * copies the options into one flag per kind, OnInitDialog builds the folder tree and shows the
 * flags in the boxes, and clicks then go through ApplyKinds for a box or ToggleFolder for a
 * folder. A changed box is written to cOptions and to the file database's extension filter at
 * once, and SaveFileOptions or RevertFileOptions later keeps or cancels the changes to the
 * options. Both cOptions and gActionManager can be null, so the methods test them before use.
 */
#include "tessaro/ui/setup/file_options_page.h"

#include "platform/ui/core/input_state.h"
#include "platform/ui/core/window_tree.h"
#include "platform/ui/kits/skin_kit.h"
#include "platform/ui/mfc/data_exchange.h"
#include "tessaro/adaptors/files/file_db.h"
#include "tessaro/app_services/application.h"
#include "tessaro/controller/action_manager.h"
#include "tessaro/interfaces/windows_manager.h"
#include "tessaro/sync/profile_sync_option.h"
#include "tessaro/sync/sync_rules.h"
#include "tessaro/toolbox/conversions.h"
#include "tessaro/toolbox/shell_helpers.h"
#include "tessaro/ui/setup/step_controllers.h"

#include <algorithm>

namespace {

constexpr int kFileTree = 1209;
constexpr int kAllKindsBox = 1211;

// Greys out the kinds that the policy forbids. The box for all kinds is greyed as soon as one kind
// is forbidden, since ticking it would select that kind too. Without defaults the boxes stay as
// they are.
void EnableKinds(CWnd& page, tvnSync::CDefaultOption* defaults) {
    if (defaults == nullptr)
        return;
    const tvnSync::CFilePolicyGroup& group = defaults->GetFilePolicy().GetPolicyGroup();
    // Pairs of box id and policy category. The ids do not rise with the categories at the end:
    // 1210 belongs to 25 and 1208 to 26.
    const std::pair<int, int> boxes[] = {{1203, 20}, {1204, 21}, {1205, 22}, {1206, 23},
                                         {1207, 24}, {1210, 25}, {1208, 26}};
    bool all = true;
    for (auto [id, kind] : boxes) {
        const bool allowed = group.IsCategoryAllowed(kind);
        all = all && allowed;
        if (CWnd* box = page.GetDlgItem(id))
            box->EnableWindow(allowed);
    }
    if (!all)
        if (CWnd* box = page.GetDlgItem(kAllKindsBox))
            box->EnableWindow(FALSE);
}

} // namespace

// The seven kind boxes share one handler, which does not learn which box was clicked and therefore
// reads them all again.
BEGIN_MESSAGE_MAP(COptionsFile, COptionPage)
    ON_NOTIFY(TVN_ITEMEXPANDINGW, kFileTree, &COptionsFile::OnTreeItemExpanding)
    ON_NOTIFY(NM_CLICK, kFileTree, &COptionsFile::OnFolderClick)
    ON_BN_CLICKED(kAllKindsBox, &COptionsFile::OnAllKinds)
    ON_BN_CLICKED(1203, &COptionsFile::OnKindChanged)
    ON_BN_CLICKED(1204, &COptionsFile::OnKindChanged)
    ON_BN_CLICKED(1205, &COptionsFile::OnKindChanged)
    ON_BN_CLICKED(1206, &COptionsFile::OnKindChanged)
    ON_BN_CLICKED(1207, &COptionsFile::OnKindChanged)
    ON_BN_CLICKED(1210, &COptionsFile::OnKindChanged)
    ON_BN_CLICKED(1208, &COptionsFile::OnKindChanged)
    ON_BN_CLICKED(1217, &COptionsFile::OnCancelButton)
    ON_WM_CLOSE()
END_MESSAGE_MAP()

COptionsFile::COptionsFile(bool showPcFolders, int embedded, CWnd* parent)
    : COptionPage(IDD, parent), cShowPcFolders(showPcFolders), cEmbedded(embedded) {
    // These paths are compared with folder ids in ToggleFolder, where ticking one of the folders
    // also ticks its kind. An empty path is skipped there.
    GetSpecialFolderPath(cPictures, 0x27);
    GetSpecialFolderPath(cVideos, 0x0E);
    GetSpecialFolderPath(cMusic, 0x0D);
    if (cOptions) {
        cAll = cOptions->GetSyncAllFiles();
        cDoc = cOptions->GetSyncDoc();
        cMus = cOptions->GetSyncMusic();
        cPic = cOptions->GetSyncPictures();
        cPpt = cOptions->GetSyncPpt();
        cXls = cOptions->GetSyncXls();
        cArc = cOptions->GetSyncArchives();
        cVid = cOptions->GetSyncVideo();
    }
}

// Ties each flag to its box in both directions: UpdateData(TRUE) reads the boxes into the flags
// and UpdateData(FALSE) shows the flags. A flag changed in code is lost at the next read unless it
// is shown first.
void COptionsFile::DoDataExchange(CDataExchange* exchange) {
    COptionPage::DoDataExchange(exchange);
    DDX_Check(exchange, kAllKindsBox, cAll);
    DDX_Check(exchange, 1203, cDoc);
    DDX_Check(exchange, 1207, cMus);
    DDX_Check(exchange, 1206, cPic);
    DDX_Check(exchange, 1205, cPpt);
    DDX_Check(exchange, 1204, cXls);
    DDX_Check(exchange, 1208, cArc);
    DDX_Check(exchange, 1210, cVid);
}

BOOL COptionsFile::OnInitDialog() {
    COptionPage::OnInitDialog();
    ModifyChildrenAlignement(false);
    // The tree object must be attached to its control before UpdateTree can put items in it.
    cTree.SubclassDlgItem(kFileTree, this);
    UpdateTree();
    SetWindowText(MessageText(1081));
    SetDlgItemText(1030, MessageText(1081));
    SetDlgItemText(1029, MessageText(1063));
    SetDlgItemText(kAllKindsBox, MessageText(648));
    SetDlgItemText(1203, MessageText(1073));
    SetDlgItemText(1204, MessageText(1656));
    SetDlgItemText(1205, MessageText(1657));
    SetDlgItemText(1206, MessageText(1096));
    SetDlgItemText(1207, MessageText(1093));
    SetDlgItemText(1210, MessageText(1105));
    SetDlgItemText(1208, MessageText(1060));
    SetDlgItemText(1035, MessageText(1064));
    SetDlgItemText(1293, MessageText(1088));
    SetDlgItemText(1258, MessageText(312));
    for (int id : {IDOK, 1217}) {
        CWnd* button = GetDlgItem(id);
        if (button == nullptr)
            continue;
        // An embedded page hides its own OK and Cancel buttons and disables them as well.
        // EnableConfirm keeps OK disabled in that case.
        if (cEmbedded) {
            button->ShowWindow(SW_HIDE);
            button->EnableWindow(FALSE);
        } else {
            button->SetWindowText(MessageText(id == IDOK ? 561 : 545));
        }
    }
    EnableKinds(*this, cDefaults);
    if (cSkinned)
        SkinSetWindowSkin(m_hWnd, u"DialogTolvane");
    // Puts the flags loaded by the constructor on the boxes.
    UpdateData(FALSE);
    UpdateSpace(true);
    SetFreeSpace();
    UpdateSpace(false);
    CenterWindow();
    return TRUE;
}

// Lists the PC's folders from the file database when the options or the constructor argument ask
// for them and that database exists; otherwise it lists the current database. If there is neither,
// or the file database does not open, the tree shows a single Unavailable item.
void COptionsFile::UpdateTree() {
    tvnDB::CFileDB* files = gActionManager ? gActionManager->GetFileDB() : nullptr;
    const bool pcFolders = (cOptions && cOptions->isSourcePC()) || cShowPcFolders;
    tvnDB::CDB* source = nullptr;
    if (pcFolders && files) {
        if (cOptions) {
            tvnSync::ExtensionList extensions;
            // The filter is handed over before the database is opened, so it already applies when
            // the tree is built.
            cOptions->GetFilExtensionRestriction(&extensions);
            files->SetAuthorizedExtension(extensions);
        }
        // A database that is already open counts as success. Any result but 0 is an error code,
        // which the user is told.
        const int opened = files->isOpen() ? 0 : files->Open(65, u"");
        if (opened != 0) {
            WarnUser(opened, 0);
            ShowUnavailable();
            return;
        }
        source = files;
    } else if (gActionManager) {
        source = gActionManager->GetCurrentDB();
    }
    if (source == nullptr) {
        ShowUnavailable();
        return;
    }
    cTree.Build_Tree(source, gActionManager ? gActionManager->GetCurrentDB() : source, 0, 0, cOptions,
                     tvnItem::kKindFile, 0);
}

void COptionsFile::ShowUnavailable() {
    cTree.DeleteAllItems();
    cTree.InsertItem(u"Unavailable", TVI_ROOT, TVI_LAST);
}

void COptionsFile::EnableConfirm(bool enable) {
    if (CWnd* ok = GetDlgItem(IDOK))
        ok->EnableWindow(enable && !cEmbedded);
}

// The item whose caption is text 147 is always ticked again, and the space is then left as it was.
// The item is known by its caption, so the comparison depends on the current language.
void COptionsFile::RefreshSelection() {
    HTREEITEM selected = cTree.GetSelectedItem();
    if (selected && cTree.GetItemText(selected) == MessageText(147)) {
        cTree.SetCheck(selected, TRUE);
        return;
    }
    UpdateSpace(false);
}

// Answers true when the click has been dealt with, and OnFolderClick passes that on so that the
// tree does not toggle the box a second time. A click beside the check box answers false and keeps
// its normal effect.
bool COptionsFile::ToggleFolder(HTREEITEM item, UINT hitFlags) {
    if (cToggleInProgress || (hitFlags & TVHT_ONITEMSTATEICON) == 0 || item == nullptr)
        return false;
    std::u16string id;
    cTree.findID(item, id);
    // Such a folder cannot be toggled: the click is swallowed and its tick stays unchanged.
    if (IsInDataFolder(id))
        return true;
    // Turns away a nested call that the changes below might set off, until the tick has reached
    // the subfolders.
    cToggleInProgress = true;
    const bool check = !cTree.GetCheck(item);
    // Ticking the pictures, videos or music folder turns on the matching kind, while unticking
    // leaves the kind alone. The boxes are updated at once; the options receive the flags at the
    // next ApplyFileOptions, which saving also calls.
    if (check) {
        if (!cPictures.empty() && id == cPictures)
            cPic = 1;
        if (!cVideos.empty() && id == cVideos)
            cVid = 1;
        if (!cMusic.empty() && id == cMusic)
            cMus = 1;
        UpdateData(FALSE);
    }
    cTree.SetFolderCheck(item, check ? 1 : 0);
    cTree.cVisitCounter = 0;
    cTree.CheckSubFolders(item, check ? 1 : 0, false);
    cChanged = true;
    UpdateSpace(false);
    cToggleInProgress = false;
    return true;
}

void COptionsFile::OnFolderClick(NMHDR*, LRESULT* result) {
    // The click notification carries no position, so the cursor's is taken and converted to the
    // tree's coordinates for the hit test.
    POINT point{};
    GetCursorPos(&point);
    ::ScreenToClient(cTree.m_hWnd, &point);
    UINT flags = 0;
    HTREEITEM item = cTree.HitTest(point, &flags);
    *result = ToggleFolder(item, flags) ? 1 : 0;
}

void COptionsFile::OnTreeItemExpanding(NMHDR* header, LRESULT* result) {
    auto* view = reinterpret_cast<NMTREEVIEWW*>(header);
    if (cLoadOnExpand)
        cTree.ExpandFolder(view->itemNew.hItem, true);
    *result = 0;
    // The guard works once: it refuses this expansion with result 1 and is cleared, so the next
    // one goes through.
    if (cExpandGuard) {
        cExpandGuard = 0;
        *result = 1;
    }
}

BOOL COptionsFile::PreTranslateMessage(MSG* message) {
    if (message->message == WM_KEYDOWN && message->wParam == VK_SPACE && message->hwnd == cTree.m_hWnd) {
        HTREEITEM item = cTree.GetSelectedItem();
        // The space bar acts on the selected folder, or on the root if none is selected. It passes
        // the flag of a hit on the check box, without which ToggleFolder would ignore the call.
        // Answering TRUE keeps the key from the tree, which would toggle the box itself.
        ToggleFolder(item ? item : cTree.GetRootItem(), TVHT_ONITEMSTATEICON);
        cTree.SetFocus();
        return TRUE;
    }
    return COptionPage::PreTranslateMessage(message);
}

// The box for all kinds follows the seven others: with all of them ticked, clearing music alone
// clears it too.
void COptionsFile::UpdateAllKinds() {
    UpdateData(TRUE);
    cAll = cDoc && cMus && cPic && cPpt && cXls && cArc && cVid;
    UpdateData(FALSE);
}

void COptionsFile::OnAllKinds() {
    UpdateData(TRUE);
    cDoc = cMus = cPic = cPpt = cXls = cArc = cVid = cAll;
    // The new flags must be on the boxes before ApplyKinds, because ApplyFileOptions reads the
    // boxes again and would otherwise bring back the old values. No recount is needed, as the
    // seven flags now equal cAll.
    UpdateData(FALSE);
    ApplyKinds(false);
}

void COptionsFile::OnKindChanged() { ApplyKinds(true); }

// The order matters: the options are set first, then the file estimate made for the earlier kinds
// is reset, and UpdateSpace comes last to work from the new choice.
void COptionsFile::ApplyKinds(bool recomputeAll) {
    if (recomputeAll)
        UpdateAllKinds();
    ApplyFileOptions();
    cChanged = true;
    if (gActionManager)
        CFileOptionsController().UpdateExtensions(gActionManager->GetFileDB());
    if (cOptions)
        cOptions->ResetFileEstimate();
    UpdateSpace(false);
}

void COptionsFile::ApplyFileOptions() {
    UpdateData(TRUE);
    if (cOptions == nullptr)
        return;
    cOptions->SetSyncDoc(cDoc);
    cOptions->SetSyncMusic(cMus);
    cOptions->SetSyncPictures(cPic);
    cOptions->SetSyncPpt(cPpt);
    cOptions->SetSyncXls(cXls);
    cOptions->SetSyncArchives(cArc);
    cOptions->SetSyncVideo(cVid);
    cOptions->SetSyncAllFiles(cAll);
    // File synchronisation as a whole follows from the boxes: one ticked kind turns it on, and
    // clearing them all turns it off.
    cOptions->SetSyncFile(cDoc || cMus || cPic || cPpt || cXls || cArc || cVid || cAll);
    // Comes after the setters because the list of extensions is derived from the options just set.
    if (gActionManager && gActionManager->GetFileDB()) {
        tvnSync::ExtensionList extensions;
        cOptions->GetFilExtensionRestriction(&extensions);
        gActionManager->GetFileDB()->SetAuthorizedExtension(extensions);
    }
}

// Answers 0 on success or when there are no options to save. If saving fails, its code is returned
// and the folder selection is not applied to the store.
int COptionsFile::SaveFileOptions() {
    ApplyFileOptions();
    if (cOptions == nullptr)
        return 0;
    if (const int result = cOptions->SaveModifications(); result != 0)
        return result;
    ApplySelectionToStore(gActionManager ? gActionManager->GetFileDB() : nullptr);
    return 0;
}

// Cancels the changes in the options but leaves the boxes as they are, as both callers go on to
// close the page.
void COptionsFile::RevertFileOptions() {
    if (cOptions == nullptr)
        return;
    cOptions->CancelModifications();
    if (cChanged)
        UpdateSpace(false);
}

void COptionsFile::OnOK() {
    // Ignores a second OK that arrives while the first is still saving or showing its message.
    if (cOkInProgress)
        return;
    cOkInProgress = true;
    cLoadOnExpand = false;
    // The dialog closes unless TellIfNotSaved answers true for the save result, in which case it
    // stays open.
    if (!TellIfNotSaved(SaveFileOptions()))
        EndDialog(IDOK);
    cOkInProgress = false;
}

void COptionsFile::OnCancelButton() {
    cLoadOnExpand = false;
    RevertFileOptions();
    EndDialog(IDCANCEL);
}

// Closing the window counts as Cancel: the changes are reverted before the base class handles the
// message.
void COptionsFile::OnClose() {
    cLoadOnExpand = false;
    RevertFileOptions();
    CDialogFather::OnClose();
}
