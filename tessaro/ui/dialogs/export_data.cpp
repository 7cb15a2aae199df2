/*
 * Shows the store's folders of one kind as a tree, and either exports the folders marked for it or
 * hands one picked folder back to the caller. OnInitDialog copies the profile's folder selection
 * into cWorking and builds the tree; cFolders then links each tree item to its own copy of the
 * folder. A click on a box changes the tree and cWorking together, and the export reads cWorking,
 * not the boxes. OnOK branches on cMode, and cRunning keeps OK and Cancel from acting while an
 * export is under way.
 */
#include "tessaro/ui/dialogs/export_data.h"

#include "platform/ui/core/input_state.h"
#include "platform/ui/gdi/resource_images.h"
#include "platform/ui/kits/skin_kit.h"
#include "tessaro/app_services/localization.h"
#include "tessaro/controller/action_manager.h"
#include "tessaro/adaptors/files/file_db.h"
#include "tessaro/datasources/cdb.h"
#include "tessaro/items/folder.h"
#include "tessaro/items/super_item.h"
#include "tessaro/sync/cache_sync_option.h"
#include "tessaro/sync/profile.h"
#include "tessaro/toolbox/shell_helpers.h"
#include "tessaro/toolbox/shown_path.h"
#include "tessaro/toolbox/trace_log.h"
#include "tessaro/ui/dialogs/chose_mailer.h"
#include "tessaro/ui/dialogs/dialogs_common.h"

#include "platform/text/format.h"

#include <vector>

namespace {

// Bit masks tested against a folder's item type: 230 is 2 + 4 + 32 + 64 + 128, so a folder of type
// 2 passes, while 230 & 512 is 0.
constexpr int PersonalKinds = 230;
constexpr int FileKinds = 512;
constexpr int FavouriteKinds = 1024;
// The order matters: IconOf returns positions in this array, not resource ids. Type 512 gives 6,
// which is icon 373.
constexpr int TreeIcons[] = {226, 357, 355, 356, 312, 358, 373, 229, 237, 253, 227, 252, 235};

// The tree's icon of a folder's item kind, in the order the icons were loaded.
int IconOf(int kind) {
    switch (kind) {
    case 2:
        return 1;
    case 4:
    case 0x2000:
        return 2;
    case 64:
        return 3;
    case 128:
        return 4;
    case 32:
        return 5;
    case 512:
        return 6;
    case 1024:
        return 7;
    // The switch compares the whole value, so a type with several bits set also lands here and
    // gets the first icon.
    default:
        return 0;
    }
}

std::u16string CopyInText(const std::u16string& destination) {
    return platform::Format(CDialogFather::MessageText(129), ShownPath(destination));
}

} // namespace

BEGIN_MESSAGE_MAP(CExportData, CDialogFather)
ON_NOTIFY(NM_CLICK, ExportTree, &CExportData::OnClickTree)
ON_NOTIFY(TVN_KEYDOWN, ExportTree, &CExportData::OnKeyDownTree)
ON_BN_CLICKED(ExportCopyIn, &CExportData::OnButtonCopyIn)
END_MESSAGE_MAP()

CExportData::CExportData(int exportKind, int mode, CWnd*)
    : CDialogFather(ExportTemplate, nullptr), cExportKind(exportKind), cMode(mode) {}

// Defined here because the header only declares CCacheSyncOption and CFolder, and the unique_ptr
// members need the complete types to delete them.
CExportData::~CExportData() = default;

int CExportData::ItemKindsOf(int exportKind, int mode) {
    switch (exportKind) {
    case ExportPersonalData:
        return PersonalKinds;
    case ExportDocumentFiles:
        return FileKinds;
    case ExportFavourites:
        // A mask of 0 matches no folder.
        return mode == ExportModeExport ? FavouriteKinds : 0;
    default:
        return 0;
    }
}

void CExportData::Update(Observable* source, INotification* notification) {
    TraceWriteA(0, "CExportData::Update IN");
    CDialogFather::Update(source, notification);
    TraceWriteA(0, "CExportData::Update OUT");
}

