/*
 * Stores the wallpaper's style and path as two lines of a per-user file and reads them back. Both
 * directions take the file's place from DesktopWallpaperFile, which reads the environment on every
 * call, so a changed variable counts from the next call on.
 */
#include "platform/win32/desktop_wallpaper.h"

#include "platform/text/encoding.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace platform {

std::filesystem::path DesktopWallpaperFile() {
    const char* config = std::getenv("XDG_CONFIG_HOME");
    std::filesystem::path folder;
    if (config && *config)
        folder = config;
    else if (const char* home = std::getenv("HOME"))
        folder = std::filesystem::path(home) / ".config";
    return folder / "tessaro" / "desktop-wallpaper";
}

bool GetDesktopWallpaper(std::u16string& path, int& style) {
    path.clear();
    style = 0;
    const std::filesystem::path file = DesktopWallpaperFile();
    std::error_code error;
    // A missing file leaves error clear and answers true with the defaults set above; a check that
    // itself fails sets error and answers false.
    if (!std::filesystem::exists(file, error))
        return !error;
    std::ifstream in(file, std::ios::binary);
    std::string styleLine;
    std::string pathLine;
    if (!in || !std::getline(in, styleLine))
        return false;
    std::getline(in, pathLine);
    style = std::atoi(styleLine.c_str());
    path = Utf8ToUtf16(pathLine);
    return true;
}

bool SetDesktopWallpaper(const std::u16string& path, int style) {
    const std::filesystem::path file = DesktopWallpaperFile();
    std::error_code error;
    std::filesystem::create_directories(file.parent_path(), error);
    // Lies beside the target so that the rename stays within one folder; the process id keeps two
    // processes off the same temporary name, for example desktop-wallpaper.1234.new.
    const std::filesystem::path written = file.string() + "." + std::to_string(::getpid()) + ".new";
    {
        std::ofstream out(written, std::ios::binary | std::ios::trunc);
        out << style << '\n' << Utf16ToUtf8(path) << '\n';
        // Buffered output can fail as late as the flush, so the stream is tested after it and
        // before the old file is replaced.
        out.flush();
        if (!out) {
            std::filesystem::remove(written, error);
            return false;
        }
    }
    // A link at the file's place is replaced, never written through.
    if (std::rename(written.c_str(), file.c_str()) != 0) {
        std::filesystem::remove(written, error);
        return false;
    }
    return true;
}

} // namespace platform
