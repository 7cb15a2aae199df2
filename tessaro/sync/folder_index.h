#pragma once

// Owned folder copies in the order they came, with an index by id: a folder is looked up
// among the few held folders whose id may compare equal to its own, never by a walk of all.
// Ids compare by CPyxItem::CompareID, so a packed id is indexed under each of its entries
// and its DEFAULT value, and a plain id under itself.

#include "tessaro/items/folder.h"

#include <cstddef>
#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

namespace tvnSync {

class FolderIndex {
public:
    using Folders = std::list<std::unique_ptr<tvnItem::CFolder>>;

    FolderIndex() = default;
    FolderIndex(const FolderIndex&) = delete;
    FolderIndex& operator=(const FolderIndex&) = delete;

    // In the order the folders came; change a held folder only through Rewrite.
    const Folders& List() const { return folders_; }
    std::size_t Size() const { return folders_.size(); }

    tvnItem::CFolder* Append(std::unique_ptr<tvnItem::CFolder> folder);
    void Erase(const tvnItem::CFolder* folder);
    void Clear();
    // Applies change to a held folder; its id, parent and kind may change with it.
    template <typename Change> void Rewrite(tvnItem::CFolder* folder, Change change) {
        Unindex(folder);
        change(*folder);
        Index(folder);
    }

    // The held folders whose id may compare equal to id, in list order; a superset of
    // those whose id does, to be checked by the caller's own comparison.
    std::vector<tvnItem::CFolder*> Candidates(const std::u16string& id) const;
    // The held folders not of the file kind whose parent id may compare equal to parentId,
    // in list order; a superset, as above.
    std::vector<tvnItem::CFolder*> ChildCandidates(const std::u16string& parentId) const;
    // Whether a held folder of the file kind has a parent id that starts with prefix.
    bool HoldsFileFolderUnder(const std::u16string& prefix) const;
    // Whether a held folder's kind shares a bit with mask.
    bool HoldsKindIn(int mask) const;
    // Whether a held folder is of exactly this kind.
    bool HoldsKind(int kind) const;

private:
    struct Place {
        Folders::iterator at;
        std::uint64_t order = 0;
        // What the folder was indexed under, whatever it holds now.
        std::vector<std::u16string> keys;
        std::vector<std::u16string> parentKeys;
        std::u16string fileParent;
        int kind = 0;
    };

    void Index(tvnItem::CFolder* folder);
    void Unindex(const tvnItem::CFolder* folder);

    Folders folders_;
    std::unordered_map<const tvnItem::CFolder*, Place> places_;
    // Ordered by arrival, so that candidates come in list order.
    using Buckets = std::unordered_map<std::u16string, std::map<std::uint64_t, tvnItem::CFolder*>>;
    Buckets byKey_;
    Buckets byParentKey_;
    // The parent ids of the file folders, sorted: those under a prefix lie together.
    std::multiset<std::u16string> fileParents_;
    std::map<int, std::size_t> kinds_;
    std::uint64_t nextOrder_ = 0;
};

} // namespace tvnSync
