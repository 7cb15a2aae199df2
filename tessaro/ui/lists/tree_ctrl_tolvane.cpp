/*
 * Ties the items of a folder tree to node records (folder id, store pointer, copy of the folder)
 * and moves folders by drag and drop. The lookups walk cNodes from the front, most of them through
 * NodeOf. A drag passes through OnBegindrag, OnMouseMove and OnLButtonUp, which share cDragging,
 * cDraggedItem and cDropItem; the last one hands both items to MoveFolder. MoveFolder settles the
 * move with the store before it touches the tree. DropListItems ends the other kind of drag, begun
 * in the list, whose state lives in the windows manager.
 */
#include "tessaro/ui/lists/tree_ctrl_tolvane.h"

#include "platform/drives/volume_calls.h"
#include "platform/ui/core/cursors.h"
#include "platform/ui/core/input_state.h"
#include "platform/ui/core/message_queue.h"
#include "platform/ui/core/window_tree.h"
#include "platform/ui/gdi/image_list_drag.h"
#include "platform/ui/mfc/cwin_app.h"
#include "tessaro/app_services/localization.h"
#include "tessaro/controller/action_manager.h"
#include "tessaro/controller/event_user_sync.h"
#include "tessaro/datasources/data_source.h"
#include "tessaro/items/folder.h"
#include "tessaro/items/super_item.h"
#include "tessaro/ui/framework/dialog_father.h"
#include "tessaro/ui/lists/lists_shared.h"
#include "tessaro/ui/lists/lists_windows_manager.h"

namespace {

using tvnItem::CSuperItem;

using namespace lists_shared;

// Message numbers for the reasons MoveFolder refuses a move; OnLButtonUp uses the first one as
// well.
constexpr int MessageIntoSubFolder = 1154;
constexpr int MessageSpecialFolder = 1155;
constexpr int MessageSameName = 1156;

// Whether the store has `folderId` at or below `ancestorId`, walking up from the
// folder (bounded: a store already holding a loop does not hold the walk).
bool StoreHolds(tvnDB::CDB* store, const std::u16string& ancestorId, const std::u16string& folderId) {
    // Without a store the answer is no, and MoveFolder is left with what the loaded tree items
    // show.
    if (!store)
        return false;
    std::u16string id = folderId;
    // With C below B below A, asking whether A holds C looks at C, then B, then A, and answers
    // true. A folder also holds itself here, so MoveFolder rules out equal ids before it asks.
    for (int step = 0; step < 100000 && !id.empty(); ++step) {
        if (id == ancestorId)
            return true;
        CSuperItem folder(tvnItem::kKindFolder);
        int state = 0;
        // A failed search or a folder missing from the store ends the walk with the same answer as
        // a chain that reached an empty parent id.
        if (store->SearchItem(id, &folder, &state, 1) != 0 || state != tvnDB::kSearchFound)
            return false;
        id = folder.GetIdParent();
    }
    return false;
}

} // namespace

// CMemoryNode

CMemoryNode::CMemoryNode(int kind) : cItem(std::make_unique<CSuperItem>(kind)) {}

// The item is held by a unique_ptr, so a copy needs an item of its own: one of the same kind is
// made, then the contents are assigned. A source without an item gives the copy a fresh folder
// item. cDB is copied as a plain pointer, since a node does not own its store.
CMemoryNode::CMemoryNode(const CMemoryNode& other)
    : cTreeItem(other.cTreeItem),
      cIndex(other.cIndex),
      cFolderId(other.cFolderId),
      cDB(other.cDB),
      cItem(std::make_unique<CSuperItem>(other.cItem ? other.cItem->GetKind() : tvnItem::kKindFolder)) {
    if (other.cItem)
        *cItem = *other.cItem;
}

CMemoryNode& CMemoryNode::operator=(const CMemoryNode& other) {
    if (this == &other)
        return *this;
    // The contents go into the item this node already has. When either side lacks one, this node's
    // item stays as it was, while the handle, ids and store below are still taken over.
    if (other.cItem && cItem)
        *cItem = *other.cItem;
    cIndex = other.cIndex;
    cTreeItem = other.cTreeItem;
    cFolderId = other.cFolderId;
    cDB = other.cDB;
    return *this;
}

