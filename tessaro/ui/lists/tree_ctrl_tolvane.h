#pragma once

// The program's folder-tree control: the four-state tree with a node record
// per folder item (its folder id, source and a copy of the folder), the
// lookups between tree items and folders, the item images, the move of a
// folder dragged onto another folder of the tree, and the drop of mails
// dragged from the list. A node goes with its tree item: deleting an item
// (or its parent) drops its nodes, and item handles are never reused.

#include "tessaro/datasources/cdb.h"
#include "tessaro/ui/framework/four_state_tree.h"

#include <list>
#include <memory>
#include <string>

namespace tvnItem {
class CSuperItem;
}
class CListsWindowsManager;

inline constexpr int CodeNodeNotFound = 0x10011;

class CMemoryNode {
public:
    explicit CMemoryNode(int kind = 8);
    CMemoryNode(const CMemoryNode& other);
    CMemoryNode& operator=(const CMemoryNode& other);
    virtual ~CMemoryNode();

    // 666 when the node has no item, else 0.
    int SetItem(const tvnItem::CSuperItem& item);
    int GetItem(tvnItem::CSuperItem& item) const;

    HTREEITEM cTreeItem = nullptr;
    int cIndex = 0;
    std::u16string cFolderId;
    tvnDB::CDB* cDB = nullptr;
    std::unique_ptr<tvnItem::CSuperItem> cItem;
};

class CTreeCtrlTolvane : public CFourStateTree {
public:
    CTreeCtrlTolvane();
    ~CTreeCtrlTolvane() override;

    virtual HTREEITEM InsertFolder(tvnItem::CSuperItem folder, HTREEITEM parent);

    int findItem(HTREEITEM item, CMemoryNode& node) const;
    int FindNode(HTREEITEM item, tvnItem::CSuperItem& folder) const;
    int findID(HTREEITEM item, std::u16string& id) const;
    int findHTREEITEM(const std::u16string& id, HTREEITEM& item) const;
    int findHTREEITEM(const std::u16string& id, std::list<HTREEITEM>& items, DWORD sourceKind) const;
    int GetNodeInfo(HTREEITEM item, tvnDB::CDB** source, std::u16string* id) const;
    int GetFolderFlag(HTREEITEM item, int& kindMask, DWORD& syncFlags) const;

    bool IsRootItem(HTREEITEM item) const;
    bool IsDefaultFolder(HTREEITEM item) const;
    bool HasSubFolderNamed(const std::u16string& name, HTREEITEM parent, bool wantId, std::u16string* id) const;
    bool ContainsFolder(const std::u16string& id, HTREEITEM item) const;
    bool IsSameStore(HTREEITEM a, HTREEITEM b) const;

    void SetItemImage(HTREEITEM item, HTREEITEM parent, const std::u16string& name, int kindMask);
    int MoveFolder(HTREEITEM dragged, const std::u16string& targetId);
    void HiliteDropTarget(HTREEITEM item);

    // Completes a drop of the list's dragged items on `target`, at the release:
    // the window manager's list move, once, then the drag state is cleared.
    // Nothing moves for the selected folder or an item without a node; the
    // mail root is refused with message 1159. The move's result (0 for none).
    int DropListItems(HTREEITEM target);

    void OnBegindrag(NMHDR* header, LRESULT* result);
    void OnMouseMove(UINT flags, POINT point);
    void OnLButtonUp(UINT flags, POINT point);

    std::size_t NodeCount() const { return cNodes.size(); }
    bool IsDragging() const { return cDragging != 0; }
    void SetDragAllowed(bool allowed) { cDragAllowed = allowed ? 1 : 0; }
    void SetWindowsManager(CListsWindowsManager* manager) { cManager = manager; }
    CListsWindowsManager* Manager() const;

protected:
    // Appends a node for a tree item.
    void AddNode(HTREEITEM item, int index, const std::u16string& id, tvnDB::CDB* source,
                 const tvnItem::CSuperItem& folder);
    void ClearNodes() { cNodes.clear(); }
    // Drops the nodes of a deleted item (the tree tells its parent, and reflects it here).
    void OnDeleteItem(NMHDR* header, LRESULT* result);
    const CMemoryNode* NodeOf(HTREEITEM item) const;
    // Loads the sub-folders of an item that still waits for them (the filler's part).
    virtual void LoadSubFolders(HTREEITEM item) { (void)item; }

    HTREEITEM cDraggedItem = nullptr;
    HTREEITEM cDropItem = nullptr;
    std::unique_ptr<CImageList> cDragImage;
    int cDragging = 0;
    int cDragAllowed = 1;
    std::list<CMemoryNode> cNodes;
    HTREEITEM cDropHilited = nullptr;
    HCURSOR cDragCursor = nullptr;

    DECLARE_MESSAGE_MAP()

private:
    HCURSOR LoadDragCursor(int id);
    CListsWindowsManager* cManager = nullptr;
};
