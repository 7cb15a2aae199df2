/*
 * Plays movies in an animation control under a clock that the tests advance by hand, and checks
 * the frame painted after each tick. The fixture's parent is a recording window, so the start and
 * stop notifications can be read back from its log. The painted frame is worked out from the
 * source rectangle of the single BitBlt that a repaint makes. The movies are strips of square
 * frames side by side, found through the resource folder.
 */
#include "platform/ui/mfc/canimate_ctrl.h"

#include "platform/ui/core/message_ids.h"
#include "platform/ui/core/resources.h"
#include "platform/ui/core/test_support/recording_window.h"
#include "platform/ui/core/test_support/sample_resources.h"
#include "platform/ui/core/window.h"
#include "platform/ui/core/window_tree.h"
#include "platform/ui/gdi/gdi.h"
#include "platform/ui/gdi/png_files.h"
#include "platform/ui/gdi/window_surfaces.h"
#include "platform/ui/mfc/test_support/test_driver.h"
#include "platform/ui/mfc/test_support/window_checks.h"
#include "platform/win32/last_error.h"
#include "testing/files/temporary_folder.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <vector>

namespace {

using platform::testing::MessageLog;
using platform::testing::Repaint;
using platform::testing::TestDriver;
using tvn::testfiles::TemporaryFolder;

// The repository's moving pictures: 8 frames of 32 x 32, and 12 of 48 x 48.
constexpr UINT SmallMovie = 656;
constexpr int SmallFrames = 8;
constexpr UINT LargeMovie = 9002;
constexpr int MovieControl = 30;
// 100 wide and 80 high, larger than a frame of either movie, so a control that resizes itself can
// be told from one that keeps its place.
constexpr RECT MoviePlace{5, 5, 105, 85};

class CAnimateCtrlTest : public ::testing::Test {
protected:
    CAnimateCtrlTest() {
        parentWindow_ = platform::testing::CreateRecordingWindow(parentLog_, nullptr, WS_VISIBLE);
        parent_.Attach(parentWindow_);
    }
    ~CAnimateCtrlTest() override {
        // The CWnd lets go of the handle before the window is destroyed, since the fixture made
        // the window itself and parent_ outlives this destructor's body.
        parent_.Detach();
        DestroyWindow(parentWindow_);
    }

    // The left edge, in the strip, of the frame the control paints now.
    int PaintedFrame(CAnimateCtrl& control, int side) {
        const platform::DrawLog calls = Repaint(driver_, control);
        // Anything but one lone BitBlt answers -1, which also stands for a control with nothing to
        // paint. Otherwise a source left edge of 96 with a side of 32 means frame 3.
        if (calls.size() != 1 || calls[0].function != "BitBlt")
            return -1;
        return calls[0].sourceRect.left / side;
    }

    // The animation notifications the parent got, in order.
    std::vector<WORD> Notifications() {
        std::vector<WORD> codes;
        // The log holds all that the parent received, so it is narrowed to WM_COMMAND from this
        // control; the notification code is in the high word.
        for (const auto& message : parentLog_.Messages())
            if (message.message == WM_COMMAND && LOWORD(message.wParam) == MovieControl)
                codes.push_back(HIWORD(message.wParam));
        return codes;
    }

