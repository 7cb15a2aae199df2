#pragma once

// The Windows registry calls, over one process-wide simulated registry.
// The registry lives in memory behind one lock, is loaded from a text file in
// the user's config folder on first use and saved back after every change
// (see registry_fixture.h for the file's place and the test hooks).
//
// Semantics follow Windows: names are compared without regard to case but keep
// the case they were created with; sub-keys enumerate in case-insensitive
// alphabetical order, values in the order they were first set; handles stay
// valid until closed, and a handle to a key deleted meanwhile answers
// ERROR_KEY_DELETED. Handles carry the access they were opened with.
// The five hives are independent trees here (no merged or aliased views).

#include "platform/win32/last_error.h"
#include "platform/win32/types.h"

#include <cstdint>

using REGSAM = DWORD;
using PHKEY = HKEY*;
using LSTATUS = LONG;

namespace platform {
// Predefined keys have the values Windows gives them: 32-bit constants,
// sign-extended to the width of a handle.
inline HKEY PredefinedKey(std::uint32_t value) {
    return reinterpret_cast<HKEY>(static_cast<std::intptr_t>(static_cast<std::int32_t>(value)));
}
} // namespace platform

inline const HKEY HKEY_CLASSES_ROOT = platform::PredefinedKey(0x80000000);
inline const HKEY HKEY_CURRENT_USER = platform::PredefinedKey(0x80000001);
inline const HKEY HKEY_LOCAL_MACHINE = platform::PredefinedKey(0x80000002);
inline const HKEY HKEY_USERS = platform::PredefinedKey(0x80000003);
inline const HKEY HKEY_CURRENT_CONFIG = platform::PredefinedKey(0x80000005);

// Access rights. The WOW64 view flags are accepted and ignored: there is one view.
inline constexpr REGSAM KEY_QUERY_VALUE = 0x0001;
inline constexpr REGSAM KEY_SET_VALUE = 0x0002;
inline constexpr REGSAM KEY_CREATE_SUB_KEY = 0x0004;
inline constexpr REGSAM KEY_ENUMERATE_SUB_KEYS = 0x0008;
inline constexpr REGSAM KEY_NOTIFY = 0x0010;
inline constexpr REGSAM KEY_CREATE_LINK = 0x0020;
inline constexpr REGSAM KEY_WOW64_64KEY = 0x0100;
inline constexpr REGSAM KEY_WOW64_32KEY = 0x0200;
inline constexpr REGSAM KEY_READ = 0x20019;
inline constexpr REGSAM KEY_WRITE = 0x20006;
inline constexpr REGSAM KEY_EXECUTE = KEY_READ;
inline constexpr REGSAM KEY_ALL_ACCESS = 0xF003F;

// Value types.
inline constexpr DWORD REG_NONE = 0;
inline constexpr DWORD REG_SZ = 1;
inline constexpr DWORD REG_EXPAND_SZ = 2;
inline constexpr DWORD REG_BINARY = 3;
inline constexpr DWORD REG_DWORD = 4;
inline constexpr DWORD REG_DWORD_LITTLE_ENDIAN = 4;
inline constexpr DWORD REG_DWORD_BIG_ENDIAN = 5;
inline constexpr DWORD REG_LINK = 6;
inline constexpr DWORD REG_MULTI_SZ = 7;
inline constexpr DWORD REG_QWORD = 11;
inline constexpr DWORD REG_QWORD_LITTLE_ENDIAN = 11;

// Options of RegCreateKeyExW. Every key is kept in the file, volatile or not.
inline constexpr DWORD REG_OPTION_RESERVED = 0;
inline constexpr DWORD REG_OPTION_NON_VOLATILE = 0;
inline constexpr DWORD REG_OPTION_VOLATILE = 1;

// Dispositions of RegCreateKeyExW.
inline constexpr DWORD REG_CREATED_NEW_KEY = 1;
inline constexpr DWORD REG_OPENED_EXISTING_KEY = 2;

// The security attributes and class arguments are accepted and ignored; the
// last-write-time arguments (a FILETIME when given) are set to zero.

LONG RegOpenKeyExW(HKEY key, LPCWSTR subKey, DWORD options, REGSAM access, PHKEY result);
LONG RegOpenKeyExA(HKEY key, LPCSTR subKey, DWORD options, REGSAM access, PHKEY result);

// Creates the missing keys along the path; the parent needs KEY_CREATE_SUB_KEY.
LONG RegCreateKeyExW(HKEY key, LPCWSTR subKey, DWORD reserved, LPWSTR keyClass, DWORD options,
                     REGSAM access, const void* securityAttributes, PHKEY result,
                     LPDWORD disposition);

LONG RegCloseKey(HKEY key);

// Data null and size given: the size only. Data too small: ERROR_MORE_DATA,
// the needed size in *dataSize and the buffer untouched. The type is set
// whenever the value exists. A null or empty name is the default value.
LONG RegQueryValueExW(HKEY key, LPCWSTR valueName, LPDWORD reserved, LPDWORD type, LPBYTE data,
                      LPDWORD dataSize);

// Text types come back in the ANSI code page (Windows-1252), sizes counted in
// those bytes.
LONG RegQueryValueExA(HKEY key, LPCSTR valueName, LPDWORD reserved, LPDWORD type, LPBYTE data,
                      LPDWORD dataSize);

// Stores exactly dataSize bytes: a string's terminator is stored only when the
// caller counts it, as on Windows.
LONG RegSetValueExW(HKEY key, LPCWSTR valueName, DWORD reserved, DWORD type, const BYTE* data,
                    DWORD dataSize);

LONG RegDeleteValueW(HKEY key, LPCWSTR valueName);

// Deletes one key with its values; a key that still has sub-keys is refused
// with ERROR_ACCESS_DENIED. An empty sub-key names the key itself.
LONG RegDeleteKeyW(HKEY key, LPCWSTR subKey);

// nameSize: in, the buffer's size in characters with room for the terminator;
// out, the name's length without it. ERROR_MORE_DATA when the name does not fit,
// ERROR_NO_MORE_ITEMS past the last sub-key.
LONG RegEnumKeyExW(HKEY key, DWORD index, LPWSTR name, LPDWORD nameSize, LPDWORD reserved,
                   LPWSTR keyClass, LPDWORD classSize, void* lastWriteTime);

// The name as in RegEnumKeyExW, the data as in RegQueryValueExW.
LONG RegEnumValueW(HKEY key, DWORD index, LPWSTR valueName, LPDWORD valueNameSize, LPDWORD reserved,
                   LPDWORD type, LPBYTE data, LPDWORD dataSize);

// Longest names in characters without terminator, longest data in bytes.
LONG RegQueryInfoKeyW(HKEY key, LPWSTR keyClass, LPDWORD classSize, LPDWORD reserved,
                      LPDWORD subKeyCount, LPDWORD maxSubKeyLength, LPDWORD maxClassLength,
                      LPDWORD valueCount, LPDWORD maxValueNameLength, LPDWORD maxValueLength,
                      LPDWORD securityDescriptorSize, void* lastWriteTime);

// Writes the registry file and waits until it is on disk.
LONG RegFlushKey(HKEY key);
