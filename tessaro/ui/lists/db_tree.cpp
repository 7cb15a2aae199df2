/*
 * Fills a tree control with the folders of a data source, loading branches on demand, and keeps
 * its check boxes in step with the folders chosen for synchronising. Build_Tree stores the
 * sources, option and kind mask that later calls read, then adds the top level. A folder with
 * subfolders first gets a placeholder child, which ExpandFolder swaps for the real children when
 * the branch opens. The node list ties tree items to folder ids and data, so an item must be
 * recorded there before it can be filled. Checking a folder updates every recorded copy of it, the
 * sync option and the grey state of its ancestors.
 */
#include "tessaro/ui/lists/db_tree.h"

#include "platform/ui/core/message_queue.h"
#include "platform/ui/mfc/cwin_app.h"
#include "tessaro/app_services/application.h"
#include "tessaro/app_services/localization.h"
#include "tessaro/controller/action_manager.h"
#include "tessaro/datasources/data_source.h"
#include "tessaro/items/folder.h"
#include "tessaro/items/super_item.h"
#include "tessaro/sync/profile.h"
#include "tessaro/sync/profile_manager.h"
#include "tessaro/sync/sync_option.h"
#include "tessaro/toolbox/pump_messages.h"
#include "tessaro/toolbox/shown_path.h"
#include "tessaro/ui/lists/lists_shared.h"

#include <algorithm>
#include <functional>
#include <vector>

namespace {

using namespace lists_shared;
using tvnItem::CSuperItem;

constexpr int MessageMyComputer = 147;
// Compared with the whole state value in InsertNode, not tested as a single bit.
constexpr DWORD StateDeletedFolder = 8;

// Gives nullptr both when there is no manager and when the manager reports a non-zero code, so
// callers have one case to test.
tvnSync::IProfile* CurrentProfile() {
    tvnSync::CProfileManager* manager = tvnSync::CProfileManager::GetInstance();
    tvnSync::IProfile* profile = nullptr;
    if (!manager || manager->GetCurrentProfile(profile) != 0)
        return nullptr;
    return profile;
}

// A drive reads as the folder it is mounted on ("/" for C:), every other folder by
// its name; a drive the computer does not have keeps its letter.
std::u16string ShownFolderName(const std::u16string& id, const std::u16string& name) {
    const bool letter = name.size() == 2 && name[1] == u':' &&
                        ((name[0] >= u'A' && name[0] <= u'Z') || (name[0] >= u'a' && name[0] <= u'z'));
    // The name alone is not enough: an item named "C:" counts as a drive only if its id is "C:" or
    // "C:\". A folder with that name and another id keeps its name.
    if (!letter || (id != name && id != name + u"\\"))
        return name;
    const std::u16string root = name + u"\\";
    const std::u16string shown = ShownPath(root);
    return shown == root ? name : shown;
}

// Whether the folder id lies in the program's data folder: the same path or
// below it, compared on a separator boundary.
bool InsideDataFolder(const std::u16string& id) {
    IApplication* application = GetApplication();
    if (!application || id.empty())
        return false;
    std::u16string data = application->GetDataPath();
    // Trailing separators go first so the boundary test below works. With the data path
    // "C:\Data\", trimmed to "C:\Data", the id "C:\Data\x" has a separator at index 7 and is
    // inside, while "C:\Database" has "b" there and is not. A path trimmed to nothing must give
    // false, since an empty prefix would match every id.
    while (!data.empty() && (data.back() == u'\\' || data.back() == u'/'))
        data.pop_back();
    if (data.empty() || id.compare(0, data.size(), data) != 0)
        return false;
    return id.size() == data.size() || id[data.size()] == u'\\' || id[data.size()] == u'/';
}

bool Synchronised(const CSuperItem& folder) {
    const tvnItem::CFolder* data = FolderOf(folder);
    return data && (data->GetcSync() & FolderChosenForSync) != 0;
}

} // namespace

CDBTree::CDBTree() {
    cDropHilited = nullptr;
}

CDBTree::~CDBTree() = default;

