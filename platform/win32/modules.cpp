/*
 * Implements the Windows module calls over dlopen, dlsym and dlclose, with the loader's own handle
 * serving as the HMODULE. LoadLibraryW takes a reference that FreeLibrary gives back, while
 * GetModuleHandleW only looks a loaded object up, first by the given name and then by file name
 * among the loaded objects. GetModuleFileNameW asks the loader for an object's path and uses
 * /proc/self/exe for the program itself. Most failures are reported through SetLastError.
 */
#include "platform/win32/modules.h"

#include "platform/text/encoding.h"
#include "platform/win32/last_error.h"

#include <dlfcn.h>
#include <link.h>

#include <algorithm>
#include <string>
#include <system_error>
#include <vector>

namespace {

using platform::Utf16ToUtf8;
using platform::Utf8ToUtf16;

void* AsLoaderHandle(HMODULE module) {
    return reinterpret_cast<void*>(module);
}
HMODULE AsModule(void* handle) {
    return reinterpret_cast<HMODULE>(handle);
}

// Copies the names out first, so the dlopen calls that follow run outside the dl_iterate_phdr
// callback. Objects with an empty name, such as the main program, are left out.
std::vector<std::string> LoadedObjectPaths() {
    std::vector<std::string> paths;
    dl_iterate_phdr(
        [](dl_phdr_info* info, size_t, void* data) {
            if (info->dlpi_name != nullptr && *info->dlpi_name != '\0') {
                static_cast<std::vector<std::string>*>(data)->emplace_back(info->dlpi_name);
            }
            // Any other value would end the iteration early.
            return 0;
        },
        &paths);
    return paths;
}

// The handle of an already loaded object, without keeping a reference to it.
void* PeekLoaded(const std::string& path) {
    // RTLD_NOLOAD yields a handle only for an object already in memory, but still adds a
    // reference, which dlclose drops again. The handle is valid only while someone else keeps the
    // object loaded.
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (handle != nullptr)
        dlclose(handle); // still loaded through its other references
    return handle;
}

void* FindLoadedByFileName(const std::string& fileName) {
    for (const std::string& path : LoadedObjectPaths()) {
        // An exact, case-sensitive comparison, unlike module names on Windows.
        if (std::filesystem::path(path).filename() != fileName)
            continue;
        // Null here means the object was unloaded after the list was taken or is not found under
        // this name; the search goes on.
        if (void* handle = PeekLoaded(path))
            return handle;
    }
    return nullptr;
}

// An empty result means the loader could not describe the handle.
std::string ModulePath(HMODULE module) {
    if (module == nullptr)
        return platform::ExecutablePath().string();
    link_map* map = nullptr;
    if (dlinfo(AsLoaderHandle(module), RTLD_DI_LINKMAP, &map) != 0 || map == nullptr)
        return {};
    // The loader gives the main program an empty name, so its path comes from the kernel link
    // instead.
    if (map->l_name == nullptr || *map->l_name == '\0')
        return platform::ExecutablePath().string();
    return map->l_name;
}

} // namespace

HMODULE LoadLibraryW(LPCWSTR fileName) {
    if (fileName == nullptr || *fileName == u'\0') {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    // RTLD_NOW resolves all symbols at once, so a library with an unresolved one fails here and
    // not at a later call.
    void* handle = dlopen(Utf16ToUtf8(fileName).c_str(), RTLD_NOW);
    if (handle == nullptr) {
        SetLastError(ERROR_MOD_NOT_FOUND);
        return nullptr;
    }
    return AsModule(handle);
}

HMODULE GetModuleHandleW(LPCWSTR moduleName) {
    if (moduleName == nullptr) {
        void* self = dlopen(nullptr, RTLD_NOW);
        if (self != nullptr)
            dlclose(self);
        return AsModule(self);
    }
    const std::string name = Utf16ToUtf8(moduleName);
    void* handle = PeekLoaded(name);
    // A name with a slash means one particular file, so it must not match another object that
    // merely shares its file name.
    if (handle == nullptr && name.find('/') == std::string::npos)
        handle = FindLoadedByFileName(name);
    if (handle == nullptr)
        SetLastError(ERROR_MOD_NOT_FOUND);
    return AsModule(handle);
}

FARPROC GetProcAddress(HMODULE module, LPCSTR procName) {
    if (module == nullptr || procName == nullptr) {
        SetLastError(module == nullptr ? ERROR_INVALID_HANDLE : ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    void* address = dlsym(AsLoaderHandle(module), procName);
    if (address == nullptr) {
        SetLastError(ERROR_PROC_NOT_FOUND);
        return nullptr;
    }
    return reinterpret_cast<FARPROC>(address);
}

BOOL FreeLibrary(HMODULE module) {
    // The null test comes first so that dlclose is never given a null handle.
    if (module == nullptr || dlclose(AsLoaderHandle(module)) != 0) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    return TRUE;
}

DWORD GetModuleFileNameW(HMODULE module, LPWSTR fileName, DWORD size) {
    const std::string path = ModulePath(module);
    if (path.empty()) {
        SetLastError(ERROR_MOD_NOT_FOUND);
        return 0;
    }
    if (fileName == nullptr || size == 0) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    const std::u16string wide = Utf8ToUtf16(path);
    // `size` includes the terminator: with size 5, a path of 5 or more units is cut to 4 plus the
    // terminator. Returning `size` marks the cut, as a full copy returns less.
    if (wide.size() >= size) {
        std::copy_n(wide.begin(), size - 1, fileName);
        fileName[size - 1] = u'\0';
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return size;
    }
    std::copy(wide.begin(), wide.end(), fileName);
    fileName[wide.size()] = u'\0';
    SetLastError(ERROR_SUCCESS);
    return static_cast<DWORD>(wide.size());
}

namespace platform {

// Gives an empty path instead of throwing when the link cannot be read.
std::filesystem::path ExecutablePath() {
    std::error_code error;
    std::filesystem::path path = std::filesystem::read_symlink("/proc/self/exe", error);
    return error ? std::filesystem::path() : path;
}

std::filesystem::path ExecutableFolder() {
    return ExecutablePath().parent_path();
}

} // namespace platform
