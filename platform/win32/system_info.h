#pragma once

// User, computer, environment and system version, in the Windows call shapes
// (buffer and size rules included).

#include "platform/win32/types.h"

inline constexpr DWORD MAX_COMPUTERNAME_LENGTH = 15;
inline constexpr DWORD UNLEN = 256;

// On success *size is the length copied including the terminator; a short
// buffer fails with ERROR_INSUFFICIENT_BUFFER and *size the length needed.
BOOL GetUserNameW(LPWSTR buffer, LPDWORD size);

// The host name as a NetBIOS name: up to the first dot, upper case, at most 15
// characters. On success *size is the length without the terminator; a short
// buffer fails with ERROR_BUFFER_OVERFLOW and *size the length needed.
BOOL GetComputerNameW(LPWSTR buffer, LPDWORD size);

// Replaces %NAME% references (names matched exactly, then without regard to
// case); unknown references stay as written. Answers the length of the result
// including the terminator, also when it does not fit (then nothing is written).
DWORD ExpandEnvironmentStringsW(LPCWSTR source, LPWSTR destination, DWORD size);

// Answers the length copied without the terminator, or, for a short buffer,
// the length needed with it; 0 with ERROR_ENVVAR_NOT_FOUND when unset.
DWORD GetEnvironmentVariableW(LPCWSTR name, LPWSTR buffer, DWORD size);

inline constexpr DWORD VER_PLATFORM_WIN32s = 0;
inline constexpr DWORD VER_PLATFORM_WIN32_WINDOWS = 1;
inline constexpr DWORD VER_PLATFORM_WIN32_NT = 2;
inline constexpr BYTE VER_NT_WORKSTATION = 1;

struct OSVERSIONINFOW {
    DWORD dwOSVersionInfoSize;
    DWORD dwMajorVersion;
    DWORD dwMinorVersion;
    DWORD dwBuildNumber;
    DWORD dwPlatformId;
    WCHAR szCSDVersion[128];
};
using LPOSVERSIONINFOW = OSVERSIONINFOW*;

struct OSVERSIONINFOEXW {
    DWORD dwOSVersionInfoSize;
    DWORD dwMajorVersion;
    DWORD dwMinorVersion;
    DWORD dwBuildNumber;
    DWORD dwPlatformId;
    WCHAR szCSDVersion[128];
    WORD wServicePackMajor;
    WORD wServicePackMinor;
    WORD wSuiteMask;
    BYTE wProductType;
    BYTE wReserved;
};

// The caller sets dwOSVersionInfoSize to the size of either structure.
BOOL GetVersionExW(LPOSVERSIONINFOW info);

// Major version in the low byte, minor in the next, build in the high word.
DWORD GetVersion();

namespace platform {

// The system version the program is told it runs on. Every version class the
// program derives from it comes out as the newest one (NT 6.2 is what the
// system reports to programs written for it).
struct WindowsVersion {
    DWORD major = 6;
    DWORD minor = 2;
    DWORD build = 9200;
    DWORD platformId = VER_PLATFORM_WIN32_NT;
};

WindowsVersion CurrentWindowsVersion();

// Tests set an older system; called without a value it restores the default.
void SetWindowsVersionForTests(WindowsVersion version = {});

} // namespace platform
