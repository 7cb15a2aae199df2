/*
 * Each name is folded to upper case before it is sorted, hashed or looked up, so lookups ignore
 * case while the original spelling is kept for display. A key holds its children in a vector
 * sorted by folded name and searched by bisection, and its values in a vector with a hash index of
 * slots beside it. Removing a value leaves a gap that Values() later closes. Removed keys are
 * marked deleted as well as detached, because other owners may still hold them. Five root keys,
 * one per hive, start the tree.
 */
#include "platform/registry/registry_tree.h"

#include "platform/registry/registry.h"

#include <algorithm>
#include <locale.h>
#include <wctype.h>

namespace platform {
namespace {

// One upper-case unit per UTF-16 unit, from the C library's Unicode tables
// (the C.UTF-8 locale, independent of the user's locale). Surrogates and units
// whose upper case lies outside the basic plane stay as they are.
class UpperCaseTable {
public:
    UpperCaseTable() {
        // Starts as the identity map, so units skipped below, and all but a-z when the locale
        // cannot be opened, fold to themselves.
        for (std::size_t unit = 0; unit < table_.size(); ++unit)
            table_[unit] = static_cast<char16_t>(unit);
        locale_t unicode = newlocale(LC_CTYPE_MASK, "C.UTF-8", locale_t{});
        if (unicode == locale_t{}) {
            for (char16_t letter = u'a'; letter <= u'z'; ++letter)
                table_[letter] = static_cast<char16_t>(letter - u'a' + u'A');
            return;
        }
        for (std::size_t unit = 0; unit < table_.size(); ++unit) {
            if (unit >= 0xD800 && unit <= 0xDFFF)
                continue;
            const wint_t upper = towupper_l(static_cast<wint_t>(unit), unicode);
            if (upper <= 0xFFFF)
                table_[unit] = static_cast<char16_t>(upper);
        }
        freelocale(unicode);
    }

