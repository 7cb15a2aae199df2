/*
 * Runs the wallpaper functions against a temporary configuration folder: first with nothing
 * stored, then with a symbolic link in the file's place, then with a folder that refuses writes.
 * The steps build on each other, since the last one expects the wallpaper stored by the second.
 */
#include "platform/win32/desktop_wallpaper.h"

#include "testing/files/scoped_environment.h"
#include "testing/files/temporary_folder.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {

TEST(DesktopWallpaper, KeepsPathAndStyleAndReplacesALinkInsteadOfWritingThroughIt) {
    tvn::testfiles::TemporaryFolder folder;
    tvn::testfiles::ScopedEnvironment environment;
    environment.Set("XDG_CONFIG_HOME", folder.Narrow("config"));
    // Both start with other values, so the first read has to reset them to pass.
    std::u16string path = u"x";
    int style = 5;
    // None set yet: no wallpaper.
    ASSERT_TRUE(platform::GetDesktopWallpaper(path, style));
    EXPECT_EQ(path, u"");
    EXPECT_EQ(style, 0);

    const std::filesystem::path victim = folder.Write("victim", "keep");
    std::filesystem::create_directories(folder.path() / "config/tessaro");
    // A write through this link would change the victim's text, which the check for "keep" would
    // catch.
    std::filesystem::create_symlink(victim, folder.path() / "config/tessaro/desktop-wallpaper");
    // The ë is one UTF-16 unit but two bytes in UTF-8, so the round trip tests the conversion too.
    ASSERT_TRUE(platform::SetDesktopWallpaper(u"/home/zoë/Pictures/sea view.bmp", 2));
    EXPECT_EQ(tvn::testfiles::ReadWholeFile(victim), "keep");
    ASSERT_TRUE(platform::GetDesktopWallpaper(path, style));
    EXPECT_EQ(path, u"/home/zoë/Pictures/sea view.bmp");
    EXPECT_EQ(style, 2);
    EXPECT_EQ(platform::DesktopWallpaperFile(), folder.path() / "config/tessaro/desktop-wallpaper");

    // A folder that cannot be written: the wallpaper stays as it was.
    ::chmod((folder.path() / "config/tessaro").c_str(), 0500);
    // Root may write despite mode 0500, so a refusal is expected only where access confirms it.
    if (::access((folder.path() / "config/tessaro").c_str(), W_OK) != 0) {
        EXPECT_FALSE(platform::SetDesktopWallpaper(u"/other.bmp", 1));
    }
    ::chmod((folder.path() / "config/tessaro").c_str(), 0700);
    ASSERT_TRUE(platform::GetDesktopWallpaper(path, style));
    EXPECT_EQ(path, u"/home/zoë/Pictures/sea view.bmp");
}

} // namespace
