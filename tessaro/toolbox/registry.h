#pragma once

// A small value class over the registry: a root key and a current key path,
// the key opened afresh for every operation and closed before it returns.
// Results are 1 for success and 0 for failure unless said otherwise;
// CodeRegistryFailed is the failure of the operations that answer a code.
// Reads never fail outright: they answer the caller's default.

#include "platform/registry/registry.h"

#include <functional>
#include <list>
#include <string>

inline constexpr int CodeRegistryFailed = 0x1009A;

class CRegistry {
public:
    CRegistry();
    ~CRegistry();
    CRegistry(const CRegistry&) = default;
    CRegistry& operator=(const CRegistry&) = default;

    // Empties the path, returns to HKEY_CURRENT_USER and lazy writing.
    int Close();
    // Only HKEY_CLASSES_ROOT, HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE and HKEY_USERS.
    int SetRootKey(HKEY root);

    // Creates the key (and its parents) below the root and makes it current.
    int CreateKey(const std::u16string& path);
    // Makes the key current: an empty path is the root itself; with the
    // create flag the key is created when missing.
    int SetKey(const std::u16string& path, bool create);
    int KeyExists(const std::u16string& path, HKEY root = nullptr);
    int ValueExists(const std::u16string& valueName);

    // REG_SZ, REG_EXPAND_SZ ...; CodeRegistryFailed when the key does not
    // open or the value is missing.
    int GetValueType(const std::u16string& valueName);
    // In bytes, or -1.
    int GetValueSize(const std::u16string& valueName);
    // -1 when the key does not open.
    int GetSubKeyCount();
    int GetValueCount();
    // Append to the list; 0 when the key does not open, or (key names) when
    // a name could not be read, the others being listed still.
    int GetKeyNames(std::list<std::u16string>& names);
    int GetValueNames(std::list<std::u16string>& names);

    // A REG_SZ or REG_EXPAND_SZ value of at most 259 characters; the
    // expand flag expands %VARIABLE% references of a REG_EXPAND_SZ value.
    std::u16string ReadString(const std::u16string& valueName, const std::u16string& defaultValue,
                              bool expand);
    // The first 4 bytes of a value of at most 4 bytes, whatever its type.
    DWORD ReadDword(const std::u16string& valueName, DWORD defaultValue);
    DWORD ReadBinaryValue(const std::u16string& valueName, DWORD defaultValue);

    // Values of more than 254 characters are refused.
    int WriteString(const std::u16string& valueName, const std::u16string& value, bool expand);
    int WriteStringValue(const std::u16string& valueName, const std::u16string& value);
    int WriteExpandStringValue(const std::u16string& valueName, const std::u16string& value);
    int WriteDword(const std::u16string& valueName, DWORD value);
    int WriteBinaryValue(const std::u16string& valueName, DWORD value);

    // Replaces a 4-byte value by the function's result, written as REG_DWORD:
    // 0 or CodeRegistryFailed.
    int TransformDword(const std::u16string& valueName, const std::function<DWORD(DWORD)>& change);

    // The value under a new name, type and data kept: the new value is
    // written before the old one is deleted, so a failure never loses it.
    // 0 or CodeRegistryFailed.
    int RenameValue(const std::u16string& oldName, const std::u16string& newName);
    int DeleteValue(const std::u16string& valueName);
    // Deletes a key without sub-keys or values (it must be the current key).
    int DeleteKey(const std::u16string& path);
    // Deletes the key (empty: the current one) with everything below it.
    int RecursiveDeleteKey(const std::u16string& label, const std::u16string& path);

    LONG lastError = 0;
    HKEY rootKey;
    // 1: writes are not flushed to disk; 0: every write and creation ends with RegFlushKey.
    DWORD lazyWrite = 1;
    std::u16string currentPath;

private:
    // The current key opened with the access, or null.
    HKEY Open(REGSAM access, bool recordError);
    // False when the flush was asked for and failed.
    bool FlushUnlessLazy(HKEY key) const;
    int WriteValue(const std::u16string& valueName, DWORD type, const BYTE* data, DWORD size);
    bool ReadFourBytes(const std::u16string& valueName, DWORD& value);
    bool CurrentKeyIsEmpty();
};
