/*
 * Answers Windows-style calls about user, computer, environment and system version from POSIX
 * calls and a stored version. The helpers first work out a complete UTF-16 string; the public
 * functions then apply their own rules for buffer, size and last error, which differ from call to
 * call. ExpandReferences and GetEnvironmentVariableW both use LookUpVariable, so they match names
 * alike. The version sits in one locked slot, which GetVersion and GetVersionExW read through
 * CurrentWindowsVersion and tests may change.
 */
#include "platform/win32/system_info.h"

#include "platform/text/encoding.h"
#include "platform/win32/last_error.h"

#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

extern char** environ;

namespace {

using platform::Utf16ToUtf8;
using platform::Utf8ToUtf16;

// Asks the user database for the effective user id, then tries USER and LOGNAME. An empty result
// means no name was found, and GetUserNameW reports it as a failure.
std::u16string CurrentUserName() {
    std::vector<char> scratch(16384);
    passwd entry{};
    passwd* found = nullptr;
    // getpwuid_r also returns 0 when the id has no entry and then leaves found null, so both are
    // checked. pw_name points into scratch and is converted while scratch still lives.
    if (getpwuid_r(geteuid(), &entry, scratch.data(), scratch.size(), &found) == 0 &&
        found != nullptr && found->pw_name != nullptr) {
        return Utf8ToUtf16(found->pw_name);
    }
    for (const char* variable : {"USER", "LOGNAME"}) {
        if (const char* value = std::getenv(variable); value != nullptr && *value != '\0')
            return Utf8ToUtf16(value);
    }
    return {};
}

// Changes only a to z, whatever the locale, so the bytes of a multi-byte UTF-8 character stay as
// they are.
char AsciiUpper(char c) {
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

std::u16string NetBiosName() {
    // The array is zeroed and gethostname is offered one byte less, so the text stays terminated
    // even when the name is cut.
    char host[256] = {};
    if (gethostname(host, sizeof host - 1) != 0)
        return {};
    std::string name(host, strnlen(host, sizeof host));
    // "build7.lan" becomes "build7"; without a dot, find gives npos and the whole name is kept.
    name = name.substr(0, name.find('.'));
    if (name.size() > MAX_COMPUTERNAME_LENGTH)
        name.resize(MAX_COMPUTERNAME_LENGTH);
    std::transform(name.begin(), name.end(), name.begin(), AsciiUpper);
    return Utf8ToUtf16(name);
}

bool EqualIgnoringAsciiCase(std::string_view a, std::string_view b) {
    // The sizes must be compared first, since std::equal reads as many characters from b as a has.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return AsciiUpper(x) == AsciiUpper(y);
           });
}

// Environment names compare without regard to case on the system; an exact
// match wins, since names here may differ only in case.
std::optional<std::u16string> LookUpVariable(std::u16string_view wideName) {
    // This is what leaves "%%" as it stands: the reference between the signs has an empty name.
    if (wideName.empty())
        return std::nullopt;
    const std::string name = Utf16ToUtf8(wideName);
    // Entries are split at their first equals sign, so a name that holds one can match none of
    // them.
    if (name.find('=') != std::string::npos)
        return std::nullopt;
    if (const char* value = std::getenv(name.c_str()))
        return Utf8ToUtf16(value);
    // Reached only without an exact match. If several names differ only in case, the first in the
    // environment's order is taken.
    for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
        std::string_view text(*entry);
        const auto equals = text.find('=');
        if (equals == std::string_view::npos)
            continue;
        if (EqualIgnoringAsciiCase(text.substr(0, equals), name))
            return Utf8ToUtf16(text.substr(equals + 1));
    }
    return std::nullopt;
}

// Goes through the source once, from left to right. Values put in aren't scanned again, so a value
// that itself holds %NAME% appears as it is.
std::u16string ExpandReferences(std::u16string_view source) {
    std::u16string result;
    std::size_t position = 0;
    while (position < source.size()) {
        const char16_t c = source[position];
        // A sign with no partner after it, as in "100%", gets npos here and is copied like an
        // ordinary character.
        const auto closing =
            c == u'%' ? source.find(u'%', position + 1) : std::u16string_view::npos;
        if (closing == std::u16string_view::npos) {
            result += c;
            ++position;
            continue;
        }
        const auto value = LookUpVariable(source.substr(position + 1, closing - position - 1));
        if (!value) {
            // Only the opening sign is taken as text: the closing one may open the next reference.
            result += c;
            ++position;
            continue;
        }
        result += *value;
        position = closing + 1;
    }
    return result;
}

struct VersionSlot {
    std::mutex lock;
    platform::WindowsVersion version;
};

// The slot is made on first use and isn't deleted, so it can still be read while static objects
// are being destroyed at exit.
VersionSlot& Version() {
    static VersionSlot* slot = new VersionSlot;
    return *slot;
}

} // namespace

