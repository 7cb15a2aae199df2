/*
 * Finds the plug-in's dialogs, menus and pictures by kind and number and turns them into templates
 * and handles. Dialogs and menus are read here as text and parsed by the window layer, while
 * bitmaps are loaded from their path; an icon is made from a bitmap.
 */
#include "nubilo/core/plugin_resources.h"

#include "platform/ui/core/menu.h"
#include "platform/ui/core/resources.h"
#include "platform/ui/gdi/gdi.h"
#include "platform/ui/gdi/icons.h"
#include "platform/ui/gdi/png_files.h"

#include <fstream>
#include <sstream>

namespace nubilo {

namespace {

bool ReadFile(const std::filesystem::path& file, std::string& content) {
    std::ifstream stream(file, std::ios::binary);
    // Only a file that cannot be opened counts as missing; an empty one gives an empty text.
    if (!stream)
        return false;
    std::ostringstream read;
    read << stream.rdbuf();
    content = read.str();
    return true;
}

} // namespace

std::filesystem::path PluginResourceFile(const char* kind, int id, const char* extension) {
    return platform::ResourceFolder() / "nubilo" / kind / (std::to_string(id) + "." + extension);
}

std::optional<platform::DialogTemplate> LoadPluginDialogTemplate(int id) {
    std::string content;
    if (!ReadFile(PluginResourceFile("dialogs", id, "dialog"), content))
        return std::nullopt;
    std::string error;
    auto parsed = platform::ParseDialogTemplate(content, error);
    // The id inside the text must match the one asked for, so a misnamed file is refused.
    if (!parsed || parsed->id != id)
        return std::nullopt;
    return parsed;
}

HMENU LoadPluginMenu(int id) {
    std::string content;
    if (!ReadFile(PluginResourceFile("menus", id, "menu"), content))
        return nullptr;
    return platform::MenuFromResourceText(content, id);
}

HBITMAP LoadPluginBitmap(int id) {
    return platform::LoadBitmapFromPng(PluginResourceFile("bitmaps", id, "png"));
}

HICON LoadPluginIcon(int id) {
    HBITMAP picture = LoadPluginBitmap(id);
    if (picture == nullptr)
        return nullptr;
    const ICONINFO info{TRUE, 0, 0, nullptr, picture};
    HICON icon = CreateIconIndirect(&info);
    // CreateIconIndirect copies the picture, so the bitmap is released here whether or not an icon
    // was made.
    DeleteObject(picture);
    return icon;
}

} // namespace nubilo
