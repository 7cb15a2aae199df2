/*
 * Drives the skin kit through its public calls against one recording window, checking return
 * values, recorded error codes, system colours, the messages that reach the window and the drawing
 * calls that reach a recording device context. Tests that need a running kit start it themselves,
 * either with no skin or with a default skin loaded at once. The kit and the system colours
 * outlive a single test, so the fixture stops the kit and resets the metrics after each one.
 * Expected colours and object names come from the skins in the resources folder, so a change to
 * those skins must be matched here.
 */
#include "platform/ui/kits/skin_kit.h"

#include "platform/ui/controls/flat_look.h"
#include "platform/ui/controls/test_support/window_driver.h"
#include "platform/ui/core/menu.h"
#include "platform/ui/core/message_ids.h"
#include "platform/ui/core/message_queue.h"
#include "platform/ui/core/test_support/recording_window.h"
#include "platform/ui/core/window.h"
#include "platform/ui/core/window_tree.h"
#include "platform/ui/gdi/gdi.h"
#include "platform/ui/gdi/recording_dc.h"
#include "platform/ui/gdi/system_metrics.h"
#include "testing/files/temporary_folder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace platform::testing {
namespace {

using tvn::testfiles::TemporaryFolder;

// The highlight TOLVANEV9SKIN sets. It is expected both as the system highlight and as the HILITE
// colour of the object TolvaneColor.
constexpr COLORREF kSkinHighlight = RGB(0, 122, 135);

class SkinKitTest : public ::testing::Test {
protected:
    // The members are initialised before this body runs, so the window already exists when the
    // metrics are reset.
    SkinKitTest() { ResetSystemMetrics(); }
    ~SkinKitTest() override {
        // Stopping comes before the window is destroyed, so the kit takes its skin off a window
        // that still exists. The result is ignored because a test may have stopped the kit already
        // or never started it.
        SkinStop();
        if (window != nullptr)
            DestroyWindow(window);
        // Also reached when a failed ASSERT ends a test early, so changed colours do not leak into
        // the next one.
        ResetSystemMetrics();
    }

    // Counts the message in everything logged since the last log.Clear(); a test that wants the
    // effect of one action clears the log just before it.
    int Count(UINT message) const {
        const auto numbers = log.Numbers();
        return static_cast<int>(std::count(numbers.begin(), numbers.end(), message));
    }

