/*
 * Tests the layout helpers together with MFCContainer, using real windows whose places are read
 * back with WindowRectInParent. The window tests share a dialog moved to 400 x 300, on which their
 * expected edges rest. The remaining tests need no dialog: they change the simulated screen, the
 * time zone or a plain variable, and those that alter shared settings put them back before they
 * end.
 */
#include "tessaro/ui/framework/layout_utilities.h"

#include "tessaro/ui/framework/mfc_container.h"

#include "platform/ui/core/test_support/sample_resources.h"
#include "platform/ui/core/window.h"
#include "platform/ui/core/window_tree.h"
#include "platform/ui/gdi/system_metrics.h"
#include "platform/ui/mfc/cdialog.h"
#include "platform/ui/mfc/test_support/test_driver.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <string>

namespace {

using platform::testing::TestDriver;

constexpr UINT PlainTemplate = 118;

// The rectangle holds edges, not sizes, so width and height are worked out here. For a child
// window the menu argument carries the control id, by which GetDlgItem finds it later.
HWND AddStatic(HWND parent, int id, RECT rect) {
    return CreateWindowExW(0, u"Static", u"", WS_CHILD | WS_VISIBLE, rect.left, rect.top, rect.right - rect.left,
                           rect.bottom - rect.top, parent, reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)),
                           nullptr, nullptr);
}

RECT PlaceOf(HWND window) {
    RECT rect{};
    WindowRectInParent(window, rect);
    return rect;
}

class LayoutTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The resources have to be in place before Create, which builds the dialog from a template
        // id.
        ASSERT_TRUE(platform::testing::UseRepositoryResources());
        ASSERT_TRUE(dialog_.Create(PlainTemplate));
        // The anchoring test expects right edges at 400 - 10 = 390 and bottom edges at 300 - 10 =
        // 290, so changing this size changes its numbers.
        dialog_.MoveWindow(0, 0, 400, 300);
        dialog_.ShowWindow(SW_SHOW);
    }
    void TearDown() override {
        dialog_.DestroyWindow();
        platform::ResetSystemMetrics();
    }
    // A modeless page as the container's pages are: a child dialog of its own.
    HWND Page(RECT rect) {
        HWND page = AddStatic(dialog_.GetSafeHwnd(), 0, rect);
        // Hidden at first, so that a page found visible later must have been shown by the
        // container.
        ShowWindow(page, SW_HIDE);
        return page;
    }

    TestDriver driver_;
    CDialog dialog_{PlainTemplate};
};

TEST_F(LayoutTest, TheContainerPlacesItsChildByMode) {
    struct Case {
        int mode;
        int childWidth;
        RECT expected; // the frame runs from 20, 30 to 420, 230
    };
    // Filling keeps 5 pixels free on the left and right of the frame, from 20 + 5 = 25 to 420 - 5
    // = 415, which leaves 390. A page 300 wide is centred by (390 - 300) / 2 = 45, while one 395
    // wide does not fit and stays at 25. The offset mode puts the page 25 to the right of and 25
    // below the corner (25, 30) at its own size.
    const Case cases[] = {
        {ContainerFill, 300, {25, 30, 415, 230}},
        {ContainerCentred, 300, {25 + 45, 30, 25 + 45 + 300, 80}},
        {ContainerCentred, 395, {25, 30, 25 + 395, 80}},
        {ContainerOffset, 300, {50, 55, 350, 105}},
    };
    for (const Case& entry : cases) {
        // Each case gets a new page, since the fill mode also changes a page's size.
        HWND page = Page(RECT{0, 0, entry.childWidth, 50});
        MFCContainer container(&dialog_, 20, 30, 420, 230);
        EXPECT_EQ(container.SetChildDialog(CWnd::FromHandle(page), entry.mode), 0);
        const RECT placed = PlaceOf(page);
        EXPECT_EQ(placed.left, entry.expected.left) << entry.mode << " " << entry.childWidth;
        EXPECT_EQ(placed.top, entry.expected.top) << entry.mode;
        EXPECT_EQ(placed.right, entry.expected.right) << entry.mode << " " << entry.childWidth;
        EXPECT_EQ(placed.bottom, entry.expected.bottom) << entry.mode;
        EXPECT_TRUE(IsWindowVisible(page));
        EXPECT_EQ(GetParent(page), dialog_.GetSafeHwnd());
        DestroyWindow(page);
    }
}

