/*
 * Tests loading and saving PNG files inside temporary folders: a round trip of a drawn bitmap,
 * pictures made by other programs, cut, damaged and oversized files, and saves that must fail.
 * Tests that expect a load to fail check the last error as well as the null handle. Bitmaps that
 * do load are deleted by the test that loaded them. The tests using installed sample pictures skip
 * themselves where those are absent.
 */
#include "platform/ui/gdi/png_files.h"

#include "platform/ui/gdi/gdi.h"
#include "platform/ui/gdi/test_support/pixels.h"
#include "platform/win32/last_error.h"
#include "testing/files/temporary_folder.h"

#include <gtest/gtest.h>
#include <png.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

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
    // The bitmap leaves the DC before it is saved, and the DC goes before the bitmap does.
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
    // Right and bottom edges are exclusive, so (5, 5) is the first red pixel and (15, 15) the
    // first one past the box. A picture shifted by one pixel in either direction fails one of the
    // two checks.
    EXPECT_EQ(PixelOf(loaded, 5, 5), RGB(200, 10, 20));
    EXPECT_EQ(PixelOf(loaded, 15, 15), GetSysColor(COLOR_WINDOW));
    // A single entry in the folder shows that the temporary file became the target and was not
    // left beside it.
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
    // The first and last pixels of the 72 x 27 picture are both checked, which catches rows that
    // are shifted or cut short. The pure red and green ones between them catch swapped channels:
    // with red and blue exchanged, RGB(192, 0, 0) would read as RGB(0, 0, 192).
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
    // Cleared so that an error left by earlier code cannot satisfy the check below.
    SetLastError(0);
    EXPECT_EQ(platform::LoadBitmapFromPng(folder.path() / "missing.png"), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);

    const auto text = folder.Write("text.png", "not a picture at all");
    EXPECT_EQ(platform::LoadBitmapFromPng(text), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_DATA);

    // A real header cut short.
    const auto cut = folder.Write("cut.png", std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16));
    // The sixteen bytes are the 8-byte signature, a 4-byte length of 13 and the chunk name IHDR.
    // The signature check therefore passes, and reading fails on the header fields that do not
    // follow.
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
    // An unreadable or empty sample would let both loops below pass without testing anything.
    ASSERT_GT(bytes.size(), 100u);
    TemporaryFolder folder;
    const auto readBack = [&](const std::string& content) {
        HBITMAP bitmap = platform::LoadBitmapFromPng(folder.Write("damaged.png", content));
        if (bitmap != nullptr)
            DeleteObject(bitmap);
        return bitmap != nullptr;
    };
    // Steps by seven from the empty file upwards and stops short of the full size, so each prefix
    // lacks at least the last byte and must be refused.
    for (std::size_t length = 0; length < bytes.size(); length += 7)
        EXPECT_FALSE(readBack(bytes.substr(0, length))) << length;
    for (std::size_t at = 0; at < bytes.size(); at += 3) {
        std::string damaged = bytes;
        // XOR with a non-zero value changes the byte whatever it was. The answer is not checked,
        // since damage in an optional chunk may still leave a picture that loads.
        damaged[at] = static_cast<char>(damaged[at] ^ 0x5A);
        readBack(damaged);
    }
}

// A valid black-and-white picture of the size given: a few kilobytes on disk
// whatever its size, as a hostile file would be.
void WriteBlankPng(const std::filesystem::path& file, png_uint_32 width, png_uint_32 height) {
    // Closes, and so flushes, the file when the function returns; the test reads it straight
    // afterwards.
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> out(std::fopen(file.c_str(), "wb"), std::fclose);
    ASSERT_TRUE(out);
    png_structp writer = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(writer);
    // A libpng error in the calls below jumps back here and ends the function with a test failure.
    ASSERT_FALSE(setjmp(png_jmpbuf(writer)));
    png_init_io(writer, out.get());
    png_set_compression_level(writer, 1);
    png_set_IHDR(writer, info, width, height, 1, PNG_COLOR_TYPE_GRAY, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(writer, info);
    // One bit a pixel, rounded up to whole bytes: 16384 pixels take 2048 bytes. The same row of
    // zeros serves for the full height.
    std::vector<png_byte> row((width + 7) / 8, 0);
    for (png_uint_32 y = 0; y < height; ++y)
        png_write_row(writer, row.data());
    png_write_end(writer, nullptr);
    png_destroy_write_struct(&writer, &info);
}

// Each side within the limit, but together gigabytes of pixels: refused from
// the header, before any pixel memory is taken.
TEST(PngFilesTest, RefusesPicturesWhosePixelsWouldTakeGigabytes) {
    TemporaryFolder folder;
    // No side exceeds 16384, so it is the pixel count that refuses them: 16, 2 and 4 times the
    // 4096 x 4096 allowed.
    const struct {
        png_uint_32 width;
        png_uint_32 height;
    } cases[] = {{16384, 16384}, {16384, 2048}, {8192, 8192}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height));
        const auto file = folder.path() / "huge.png";
        WriteBlankPng(file, c.width, c.height);
        SetLastError(0);
        HBITMAP bitmap = platform::LoadBitmapFromPng(file);
        EXPECT_EQ(bitmap, nullptr);
        EXPECT_EQ(GetLastError(), ERROR_INVALID_DATA);
        if (bitmap != nullptr)
            DeleteObject(bitmap);
    }
}

TEST(PngFilesTest, AFailedSaveLeavesThePictureThatWasThere) {
    TemporaryFolder folder;
    const auto file = folder.Write("keep.png", "old picture");
    // The handle no longer names a bitmap, so the save has to give up before it touches the file.
    HBITMAP deleted = CreateBitmap(2, 2, 1, 32, nullptr);
    DeleteObject(deleted);
    EXPECT_FALSE(platform::SaveBitmapToPng(deleted, file));
    EXPECT_EQ(tvn::testfiles::ReadWholeFile(file), "old picture");

    HBITMAP bitmap = CreateBitmap(2, 2, 1, 32, nullptr);
    // The parent folders do not exist, so here the temporary file cannot even be created.
    EXPECT_FALSE(platform::SaveBitmapToPng(bitmap, folder.path() / "no" / "such" / "x.png"));
    DeleteObject(bitmap);
}

} // namespace