BOOL CExportData::OnInitDialog() {
    CDialogFather::OnInitDialog();
    cTree.SubclassDlgItem(ExportTree, this);
    cOk.SubclassButton(nullptr, IDOK, this, cSkinned);
    cCancel.SubclassButton(nullptr, IDCANCEL, this, cSkinned);
    cCopyIn.SubclassButton(nullptr, ExportCopyIn, this, cSkinned);
    if (cMode == ExportModeExport) {
        // The style is taken off and put on again so that the tree sees a change and makes its box
        // images; setting a style it already has would do nothing. This has to come before
        // BuildTree, which sets the checks.
        cTree.ModifyStyle(TVS_CHECKBOXES, 0);
        cTree.ModifyStyle(0, TVS_CHECKBOXES);
    }
    // Room for the 13 entries of TreeIcons, which are added in array order so that IconOf's
    // positions fit.
    cImages.Create(16, 16, ILC_COLOR16 | ILC_MASK, 13, 1);
    for (int icon : TreeIcons)
        cImages.Add(LoadIconW(nullptr, MAKEINTRESOURCEW(icon)));
    cTree.SetImageList(&cImages, TVSIL_NORMAL);

    // Edits go to this copy, so the profile's own selection stays as it was even after OK. Without
    // a profile or its options the copy keeps its default state. It must exist before BuildTree,
    // which asks it for the checks.
    cWorking = std::make_unique<tvnSync::CCacheSyncOption>();
    if (tvnSync::IProfile* profile = ActiveProfile())
        if (profile->GetSyncOption() != nullptr)
            cWorking->Assign(*profile->GetSyncOption());
    if (cExportKind == ExportDocumentFiles) {
        if (CWnd* copyIn = GetDlgItem(ExportCopyIn))
            copyIn->ShowWindow(SW_SHOW);
        if (gActionManager != nullptr && gActionManager->GetFileDB() != nullptr &&
            !gActionManager->GetFileDB()->isOpen())
            gActionManager->GetFileDB()->Open(0x41, u"");
    }
    // For favourites the tree stays empty in both modes: an export then relies on the copied
    // selection alone, and a folder choice finds nothing to pick.
    if (cExportKind != ExportFavourites)
        BuildTree(ItemKindsOf(cExportKind, cMode));
    ShowDestination();
    SetDlgItemText(ExportGroup, MessageText(cMode == ExportModeExport ? 133 : 1413));
    SetDlgItemText(IDOK, MessageText(561));
    SetDlgItemText(IDCANCEL, MessageText(545));
    SetDlgItemText(ExportCopyIn, MessageText(132));
    if (cSkinned) {
        SkinSetDialogSkin(m_hWnd, u"DialogTolvane");
        if (GetLocalization().IsRightToLeft())
            SkinRemoveWindowSkin(cTree.GetSafeHwnd());
    }
    return TRUE;
}

void CExportData::BuildTree(int kinds) {
    tvnDB::CDB* store = gActionManager != nullptr ? gActionManager->GetCurrentDB() : nullptr;
    tvnDB::SuperItemList listed;
    // A result other than 0 is a failure; the tree is then left empty and the dialog still opens.
    if (store == nullptr || store->GetFolderList(listed, u"", 1) != 0)
        return;
    // These pointers lead into the items held by `listed`, which must stay alive and unchanged
    // until the tree is built.
    std::vector<const tvnItem::CFolder*> folders;
    for (const tvnItem::CSuperItem& item : listed)
        if (const auto* folder = dynamic_cast<const tvnItem::CFolder*>(item.GetItem()))
            if ((folder->GetcItemType() & kinds) != 0)
                folders.push_back(folder);
    // Parents before children: each pass places the folders whose parent is placed.
    std::map<std::u16string, HTREEITEM> placed;
    std::vector<bool> done(folders.size(), false);
    // If Old, Work and Inbox are listed in that order, each inside the next, the first pass places
    // Inbox, the second Work, the third Old, and a fourth places nothing and ends the loop.
    // Folders whose parents form a ring are not placed, but the loop still ends.
    for (bool progress = true; progress;) {
        progress = false;
        for (std::size_t i = 0; i < folders.size(); ++i) {
            if (done[i])
                continue;
            const tvnItem::CFolder& folder = *folders[i];
            // Only a parent that passed the filter is worth waiting for. A folder whose parent is
            // of another kind, or not in the list, goes to the top level.
            const bool parentListed = std::any_of(folders.begin(), folders.end(), [&](const tvnItem::CFolder* f) {
                return f->GetcId() == folder.GetcIdParent();
            });
            const auto parent = placed.find(folder.GetcIdParent());
            if (parentListed && parent == placed.end())
                continue;
            TVINSERTSTRUCTW insert{};
            insert.hParent = parent != placed.end() ? parent->second : TVI_ROOT;
            insert.hInsertAfter = TVI_LAST;
            insert.item.mask = TVIF_TEXT | TVIF_IMAGE | TVIF_SELECTEDIMAGE;
            // pszText needs a writable buffer, so the name is copied into a string that lives
            // until the insertion is done.
            std::u16string name = folder.GetcNom();
            insert.item.pszText = name.data();
            insert.item.iImage = insert.item.iSelectedImage = IconOf(folder.GetcItemType());
            HTREEITEM item = cTree.InsertItem(&insert);
            if (cMode == ExportModeExport)
                cTree.SetCheck(item, cWorking->isSelected(&folder) ? TRUE : FALSE);
            // The copy outlives `listed`, so clicks and OK can still use the folder after this
            // method returns.
            cFolders[item] = std::make_unique<tvnItem::CFolder>(folder);
            placed[folder.GetcId()] = item;
            done[i] = true;
            progress = true;
        }
    }
    // Done last, because an item without children cannot be expanded.
    for (auto& [id, item] : placed)
        cTree.Expand(item, TVE_EXPAND);
}

