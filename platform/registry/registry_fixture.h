#pragma once

// Where the registry keeps its file, and the hooks tests use to seed it,
// inspect it and make its calls fail.
//
// The file is, in this order of precedence: the file given to UseRegistryFile,
// $TESSARO_REGISTRY_FILE, $XDG_CONFIG_HOME/tessaro/registry.reg, and
// ~/.config/tessaro/registry.reg. It is read on the first registry call after
// start or after ResetRegistry, and rewritten after every change.

#include "platform/win32/types.h"

#include <filesystem>
#include <string>
#include <string_view>

namespace platform {

enum class RegistryOperation {
    OpenKey,      // RegOpenKeyExW, RegOpenKeyExA
    CreateKey,    // RegCreateKeyExW
    QueryValue,   // RegQueryValueExW, RegQueryValueExA
    SetValue,     // RegSetValueExW
    DeleteValue,  // RegDeleteValueW
    DeleteKey,    // RegDeleteKeyW
    EnumKey,      // RegEnumKeyExW
    EnumValue,    // RegEnumValueW
    QueryInfoKey, // RegQueryInfoKeyW
    FlushKey,     // RegFlushKey
    // Writing the file: the change stays in memory and is written with the
    // next one; the call that wrote (or RegFlushKey) answers the injected error.
    SaveFile,
};

// The next `count` calls of the operation do nothing and return `error`.
void InjectRegistryFailure(RegistryOperation operation, LONG error, unsigned count = 1);
void ClearRegistryFailures();

// RegFlushKey calls since the last reset.
unsigned long RegistryFlushCount();

// The file the registry reads and writes now.
std::filesystem::path RegistryFilePath();

// Drops the registry in memory, the injected failures and the flush count;
// the next call reads the file again. Handles still open go stale
// (ERROR_KEY_DELETED).
void ResetRegistry();

// Resets, then uses this file; an empty path goes back to the default places.
void UseRegistryFile(const std::filesystem::path& file);

// Merges registry export text (UTF-8, or UTF-16LE with its byte-order mark)
// into the registry and saves it; false when some of it was not understood
// (that is skipped, the rest applied).
bool SeedRegistry(std::string_view exportText);
// The same from a file; false as well when the file cannot be read.
bool SeedRegistryFromFile(const std::filesystem::path& file);

// The export text (UTF-8) of one key below a predefined root and of
// everything under it; empty when the key does not exist.
std::string DumpRegistryKey(HKEY root, std::u16string_view subKey);

} // namespace platform
