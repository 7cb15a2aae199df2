/*
 * Carries out the registry calls on the tree that RegistryStore keeps. Calls on a key, other than
 * closing and flushing, run inside WithKey, which takes the lock, answers failures and checks the
 * handle before the call's own lambda sees the key. A call that changes something first changes
 * the key in memory, then gives store.Changed a function that repeats the change on the tree it is
 * handed. That function finds its key by hive and names through KeyPlace, since a pointer would
 * tie it to one tree. Results go back through the Deliver helpers, which respect the caller's
 * buffer sizes.
 */
#include "platform/registry/registry.h"

#include "platform/registry/registry_file_format.h"
#include "platform/registry/registry_store.h"
#include "platform/text/encoding.h"

#include <algorithm>
#include <cstring>

using platform::KeyHandle;
using platform::RegistryKey;
using platform::RegistryOperation;
using platform::RegistryStore;
using platform::RegistryValue;

namespace {

using KeyPointer = std::shared_ptr<RegistryKey>;

// Generic rights and MAXIMUM_ALLOWED as the key rights they stand for.
REGSAM EffectiveAccess(REGSAM requested) {
    constexpr REGSAM genericRead = 0x80000000;
    constexpr REGSAM genericWrite = 0x40000000;
    constexpr REGSAM genericExecute = 0x20000000;
    constexpr REGSAM genericAll = 0x10000000;
    constexpr REGSAM maximumAllowed = 0x02000000;
    // The view flags are dropped here, so they never reach the handle. The generic bits stay in
    // the mask, and KeyOf looks only at the key rights: 0x80000100 becomes 0x80000000 here and
    // 0x80020019 once KEY_READ is added.
    REGSAM access = requested & ~(KEY_WOW64_32KEY | KEY_WOW64_64KEY);
    if (access & (genericAll | maximumAllowed))
        access |= KEY_ALL_ACCESS;
    // The tests are independent, so rights add up: generic read with generic write gives 0x20019 |
    // 0x20006 = 0x2001F besides the generic bits.
    if (access & genericRead)
        access |= KEY_READ;
    if (access & genericWrite)
        access |= KEY_WRITE;
    if (access & genericExecute)
        access |= KEY_EXECUTE;
    return access;
}

// Null and empty mean the same from here on: the default value for value calls, the key itself for
// an open. The view points into the caller's string and must not outlive the call.
std::u16string_view NameOrEmpty(LPCWSTR name) {
    return name ? std::u16string_view(name) : std::u16string_view();
}

std::u16string AnsiName(LPCSTR name) {
    return name ? platform::Windows1252ToUtf16(name) : std::u16string();
}

// The key behind a handle, provided the handle holds the rights asked for.
LONG KeyOf(const RegistryStore& store, HKEY handle, REGSAM needed, KeyPointer& key) {
    const KeyHandle* found = store.Find(handle);
    if (!found)
        return ERROR_INVALID_HANDLE;
    // Tested before the rights, so a handle to a deleted key answers ERROR_KEY_DELETED even when
    // it also lacks the right.
    if (found->key->IsDeleted())
        return ERROR_KEY_DELETED;
    // Every bit of `needed` must be present, and a `needed` of 0 passes with any handle. A handle
    // opened with KEY_READ (0x20019) fails for KEY_SET_VALUE (0x0002), since the two share no bit.
    if ((found->access & needed) != needed)
        return ERROR_ACCESS_DENIED;
    key = found->key;
    return ERROR_SUCCESS;
}

// Runs a call on the key behind `handle` with the registry locked: an injected
// failure answers first, then a handle without the rights the call needs.
template <class Call>
LONG WithKey(RegistryOperation operation, HKEY handle, REGSAM needed, Call call) {
    RegistryStore& store = RegistryStore::Instance();
    // Held until WithKey returns, so the handle check, the change and the call to store.Changed
    // form one step for other threads.
    const auto lock = store.Acquire();
    // Taken before the handle is looked at, so a test gets its failure even with an invalid
    // handle.
    if (const auto failure = store.TakeInjectedFailure(operation))
        return *failure;
    // A registry that failed to load answers its load error to each call made through here. The
    // call itself never runs, so it can neither change the tree nor ask for a save.
    if (store.LoadFailure() != ERROR_SUCCESS)
        return store.LoadFailure();
    KeyPointer key;
    if (const LONG status = KeyOf(store, handle, needed, key); status != ERROR_SUCCESS)
        return status;
    return call(store, std::move(key));
}

// Where a key stands, so a change can be repeated on another tree.
struct KeyPlace {
    platform::Hive hive = platform::Hive::CurrentUser;
    // From the key below the hive down to the key itself; empty for the hive's own root.
    std::vector<std::u16string> names;