    char16_t operator()(char16_t unit) const { return table_[unit]; }

private:
    std::array<char16_t, 0x10000> table_{};
};

const UpperCaseTable& UpperCase() {
    // Built once, on first use; static storage also keeps the 128 KB table off the stack.
    static const UpperCaseTable table;
    return table;
}

struct HiveEntry {
    Hive hive;
    std::u16string_view name;
    std::u16string_view shortName;
};

// Must stay in the order of the Hive enumerators, because HiveName() uses the enumerator as an
// index.
constexpr std::array<HiveEntry, HiveCount> hiveEntries{{
    {Hive::ClassesRoot, u"HKEY_CLASSES_ROOT", u"HKCR"},
    {Hive::CurrentUser, u"HKEY_CURRENT_USER", u"HKCU"},
    {Hive::LocalMachine, u"HKEY_LOCAL_MACHINE", u"HKLM"},
    {Hive::Users, u"HKEY_USERS", u"HKU"},
    {Hive::CurrentConfig, u"HKEY_CURRENT_CONFIG", u"HKCC"},
}};

} // namespace

std::u16string FoldRegistryName(std::u16string_view name) {
    const UpperCaseTable& upper = UpperCase();
    std::u16string folded(name);
    for (char16_t& unit : folded)
        unit = upper(unit);
    return folded;
}

// Folding maps one unit to one unit, so names of different length can never match. Gives the same
// answer as comparing two folds, without allocating them.
bool SameRegistryName(std::u16string_view left, std::u16string_view right) {
    if (left.size() != right.size())
        return false;
    const UpperCaseTable& upper = UpperCase();
    for (std::size_t i = 0; i < left.size(); ++i) {
        if (upper(left[i]) != upper(right[i]))
            return false;
    }
    return true;
}

// The fold reads name_, not the moved-from parameter, so name_ must stay declared before
// foldedName_.
RegistryKey::RegistryKey(std::u16string name)
    : name_(std::move(name)), foldedName_(FoldRegistryName(name_)) {}

void RegistryKey::MarkDeleted() {
    deleted_ = true;
    for (const auto& child : children_)
        child->MarkDeleted();
}

// First child whose fold is not less than the wanted one, or end(). With ALPHA and BETA present,
// AZURE yields BETA: callers must still test for equality, and an insert at that place keeps the
// order.
std::vector<std::shared_ptr<RegistryKey>>::const_iterator
RegistryKey::LowerBound(std::u16string_view folded) const {
    return std::lower_bound(children_.begin(), children_.end(), folded,
                            [](const std::shared_ptr<RegistryKey>& child,
                               std::u16string_view wanted) { return child->foldedName_ < wanted; });
}

std::shared_ptr<RegistryKey> RegistryKey::FindChild(std::u16string_view name) const {
    const std::u16string folded = FoldRegistryName(name);
    auto place = LowerBound(folded);
    if (place == children_.end() || (*place)->foldedName_ != folded)
        return nullptr;
    return *place;
}

std::shared_ptr<RegistryKey> RegistryKey::FindOrAddChild(std::u16string_view name) {
    const std::u16string folded = FoldRegistryName(name);
    auto place = LowerBound(folded);
    if (place != children_.end() && (*place)->foldedName_ == folded)
        return *place;
    auto child = std::make_shared<RegistryKey>(std::u16string(name));
    // Gives a usable parent only if this key is itself owned by a shared_ptr. The link is weak, so
    // parent and child do not keep each other alive.
    child->parent_ = weak_from_this();
    child->depth_ = depth_ + 1;
    children_.insert(place, child);
    return child;
}

// The mark comes before the erase, which may drop the last reference to the child.
bool RegistryKey::RemoveChild(std::u16string_view name) {
    const std::u16string folded = FoldRegistryName(name);
    auto place = LowerBound(folded);
    if (place == children_.end() || (*place)->foldedName_ != folded)
        return false;
    (*place)->MarkDeleted();
    children_.erase(place);
    return true;
}

const std::vector<RegistryValue>& RegistryKey::Values() const {
    Compact();
    return values_;
}

// The pointer goes into values_, so adding a value, ReplaceValues() or a compacting Values() call
// can invalidate it.
const RegistryValue* RegistryKey::FindValue(std::u16string_view name) const {
    const auto found = valueIndex_.find(FoldRegistryName(name));
    return found == valueIndex_.end() ? nullptr : &values_[found->second];
}

void RegistryKey::SetValue(std::u16string_view name, DWORD type, std::vector<BYTE> data) {
    // The size counts gaps too, so it is the slot push_back fills next. With A removed from A, B,
    // setting A again takes slot 2, and compaction then leaves B, A.
    const auto [place, added] = valueIndex_.try_emplace(FoldRegistryName(name), values_.size());
    if (added) {
        values_.push_back({std::u16string(name), type, std::move(data)});
        removed_.push_back(false);
        return;
    }
    RegistryValue& value = values_[place->second];
    value.type = type;
    value.data = std::move(data);
}

bool RegistryKey::RemoveValue(std::u16string_view name) {
    const auto found = valueIndex_.find(FoldRegistryName(name));
    if (found == valueIndex_.end())
        return false;
    // Copied first, since erasing the entry invalidates the iterator.
    const std::size_t slot = found->second;
    valueIndex_.erase(found);
    removed_[slot] = true;
    ++removedCount_;
    // Frees the data at once; the empty slot itself waits for Compact().
    values_[slot].data = {};
    return true;
}

void RegistryKey::ReplaceValues(const std::vector<RegistryValue>& values) {
    values_ = values;
    removed_.assign(values_.size(), false);
    removedCount_ = 0;
    IndexValues();
}

void RegistryKey::Compact() const {
    if (removedCount_ == 0)
        return;
    std::size_t kept = 0;
    for (std::size_t slot = 0; slot < values_.size(); ++slot) {
        if (removed_[slot])
            continue;
        // Moves survivors down in order: with B removed from A, B, C, A stays at 0 and C goes from
        // 2 to 1. The test avoids moving a value onto itself.
        if (kept != slot)
            values_[kept] = std::move(values_[slot]);
        ++kept;
    }
    values_.resize(kept);
    removed_.assign(kept, false);
    removedCount_ = 0;
    // Slots after a gap have shifted, so the old index no longer fits.
    IndexValues();
}

// If two names fold alike, emplace keeps the first, and lookups find that one.
void RegistryKey::IndexValues() const {
    valueIndex_.clear();
    for (std::size_t index = 0; index < values_.size(); ++index)
        valueIndex_.emplace(FoldRegistryName(values_[index].name), index);
}

// The returned views point into the caller's text, which must outlive them.
std::optional<std::vector<std::u16string_view>> SplitKeyPath(std::u16string_view path) {
    std::vector<std::u16string_view> names;
    if (path.empty())
        return names;
    if (path.front() == u'\\')
        return std::nullopt;
    // Drops a single backslash only: "a\b\" gives a and b, while "a\\" still ends in an empty name
    // and is rejected.
    if (path.back() == u'\\')
        path.remove_suffix(1);
    while (true) {
        const std::size_t separator = path.find(u'\\');
        const std::u16string_view name = path.substr(0, separator);
        if (name.empty())
            return std::nullopt;
        names.push_back(name);
        if (separator == std::u16string_view::npos)
            return names;
        path.remove_prefix(separator + 1);
    }
}

std::u16string_view HiveName(Hive hive) {
    return hiveEntries[static_cast<std::size_t>(hive)].name;
}

std::optional<Hive> HiveFromName(std::u16string_view name) {
    for (const HiveEntry& entry : hiveEntries) {
        if (SameRegistryName(entry.name, name) || SameRegistryName(entry.shortName, name))
            return entry.hive;
    }
    return std::nullopt;
}

// Matches predefined hive handles only; any other handle gives nullopt.
std::optional<Hive> HiveFromHandle(HKEY key) {
    for (const HiveEntry& entry : hiveEntries) {
        if (HiveHandle(entry.hive) == key)
            return entry.hive;
    }
    return std::nullopt;
}

HKEY HiveHandle(Hive hive) {
    switch (hive) {
    case Hive::ClassesRoot:
        return HKEY_CLASSES_ROOT;
    case Hive::CurrentUser:
        return HKEY_CURRENT_USER;
    case Hive::LocalMachine:
        return HKEY_LOCAL_MACHINE;
    case Hive::Users:
        return HKEY_USERS;
    case Hive::CurrentConfig:
        return HKEY_CURRENT_CONFIG;
    }
    return nullptr;
}

RegistryTree::RegistryTree() {
    for (const HiveEntry& entry : hiveEntries)
        roots_[static_cast<std::size_t>(entry.hive)] =
            std::make_shared<RegistryKey>(std::u16string(entry.name));
}

// Marks only: the keys stay attached, and the mark is never cleared.
void RegistryTree::MarkAllDeleted() {
    for (const auto& root : roots_)
        root->MarkDeleted();
}

} // namespace platform