// Defined here, where CSuperItem is complete: the header itself only forward-declares it, and the
// unique_ptr needs the full type to delete the item.
CMemoryNode::~CMemoryNode() = default;

int CMemoryNode::SetItem(const CSuperItem& item) {
    if (!cItem)
        return 666;
    *cItem = item;
    return 0;
}

int CMemoryNode::GetItem(CSuperItem& item) const {
    if (!cItem)
        return 666;
    item = *cItem;
    return 0;
}

// CTreeCtrlTolvane

BEGIN_MESSAGE_MAP(CTreeCtrlTolvane, CFourStateTree)
    ON_NOTIFY_REFLECT(TVN_BEGINDRAG, &CTreeCtrlTolvane::OnBegindrag)
    ON_NOTIFY_REFLECT(TVN_DELETEITEM, &CTreeCtrlTolvane::OnDeleteItem)
    ON_WM_MOUSEMOVE()
    ON_WM_LBUTTONUP()
END_MESSAGE_MAP()

CTreeCtrlTolvane::CTreeCtrlTolvane() {
    LoadStateBitmaps(626, 628, 629, 627);
}

CTreeCtrlTolvane::~CTreeCtrlTolvane() = default;

CListsWindowsManager* CTreeCtrlTolvane::Manager() const {
    // A manager set through SetWindowsManager comes before the shared one. The callers in this
    // class test the result for null.
    return cManager ? cManager : ListsWindowsManager();
}

HTREEITEM CTreeCtrlTolvane::InsertFolder(CSuperItem, HTREEITEM) {
    // The base inserts nothing. MoveFolder calls this after it has deleted the dragged item, so a
    // derived tree must override it for the moved folder to appear under its target.
    return nullptr;
}

void CTreeCtrlTolvane::AddNode(HTREEITEM item, int index, const std::u16string& id, tvnDB::CDB* source,
                               const CSuperItem& folder) {
    // The node keeps the store as a bare pointer, so the store has to outlive the node.
    CMemoryNode node(tvnItem::kKindFolder);
    node.cTreeItem = item;
    node.cIndex = index;
    node.cFolderId = id;
    node.cDB = source;
    node.SetItem(folder);
    // CMemoryNode declares copy operations but no move, so this still runs the copy constructor,
    // which builds a second folder item.
    cNodes.push_back(std::move(node));
}

void CTreeCtrlTolvane::OnDeleteItem(NMHDR* header, LRESULT* result) {
    *result = 0;
    // A deleted item takes its node along: no lookup can find a folder that left the tree.
    const HTREEITEM gone = reinterpret_cast<NMTREEVIEWW*>(header)->itemOld.hItem;
    // The tree view sends this notice for each item it removes, children included, so dropping the
    // nodes of the one handle is enough.
    cNodes.remove_if([gone](const CMemoryNode& node) { return node.cTreeItem == gone; });
    // Handles kept between mouse messages go too. If a refresh deletes the drop item during a
    // drag, OnLButtonUp finds null there and moves nothing.
    if (cDropHilited == gone)
        cDropHilited = nullptr;
    if (cDraggedItem == gone)
        cDraggedItem = nullptr;
    if (cDropItem == gone)
        cDropItem = nullptr;
}

// The pointer leads into cNodes. A std::list leaves its elements in place when others come or go,
// so it stays good until this item's own node is removed.
const CMemoryNode* CTreeCtrlTolvane::NodeOf(HTREEITEM item) const {
    for (const CMemoryNode& node : cNodes)
        if (node.cTreeItem == item)
            return &node;
    return nullptr;
}

// Copies the whole node, its folder item included; on failure the caller's node is left unchanged.
int CTreeCtrlTolvane::findItem(HTREEITEM item, CMemoryNode& node) const {
    const CMemoryNode* found = NodeOf(item);
    if (!found)
        return CodeNodeNotFound;
    node = *found;
    return 0;
}

// The result tells only whether the item has a node. Without one, the caller's folder keeps what
// it held, so callers pass a fresh item.
int CTreeCtrlTolvane::FindNode(HTREEITEM item, CSuperItem& folder) const {
    const CMemoryNode* found = NodeOf(item);
    if (!found)
        return CodeNodeNotFound;
    found->GetItem(folder);
    return 0;
}