    // Gives null as soon as one name is missing, and the hive's root when there are no names.
    KeyPointer Find(const platform::RegistryTree& tree) const {
        KeyPointer key = tree.RootPointer(hive);
        for (const std::u16string& name : names) {
            if (!key)
                break;
            key = key->FindChild(name);
        }
        return key;
    }
    // Never stops at a missing name: it adds the key and goes on, so a repeated change finds its
    // key even on a tree that lacked it.
    KeyPointer FindOrAdd(const platform::RegistryTree& tree) const {
        KeyPointer key = tree.RootPointer(hive);
        for (const std::u16string& name : names)
            key = key->FindOrAddChild(name);
        return key;
    }
};

// Walks up to the root, putting each name in front of those found so far: for
// HKEY_CURRENT_USER\A\B the list grows from {B} to {A, B}, and the root's name gives the hive. The
// walk relies on Parent(), so a caller that removes the key takes its place first.
KeyPlace PlaceOf(KeyPointer key) {
    KeyPlace place;
    for (; key->Parent(); key = key->Parent())
        place.names.insert(place.names.begin(), key->Name());
    place.hive = platform::HiveFromName(key->Name()).value_or(platform::Hive::CurrentUser);
    return place;
}

// Follows existing keys only and checks no rights on the way. An empty path ends at `from` itself.
// `key` is set only on success, so a failed walk leaves the caller's pointer as it was.
LONG Descend(KeyPointer from, std::u16string_view path, KeyPointer& key) {
    const auto names = platform::SplitKeyPath(path);
    if (!names)
        return ERROR_BAD_PATHNAME;
    for (std::u16string_view name : *names) {
        from = from->FindChild(name);
        if (!from)
            return ERROR_FILE_NOT_FOUND;
    }
    key = std::move(from);
    return ERROR_SUCCESS;
}

// The Windows rules for returning value data: a size query without a buffer,
// ERROR_MORE_DATA with the needed size for a short buffer.
LONG DeliverData(DWORD valueType, const std::vector<BYTE>& bytes, LPDWORD type, LPBYTE data,
                 LPDWORD dataSize) {
    if (type)
        *type = valueType;
    // Without a size only the type is reported. The callers have already refused a buffer that
    // comes without a size, so no data is expected here.
    if (!dataSize)
        return ERROR_SUCCESS;
    const auto needed = static_cast<DWORD>(bytes.size());
    // A six-byte value and a buffer of four sets *dataSize to 6 and copies nothing, so the caller
    // can allocate and ask again. With a null buffer the incoming size is not looked at.
    if (data && *dataSize < needed) {
        *dataSize = needed;
        return ERROR_MORE_DATA;
    }
    // An empty vector may have a null data pointer, which memcpy must not be given even for zero
    // bytes.
    if (data && needed > 0)
        std::memcpy(data, bytes.data(), needed);
    *dataSize = needed;
    return ERROR_SUCCESS;
}

// A name into a caller's buffer of *size characters, terminator included.
LONG DeliverName(std::u16string_view name, LPWSTR buffer, LPDWORD size) {
    // The comparison keeps room for the terminator: a name of three characters needs *size to be
    // at least 4. On failure *size keeps its old value, unlike in DeliverData, so the caller does
    // not learn the needed length here.
    if (name.size() >= *size)
        return ERROR_MORE_DATA;
    std::copy(name.begin(), name.end(), buffer);
    buffer[name.size()] = 0;
    *size = static_cast<DWORD>(name.size());
    return ERROR_SUCCESS;
}

// Key classes are never stored: every key's class is empty.
void DeliverEmptyClass(LPWSTR keyClass, LPDWORD classSize) {
    if (!classSize)
        return;
    // With a size of 0 there is no room even for the terminator, so the buffer stays untouched.
    if (keyClass && *classSize > 0)
        keyClass[0] = 0;
    *classSize = 0;
}

void ClearLastWriteTime(void* lastWriteTime) {
    // Two DWORDs are the eight bytes of a FILETIME; the caller's pointer must have room for them.
    if (lastWriteTime)
        std::memset(lastWriteTime, 0, 2 * sizeof(DWORD));
}

bool IsTextType(DWORD type) {
    return type == REG_SZ || type == REG_EXPAND_SZ || type == REG_MULTI_SZ;
}

// Converts the whole stored byte run, so a terminator is converted only if it was stored: 41 00 31
// 00 00 00 becomes 41 31 00. Data of other types passes through byte for byte.
std::vector<BYTE> AnsiData(const RegistryValue& value) {
    if (!IsTextType(value.type))
        return value.data;
    const std::string ansi = platform::Utf16ToWindows1252(platform::LeBytesToUtf16(
        std::string_view(reinterpret_cast<const char*>(value.data.data()), value.data.size())));
    return std::vector<BYTE>(ansi.begin(), ansi.end());
}

LONG QueryValue(HKEY handle, std::u16string_view name, bool ansi, LPDWORD type, LPBYTE data,
                LPDWORD dataSize) {
    // Refused before the lock is taken, so a malformed call does not use up an injected failure.
    if (data && !dataSize)
        return ERROR_INVALID_PARAMETER;
    return WithKey(RegistryOperation::QueryValue, handle, KEY_QUERY_VALUE,
                   [&](RegistryStore&, const KeyPointer& key) -> LONG {
                       const RegistryValue* value = key->FindValue(name);
                       if (!value)
                           return ERROR_FILE_NOT_FOUND;
                       // The chosen bytes are a temporary that lives until DeliverData returns.
                       // For an ANSI query both the size check and the reported size therefore use
                       // the converted length.
                       return DeliverData(value->type, ansi ? AnsiData(*value) : value->data, type,
                                          data, dataSize);
                   });
}

LONG OpenKey(HKEY handle, std::u16string_view subKey, REGSAM access, PHKEY result) {
    if (!result)
        return ERROR_INVALID_PARAMETER;
    *result = nullptr;
    // No right is needed on the handle to open something below it. The new handle gets the rights
    // asked for, not those of its parent.
    return WithKey(RegistryOperation::OpenKey, handle, 0,
                   [&](RegistryStore& store, const KeyPointer& parent) -> LONG {
                       // A predefined handle opened with an empty path comes back as itself. No
                       // entry is made in the store, which fits RegCloseKey doing nothing for such
                       // a handle.
                       if (subKey.empty() && platform::HiveFromHandle(handle)) {
                           *result = handle;
                           return ERROR_SUCCESS;
                       }
                       KeyPointer key;
                       if (const LONG status = Descend(parent, subKey, key);
                           status != ERROR_SUCCESS)
                           return status;
                       *result = store.Open(std::move(key), EffectiveAccess(access));
                       return ERROR_SUCCESS;
                   });
}

// Opens the key at `path` below the key of `handle`, creating the missing
// keys on the way; creating needs KEY_CREATE_SUB_KEY on `handle`.
LONG CreatePath(RegistryStore& store, HKEY handle, KeyPointer current, std::u16string_view path,
                REGSAM access, PHKEY result, LPDWORD disposition) {
    const auto names = platform::SplitKeyPath(path);
    if (!names)
        return ERROR_BAD_PATHNAME;
    std::size_t existing = 0;
    // Walks as far as keys exist. For A\B\C with only A present it stops with `existing` at 1 and
    // `current` at A, so B and C are the names to create.
    for (; existing < names->size(); ++existing) {
        auto child = current->FindChild((*names)[existing]);
        if (!child)
            break;
        current = std::move(child);
    }
    const bool creates = existing < names->size();
    // The right is asked for only when something is missing, so a read-only handle can still open
    // an existing path. The lookup cannot fail, as WithKey found the same handle under the same
    // lock.
    if (creates && !(store.Find(handle)->access & KEY_CREATE_SUB_KEY))
        return ERROR_ACCESS_DENIED;
    // Deeper or longer names than Windows allows would make a file no
    // registry can read back; names the file cannot hold would come back
    // changed or break the file.
    if (current->Depth() + (names->size() - existing) > platform::MaxKeyDepth)
        return ERROR_INVALID_PARAMETER;
    // All missing names are checked before the first is added, so a refused path leaves no
    // half-made branch behind.
    for (std::size_t index = existing; index < names->size(); ++index) {
        if ((*names)[index].size() > platform::MaxKeyNameLength ||
            !platform::FileCanHoldKeyName((*names)[index]))
            return ERROR_INVALID_PARAMETER;
    }
    for (std::size_t index = existing; index < names->size(); ++index)
        current = current->FindOrAddChild((*names)[index]);
    LONG saved = ERROR_SUCCESS;
    if (creates) {
        // By now `current` is the deepest new key, so its place covers the whole path and one
        // FindOrAdd repeats each creation.
        saved = store.Changed(
            [place = PlaceOf(current)](platform::RegistryTree& tree) { place.FindOrAdd(tree); });
    }
    if (disposition)
        *disposition = creates ? REG_CREATED_NEW_KEY : REG_OPENED_EXISTING_KEY;
    // Same rule as in OpenKey: a predefined handle with an empty path stands for itself.
    if (names->empty() && platform::HiveFromHandle(handle)) {
        *result = handle;
        return saved;
    }
    *result = store.Open(std::move(current), EffectiveAccess(access));
    return saved;
}

} // namespace