    WindowDriver driver;
    MessageLog log;
    // Must stay declared after log, which its initialiser uses: members are built in order of
    // declaration and destroyed in reverse.
    HWND window = CreateRecordingWindow(log, nullptr, WS_VISIBLE);
};

TEST_F(SkinKitTest, NothingWorksBeforeTheKitStartsAndTheFailureIsRecorded) {
    EXPECT_FALSE(SkinLoadFromResource(nullptr, u"TOLVANEV9SKIN", u"SKIN"));
    EXPECT_EQ(SkinGetLastError(), SKIN_ERROR_NOT_STARTED);
    EXPECT_FALSE(SkinSetDialogSkin(window, u"DialogTolvane"));
    EXPECT_FALSE(SkinRegisterWindow(window));
    // A call that returns a handle reports failure as null, with the same recorded code as the
    // calls that return FALSE.
    EXPECT_EQ(SkinOpenObject(u"TolvaneColor"), nullptr);
    EXPECT_EQ(SkinGetLastError(), SKIN_ERROR_NOT_STARTED);
    EXPECT_FALSE(SkinIsLoaded());
}

TEST_F(SkinKitTest, ASkinGivesTheFlatLookItsColoursAndStoppingGivesThemBack) {
    // Read before any skin is loaded, so the later checks compare with the real system value and
    // not with a fixed number.
    const COLORREF before = GetSysColor(COLOR_HIGHLIGHT);
    ASSERT_TRUE(SkinStart(nullptr, u"IHM", nullptr, nullptr));
    EXPECT_FALSE(SkinIsLoaded());
    ASSERT_TRUE(SkinLoadFromResource(nullptr, u"TOLVANEV9SKIN", u"SKIN")) << SkinGetLastErrorText();
    EXPECT_EQ(SkinCurrentName(), u"TOLVANEV9SKIN");
    EXPECT_EQ(FlatColours::Current().highlight, kSkinHighlight);
    EXPECT_EQ(FlatColours::Current().face, RGB(246, 244, 238));

    // Another skin that leaves the highlight alone puts the system's back first.
    ASSERT_TRUE(SkinLoadFromResource(nullptr, u"SPLASH_SCREEN", u"SKIN"));
    EXPECT_EQ(GetSysColor(COLOR_HIGHLIGHT), before);
    // The highlight has to be changed again first: straight after SPLASH_SCREEN it is already the
    // system's, and the check after SkinStop would prove nothing.
    ASSERT_TRUE(SkinLoadFromResource(nullptr, u"TOLVANEV9SKIN", u"SKIN"));
    ASSERT_TRUE(SkinStop());
    EXPECT_EQ(GetSysColor(COLOR_HIGHLIGHT), before);
    EXPECT_FALSE(SkinIsLoaded());
}

TEST_F(SkinKitTest, ASkinThatDoesNotLoadKeepsTheOneInPlaceAndSaysWhy) {
    TemporaryFolder folder;
    const auto bad = folder.Write("bad.skin", "SKIN \"bad\"\nSYSCOLOR COLOR_WINDOW 1 2\n");
    ASSERT_TRUE(SkinStart(nullptr, u"IHM", u"TOLVANEV9SKIN", u"SKIN"));
    EXPECT_TRUE(SkinIsLoaded());
    EXPECT_FALSE(SkinLoadFromFile(folder.Wide("bad.skin").c_str()));
    EXPECT_EQ(SkinGetLastError(), SKIN_ERROR_BAD_SKIN_FILE);
    EXPECT_EQ(SkinGetLastErrorText(), "bad.skin: line 2: expected SYSCOLOR <COLOR_name> <red> <green> <blue>");
    EXPECT_FALSE(SkinLoadFromResource(nullptr, u"NOSUCHSKIN", u"SKIN"));
    EXPECT_EQ(SkinGetLastError(), SKIN_ERROR_NO_SUCH_SKIN);
    EXPECT_FALSE(SkinLoadFromResource(nullptr, MAKEINTRESOURCEW(4242), u"SKIN"));
    EXPECT_EQ(SkinGetLastError(), SKIN_ERROR_NO_SUCH_SKIN);
    // A name is a file name below the skins folder, never a path.
    EXPECT_FALSE(SkinLoadFromResource(nullptr, u"../skins/TOLVANEV9SKIN", u"SKIN"));
    // The path would lead back to a skin that exists, so this code shows that the name was refused
    // for its form and not for a missing file.
    EXPECT_EQ(SkinGetLastError(), SKIN_ERROR_BAD_ARGUMENT);
    // After four refused loads the skin given to SkinStart still has both its name and its colours
    // in place.
    EXPECT_EQ(SkinCurrentName(), u"TOLVANEV9SKIN");
    EXPECT_EQ(GetSysColor(COLOR_HIGHLIGHT), kSkinHighlight);
    // By number, as the plug-in loads its skins.
    ASSERT_TRUE(SkinLoadFromResource(nullptr, MAKEINTRESOURCEW(103), u"SKIN")) << SkinGetLastErrorText();
    // A skin loaded by number is named by the number's digits.
    EXPECT_EQ(SkinCurrentName(), u"103");
}

TEST_F(SkinKitTest, ARegisteredWindowHearsAtOnceAndAfterEachChangeUntilItLeaves) {
    ASSERT_TRUE(SkinStart(nullptr, u"IHM", nullptr, nullptr));
    ASSERT_TRUE(SkinRegisterWindow(window));
    // No skin is loaded yet; the registration itself sends this one.
    EXPECT_EQ(Count(WM_SKINCHANGE), 1);
    ASSERT_TRUE(SkinLoadFromResource(nullptr, u"TOLVANEV9SKIN", u"SKIN"));
    EXPECT_EQ(Count(WM_SKINCHANGE), 2);
    // A refused skin is no change.
    EXPECT_FALSE(SkinLoadFromResource(nullptr, u"NOSUCHSKIN", u"SKIN"));
    EXPECT_EQ(Count(WM_SKINCHANGE), 2);
    ASSERT_TRUE(SkinUnregisterWindow(window));
    ASSERT_TRUE(SkinLoadFromResource(nullptr, u"SPLASH_SCREEN", u"SKIN"));
    // This load succeeds, so the count stays at 2 only because the window is no longer registered.
    EXPECT_EQ(Count(WM_SKINCHANGE), 2);
    // A message of the window's own choosing.
    ASSERT_TRUE(SkinRegisterWindow(window, WM_USER + 7));
    EXPECT_EQ(Count(WM_USER + 7), 1);
}

TEST_F(SkinKitTest, AWindowWithASkinObjectPaintsItsBackgroundFromIt) {
    ASSERT_TRUE(SkinStart(nullptr, u"IHM", u"TOLVANEV9SKIN", u"SKIN"));
    EXPECT_FALSE(SkinSetDialogSkin(window, u"NoSuchObject"));
    EXPECT_EQ(SkinGetLastError(), SKIN_ERROR_NO_SUCH_OBJECT);
    ASSERT_TRUE(SkinSetDialogSkin(window, u"PLEASEWAIT"));
    EXPECT_EQ(SkinWindowSkin(window), u"PLEASEWAIT");

    RecordingDc dc;
    // The device context travels in wParam, and the answer 1 says that the background has been
    // erased.
    EXPECT_EQ(SendMessageW(window, WM_ERASEBKGND, reinterpret_cast<WPARAM>(dc.Handle()), 0), 1);
    auto fills = dc.CallsOf("FillRect");
    ASSERT_EQ(fills.size(), 1u);
    EXPECT_EQ(fills[0].color, RGB(214, 230, 232));
    // An object with a background picture draws the picture.
    ASSERT_TRUE(SkinSetWindowSkin(window, u"DialogTolvane"));
    dc.Clear();
    SendMessageW(window, WM_ERASEBKGND, reinterpret_cast<WPARAM>(dc.Handle()), 0);
    EXPECT_EQ(dc.CallsOf("StretchBlt").size(), 1u);
    // In pixels: the picture's paper at the top shading into mist at the bottom.
    RECT client{};
    GetClientRect(window, &client);
    // The recording device context only keeps calls, so real pixels are read back from a bitmap as
    // large as the client area.
    HDC raster = CreateCompatibleDC(nullptr);
    HBITMAP pixels = CreateCompatibleBitmap(raster, client.right, client.bottom);
    HGDIOBJ before = SelectObject(raster, pixels);
    SendMessageW(window, WM_ERASEBKGND, reinterpret_cast<WPARAM>(raster), 0);
    EXPECT_EQ(GetPixel(raster, client.right / 2, 0), RGB(246, 244, 238));
    // The bottom edge is exclusive, so the last row is client.bottom - 1.
    EXPECT_EQ(GetPixel(raster, client.right / 2, client.bottom - 1), RGB(214, 230, 232));
    // The bitmap has to be selected out of the device context before it can be deleted.
    SelectObject(raster, before);
    DeleteObject(pixels);
    DeleteDC(raster);
    // The window's own procedure still gets everything.
    log.Clear();
    SendMessageW(window, WM_USER + 1, 0, 0);
    EXPECT_EQ(Count(WM_USER + 1), 1);

    // Taken out of the skinning: its own drawing only.
    ASSERT_TRUE(SkinRemoveWindowSkin(window));
    EXPECT_EQ(SkinWindowSkin(window), u"");
    EXPECT_FALSE(SkinHasSkinnedScrollBars(window));
    dc.Clear();
    SendMessageW(window, WM_ERASEBKGND, reinterpret_cast<WPARAM>(dc.Handle()), 0);
    // The recording window draws nothing of its own here, so a single call would mean the skin
    // still paints.
    EXPECT_TRUE(dc.Calls().empty());
}

TEST_F(SkinKitTest, TakingOutAWindowAlreadyOutAsksForNoPaint) {
    ASSERT_TRUE(SkinStart(nullptr, u"IHM", u"TOLVANEV9SKIN", u"SKIN"));
    ASSERT_TRUE(SkinSetWindowSkin(window, u"DialogTolvane"));
    // Handles the paint that setting the skin asked for, so the count below covers the removal
    // alone.
    driver.RunUntilIdle();
    log.Clear();
    ASSERT_TRUE(SkinRemoveWindowSkin(window));
    driver.RunUntilIdle();
    EXPECT_EQ(Count(WM_PAINT), 1);
    // A window that takes a control out before every message, paints included, must not paint for ever.
    log.Clear();
    // Succeeds although the window has no skin left; what differs from the first removal is that
    // nothing is invalidated.
    ASSERT_TRUE(SkinRemoveWindowSkin(window));
    driver.RunUntilIdle();
    EXPECT_EQ(Count(WM_PAINT), 0);
}

// A window procedure gets no context argument, so the chained procedure and the test share these
// two globals.
WNDPROC chainedPrevious = nullptr;
int chainedCalls = 0;
LRESULT CALLBACK ChainedProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    ++chainedCalls;
    return CallWindowProcW(chainedPrevious, window, message, wParam, lParam);
}