// A null source leaves the present tree untouched. With keepItems at 0 the items and their node
// records are cleared together, so no record points at a deleted item. The kind mask then picks
// one of three layouts: the computer with its drives, the default bookmark folder alone, or all
// roots of the source. The members are set before the first insertion because InsertNode reads
// them.
void CDBTree::Build_Tree(tvnDB::CDB* source, tvnDB::CDB* secondSource, int openVisibly, int dragAllowed,
                         tvnSync::ISyncOption* option, int kindMask, int keepItems) {
    if (!source)
        return;
    cDragAllowed = dragAllowed;
    cSyncOption = option;
    if (keepItems == 0) {
        DeleteAllItems();
        ClearNodes();
    }
    cSource = source;
    cSecondSource = secondSource;
    cOpenVisibly = openVisibly;
    cOpenFolderId.clear();
    cKindMask = kindMask;

    if (kindMask == tvnItem::kKindFile) {
        if (source->GetDefaultFolder(cOpenFolderId, 10) == 0) {
            CSuperItem folder(tvnItem::kKindFolder);
            int state = 0;
            if (source->SearchItem(cOpenFolderId, &folder, &state, 1) == 0 && state == tvnDB::kSearchFound)
                InsertNode(folder, TVI_ROOT);
        }
        // The computer item stands for no folder, so it gets no node record and is disabled. Its
        // children are loaded at once instead of through a placeholder, and before Expand, because
        // a tree item without children does not open.
        HTREEITEM computer = InsertItem(GetLocalizedString(MessageMyComputer).c_str(), TVI_ROOT, TVI_LAST);
        SetEnabled(computer, FALSE);
        TVITEMW images{};
        images.mask = TVIF_IMAGE | TVIF_SELECTEDIMAGE;
        images.hItem = computer;
        images.iImage = 6;
        images.iSelectedImage = 6;
        SetItem(&images);
        Build_tree_r(u"", computer);
        Expand(computer, TVE_EXPAND);
        EnsureVisible(GetRootItem());
        // The path to the open folder, drive first.
        for (std::size_t at = 0; at <= cOpenFolderId.size(); ++at) {
            if (at < cOpenFolderId.size() && cOpenFolderId[at] != u'\\')
                continue;
            const std::u16string prefix = cOpenFolderId.substr(0, at);
            HTREEITEM item = nullptr;
            if (!prefix.empty() && findHTREEITEM(prefix, item) == 0)
                ExpandFolder(item, true);
        }
        return;
    }
    if (kindMask == tvnItem::kKindBookmark) {
        if (source->GetDefaultFolder(cOpenFolderId, 11) == 0) {
            CSuperItem folder(tvnItem::kKindFolder);
            int state = 0;
            if (source->SearchItem(cOpenFolderId, &folder, &state, 1) == 0 && state == tvnDB::kSearchFound)
                InsertNode(folder, TVI_ROOT);
        }
        return;
    }
    // The folder to open is the parent of the inbox. It has to be known before Build_tree_r runs,
    // since InsertNode compares each new id with it. If the inbox is not found, no folder is
    // opened on its own.
    std::u16string inboxId;
    if (source->GetDefaultFolder(inboxId, 1) == 0 && !inboxId.empty()) {
        CSuperItem inbox(tvnItem::kKindFolder);
        inbox.SetcId(inboxId);
        int state = 0;
        if (source->SearchItem(&inbox, &state, 1) == 0 && state == tvnDB::kSearchFound)
            cOpenFolderId = inbox.GetIdParent();
    }
    Build_tree_r(u"", TVI_ROOT);
}

// Adds one level of folders below parent; an empty parentId means the roots of the source. Deeper
// levels come later through ExpandFolder, except where InsertNode meets the folder to open.
void CDBTree::Build_tree_r(const std::u16string& parentId, HTREEITEM parent) {
    if (!cSource)
        return;
    WaitCursor::Begin();
    tvnDB::SuperItemList folders;
    if (parentId.empty())
        cSource->GetAllRoot(folders);
    else
        cSource->GetFolderList(folders, parentId, 1);
    for (CSuperItem& folder : folders) {
        WaitCursor::Restore();
        // A store whose root is a nameless container (Windows Mail's) shows the folders in it.
        const tvnItem::CFolder* data = FolderOf(folder);
        std::u16string name;
        int subFolders = 0;
        if (data) {
            data->GetcNom(name);
            data->GetcSubFolders(subFolders);
        }
        // InsertNode drops nameless folders, which would hide everything in the container, so its
        // children are added to the same parent instead. The id must not be empty: the nested call
        // would read it as a request for the roots and repeat itself without end.
        if (parentId.empty() && data && name.empty() && subFolders > 0 && folder.GetKind() == tvnItem::kKindFolder &&
            !folder.GetId().empty()) {
            Build_tree_r(folder.GetId(), parent);
            continue;
        }
        InsertNode(folder, parent);
    }
    WaitCursor::End();
}