LONG RegOpenKeyExW(HKEY key, LPCWSTR subKey, DWORD, REGSAM access, PHKEY result) {
    return OpenKey(key, NameOrEmpty(subKey), access, result);
}

LONG RegOpenKeyExA(HKEY key, LPCSTR subKey, DWORD, REGSAM access, PHKEY result) {
    // The converted name is a temporary that lives until OpenKey returns, which is as long as the
    // view into it is used.
    return OpenKey(key, AnsiName(subKey), access, result);
}

LONG RegCreateKeyExW(HKEY key, LPCWSTR subKey, DWORD, LPWSTR, DWORD, REGSAM access, const void*,
                     PHKEY result, LPDWORD disposition) {
    // Unlike RegOpenKeyExW, a null sub-key is an error here; an empty string opens the key itself.
    if (!result || !subKey)
        return ERROR_INVALID_PARAMETER;
    *result = nullptr;
    // Asks for no right up front, because only CreatePath can tell whether a key is missing and
    // KEY_CREATE_SUB_KEY is needed.
    return WithKey(
        RegistryOperation::CreateKey, key, 0, [&](RegistryStore& store, KeyPointer parent) {
            return CreatePath(store, key, std::move(parent), subKey, access, result, disposition);
        });
}

// Stays outside WithKey, so a handle can be closed after its key was deleted, after a failed load
// or while a failure is injected.
LONG RegCloseKey(HKEY key) {
    RegistryStore& store = RegistryStore::Instance();
    const auto lock = store.Acquire();
    // Closing a predefined key is allowed and changes nothing.
    if (platform::HiveFromHandle(key))
        return ERROR_SUCCESS;
    return store.Close(key) ? ERROR_SUCCESS : ERROR_INVALID_HANDLE;
}

