/*
 * Checks the GIF block walker on its own and the picture control through the pixels it paints. The
 * walker runs over sample files, shortened copies and hand-made bytes. The control tests create a
 * control in a frame window, load pictures from memory or from PNG strips written to a temporary
 * folder, and read colours back with WM_PRINTCLIENT. Frame times follow the driver's clock, which
 * the tests move by hand, but the player thread needs real time to notice; the tests therefore
 * advance the clock and then poll until the expected frame appears.
 */
#include "tessaro/ui/framework/picture_ex.h"

#include "platform/ui/controls/animate_control.h"
#include "platform/ui/core/message_queue.h"
#include "platform/ui/core/resources.h"
#include "platform/ui/core/test_support/sample_resources.h"
#include "platform/ui/core/window.h"
#include "platform/ui/core/window_tree.h"
#include "platform/ui/gdi/gdi.h"
#include "platform/ui/gdi/png_files.h"
#include "platform/ui/kits/test_support/kit_frame.h"
#include "platform/ui/mfc/test_support/test_driver.h"
#include "testing/files/source_path.h"
#include "testing/files/temporary_folder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

using platform::testing::KitFrame;
using platform::testing::TestDriver;

constexpr COLORREF Red = RGB(255, 0, 0);
constexpr COLORREF Lime = RGB(0, 255, 0);
constexpr COLORREF Blue = RGB(0, 0, 255);