// To be called once per dialog: for kinds other than files, another call would make the tree and
// its group 40 pixels taller again.
void CExportData::ShowDestination() {
    CWnd* label = GetDlgItem(ExportDestinationLabel);
    if (label == nullptr)
        return;
    if (cExportKind == ExportDocumentFiles) {
        // The documents folder is only displayed. cDestination stays empty until the user picks a
        // folder, and the export is handed that empty text.
        std::u16string documents;
        GetMyDocumentsFolder(documents);
        label->SetWindowText(CopyInText(documents));
        label->ShowWindow(SW_SHOW);
        return;
    }
    label->ShowWindow(SW_HIDE);
    for (int id : {ExportTree, ExportGroup})
        if (CWnd* control = GetDlgItem(id)) {
            RECT rect{};
            control->GetWindowRect(&rect);
            // GetWindowRect answers in screen coordinates but MoveWindow wants the parent's, so
            // the corner is converted; width and height are differences and need no conversion.
            POINT corner{rect.left, rect.top};
            ScreenToClient(&corner);
            control->MoveWindow(corner.x, corner.y, rect.right - rect.left, rect.bottom - rect.top + 40);
        }
}

void CExportData::OnButtonCopyIn() {
    std::u16string folder;
    if (!ActionManager::BrowseForFolder(folder, MessageText(135), GetSafeHwnd(), 0, nullptr) || folder.empty())
        return;
    // The path is stored as the picker gave it; only the label gets the form made by ShownPath.
    cDestination = folder;
    SetDlgItemText(ExportDestinationLabel, CopyInText(folder));
}

void CExportData::OnKeyDownTree(NMHDR*, LRESULT* result) { *result = 0; }

void CExportData::OnClickTree(NMHDR*, LRESULT* result) {
    *result = 0;
    // NM_CLICK carries no position in its header, so the cursor's is taken and turned into the
    // tree's coordinates.
    POINT point{};
    GetCursorPos(&point);
    cTree.ScreenToClient(&point);
    UINT flags = 0;
    HTREEITEM item = cTree.HitTest(point, &flags);
    // Clicks beside the box, and all clicks in folder-choice mode, keep the answer 0 and are left
    // to the tree.
    if (item == nullptr || (flags & TVHT_ONITEMSTATEICON) == 0 || cMode != ExportModeExport)
        return;
    // The box is turned over here, not by the tree (the answer 1 keeps it from doing so);
    // the selection and the sub-folders follow it.
    const bool checked = cTree.GetCheck(item) == FALSE;
    SetFolderCheck(item, checked);
    CheckSubFolders(item, checked);
    *result = 1;
}

// Changes the box and the working selection in one place so that they agree; the export would not
// notice a box changed alone.
void CExportData::SetFolderCheck(HTREEITEM item, bool checked) {
    cTree.SetCheck(item, checked ? TRUE : FALSE);
    const auto found = cFolders.find(item);
    if (found == cFolders.end())
        return;
    if (checked)
        cWorking->AddFolder(found->second.get());
    else
        cWorking->RemoveFolder(found->second.get());
}

