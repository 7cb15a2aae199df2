#pragma once

// A dialog template as the resource file describes it, in dialog units.

#include "platform/win32/types.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

struct DialogControl {
    int id = 0;
    std::u16string className;
    std::u16string text;
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    // WS_CHILD and WS_VISIBLE unless the file takes WS_VISIBLE away.
    DWORD style = 0;
    DWORD exStyle = 0;
};

struct DialogTemplate {
    int id = 0;
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    DWORD style = 0;
    DWORD exStyle = 0;
    std::u16string caption;
    int fontPoints = 0;
    std::u16string fontFace;
    std::vector<DialogControl> controls; // in the file's order, which is the tab order
};

// Nullopt with `error` ("line N: ...") when the text is not a template.
std::optional<DialogTemplate> ParseDialogTemplate(std::string_view content, std::string& error);

// From the resource folder; nullopt with the last error set
// (ERROR_RESOURCE_NAME_NOT_FOUND, or ERROR_INVALID_DATA for a broken file).
std::optional<DialogTemplate> LoadDialogTemplate(int id);

} // namespace platform