LONG RegQueryValueExW(HKEY key, LPCWSTR valueName, LPDWORD, LPDWORD type, LPBYTE data,
                      LPDWORD dataSize) {
    return QueryValue(key, NameOrEmpty(valueName), false, type, data, dataSize);
}

LONG RegQueryValueExA(HKEY key, LPCSTR valueName, LPDWORD, LPDWORD type, LPBYTE data,
                      LPDWORD dataSize) {
    return QueryValue(key, AnsiName(valueName), true, type, data, dataSize);
}

LONG RegSetValueExW(HKEY key, LPCWSTR valueName, DWORD, DWORD type, const BYTE* data,
                    DWORD dataSize) {
    // Null data with size 0 is accepted and stores an empty value.
    if (!data && dataSize > 0)
        return ERROR_INVALID_PARAMETER;
    return WithKey(RegistryOperation::SetValue, key, KEY_SET_VALUE,
                   [&](RegistryStore& store, const KeyPointer& target) -> LONG {
                       const std::u16string name(NameOrEmpty(valueName));
                       // Checked before the tree is touched, since a name the file would alter
                       // must not get into memory either.
                       if (!platform::FileCanHoldValueName(name))
                           return static_cast<LONG>(ERROR_INVALID_PARAMETER);
                       std::vector<BYTE> bytes =
                           data ? std::vector<BYTE>(data, data + dataSize) : std::vector<BYTE>();
                       // Must come before the next statement, which moves `bytes` into the
                       // function for store.Changed. That function owns its copies of the name and
                       // data and so does not depend on the caller's buffers.
                       target->SetValue(name, type, bytes);
                       return store.Changed([place = PlaceOf(target), name, type,
                                             bytes = std::move(bytes)](platform::RegistryTree& tree) {
                           place.FindOrAdd(tree)->SetValue(name, type, bytes);
                       });
                   });
}