int CTreeCtrlTolvane::findID(HTREEITEM item, std::u16string& id) const {
    const CMemoryNode* found = NodeOf(item);
    if (!found)
        return CodeNodeNotFound;
    // The id inside the folder copy comes first; cFolderId stands in for a node that has no item.
    // The reverse lookups below compare cFolderId.
    id = found->cItem ? found->cItem->GetId() : found->cFolderId;
    return 0;
}

// Gives the first match in the order the nodes were added; item is written only on success.
int CTreeCtrlTolvane::findHTREEITEM(const std::u16string& id, HTREEITEM& item) const {
    for (const CMemoryNode& node : cNodes)
        if (node.cFolderId == id) {
            item = node.cTreeItem;
            return 0;
        }
    return CodeNodeNotFound;
}

// Adds to the caller's list without clearing it. Nodes without a store are passed over, as they
// have no source kind to compare.
int CTreeCtrlTolvane::findHTREEITEM(const std::u16string& id, std::list<HTREEITEM>& items, DWORD sourceKind) const {
    bool any = false;
    for (const CMemoryNode& node : cNodes) {
        if (node.cFolderId != id || node.cDB == nullptr)
            continue;
        if (node.cDB->kind != sourceKind)
            continue;
        items.push_back(node.cTreeItem);
        any = true;
    }
    return any ? 0 : CodeNodeNotFound;
}

// Either output may be null. Those given are reset first, so a caller that ignores the result
// reads a null store and an empty id.
int CTreeCtrlTolvane::GetNodeInfo(HTREEITEM item, tvnDB::CDB** source, std::u16string* id) const {
    if (source)
        *source = nullptr;
    if (id)
        id->clear();
    const CMemoryNode* found = NodeOf(item);
    if (!found)
        return CodeNodeNotFound;
    if (source)
        *source = found->cDB;
    if (id)
        *id = found->cFolderId;
    return 0;
}

// kindMask is written in every case, 0 standing for no node or no folder data. syncFlags is
// written only when there is folder data, so callers set it beforehand, as BuildTree does.
int CTreeCtrlTolvane::GetFolderFlag(HTREEITEM item, int& kindMask, DWORD& syncFlags) const {
    CSuperItem folder(tvnItem::kKindFolder);
    if (item == nullptr || FindNode(item, folder) != 0) {
        kindMask = 0;
        return CodeNodeNotFound;
    }
    const tvnItem::CFolder* data = FolderOf(folder);
    kindMask = data ? data->GetcItemType() : 0;
    if (data)
        syncFlags = data->GetcSync();
    return 0;
}

bool CTreeCtrlTolvane::IsRootItem(HTREEITEM item) const {
    for (HTREEITEM top = GetRootItem(); top != nullptr; top = GetNextSiblingItem(top))
        if (top == item)
            return true;
    return false;
}

// findID leaves the id empty for an item without a node. The empty test then also keeps such an
// item from matching a default folder whose id is not set.
bool CTreeCtrlTolvane::IsDefaultFolder(HTREEITEM item) const {
    std::u16string id;
    findID(item, id);
    CListsWindowsManager* manager = Manager();
    if (!manager || id.empty())
        return false;
    // Inbox, calendar, contacts, drafts, notes, outbox, sent items, tasks, deleted items.
    for (int number : {1, 8, 9, 2, 6, 4, 5, 7, 3})
        if (id == manager->cDefaultFolderId[number])
            return true;
    return id == manager->cMailRootId || id == manager->cDefaultFolderId[16];
}

// Looks at direct children only and compares exactly, so Work and work are two names. The id is
// written only on a match and when wantId is set.
bool CTreeCtrlTolvane::HasSubFolderNamed(const std::u16string& name, HTREEITEM parent, bool wantId,
                                         std::u16string* id) const {
    if (parent == nullptr)
        return false;
    for (HTREEITEM child = GetChildItem(parent); child != nullptr; child = GetNextSiblingItem(child)) {
        CSuperItem folder(tvnItem::kKindFolder);
        FindNode(child, folder);
        const tvnItem::CFolder* data = FolderOf(folder);
        std::u16string childName;
        if (data)
            data->GetcNom(childName);
        // FindNode leaves the fresh folder untouched for a child without a node, so NodeOf is
        // asked as well: such a child must not match an empty name.
        if (data && childName == name && NodeOf(child) != nullptr) {
            if (wantId && id)
                *id = folder.GetId();
            return true;
        }
    }
    return false;
}

