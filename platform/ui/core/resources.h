#pragma once

// The program's resource files: dialog templates and menus in text formats of
// our own (resources/README.md), found by id in the resource folder, which is
// "resources" beside the program unless set (tests point it at the source tree).

#include "platform/win32/types.h"

#include <filesystem>
#include <string>

namespace platform {

void SetResourceFolder(const std::filesystem::path& folder);
std::filesystem::path ResourceFolder();

// Reads <folder>/<kind>/<id>.<kind without its plural s>, e.g. dialogs/100.dialog;
// false with ERROR_RESOURCE_NAME_NOT_FOUND when there is no such file.
bool ReadResourceFile(const std::string& kind, int id, std::string& content);

} // namespace platform