LONG RegDeleteValueW(HKEY key, LPCWSTR valueName) {
    return WithKey(RegistryOperation::DeleteValue, key, KEY_SET_VALUE,
                   [&](RegistryStore& store, const KeyPointer& target) -> LONG {
                       const std::u16string name(NameOrEmpty(valueName));
                       // A missing value ends the call here, so nothing is saved when nothing
                       // changed.
                       if (!target->RemoveValue(name))
                           return ERROR_FILE_NOT_FOUND;
                       return store.Changed(
                           [place = PlaceOf(target), name](platform::RegistryTree& tree) {
                               // Uses Find, not FindOrAdd: if the key is absent from that tree
                               // there is nothing to remove, and adding it would leave an empty
                               // key behind.
                               if (const KeyPointer key = place.Find(tree))
                                   key->RemoveValue(name);
                           });
                   });
}

LONG RegDeleteKeyW(HKEY key, LPCWSTR subKey) {
    if (!subKey)
        return ERROR_INVALID_PARAMETER;
    return WithKey(RegistryOperation::DeleteKey, key, 0,
                   [&](RegistryStore& store, const KeyPointer& parent) -> LONG {
                       KeyPointer target;
                       if (const LONG status = Descend(parent, subKey, target);
                           status != ERROR_SUCCESS)
                           return status;
                       const KeyPointer holder = target->Parent();
                       // A hive cannot be deleted, nor a key that still has sub-keys.
                       if (!holder || !target->Children().empty())
                           return ERROR_ACCESS_DENIED;
                       // Taken before RemoveChild, while the key still hangs in the tree and its
                       // parents give the full path.
                       const KeyPlace place = PlaceOf(target);
                       holder->RemoveChild(target->Name());
                       return store.Changed([place](platform::RegistryTree& tree) {
                           const KeyPointer key = place.Find(tree);
                           // The conditions are tested again because the function may meet a
                           // different tree: there the key may be missing or have sub-keys, and
                           // then it stays.
                           if (key && key->Parent() && key->Children().empty())
                               key->Parent()->RemoveChild(key->Name());
                       });
                   });
}

LONG RegEnumKeyExW(HKEY key, DWORD index, LPWSTR name, LPDWORD nameSize, LPDWORD, LPWSTR keyClass,
                   LPDWORD classSize, void* lastWriteTime) {
    if (!name || !nameSize)
        return ERROR_INVALID_PARAMETER;
    return WithKey(RegistryOperation::EnumKey, key, KEY_ENUMERATE_SUB_KEYS,
                   [&](RegistryStore&, const KeyPointer& target) -> LONG {
                       // The index counts the sub-keys as they stand now. Deleting one between two
                       // calls moves the later ones down by one, so a caller that deletes while
                       // enumerating should stay at the same index.
                       if (index >= target->Children().size())
                           return ERROR_NO_MORE_ITEMS;
                       // The name goes first; if it does not fit, the class and time arguments are
                       // left untouched.
                       if (const LONG status =
                               DeliverName(target->Children()[index]->Name(), name, nameSize);
                           status != ERROR_SUCCESS)
                           return status;
                       DeliverEmptyClass(keyClass, classSize);
                       ClearLastWriteTime(lastWriteTime);
                       return ERROR_SUCCESS;
                   });
}