// Searches depth first below the item and does not test the item itself. It sees only loaded
// items, which is why MoveFolder asks StoreHolds too.
bool CTreeCtrlTolvane::ContainsFolder(const std::u16string& id, HTREEITEM item) const {
    for (HTREEITEM child = GetChildItem(item); child != nullptr; child = GetNextSiblingItem(child)) {
        const CMemoryNode* node = NodeOf(child);
        if (node && node->cFolderId == id)
            return true;
        if (ContainsFolder(id, child))
            return true;
    }
    return false;
}

bool CTreeCtrlTolvane::IsSameStore(HTREEITEM a, HTREEITEM b) const {
    const CMemoryNode* first = NodeOf(a);
    const CMemoryNode* second = NodeOf(b);
    if (!first || !second || !first->cDB || !second->cDB)
        return false;
    const DWORD kindA = first->cDB->kind;
    const DWORD kindB = second->cDB->kind;
    // Folder-tree sources are told apart by the first two characters of the folder id: C:\A and
    // C:\B count as one store, C:\A and D:\A as two. A missing node or store, or two different
    // kinds, gives false. OnMouseMove uses the answer to choose its cursor.
    if (kindA == tvnDB::kSourceKindFolderTree && kindB == tvnDB::kSourceKindFolderTree)
        return first->cFolderId.substr(0, 2) == second->cFolderId.substr(0, 2);
    if (kindA == tvnDB::kSourceKindOwnStore && kindB == tvnDB::kSourceKindOwnStore) {
        std::u16string pathA;
        std::u16string pathB;
        first->cDB->GetFilePath(pathA);
        second->cDB->GetFilePath(pathB);
        return pathA == pathB;
    }
    return false;
}

void CTreeCtrlTolvane::SetItemImage(HTREEITEM item, HTREEITEM parent, const std::u16string& name, int kindMask) {
    int image = 0;
    // The first matching bit decides, in this order. A mask with mail among other kinds therefore
    // returns here and keeps the image the item has.
    if (kindMask & tvnItem::kKindMail) {
        return;
    } else if (kindMask & tvnItem::kKindContact) {
        image = 7;
    } else if (kindMask & tvnItem::kKindNotes) {
        image = 9;
    } else if (kindMask & tvnItem::kKindCalendar) {
        image = 12;
    } else if (kindMask & tvnItem::kKindTask) {
        image = 8;
    } else if ((kindMask & tvnItem::kKindBookmark) && (parent == TVI_ROOT || parent == nullptr)) {
        image = 18;
    } else if ((kindMask & tvnItem::kKindFile) && name.size() == 2 && name[1] == u':') {
        const std::u16string root = name + u"\\";
        switch (GetDriveTypeW(root.c_str())) {
        case DRIVE_FIXED:
        case DRIVE_RAMDISK:
            image = 1;
            break;
        case DRIVE_CDROM:
            image = 3;
            break;
        case DRIVE_REMOVABLE:
            image = (name[0] == u'A' || name[0] == u'a') ? 5 : 2;
            break;
        case DRIVE_REMOTE:
            image = 4;
            break;
        default:
            return;
        }
    }
    TVITEMW images{};
    images.mask = TVIF_IMAGE | TVIF_SELECTEDIMAGE;
    images.hItem = item;
    images.iImage = image;
    // The same picture for both states, so selecting the item does not change its icon.
    images.iSelectedImage = image;
    SetItem(&images);
}

