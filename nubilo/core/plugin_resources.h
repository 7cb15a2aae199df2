#pragma once

// The plug-in's own resource files, apart from the program's (whose ids overlap):
// "nubilo/" inside the window layer's resource folder, laid out as the program's
// (resources/README.md): nubilo/dialogs/<id>.dialog, nubilo/menus/<id>.menu,
// nubilo/bitmaps/<id>.png, nubilo/icons/<id>.png. The skins are the program's skins
// 102 and 103.

#include "platform/ui/core/dialog_template.h"
#include "platform/ui/gdi/gdi_types.h"

#include <filesystem>
#include <optional>

namespace nubilo {

std::filesystem::path PluginResourceFile(const char* kind, int id, const char* extension);

// Nullopt when the template is missing or broken.
std::optional<platform::DialogTemplate> LoadPluginDialogTemplate(int id);
// Null when the menu is missing or broken; the caller destroys it.
HMENU LoadPluginMenu(int id);
// Null when the picture is missing; the caller deletes it.
HBITMAP LoadPluginBitmap(int id);
HICON LoadPluginIcon(int id);

} // namespace nubilo
