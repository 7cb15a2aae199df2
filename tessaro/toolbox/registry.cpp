/*
 * Reads, writes, renames and deletes registry values and keys relative to a root key and a current
 * path. No handle is kept between calls: SetRootKey and SetKey choose the place, and each value
 * method opens that key again for its own use. Shared state is the root, the path, the last
 * recorded error and the lazy-write flag, which decides whether changes are flushed at once.
 * Recursive deletion moves the current path down the tree and back, because the counting, listing
 * and deleting methods it uses all work on that path. Results differ: most methods return 1 or 0,
 * the counts and sizes -1 on failure, and some CodeRegistryFailed.
 */
#include "tessaro/toolbox/registry.h"

#include "platform/win32/system_info.h"
#include "tessaro/toolbox/registry_key.h"
#include "tessaro/toolbox/trace_log.h"

#include <array>
#include <vector>

namespace {

constexpr std::size_t StringCharacters = 260; // the read buffer, terminator included
// With its terminator such a string takes 255 characters, so whatever WriteString stores fits the
// buffer ReadString uses.
constexpr std::size_t LongestWrittenString = 254;
constexpr DWORD KeyNameCharacters = 255;
// Value names may have up to 16383 characters; the last place is for the terminator.
constexpr DWORD ValueNameCharacters = 16384;
// A value with more data than this fails the query in RenameValue and stays under its old name.
constexpr DWORD RenameBufferBytes = 1000;

std::vector<BYTE> StringBytes(const std::u16string& text) {
    std::vector<BYTE> bytes;
    bytes.reserve((text.size() + 1) * 2);
    for (char16_t unit : text) {
        // Low byte first, as Windows stores UTF-16, then a two-byte terminator: "A" becomes 41 00
        // 00 00.
        bytes.push_back(static_cast<BYTE>(unit & 0xFF));
        bytes.push_back(static_cast<BYTE>(unit >> 8));
    }
    bytes.push_back(0);
    bytes.push_back(0);
    return bytes;
}

bool ValuePresent(HKEY key, const std::u16string& valueName) {
    DWORD size = 0;
    // Without a data buffer the call only reports the size, so it succeeds for a value of any type
    // and length.
    return RegQueryValueExW(key, valueName.c_str(), nullptr, nullptr, nullptr, &size) ==
           ERROR_SUCCESS;
}

} // namespace

CRegistry::CRegistry() : rootKey(HKEY_CURRENT_USER) {}

CRegistry::~CRegistry() {
    Close();
}

int CRegistry::Close() {
    // There is no handle to close; this restores the defaults and leaves `lastError` as it was.
    currentPath.clear();
    rootKey = HKEY_CURRENT_USER;
    lazyWrite = 1;
    return 1;
}

int CRegistry::SetRootKey(HKEY root) {
    // Only these four roots are accepted; any other leaves the old one in place. The current path
    // is kept and from then on is read below the new root.
    if (root != HKEY_CLASSES_ROOT && root != HKEY_CURRENT_USER && root != HKEY_LOCAL_MACHINE &&
        root != HKEY_USERS) {
        return 0;
    }
    rootKey = root;
    return 1;
}

HKEY CRegistry::Open(REGSAM access, bool recordError) {
    HKEY key = nullptr;
    // An empty path opens the root itself. The caller owns the returned key and wraps it in an
    // OpenedRegistryKey.
    const LONG result = RegOpenKeyExW(rootKey, currentPath.c_str(), 0, access, &key);
    if (recordError)
        lastError = result;
    return result == ERROR_SUCCESS ? key : nullptr;
}

bool CRegistry::FlushUnlessLazy(HKEY key) const {
    // With lazy writing on, the system decides when data reaches the disk and this reports
    // success. Otherwise a failed flush fails the calling operation, although its change has
    // already been made.
    return lazyWrite != 0 || RegFlushKey(key) == ERROR_SUCCESS;
}

