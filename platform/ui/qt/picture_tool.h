#pragma once

// What the tools that draw the windows into pictures share at their start.

#include <filesystem>
#include <optional>

namespace platform {

// Reads the one argument, the folder the pictures go to (a usage line on the error
// stream and none when it is missing), has the presenter draw offscreen unless
// QT_QPA_PLATFORM names a display, and takes the repository's resources when
// TESSARO_SOURCE_DIR names the repository.
std::optional<std::filesystem::path> StartPictureTool(int argc, char** argv);

} // namespace platform
