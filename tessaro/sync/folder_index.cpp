#include "tessaro/sync/folder_index.h"

#include <algorithm>

namespace tvnSync {

using tvnItem::CFolder;
using tvnItem::CPyxItem;

namespace {

// Two packed ids that compare equal share an entry of the same name and value (the change
// key aside), or are the same text. A plain id equals a packed one that holds it as its
// DEFAULT value. The keys below are built so that ids comparing equal always meet in one:
// a plain held id under "P", a packed one under "D" (its DEFAULT value), "X" (its text)
// and "E" (each entry, an empty name read as DEFAULT, as the lookups read it).
constexpr std::u16string_view kChangeKeyName = u"CHKEY";
constexpr std::u16string_view kDefaultName = u"DEFAULT";

std::u16string Key(char16_t space, std::u16string_view text) {
    std::u16string key(1, space);
    key += text;
    return key;
}

std::u16string DefaultValueOf(const std::u16string& packed) {
    std::u16string value;
    CPyxItem::GetSpecialID(packed, std::u16string(), value);
    return value;
}

// Every "!name@value" of the id, wherever it starts: the entries a walk or a lookup of
// the comparison can reach are among them.
void AddEntryKeys(const std::u16string& id, std::vector<std::u16string>& keys) {
    for (std::size_t bang = id.find(u'!'); bang != std::u16string::npos;
         bang = id.find(u'!', bang + 1)) {
        const std::size_t at = id.find(u'@', bang + 1);
        const std::size_t next = id.find(u'!', bang + 1);
        if (at == std::u16string::npos || (next != std::u16string::npos && next < at))
            continue;
        std::u16string_view name(id.data() + bang + 1, at - bang - 1);
        if (name == kChangeKeyName)
            continue;
        if (name.empty())
            name = kDefaultName;
        const std::size_t end = next == std::u16string::npos ? id.size() : next;
        std::u16string key = Key(u'E', name);
        key += u'@';
        key.append(id, at + 1, end - at - 1);
        keys.push_back(std::move(key));
    }
}

std::vector<std::u16string> HeldKeys(const std::u16string& id) {
    if (!CPyxItem::IsPackSpecialID(id))
        return {Key(u'P', id)};
    std::vector<std::u16string> keys{Key(u'D', DefaultValueOf(id)), Key(u'X', id)};
    AddEntryKeys(id, keys);
    return keys;
}

std::vector<std::u16string> AskedKeys(const std::u16string& id) {
    if (!CPyxItem::IsPackSpecialID(id))
        return {Key(u'P', id), Key(u'D', id)};
    std::vector<std::u16string> keys{Key(u'P', DefaultValueOf(id)), Key(u'X', id)};
    AddEntryKeys(id, keys);
    return keys;
}

using Buckets = std::unordered_map<std::u16string, std::map<std::uint64_t, CFolder*>>;

void RemoveFromBuckets(Buckets& buckets, const std::vector<std::u16string>& keys,
                       std::uint64_t order) {
    for (const std::u16string& key : keys) {
        const auto bucket = buckets.find(key);
        if (bucket == buckets.end())
            continue;
        bucket->second.erase(order);
        if (bucket->second.empty())
            buckets.erase(bucket);
    }
}

std::vector<CFolder*> Gather(const Buckets& buckets, const std::u16string& id) {
    std::map<std::uint64_t, CFolder*> found;
    for (const std::u16string& key : AskedKeys(id)) {
        const auto bucket = buckets.find(key);
        if (bucket != buckets.end())
            found.insert(bucket->second.begin(), bucket->second.end());
    }
    std::vector<CFolder*> candidates;
    candidates.reserve(found.size());
    for (const auto& [order, folder] : found)
        candidates.push_back(folder);
    return candidates;
}

} // namespace

CFolder* FolderIndex::Append(std::unique_ptr<CFolder> folder) {
    CFolder* held = folder.get();
    folders_.push_back(std::move(folder));
    Place& place = places_[held];
    place.at = std::prev(folders_.end());
    place.order = nextOrder_++;
    Index(held);
    return held;
}

void FolderIndex::Erase(const CFolder* folder) {
    const auto found = places_.find(folder);
    if (found == places_.end())
        return;
    Unindex(folder);
    folders_.erase(found->second.at);
    places_.erase(found);
}

void FolderIndex::Clear() {
    byKey_.clear();
    byParentKey_.clear();
    fileParents_.clear();
    kinds_.clear();
    places_.clear();
    folders_.clear();
}

void FolderIndex::Index(CFolder* folder) {
    Place& place = places_.at(folder);
    place.keys = HeldKeys(folder->GetcId());
    for (const std::u16string& key : place.keys)
        byKey_[key].emplace(place.order, folder);
    place.kind = folder->GetcItemType();
    ++kinds_[place.kind];
    if (place.kind == tvnItem::kKindFile) {
        place.fileParent = folder->GetcIdParent();
        fileParents_.insert(place.fileParent);
        return;
    }
    place.parentKeys = HeldKeys(folder->GetcIdParent());
    for (const std::u16string& key : place.parentKeys)
        byParentKey_[key].emplace(place.order, folder);
}

void FolderIndex::Unindex(const CFolder* folder) {
    Place& place = places_.at(folder);
    RemoveFromBuckets(byKey_, place.keys, place.order);
    RemoveFromBuckets(byParentKey_, place.parentKeys, place.order);
    place.keys.clear();
    place.parentKeys.clear();
    if (place.kind == tvnItem::kKindFile)
        fileParents_.erase(fileParents_.find(place.fileParent));
    place.fileParent.clear();
    const auto kind = kinds_.find(place.kind);
    if (kind != kinds_.end() && --kind->second == 0)
        kinds_.erase(kind);
}

std::vector<CFolder*> FolderIndex::Candidates(const std::u16string& id) const {
    return Gather(byKey_, id);
}

std::vector<CFolder*> FolderIndex::ChildCandidates(const std::u16string& parentId) const {
    return Gather(byParentKey_, parentId);
}

bool FolderIndex::HoldsFileFolderUnder(const std::u16string& prefix) const {
    const auto first = fileParents_.lower_bound(prefix);
    return first != fileParents_.end() && first->starts_with(prefix);
}

bool FolderIndex::HoldsKindIn(int mask) const {
    return std::any_of(kinds_.begin(), kinds_.end(),
                       [&](const auto& kind) { return (kind.first & mask) != 0; });
}

bool FolderIndex::HoldsKind(int kind) const {
    return kinds_.contains(kind);
}

} // namespace tvnSync