    TestDriver driver_;
    MessageLog parentLog_;
    HWND parentWindow_ = nullptr;
    CWnd parent_;
};

TEST_F(CAnimateCtrlTest, APlayingMovieStepsAFrameEachTickAndStartsOverAtTheEnd) {
    ASSERT_TRUE(platform::testing::UseRepositoryResources());
    CAnimateCtrl control;
    ASSERT_TRUE(control.Create(WS_VISIBLE, MoviePlace, &parent_, MovieControl));
    ASSERT_TRUE(control.Open(SmallMovie));
    RECT size{};
    control.GetClientRect(&size);
    EXPECT_EQ(size.right, 32); // the control takes a frame's size
    EXPECT_EQ(size.bottom, 32);
    EXPECT_FALSE(control.IsPlaying());
    EXPECT_EQ(PaintedFrame(control, 32), 0);

    // An end of 0xFFFF stands for the last frame, and a repeat of -1 plays until stopped.
    ASSERT_TRUE(control.Play(0, 0xFFFF, static_cast<UINT>(-1)));
    EXPECT_TRUE(control.IsPlaying());
    // Two ticks past a full round show the wrap: tick 8 paints frame 0 again, and ticks 9 and 10
    // paint frames 1 and 2.
    for (int tick = 1; tick <= SmallFrames + 2; ++tick) {
        driver_.AdvanceClock(MovieFrameMilliseconds);
        EXPECT_EQ(PaintedFrame(control, 32), tick % SmallFrames) << "tick " << tick;
    }
    // Time stands still between ticks.
    driver_.AdvanceClock(MovieFrameMilliseconds - 1);
    // One millisecond short of the next tick, the picture is still frame 2.
    EXPECT_EQ(PaintedFrame(control, 32), (SmallFrames + 2) % SmallFrames);

    EXPECT_TRUE(control.Stop());
    EXPECT_FALSE(control.IsPlaying());
    // Five frame times pass after the stop without a step, so stopping keeps the current frame and
    // does not rewind.
    driver_.AdvanceClock(5 * MovieFrameMilliseconds);
    EXPECT_EQ(PaintedFrame(control, 32), (SmallFrames + 2) % SmallFrames);
    EXPECT_EQ(Notifications(), (std::vector<WORD>{ACN_START, ACN_STOP}));
}

TEST_F(CAnimateCtrlTest, ARepeatCountPlaysTheRangeThatOftenThenStops) {
    ASSERT_TRUE(platform::testing::UseRepositoryResources());
    CAnimateCtrl control;
    ASSERT_TRUE(control.Create(WS_VISIBLE, MoviePlace, &parent_, MovieControl));
    ASSERT_TRUE(control.Open(SmallMovie));
    ASSERT_TRUE(control.Play(2, 4, 2)); // frames 2, 3, 4, 2, 3, 4
    // The first entry is taken before the clock moves, because Play shows the starting frame at
    // once. The eight ticks then make nine entries.
    std::vector<int> shown{PaintedFrame(control, 32)};
    for (int tick = 0; tick < 8; ++tick) {
        driver_.AdvanceClock(MovieFrameMilliseconds);
        shown.push_back(PaintedFrame(control, 32));
    }
    // The sixth entry ends the second round; the ticks after it leave frame 4 standing.
    EXPECT_EQ(shown, (std::vector<int>{2, 3, 4, 2, 3, 4, 4, 4, 4}));
    EXPECT_FALSE(control.IsPlaying());
    EXPECT_EQ(Notifications(), (std::vector<WORD>{ACN_START, ACN_STOP}));

    // A range past the last frame, or backwards, is refused.
    EXPECT_FALSE(control.Play(0, SmallFrames, 1));
    EXPECT_FALSE(control.Play(5, 4, 1));
}

TEST_F(CAnimateCtrlTest, AnAutoPlayingCentredControlKeepsItsSizeAndPlaysAtOnce) {
    ASSERT_TRUE(platform::testing::UseRepositoryResources());
    CAnimateCtrl control;
    ASSERT_TRUE(control.Create(WS_VISIBLE | ACS_AUTOPLAY | ACS_CENTER, MoviePlace, &parent_,
                               MovieControl));
    ASSERT_TRUE(control.Open(LargeMovie));
    // ACS_AUTOPLAY starts the movie from Open, with no call to Play.
    EXPECT_TRUE(control.IsPlaying());
    RECT size{};
    control.GetClientRect(&size);
    // With ACS_CENTER the control keeps its 100 by 80 and centres the frame inside, where without
    // it the window shrinks to the frame.
    EXPECT_EQ(size.right, 100);
    EXPECT_EQ(size.bottom, 80);
    driver_.AdvanceClock(MovieFrameMilliseconds);
    const platform::DrawLog calls = Repaint(driver_, control);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].rect.left, 26); // (100 - 48) / 2
    EXPECT_EQ(calls[0].rect.top, 16);  // (80 - 48) / 2
    // One tick has passed, so the source is the second 48-pixel frame of the strip.
    EXPECT_EQ(calls[0].sourceRect.left, 48);

    // Closing stops it and leaves nothing to paint; destroying a playing control is clean.
    EXPECT_TRUE(control.Close());
    EXPECT_FALSE(control.IsPlaying());
    EXPECT_EQ(PaintedFrame(control, 48), -1);
    ASSERT_TRUE(control.Open(LargeMovie));
    EXPECT_TRUE(control.DestroyWindow());
    // Lets a frame time pass after the window is gone, when a timer left behind would come due.
    driver_.AdvanceClock(MovieFrameMilliseconds);
}

TEST_F(CAnimateCtrlTest, AMissingOrMalformedMovieIsRefusedAndNothingPlays) {
    CAnimateCtrl control;
    ASSERT_TRUE(control.Create(WS_VISIBLE | ACS_AUTOPLAY, MoviePlace, &parent_, MovieControl));
    // Cleared first, so that the code read after Open was set by it.
    SetLastError(0);
    EXPECT_FALSE(control.Open(4242));
    EXPECT_EQ(GetLastError(), ERROR_RESOURCE_NAME_NOT_FOUND);
    EXPECT_FALSE(control.IsPlaying());
    // With no movie open, even a range that is otherwise valid is refused.
    EXPECT_FALSE(control.Play(0, 0xFFFF, 1));
    // A picture whose width is not a whole number of square frames is refused.
    TemporaryFolder folder;
    std::filesystem::create_directories(folder.path() / "movies");
    // Frames are squares as high as the strip: 50 by 20 makes two frames with 10 pixels left over.
    const std::vector<std::uint32_t> pixels(50 * 20, 0x336699);
    HBITMAP strip = CreateBitmap(50, 20, 1, 32, pixels.data());
    ASSERT_TRUE(platform::SaveBitmapToPng(strip, folder.path() / "movies" / "77.png"));
    DeleteObject(strip);
    // The resource folder is shared by the whole process, so the old one is put back for the tests
    // that follow.
    const auto previous = platform::ResourceFolder();
    platform::SetResourceFolder(folder.path());
    SetLastError(0);
    EXPECT_FALSE(control.Open(77));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_DATA);
    platform::SetResourceFolder(previous);
    // The control was made with ACS_AUTOPLAY, so an empty list shows that a refused movie does not
    // start, not even briefly.
    EXPECT_EQ(Notifications(), std::vector<WORD>{});
}

} // namespace