TEST_F(SkinKitTest, AProcedurePutInFrontOfTheSkinsKeepsTheWindowsOwnReachableAfterStopping) {
    ASSERT_TRUE(SkinStart(nullptr, u"IHM", u"TOLVANEV9SKIN", u"SKIN"));
    ASSERT_TRUE(SkinSetDialogSkin(window, u"DialogTolvane"));
    // Installed after the skin, so the value returned is the procedure in place at that time.
    // ChainedProcedure keeps calling it after SkinStop, so it must go on passing messages to the
    // window's own procedure.
    chainedPrevious = reinterpret_cast<WNDPROC>(
        SetWindowLongPtrW(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&ChainedProcedure)));
    ASSERT_TRUE(SkinStop());
    log.Clear();
    // Both counts start here, leaving out whatever was sent while the kit was stopping.
    chainedCalls = 0;
    SendMessageW(window, WM_USER + 3, 0, 0);
    EXPECT_EQ(chainedCalls, 1);
    EXPECT_EQ(Count(WM_USER + 3), 1);
    // And nothing of the skin is painted any more.
    RecordingDc dc;
    SendMessageW(window, WM_ERASEBKGND, reinterpret_cast<WPARAM>(dc.Handle()), 0);
    EXPECT_TRUE(dc.Calls().empty());
    // Started again, the window takes a skin again through the same chain.
    ASSERT_TRUE(SkinStart(nullptr, u"IHM", u"TOLVANEV9SKIN", u"SKIN"));
    ASSERT_TRUE(SkinSetDialogSkin(window, u"PLEASEWAIT"));
    SendMessageW(window, WM_ERASEBKGND, reinterpret_cast<WPARAM>(dc.Handle()), 0);
    // The recorder was found empty just above, so this one fill comes from the newly set object.
    EXPECT_EQ(dc.CallsOf("FillRect").size(), 1u);
}

