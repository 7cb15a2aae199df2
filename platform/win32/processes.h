#pragma once

// The process list, read from /proc, as a plain list and as a Toolhelp walk.

#include "platform/win32/types.h"

#include <filesystem>
#include <string>
#include <vector>

inline constexpr DWORD TH32CS_SNAPPROCESS = 0x00000002;

struct PROCESSENTRY32W {
    DWORD dwSize;
    DWORD cntUsage;
    DWORD th32ProcessID;
    ULONG_PTR th32DefaultHeapID;
    DWORD th32ModuleID;
    DWORD cntThreads;
    DWORD th32ParentProcessID;
    LONG pcPriClassBase;
    DWORD dwFlags;
    WCHAR szExeFile[MAX_PATH];
};
using LPPROCESSENTRY32W = PROCESSENTRY32W*;

// Only TH32CS_SNAPPROCESS is offered; the snapshot is a handle closed with CloseHandle.
HANDLE CreateToolhelp32Snapshot(DWORD flags, DWORD processId);

// The caller sets entry->dwSize first, as on the system. The walk ends with
// FALSE and ERROR_NO_MORE_FILES.
BOOL Process32FirstW(HANDLE snapshot, LPPROCESSENTRY32W entry);
BOOL Process32NextW(HANDLE snapshot, LPPROCESSENTRY32W entry);

namespace platform {

struct ProcessInfo {
    DWORD id = 0;
    DWORD parentId = 0;
    DWORD threadCount = 0;
    // File name of the executable, without folder ("tessaro").
    std::u16string executableName;
};

// Processes in ascending id order. The name is the executable's file name
// when its link can be read, else the first word of its command line, else
// the kernel's short name.
std::vector<ProcessInfo> ListProcesses(const std::filesystem::path& procRoot = "/proc");

// Tests: list only this process and those it started, directly or not, so that a
// process one test starts under a real program's name ("iexplore.exe") is never
// taken by another test, run beside it, for the user's program. Every test
// executable but the process list's own turns it on as it starts.
void ListOnlyOwnProcessesForTests(bool only);

} // namespace platform