int CRegistry::CreateKey(const std::u16string& path) {
    HKEY created = nullptr;
    DWORD disposition = 0;
    // Opens the key if it exists already, so creating it twice also succeeds.
    if (RegCreateKeyExW(rootKey, path.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS,
                        nullptr, &created, &disposition) != ERROR_SUCCESS) {
        return 0;
    }
    const OpenedRegistryKey key(created);
    if (!FlushUnlessLazy(key.get()))
        return 0;
    // Set only after success: on failure the object still points to its former key.
    currentPath = path;
    return 1;
}

int CRegistry::SetKey(const std::u16string& path, bool create) {
    // An empty path selects the root without opening anything, so this succeeds even when `create`
    // is set.
    if (path.empty()) {
        currentPath.clear();
        return 1;
    }
    if (create)
        return CreateKey(path);
    OpenedRegistryKey opened;
    // Full access is asked for, so a key the user may only read cannot be selected this way. The
    // handle serves only as a test.
    lastError = RegOpenKeyExW(rootKey, path.c_str(), 0, KEY_ALL_ACCESS, opened.out());
    if (lastError != ERROR_SUCCESS)
        return 0;
    currentPath = path;
    return 1;
}

int CRegistry::KeyExists(const std::u16string& path, HKEY root) {
    OpenedRegistryKey opened;
    // The path counts from the root, not from the current key, and a null root means the object's
    // own. A key that exists but does not grant full access also gives 0.
    return RegOpenKeyExW(root != nullptr ? root : rootKey, path.c_str(), 0, KEY_ALL_ACCESS,
                         opened.out()) == ERROR_SUCCESS
               ? 1
               : 0;
}

int CRegistry::ValueExists(const std::u16string& valueName) {
    const OpenedRegistryKey key(Open(KEY_ALL_ACCESS, false));
    return key && ValuePresent(key.get(), valueName) ? 1 : 0;
}

int CRegistry::GetValueType(const std::u16string& valueName) {
    const OpenedRegistryKey key(Open(KEY_QUERY_VALUE, true));
    if (!key)
        return CodeRegistryFailed;
    DWORD type = 0;
    DWORD size = 0;
    lastError = RegQueryValueExW(key.get(), valueName.c_str(), nullptr, &type, nullptr, &size);
    return lastError == ERROR_SUCCESS ? static_cast<int>(type) : CodeRegistryFailed;
}

int CRegistry::GetValueSize(const std::u16string& valueName) {
    const OpenedRegistryKey key(Open(KEY_QUERY_VALUE, false));
    DWORD size = 0;
    if (!key || RegQueryValueExW(key.get(), valueName.c_str(), nullptr, nullptr, nullptr, &size) !=
                    ERROR_SUCCESS) {
        return -1;
    }
    // In bytes, with the terminator if one is stored: "AB" written by WriteString gives 6.
    return static_cast<int>(size);
}

