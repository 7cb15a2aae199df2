#pragma once

// Loaded modules over the dynamic loader. Paths are Linux paths (UTF-16 here,
// UTF-8 on disk); the places module converts Windows paths before they get here.

#include "platform/win32/types.h"

#include <filesystem>

// Callers cast it to the export's real type; void() is the type the compiler
// accepts in such casts without a warning.
using FARPROC = void (*)();

// Fails with ERROR_MOD_NOT_FOUND (the loader's reason is not kept).
HMODULE LoadLibraryW(LPCWSTR fileName);

// Null asks for the program itself. A name without a folder matches a loaded
// module by file name, as the system matches "Nubilo.dll"; a path matches that
// file. Never loads anything and takes no reference.
HMODULE GetModuleHandleW(LPCWSTR moduleName);

// ERROR_PROC_NOT_FOUND when the module has no such export.
FARPROC GetProcAddress(HMODULE module, LPCSTR procName);

BOOL FreeLibrary(HMODULE module);

// Full path of the module (null: the running executable). A short buffer gets
// the truncated, terminated path, the answer `size` and ERROR_INSUFFICIENT_BUFFER.
DWORD GetModuleFileNameW(HMODULE module, LPWSTR fileName, DWORD size);

namespace platform {

// The running executable, from /proc/self/exe.
std::filesystem::path ExecutablePath();
std::filesystem::path ExecutableFolder();

} // namespace platform