// Works downwards only: unchecking Work also unchecks Old below it but leaves Inbox above it
// checked.
void CExportData::CheckSubFolders(HTREEITEM item, bool checked) {
    for (HTREEITEM child = cTree.GetChildItem(item); child != nullptr; child = cTree.GetNextSiblingItem(child)) {
        SetFolderCheck(child, checked);
        CheckSubFolders(child, checked);
    }
}

// The base class is not called, so the dialog closes only where a branch calls EndDialog; a plain
// return leaves it open.
void CExportData::OnOK() {
    if (cMode == ExportModeExport)
        OkExport();
    else
        OkFolderChoice();
}

void CExportData::OkExport() {
    tvnSync::IProfile* profile = ActiveProfile();
    tvnSync::ISyncOption* options = profile != nullptr ? profile->GetSyncOption() : nullptr;
    // The mail-client choice is written into the profile's own options for the length of the
    // export, so the earlier value is noted here and put back by `restore`.
    const int noted = options != nullptr ? options->GetSyncOutlook() : 0;
    const auto restore = [&] {
        if (options != nullptr && options->GetSyncOutlook() != noted)
            options->SetSyncOutlook(noted);
    };
    if (cExportKind == ExportPersonalData) {
        CDialogChoseMailer chooser(this);
        if (chooser.DoModal() != IDOK)
            return;
        // From here on each return has to call `restore` first; the cancelled question above
        // returns before anything has changed.
        if (options != nullptr)
            options->SetSyncOutlook(chooser.GetChosenMailer());
        tvnDB::CDB* mail = nullptr;
        if (gActionManager == nullptr || gActionManager->GetcMAPIDB(&mail, true) != 0) {
            restore();
            ShowMessage(MessageText(134), u"", 0, 0, 0);
            // Ends with 0, which the caller can tell from both IDOK and IDCANCEL.
            EndDialog(0);
            return;
        }
    }
    if (cRunning != 0) {
        restore();
        return;
    }
    cRunning = 1;
    ShowWindow(SW_HIDE);
    const int kinds = ItemKindsOf(cExportKind, ExportModeExport);
    tvnSync::FolderList selected;
    cWorking->GetSelectedFolderList(selected);
    std::list<tvnItem::CSuperItem> folders;
    for (const tvnItem::CFolder* folder : selected) {
        // The working copy began as the profile's whole selection, so it can hold folders that
        // this tree does not show. In a files export a folder of type 2 is skipped, since 2 & 512
        // is 0.
        if ((folder->GetcItemType() & kinds) == 0)
            continue;
        tvnItem::CSuperItem wrapped(tvnItem::kKindFolder);
        *dynamic_cast<tvnItem::CFolder*>(wrapped.GetItem()) = *folder;
        folders.push_back(std::move(wrapped));
    }
    // Comes after the loop because the folders are copied by value into `folders`; the list itself
    // has to be given back through the object that filled it.
    cWorking->FreeFolderList(selected);
    int stopped = 0;
    std::u16string report;
    const int result =
        gActionManager != nullptr ? gActionManager->ExportData(folders, cExportKind, stopped, report, cDestination, 0) : 0;
    ActionManager::ShowExportOutcome(result, stopped, report);
    // EndDialog only marks the dialog as finished, so the lines after it still run. The answer is
    // IDOK whatever the export's result, which the user has already been shown.
    EndDialog(IDOK);
    cRunning = 0;
    restore();
}

void CExportData::OkFolderChoice() {
    HTREEITEM item = cTree.GetSelectedItem();
    // With nothing selected the first top-level item counts as the choice. In an empty tree that
    // is null too, which cFolders does not contain, so the message below appears.
    if (item == nullptr)
        item = cTree.GetRootItem();
    const auto found = cFolders.find(item);
    if (found != cFolders.end() && (found->second->GetcSync() & SynchronisedFolderBit) != 0) {
        cChosenName = cTree.GetItemText(item);
        cChosenId = found->second->GetcId();
        EndDialog(IDOK);
        return;
    }
    ShowMessage(MessageText(1138), u"", 0, 0, 0);
}

void CExportData::OnCancel() {
    // While an export runs, OkExport is still using this object, so Cancel is ignored until it is
    // done.
    if (cRunning != 0)
        return;
    CDialogFather::OnCancel();
}