TEST_F(LayoutTest, ReplacingTheChildLeavesOnlyTheNewOneInTheFrame) {
    HWND first = Page(RECT{0, 0, 100, 50});
    HWND second = Page(RECT{0, 0, 100, 50});
    HWND third = Page(RECT{0, 0, 100, 50});
    MFCContainer container(&dialog_, 0, 0, 200, 100);
    container.SetChildDialog(CWnd::FromHandle(first), ContainerFill);
    container.SetChildDialog(CWnd::FromHandle(second), ContainerFill);
    container.SetChildDialog(CWnd::FromHandle(third), ContainerFill);
    EXPECT_FALSE(IsWindowVisible(first));
    EXPECT_FALSE(IsWindowVisible(second));
    EXPECT_TRUE(IsWindowVisible(third));
    // Hiding alone would not pass here: a replaced page must also have left the dialog's window
    // tree.
    EXPECT_FALSE(IsChild(dialog_.GetSafeHwnd(), first));
    EXPECT_FALSE(IsChild(dialog_.GetSafeHwnd(), second));
    EXPECT_TRUE(IsChild(dialog_.GetSafeHwnd(), third));

    // No new child: the old one only goes out of view and stays recorded.
    container.SetChildDialog(nullptr, ContainerFill);
    EXPECT_FALSE(IsWindowVisible(third));
    EXPECT_EQ(container.GetChild(), CWnd::FromHandle(third));
    container.SetFrameRect(10, 10, 110, 60);
    // The hidden page still follows the frame, to 10 + 5 = 15.
    EXPECT_EQ(PlaceOf(third).left, 15);

    // A child destroyed behind the container's back is simply replaced.
    DestroyWindow(first);
    container.SetChildDialog(CWnd::FromHandle(second), ContainerFill);
    EXPECT_TRUE(IsWindowVisible(second));
    // Replaced pages are no longer children of the dialog, so destroying the dialog would not take
    // them along.
    DestroyWindow(second);
    DestroyWindow(third);
}

TEST_F(LayoutTest, AnItemIsAnchoredToTheRightOrBottomEdge) {
    struct Case {
        bool right;
        bool stretch;
        RECT expected;
    };
    // The item starts 100 wide and 20 high at (10, 20). Moving keeps its size and changes one
    // coordinate, while stretching keeps its top-left corner.
    const Case cases[] = {
        {true, false, {290, 20, 390, 40}},
        {true, true, {10, 20, 390, 40}},
        {false, false, {10, 270, 110, 290}},
        {false, true, {10, 20, 110, 290}},
    };
    for (const Case& entry : cases) {
        // Created anew for each case, because the previous call has moved or resized the item.
        HWND item = AddStatic(dialog_.GetSafeHwnd(), 77, RECT{10, 20, 110, 40});
        if (entry.right)
            AnchorDlgItemRight(&dialog_, 77, 10, entry.stretch);
        else
            AnchorDlgItemBottom(&dialog_, 77, 10, entry.stretch);
        const RECT placed = PlaceOf(item);
        EXPECT_EQ(placed.left, entry.expected.left) << entry.right << entry.stretch;
        EXPECT_EQ(placed.top, entry.expected.top) << entry.right << entry.stretch;
        EXPECT_EQ(placed.right, entry.expected.right) << entry.right << entry.stretch;
        EXPECT_EQ(placed.bottom, entry.expected.bottom) << entry.right << entry.stretch;
        DestroyWindow(item);
    }
    // Missing items and dialogs are left alone.
    AnchorDlgItemRight(&dialog_, 999, 10, true);
    // No expectation follows these calls; the check is that they return.
    AnchorDlgItemBottom(nullptr, 77, 10, true);
    RedrawDlgItemArea(nullptr, 77);
    RedrawDlgItemArea(&dialog_, 999);
}

