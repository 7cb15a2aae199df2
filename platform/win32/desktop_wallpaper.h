#pragma once

// The desktop's wallpaper: the picture's path and its display style (0
// centred, 1 tiled, 2 stretched), as the shell's desktop object reads and
// sets them. Kept in a small file of the user's configuration folder
// ($XDG_CONFIG_HOME, else ~/.config: "tessaro/desktop-wallpaper"), its first
// line the style and its second the path, in UTF-8.

#include <filesystem>
#include <string>

namespace platform {

// False when the file exists but cannot be read; no file is no wallpaper
// (an empty path, style 0).
bool GetDesktopWallpaper(std::u16string& path, int& style);
// Replaces the file as a whole (a new file renamed over the old); false
// when it cannot be written.
bool SetDesktopWallpaper(const std::u16string& path, int style);

std::filesystem::path DesktopWallpaperFile();

} // namespace platform
