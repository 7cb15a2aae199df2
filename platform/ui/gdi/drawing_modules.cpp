/*
 * Plays the part of the system loader for a fixed table of two modules, each with one function. A
 * load hands out the address of a table entry as the module handle, and lookups and frees find the
 * entry again by that address. The load counts and the availability flags are shared by the whole
 * process and guarded by one mutex.
 */
#include "platform/ui/gdi/drawing_modules.h"

#include "platform/ui/gdi/colour_luminance.h"
#include "platform/ui/gdi/gdi.h"
#include "platform/win32/last_error.h"

#include <array>
#include <cstring>
#include <mutex>

namespace platform {
namespace {

// The name must be in lower case, because SameName lowers only the name it is given.
struct DrawingModule {
    const char16_t* name;
    const char* function;
    FARPROC address;
    bool available = true;
    bool functionAvailable = true;
    int loads = 0;
};

struct Modules {
    std::mutex mutex;
    std::array<DrawingModule, 2> modules{{
        {u"msimg32.dll", "GradientFill", reinterpret_cast<FARPROC>(static_cast<GradientFillFunction>(&::GradientFill))},
        {u"shlwapi.dll", "ColorAdjustLuma",
         reinterpret_cast<FARPROC>(static_cast<ColorAdjustLumaFunction>(&::ColorAdjustLuma))},
    }};
};

Modules& TheModules() {
    static Modules modules;
    return modules;
}

char16_t Lower(char16_t c) {
    return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c - u'A' + u'a') : c;
}

bool SameName(const std::u16string& given, const char16_t* name) {
    std::size_t i = 0;
    for (; i < given.size() && name[i] != u'\0'; ++i)
        if (Lower(given[i]) != name[i])
            return false;
    // Both must end together, so "msimg32" without its extension does not match.
    return i == given.size() && name[i] == u'\0';
}

DrawingModule* Named(Modules& all, const std::u16string& name) {
    for (DrawingModule& module : all.modules)
        if (SameName(name, module.name))
            return &module;
    return nullptr;
}

DrawingModule* FromHandle(Modules& all, HMODULE handle) {
    // Compares addresses without following the handle, so a stray value simply finds nothing.
    for (DrawingModule& module : all.modules)
        if (reinterpret_cast<HMODULE>(&module) == handle)
            return &module;
    return nullptr;
}

} // namespace

HMODULE LoadDrawingModule(LPCWSTR name) {
    Modules& all = TheModules();
    std::lock_guard lock(all.mutex);
    // Null is tested first because a std::u16string cannot be built from it.
    DrawingModule* module = name != nullptr ? Named(all, name) : nullptr;
    if (module == nullptr || !module->available) {
        SetLastError(ERROR_MOD_NOT_FOUND);
        return nullptr;
    }
    ++module->loads;
    return reinterpret_cast<HMODULE>(module);
}

FARPROC GetDrawingFunction(HMODULE handle, LPCSTR name) {
    Modules& all = TheModules();
    std::lock_guard lock(all.mutex);
    DrawingModule* module = FromHandle(all, handle);
    // Asks for a live load, not for availability: a module switched off after loading still
    // answers through its handle.
    if (module == nullptr || module->loads == 0) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    // Unlike module names, function names must match in case.
    if (name == nullptr || std::strcmp(name, module->function) != 0 || !module->functionAvailable) {
        SetLastError(ERROR_PROC_NOT_FOUND);
        return nullptr;
    }
    return module->address;
}

BOOL FreeDrawingModule(HMODULE handle) {
    Modules& all = TheModules();
    std::lock_guard lock(all.mutex);
    DrawingModule* module = FromHandle(all, handle);
    if (module == nullptr || module->loads == 0) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    --module->loads;
    return TRUE;
}

int DrawingModuleLoads() {
    Modules& all = TheModules();
    std::lock_guard lock(all.mutex);
    int loads = 0;
    for (const DrawingModule& module : all.modules)
        loads += module.loads;
    return loads;
}

// Turns everything back on, including what another switch turned off, so switches should not
// overlap. Load counts stay as they are.
DrawingModulesSwitch::~DrawingModulesSwitch() {
    Modules& all = TheModules();
    std::lock_guard lock(all.mutex);
    for (DrawingModule& module : all.modules) {
        module.available = true;
        module.functionAvailable = true;
    }
}

void DrawingModulesSwitch::SetModuleAvailable(const std::u16string& name, bool available) {
    Modules& all = TheModules();
    std::lock_guard lock(all.mutex);
    // An unknown name is ignored.
    if (DrawingModule* module = Named(all, name))
        module->available = available;
}

void DrawingModulesSwitch::SetFunctionAvailable(const std::string& function, bool available) {
    Modules& all = TheModules();
    std::lock_guard lock(all.mutex);
    for (DrawingModule& module : all.modules)
        if (function == module.function)
            module.functionAvailable = available;
}

} // namespace platform