// Returns CodeNodeNotFound when the item is not a folder. A zero result does not prove that an
// item was added, as deleted, nameless and unwanted kinds of folder are skipped with 0 too.
int CDBTree::InsertNode(CSuperItem& folder, HTREEITEM parent) {
    const tvnItem::CFolder* data = FolderOf(folder);
    if (!data || folder.GetKind() != tvnItem::kKindFolder)
        return CodeNodeNotFound;
    const std::u16string id = folder.GetId();
    const int kinds = data->GetcItemType();
    std::u16string name;
    data->GetcNom(name);
    if (data->GetcState() == StateDeletedFolder || (kinds & cKindMask) == 0 || name.empty())
        return 0;

    HTREEITEM item = InsertItem(ShownFolderName(id, name).c_str(), parent, TVI_SORT);
    if (item == nullptr)
        return 0;
    tvnSync::IProfile* profile = CurrentProfile();
    // A folder that the default option refuses stays visible but disabled. Without a profile or
    // default option it stays enabled.
    if (profile && profile->GetDefaultOption() && !profile->GetDefaultOption()->CanISyncThisFolder(*data))
        SetEnabled(item, FALSE);
    SetItemImage(item, parent, name, kinds);
    // Check marks are set only when there is a second source. The option given to Build_Tree wins
    // over the one of the current profile. The folder's children are not in the tree yet, so the
    // reason to grey it is looked up in the data, not among the items.
    if (cSecondSource) {
        tvnSync::ISyncOption* option = cSyncOption;
        if (!option && profile)
            option = profile->GetSyncOption();
        if (option && option->isSelected(data))
            SetFolderCheck(item, 1);
        else if (FindFirstReasonToGray(folder, 0))
            UpdateParentGray(item, true);
    }
    // The item data and the node record must carry the same number, so the counter moves on only
    // after both are written.
    SetItemData(item, static_cast<DWORD_PTR>(cNodeCounter));
    AddNode(item, cNodeCounter, id, cSource, folder);
    ++cNodeCounter;

    // For the program's own store the subfolders are listed and counted; other sources supply a
    // stored count. One placeholder child is enough to give the item its expand button.
    int subFolders = 0;
    if (cSource->kind == tvnDB::kSourceKindOwnStore) {
        tvnDB::SuperItemList children;
        cSource->GetItemList(children, id, 1, tvnItem::kKindFolder);
        subFolders = static_cast<int>(children.size());
    } else {
        data->GetcSubFolders(subFolders);
    }
    if (subFolders > 0)
        InsertItem(PlaceholderText, item, TVI_LAST);
    // This comes last because ExpandFolder needs both the node record, to learn the id, and the
    // placeholder, to see that the branch is still unloaded. Without cOpenVisibly the children are
    // loaded but the branch stays closed.
    if (!cOpenFolderId.empty() && id == cOpenFolderId) {
        if (cOpenVisibly)
            Expand(item, TVE_EXPAND);
        else
            ExpandFolder(item, true);
    }
    return 0;
}

// Replaces the placeholder with the real children; a branch without one is already loaded and is
// left alone. Filling can come back here through Build_tree_r and InsertNode, so the depth counter
// lets only the outermost call start and end the wait cursor.
void CDBTree::ExpandFolder(HTREEITEM item, bool fill) {
    if (item != nullptr && ItemHasChildren(item)) {
        if (cWaitDepth++ == 0)
            WaitCursor::Begin();
        HTREEITEM first = GetChildItem(item);
        if (first != nullptr && GetItemText(first) == PlaceholderText) {
            CSuperItem folder(tvnItem::kKindFolder);
            FindNode(item, folder);
            const std::u16string id = folder.GetId();
            // Gone before the fill: an open of the same folder while the fill lets
            // messages run finds nothing left to load.
            DeleteItem(first);
            if (!id.empty() && fill)
                Build_tree_r(id, item);
        }
        if (--cWaitDepth == 0)
            WaitCursor::End();
    }
    PumpMessages();
}