TEST(LayoutDisplayTest, SmallScreensAndDenseDisplaysNeedRescaling) {
    struct Case {
        int width;
        int height;
        int dpi;
        bool small;
        bool large;
        bool above96;
    };
    // 1024 x 600 is small by its height alone, 97 dots are above 96 without being large fonts, and
    // 120 dots are both.
    const Case cases[] = {
        {800, 600, 96, true, false, false},   {1024, 600, 96, true, false, false},
        {1024, 768, 96, false, false, false}, {1024, 768, 97, false, false, true},
        {1920, 1080, 120, false, true, true},
    };
    for (const Case& entry : cases) {
        platform::SetScreenSize(entry.width, entry.height);
        platform::SetDotsPerInch(entry.dpi);
        EXPECT_EQ(IsSmallScreen(), entry.small) << entry.width << "x" << entry.height;
        EXPECT_EQ(IsLargeFonts(), entry.large) << entry.dpi;
        EXPECT_EQ(IsAbove96Dpi(), entry.above96) << entry.dpi;
        EXPECT_EQ(IsDialogRescaleNeeded(), entry.small || entry.large || entry.above96);
    }
    // The screen size and density belong to the platform layer and not to this test, so they would
    // carry over into later tests.
    platform::ResetSystemMetrics();
}

TEST(LayoutConversionTest, DatesAfter2037AreKeptAndInvalidOnesRefused) {
    const char* savedZone = std::getenv("TZ");
    // Copied into a string, because the pointer from getenv may no longer hold the old value after
    // setenv.
    const std::string saved = savedZone != nullptr ? savedZone : "";
    // The conversion works in local time, so the expected seconds hold only in a fixed zone.
    setenv("TZ", "UTC", 1);
    tzset();
    struct Case {
        COleDateTime date;
        int result;
        std::int64_t time;
    };
    // The 2040 value exceeds 2147483647, the largest signed 32-bit number, while the 2037 one
    // still fits below it.
    const Case cases[] = {
        {{2040, 3, 15, 0, 0, 0, true}, 0, 2215382400},
        {{2037, 1, 1, 0, 0, 0, true}, 0, 2114380800},
        {{2026, 7, 1, 12, 0, 0, true}, 0, 1782907200},
        {{2026, 7, 1, 12, 0, 0, false}, InvalidDateTime, -1},
    };
    for (const Case& entry : cases) {
        // Starts at -1, the value the invalid case expects to find untouched.
        std::int64_t time = -1;
        EXPECT_EQ(OleDateTimeToTime64(entry.date, &time, true), entry.result) << entry.date.year;
        EXPECT_EQ(time, entry.time) << entry.date.year;
    }
    if (savedZone != nullptr)
        setenv("TZ", saved.c_str(), 1);
    else
        unsetenv("TZ");
    tzset();
}

TEST(LayoutConversionTest, NarrowTextIsUtf8BothWays) {
    // The text covers UTF-8 sequences of one to four bytes; its last character takes two UTF-16
    // units.
    const std::u16string wide = u"Zoë 東京 \U0001F600";
    std::string narrow;
    EXPECT_EQ(CStringToString(wide, &narrow), 0);
    EXPECT_EQ(narrow, "Zo\xC3\xAB \xE6\x9D\xB1\xE4\xBA\xAC \xF0\x9F\x98\x80");
    std::u16string back;
    EXPECT_EQ(StringToCString(narrow, &back), 0);
    EXPECT_EQ(back, wide);
    std::u16string copy;
    EXPECT_EQ(CStringToWString(wide, &copy), 0);
    EXPECT_EQ(copy, wide);
    EXPECT_EQ(WStringToCString(u"", &copy), 0);
    EXPECT_TRUE(copy.empty());
}

TEST(LayoutDiskTest, FreeSpaceIsReadOrLeftAsTheCallerSetIt) {
    std::uint64_t free = 0;
    const std::filesystem::path folder = std::filesystem::temp_directory_path();
    const std::string folderText = folder.string();
    // Widening the path byte by byte gives proper UTF-16 as long as the path is ASCII.
    EXPECT_EQ(GetDiskFreeBytes(std::u16string(folderText.begin(), folderText.end()), &free), 0);
    EXPECT_GT(free, 0u);
    // The result is 0 on failure too, so only a recognisable preset can show that nothing was
    // written.
    std::uint64_t untouched = 12345;
    EXPECT_EQ(GetDiskFreeBytes(u"/no/such/folder/here", &untouched), 0);
    EXPECT_EQ(untouched, 12345u);
}

} // namespace
