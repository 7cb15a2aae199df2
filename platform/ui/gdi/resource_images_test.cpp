/*
 * Loads pictures through the public functions and checks the sizes, colours, error codes and
 * handles that come back. For each test the fixture points the process-wide resource folder at a
 * temporary one, fills it with small pictures and a damaged file, and resets the system metrics.
 * Tests that need special metrics or colours set them after that, and TearDown restores the folder
 * and the defaults. The tables of cases name each row with SCOPED_TRACE, so a failure tells which
 * one broke.
 */
#include "platform/ui/gdi/resource_images.h"

#include "platform/ui/core/resources.h"
#include "platform/ui/gdi/gdi.h"
#include "platform/ui/gdi/test_support/pixels.h"
#include "platform/ui/gdi/icons.h"
#include "platform/ui/gdi/png_files.h"
#include "platform/ui/gdi/system_metrics.h"
#include "platform/win32/last_error.h"
#include "testing/files/temporary_folder.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

using platform::testing::PixelOf;

using tvn::testfiles::TemporaryFolder;

constexpr int Plain = 100;     // 4 x 2, every colour loading may change
constexpr int Wide = 101;      // 60 x 20
constexpr int Damaged = 102;   // not a PNG
constexpr int Missing = 4242;

// The cast keeps the id within the 16 bits that a resource id may use.
LPCWSTR Id(int id) {
    return MAKEINTRESOURCEW(static_cast<WORD>(id));
}

// Reads the size from the bitmap itself, or from an icon's colour bitmap; a handle that is no icon
// gives 0 x 0. GetIconInfo hands out bitmaps that its caller owns, so both are deleted, but only
// after GetObjectW has read the colour one. The image itself stays with the caller.
SIZE SizeOf(HANDLE image, UINT type) {
    HBITMAP bitmap = static_cast<HBITMAP>(image);
    ICONINFO info{};
    if (type == IMAGE_ICON) {
        if (!GetIconInfo(static_cast<HICON>(image), &info))
            return {};
        bitmap = info.hbmColor;
    }
    BITMAP description{};
    GetObjectW(bitmap, sizeof(description), &description);
    if (type == IMAGE_ICON) {
        DeleteObject(info.hbmColor);
        DeleteObject(info.hbmMask);
    }
    return {description.bmWidth, description.bmHeight};
}

class ResourceImagesTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Saved before the change below, so that TearDown can put it back.
        previous_ = platform::ResourceFolder();
        platform::SetResourceFolder(folder_.path());
        std::filesystem::create_directories(folder_.path() / "bitmaps");
        std::filesystem::create_directories(folder_.path() / "icons");
        // Rows of 0x00RRGGBB: magenta ground (the top-left), the three greys, red.
        Write("bitmaps", Plain, 4, 2,
              {0xFF00FF, 0x808080, 0xC0C0C0, 0xDFDFDF, 0xFF00FF, 0xFF0000, 0xFF0000, 0xFF0000});
        // The same id as the bitmap above but in the other folder, so only the type asked for
        // decides which is loaded. All 8 pixels are blue.
        Write("icons", Plain, 4, 2, std::vector<std::uint32_t>(8, 0x0000FF));
        Write("bitmaps", Wide, 60, 20, std::vector<std::uint32_t>(1200, 0x00FF00));
        // The file exists but holds no PNG data, so loading gets past the lookup and fails in
        // decoding, which has another error code than a missing file.
        std::ofstream(folder_.path() / "bitmaps" / (std::to_string(Damaged) + ".png")) << "GIF89a";
        // Clears metrics and colours set earlier in the process, so each test starts from the
        // defaults.
        platform::ResetSystemMetrics();
    }
    void TearDown() override {
        platform::SetResourceFolder(previous_);
        platform::ResetSystemMetrics();
    }

    // `pixels` must hold width * height values, row by row from the top, because CreateBitmap
    // reads that many at 32 bits each.
    void Write(const char* kind, int id, int width, int height,
               const std::vector<std::uint32_t>& pixels) {
        HBITMAP bitmap = CreateBitmap(width, height, 1, 32, pixels.data());
        ASSERT_TRUE(platform::SaveBitmapToPng(
            bitmap, folder_.path() / kind / (std::to_string(id) + ".png")));
        DeleteObject(bitmap);
    }

    TemporaryFolder folder_;
    std::filesystem::path previous_;
};