// A refused move shows its message and returns 0, just like a completed one; other values mean a
// folder was not found or the store failed.
int CTreeCtrlTolvane::MoveFolder(HTREEITEM dragged, const std::u16string& targetId) {
    CSuperItem folder(tvnItem::kKindFolder);
    // An item that left the tree (a refresh during the drag) has no folder to move.
    if (FindNode(dragged, folder) != 0)
        return CodeNodeNotFound;
    HTREEITEM target = nullptr;
    if (findHTREEITEM(targetId, target) != 0)
        return CodeNodeNotFound;
    // The tree shows the store as it was at loading: a synchronisation may have
    // renamed, moved or deleted the folders since. The move works on the store's copy.
    tvnDB::CDB* store = NodeOf(dragged)->cDB;
    if (store) {
        int state = 0;
        const int found = store->SearchItem(folder.GetId(), &folder, &state, 1);
        if (found != 0)
            return found;
        // The folder is gone from the store, so its item leaves the tree too, and OnDeleteItem
        // drops the node.
        if (state != tvnDB::kSearchFound) {
            DeleteItem(dragged);
            return CodeNodeNotFound;
        }
    }
    const std::u16string draggedId = folder.GetId();
    std::u16string draggedName;
    if (const tvnItem::CFolder* data = FolderOf(folder))
        data->GetcNom(draggedName);
    const bool special = IsDefaultFolder(dragged) || IsRootItem(dragged);
    // The target's sub-folders are loaded first, so the tests below see all of them.
    if (!special && targetId != draggedId) {
        LoadSubFolders(target);
        Expand(target, TVE_EXPAND);
    }
    // The tree test knows the loaded items, the store test also those not loaded yet. Moving A
    // below its own child B would cut both off in a loop.
    const bool inside =
        ContainsFolder(targetId, dragged) || (targetId != draggedId && StoreHolds(store, draggedId, targetId));
    const bool sameName = HasSubFolderNamed(draggedName, target, false, nullptr);
    // Where several reasons apply, the order below picks one message. A plain drop of a folder on
    // itself is refused without any.
    if (targetId == draggedId || inside || sameName || special) {
        if (special)
            ShowMessage(MessageSpecialFolder);
        else if (inside)
            ShowMessage(MessageIntoSubFolder);
        else if (sameName)
            ShowMessage(MessageSameName);
        return 0;
    }
    WaitCursor wait;
    const CMemoryNode* node = NodeOf(dragged);
    int result = 0;
    if (gActionManager)
        result = gActionManager->MoveItem(&folder, targetId);
    else
        result = CEventUserSync::MoveTo(node ? node->cDB : nullptr, &folder, targetId);
    // A failed move leaves the tree as it is, still matching the store.
    if (result != 0)
        return result;
    // The new item is built from the store's copy with its new parent. The old item is deleted
    // first, so the folder never stands in the tree twice; its node pointer is dead from then on.
    CSuperItem moved = folder;
    moved.SetcIdParent(targetId);
    DeleteItem(dragged);
    InsertFolder(moved, target);
    return 0;
}

void CTreeCtrlTolvane::HiliteDropTarget(HTREEITEM item) {
    if (item != nullptr) {
        // The drag image is hidden while the mark is repainted, or it would leave traces on the
        // tree.
        ImageList_DragShowNolock(FALSE);
        if (cDropHilited)
            SetItemState(cDropHilited, 0, TVIS_DROPHILITED);
        SetItemState(item, TVIS_DROPHILITED, TVIS_DROPHILITED);
        cDropHilited = item;
        ImageList_DragShowNolock(TRUE);
    } else if (cDropHilited) {
        SetItemState(cDropHilited, 0, TVIS_DROPHILITED);
    }
    UpdateWindow();
}

int CTreeCtrlTolvane::DropListItems(HTREEITEM target) {
    CListsWindowsManager* manager = Manager();
    if (!manager)
        return 0;
    // Whatever happens below, nothing of this drag is left for a later one.
    const std::list<std::u16string> ids = manager->cDraggedIds;
    const int kind = manager->cDragKind;
    const bool fromList = manager->cDragFromList;
    manager->ClearDragState();
    if (cDropHilited)
        SetItemState(cDropHilited, 0, TVIS_DROPHILITED);
    std::u16string id;
    // findID fills the id inside this test, and the code below relies on it.
    if (!fromList || target == nullptr || target == GetSelectedItem() || findID(target, id) != 0 || id.empty())
        return 0;
    if (manager->cBusy)
        return 0;
    WaitCursor wait;
    // The flag is set by hand, not by a guard: a return added before it is cleared would leave it
    // held.
    manager->cBusy = 1;
    int result = 0;
    if (id == manager->cMailRootId) {
        ShowMessage(MessageNoItemIntoFolder);
    } else {
        result = manager->MoveItem(ids, id, kind);
    }
    manager->cBusy = 0;
    // After the flag is given back: a main window defers a refresh while the flag is held.
    // Some may have moved even when one failed: the lists show the store again.
    if (id != manager->cMailRootId)
        manager->RefreshMainWindows(kind);
    return result;
}