BOOL GetUserNameW(LPWSTR buffer, LPDWORD size) {
    if (size == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    const std::u16string name = CurrentUserName();
    if (name.empty()) {
        SetLastError(ERROR_NOT_FOUND);
        return FALSE;
    }
    // The terminator counts: "anna" needs 5. *size becomes 5 both when the buffer is too short and
    // on success.
    const auto needed = static_cast<DWORD>(name.size() + 1);
    if (buffer == nullptr || *size < needed) {
        *size = needed;
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return FALSE;
    }
    std::copy(name.c_str(), name.c_str() + needed, buffer);
    *size = needed;
    return TRUE;
}

BOOL GetComputerNameW(LPWSTR buffer, LPDWORD size) {
    if (size == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    const std::u16string name = NetBiosName();
    if (name.empty()) {
        SetLastError(ERROR_NOT_FOUND);
        return FALSE;
    }
    // For "BUILD7" this is 7. A short buffer gets 7 back, while a success reports 6, unlike
    // GetUserNameW.
    const auto needed = static_cast<DWORD>(name.size() + 1);
    if (buffer == nullptr || *size < needed) {
        *size = needed;
        SetLastError(ERROR_BUFFER_OVERFLOW);
        return FALSE;
    }
    std::copy(name.c_str(), name.c_str() + needed, buffer);
    *size = needed - 1;
    return TRUE;
}

DWORD ExpandEnvironmentStringsW(LPCWSTR source, LPWSTR destination, DWORD size) {
    if (source == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    const std::u16string expanded = ExpandReferences(source);
    const auto needed = static_cast<DWORD>(expanded.size() + 1);
    // A short buffer sets no last error; the caller notices it by a result larger than size.
    if (destination != nullptr && size >= needed)
        std::copy(expanded.c_str(), expanded.c_str() + needed, destination);
    return needed;
}

DWORD GetEnvironmentVariableW(LPCWSTR name, LPWSTR buffer, DWORD size) {
    // A null name is treated like an unset variable.
    const auto value = name == nullptr ? std::nullopt : LookUpVariable(name);
    if (!value) {
        SetLastError(ERROR_ENVVAR_NOT_FOUND);
        return 0;
    }
    const auto needed = static_cast<DWORD>(value->size() + 1);
    // For "abc" needed is 4: a size of 3 answers 4 and copies nothing, a size of 4 answers 3.
    if (buffer == nullptr || size < needed)
        return needed;
    std::copy(value->c_str(), value->c_str() + needed, buffer);
    // A variable set to empty text also answers 0, so the cleared last error is what tells it from
    // an unset one.
    SetLastError(ERROR_SUCCESS);
    return needed - 1;
}

BOOL GetVersionExW(LPOSVERSIONINFOW info) {
    // The size says which structure the pointer really leads to, so it must match one of the two
    // before anything is written.
    if (info == nullptr || (info->dwOSVersionInfoSize != sizeof(OSVERSIONINFOW) &&
                            info->dwOSVersionInfoSize != sizeof(OSVERSIONINFOEXW))) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return FALSE;
    }
    const platform::WindowsVersion version = platform::CurrentWindowsVersion();
    // Kept aside because clearing the structure wipes it; it is put back below.
    const DWORD structureSize = info->dwOSVersionInfoSize;
    if (structureSize == sizeof(OSVERSIONINFOEXW)) {
        // The fields after the branch are written through info for both structures, which relies
        // on their starting with the same members in the same order.
        auto* extended = reinterpret_cast<OSVERSIONINFOEXW*>(info);
        *extended = OSVERSIONINFOEXW{};
        extended->wProductType = VER_NT_WORKSTATION;
    } else {
        *info = OSVERSIONINFOW{};
    }
    info->dwOSVersionInfoSize = structureSize;
    info->dwMajorVersion = version.major;
    info->dwMinorVersion = version.minor;
    info->dwBuildNumber = version.build;
    info->dwPlatformId = version.platformId;
    return TRUE;
}

DWORD GetVersion() {
    const platform::WindowsVersion version = platform::CurrentWindowsVersion();
    // 6.2 build 9200 (0x23F0) gives 0x23F00206. The build is held to 15 bits, so it can't reach
    // the high bit used below.
    DWORD value =
        (version.major & 0xFF) | ((version.minor & 0xFF) << 8) | ((version.build & 0x7FFF) << 16);
    // The high bit marks the non-NT family.
    if (version.platformId != VER_PLATFORM_WIN32_NT)
        value |= 0x80000000;
    return value;
}

namespace platform {

WindowsVersion CurrentWindowsVersion() {
    // The copy is made under the lock, so a reader can't get fields of two different versions.
    std::lock_guard guard(Version().lock);
    return Version().version;
}

void SetWindowsVersionForTests(WindowsVersion version) {
    std::lock_guard guard(Version().lock);
    Version().version = version;
}

} // namespace platform