std::vector<std::uint8_t> Gif(const char* name) {
    // Binary mode keeps the bytes as they are where text mode would translate line ends.
    std::ifstream in(tvn::testfiles::SourcePath(std::string("platform/ui/gdi/test_data/") + name), std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Waits in real time (at most ten seconds: a loaded machine) for the player thread to reach a state.
bool Eventually(const std::function<bool()>& condition) {
    for (int tries = 0; tries < 2000; ++tries) {
        if (condition())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // The state may have been reached during the last sleep.
    return condition();
}

class PictureExTest : public ::testing::Test {
protected:
    PictureExTest() {
        // The control starts at 1 x 1 pixel, so a window 70 wide after a load shows that loading
        // resized it.
        picture.Create(u"", WS_CHILD | WS_VISIBLE, RECT{5, 5, 6, 6}, &frame, 1000);
    }

    // The colour that painting puts at a point of the control.
    COLORREF Shown(POINT point) {
        HDC dc = CreateCompatibleDC(nullptr);
        // Large enough for the widest sample, which is 70 x 46; the points asked for have to lie
        // inside.
        HBITMAP bitmap = CreateCompatibleBitmap(dc, 80, 60);
        HGDIOBJ old = SelectObject(dc, bitmap);
        // Takes the same path as WM_PAINT from PaintTo on, without waiting for a paint message.
        picture.SendMessage(WM_PRINTCLIENT, reinterpret_cast<WPARAM>(dc), PRF_CLIENT);
        const COLORREF colour = GetPixel(dc, point.x, point.y);
        SelectObject(dc, old);
        DeleteObject(bitmap);
        DeleteDC(dc);
        return colour;
    }

    void ExpectEmpty(const std::string& what) {
        EXPECT_FALSE(picture.IsReady()) << what;
        EXPECT_EQ(picture.FrameCount(), 0u) << what;
        EXPECT_EQ(picture.PictureSize().cx, 0) << what;
        // Play also answers false when it starts an animation, so IsPlaying is needed to tell an
        // empty control from a running one.
        EXPECT_FALSE(picture.Play()) << what;
        EXPECT_FALSE(picture.IsPlaying()) << what;
    }

    TestDriver driver;
    KitFrame frame;
    // Declared last and so destroyed first: its player is joined while the frame window and the
    // driver still exist.
    CPictureEx picture;
};

TEST(GifWalker, FramesAreCutWithTheirPlaceDelayAndDisposal) {
    struct Expected {
        int left, top, width, height;
        // Hundredths of a second, as in the file. A 0 here is a delay that the file states; a
        // frame without a control block would have none.
        std::optional<int> delay;
        int disposal;
    };
    const struct {
        const char* file;
        std::vector<Expected> frames;
    } cases[] = {
        {"three_frames.gif", {{0, 0, 8, 6, 0, 0}, {0, 0, 8, 6, 10, 0}, {0, 0, 8, 6, 50, 0}}},
        {"placed_frames.gif", {{0, 0, 10, 8, 0, 0}, {3, 2, 4, 3, 20, 1}, {1, 5, 2, 2, 30, 2}}},
        {"rose.gif", {{0, 0, 70, 46, 0, 0}}},
    };
    for (const auto& entry : cases) {
        const auto data = Gif(entry.file);
        const auto layout = ReadGifLayout(data.data(), data.size());
        ASSERT_TRUE(layout) << entry.file;
        EXPECT_TRUE(GifEndsCleanly(data.data(), data.size(), layout->start)) << entry.file;
        ASSERT_EQ(CountGifFrames(data.data(), data.size(), layout->start), static_cast<int>(entry.frames.size()))
            << entry.file;
        // One offset runs through all the cuts, so a frame that ended in the wrong place would
        // spoil the ones after it.
        std::size_t offset = layout->start;
        for (const Expected& expected : entry.frames) {
            GifFrameCut cut;
            ASSERT_TRUE(CutGifFrame(data.data(), data.size(), layout->start, offset, cut)) << entry.file;
            EXPECT_EQ(cut.left, expected.left) << entry.file;
            EXPECT_EQ(cut.top, expected.top) << entry.file;
            EXPECT_EQ(cut.width, expected.width) << entry.file;
            EXPECT_EQ(cut.height, expected.height) << entry.file;
            EXPECT_EQ(cut.delay, expected.delay) << entry.file;
            EXPECT_EQ(cut.disposal, expected.disposal) << entry.file;
            // Each cut is a GIF of its own: the whole GIF's head, the frame, a trailer.
            EXPECT_TRUE(std::equal(data.begin(), data.begin() + static_cast<std::ptrdiff_t>(layout->start),
                                   cut.gif.begin()));
            EXPECT_EQ(cut.gif.back(), 0x3B);
            const auto own = ReadGifLayout(cut.gif.data(), cut.gif.size());
            ASSERT_TRUE(own);
            // Walking the cut again shows that it can be read without the rest of the file and
            // holds a single frame.
            EXPECT_EQ(CountGifFrames(cut.gif.data(), cut.gif.size(), own->start), 1);
        }
        GifFrameCut none;
        // After the last frame a further cut has to fail and leave the offset on the trailer,
        // which the next check relies on.
        EXPECT_FALSE(CutGifFrame(data.data(), data.size(), layout->start, offset, none)) << entry.file;
        EXPECT_EQ(GifBlockAt(data.data(), data.size(), offset), GifBlock::Trailer) << entry.file;
    }
}

TEST(GifWalker, EveryBlockLengthStaysInsideTheData) {
    // A graphic control extension whose image sub-block claims more bytes than remain.
    const auto whole = Gif("three_frames.gif");
    const auto layout = ReadGifLayout(whole.data(), whole.size());
    ASSERT_TRUE(layout);
    // Each size from the end of the head to one byte short of the whole file is tried, so the data
    // ends once at every place inside a block.
    for (std::size_t size = layout->start; size < whole.size(); ++size) {
        std::size_t offset = layout->start;
        while (SkipGifFrame(whole.data(), size, offset))
            ASSERT_LE(offset, size);
        const std::int64_t length = GifBlockLength(whole.data(), size, offset);
        if (length > 0) {
            // Compared with the whole file and not with `size`: the length of a graphic control
            // block is a fixed 8, even when the shortened data ends inside it. Staying within
            // `size` is what the walk above is held to.
            EXPECT_LE(offset + static_cast<std::size_t>(length), whole.size());
        }
        EXPECT_FALSE(GifEndsCleanly(whole.data(), size, layout->start)) << size;
    }
    // One byte less than the header and the screen descriptor take together.
    EXPECT_FALSE(ReadGifLayout(whole.data(), 12));
    // Long enough and with a trailer, so the version is the one reason to refuse it.
    const std::uint8_t otherVersion[] = {'G', 'I', 'F', '9', '0', 'a', 1, 0, 1, 0, 0, 0, 0, 0x3B};
    EXPECT_FALSE(ReadGifLayout(otherVersion, sizeof otherVersion));
}

TEST_F(PictureExTest, AStillGifIsDrawnAtOnceAndPlayAnswersTrue) {
    const auto data = Gif("rose.gif");
    ASSERT_TRUE(picture.LoadFromMemory(data.data(), data.size()));
    EXPECT_EQ(picture.PictureSize().cx, 70);
    EXPECT_EQ(picture.PictureSize().cy, 46);
    RECT window{};
    GetWindowRect(picture.m_hWnd, &window);
    EXPECT_EQ(window.right - window.left, 70);
    EXPECT_TRUE(picture.Play());
    EXPECT_FALSE(picture.IsPlaying());
    // A new canvas is filled with this colour, so another one in the middle shows that the still
    // was drawn.
    EXPECT_NE(Shown({35, 23}), GetSysColor(COLOR_MENU));
}

TEST_F(PictureExTest, FramesPlayForTheirDelayOnTheLayersClock) {
    const auto data = Gif("three_frames.gif");
    ASSERT_TRUE(picture.LoadFromMemory(data.data(), data.size()));
    ASSERT_EQ(picture.FrameCount(), 3u);
    // False is the answer for a started animation, not a failure.
    EXPECT_FALSE(picture.Play());
    Eventually([&] { return Shown({4, 3}) == Red; });
    ASSERT_EQ(Shown({4, 3}), Red);
    // Delays 0, 10 and 50 hundredths: 100, 100 and 500 ms; then the first frame again.
    const struct {
        std::uint64_t shownFor;
        COLORREF next;
    } steps[] = {{100, Lime}, {100, Blue}, {500, Red}, {100, Lime}};
    COLORREF showing = Red;
    for (const auto& step : steps) {
        // Stops 1 ms before the frame is due. The player looks at the clock at least every 5 ms or
        // so, and the 30 ms of real time that follow let a change made too early show up.
        driver.AdvanceClock(step.shownFor - 1);
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        EXPECT_EQ(Shown({4, 3}), showing) << "1 ms early";
        driver.AdvanceClock(1);
        // The player reads a frame's starting time before it draws it, so once the colour is seen
        // the clock may move again without shortening that frame.
        EXPECT_TRUE(Eventually([&] { return Shown({4, 3}) == step.next; })) << step.shownFor;
        showing = step.next;
    }
    picture.Stop();
}

TEST_F(PictureExTest, StopAndPlayGoOnWithTheFrameThatWasShowing) {
    const auto data = Gif("three_frames.gif");
    ASSERT_TRUE(picture.LoadFromMemory(data.data(), data.size()));
    picture.Play();
    ASSERT_TRUE(Eventually([&] { return Shown({4, 3}) == Red; }));
    driver.AdvanceClock(100);
    // Both are asked for because current_ moves on before the new frame is drawn; the index alone
    // could be right while the canvas still shows red.
    ASSERT_TRUE(Eventually([&] { return picture.CurrentFrame() == 1 && Shown({4, 3}) == Lime; }));
    picture.Stop();
    EXPECT_FALSE(picture.IsPlaying());
    // Time that passes while stopped moves nothing.
    driver.AdvanceClock(1000);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(picture.CurrentFrame(), 1u);
    EXPECT_EQ(Shown({4, 3}), Lime);
    picture.Play();
    ASSERT_TRUE(Eventually([&] { return picture.IsPlaying(); }));
    // Playing again gives the frame its full 100 ms, whatever part had passed before the stop: 99
    // ms keep it and one more ends it.
    driver.AdvanceClock(99);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(picture.CurrentFrame(), 1u);
    driver.AdvanceClock(1);
    EXPECT_TRUE(Eventually([&] { return picture.CurrentFrame() == 2 && Shown({4, 3}) == Blue; }));
    // A second Play while playing starts no second player.
    picture.Play();
    picture.Stop();
    EXPECT_FALSE(picture.IsPlaying());
}

TEST_F(PictureExTest, DisposalToTheBackgroundClearsTheFrameBeforeTheNext) {
    const auto data = Gif("placed_frames.gif");
    ASSERT_TRUE(picture.LoadFromMemory(data.data(), data.size()));
    picture.Play();
    ASSERT_TRUE(Eventually([&] { return Shown({0, 0}) == RGB(255, 255, 255); }));
    driver.AdvanceClock(100);
    ASSERT_TRUE(Eventually([&] { return Shown({3, 2}) == Red; }));
    // The red frame's delay of 20 hundredths.
    driver.AdvanceClock(200);
    ASSERT_TRUE(Eventually([&] { return Shown({1, 5}) == Blue; }));
    EXPECT_EQ(Shown({3, 2}), Red) << "the red frame is kept (no disposal)";
    // The blue frame's delay of 30 hundredths, after which the round starts again.
    driver.AdvanceClock(300);
    // The blue frame goes back to the background, and after the last frame all does.
    EXPECT_TRUE(Eventually([&] { return picture.CurrentFrame() == 0; }));
    picture.Stop();
    // The red frame was kept through the blue one, so it is the fill at the end of the round that
    // removes it.
    EXPECT_EQ(Shown({3, 2}), RGB(255, 255, 255));
}

TEST_F(PictureExTest, CutOrDamagedGifsLeaveTheControlEmpty) {
    const auto whole = Gif("three_frames.gif");
    const auto layout = ReadGifLayout(whole.data(), whole.size());
    ASSERT_TRUE(layout);
    // Cut anywhere before the trailer (the data is copied to exactly that size).
    for (std::size_t size = 0; size + 1 < whole.size(); ++size) {
        std::vector<std::uint8_t> cut(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(size));
        EXPECT_FALSE(picture.LoadFromMemory(cut.data(), cut.size())) << size;
        ExpectEmpty("cut at " + std::to_string(size));
    }
    const struct {
        const char* what;
        std::size_t at;
        std::uint8_t value;
    } damages[] = {
        {"no image block left", 0x2E, 0x3B},
        {"an unknown block", 0x41, 0x77},
        {"an unknown extension", 0x42, 0x55},
        {"a sub-block longer than the data", 0x39, 0xF0},
        {"a colour table past the end", 0x0A, 0xF7},
        {"a screen of 65535 x 65535", 0x07, 0xFF},
    };
    for (const auto& damage : damages) {
        auto data = whole;
        data[damage.at] = damage.value;
        // The screen size takes the four bytes 6 to 9, and a table entry changes just one. With
        // the other three set as well it claims 4,294,836,225 pixels, against a limit of
        // 16,777,216.
        if (damage.at == 0x07)
            data[0x06] = data[0x08] = data[0x09] = 0xFF;
        EXPECT_FALSE(picture.LoadFromMemory(data.data(), data.size())) << damage.what;
        ExpectEmpty(damage.what);
    }
    // A load that fails after a good one leaves nothing of the good one.
    ASSERT_TRUE(picture.LoadFromMemory(whole.data(), whole.size()));
    // The failing load comes while the player is running, so it also has to stop and join it
    // before the frames are deleted.
    picture.Play();
    EXPECT_FALSE(picture.LoadFromMemory(whole.data(), 20));
    ExpectEmpty("after a playing picture");
}

TEST_F(PictureExTest, AFrameReachingPastThePictureIsLeftOut) {
    auto data = Gif("three_frames.gif");
    // The second frame's image descriptor (at 0x49) claims 4000 x 4000 pixels.
    ASSERT_EQ(data[0x49], 0x2C);
    // 0x0FA0, low byte first, is 4000. The width is in bytes 5 and 6 of the descriptor, the height
    // in bytes 7 and 8.
    data[0x49 + 5] = data[0x49 + 7] = 0xA0;
    data[0x49 + 6] = data[0x49 + 8] = 0x0F;
    ASSERT_TRUE(picture.LoadFromMemory(data.data(), data.size()));
    // The first and the third frame: leaving one out does not end the load.
    EXPECT_EQ(picture.FrameCount(), 2u);
}

TEST_F(PictureExTest, AnAnimationLeftWithOneFrameIsDrawnAsAStill) {
    auto data = Gif("three_frames.gif");
    // The second and third frames (descriptors at 0x49 and 0x6A) claim 4000 x 4000 pixels.
    for (std::size_t at : {std::size_t{0x49}, std::size_t{0x6A}}) {
        // The offsets belong to this sample; if the file changes, the test stops here instead of
        // damaging some other byte.
        ASSERT_EQ(data[at], 0x2C);
        data[at + 5] = data[at + 7] = 0xA0;
        data[at + 6] = data[at + 8] = 0x0F;
    }
    ASSERT_TRUE(picture.LoadFromMemory(data.data(), data.size()));
    // Three frames were counted, so the data took the path of an animation, yet Play answers as
    // for a still because one frame is left.
    EXPECT_TRUE(picture.Play());
    EXPECT_FALSE(picture.IsPlaying());
    EXPECT_EQ(Shown({4, 3}), Red);
}

TEST_F(PictureExTest, AFewBytesOfFullSizeFramesClaimBoundedMemory) {
    // A 4096 x 4096 screen and four frames of that size, each a single pixel of
    // image data: decoded, every frame is a full-size bitmap of 64 MB.
    std::vector<std::uint8_t> data{'G', 'I', 'F', '8', '9', 'a', 0x00, 0x10, 0x00, 0x10, 0x80, 0, 0,
                                   0, 0, 0, 255, 0, 0};
    // Each turn adds 23 bytes: a graphic control block with a delay of 10 hundredths, an image
    // descriptor of 4096 x 4096, the code size and one short sub-block.
    for (int frame = 0; frame < 4; ++frame)
        data.insert(data.end(), {0x21, 0xF9, 0x04, 0x00, 0x0A, 0x00, 0x00, 0x00, 0x2C, 0, 0, 0, 0, 0x00, 0x10,
                                 0x00, 0x10, 0x00, 0x02, 0x02, 0x44, 0x01, 0x00});
    data.push_back(0x3B);
    // One such frame is 16,777,216 pixels and two are 33,554,432, exactly the share that a
    // picture's frames have; the third would pass it.
    ASSERT_TRUE(picture.LoadFromMemory(data.data(), data.size()));
    // The first two fill the share; the rest are left out.
    EXPECT_EQ(picture.FrameCount(), 2u);
    picture.Clear();
}

TEST_F(PictureExTest, RandomlyMutatedGifsLoadWholeOrNotAtAll) {
    // The fixed seed gives the same mutations on each run, so the file name and run number in a
    // failure lead back to the same data.
    std::mt19937 random(47);
    for (const char* name : {"three_frames.gif", "placed_frames.gif", "rose.gif"}) {
        const auto whole = Gif(name);
        for (int run = 0; run < 300; ++run) {
            auto data = whole;
            const int changes = 1 + static_cast<int>(random() % 4);
            for (int change = 0; change < changes; ++change)
                data[random() % data.size()] = static_cast<std::uint8_t>(random());
            // About one run in three is also cut short. The new size may be 0 but is always
            // smaller than the whole.
            if (random() % 3 == 0)
                data.resize(random() % data.size());
            // A mutation may leave the data loadable, so both answers are accepted. What fails the
            // test is a state in between: a refused load that leaves something behind, or a good
            // one that is not ready.
            if (picture.LoadFromMemory(data.data(), data.size())) {
                EXPECT_TRUE(picture.IsReady());
                EXPECT_GT(picture.PictureSize().cx, 0);
            } else {
                ExpectEmpty(std::string(name) + " run " + std::to_string(run));
            }
        }
    }
}

// The program's own moving pictures: one PNG strip of square frames, 100 ms each.
class PictureExMovieTest : public PictureExTest {
protected:
    PictureExMovieTest() { platform::SetResourceFolder(folder.path()); }
    // The resource folder is shared by the whole test program, so it must not go on pointing at
    // this test's temporary folder.
    ~PictureExMovieTest() override { platform::testing::UseRepositoryResources(); }

    // A strip of `colours.size()` frames, each `side` high and `width` wide in all.
    void WriteStrip(int id, int width, int side, const std::vector<COLORREF>& colours) {
        std::filesystem::create_directories(folder.path() / "movies");
        HDC dc = CreateCompatibleDC(nullptr);
        HBITMAP strip = CreateCompatibleBitmap(dc, width, side);
        HGDIOBJ old = SelectObject(dc, strip);
        for (std::size_t frame = 0; frame < colours.size(); ++frame) {
            HBRUSH brush = CreateSolidBrush(colours[frame]);
            // The areas are spaced by `side` and take no notice of `width`: with a width of 25 and
            // a side of 10 the third runs from 20 to 30 and is clipped at 25.
            const RECT area{static_cast<int>(frame) * side, 0, static_cast<int>(frame + 1) * side, side};
            FillRect(dc, &area, brush);
            DeleteObject(brush);
        }
        // The strip leaves the DC before it is saved and deleted.
        SelectObject(dc, old);
        ASSERT_TRUE(platform::SaveBitmapToPng(strip, folder.path() / "movies" / (std::to_string(id) + ".png")));
        DeleteObject(strip);
        DeleteDC(dc);
    }

    tvn::testfiles::TemporaryFolder folder;
};

TEST_F(PictureExMovieTest, AStripPlaysItsSquareFramesForATenthOfASecondEach) {
    WriteStrip(656, 30, 10, {Red, Lime, Blue});
    // Opened as the branding opens it, with the animation control's message.
    ASSERT_EQ(picture.SendMessage(ACM_OPENW, 0, reinterpret_cast<LPARAM>(MAKEINTRESOURCEW(656))), TRUE);
    ASSERT_EQ(picture.FrameCount(), 3u);
    EXPECT_EQ(picture.PictureSize().cx, 10);
    EXPECT_EQ(picture.PictureSize().cy, 10);
    EXPECT_FALSE(picture.Play());
    ASSERT_TRUE(Eventually([&] { return Shown({4, 3}) == Red; }));
    COLORREF showing = Red;
    // Red comes last to show that the strip starts over after its third frame.
    for (const COLORREF next : {Lime, Blue, Red}) {
        driver.AdvanceClock(99);
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        EXPECT_EQ(Shown({4, 3}), showing) << "1 ms early";
        driver.AdvanceClock(1);
        EXPECT_TRUE(Eventually([&] { return Shown({4, 3}) == next; }));
        showing = next;
    }
    // A null picture closes it.
    EXPECT_EQ(picture.SendMessage(ACM_OPENW, 0, 0), TRUE);
    ExpectEmpty("closed");
}

TEST_F(PictureExMovieTest, OneFrameIsAStillAndAStripOfOtherShapesOrNoneLoadsNothing) {
    WriteStrip(1, 10, 10, {Blue});
    ASSERT_TRUE(picture.LoadMovie(1));
    // A single frame is moved out of the list and held as the still, so the count is 0 although a
    // picture is ready.
    EXPECT_EQ(picture.FrameCount(), 0u);
    EXPECT_TRUE(picture.Play());
    EXPECT_EQ(Shown({4, 3}), Blue);

    // 25 is no whole multiple of 10, so the strip is refused before any frame is cut.
    WriteStrip(2, 25, 10, {Red, Lime, Blue});
    EXPECT_FALSE(picture.LoadMovie(2));
    ExpectEmpty("frames not square");
    // No strip was written under this number.
    EXPECT_FALSE(picture.LoadMovie(3));
    ExpectEmpty("no such picture");
    // A real pointer is refused without clearing anything; the control is empty here because the
    // load before it failed.
    EXPECT_EQ(picture.SendMessage(ACM_OPENW, 0, reinterpret_cast<LPARAM>(u"656")), FALSE);
    ExpectEmpty("opened by name");
}

} // namespace