void CDBTree::OnItemExpanding(NMHDR* header, LRESULT* result) {
    // The notification also arrives when a branch collapses, which does no harm because
    // ExpandFolder acts only on a placeholder. The zero result lets the control go on with the
    // change.
    ExpandFolder(reinterpret_cast<NMTREEVIEWW*>(header)->itemNew.hItem, true);
    *result = 0;
}

// Adds a folder as the last child of parent, without the kind and state filter of InsertNode, and
// loads its children straight away.
HTREEITEM CDBTree::InsertFolder(CSuperItem folder, HTREEITEM parent) {
    const tvnItem::CFolder* data = FolderOf(folder);
    if (!data)
        return nullptr;
    std::u16string name;
    data->GetcNom(name);
    HTREEITEM item = InsertItem(ShownFolderName(folder.GetId(), name).c_str(), parent, TVI_LAST);
    if (item == nullptr)
        return nullptr;
    SetItemImage(item, parent, name, data->GetcItemType());
    Build_tree_r(folder.GetId(), item);
    // The number is read only after the children are in, because they raise the counter. If it
    // stood at 5 and two children were added, they hold 5 and 6 and this folder gets 7.
    SetItemData(item, static_cast<DWORD_PTR>(cNodeCounter));
    // The moved folder keeps its source, so the drag cursor over it still says "move".
    AddNode(item, cNodeCounter, folder.GetId(), cSource, folder);
    ++cNodeCounter;
    return item;
}

// The given item is updated even when it has no known id, but then neither the records nor the
// sync option are touched. Otherwise every item with the same id follows, since a folder can
// appear twice, for example at the top as the default folder and again below its drive.
void CDBTree::SetFolderCheck(HTREEITEM item, int check) {
    std::u16string id;
    const bool found = findID(item, id) == 0;
    // The program's data folder cannot be chosen, so a request to check it, or anything below it,
    // is turned into an uncheck.
    if (InsideDataFolder(id))
        check = 0;
    const auto apply = [this, check](HTREEITEM target) {
        SetCheck(target, check ? TRUE : FALSE);
        SetGrayed(target, check ? FALSE : (FindFirstReasonToGray(target) ? TRUE : FALSE));
        UpdateParentGray(GetParentItem(target), false);
    };
    apply(item);
    if (!found)
        return;
    for (CMemoryNode& node : cNodes) {
        if (node.cFolderId != id)
            continue;
        apply(node.cTreeItem);
        const auto* data = node.cItem ? FolderOf(*node.cItem) : nullptr;
        if (check) {
            if (cSource && node.cItem)
                cSource->UpdateItem(node.cItem->GetItem());
            if (cSyncOption && data)
                cSyncOption->AddFolder(data);
        } else if (cSyncOption && data) {
            cSyncOption->RemoveFolder(data);
        }
    }
}

// Greys an item when a child is checked or grey, then works upwards, each ancestor judging its own
// children afresh. Checking B in A\B makes A grey, and A in turn greys its parent. A checked item
// ends the climb, as its own mark takes precedence. Passing grey as true skips the look at the
// children of the first item.
bool CDBTree::UpdateParentGray(HTREEITEM item, bool grey) {
    if (item == nullptr || item == TVI_ROOT || GetCheck(item))
        return grey;
    for (HTREEITEM child = GetChildItem(item); child != nullptr && !grey; child = GetNextSiblingItem(child))
        grey = GetCheck(child) || GetGrayed(child);
    SetGrayed(item, grey ? TRUE : FALSE);
    UpdateParentGray(GetParentItem(item), false);
    return grey;
}

bool CDBTree::FindFirstReasonToGray(HTREEITEM item) {
    if (item == nullptr)
        return false;
    if (GetCheck(item) || GetGrayed(item))
        return true;
    for (HTREEITEM child = GetChildItem(item); child != nullptr; child = GetNextSiblingItem(child))
        if (FindFirstReasonToGray(child))
            return true;
    return false;
}