TEST_F(SkinKitTest, ObjectsGiveTheirColoursAndPicturesAndOutliveASkinChange) {
    ASSERT_TRUE(SkinStart(nullptr, u"IHM", u"TOLVANEV9SKIN", u"SKIN"));
    HSKINOBJECT colours = SkinOpenObject(u"TolvaneColor");
    ASSERT_NE(colours, nullptr);
    COLORREF colour = 0;
    ASSERT_TRUE(SkinGetColour(colours, u"HILITE", &colour));
    EXPECT_EQ(colour, kSkinHighlight);
    ASSERT_TRUE(SkinGetBackgroundColour(colours, &colour));
    EXPECT_EQ(colour, RGB(235, 213, 202));
    EXPECT_FALSE(SkinGetColour(colours, u"NOPE", &colour));

    HSKINOBJECT bar = SkinOpenObject(u"SkinOutlookBar");
    ASSERT_NE(bar, nullptr);
    // Both start at 1 so that a value the call failed to write cannot pass for a colour.
    COLORREF caption = 1;
    COLORREF selected = 1;
    ASSERT_TRUE(SkinGetCaptionColours(bar, &caption, &selected));
    EXPECT_EQ(caption, RGB(30, 44, 62));
    EXPECT_EQ(selected, RGB(255, 255, 255));
    ASSERT_TRUE(SkinGetCaptionColours(colours, &caption, &selected));
    // caption still held RGB(30, 44, 62) from the bar, so the 0 was written by this call: a
    // missing caption colour counts as success.
    EXPECT_EQ(caption, 0u);

    // The splash skin has no bar: the handle still draws what it had.
    ASSERT_TRUE(SkinLoadFromResource(nullptr, u"SPLASH_SCREEN", u"SKIN"));
    EXPECT_EQ(SkinOpenObject(u"SkinOutlookBar"), nullptr);
    RecordingDc dc;
    const RECT box{0, 0, 100, 26};
    ASSERT_TRUE(SkinDrawImage(bar, dc.Handle(), u"NormalFolder", &box));
    const auto blits = dc.CallsOf("StretchBlt");
    ASSERT_EQ(blits.size(), 1u);
    EXPECT_EQ(blits[0].rect.right, 100);
    // The source reaches to 120 and the target to 100, so the picture is scaled into the box and
    // not cut off at its edge.
    EXPECT_EQ(blits[0].sourceRect.right, 120);
    EXPECT_FALSE(SkinDrawImage(bar, dc.Handle(), u"NoSuchImage", &box));
    EXPECT_FALSE(SkinDrawImage(nullptr, dc.Handle(), u"NormalFolder", &box));
    // Still the one blit from before: neither refused call drew anything.
    EXPECT_EQ(dc.Calls().size(), 1u);
    SkinCloseObject(bar);
    SkinCloseObject(colours);
    // A closed handle is refused.
    EXPECT_FALSE(SkinDrawImage(bar, dc.Handle(), u"NormalFolder", &box));
}

