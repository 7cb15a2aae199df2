/*
 * Keeps a tree of items in three structures that must change together: items by id, ids by
 * position, and children by parent. Setup calls write to them directly, while most operations of
 * the IDB interface first pass Enter, which counts the call, throws or fails on request and
 * refuses a closed source. Writes check the placement, change the item, relink it where its parent
 * may have changed, and stamp it. Items go in and out as copies. The mutex guards only the gate's
 * state.
 */
#include "tessaro/datasources/test_support/memory_source.h"

#include "platform/text/format.h"
#include "tessaro/datasources/calendar_occurrences.h"
#include "tessaro/datasources/item_factory.h"
#include "tessaro/items/calendar_item.h"
#include "tessaro/items/folder.h"
#include "tessaro/items/mail_item.h"

#include <algorithm>
#include <chrono>
#include <stdexcept>

namespace tvnDB {

namespace {

std::unique_ptr<ISynchronizableItem> CopyItem(const ISynchronizableItem& item) {
    std::unique_ptr<ISynchronizableItem> copy(
        CreateItemByType(static_cast<std::uint32_t>(item.GetcObjectType())));
    if (copy)
        *copy = item;
    return copy;
}

// What a light listing carries: the identity fields, marked as partial.
std::unique_ptr<ISynchronizableItem> IdentityCopy(const ISynchronizableItem& item) {
    std::unique_ptr<ISynchronizableItem> copy(
        CreateItemByType(static_cast<std::uint32_t>(item.GetcObjectType())));
    if (!copy)
        return copy;
    copy->SetcId(item.GetcId());
    copy->SetcIdParent(item.GetcIdParent());
    copy->SetcDateModif(item.GetcDateModif());
    copy->SetcState(item.GetcState());
    copy->SetNotFull(0);
    return copy;
}

bool SameKind(const ISynchronizableItem& stored, const ISynchronizableItem& asked) {
    return stored.GetcObjectType() == asked.GetcObjectType();
}

// Kinds are tested as bits: kind 4 meets mask 6, since 4 & 6 is 4, but not mask 3. Kind 0 has no
// bit to meet, so only the full mask lets it through.
bool KindInMask(const ISynchronizableItem& item, DWORD mask) {
    const auto kind = static_cast<DWORD>(item.GetcObjectType());
    return (kind & mask) != 0 || (kind == 0 && mask == ~DWORD{0});
}

} // namespace

MemorySource::MemorySource(DWORD supportMask) : supportMask_(supportMask) {}

MemorySource::~MemorySource() = default;

std::u16string MemorySource::AddFolder(const std::u16string& name, const std::u16string& parentId,
                                       int contentKind) {
    tvnItem::CFolder folder;
    folder.SetcNom(name);
    folder.SetcIdParent(parentId);
    folder.SetcItemType(contentKind);
    folder.SetcId(NewId());
    return AddItem(folder);
}

// Does not pass Enter, so it works on a closed source and is not counted. An id already stored has
// its item replaced but keeps its position and its children, which are indexed by the parent's id.
std::u16string MemorySource::AddItem(const ISynchronizableItem& item) {
    Stored stored;
    stored.item = CopyItem(item);
    if (!stored.item)
        return {};
    std::u16string id = item.GetcId();
    if (id.empty()) {
        id = NewId();
        stored.item->SetcId(id);
    }
    if (PlacementError(id, item.GetcIdParent()) != 0)
        return {};
    Touch(stored);
    auto existing = items_.find(id);
    if (existing != items_.end()) {
        stored.position = existing->second.position;
        // The old item still names the old parent here; once it is overwritten below, that link
        // could no longer be found.
        Unlink(existing->second.item->GetcIdParent(), stored.position);
    } else {
        stored.position = nextPosition_++;
        order_[stored.position] = id;
    }
    children_[stored.item->GetcIdParent()][stored.position] = id;
    items_[id] = std::move(stored);
    return id;
}

void MemorySource::SetDefaultFolderId(int code, const std::u16string& id) {
    defaultFolders_[code] = id;
}
void MemorySource::SetAcceptedPassword(const std::u16string& password) {
    acceptedPassword_ = password;
}

void MemorySource::FailOperation(Operation operation, int code, int times) {
    failures_[operation] = {code, times};
}
void MemorySource::ClearFailures() {
    failures_.clear();
    throwing_.reset();
}

void MemorySource::ThrowOnce(Operation operation, int skip) {
    throwing_ = operation;
    throwSkip_ = skip;
}

void MemorySource::CloseListingGate() {
    std::lock_guard lock(gateMutex_);
    gateClosed_ = true;
}

void MemorySource::OpenListingGate() {
    std::lock_guard lock(gateMutex_);
    gateClosed_ = false;
    gateChanged_.notify_all();
}

// Both conditions matter: after the gate opens, a listing that waited stays counted until it
// wakes, and must not pass for one still held.
void MemorySource::WaitForListingAtGate() {
    std::unique_lock lock(gateMutex_);
    gateChanged_.wait(lock, [&] { return gateClosed_ && listingsAtGate_ > 0; });
}

int MemorySource::CallCount(Operation operation) const {
    auto found = calls_.find(operation);
    return found == calls_.end() ? 0 : found->second;
}

bool MemorySource::Contains(const std::u16string& id) const {
    return Find(id) != nullptr;
}

ISynchronizableItem* MemorySource::CopyOf(const std::u16string& id) const {
    const Stored* stored = Find(id);
    return stored ? CopyItem(*stored->item).release() : nullptr;
}

std::u16string MemorySource::ParentOf(const std::u16string& id) const {
    const Stored* stored = Find(id);
    return stored ? stored->item->GetcIdParent() : std::u16string();
}

std::uint64_t MemorySource::ChangeStamp(const std::u16string& id) const {
    const Stored* stored = Find(id);
    return stored ? stored->stamp : 0;
}

int MemorySource::GetSupportMask(DWORD& mask) {
    mask = supportMask_;
    return 0;
}

// The caller's object gets the new id in place of any it had, so inserting the same object twice
// stores two items. Folders skip the mask test.
int MemorySource::InsertItem(ISynchronizableItem* item) {
    if (int result = Enter(Operation::Insert))
        return result;
    if (item == nullptr)
        return kMissingArgument;
    const bool isFolder = item->GetcObjectType() == tvnItem::kKindFolder;
    if (!isFolder && !KindInMask(*item, supportMask_))
        return kKindNotSupported;
    if (int result = PlacementError(u"", item->GetcIdParent()))
        return result;
    item->SetcId(NewId());
    AddItem(*item);
    return 0;
}

// Absence is told by state, not by the result: an unknown id or an item of another kind answers 0.
// State is set before Enter, so it also reads not found after a failure.
int MemorySource::SearchItem(ISynchronizableItem* item, int& state, int detail) {
    state = kSearchNotFound;
    if (int result = Enter(Operation::Search))
        return result;
    if (item == nullptr)
        return kMissingArgument;
    if (item->GetcObjectType() == tvnItem::kKindAttachment)
        return SearchAttachment(*item, state);
    const Stored* stored = Find(item->GetcId());
    if (stored == nullptr || !SameKind(*stored->item, *item))
        return 0;
    std::unique_ptr<ISynchronizableItem> filled(FilledCopy(*stored, detail));
    *item = *filled;
    state = kSearchFound;
    return 0;
}

int MemorySource::SearchAttachment(ISynchronizableItem& item, int& state) const {
    const Stored* owner = Find(item.GetcIdParent());
    const auto* mail =
        owner ? dynamic_cast<const tvnItem::CMailItem*>(owner->item.get()) : nullptr;
    if (mail == nullptr)
        return 0;
    for (const tvnItem::CAttachedItem& attachment : mail->cAttachedFiles) {
        if (attachment.GetcId() != item.GetcId())
            continue;
        item = attachment;
        state = kSearchFound;
        return 0;
    }
    return 0;
}

// Looks only at direct children of the parent named in folder, in listing order, so the first of
// two equal names wins. FilledCopy is not used, so no child counts are worked out.
int MemorySource::SearchFolderByName(tvnItem::CFolder* folder, int& state) {
    state = kSearchNotFound;
    if (int result = Enter(Operation::Search))
        return result;
    if (folder == nullptr)
        return kMissingArgument;
    for (const std::u16string& id : ChildrenOf(folder->GetcIdParent())) {
        const auto* candidate = dynamic_cast<const tvnItem::CFolder*>(Find(id)->item.get());
        if (candidate == nullptr || candidate->GetcNom() != folder->GetcNom())
            continue;
        *folder = *candidate;
        state = kSearchFound;
        return 0;
    }
    return 0;
}

// The id inside the caller's item is not used; storedId says what to overwrite. An empty parent
// keeps the present one, so an update cannot lift an item to the top level.
int MemorySource::UpdateItem(ISynchronizableItem* item, std::u16string storedId, DWORD) {
    if (int result = Enter(Operation::Update))
        return result;
    if (item == nullptr || storedId.empty())
        return kMissingArgument;
    Stored* stored = Find(storedId);
    if (stored == nullptr || !SameKind(*stored->item, *item))
        return kItemNotInSource;
    const std::u16string parent =
        item->GetcIdParent().empty() ? stored->item->GetcIdParent() : item->GetcIdParent();
    if (int result = PlacementError(storedId, parent))
        return result;
    const std::u16string oldParent = stored->item->GetcIdParent();
    *stored->item = *item;
    // The assignment brought in the caller's fields, so id and parent are put right before Relink,
    // which reads both from the stored item.
    stored->item->SetcId(storedId);
    stored->item->SetcIdParent(parent);
    Relink(*stored, oldParent);
    Touch(*stored);
    return 0;
}

int MemorySource::Open(DWORD mode, std::u16string path) {
    if (int result = IDB::Open(mode, path))
        return result;
    if (int result = Enter(Operation::Open))
        return result;
    lastOpenMode_ = mode;
    lastOpenPath_ = path;
    // The items and their two indexes must be emptied together, or Find would answer null for an
    // id still listed. The id counter runs on, so generated ids do not repeat.
    if (mode & FORCE_CREATE) {
        items_.clear();
        order_.clear();
        children_.clear();
        trashed_.clear();
        defaultFolders_.clear();
    }
    SetOpenFlag(true);
    return 0;
}

// The items stay in memory, and a later Open without FORCE_CREATE finds them again.
int MemorySource::Close() {
    if (int result = IDB::Close())
        return result;
    if (int result = Enter(Operation::Close))
        return result;
    SetOpenFlag(false);
    return 0;
}

int MemorySource::GetAllRoot(ItemList& out) {
    if (int result = Enter(Operation::List))
        return result;
    for (const std::u16string& id : ChildrenOf(u""))
        if (IsFolderId(id))
            out.push_back(FilledCopy(*Find(id), kDetailFull));
    return 0;
}

// Lists direct children in the order they were first added. A cancel also answers 0, and
// ListingWasCancelled tells the difference; copies appended before a cancel inside the loop stay
// in out.
int MemorySource::GetItemList(ItemList& out, std::u16string parentId, int detail, DWORD kindMask) {
    if (int result = Enter(Operation::List))
        return result;
    listingCancelled_ = false;
    if (!PassListingGate()) {
        listingCancelled_ = true;
        return 0;
    }
    for (const std::u16string& id : ChildrenOf(parentId)) {
        const Stored& stored = *Find(id);
        if (!KindInMask(*stored.item, kindMask))
            continue;
        if (isInCancelState()) {
            listingCancelled_ = true;
            return 0;
        }
        // Adaptors test every item they list, whether filters are enabled or not.
        bool match = true;
        // An item is dropped only when the filter call succeeds and says no; if the call fails, it
        // is listed. The stored item is tested, so a light listing is filtered on the full fields
        // too.
        if (fDoesItemMatchFilters(stored.item.get(), match) == 0 && !match)
            continue;
        out.push_back(FilledCopy(stored, detail));
    }
    return 0;
}

int MemorySource::RemoveItem(ISynchronizableItem* item, DWORD flags) {
    if (int result = Enter(Operation::Remove))
        return result;
    if (item == nullptr)
        return kMissingArgument;
    return RemoveById(item->GetcId(), flags);
}

int MemorySource::RemoveItem(std::u16string id, DWORD, DWORD flags) {
    if (int result = Enter(Operation::Remove))
        return result;
    return RemoveById(id, flags);
}

int MemorySource::RemoveAllItem(DWORD kindMask, std::u16string parentId) {
    if (int result = Enter(Operation::RemoveAll))
        return result;
    // Collected first, because Erase changes order_ during the walk. An id may be gone before its
    // turn, erased with its parent; Erase then does nothing.
    std::vector<std::u16string> doomed;
    for (const auto& [position, id] : order_) {
        const Stored& stored = *Find(id);
        const bool inFolder = parentId == u"ALL" || stored.item->GetcIdParent() == parentId;
        if (inFolder && KindInMask(*stored.item, kindMask))
            doomed.push_back(id);
    }
    for (const std::u16string& id : doomed)
        Erase(id);
    return 0;
}

int MemorySource::RemoveAllFolders(DWORD kindMask) {
    if (int result = Enter(Operation::RemoveAll))
        return result;
    std::vector<std::u16string> doomed;
    for (const auto& [position, id] : order_) {
        const auto* folder = dynamic_cast<const tvnItem::CFolder*>(Find(id)->item.get());
        // The mask is held against the folder's content kind, not its object type. Erase then
        // takes the whole contents along, whatever their kinds.
        if (folder != nullptr && (static_cast<DWORD>(folder->GetcItemType()) & kindMask) != 0)
            doomed.push_back(id);
    }
    for (const std::u16string& id : doomed)
        Erase(id);
    return 0;
}

// Absence is the result itself here. The id is not checked against the stored items, so it may
// name a folder erased since.
int MemorySource::GetDefaultFolder(std::u16string& id, int code) {
    id.clear();
    if (int result = Enter(Operation::DefaultFolder))
        return result;
    auto found = defaultFolders_.find(code);
    if (found == defaultFolders_.end() || found->second.empty())
        return kSearchNotFound;
    id = found->second;
    return 0;
}

int MemorySource::SetDefaultFolder(std::u16string id, int code) {
    if (int result = Enter(Operation::DefaultFolder))
        return result;
    if (!IsFolderId(id))
        return kItemNotInSource;
    defaultFolders_[code] = id;
    return 0;
}

int MemorySource::GetClonedItemsList(ItemList& out, std::int64_t start, std::int64_t stop) {
    if (int result = Enter(Operation::List))
        return result;
    for (const auto& [position, id] : order_) {
        const auto* entry = dynamic_cast<const tvnItem::CCalendarItem*>(Find(id)->item.get());
        if (entry == nullptr)
            continue;
        if (entry->GetcIsRecurring() != 0) {
            for (auto& occurrence : CloneOccurrences(*entry, start, stop))
                out.push_back(occurrence.release());
            continue;
        }
        const std::int64_t begin = entry->GetcDate1().Get();
        // An end before the begin counts as the begin, and both window edges are inclusive. With
        // begin 100 and end 50 the entry spans 100 to 100: it meets the window 100 to 200, but not
        // 101 to 200.
        const std::int64_t end = std::max(begin, entry->GetcDate2().Get());
        if (end >= start && begin <= stop)
            out.push_back(CopyItem(*entry).release());
    }
    return 0;
}

// Tests the open flag itself instead of calling Enter, so it is not counted and takes no injected
// failure. Mails sharing an id give one entry.
int MemorySource::GetInternetIdList(std::set<std::u16string>& out) {
    if (!isOpen())
        return kNotOpen;
    for (const auto& [id, stored] : items_) {
        const auto* mail = dynamic_cast<const tvnItem::CMailItem*>(stored.item.get());
        if (mail != nullptr && !mail->GetcInternetId().empty())
            out.insert(mail->GetcInternetId());
    }
    return 0;
}

int MemorySource::GetInternetIdCount(std::u16string id, std::uint32_t& count) {
    count = 0;
    if (!isOpen())
        return kNotOpen;
    for (const auto& [key, stored] : items_) {
        const auto* mail = dynamic_cast<const tvnItem::CMailItem*>(stored.item.get());
        if (mail != nullptr && mail->GetcInternetId() == id)
            ++count;
    }
    return 0;
}

// Until a non-empty password is accepted, nothing matches, not even an empty one.
bool MemorySource::isPasswordValid(std::u16string password) {
    return !acceptedPassword_.empty() && password == acceptedPassword_;
}

int MemorySource::SetPassword(std::u16string password) {
    password_ = std::move(password);
    return 0;
}

int MemorySource::MoveTo(ISynchronizableItem* item, std::u16string targetParentId) {
    if (int result = Enter(Operation::Move))
        return result;
    if (item == nullptr)
        return kMissingArgument;
    Stored* stored = Find(item->GetcId());
    if (stored == nullptr)
        return kItemNotInSource;
    // Stricter than PlacementError, which also allows a distribution list or no parent at all.
    if (!IsFolderId(targetParentId))
        return kItemNotInSource;
    if (int result = PlacementError(item->GetcId(), targetParentId))
        return result;
    const std::u16string oldParent = stored->item->GetcIdParent();
    stored->item->SetcIdParent(targetParentId);
    Relink(*stored, oldParent);
    item->SetcIdParent(targetParentId);
    Touch(*stored);
    return 0;
}

// Walks down from the top level, each folder found becoming the parent for the next name. Empty
// parts are skipped, so "/A//B/" resolves like "A/B"; a path without names answers
// kSearchNotFound.
int MemorySource::ResolvePath(std::u16string path, std::u16string& id) {
    id.clear();
    if (int result = Enter(Operation::Resolve))
        return result;
    if (int result = fReplaceEnvironmentPaths(path))
        return result;
    std::u16string current;
    std::size_t position = 0;
    while (position <= path.size()) {
        std::size_t slash = path.find(u'/', position);
        if (slash == std::u16string::npos)
            slash = path.size();
        const std::u16string part = path.substr(position, slash - position);
        position = slash + 1;
        if (part.empty())
            continue;
        // The first part is tried as a folder id before it is tried as a name: "MEM-3/Work" starts
        // at folder MEM-3 if there is one.
        if (current.empty() && IsFolderId(part)) {
            current = part;
            continue;
        }
        tvnItem::CFolder probe;
        probe.SetcNom(part);
        probe.SetcIdParent(current);
        int state = kSearchNotFound;
        // Counts as a Search of its own and can meet failures set for it. The result can be
        // ignored because state stays not found on an error.
        SearchFolderByName(&probe, state);
        if (state != kSearchFound)
            return kSearchNotFound;
        current = probe.GetcId();
    }
    id = current;
    return current.empty() ? kSearchNotFound : 0;
}

int MemorySource::Commit() {
    return Enter(Operation::Commit);
}

int MemorySource::GetDefaultFolderByItem(ISynchronizableItem*, int&, std::u16string&) {
    return 0;
}

int MemorySource::fGetTypedList(ItemList& out, std::u16string parentId, int detail,
                                DWORD kindMask) {
    return GetItemList(out, std::move(parentId), detail, kindMask);
}

// Ids noted here may have been erased by other calls since; they are dropped until one still
// stored turns up.
int MemorySource::DeleteLastTrashedMessage() {
    while (!trashed_.empty()) {
        const std::u16string id = trashed_.back();
        trashed_.pop_back();
        if (Contains(id)) {
            Erase(id);
            return 0;
        }
    }
    return 0;
}

// The order matters: count, planned throw, open test, planned failure. A call on a closed source
// is therefore counted, but does not use up a failure.
int MemorySource::Enter(Operation operation) {
    ++calls_[operation];
    // Only calls of the chosen operation lower the skip count: with skip 2 two calls pass and the
    // third throws. Disarming comes before the throw, so the next call goes through.
    if (throwing_ && *throwing_ == operation && throwSkip_-- == 0) {
        throwing_.reset();
        throw std::runtime_error("the source failed unexpectedly");
    }
    const bool needsOpen = operation != Operation::Open && operation != Operation::Close &&
                           operation != Operation::Commit;
    if (needsOpen && !isOpen())
        return kNotOpen;
    auto found = failures_.find(operation);
    if (found == failures_.end() || found->second.times == 0)
        return 0;
    // With times 2, two calls answer the code and the third finds 0 and passes. A negative value
    // is not counted down, so it does not run out.
    if (found->second.times > 0)
        --found->second.times;
    return found->second.code;
}

std::u16string MemorySource::NewId() {
    std::u16string id;
    // Setup may have stored an id of the same form: if MEM-1 is taken, MEM-2 is tried next.
    do {
        id = platform::Format(u"MEM-%I64u", nextId_++);
    } while (items_.count(id) != 0);
    return id;
}

void MemorySource::Touch(Stored& stored) {
    stored.stamp = ++changeCount_;
}

// The pointer stays valid while other items are added, as unordered_map keeps its elements in
// place, but not once this item is erased.
MemorySource::Stored* MemorySource::Find(const std::u16string& id) {
    auto found = items_.find(id);
    return found == items_.end() ? nullptr : &found->second;
}

const MemorySource::Stored* MemorySource::Find(const std::u16string& id) const {
    auto found = items_.find(id);
    return found == items_.end() ? nullptr : &found->second;
}

bool MemorySource::IsFolderId(const std::u16string& id) const {
    const Stored* stored = Find(id);
    return stored != nullptr && stored->item->GetcObjectType() == tvnItem::kKindFolder;
}

bool MemorySource::CanHoldItems(const std::u16string& id) const {
    const Stored* stored = Find(id);
    if (stored == nullptr)
        return false;
    const int kind = stored->item->GetcObjectType();
    return kind == tvnItem::kKindFolder || kind == tvnItem::kKindDistributionList;
}

// Gives a copy of the ids, so Erase can change the index while it walks them.
std::vector<std::u16string> MemorySource::ChildrenOf(const std::u16string& parentId) const {
    std::vector<std::u16string> children;
    auto found = children_.find(parentId);
    if (found == children_.end())
        return children;
    for (const auto& [position, id] : found->second)
        children.push_back(id);
    return children;
}

// The stored item must already carry its new parent. Unlinking comes first so that an unchanged
// parent works too: the entry is removed and put back rather than lost.
void MemorySource::Relink(const Stored& stored, const std::u16string& oldParentId) {
    Unlink(oldParentId, stored.position);
    children_[stored.item->GetcIdParent()][stored.position] = stored.item->GetcId();
}

void MemorySource::Unlink(const std::u16string& parentId, std::uint64_t position) {
    auto siblings = children_.find(parentId);
    if (siblings == children_.end())
        return;
    siblings->second.erase(position);
    if (siblings->second.empty())
        children_.erase(siblings);
}

// Children go first, with their own contents, so no item is left under a parent that is gone. Each
// erased item adds 1 to the change count: a folder holding two mails adds 3.
void MemorySource::Erase(const std::u16string& id) {
    if (!Contains(id))
        return;
    for (const std::u16string& child : ChildrenOf(id))
        Erase(child);
    const Stored& stored = *Find(id);
    Unlink(stored.item->GetcIdParent(), stored.position);
    order_.erase(stored.position);
    // Comes after the index updates because stored refers into this map and is gone afterwards.
    items_.erase(id);
    ++changeCount_;
}

ISynchronizableItem* MemorySource::FilledCopy(const Stored& stored, int detail) const {
    if (detail == kDetailIdentity)
        return IdentityCopy(*stored.item).release();
    std::unique_ptr<ISynchronizableItem> copy = CopyItem(*stored.item);
    if (auto* folder = dynamic_cast<tvnItem::CFolder*>(copy.get())) {
        int folders = 0;
        int others = 0;
        // Only direct children count: a folder with one sub-folder and three mails gets 1 and 3,
        // whatever lies deeper. Counting at each call spares the stored item any upkeep.
        for (const std::u16string& child : ChildrenOf(stored.item->GetcId()))
            (IsFolderId(child) ? folders : others)++;
        folder->SetcSubFolders(folders);
        folder->SetcNbSubItems(others);
    }
    return copy.release();
}

// An empty parent means the top level, which takes any item. With B inside A, putting A under B is
// refused because IsBelow finds A above B.
int MemorySource::PlacementError(const std::u16string& id, const std::u16string& parentId) const {
    if (parentId.empty())
        return 0;
    if (!CanHoldItems(parentId))
        return kItemNotInSource;
    // A folder put into itself or its own sub-folder would leave the tree.
    if (!id.empty() && (parentId == id || IsBelow(parentId, id)))
        return kItemNotInSource;
    return 0;
}

// Starts with the parent of id, so an item is not below itself; PlacementError tests that case on
// its own.
bool MemorySource::IsBelow(const std::u16string& id, const std::u16string& ancestorId) const {
    std::u16string current = id;
    // Bounded by the item count, in case the tree is already broken.
    for (std::size_t step = 0; step <= items_.size(); ++step) {
        const Stored* stored = Find(current);
        if (stored == nullptr || stored->item->GetcIdParent().empty())
            return false;
        current = stored->item->GetcIdParent();
        if (current == ancestorId)
            return true;
    }
    return false;
}

// The notification wakes WaitForListingAtGate. The cancel checker runs with gateMutex_ held, so it
// must not call the gate methods: a thread cannot lock this mutex twice.
bool MemorySource::PassListingGate() {
    std::unique_lock lock(gateMutex_);
    ++listingsAtGate_;
    gateChanged_.notify_all();
    // The checker is asked only while the gate is closed. Waiting releases the mutex, which lets
    // OpenListingGate in.
    bool cancelled = false;
    // A cancel checker cannot wake the wait: ask it again every few ms.
    while (gateClosed_ && !(cancelled = isInCancelState()))
        gateChanged_.wait_for(lock, std::chrono::milliseconds(5));
    --listingsAtGate_;
    return !cancelled;
}

int MemorySource::RemoveById(const std::u16string& id, DWORD flags) {
    if (id.empty())
        return kMissingArgument;
    Stored* stored = Find(id);
    if (stored == nullptr)
        return kItemNotInSource;
    auto trash = defaultFolders_.find(kDefaultDeleted);
    // The iterator is read only after it is known not to be end(). Folders, and items standing
    // directly in the deleted-items folder, are erased even with the flag set.
    const bool toTrash = (flags & kRemoveToTrash) != 0 && trash != defaultFolders_.end() &&
                         IsFolderId(trash->second) &&
                         stored->item->GetcIdParent() != trash->second &&
                         stored->item->GetcObjectType() != tvnItem::kKindFolder;
    if (!toTrash) {
        Erase(id);
        return 0;
    }
    // Read before the parent is replaced, as Relink needs the old one to remove the link.
    const std::u16string oldParent = stored->item->GetcIdParent();
    stored->item->SetcIdParent(trash->second);
    Relink(*stored, oldParent);
    Touch(*stored);
    trashed_.push_back(id);
    return 0;
}

} // namespace tvnDB