int CRegistry::GetSubKeyCount() {
    const OpenedRegistryKey key(Open(KEY_READ, false));
    DWORD count = 0;
    if (!key || RegQueryInfoKeyW(key.get(), nullptr, nullptr, nullptr, &count, nullptr, nullptr,
                                 nullptr, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) {
        return -1;
    }
    return static_cast<int>(count);
}

int CRegistry::GetValueCount() {
    const OpenedRegistryKey key(Open(KEY_READ, false));
    DWORD count = 0;
    if (!key || RegQueryInfoKeyW(key.get(), nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                 &count, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) {
        return -1;
    }
    return static_cast<int>(count);
}

int CRegistry::GetKeyNames(std::list<std::u16string>& names) {
    // This is -1 when the key cannot be read, and the loop below then does not run.
    const int count = GetSubKeyCount();
    const OpenedRegistryKey key(Open(KEY_ALL_ACCESS, false));
    if (!key)
        return 0;
    int result = 1;
    for (int index = 0; index < count; ++index) {
        std::array<char16_t, KeyNameCharacters> name{};
        // Set anew each round: the call takes the buffer size in it and returns the name's length
        // without the terminator.
        DWORD length = KeyNameCharacters;
        if (RegEnumKeyExW(key.get(), static_cast<DWORD>(index), name.data(), &length, nullptr,
                          nullptr, nullptr, nullptr) != ERROR_SUCCESS) {
            // One unreadable name does not stop the listing; the others are still added and the
            // result tells that the list is incomplete.
            result = 0;
            continue;
        }
        // Appended to what the caller's list already holds.
        names.emplace_back(name.data(), length);
        TraceWrite(30, u"CRegistry::GetKeyNames Keyname <%s>", names.back());
    }
    TraceWrite(30, u"CRegistry::GetKeyNames OUT <%d>", result);
    return result;
}

int CRegistry::GetValueNames(std::list<std::u16string>& names) {
    const int count = GetValueCount();
    const OpenedRegistryKey key(Open(KEY_ALL_ACCESS, false));
    if (!key)
        return 0;
    // One heap buffer of 32 KB serves all rounds, being large for the stack.
    std::vector<char16_t> name(ValueNameCharacters);
    for (int index = 0; index < count; ++index) {
        DWORD length = ValueNameCharacters;
        if (RegEnumValueW(key.get(), static_cast<DWORD>(index), name.data(), &length, nullptr,
                          nullptr, nullptr, nullptr) == ERROR_SUCCESS) {
            names.emplace_back(name.data(), length);
        }
    }
    return 1;
}

std::u16string CRegistry::ReadString(const std::u16string& valueName,
                                     const std::u16string& defaultValue, bool expand) {
    // Checked first, so a number or binary value gives the default and is not read as text.
    const int type = GetValueType(valueName);
    if (type != static_cast<int>(REG_SZ) && type != static_cast<int>(REG_EXPAND_SZ))
        return defaultValue;
    const OpenedRegistryKey key(Open(KEY_READ, true));
    if (!key)
        return defaultValue;
    std::array<BYTE, StringCharacters * 2> bytes{};
    DWORD size = bytes.size();
    // A string longer than the buffer fails here with ERROR_MORE_DATA and gives the default, not a
    // cut text.
    lastError =
        RegQueryValueExW(key.get(), valueName.c_str(), nullptr, nullptr, bytes.data(), &size);
    if (lastError != ERROR_SUCCESS)
        return defaultValue;
    // Stored strings need not end in a zero, so the size goes along as a second limit.
    const std::u16string text = RegistryTextUpToZero(bytes.data(), size);
    if (!expand || type != static_cast<int>(REG_EXPAND_SZ))
        return text;
    std::array<char16_t, StringCharacters> expanded{};
    const DWORD needed = ExpandEnvironmentStringsW(text.c_str(), expanded.data(), StringCharacters);
    // A result that does not fit was never written: the default, not garbage.
    if (needed == 0 || needed > StringCharacters)
        return defaultValue;
    return std::u16string(expanded.data());
}

bool CRegistry::ReadFourBytes(const std::u16string& valueName, DWORD& value) {
    const OpenedRegistryKey key(Open(KEY_READ, false));
    std::array<BYTE, 4> bytes{};
    DWORD size = bytes.size();
    // The type is not asked for, so DWORD and four-byte binary values both read, which lets
    // ReadBinaryValue share this path. More than four bytes is a failure, and `value` then stays
    // unchanged.
    if (!key || RegQueryValueExW(key.get(), valueName.c_str(), nullptr, nullptr, bytes.data(),
                                 &size) != ERROR_SUCCESS) {
        return false;
    }
    value = DwordFromRegistryBytes(bytes.data());
    return true;
}

DWORD CRegistry::ReadDword(const std::u16string& valueName, DWORD defaultValue) {
    DWORD value = 0;
    return ReadFourBytes(valueName, value) ? value : defaultValue;
}

DWORD CRegistry::ReadBinaryValue(const std::u16string& valueName, DWORD defaultValue) {
    return ReadDword(valueName, defaultValue);
}

int CRegistry::WriteValue(const std::u16string& valueName, DWORD type, const BYTE* data,
                          DWORD size) {
    const OpenedRegistryKey key(Open(KEY_WRITE, false));
    // Creates the value or replaces it, including its type. The size is in bytes and, for strings,
    // must include the terminator.
    if (!key || RegSetValueExW(key.get(), valueName.c_str(), 0, type, data, size) != ERROR_SUCCESS)
        return 0;
    return FlushUnlessLazy(key.get()) ? 1 : 0;
}

int CRegistry::WriteString(const std::u16string& valueName, const std::u16string& value,
                           bool expand) {
    TraceWrite(40, u"CRegistry::WriteString IN <%s> <%s>", valueName, value);
    int result = 0;
    // A longer string is refused with 0, never shortened.
    if (value.size() <= LongestWrittenString) {
        const std::vector<BYTE> bytes = StringBytes(value);
        result = WriteValue(valueName, expand ? REG_EXPAND_SZ : REG_SZ, bytes.data(),
                            static_cast<DWORD>(bytes.size()));
    }
    TraceWrite(40, u"CRegistry::WriteString OUT <%d>", result);
    return result;
}

int CRegistry::WriteStringValue(const std::u16string& valueName, const std::u16string& value) {
    return WriteString(valueName, value, false);
}

int CRegistry::WriteExpandStringValue(const std::u16string& valueName,
                                      const std::u16string& value) {
    return WriteString(valueName, value, true);
}

int CRegistry::WriteDword(const std::u16string& valueName, DWORD value) {
    const std::array<BYTE, 4> bytes = DwordToRegistryBytes(value);
    return WriteValue(valueName, REG_DWORD, bytes.data(), bytes.size());
}

int CRegistry::WriteBinaryValue(const std::u16string& valueName, DWORD value) {
    const std::array<BYTE, 4> bytes = DwordToRegistryBytes(value);
    // The same four bytes as WriteDword; only the stored type differs.
    return WriteValue(valueName, REG_BINARY, bytes.data(), bytes.size());
}

int CRegistry::TransformDword(const std::u16string& valueName,
                              const std::function<DWORD(DWORD)>& change) {
    const OpenedRegistryKey key(Open(KEY_ALL_ACCESS, false));
    std::array<BYTE, 4> bytes{};
    DWORD size = bytes.size();
    // The value must exist: if it is missing, `change` is not called and nothing is created.
    if (!key || RegQueryValueExW(key.get(), valueName.c_str(), nullptr, nullptr, bytes.data(),
                                 &size) != ERROR_SUCCESS) {
        return CodeRegistryFailed;
    }
    const std::array<BYTE, 4> changed =
        DwordToRegistryBytes(change(DwordFromRegistryBytes(bytes.data())));
    // Stored as REG_DWORD whatever the type was before, so a binary value changes its type here.
    if (RegSetValueExW(key.get(), valueName.c_str(), 0, REG_DWORD, changed.data(),
                       changed.size()) != ERROR_SUCCESS) {
        return CodeRegistryFailed;
    }
    // Success is 0 here and in RenameValue, unlike the 1 of the write methods.
    return FlushUnlessLazy(key.get()) ? 0 : CodeRegistryFailed;
}

int CRegistry::RenameValue(const std::u16string& oldName, const std::u16string& newName) {
    TraceWrite(30, u"CRegistry::RenameValue IN <%s> <%s>", oldName, newName);
    int result = CodeRegistryFailed;
    const OpenedRegistryKey key(Open(KEY_ALL_ACCESS, false));
    if (key) {
        std::array<BYTE, RenameBufferBytes> data{};
        // Holds the buffer size before the query and the length of the data after it, which both
        // writes below then use.
        DWORD size = RenameBufferBytes;
        DWORD type = 0;
        const LONG query =
            RegQueryValueExW(key.get(), oldName.c_str(), nullptr, &type, data.data(), &size);
        TraceWrite(30, u"CRegistry::RenameValue RegKey value query :%d", query);
        TraceWrite(30, u"CRegistry::RenameValue RegKey value size :%d", size);
        // The copy is made before the original goes: a failed write keeps the value.
        if (query == ERROR_SUCCESS &&
            RegSetValueExW(key.get(), newName.c_str(), 0, type, data.data(), size) ==
                ERROR_SUCCESS &&
            RegDeleteValueW(key.get(), oldName.c_str()) == ERROR_SUCCESS) {
            // Reached only when copy and delete both worked. If the delete fails, the value
            // remains under both names and the result is CodeRegistryFailed.
            result = 0;
            // Names that differ in case only are one value: deleting the old
            // name took the new one too, so it is written again.
            if (!ValuePresent(key.get(), newName) &&
                RegSetValueExW(key.get(), newName.c_str(), 0, type, data.data(), size) !=
                    ERROR_SUCCESS) {
                result = CodeRegistryFailed;
            }
            if (!FlushUnlessLazy(key.get()))
                result = CodeRegistryFailed;
        }
    }
    TraceWrite(30, u"CRegistry::RenameValue OUT <%d>", result);
    return result;
}

int CRegistry::DeleteValue(const std::u16string& valueName) {
    TraceWrite(30, u"CRegistry::DeleteValue Path:<%s> Value:<%s>", currentPath, valueName);
    int result = 0;
    const OpenedRegistryKey key(Open(KEY_ALL_ACCESS, false));
    if (key && RegDeleteValueW(key.get(), valueName.c_str()) == ERROR_SUCCESS &&
        FlushUnlessLazy(key.get())) {
        result = 1;
    }
    TraceWrite(30, u"CRegistry::DeleteValue OUT <%d>", result);
    return result;
}

bool CRegistry::CurrentKeyIsEmpty() {
    const OpenedRegistryKey key(Open(KEY_ALL_ACCESS, false));
    DWORD subKeys = 0;
    DWORD values = 0;
    // False also when the key cannot be opened or queried, so DeleteKey refuses if it cannot tell.
    return key &&
           RegQueryInfoKeyW(key.get(), nullptr, nullptr, nullptr, &subKeys, nullptr, nullptr,
                            &values, nullptr, nullptr, nullptr, nullptr) == ERROR_SUCCESS &&
           subKeys == 0 && values == 0;
}

int CRegistry::DeleteKey(const std::u16string& path) {
    // An empty path names the root itself, which is never deleted.
    const int result = !path.empty() && CurrentKeyIsEmpty() &&
                               RegDeleteKeyW(rootKey, path.c_str()) == ERROR_SUCCESS
                           ? 1
                           : 0;
    TraceWrite(30, u"CRegistry::DeleteKey OUT <%d>", result);
    return result;
}

int CRegistry::RecursiveDeleteKey(const std::u16string& label, const std::u16string& path) {
    TraceWrite(40, u"CRegistry::RecursiveDeleteKey IN <%s> <%s>", label, path);
    // An empty path means the current key. `label` appears only in the trace.
    const std::u16string keyPath = path.empty() ? currentPath : path;
    // Must precede the counts and listings below, which all look at the current path.
    currentPath = keyPath;
    // With no path at all the target would be the whole root, so this stops before any value is
    // deleted.
    if (keyPath.empty()) {
        TraceWrite(40, u"CRegistry::RecursiveDeleteKey OUT <%d>", 0);
        return 0;
    }
    if (GetValueCount() > 0) {
        std::list<std::u16string> values;
        // All names are collected before the first deletion, because deleting while enumerating by
        // index would shift the rest and skip some.
        GetValueNames(values);
        for (const std::u16string& value : values) {
            TraceWrite(40, u"CRegistry::RecursiveDeleteKey Deleting value <%s>", value);
            DeleteValue(value);
        }
    }
    if (GetSubKeyCount() > 0) {
        std::list<std::u16string> subKeys;
        GetKeyNames(subKeys);
        int last = 1;
        // Stops at the first subkey that could not be deleted. This key is then not empty, so
        // DeleteKey returns 0 and the failure passes up through every level.
        for (auto name = subKeys.begin(); name != subKeys.end() && last == 1; ++name) {
            TraceWrite(40, u"CRegistry::RecursiveDeleteKey Entering <%s> by <%s>", *name, label);
            last = RecursiveDeleteKey(*name, keyPath + u"\\" + *name);
            // The call left the path at the subkey. For "A" with subkey "B" it goes from "A" to
            // "A\B" and back here.
            currentPath = keyPath;
        }
    }
    currentPath = keyPath;
    TraceWrite(40, u"CRegistry::RecursiveDeleteKey Deleting key <%s>", keyPath);
    // DeleteKey tests the current key for emptiness and deletes by path; the assignment above
    // makes both the same key.
    const int result = DeleteKey(keyPath);
    TraceWrite(40, u"CRegistry::RecursiveDeleteKey OUT <%d>", result);
    return result;
}