// Asks the sync option and the data source, so it also covers folders not yet loaded in the tree.
// The depth limit bounds the number of listings: starting from 0, the folder itself and eight
// levels below it are examined, and the tenth level answers false.
bool CDBTree::FindFirstReasonToGray(CSuperItem& folder, BYTE depth) {
    ++depth;
    if (depth >= 10)
        return false;
    tvnSync::ISyncOption* option = cSyncOption;
    if (!option) {
        tvnSync::IProfile* profile = CurrentProfile();
        option = profile ? profile->GetSyncOption() : nullptr;
    }
    const tvnItem::CFolder* data = FolderOf(folder);
    if (!option || !data)
        return false;
    if (option->isSelected(data) || option->hasCildrenSelectedToSynchronize(data))
        return true;
    if (data->GetcItemType() == tvnItem::kKindFile || !cSource)
        return false;
    tvnDB::SuperItemList children;
    cSource->GetFolderList(children, folder.GetId(), 1);
    for (CSuperItem& child : children)
        if (FindFirstReasonToGray(child, depth))
            return true;
    return false;
}

void CDBTree::CheckThisFolder(const std::u16string& folderId, bool withSubFolders, int check, bool skipTopLevel) {
    // The items are collected first because CheckSubFolders can load branches, which adds records
    // to cNodes and would upset a loop running over it.
    std::vector<HTREEITEM> items;
    for (const CMemoryNode& node : cNodes)
        if (node.cItem && node.cItem->GetId() == folderId && !(skipTopLevel && IsRootItem(node.cTreeItem)))
            items.push_back(node.cTreeItem);
    for (HTREEITEM item : items) {
        SetFolderCheck(item, check);
        if (withSubFolders) {
            // Reset for each starting item, since CheckSubFolders recognises the start and its
            // first child by the counts 1 and 2.
            cVisitCounter = 0;
            CheckSubFolders(item, check, false);
        }
    }
}

void CDBTree::CheckSubFolders(HTREEITEM item, int check, bool reveal) {
    const auto goOn = [] { return !gActionManager || gActionManager->ShouldContinue(); };
    if (!goOn())
        return;
    const int call = ++cVisitCounter;
    if (ItemHasChildren(item)) {
        // Only one window can be locked against drawing at a time, so just the outermost call
        // locks and unlocks. A cancelled walk therefore leaves the loop with break, not return, to
        // reach the unlock.
        if (cLockDepth++ == 0)
            LockWindowUpdate();
        const bool expanded = (GetItemState(item, TVIS_EXPANDED) & TVIS_EXPANDED) != 0;
        // A closed branch may hold only its placeholder; opening it lets the real children load
        // before the loop visits them. It is closed again after the loop too, because
        // EnsureVisible on a child opens its parents.
        if (!expanded) {
            Expand(item, TVE_EXPAND);
            Expand(item, TVE_COLLAPSE);
        }
        for (HTREEITEM child = GetChildItem(item); child != nullptr;) {
            HTREEITEM next = GetNextSiblingItem(child);
            SetFolderCheck(child, check);
            CheckSubFolders(child, check, reveal);
            if (!goOn())
                break;
            child = next;
        }
        if (!expanded)
            Expand(item, TVE_COLLAPSE);
        if (--cLockDepth == 0)
            UnlockWindowUpdate();
    }
    if (reveal && call == 1)
        Expand(item, TVE_EXPAND);
    if (reveal || call == 2)
        EnsureVisible(item);
}

void CDBTree::UncheckNodes(const std::function<bool(int)>& kindMatches) {
    std::vector<HTREEITEM> items;
    for (const CMemoryNode& node : cNodes) {
        const auto* data = node.cItem ? FolderOf(*node.cItem) : nullptr;
        if (data && kindMatches(data->GetcItemType()))
            items.push_back(node.cTreeItem);
    }
    for (HTREEITEM item : items)
        SetFolderCheck(item, 0);
}

