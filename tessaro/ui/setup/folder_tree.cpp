/*
 * Fills a tree control with the folders of a data source and keeps its check boxes in step with an
 * option set's selection. A folder's item carries as item data its index into two parallel
 * vectors, the folder copies and their loaded flags, so tree and vectors have to change together.
 * Build inserts the root folders and leaves deeper levels to ExpandFolder, while BuildAll nests
 * the whole listing at once. The source and option set are kept as plain pointers for later
 * expansions and checks, so they must stay alive as long as the tree is used.
 */
#include "tessaro/ui/setup/folder_tree.h"

#include "tessaro/datasources/cdb.h"
#include "tessaro/items/folder.h"
#include "tessaro/sync/sync_option.h"

#include <algorithm>
#include <functional>
#include <set>

namespace {

// The largest value of the type, so it can't be below cFolders.size(): a plain range check refuses
// these items along with stale indexes.
constexpr DWORD_PTR kNoFolder = static_cast<DWORD_PTR>(-1);

const tvnItem::CFolder* FolderOf(const tvnItem::CSuperItem& item) {
    return dynamic_cast<const tvnItem::CFolder*>(item.GetItem());
}

} // namespace

// Items and vectors go together, since item data left over would index into emptied vectors.
void SetUpFolderTree::Clear() {
    cTree.DeleteAllItems();
    cFolders.clear();
    cLoaded.clear();
}

int SetUpFolderTree::Build(tvnDB::CDB* source, tvnSync::ISyncOption* options, int kindMask) {
    Clear();
    cSource = source;
    cOptions = options;
    cKindMask = kindMask;
    if (source == nullptr) {
        // Marked as no folder, so id, type, expansion and check requests on this item find nothing
        // to work on.
        HTREEITEM item = cTree.InsertItem(reinterpret_cast<LPCWSTR>(u"Unavailable"));
        cTree.SetItemData(item, kNoFolder);
        return 0;
    }
    tvnDB::SuperItemList roots;
    const int listed = source->GetFolderList(roots, u"ROOT", 0);
    // The listing's code isn't examined here: whatever was delivered is shown and the caller gets
    // the code.
    for (const tvnItem::CSuperItem& root : roots)
        Insert(TVI_ROOT, root);
    return listed;
}

int SetUpFolderTree::BuildAll(tvnDB::CDB* source, tvnSync::ISyncOption* options, int kindMask) {
    Clear();
    cSource = source;
    cOptions = options;
    cKindMask = kindMask;
    if (source == nullptr)
        return Build(nullptr, options, kindMask);
    tvnDB::SuperItemList listed;
    const int result = source->GetFolderList(listed, u"", 1);
    // All ids are gathered before anything is placed, because a folder counts as a root when its
    // parent's id is not in the listing.
    std::set<std::u16string> ids;
    for (const tvnItem::CSuperItem& folder : listed)
        ids.insert(folder.GetId());
    std::set<std::u16string> inserted;
    // Each folder under its parent: the listing's roots first, then every level below.
    std::function<void(HTREEITEM, const tvnItem::CSuperItem&, int)> place = [&](HTREEITEM parent,
                                                                                const tvnItem::CSuperItem& folder,
                                                                                int depth) {
        // An id enters the set once, which stops a folder from appearing twice and ends a parent
        // cycle; the depth limit bounds the recursion as well. Roots have depth 0.
        if (depth > 64 || !inserted.insert(folder.GetId()).second)
            return;
        HTREEITEM item = Insert(parent, folder, false);
        // A folder refused by the kind mask takes its whole branch with it, as its children would
        // have no item to hang under.
        if (item == nullptr)
            return;
        // The last entry is the one Insert has just added. It must be marked before the recursion
        // adds more, and it keeps ExpandFolder from loading the same children again.
        cLoaded.back() = true;
        tvnDB::SuperItemList children;
        source->GetFolderList(children, folder.GetId(), 1);
        for (const tvnItem::CSuperItem& child : children)
            place(item, child, depth + 1);
    };
    for (const tvnItem::CSuperItem& folder : listed) {
        const tvnItem::CFolder* data = FolderOf(folder);
        if (data == nullptr || ids.count(data->GetcIdParent()) == 0)
            place(TVI_ROOT, folder, 0);
    }
    return result;
}

HTREEITEM SetUpFolderTree::Insert(HTREEITEM parent, const tvnItem::CSuperItem& folder, bool placeholder) {
    const tvnItem::CFolder* data = FolderOf(folder);
    if (data == nullptr)
        return nullptr;
    // A mask of 0 or a folder type of 0 lets the folder in; otherwise one common bit is needed.
    // With mask 6, type 4 passes and type 8 is refused.
    if (cKindMask != 0 && data->GetcItemType() != 0 && (data->GetcItemType() & cKindMask) == 0)
        return nullptr;
    std::u16string name = data->GetcNom();
    if (name.empty())
        name = folder.GetId();
    HTREEITEM item = cTree.InsertItem(reinterpret_cast<LPCWSTR>(name.c_str()), parent);
    // The size before push_back is the index the folder is about to get, so this line has to stay
    // ahead of it.
    cTree.SetItemData(item, cFolders.size());
    cFolders.push_back(folder);
    cLoaded.push_back(false);
    const bool selected = cOptions != nullptr && cOptions->isSelected(data);
    cTree.SetCheck(item, selected);
    if (placeholder && (data->GetcSubFolders() > 0 || data->GetcNbSubItems() > 0)) {
        // A placeholder child so that the item shows it can expand.
        HTREEITEM mark = cTree.InsertItem(reinterpret_cast<LPCWSTR>(u""), item);
        cTree.SetItemData(mark, kNoFolder);
    }
    return item;
}

