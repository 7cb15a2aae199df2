#include "platform/ui/gdi/gif_files.h"

#include "platform/ui/gdi/gdi.h"
#include "platform/ui/gdi/gdi_object.h"
#include "platform/ui/gdi/gdi_object_table.h"
#include "platform/ui/gdi/png_files.h"
#include "platform/win32/last_error.h"
#include "testing/files/source_path.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <vector>

namespace {

std::vector<std::uint8_t> ReadFixture(const char* name) {
    std::ifstream in(tvn::testfiles::SourcePath(std::string("platform/ui/gdi/test_data/") + name), std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::shared_ptr<platform::BitmapObject> Pixels(HBITMAP bitmap) {
    return platform::FindGdiObjectOf<platform::BitmapObject>(reinterpret_cast<HGDIOBJ>(bitmap));
}

// ImageMagick's own reading of the same GIF, written as PNG, is the reference.
TEST(GifFiles, PicturesReadAsTheToolThatMadeThemReadsThem) {
    for (const char* name : {"rose", "rose_interlaced"}) {
        const auto gif = ReadFixture((std::string(name) + ".gif").c_str());
        HBITMAP read = platform::LoadBitmapFromGif(gif.data(), gif.size());
        ASSERT_NE(read, nullptr) << name;
        HBITMAP reference = platform::LoadBitmapFromPng(
            tvn::testfiles::SourcePath(std::string("platform/ui/gdi/test_data/") + name + ".png"));
        ASSERT_NE(reference, nullptr) << name;
        const auto ours = Pixels(read);
        const auto theirs = Pixels(reference);
        ASSERT_EQ(ours->width, 70);
        ASSERT_EQ(ours->height, 46);
        ASSERT_EQ(theirs->width, ours->width);
        int differing = 0;
        for (std::size_t at = 0; at < ours->pixels.size(); ++at)
            differing += (ours->pixels[at] | 0xFF000000u) != (theirs->pixels[at] | 0xFF000000u);
        EXPECT_EQ(differing, 0) << name;
        DeleteObject(read);
        DeleteObject(reference);
    }
}

TEST(GifFiles, TheFirstImageIsReadAtItsOwnSizeAndPlace) {
    auto gif = ReadFixture("placed_frames.gif");
    POINT place{-1, -1};
    HBITMAP read = platform::LoadBitmapFromGif(gif.data(), gif.size(), &place);
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(Pixels(read)->width, 10);
    EXPECT_EQ(Pixels(read)->height, 8);
    EXPECT_EQ(place.x, 0);
    EXPECT_EQ(Pixels(read)->At(4, 4) & 0xFFFFFFu, 0xFFFFFFu);
    DeleteObject(read);

    gif = ReadFixture("three_frames.gif");
    read = platform::LoadBitmapFromGif(gif.data(), gif.size());
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(Pixels(read)->At(7, 5), 0xFFFF0000u);
    DeleteObject(read);
}

TEST(GifFiles, CutOrDamagedDataIsRefusedWithoutReadingPastIt) {
    const auto whole = ReadFixture("rose.gif");
    // Every cut before the image's data is complete fails; none reads past the end
    // (the data is copied to a buffer of exactly that size, so a sanitizer or the heap sees it).
    for (std::size_t size = 0; size < whole.size(); size += 7) {
        std::vector<std::uint8_t> cut(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(size));
        HBITMAP read = platform::LoadBitmapFromGif(cut.data(), cut.size());
        if (size < whole.size() - 2) {
            EXPECT_EQ(read, nullptr) << size;
            EXPECT_EQ(GetLastError(), ERROR_INVALID_DATA);
        }
        if (read)
            DeleteObject(read);
    }
    // A header that claims a picture larger than any screen is refused before pixels are taken.
    std::vector<std::uint8_t> huge = whole;
    const std::size_t descriptor = 13 + 3 * 256 + 8; // header, table, graphic control extension
    ASSERT_EQ(huge[descriptor], 0x2C);
    huge[descriptor + 5] = huge[descriptor + 6] = huge[descriptor + 7] = huge[descriptor + 8] = 0xFF;
    EXPECT_EQ(platform::LoadBitmapFromGif(huge.data(), huge.size()), nullptr);
    const std::uint8_t notGif[] = "GIF90a\x01\x00\x01\x00\x00\x00\x00\x2C";
    EXPECT_EQ(platform::LoadBitmapFromGif(notGif, sizeof notGif), nullptr);
    EXPECT_EQ(platform::LoadBitmapFromGif(nullptr, 0), nullptr);
}

// Codes written low bit first, as the image data holds them, in sub-blocks of 255.
std::vector<std::uint8_t> OneRowGif(int width, const std::vector<std::pair<int, int>>& codes) {
    std::vector<std::uint8_t> packed;
    std::uint32_t bits = 0;
    int count = 0;
    for (const auto& [code, size] : codes) {
        bits |= static_cast<std::uint32_t>(code) << count;
        count += size;
        while (count >= 8) {
            packed.push_back(static_cast<std::uint8_t>(bits));
            bits >>= 8;
            count -= 8;
        }
    }
    if (count > 0)
        packed.push_back(static_cast<std::uint8_t>(bits));
    std::vector<std::uint8_t> gif{'G', 'I', 'F', '8', '9', 'a', static_cast<std::uint8_t>(width),
                                  static_cast<std::uint8_t>(width >> 8), 1, 0, 0x80, 0, 0, 255, 0, 0, 0, 0, 255,
                                  0x2C, 0, 0, 0, 0, static_cast<std::uint8_t>(width),
                                  static_cast<std::uint8_t>(width >> 8), 1, 0, 0, 2};
    for (std::size_t at = 0; at < packed.size(); at += 255) {
        const std::size_t length = std::min<std::size_t>(255, packed.size() - at);
        gif.push_back(static_cast<std::uint8_t>(length));
        gif.insert(gif.end(), packed.begin() + static_cast<std::ptrdiff_t>(at),
                   packed.begin() + static_cast<std::ptrdiff_t>(at + length));
    }
    gif.push_back(0);
    gif.push_back(0x3B);
    return gif;
}

TEST(GifFiles, ACodeTableThatFillsUpKeepsDecodingWithTheLongestCodes) {
    // Clear (4), then colour 0 over and over: every code adds an entry "0 0" until all
    // 4096 are taken; codes go on at 12 bits and the last entry still reads as two pixels.
    std::vector<std::pair<int, int>> codes{{4, 3}};
    int next = 6;
    int size = 3;
    int pixels = 0;
    for (int code = 0; code < 4200; ++code) {
        codes.push_back({0, size});
        ++pixels;
        if (code > 0 && next < 4096) {
            ++next;
            if (next == (1 << size) && size < 12)
                ++size;
        }
    }
    ASSERT_EQ(size, 12);
    codes.push_back({4095, 12});
    pixels += 2;
    codes.push_back({5, 12});
    // One pixel more than the data gives stays transparent.
    const auto gif = OneRowGif(pixels + 1, codes);
    HBITMAP read = platform::LoadBitmapFromGif(gif.data(), gif.size());
    ASSERT_NE(read, nullptr);
    const auto bitmap = Pixels(read);
    for (int x = 0; x < pixels; ++x)
        ASSERT_EQ(bitmap->At(x, 0), 0xFFFF0000u) << x;
    EXPECT_EQ(bitmap->At(pixels, 0), 0u);
    DeleteObject(read);

    // A code past the table's end, or one naming a string before any was read, is damage.
    for (const auto& bad : std::vector<std::vector<std::pair<int, int>>>{{{4, 3}, {0, 3}, {7, 3}, {5, 3}},
                                                                         {{4, 3}, {6, 3}, {5, 3}}}) {
        const auto damaged = OneRowGif(8, bad);
        EXPECT_EQ(platform::LoadBitmapFromGif(damaged.data(), damaged.size()), nullptr);
    }
}

} // namespace