LONG RegEnumValueW(HKEY key, DWORD index, LPWSTR valueName, LPDWORD valueNameSize, LPDWORD,
                   LPDWORD type, LPBYTE data, LPDWORD dataSize) {
    if (!valueName || !valueNameSize || (data && !dataSize))
        return ERROR_INVALID_PARAMETER;
    return WithKey(RegistryOperation::EnumValue, key, KEY_QUERY_VALUE,
                   [&](RegistryStore&, const KeyPointer& target) -> LONG {
                       if (index >= target->Values().size())
                           return ERROR_NO_MORE_ITEMS;
                       const RegistryValue& value = target->Values()[index];
                       // Name before data: when only the data buffer is short, the caller still
                       // gets the name and its length along with ERROR_MORE_DATA and the needed
                       // data size.
                       if (const LONG status = DeliverName(value.name, valueName, valueNameSize);
                           status != ERROR_SUCCESS)
                           return status;
                       return DeliverData(value.type, value.data, type, data, dataSize);
                   });
}

LONG RegQueryInfoKeyW(HKEY key, LPWSTR keyClass, LPDWORD classSize, LPDWORD, LPDWORD subKeyCount,
                      LPDWORD maxSubKeyLength, LPDWORD maxClassLength, LPDWORD valueCount,
                      LPDWORD maxValueNameLength, LPDWORD maxValueLength,
                      LPDWORD securityDescriptorSize, void* lastWriteTime) {
    return WithKey(RegistryOperation::QueryInfoKey, key, KEY_QUERY_VALUE,
                   [&](RegistryStore&, const KeyPointer& target) -> LONG {
                       // The maxima start at 0, which is the answer for a key without sub-keys or
                       // values. Name lengths leave out the terminator, so a longest name of 5
                       // calls for a buffer of 6 in the enumeration calls.
                       std::size_t longestKeyName = 0;
                       for (const auto& child : target->Children())
                           longestKeyName = std::max(longestKeyName, child->Name().size());
                       std::size_t longestValueName = 0;
                       std::size_t longestData = 0;
                       for (const RegistryValue& value : target->Values()) {
                           longestValueName = std::max(longestValueName, value.name.size());
                           longestData = std::max(longestData, value.data.size());
                       }
                       // Each output is optional; a null pointer means the caller does not want
                       // that number.
                       const auto assign = [](LPDWORD out, std::size_t number) {
                           if (out)
                               *out = static_cast<DWORD>(number);
                       };
                       DeliverEmptyClass(keyClass, classSize);
                       assign(subKeyCount, target->Children().size());
                       assign(maxSubKeyLength, longestKeyName);
                       assign(maxClassLength, 0);
                       assign(valueCount, target->Values().size());
                       assign(maxValueNameLength, longestValueName);
                       assign(maxValueLength, longestData);
                       assign(securityDescriptorSize, 0);
                       ClearLastWriteTime(lastWriteTime);
                       return ERROR_SUCCESS;
                   });
}

LONG RegFlushKey(HKEY key) {
    RegistryStore& store = RegistryStore::Instance();
    const auto lock = store.Acquire();
    // Counted before any check, so a flush that then fails is counted too. WithKey would look for
    // failures first, which is why its steps are repeated here.
    store.CountFlush();
    if (const auto failure = store.TakeInjectedFailure(RegistryOperation::FlushKey))
        return *failure;
    if (store.LoadFailure() != ERROR_SUCCESS)
        return store.LoadFailure();
    KeyPointer target;
    // No right is needed, but the handle must be valid and its key not deleted. The key itself is
    // not used: the flush covers the whole store.
    if (const LONG status = KeyOf(store, key, 0, target); status != ERROR_SUCCESS)
        return status;
    return store.Flush();
}