void SetUpFolderTree::ExpandFolder(HTREEITEM item) {
    const DWORD_PTR index = item ? cTree.GetItemData(item) : kNoFolder;
    if (index == kNoFolder || index >= cFolders.size() || cLoaded[index] || cSource == nullptr)
        return;
    // The flag goes up before the listing, so an item is loaded at most once until the next Clear,
    // whatever the listing answers.
    cLoaded[index] = true;
    for (HTREEITEM child = cTree.GetChildItem(item); child != nullptr;) {
        // Fetched before the deletion, since a deleted item can't be asked for its sibling.
        HTREEITEM next = cTree.GetNextSiblingItem(child);
        if (cTree.GetItemData(child) == kNoFolder)
            cTree.DeleteItem(child);
        child = next;
    }
    // The children go into a local list first: Insert grows cFolders, which may move its elements,
    // so no reference into it may be held during the loop.
    tvnDB::SuperItemList children;
    cSource->GetFolderList(children, cFolders[index].GetId(), 0);
    for (const tvnItem::CSuperItem& child : children)
        Insert(item, child);
}

std::u16string SetUpFolderTree::GetFolderId(HTREEITEM item) const {
    const DWORD_PTR index = item ? cTree.GetItemData(item) : kNoFolder;
    return index < cFolders.size() ? cFolders[index].GetId() : std::u16string();
}

int SetUpFolderTree::GetItemType(HTREEITEM item) const {
    const DWORD_PTR index = item ? cTree.GetItemData(item) : kNoFolder;
    const tvnItem::CFolder* folder = index < cFolders.size() ? FolderOf(cFolders[index]) : nullptr;
    return folder ? folder->GetcItemType() : 0;
}

// Goes depth first, a parent before its children. The sibling is asked for after the visit, so a
// visitor must not delete the item it is given. The visitor is copied at each level; results have
// to go through captured references.
template <typename Visit> void SetUpFolderTree::Walk(HTREEITEM item, Visit visit) const {
    HTREEITEM first = item == TVI_ROOT ? cTree.GetRootItem() : cTree.GetChildItem(item);
    for (HTREEITEM child = first; child != nullptr; child = cTree.GetNextSiblingItem(child)) {
        visit(child);
        Walk(child, visit);
    }
}

void SetUpFolderTree::SetFolderCheck(HTREEITEM item, bool check, bool withSubFolders) {
    const auto apply = [&](HTREEITEM one) {
        const DWORD_PTR index = cTree.GetItemData(one);
        if (index >= cFolders.size())
            return;
        // The box changes even without an option set; the selection follows only when there is
        // one.
        cTree.SetCheck(one, check);
        auto* folder = dynamic_cast<tvnItem::CFolder*>(cFolders[index].GetItem());
        if (cOptions == nullptr || folder == nullptr)
            return;
        if (check) {
            // Marked before AddFolder, so that the option set receives the folder in its selected
            // state.
            folder->SetcSync(tvnSync::FolderSelectedForSync);
            cOptions->AddFolder(folder);
        } else {
            cOptions->RemoveFolder(folder);
        }
    };
    apply(item);
    if (withSubFolders)
        Walk(item, apply);
}

// The walk reaches sub-folders by itself, hence no sub-folder pass per item. It sees loaded items
// only, and items without a folder have type 0 and match no mask.
void SetUpFolderTree::ClearChecksOfKinds(int kindMask) {
    Walk(TVI_ROOT, [&](HTREEITEM item) {
        if ((GetItemType(item) & kindMask) != 0 && cTree.GetCheck(item))
            SetFolderCheck(item, false, false);
    });
}

// The walk can't be stopped early, so the null test is what keeps the first match.
HTREEITEM SetUpFolderTree::FindById(const std::u16string& id) const {
    HTREEITEM found = nullptr;
    Walk(TVI_ROOT, [&](HTREEITEM item) {
        if (found == nullptr && GetFolderId(item) == id)
            found = item;
    });
    return found;
}

// Ids are treated as paths. For "C:\Docs\Work", "C:\" leads on because it ends in a separator and
// "C:\Docs" because one follows it, while "C:\Doc" is a mere text prefix and is passed over. Once
// a folder leads on, the search goes down and doesn't come back to its siblings; running out of
// items answers null.
HTREEITEM SetUpFolderTree::RevealFolder(const std::u16string& id) {
    const auto leadsTo = [&](const std::u16string& folder) {
        if (folder.empty() || id.compare(0, folder.size(), folder) != 0)
            return false;
        return id.size() == folder.size() || folder.back() == u'\\' || id[folder.size()] == u'\\';
    };
    HTREEITEM item = cTree.GetRootItem();
    while (item != nullptr) {
        const std::u16string folder = GetFolderId(item);
        if (folder == id)
            return item;
        if (leadsTo(folder)) {
            ExpandFolder(item);
            item = cTree.GetChildItem(item);
        } else {
            item = cTree.GetNextSiblingItem(item);
        }
    }
    return nullptr;
}