TEST_F(SkinKitTest, PopupsWithImagesRegisterThePicturesAndDeliverTheCommand) {
    ASSERT_TRUE(SkinStart(nullptr, u"IHM", u"TOLVANEV9SKIN", u"SKIN"));
    HMENU menu = CreatePopupMenu();
    AppendMenuW(menu, MF_STRING, 32799, u"Exit");
    HIMAGELIST images = ImageList_Create(16, 16, ILC_COLOR32, 0, 1);
    // Pairs command 32799 with picture 13. The image list is created empty, so the test follows
    // the index only, not a drawn picture.
    const MenuImagePair table[] = {{32799, 13}};
    // Arranged before the tracking call, which is where the popup appears.
    driver.WhenPopupMenuAppears(32799);
    ASSERT_TRUE(SkinTrackPopupMenuWithImages(menu, 10, 10, window, table, 1, images));
    driver.RunUntilIdle();
    EXPECT_EQ(log.ParametersOf(WM_COMMAND), std::vector<WPARAM>{32799});
    const auto image = CMenuImages::ImageOf(32799);
    ASSERT_TRUE(image.has_value());
    EXPECT_EQ(image->index, 13);
    // The registered pictures outlive the popup, so they are dropped before the image list they
    // belong to is destroyed.
    CMenuImages::RemoveAll();
    ImageList_Destroy(images);
    DestroyMenu(menu);
}

} // namespace
} // namespace platform::testing
