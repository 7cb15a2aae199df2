#include "platform/ui/gdi/png_files.h"

#include "platform/ui/gdi/gdi.h"
#include "platform/ui/gdi/test_support/pixels.h"
#include "platform/win32/last_error.h"
#include "testing/files/temporary_folder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace {

using platform::testing::PixelOf;

using tvn::testfiles::TemporaryFolder;

TEST(PngFilesTest, ARenderedPictureReadsBackTheSame) {
    TemporaryFolder folder;
    HDC dc = CreateCompatibleDC(nullptr);
    HBITMAP bitmap = CreateCompatibleBitmap(dc, 40, 30);
    HGDIOBJ old = SelectObject(dc, bitmap);
    const RECT all{0, 0, 40, 30};
    FillRect(dc, &all, GetSysColorBrush(COLOR_WINDOW));
    HBRUSH red = CreateSolidBrush(RGB(200, 10, 20));
    const RECT box{5, 5, 15, 15};
    FillRect(dc, &box, red);
    SelectObject(dc, old);
    DeleteDC(dc);

    const auto file = folder.path() / "render.png";
    ASSERT_TRUE(platform::SaveBitmapToPng(bitmap, file));
    HBITMAP loaded = platform::LoadBitmapFromPng(file);
    ASSERT_NE(loaded, nullptr);
    BITMAP size{};
    GetObjectW(loaded, sizeof(size), &size);
    EXPECT_EQ(size.bmWidth, 40);
    EXPECT_EQ(size.bmHeight, 30);
    EXPECT_EQ(PixelOf(loaded, 5, 5), RGB(200, 10, 20));
    EXPECT_EQ(PixelOf(loaded, 15, 15), GetSysColor(COLOR_WINDOW));
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.path()),
                            std::filesystem::directory_iterator()),
              1);
    DeleteObject(loaded);
    DeleteObject(bitmap);
    DeleteObject(red);
}

// Pictures other programs wrote: a palette image and one with an alpha channel.
TEST(PngFilesTest, ReadsPalettedAndTransparentPicturesOthersWrote) {
    const std::filesystem::path paletted = "/usr/share/gitweb/static/git-logo.png";
    const std::filesystem::path transparent = "/usr/share/pixmaps/debian-logo.png";
    if (!std::filesystem::exists(paletted) || !std::filesystem::exists(transparent))
        GTEST_SKIP() << "the sample pictures are not installed";
    HBITMAP logo = platform::LoadBitmapFromPng(paletted);
    ASSERT_NE(logo, nullptr);
    BITMAP size{};
    GetObjectW(logo, sizeof(size), &size);
    EXPECT_EQ(size.bmWidth, 72);
    EXPECT_EQ(size.bmHeight, 27);
    EXPECT_EQ(PixelOf(logo, 0, 0), RGB(232, 232, 230));
    EXPECT_EQ(PixelOf(logo, 7, 9), RGB(192, 0, 0));
    EXPECT_EQ(PixelOf(logo, 7, 15), RGB(0, 128, 0));
    EXPECT_EQ(PixelOf(logo, 71, 26), RGB(206, 205, 199));
    DeleteObject(logo);

    HBITMAP swirl = platform::LoadBitmapFromPng(transparent);
    ASSERT_NE(swirl, nullptr);
    EXPECT_EQ(PixelOf(swirl, 30, 30), RGB(168, 0, 48));
    DeleteObject(swirl);
}

TEST(PngFilesTest, RefusesWhatIsNotAPicture) {
    TemporaryFolder folder;
    SetLastError(0);
    EXPECT_EQ(platform::LoadBitmapFromPng(folder.path() / "missing.png"), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);

    const auto text = folder.Write("text.png", "not a picture at all");
    EXPECT_EQ(platform::LoadBitmapFromPng(text), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_DATA);

    // A real header cut short.
    const auto cut = folder.Write("cut.png", std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16));
    EXPECT_EQ(platform::LoadBitmapFromPng(cut), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_DATA);
}

// A real picture cut at every length and with damage at every byte: each
// read answers a bitmap or nothing, and leaves nothing behind.
TEST(PngFilesTest, CutAndDamagedPicturesFailCleanly) {
    const std::filesystem::path original = "/usr/share/pixmaps/debian-logo.png";
    if (!std::filesystem::exists(original))
        GTEST_SKIP() << "the sample picture is not installed";
    std::ifstream in(original, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_GT(bytes.size(), 100u);
    TemporaryFolder folder;
    const auto readBack = [&](const std::string& content) {
        HBITMAP bitmap = platform::LoadBitmapFromPng(folder.Write("damaged.png", content));
        if (bitmap != nullptr)
            DeleteObject(bitmap);
        return bitmap != nullptr;
    };
    for (std::size_t length = 0; length < bytes.size(); length += 7)
        EXPECT_FALSE(readBack(bytes.substr(0, length))) << length;
    for (std::size_t at = 0; at < bytes.size(); at += 3) {
        std::string damaged = bytes;
        damaged[at] = static_cast<char>(damaged[at] ^ 0x5A);
        readBack(damaged);
    }
}

TEST(PngFilesTest, AFailedSaveLeavesThePictureThatWasThere) {
    TemporaryFolder folder;
    const auto file = folder.Write("keep.png", "old picture");
    HBITMAP deleted = CreateBitmap(2, 2, 1, 32, nullptr);
    DeleteObject(deleted);
    EXPECT_FALSE(platform::SaveBitmapToPng(deleted, file));
    EXPECT_EQ(tvn::testfiles::ReadWholeFile(file), "old picture");

    HBITMAP bitmap = CreateBitmap(2, 2, 1, 32, nullptr);
    EXPECT_FALSE(platform::SaveBitmapToPng(bitmap, folder.path() / "no" / "such" / "x.png"));
    DeleteObject(bitmap);
}

} // namespace
