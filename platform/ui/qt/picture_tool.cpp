/*
 * Prepares a picture tool's surroundings, which must happen before the Qt application is created.
 */
#include "platform/ui/qt/picture_tool.h"

#include "platform/ui/core/resources.h"

#include <cstdlib>
#include <iostream>

namespace platform {

std::optional<std::filesystem::path> StartPictureTool(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: " << argv[0] << " <folder>\n";
        return std::nullopt;
    }
    // The 0 keeps a value already set, so the user's own platform wins.
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    if (const char* source = std::getenv("TESSARO_SOURCE_DIR"))
        SetResourceFolder(std::filesystem::path(source) / "resources");
    return std::filesystem::path(argv[1]);
}

} // namespace platform
