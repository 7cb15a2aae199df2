#pragma once

// The in-memory registry: hives, keys, values and the case rules of their names.
// Not locked: the store that owns the tree serialises every use.

#include "platform/win32/types.h"

#include <array>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace platform {

// Windows compares registry names after upper-casing each UTF-16 unit through
// one fixed table; two names are the same name when their folds are equal.
std::u16string FoldRegistryName(std::u16string_view name);
bool SameRegistryName(std::u16string_view left, std::u16string_view right);

// Where Windows stops: a key name has at most 255 characters and keys nest at
// most 512 levels below their hive.
inline constexpr std::size_t MaxKeyNameLength = 255;
inline constexpr std::size_t MaxKeyDepth = 512;

struct RegistryValue {
    std::u16string name;
    DWORD type = 0;
    std::vector<BYTE> data;
};

class RegistryKey : public std::enable_shared_from_this<RegistryKey> {
public:
    explicit RegistryKey(std::u16string name);

    const std::u16string& Name() const { return name_; }
    bool IsDeleted() const { return deleted_; }
    // Null for a hive's root.
    std::shared_ptr<RegistryKey> Parent() const { return parent_.lock(); }
    // 0 for a hive's root.
    std::size_t Depth() const { return depth_; }
    // Marks this key and everything below it; open handles keep the nodes alive
    // and learn from the mark that their key is gone.
    void MarkDeleted();

    // Sub-keys in enumeration order: case-insensitive alphabetical.
    const std::vector<std::shared_ptr<RegistryKey>>& Children() const { return children_; }
    std::shared_ptr<RegistryKey> FindChild(std::u16string_view name) const;
    std::shared_ptr<RegistryKey> FindOrAddChild(std::u16string_view name);
    // Detaches the child and marks it deleted; false when there is none.
    bool RemoveChild(std::u16string_view name);

    // Values in the order they were first set.
    const std::vector<RegistryValue>& Values() const;
    const RegistryValue* FindValue(std::u16string_view name) const;
    // Replacing a value keeps its place and the case of its first name, as Windows does.
    void SetValue(std::u16string_view name, DWORD type, std::vector<BYTE> data);
    bool RemoveValue(std::u16string_view name);
    void ReplaceValues(const std::vector<RegistryValue>& values);

private:
    std::vector<std::shared_ptr<RegistryKey>>::const_iterator
    LowerBound(std::u16string_view folded) const;

    void IndexValues() const;
    // Takes out the slots of removed values.
    void Compact() const;

    std::u16string name_;
    std::u16string foldedName_;
    bool deleted_ = false;
    std::size_t depth_ = 0;
    std::weak_ptr<RegistryKey> parent_;
    std::vector<std::shared_ptr<RegistryKey>> children_;
    // A removal only marks its slot, taken out at the next Values(): removing
    // many values (a file that deletes thousands) costs no index rebuild per
    // value. The index holds only values that are there.
    mutable std::vector<RegistryValue> values_;
    mutable std::vector<bool> removed_;
    mutable std::size_t removedCount_ = 0;
    // Folded value name to its place in values_: a key may hold many values.
    mutable std::unordered_map<std::u16string, std::size_t> valueIndex_;
};

// The names of a key path "a\b\c". A trailing backslash is allowed; a leading
// one or an empty name inside the path makes the path invalid. An empty path
// has no names (the key itself).
std::optional<std::vector<std::u16string_view>> SplitKeyPath(std::u16string_view path);

enum class Hive { ClassesRoot, CurrentUser, LocalMachine, Users, CurrentConfig };
inline constexpr std::size_t HiveCount = 5;

std::u16string_view HiveName(Hive hive);
// Full names ("HKEY_CURRENT_USER") and the usual short ones ("HKCU"), any case.
std::optional<Hive> HiveFromName(std::u16string_view name);
std::optional<Hive> HiveFromHandle(HKEY key);
HKEY HiveHandle(Hive hive);

class RegistryTree {
public:
    RegistryTree();

    RegistryKey& Root(Hive hive) const { return *roots_[static_cast<std::size_t>(hive)]; }
    std::shared_ptr<RegistryKey> RootPointer(Hive hive) const {
        return roots_[static_cast<std::size_t>(hive)];
    }
    // Every key is marked deleted, so handles into this tree go stale.
    void MarkAllDeleted();

private:
    std::array<std::shared_ptr<RegistryKey>, HiveCount> roots_;
};

} // namespace platform