// Unchecks folders that share at least one kind with the mask, whereas RefreshFolderChecks needs
// all their kinds to be in it. With kinds 3 and mask 1, this one unchecks the folder and the other
// keeps it. The call on the option also reaches folders that have no tree item.
void CDBTree::UncheckFolders(int kindMask) {
    UncheckNodes([kindMask](int kinds) { return (kinds & kindMask) != 0; });
    if (cSyncOption)
        cSyncOption->UnselectAllFolders(kindMask);
}

void CDBTree::RefreshFolderChecks(int kindMask) {
    // A folder of several kinds stays while one of its kinds is still wanted.
    const auto inMask = [kindMask](int kinds) { return kinds != 0 && (kinds & ~kindMask) == 0; };
    UncheckNodes(inMask);
    if (!cSyncOption)
        return;
    // Selected folders not loaded in the tree leave the selection too.
    tvnSync::FolderList selected;
    cSyncOption->GetSelectedFolderList(selected);
    for (const tvnItem::CFolder* folder : selected)
        if (inMask(folder->GetcItemType()))
            cSyncOption->RemoveFolder(folder);
    cSyncOption->FreeFolderList(selected);
}

// Searches level by level from startId, so the nearest synchronised folder wins over a deeper one.
// If the start has no subfolders, or listing them fails, id is set to startId itself.
int CDBTree::FindFirstSyncedFolder(std::u16string& id, const std::u16string& startId) {
    if (!cSource)
        return tvnDB::kSearchNotFound;
    CSuperItem start(tvnItem::kKindFolder);
    int state = 0;
    int result = cSource->SearchItem(startId, &start, &state, 2);
    if (result != 0 || state != tvnDB::kSearchFound)
        return result != 0 ? result : tvnDB::kSearchNotFound;
    if (Synchronised(start)) {
        id = startId;
        return 0;
    }
    tvnDB::SuperItemList children;
    result = cSource->GetItemList(children, startId, 2, tvnItem::kKindFolder);
    if (result != 0 || children.empty()) {
        id = startId;
        return result;
    }
    children.reverse();
    return FindSyncedFolderInList(children, id);
}

int CDBTree::FindSyncedFolderInList(tvnDB::SuperItemList& folders, std::u16string& id) {
    tvnDB::SuperItemList nextLevel;
    int result = 0;
    for (CSuperItem& folder : folders) {
        if (Synchronised(folder)) {
            id = folder.GetId();
            return result;
        }
        HTREEITEM item = nullptr;
        result = findHTREEITEM(folder.GetId(), item);
        // Loads each folder passed on the way, so that the children searched next can have items
        // in the tree.
        if (result == 0)
            ExpandFolder(item, true);
        tvnDB::SuperItemList children;
        result = cSource->GetItemList(children, folder.GetId(), 2, tvnItem::kKindFolder);
        if (!children.empty()) {
            children.reverse();
            // Merging needs both lists sorted. It moves the children into the next level, which is
            // searched only after the whole current level has been tried.
            children.sort();
            nextLevel.sort();
            nextLevel.merge(children);
        }
    }
    if (!nextLevel.empty())
        return FindSyncedFolderInList(nextLevel, id);
    return result;
}

// With nothing selected, the choice is the first child of the first top-level item, not that item
// itself; the result is nullptr if it has no children.
HTREEITEM CDBTree::GetSelectedOrFirstItem() const {
    HTREEITEM selected = GetSelectedItem();
    if (selected)
        return selected;
    HTREEITEM first = GetRootItem();
    return first && ItemHasChildren(first) ? GetChildItem(first) : nullptr;
}

void CDBTree::SelectFolderById(const std::u16string& id) {
    HTREEITEM item = nullptr;
    if (findHTREEITEM(id, item) == 0)
        SelectItem(item);
}

BOOL CDBTree::PreTranslateMessage(MSG* message) {
    // While a label is being edited, messages go straight to their window, so keys such as Enter
    // and Escape reach the edit box before a dialog can act on them. Outside editing, Enter is
    // swallowed here and does not press a default button.
    if (::SendMessageW(m_hWnd, TVM_GETEDITCONTROL, 0, 0) != 0) {
        ::TranslateMessage(message);
        ::DispatchMessageW(message);
        return TRUE;
    }
    if (message->message == WM_KEYDOWN && message->wParam == VK_RETURN)
        return TRUE;
    return CTreeCtrlTolvane::PreTranslateMessage(message);
}