HCURSOR CTreeCtrlTolvane::LoadDragCursor(int id) {
    return LoadCursorW(reinterpret_cast<HINSTANCE>(1), MAKEINTRESOURCEW(id));
}

void CTreeCtrlTolvane::OnBegindrag(NMHDR* header, LRESULT* result) {
    *result = 0;
    CListsWindowsManager* manager = Manager();
    if ((manager && manager->cBusy) || !cDragAllowed)
        return;
    const auto* notice = reinterpret_cast<NMTREEVIEWW*>(header);
    cDraggedItem = notice->itemNew.hItem;
    cDropItem = nullptr;
    // CreateDragImage hands over a new image list that the caller must delete; cDragImage owns it
    // until the button is released.
    cDragImage.reset(CreateDragImage(cDraggedItem));
    if (!cDragImage)
        return;
    // Set only once there is an image, so the mouse handlers ignore a drag that could not begin.
    cDragging = 1;
    ImageList_BeginDrag(cDragImage->GetSafeHandle(), 0, -5, -5);
    // The notice gives client coordinates, while the drag functions want screen coordinates when
    // no window is named.
    POINT screen = notice->ptDrag;
    ::ClientToScreen(m_hWnd, &screen);
    ImageList_DragEnter(nullptr, screen.x, screen.y);
    // With the capture, moves and the release still arrive here when the pointer leaves the tree.
    SetCapture();
}

void CTreeCtrlTolvane::OnMouseMove(UINT flags, POINT point) {
    if (cDragging) {
        POINT screen = point;
        ::ClientToScreen(m_hWnd, &screen);
        ImageList_DragMove(screen.x, screen.y);
        CListsWindowsManager* manager = Manager();
        HWND under = ::WindowFromPoint(screen);
        HCURSOR cursor = nullptr;
        // FromHandlePermanent finds only windows bound to an object of the program, so the cast
        // tells a tree control from the rest.
        if (dynamic_cast<CTreeCtrl*>(CWnd::FromHandlePermanent(under)) != nullptr) {
            if (manager)
                manager->cDragOverTree = true;
            if (HTREEITEM hit = HitTest(point)) {
                ImageList_DragShowNolock(FALSE);
                SelectDropTarget(hit);
                cDropItem = hit;
                ImageList_DragShowNolock(TRUE);
                cursor = LoadDragCursor(IsSameStore(cDropItem, cDraggedItem) ? CursorMove : CursorCopy);
            }
        } else {
            if (manager)
                manager->cDragOverTree = false;
            ImageList_DragShowNolock(FALSE);
            cursor = LoadDragCursor(CursorNoDrop);
        }
        if (cursor) {
            cDragCursor = cursor;
            ::SetCursor(cursor);
        }
    }
    CVistaTree::OnMouseMove(flags, point);
}

void CTreeCtrlTolvane::OnLButtonUp(UINT flags, POINT point) {
    if (!cDragging) {
        Default();
        return;
    }
    // Cleared first: the message boxes and the move below run further messages, which must not
    // find a drag under way.
    cDragging = 0;
    ImageList_DragLeave(m_hWnd);
    ImageList_EndDrag();
    ::ReleaseCapture();
    cDragImage.reset();
    SelectDropTarget(nullptr);
    if (CListsWindowsManager* manager = Manager())
        manager->cDragOverTree = false;
    if (cDropItem == cDraggedItem)
        return;
    // Climbs from the drop item to the top. Dragging A onto its grandchild C passes C and B, meets
    // A and stops before any store is asked.
    for (HTREEITEM up = cDropItem; up != nullptr; up = GetParentItem(up))
        if (up == cDraggedItem) {
            ShowMessage(MessageIntoSubFolder);
            return;
        }
    if (cDropItem) {
        std::u16string targetId;
        findID(cDropItem, targetId);
        HTREEITEM drop = cDropItem;
        MoveFolder(cDraggedItem, targetId);
        SelectItem(drop);
        // The moved folder was just inserted, so its new siblings are sorted again.
        SortChildren(drop);
        Expand(drop, TVE_EXPAND);
    }
    Default();
    (void)flags;
    (void)point;
}
