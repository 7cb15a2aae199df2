#pragma once

// The two system modules whose drawing functions a control looks up at run
// time instead of linking them: "Msimg32.dll" (GradientFill) and
// "shlwapi.dll" (ColorAdjustLuma). Here both are the layer's own functions;
// a switch takes a module, or one of its functions, away, so that a control's
// drawing without them can be seen and tested. Module names compare without
// regard to case, as the system's loader compares them.

#include "platform/ui/gdi/gdi_types.h"
#include "platform/win32/modules.h"

#include <string>

namespace platform {

using GradientFillFunction = BOOL (*)(HDC, PTRIVERTEX, ULONG, void*, ULONG, ULONG);
using ColorAdjustLumaFunction = COLORREF (*)(COLORREF, int, BOOL);

// Null, with ERROR_MOD_NOT_FOUND, for another name or a module switched off.
// Every load counts until it is freed.
HMODULE LoadDrawingModule(LPCWSTR name);
// Null, with ERROR_PROC_NOT_FOUND, for a function the module lacks or that is
// switched off.
FARPROC GetDrawingFunction(HMODULE module, LPCSTR name);
// FALSE for a handle that no load gave, or one freed as often as it was loaded.
BOOL FreeDrawingModule(HMODULE module);
// Loads not yet freed, of both modules together.
int DrawingModuleLoads();

// What a test switches off stays off until the switch ends (or is told otherwise).
class DrawingModulesSwitch {
public:
    DrawingModulesSwitch() = default;
    ~DrawingModulesSwitch();
    DrawingModulesSwitch(const DrawingModulesSwitch&) = delete;
    DrawingModulesSwitch& operator=(const DrawingModulesSwitch&) = delete;

    void SetModuleAvailable(const std::u16string& module, bool available);
    void SetFunctionAvailable(const std::string& function, bool available);
};

} // namespace platform
