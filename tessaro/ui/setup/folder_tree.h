#pragma once

// The folder tree of the options pages: the folders of a data source with check boxes
// that stand for the option set's selection. Sub-folders are loaded when an item
// expands; a check given to a folder is given to its loaded sub-folders too.

#include "platform/ui/mfc/control_classes.h"
#include "tessaro/items/super_item.h"

#include <string>
#include <vector>

namespace tvnDB {
class CDB;
}
namespace tvnSync {
class ISyncOption;
}

class SetUpFolderTree {
public:
    explicit SetUpFolderTree(CTreeCtrl& tree) : cTree(tree) {}

    // Fills the tree with the source's root folders whose item type is in the mask (0:
    // every folder); answers the listing's code. Without a source the tree holds the
    // single item "Unavailable".
    int Build(tvnDB::CDB* source, tvnSync::ISyncOption* options, int kindMask);
    // Fills the tree at once from every folder of the source (a mail source), nesting
    // each under its parent; answers the listing's code.
    int BuildAll(tvnDB::CDB* source, tvnSync::ISyncOption* options, int kindMask);
    // Loads the item's sub-folders once.
    void ExpandFolder(HTREEITEM item);
    // The folder id of an item ("" for none).
    std::u16string GetFolderId(HTREEITEM item) const;
    int GetItemType(HTREEITEM item) const;
    // Checks or unchecks the folder (and its loaded sub-folders) in the tree and in the
    // option set's selection.
    void SetFolderCheck(HTREEITEM item, bool check, bool withSubFolders);
    // Unchecks every folder of the kinds of the mask.
    void ClearChecksOfKinds(int kindMask);
    HTREEITEM FindById(const std::u16string& id) const;
    // Expands the folders on the way down to the folder of the id; its item, or null.
    HTREEITEM RevealFolder(const std::u16string& id);
    void Clear();
    CTreeCtrl& Tree() { return cTree; }

private:
    HTREEITEM Insert(HTREEITEM parent, const tvnItem::CSuperItem& folder, bool placeholder = true);
    template <typename Visit> void Walk(HTREEITEM item, Visit visit) const;

    CTreeCtrl& cTree;
    tvnDB::CDB* cSource = nullptr;
    tvnSync::ISyncOption* cOptions = nullptr;
    int cKindMask = 0;
    std::vector<tvnItem::CSuperItem> cFolders;
    std::vector<bool> cLoaded;
};
