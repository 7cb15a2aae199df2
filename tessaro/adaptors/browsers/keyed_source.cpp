/*
 * Keeps items in memory in one flat list, where nesting exists only through parent ids. Inserting
 * a mail takes it apart, with attachments and recipients stored as entries of their own;
 * RebuildItem puts them back into the copies that searches and listings return. An update is a
 * removal followed by an insertion, with saved copies to fall back on. Each insertion also
 * re-stores the parent folder through UpdateItem, so the two call each other up the folder chain.
 * Reading and changing items needs an open store in nearly all methods.
 */
#include "tessaro/adaptors/browsers/keyed_source.h"

#include "tessaro/datasources/item_factory.h"
#include "tessaro/items/attached_item.h"
#include "tessaro/items/bookmark_item.h"
#include "tessaro/items/dest_item.h"
#include "tessaro/items/folder.h"
#include "tessaro/items/mail_item.h"
#include "tessaro/toolbox/trace_log.h"

#include <algorithm>

namespace tvnDB {

using tvnItem::CAttachedItem;
using tvnItem::CBookMarkItem;
using tvnItem::CDestItem;
using tvnItem::CFolder;
using tvnItem::CMailItem;
using tvnItem::CPyxItem;

namespace {

constexpr int kErrorLevel = 10;
constexpr DWORD kEveryKindButSubItems = 0x5EEE;

// Success stays 0 and other codes get the failure bit. Marking a code twice changes nothing, so
// results of inner calls can be passed through again.
int Marked(int result) {
    return result == 0 ? 0 : (result | kKeyedFailureBit);
}

bool IsSubItem(int kind) {
    return kind == tvnItem::kKindAttachment || kind == tvnItem::kKindDest;
}

bool ParentSelected(const std::u16string& selector, const std::u16string& parentId) {
    return SelectsAnyParent(selector) || CPyxItem::CompareID(parentId, selector);
}

// Gives null when the factory knows no such kind; callers test for that where the kind comes from
// outside.
std::unique_ptr<ISynchronizableItem> CopyOf(const ISynchronizableItem& item) {
    std::unique_ptr<ISynchronizableItem> copy(CreateItemByType(item.cObjectType));
    if (copy)
        *copy = item;
    return copy;
}

// Kinds 1 to 18 map to the array places 0 to 17, so this check must come before each access to
// defaultFolders_.
bool IsDefaultFolderKind(int kind) {
    return kind >= 1 && kind <= 18;
}

} // namespace

// An empty id and "ALL" both mean no restriction by parent. An empty id therefore never selects
// just the items without a parent.
bool SelectsAnyParent(const std::u16string& parentId) {
    return parentId.empty() || parentId == u"ALL";
}

CKeyDBv2::CKeyDBv2() = default;

CKeyDBv2::~CKeyDBv2() {
    if (isOpen())
        SetOpenFlag(false);
}

// Sets every bit of the mask, so each operation a caller may ask about is reported as supported.
int CKeyDBv2::GetSupportMask(DWORD& mask) {
    mask = ~DWORD{0};
    return 0;
}

int CKeyDBv2::Open(DWORD mode, std::u16string password) {
    if (isOpen())
        return Marked(kAlreadyOpen);
    // Only bit 2 counts: mode 3 resets the store, mode 1 does not. On a reset the new password is
    // set first, so that the check below compares against it, and the items are cleared only once
    // that check has passed.
    const bool reset = (mode & 2) != 0;
    if (reset)
        password_ = password;
    if (!isPasswordValid(password))
        return Marked(kWrongPassword);
    if (reset)
        items_.clear();
    SetOpenFlag(true);
    return 0;
}

// Items and password stay in memory, so a later Open without reset finds them again. The error
// code carries no failure bit here.
int CKeyDBv2::Close() {
    if (!isOpen())
        return kNotOpen;
    SetOpenFlag(false);
    return 0;
}

bool CKeyDBv2::isPasswordValid(std::u16string password) {
    return password == password_;
}

int CKeyDBv2::SetPassword(std::u16string password) {
    password_ = std::move(password);
    return 0;
}

// Stores a copy and leaves the item with the caller, but may change it: an empty parent becomes
// the root and a contact loses its date. There is no look-up for an entry with the same id, so a
// second insertion adds a second entry; replacing one is the job of UpdateItem.
int CKeyDBv2::InsertItem(ISynchronizableItem* item) {
    if (!isOpen())
        return Marked(kNotOpen);
    if (item == nullptr)
        return Marked(kMissingArgument);
    if (item->GetcIdParent().empty())
        item->SetcIdParent(kRootId);
    std::unique_ptr<ISynchronizableItem> copy = CopyOf(*item);
    if (!copy)
        return Marked(kKindNotSupported);
    if (item->cObjectType == tvnItem::kKindContact) {
        static_cast<CMailItem*>(item)->SetcDateReciep(Time64Value());
        static_cast<CMailItem*>(copy.get())->SetcDateReciep(Time64Value());
    }
    std::uint64_t attachmentTotal = 0;
    if (copy->cObjectType == tvnItem::kKindMail) {
        // Stored flat: the sub-items become items of their own under the mail.
        auto* mail = static_cast<CMailItem*>(copy.get());
        // The parent ids are set before the sub-items are copied out, because that id is the only
        // link by which RebuildItem finds them again.
        mail->UdpateAttachedParent();
        mail->UdpateDestParent();
        for (const CAttachedItem& attachment : mail->cAttachedFiles) {
            items_.push_back(CopyOf(attachment));
            attachmentTotal += attachment.GetcSize();
        }
        for (const CDestItem& recipient : mail->cTo)
            items_.push_back(CopyOf(recipient));
        // The stored mail must keep empty lists; otherwise RebuildItem would add each sub-item to
        // a copy that already has it.
        mail->cAttachedFiles.clear();
        mail->cTo.clear();
    }
    items_.push_back(std::move(copy));
    RollUpParent(*item, attachmentTotal);
    return 0;
}

// Re-stores the parent folder with the attachment total added; its own
// re-insertion rolls up its parent in turn, up to the top folder.
void CKeyDBv2::RollUpParent(const ISynchronizableItem& inserted, std::uint64_t attachmentTotal) {
    const bool parentIsMail = IsSubItem(inserted.cObjectType);
    std::unique_ptr<ISynchronizableItem> probe(
        CreateItemByType(parentIsMail ? tvnItem::kKindMail : tvnItem::kKindFolder));
    probe->SetcId(inserted.GetcIdParent());
    int found = kSearchNotFound;
    // A parent that is not stored ends the climb, as at the root when no folder has that id. For a
    // sub-item the parent is a mail, which is left unchanged.
    if (SearchItem(probe.get(), found, kDetailFull) != 0 || found != kSearchFound || parentIsMail)
        return;
    // A mail with attachments of 300 and 200 raises a folder of 1000 to 1500. Re-inserting that
    // folder passes a total of 0, so the folders above it are stored again with their size
    // unchanged.
    probe->SetcSize(probe->GetcSize() + attachmentTotal);
    UpdateItem(probe.get(), probe->GetcId(), 1);
}

// Returns the first match. Sub-items need the parent id too, since two mails may each hold an
// attachment with id "1"; other kinds are found by kind and id alone.
CKeyDBv2::StoredList::iterator CKeyDBv2::FindStored(const ISynchronizableItem& item) {
    return std::find_if(items_.begin(), items_.end(), [&](const auto& stored) {
        if (stored->cObjectType != item.cObjectType || !CPyxItem::CompareID(stored->GetcId(), item.GetcId()))
            return false;
        return !IsSubItem(item.cObjectType) || CPyxItem::CompareID(stored->GetcIdParent(), item.GetcIdParent());
    });
}

// The item is both key and result: its kind and id, and for sub-items its parent, select the
// entry, and a match overwrites it. A missing entry is not an error, so callers must check state
// as well as the return value.
int CKeyDBv2::SearchItem(ISynchronizableItem* item, int& state, int detail) {
    if (item == nullptr)
        return Marked(kMissingArgument);
    if (!isOpen())
        return Marked(kNotOpen);
    state = kSearchNotFound;
    const auto match = FindStored(*item);
    if (match == items_.end())
        return 0;
    *item = **match;
    state = kSearchFound;
    RebuildItem(item, detail);
    return 0;
}

// The first folder with exactly this name under the given parent wins. With an empty parent or
// "ALL", a folder at any depth can match.
int CKeyDBv2::SearchFolderByName(CFolder* folder, int& state) {
    if (folder == nullptr)
        return Marked(kMissingArgument);
    if (!isOpen())
        return Marked(kNotOpen);
    state = kSearchNotFound;
    const std::u16string parentId = folder->GetcIdParent();
    const std::u16string name = folder->GetcNom();
    for (const auto& stored : items_) {
        if (stored->cObjectType != tvnItem::kKindFolder)
            continue;
        const auto& storedFolder = static_cast<const CFolder&>(*stored);
        if (!ParentSelected(parentId, storedFolder.GetcIdParent()) || storedFolder.GetcNom() != name)
            continue;
        *folder = storedFolder;
        state = kSearchFound;
        return 0;
    }
    return 0;
}

// Copies what the removal in UpdateItem will erase, along with each entry's place in the list. For
// most kinds this is one entry; a mail also takes its dependants with it.
std::list<CKeyDBv2::SavedEntry> CKeyDBv2::SaveEntriesOf(const ISynchronizableItem& item,
                                                        const std::u16string& oldId) const {
    std::list<SavedEntry> saved;
    std::u16string storedId;
    std::size_t position = 0;
    for (const auto& stored : items_) {
        const bool sameItem = stored->cObjectType == item.cObjectType &&
                              CPyxItem::CompareID(stored->GetcId(), IsSubItem(item.cObjectType) ? item.GetcId() : oldId) &&
                              (!IsSubItem(item.cObjectType) ||
                               CPyxItem::CompareID(stored->GetcIdParent(), item.GetcIdParent()));
        // An empty storedId means nothing has been found yet, so only the first match is saved,
        // the same one that the removal takes.
        if (sameItem && storedId.empty()) {
            storedId = stored->GetcId();
            saved.push_back({position, CopyOf(*stored)});
        }
        ++position;
    }
    if (item.cObjectType != tvnItem::kKindMail || storedId.empty())
        return saved;
    position = 0;
    for (const auto& stored : items_) {
        if (CPyxItem::CompareID(stored->GetcIdParent(), storedId))
            saved.push_back({position, CopyOf(*stored)});
        ++position;
    }
    // The mail was saved first but usually stands after its sub-items: places 6, 4, 5 become 4, 5,
    // 6. RestoreEntries relies on this rising order.
    saved.sort([](const SavedEntry& a, const SavedEntry& b) { return a.position < b.position; });
    return saved;
}

// Going from low to high makes each saved place right again by the time it is used. If X at 1 and
// Y at 3 were taken from A, X, B, Y, then X goes back to 1 and Y to 3 in turn. A place beyond the
// end is cut to the end. The copies are moved out, so the list serves once.
void CKeyDBv2::RestoreEntries(std::list<SavedEntry>& saved) {
    for (SavedEntry& entry : saved) {
        auto place = items_.begin();
        std::advance(place, std::min(entry.position, items_.size()));
        items_.insert(place, std::move(entry.item));
    }
}

// The cast is needed because FindStored hands out iterators that allow changes; nothing is changed
// here.
bool CKeyDBv2::Holds(const ISynchronizableItem& item) const {
    return const_cast<CKeyDBv2*>(this)->FindStored(item) != items_.end();
}

int CKeyDBv2::UpdateItem(ISynchronizableItem* item, std::u16string oldId, DWORD) {
    if (!isOpen())
        return Marked(kNotOpen);
    if (item == nullptr || oldId.empty())
        return Marked(kMissingArgument);
    // Kept until the new item is in: a failed insertion must not lose the old one.
    std::list<SavedEntry> saved = SaveEntriesOf(*item, oldId);
    // A sub-item is removed by its own id and parent, other kinds by the old id. Mode 2 takes a
    // folder's entry alone and leaves its contents listed. An item that is not stored ends the
    // update here with an error.
    const int removed = IsSubItem(item->cObjectType) ? RemoveItem(item, 2)
                                                      : RemoveItem(oldId, item->cObjectType, 2);
    if (removed != 0) {
        TraceWrite(kErrorLevel, u"CKeyDBv2::UpdateItem ERROR RemoveItem impossible");
        return removed;
    }
    const int inserted = InsertItem(item);
    if (inserted != 0) {
        TraceWrite(kErrorLevel, u"CKeyDBv2::UpdateItem ERROR InsertItem impossible");
        // If the new item is in the list despite the error, restoring would put the old entry
        // beside it as a duplicate.
        if (!Holds(*item))
            RestoreEntries(saved);
        return inserted;
    }
    if (item->GetcId() == oldId)
        return 0;
    // With a new id the contents would lose their parent, so entries under the old id are pointed
    // to the new one.
    for (const auto& stored : items_) {
        if (CPyxItem::CompareID(stored->GetcIdParent(), oldId))
            stored->SetcIdParent(item->GetcId());
    }
    return 0;
}

// The stored entry is replaced by the caller's item, not just given another parent. The item must
// therefore be complete: a mail passed without its attachments is stored without them.
int CKeyDBv2::MoveTo(ISynchronizableItem* item, std::u16string newParentId) {
    if (item == nullptr)
        return Marked(kMissingArgument);
    item->SetcIdParent(newParentId);
    return UpdateItem(item, item->GetcId(), 1);
}

// Goes by the parent id alone, whatever the kind of the entry.
void CKeyDBv2::EraseDependants(const std::u16string& mailId) {
    items_.remove_if([&](const auto& stored) { return CPyxItem::CompareID(stored->GetcIdParent(), mailId); });
}

// Compares addresses, not ids, so exactly this entry is taken even if another has the same id.
// Ownership passes to the caller; ignoring the result deletes the item.
std::unique_ptr<ISynchronizableItem> CKeyDBv2::TakeStored(const ISynchronizableItem* item) {
    const auto place = std::find_if(items_.begin(), items_.end(),
                                    [&](const auto& stored) { return stored.get() == item; });
    if (place == items_.end())
        return nullptr;
    std::unique_ptr<ISynchronizableItem> taken = std::move(*place);
    items_.erase(place);
    return taken;
}

// The mode matters for folders only: 2 removes the entry and leaves its contents, 1 refuses a
// folder that is not empty, and other values remove the folder with everything below it.
int CKeyDBv2::RemoveItem(ISynchronizableItem* item, DWORD mode) {
    if (item == nullptr)
        return Marked(kMissingArgument);
    if (!isOpen())
        return Marked(kNotOpen);
    const auto match = FindStored(*item);
    if (match == items_.end())
        return Marked(kSearchNotFound);
    // Copied because the id is still needed after the entry that holds it has been erased.
    const std::u16string storedId = (*match)->GetcId();
    if ((*match)->cObjectType != tvnItem::kKindFolder || mode == 2) {
        const bool isMail = (*match)->cObjectType == tvnItem::kKindMail;
        items_.erase(match);
        if (isMail)
            EraseDependants(storedId);
        return 0;
    }
    ItemList children;
    const int listed = GetItemList(children, storedId, kDetailFull, kEveryKindButSubItems);
    // Noted before FreeList empties the list.
    const bool hasChildren = !children.empty();
    FreeList(children);
    if (listed != 0)
        return Marked(listed);
    if (hasChildren && mode == 1)
        return Marked(kFolderNotEmpty);
    // The folder goes before its contents, so the removal below works on what is left under its
    // id.
    TakeStored(match->get());
    if (!hasChildren)
        return 0;
    return Marked(RemoveAllItem(kEveryKindButSubItems, storedId));
}

int CKeyDBv2::RemoveItem(std::u16string id, DWORD kind, DWORD mode) {
    std::unique_ptr<ISynchronizableItem> item(CreateItemByType(kind));
    if (!item)
        return Marked(kMissingArgument);
    item->SetcId(id);
    // This source's own removal: a derived source's removal by item does more.
    return CKeyDBv2::RemoveItem(item.get(), mode);
}

// Removes the selected entries, and for folders everything below them. Selected attachments only
// lose their data here; their entries go when their mail is removed.
int CKeyDBv2::RemoveAllItem(DWORD kindMask, std::u16string parentId) {
    if (!isOpen())
        return Marked(kNotOpen);
    auto selected = [&](const ISynchronizableItem& stored) {
        return (static_cast<DWORD>(stored.cObjectType) & kindMask) != 0 &&
               ParentSelected(parentId, stored.GetcIdParent());
    };
    int result = 0;
    for (const auto& stored : items_) {
        if (stored->cObjectType == tvnItem::kKindAttachment && selected(*stored))
            static_cast<CAttachedItem&>(*stored).SetcData(std::string());
    }
    for (;;) {
        // Searches from the beginning each time, because removing dependants or a whole subtree
        // may erase entries anywhere in the list and leave a kept iterator invalid. Attachments
        // are left out, since they stay listed and the loop would never end.
        const auto next = std::find_if(items_.begin(), items_.end(), [&](const auto& stored) {
            return stored->cObjectType != tvnItem::kKindAttachment && selected(*stored);
        });
        if (next == items_.end())
            return Marked(result);
        ISynchronizableItem* target = next->get();
        // Copied because the target may be destroyed before its id is last used.
        const std::u16string targetId = target->GetcId();
        if (target->cObjectType == tvnItem::kKindMail)
            EraseDependants(targetId);
        if (target->cObjectType == tvnItem::kKindFolder) {
            // The folder leaves the selection first, so the walk below cannot meet it again.
            std::unique_ptr<ISynchronizableItem> folder = TakeStored(target);
            // The call for the subtree covers every kind and goes down folder by folder. Its
            // failure bit is taken off so that the codes can be added up, and Marked sets it once
            // at the end.
            result += RemoveAllItem(~DWORD{0}, targetId) & ~kKeyedFailureBit;
            continue;
        }
        TakeStored(target);
    }
}

// Removes folder entries whose content type shares a bit with the mask. What lay in them stays
// listed under the old parent id.
int CKeyDBv2::RemoveAllFolders(DWORD contentMask) {
    items_.remove_if([&](const auto& stored) {
        return stored->cObjectType == tvnItem::kKindFolder &&
               (static_cast<DWORD>(static_cast<const CFolder&>(*stored).GetcItemType()) & contentMask) != 0;
    });
    return 0;
}

// Carries over only what a listing needs, without mail sub-items or folder counts. The caller owns
// the result, which is null for a kind the factory does not know.
ISynchronizableItem* CKeyDBv2::LightCopy(const ISynchronizableItem& stored) const {
    ISynchronizableItem* copy = CreateItemByType(stored.cObjectType);
    if (copy == nullptr)
        return nullptr;
    stored.TransfertId(copy);
    copy->SetcDateModif(stored.GetcDateModif());
    copy->SetcState(stored.GetcState());
    copy->SetcMoved(stored.GetcMoved());
    switch (stored.cObjectType) {
    case tvnItem::kKindFolder: {
        const auto& folder = static_cast<const CFolder&>(stored);
        // A folder without a name is shown by its id.
        static_cast<CFolder*>(copy)->SetcNom(folder.GetcNom().empty() ? folder.GetcId() : folder.GetcNom());
        break;
    }
    case tvnItem::kKindMail:
        static_cast<CMailItem*>(copy)->SetcRead(static_cast<const CMailItem&>(stored).GetcRead());
        break;
    case tvnItem::kKindBookmark:
        static_cast<CBookMarkItem*>(copy)->SetcName(static_cast<const CBookMarkItem&>(stored).GetcName());
        break;
    default:
        break;
    }
    return copy;
}

// Fills the list with copies that the caller owns and must release with FreeList. The list is
// emptied the same way on entry, so it must not hold pointers borrowed from the store.
int CKeyDBv2::GetItemList(ItemList& out, std::u16string parentId, int detail, DWORD kindMask) {
    if (!isOpen())
        return kNotOpen;
    FreeList(out);
    // Rebuilding lists the store again, so the selection is fixed first.
    std::vector<const ISynchronizableItem*> selection;
    for (const auto& stored : items_) {
        if ((static_cast<DWORD>(stored->cObjectType) & kindMask) != 0 &&
            ParentSelected(parentId, stored->GetcIdParent()))
            selection.push_back(stored.get());
    }
    for (const ISynchronizableItem* stored : selection) {
        ISynchronizableItem* copy = nullptr;
        // Light copies are not rebuilt, which also ends the recursion: RebuildItem counts
        // subfolders through a listing at this level, and the sub-items it lists for a mail need
        // no rebuilding themselves.
        if (detail == kDetailIdentity) {
            copy = LightCopy(*stored);
        } else {
            copy = CopyOf(*stored).release();
            if (copy != nullptr)
                RebuildItem(copy, detail);
        }
        if (copy == nullptr)
            continue;
        bool match = true;
        // The filter judges the stored entry, not the copy; without an objection the item counts
        // as matching.
        fDoesItemMatchFilters(stored, match);
        if (match) {
            out.push_back(copy);
            continue;
        }
        // A filtered attachment stays in the list as an entry with no data and size 0, so a
        // rebuilt mail still shows that it has one. Other kinds are dropped.
        if (copy->cObjectType != tvnItem::kKindAttachment) {
            FreeItem(copy);
            continue;
        }
        static_cast<CAttachedItem*>(copy)->SetcData(std::string());
        copy->SetcSize(0);
        out.push_back(copy);
    }
    return 0;
}

// Expects a mail with empty lists, as the store keeps them, since sub-items are added to what is
// there. Mails are filled at any detail; folders get the number of their direct subfolders, except
// at kDetailIdentity.
int CKeyDBv2::RebuildItem(ISynchronizableItem* item, int detail) {
    if (item == nullptr)
        return kMissingArgument;
    if (item->cObjectType == tvnItem::kKindMail) {
        auto* mail = static_cast<CMailItem*>(item);
        ItemList subItems;
        GetItemList(subItems, mail->GetcId(), kDetailFull, tvnItem::kKindDest);
        for (ISynchronizableItem* recipient : subItems)
            mail->AddcTo(static_cast<CDestItem&>(*recipient));
        FreeList(subItems);
        GetItemList(subItems, mail->GetcId(), kDetailFull, tvnItem::kKindAttachment);
        for (ISynchronizableItem* attachment : subItems)
            mail->AddcAttachedFiles(static_cast<CAttachedItem&>(*attachment));
        FreeList(subItems);
        return 0;
    }
    if (item->cObjectType != tvnItem::kKindFolder || detail == kDetailIdentity)
        return 0;
    ItemList subFolders;
    if (GetItemList(subFolders, item->GetcId(), kDetailIdentity, tvnItem::kKindFolder) == 0)
        static_cast<CFolder*>(item)->SetcSubFolders(static_cast<int>(subFolders.size()));
    FreeList(subFolders);
    return 0;
}

// Adds copies to the list without emptying it first; the caller owns them and releases them.
int CKeyDBv2::GetAllRoot(ItemList& out) {
    if (!isOpen())
        return Marked(kNotOpen);
    for (const auto& stored : items_) {
        if (stored->cObjectType != tvnItem::kKindFolder || stored->GetcIdParent() != kRootId)
            continue;
        ISynchronizableItem* copy = CopyOf(*stored).release();
        RebuildItem(copy, kDetailFull);
        out.push_back(copy);
    }
    return 0;
}

// Hands out pointers to the stored entries themselves, so the caller must not free them, and
// removing or updating an entry makes its pointer invalid. The kind must match exactly; it is not
// a mask.
int CKeyDBv2::fGetTypedList(ItemList& out, std::u16string parentId, int, DWORD kind) {
    if (!isOpen())
        return Marked(kNotOpen);
    for (const auto& stored : items_) {
        if (static_cast<DWORD>(stored->cObjectType) == kind && ParentSelected(parentId, stored->GetcIdParent()))
            out.push_back(stored.get());
    }
    return 0;
}

int CKeyDBv2::GetActiveRoot(ItemList, ItemList& out) {
    if (!isOpen())
        return Marked(kNotOpen);
    // Cleared without freeing, since this list holds borrowed pointers; copies left in it by
    // another listing would be lost.
    out.clear();
    for (const auto& stored : items_) {
        if (stored->cObjectType == tvnItem::kKindFolder && stored->GetcIdParent() == kRootId)
            out.push_back(stored.get());
    }
    return 0;
}

// Adds to what the set already holds. Mails sharing an id give one entry, and mails without an id
// are passed over.
int CKeyDBv2::GetInternetIdList(std::set<std::u16string>& out) {
    if (!isOpen())
        return Marked(kNotOpen);
    for (const auto& stored : items_) {
        if (stored->cObjectType != tvnItem::kKindMail)
            continue;
        const std::u16string& id = static_cast<const CMailItem&>(*stored).GetcInternetId();
        if (!id.empty())
            out.insert(id);
    }
    return 0;
}

// Counts every mail with exactly this id, repeats included; an empty id counts the mails that have
// none.
int CKeyDBv2::GetInternetIdCount(std::u16string id, std::uint32_t& count) {
    if (!isOpen())
        return Marked(kNotOpen);
    count = 0;
    for (const auto& stored : items_) {
        if (stored->cObjectType == tvnItem::kKindMail &&
            static_cast<const CMailItem&>(*stored).GetcInternetId() == id)
            ++count;
    }
    return 0;
}

int CKeyDBv2::GetDefaultFolder(std::u16string& id, int kind) {
    if (IsDefaultFolderKind(kind)) {
        id = defaultFolders_[kind - 1];
    } else {
        TraceWrite(kErrorLevel, u"CKeyDBv2::GetDefaultFolder Type not found : %d", kind);
        id.clear();
    }
    // A known kind whose folder was never set gives the same error as an unknown kind, but without
    // the trace line.
    return id.empty() ? Marked(kSearchNotFound) : 0;
}

int CKeyDBv2::SetDefaultFolder(std::u16string id, int kind) {
    if (!IsDefaultFolderKind(kind))
        return Marked(kSearchNotFound);
    defaultFolders_[kind - 1] = std::move(id);
    return 0;
}

// Text without a slash is taken as an id and not looked up. Otherwise each name is searched under
// the folder found before it, and a name that is not found returns an error with id unchanged.
int CKeyDBv2::ResolvePath(std::u16string path, std::u16string& id) {
    fReplaceEnvironmentPaths(path);
    if (path.find(u'/') == std::u16string::npos) {
        id = path;
        return 0;
    }
    std::size_t start = path.front() == u'/' ? 1 : 0;
    std::u16string parentId;
    // For "/Inbox/Work", of length 11, the names run from 1 to 6 and from 7 to 11; start then
    // becomes 12 and the loop ends. A slash at the end leaves one more, empty name to be searched.
    while (start <= path.size()) {
        std::size_t end = path.find(u'/', start);
        if (end == std::u16string::npos)
            end = path.size();
        CFolder folder;
        folder.SetcIdParent(parentId);
        folder.SetcNom(path.substr(start, end - start));
        int found = kSearchNotFound;
        if (SearchFolderByName(&folder, found) != 0 || found != kSearchFound)
            return kPathNotResolved;
        parentId = folder.GetcId();
        start = end + 1;
    }
    id = parentId;
    return 0;
}

// The operations from here on do nothing and report 0. Arguments passed by reference keep their
// values, so a caller cannot take them for a result.
int CKeyDBv2::GetClonedItemsList(ItemList&, std::int64_t, std::int64_t) {
    return 0;
}
int CKeyDBv2::GetDefaultFolderByItem(ISynchronizableItem*, int&, std::u16string&) {
    return 0;
}
int CKeyDBv2::ForceSave() {
    return 0;
}
int CKeyDBv2::StartListening(ItemList) {
    return 0;
}
int CKeyDBv2::StopListening() {
    return 0;
}
int CKeyDBv2::GetFirstListenedItem() {
    return 0;
}
int CKeyDBv2::GetFirstListenedItemType() {
    return 0;
}
int CKeyDBv2::EmulateUsersAction() {
    return 0;
}

} // namespace tvnDB