TEST_F(ResourceImagesTest, APictureLoadsAtItsOwnSizeOrTheSizeAsked) {
    // The two values differ from each other and from the default of 32, so a swapped or ignored
    // metric shows up.
    platform::SetSystemMetric(SM_CXICON, 48);
    platform::SetSystemMetric(SM_CYICON, 40);
    struct Case {
        const char* what;
        UINT type;
        int id, width, height;
        UINT flags;
        SIZE expected;
    };
    // Width and height fall back one by one: asking for 0 x 50 of the 60 x 20 picture gives 60 x
    // 50. LR_DEFAULTSIZE changes only icons, and only where no size is asked for, so the 16 x 16
    // icon stays 16 x 16.
    const Case cases[] = {
        {"own size", IMAGE_BITMAP, Wide, 0, 0, 0, {60, 20}},
        {"a height only keeps the own width", IMAGE_BITMAP, Wide, 0, 50, 0, {60, 50}},
        {"a width only keeps the own height", IMAGE_BITMAP, Wide, 30, 0, 0, {30, 20}},
        {"both scaled", IMAGE_BITMAP, Wide, 30, 10, 0, {30, 10}},
        {"the default size is an icon's", IMAGE_BITMAP, Wide, 0, 0, LR_DEFAULTSIZE, {60, 20}},
        {"icon at its own size", IMAGE_ICON, Plain, 0, 0, 0, {4, 2}},
        {"icon at the system's size", IMAGE_ICON, Plain, 0, 0, LR_DEFAULTSIZE, {48, 40}},
        {"icon at the size asked", IMAGE_ICON, Plain, 16, 16, LR_DEFAULTSIZE, {16, 16}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        HANDLE image = LoadImageW(nullptr, Id(c.id), c.type, c.width, c.height, c.flags);
        ASSERT_NE(image, nullptr);
        const SIZE size = SizeOf(image, c.type);
        EXPECT_EQ(size.cx, c.expected.cx);
        EXPECT_EQ(size.cy, c.expected.cy);
        // No case uses LR_SHARED, so each image belongs to the test, which frees it with the call
        // that fits its type.
        if (c.type == IMAGE_ICON)
            EXPECT_TRUE(DestroyIcon(static_cast<HICON>(image)));
        else
            EXPECT_TRUE(DeleteObject(image));
    }
}

TEST_F(ResourceImagesTest, AMissingOrUnreadablePictureIsRefusedWithItsReason) {
    struct Case {
        const char* what;
        LPCWSTR name;
        UINT type;
        int width;
        DWORD error;
    };
    const Case cases[] = {
        {"no such bitmap", Id(Missing), IMAGE_BITMAP, 0, ERROR_RESOURCE_NAME_NOT_FOUND},
        {"no such icon", Id(Missing), IMAGE_ICON, 0, ERROR_RESOURCE_NAME_NOT_FOUND},
        {"not a picture", Id(Damaged), IMAGE_BITMAP, 0, ERROR_INVALID_DATA},
        {"a name, not an id", u"LOGO", IMAGE_BITMAP, 0, ERROR_RESOURCE_NAME_NOT_FOUND},
        {"an unknown kind", Id(Plain), 7, 0, ERROR_INVALID_PARAMETER},
        {"a negative size", Id(Plain), IMAGE_BITMAP, -1, ERROR_INVALID_PARAMETER},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Cleared for each case, so a code left by the previous one cannot pass for this one's.
        SetLastError(0);
        // LR_SHARED takes the cases that get as far as a file through the shared map too, where a
        // failure must also come back as null.
        EXPECT_EQ(LoadImageW(nullptr, c.name, c.type, c.width, 0, LR_SHARED), nullptr);
        EXPECT_EQ(GetLastError(), c.error);
    }
    EXPECT_EQ(LoadBitmapW(nullptr, Id(Missing)), nullptr);
    EXPECT_EQ(LoadIconW(nullptr, Id(Missing)), nullptr);
}

TEST_F(ResourceImagesTest, LoadingMapsTheGreysAndTheGroundColourWhenAsked) {
    // Every channel of every colour has its own value, so mixed-up channels or colours cannot
    // match by chance.
    platform::SetSystemColor(COLOR_3DSHADOW, RGB(1, 2, 3));
    platform::SetSystemColor(COLOR_3DFACE, RGB(4, 5, 6));
    platform::SetSystemColor(COLOR_3DLIGHT, RGB(7, 8, 9));
    platform::SetSystemColor(COLOR_WINDOW, RGB(10, 11, 12));
    struct Case {
        const char* what;
        UINT flags;
        COLORREF expected[4]; // the first row
    };
    // Each flag changes only its own colours: the 3-D mapping leaves the magenta ground alone, and
    // the transparent mapping leaves the greys.
    const Case cases[] = {
        {"as drawn", LR_DEFAULTCOLOR,
         {RGB(255, 0, 255), RGB(128, 128, 128), RGB(192, 192, 192), RGB(223, 223, 223)}},
        {"3-D colours", LR_LOADMAP3DCOLORS,
         {RGB(255, 0, 255), RGB(1, 2, 3), RGB(4, 5, 6), RGB(7, 8, 9)}},
        {"transparent ground", LR_LOADTRANSPARENT,
         {RGB(10, 11, 12), RGB(128, 128, 128), RGB(192, 192, 192), RGB(223, 223, 223)}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        HBITMAP bitmap = static_cast<HBITMAP>(LoadImageW(nullptr, Id(Plain), IMAGE_BITMAP, 0, 0, c.flags));
        ASSERT_NE(bitmap, nullptr);
        for (int x = 0; x < 4; ++x)
            EXPECT_EQ(PixelOf(bitmap, x, 0), c.expected[x]) << "x " << x;
        // This pixel is magenta as well, which shows that the ground colour is replaced wherever
        // it occurs and not just in the corner.
        EXPECT_EQ(PixelOf(bitmap, 0, 1), (c.flags & LR_LOADTRANSPARENT) != 0 ? RGB(10, 11, 12)
                                                                             : RGB(255, 0, 255));
        // Red is neither the ground colour nor a mapped grey, so it stays in every case.
        EXPECT_EQ(PixelOf(bitmap, 1, 1), RGB(255, 0, 0));
        DeleteObject(bitmap);
    }
}

TEST_F(ResourceImagesTest, AShrunkPictureAveragesThePixelsItCovers) {
    // The two left columns: magenta over magenta, grey 128 over red.
    HBITMAP bitmap = static_cast<HBITMAP>(LoadImageW(nullptr, Id(Plain), IMAGE_BITMAP, 2, 1, 0));
    ASSERT_NE(bitmap, nullptr);
    // The + 2 is half of the 4 pixels covered, for rounding. Red is (893 + 2) / 4 = 223, green
    // (128 + 2) / 4 = 32 and blue (638 + 2) / 4 = 160.
    EXPECT_EQ(PixelOf(bitmap, 0, 0), RGB((255 * 2 + 128 + 255 + 2) / 4, (128 + 2) / 4,
                                         (255 * 2 + 128 + 2) / 4));
    DeleteObject(bitmap);
}

TEST_F(ResourceImagesTest, ASharedPictureIsOneHandleUntilItsUserDeletesIt) {
    HANDLE first = LoadImageW(nullptr, Id(Wide), IMAGE_BITMAP, 0, 50, LR_SHARED);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(LoadImageW(nullptr, Id(Wide), IMAGE_BITMAP, 0, 50, LR_SHARED), first);
    // The size is part of the key, so another height is another shared picture.
    HANDLE otherSize = LoadImageW(nullptr, Id(Wide), IMAGE_BITMAP, 0, 40, LR_SHARED);
    EXPECT_NE(otherSize, first);

    // Without LR_SHARED the same picture and size give a handle of the caller's own, and deleting
    // it leaves the shared one alone.
    HANDLE own = LoadImageW(nullptr, Id(Wide), IMAGE_BITMAP, 0, 50, 0);
    EXPECT_NE(own, first);
    DeleteObject(own);

    // The map still holds this handle afterwards; the next load must notice that its image is gone
    // and read the file again.
    ASSERT_TRUE(DeleteObject(first));
    HANDLE again = LoadImageW(nullptr, Id(Wide), IMAGE_BITMAP, 0, 50, LR_SHARED);
    ASSERT_NE(again, nullptr);
    // The height shows that a live image came back; whether the handle has a new value is left
    // open.
    EXPECT_EQ(SizeOf(again, IMAGE_BITMAP).cy, 50);

    HICON icon = LoadIconW(nullptr, Id(Plain));
    ASSERT_NE(icon, nullptr);
    EXPECT_EQ(LoadIconW(nullptr, Id(Plain)), icon);
    // The icon's file is only 4 wide, so a match shows that the system size was used.
    EXPECT_EQ(SizeOf(icon, IMAGE_ICON).cx, GetSystemMetrics(SM_CXICON));
}

} // namespace
