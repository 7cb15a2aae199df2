/*
 * Cuts GIF data, or a PNG strip of square pictures, into bitmaps and draws them on an off-screen
 * canvas that painting copies to the window. A load clears the control, fills either the frame
 * list or the single still, and makes the canvas; without that canvas Play does nothing. Play
 * draws a still at once, or starts a thread that draws, waits and disposes frame after frame. That
 * thread never paints the window: it posts a message, and the handler invalidates the control. The
 * canvas is shared between the player and painting under canvasMutex_, while stopMutex_ and its
 * condition variable serve to end the player's wait.
 */
#include "tessaro/ui/framework/picture_ex.h"

#include "platform/ui/controls/animate_control.h"
#include "platform/ui/core/clock.h"
#include "platform/ui/core/message_queue.h"
#include "platform/ui/core/resources.h"
#include "platform/ui/core/window.h"
#include "platform/ui/core/window_tree.h"
#include "platform/ui/gdi/gdi.h"
#include "platform/ui/gdi/gif_files.h"
#include "platform/ui/gdi/paint.h"
#include "platform/ui/gdi/png_files.h"
#include "tessaro/toolbox/trace_log.h"

#include <algorithm>
#include <chrono>
#include <string>

namespace {

// Asks the control, on its own thread, to show what the player drew.
constexpr UINT WM_PICTURE_FRAME_DRAWN = WM_APP + 80;

// A logical screen larger than this is refused before the canvas is made: the header
// alone decides its size.
constexpr std::int64_t kMostCanvasPixels = std::int64_t{4096} * 4096;

// Every frame is kept decoded; a few bytes of data can claim a full-size frame, so
// the frames of one picture share this many pixels and the ones past it are left out.
constexpr std::int64_t kMostFramePixels = 2 * kMostCanvasPixels;

// Each frame of the program's own moving pictures shows for 100 ms.
constexpr int kMovieFrameHundredths = 10;

// The length of the sub-block chain that starts at `from`, its zero terminator included;
// -1 when a size byte or a sub-block lies past the data.
std::int64_t SubBlocksLength(const std::uint8_t* data, std::size_t size, std::size_t from) {
    std::size_t at = from;
    while (true) {
        if (at >= size)
            return -1;
        const std::size_t length = data[at];
        // Steps over the size byte and the bytes it announces. A chain at offset 10 with the sizes
        // 3 and 0 moves on to 14 and then 15, which makes its length 5. A size that leads past the
        // data is caught by the check at the top of the next turn.
        at += length + 1;
        if (length == 0)
            return static_cast<std::int64_t>(at - from);
    }
}

// Low byte first: 0x2C, 0x01 gives 300. The caller must know that two bytes are there.
int Word(const std::uint8_t* at) {
    return at[0] | (at[1] << 8);
}

// The top bit tells whether a table follows, the low three bits how large it is: 0x80 means 2
// colours in 6 bytes, 0xF7 means 256 colours in 768 bytes.
std::size_t ColourTableSize(std::uint8_t packed) {
    return (packed & 0x80) ? 3 * (std::size_t{2} << (packed & 7)) : 0;
}

// Moves `offset` only when the whole block lies inside the data. The comparison with the remaining
// size is needed for the graphic control block, whose length is reported as 8 without a look at
// how much data is left.
bool SkipBlock(const std::uint8_t* data, std::size_t size, std::size_t& offset) {
    const std::int64_t length = GifBlockLength(data, size, offset);
    if (length <= 0 || static_cast<std::uint64_t>(length) > size - offset)
        return false;
    offset += static_cast<std::size_t>(length);
    return true;
}

// Plain text ends a step of the walk just as an image does, so it counts as a frame.
bool RendersFrame(GifBlock block) {
    return block == GifBlock::PlainText || block == GifBlock::Image;
}

// One step of the walk: past the next frame, the frame's blocks from `first` to `offset`.
bool WalkFrame(const std::uint8_t* data, std::size_t size, std::size_t& offset, std::size_t& first,
               std::optional<std::size_t>& control, std::optional<std::size_t>& image) {
    // A copy, so that a step that fails halfway leaves the caller's offset where it was.
    std::size_t at = offset;
    while (true) {
        const GifBlock block = GifBlockAt(data, size, at);
        if (block == GifBlock::Application || block == GifBlock::Comment) {
            if (!SkipBlock(data, size, at))
                return false;
            continue;
        }
        if (block == GifBlock::GraphicControl) {
            // The frame starts at its control block: application and comment blocks before it stay
            // out of the cut, while those between it and the image are kept.
            first = at;
            control = at;
            if (!SkipBlock(data, size, at))
                return false;
            while (!RendersFrame(GifBlockAt(data, size, at))) {
                const GifBlock next = GifBlockAt(data, size, at);
                // Other extensions are stepped over until something renders. A second graphic
                // control block is among them, so the delay and disposal come from the first one.
                if (next == GifBlock::Unknown || next == GifBlock::Trailer || !SkipBlock(data, size, at))
                    return false;
            }
        } else if (RendersFrame(block)) {
            first = at;
        } else {
            return false;
        }
        // In both branches `at` now stands on the block that renders. For plain text `image` stays
        // unset.
        if (GifBlockAt(data, size, at) == GifBlock::Image)
            image = at;
        if (!SkipBlock(data, size, at))
            return false;
        offset = at;
        return true;
    }
}

} // namespace

// Tells blocks apart by their first byte, and extensions by the label after 0x21. An offset at or
// past the end gives Unknown, which is what stops the walking loops on data without a trailer.
GifBlock GifBlockAt(const std::uint8_t* data, std::size_t size, std::size_t offset) {
    if (offset >= size)
        return GifBlock::Unknown;
    if (data[offset] == 0x2C)
        return GifBlock::Image;
    if (data[offset] == 0x3B)
        return GifBlock::Trailer;
    if (data[offset] != 0x21 || offset + 1 >= size)
        return GifBlock::Unknown;
    switch (data[offset + 1]) {
    case 0x01:
        return GifBlock::PlainText;
    case 0xF9:
        return GifBlock::GraphicControl;
    case 0xFE:
        return GifBlock::Comment;
    case 0xFF:
        return GifBlock::Application;
    default:
        return GifBlock::Unknown;
    }
}

std::int64_t GifBlockLength(const std::uint8_t* data, std::size_t size, std::size_t offset) {
    const auto withSubBlocks = [&](std::size_t fixed) -> std::int64_t {
        const std::int64_t rest = SubBlocksLength(data, size, offset + fixed);
        return rest < 0 ? -1 : static_cast<std::int64_t>(fixed) + rest;
    };
    switch (GifBlockAt(data, size, offset)) {
    case GifBlock::Application:
        // Introducer, label, size byte and eleven bytes of identification come before the chain.
        return withSubBlocks(14);
    case GifBlock::Comment:
        return withSubBlocks(2);
    case GifBlock::GraphicControl:
        return 8;
    case GifBlock::PlainText:
        return withSubBlocks(15);
    case GifBlock::Image:
        // The flags in byte 9 are read next, so the descriptor has to be there in full.
        if (size - offset < 11)
            return -1;
        // The 11 bytes are the separator, nine bytes of descriptor and the LZW code size, which
        // follows any local colour table. With a table of 4 colours the chain starts 11 + 12 = 23
        // bytes into the block.
        return withSubBlocks(11 + ColourTableSize(data[offset + 9]));
    case GifBlock::Trailer:
        return 1;
    case GifBlock::Unknown:
        break;
    }
    return -1;
}

std::optional<GifLayout> ReadGifLayout(const std::uint8_t* data, std::size_t size) {
    if (!data || size < 13 || data[0] != 'G' || data[1] != 'I' || data[2] != 'F' || data[3] != '8' ||
        (data[4] != '7' && data[4] != '9') || data[5] != 'a')
        return std::nullopt;
    GifLayout layout;
    layout.width = Word(data + 6);
    layout.height = Word(data + 8);
    // Byte 10 holds the flags of the global colour table. With 4 colours the blocks start at 13 +
    // 12 = 25.
    layout.start = 13 + ColourTableSize(data[10]);
    if (layout.start > size)
        return std::nullopt;
    return layout;
}

// Shares its walk with CutGifFrame, so that counting and cutting agree on where a frame ends.
bool SkipGifFrame(const std::uint8_t* data, std::size_t size, std::size_t& offset) {
    std::size_t first = 0;
    std::optional<std::size_t> control;
    std::optional<std::size_t> image;
    return WalkFrame(data, size, offset, first, control, image);
}

bool CutGifFrame(const std::uint8_t* data, std::size_t size, std::size_t head, std::size_t& offset,
                 GifFrameCut& frame) {
    std::size_t at = offset;
    std::size_t first = 0;
    std::optional<std::size_t> control;
    std::optional<std::size_t> image;
    if (head > size || !WalkFrame(data, size, at, first, control, image))
        return false;
    // Callers reuse one cut for many frames; without the reset a frame that has no control block
    // would inherit the delay of the one before.
    frame = GifFrameCut{};
    if (control) {
        // The walk has already stepped over the whole control block, so these bytes exist. The
        // disposal sits in bits 2 to 4 of byte 3: 0x08 gives 2.
        frame.delay = Word(data + *control + 4);
        frame.disposal = (data[*control + 3] >> 2) & 7;
    }
    // A plain-text frame has no image block and keeps a place and size of zero.
    if (image) {
        frame.left = Word(data + *image + 1);
        frame.top = Word(data + *image + 3);
        frame.width = Word(data + *image + 5);
        frame.height = Word(data + *image + 7);
    }
    frame.gif.reserve(head + (at - first) + 1);
    frame.gif.assign(data, data + head);
    // The head brings the global colour table along, which the frame's image may rely on; 0x3B
    // closes the new GIF.
    frame.gif.insert(frame.gif.end(), data + first, data + at);
    frame.gif.push_back(0x3B);
    offset = at;
    return true;
}

int CountGifFrames(const std::uint8_t* data, std::size_t size, std::size_t start) {
    int count = 0;
    std::size_t offset = start;
    while (SkipGifFrame(data, size, offset))
        ++count;
    return count;
}

bool GifEndsCleanly(const std::uint8_t* data, std::size_t size, std::size_t start) {
    std::size_t offset = start;
    // Stops at the first thing that is no complete frame. That may be the trailer, extensions with
    // no frame after them, or damage, and the loop below tells these apart.
    while (SkipGifFrame(data, size, offset)) {
    }
    while (true) {
        const GifBlock block = GifBlockAt(data, size, offset);
        if (block == GifBlock::Trailer)
            return true;
        const bool extension = block == GifBlock::Application || block == GifBlock::Comment ||
                               block == GifBlock::GraphicControl;
        if (!extension || !SkipBlock(data, size, offset))
            return false;
    }
}

BEGIN_MESSAGE_MAP(CPictureEx, CStatic)
    ON_WM_PAINT()
    ON_WM_DESTROY()
    ON_MESSAGE(WM_PRINTCLIENT, &CPictureEx::OnPrintClient)
    ON_MESSAGE(WM_PICTURE_FRAME_DRAWN, &CPictureEx::OnFrameDrawn)
    ON_MESSAGE(ACM_OPENW, &CPictureEx::OnOpenMovie)
END_MESSAGE_MAP()

CPictureEx::CPictureEx() : background_(RGB(255, 255, 255)) {}

CPictureEx::~CPictureEx() {
    // Joins the player; destroying a std::thread that is still joinable would end the program.
    Clear();
}

BOOL CPictureEx::LoadFromMemory(const std::uint8_t* data, std::size_t size) {
    Clear();
    // The layer's picture reader reads GIF only; other data is refused.
    const auto layout = ReadGifLayout(data, size);
    if (!layout)
        return FALSE;
    // Counted in 64 bits, because 65535 x 65535 does not fit an int.
    const std::int64_t pixels = std::int64_t{layout->width} * layout->height;
    if (pixels == 0 || pixels > kMostCanvasPixels)
        return FALSE;
    // Data cut short or damaged inside its blocks is refused whole, not shown in part.
    if (!GifEndsCleanly(data, size, layout->start))
        return FALSE;
    isGif_ = true;
    pictureSize_ = SIZE{layout->width, layout->height};
    const int count = CountGifFrames(data, size, layout->start);
    if (count == 1) {
        // A single frame is decoded from the whole data without a cut. Its place goes to
        // stillPlace_, from which Play draws it.
        still_ = platform::LoadBitmapFromGif(data, size, &stillPlace_);
    } else if (count > 1) {
        std::size_t offset = layout->start;
        GifFrameCut cut;
        std::int64_t framePixels = 0;
        while (CutGifFrame(data, size, layout->start, offset, cut)) {
            // A frame reaching past the picture is left out before its pixels are taken:
            // a few bytes could otherwise claim a full-size bitmap for each of many frames.
            if (std::int64_t{cut.left} + cut.width > layout->width || std::int64_t{cut.top} + cut.height > layout->height)
                continue;
            // Added up before decoding, so the frame that would pass the limit is never decoded.
            // Two frames of 4096 x 4096 reach the limit exactly and a third ends the loop.
            framePixels += std::int64_t{cut.width} * cut.height;
            if (framePixels > kMostFramePixels)
                break;
            HBITMAP picture = platform::LoadBitmapFromGif(cut.gif.data(), cut.gif.size());
            // The cut has already moved `offset`, so the loop goes on with the next frame.
            if (!picture)
                continue;
            frames_.push_back(Frame{picture, cut.width, cut.height, cut.left, cut.top, cut.delay, cut.disposal});
        }
    }
    // Clear also takes back the size and the flags set above, so a failed load leaves the control
    // empty.
    if ((!still_ && frames_.empty()) || !SetUpCanvas()) {
        Clear();
        return FALSE;
    }
    return TRUE;
}

BOOL CPictureEx::LoadMovie(int id) {
    Clear();
    HBITMAP strip = platform::LoadBitmapFromPng(platform::ResourceFolder() / "movies" / (std::to_string(id) + ".png"));
    if (!strip)
        return FALSE;
    BITMAP size{};
    GetObjectW(strip, sizeof size, &size);
    const int side = size.bmHeight;
    // Square frames: a strip whose width is no whole number of its height is refused.
    const bool square = side > 0 && size.bmWidth % side == 0;
    const std::int64_t framePixels = std::int64_t{side} * side;
    if (!square || framePixels > kMostCanvasPixels || std::int64_t{size.bmWidth} * side > kMostFramePixels) {
        DeleteObject(strip);
        return FALSE;
    }
    HDC source = CreateCompatibleDC(nullptr);
    HGDIOBJ old = source ? SelectObject(source, strip) : nullptr;
    // A strip of 30 x 10 gives `left` the values 0, 10 and 20, and so three frames.
    for (int left = 0; source && left < size.bmWidth; left += side) {
        HDC frameDc = CreateCompatibleDC(nullptr);
        HBITMAP frame = frameDc ? CreateCompatibleBitmap(frameDc, side, side) : nullptr;
        if (frame) {
            HGDIOBJ replaced = SelectObject(frameDc, frame);
            BitBlt(frameDc, 0, 0, side, side, source, left, 0, SRCCOPY);
            // The frame is taken out of its DC before the DC goes, so the list receives a bitmap
            // that is selected nowhere.
            SelectObject(frameDc, replaced);
            frames_.push_back(Frame{frame, side, side, 0, 0, kMovieFrameHundredths, 0});
        }
        if (frameDc)
            DeleteDC(frameDc);
    }
    if (source) {
        SelectObject(source, old);
        DeleteDC(source);
    }
    // The frames are copies, so the strip is no longer needed.
    DeleteObject(strip);
    pictureSize_ = SIZE{side, side};
    if (frames_.size() == 1) {
        // The bitmap changes owner: the list is emptied without deleting it, and Clear later
        // deletes it through still_.
        still_ = frames_.front().picture;
        frames_.clear();
    }
    if ((!still_ && frames_.empty()) || !SetUpCanvas()) {
        Clear();
        return FALSE;
    }
    return TRUE;
}

// The parameter is either null, which closes the picture, or a number in the place of a pointer,
// as MAKEINTRESOURCE makes it. A real pointer to a name is refused before anything is cleared, so
// the current picture stays.
LRESULT CPictureEx::OnOpenMovie(WPARAM, LPARAM lParam) {
    const auto name = reinterpret_cast<LPCWSTR>(lParam);
    if (name == nullptr) {
        Clear();
        return TRUE;
    }
    if (!IS_INTRESOURCE(name))
        return FALSE;
    return LoadMovie(static_cast<int>(reinterpret_cast<std::uintptr_t>(name)));
}

// Needs an existing window, which it resizes to the picture. On failure it leaves behind what it
// has made so far; both loaders then call Clear, which frees it.
bool CPictureEx::SetUpCanvas() {
    if (!m_hWnd)
        return false;
    ::SetWindowPos(m_hWnd, nullptr, 0, 0, pictureSize_.cx, pictureSize_.cy, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    HDC screen = ::GetDC(m_hWnd);
    if (!screen)
        return false;
    ::ReleaseDC(m_hWnd, screen);
    // A memory DC of its own, so the canvas holds pixels whatever the window's DC records.
    std::lock_guard lock(canvasMutex_);
    canvas_ = CreateCompatibleDC(nullptr);
    canvasBitmap_ = canvas_ ? CreateCompatibleBitmap(canvas_, pictureSize_.cx, pictureSize_.cy) : nullptr;
    if (!canvasBitmap_)
        return false;
    canvasOld_ = SelectObject(canvas_, canvasBitmap_);
    background_ = GetSysColor(COLOR_BTNFACE);
    const RECT whole{0, 0, pictureSize_.cx, pictureSize_.cy};
    // The canvas starts in the menu colour, whereas disposal fills with background_.
    FillRect(canvas_, &whole, GetSysColorBrush(COLOR_MENU));
    ready_ = true;
    return true;
}

BOOL CPictureEx::Play() {
    if (!ready_)
        return FALSE;
    if (frames_.size() > 1) {
        // One player at a time: a second Play while it runs changes nothing.
        if (!player_.joinable())
            player_ = std::thread([this] { PlayerLoop(); });
        return FALSE;
    }
    // An animation left with one frame, the others refused, is shown as a still.
    const Frame whole = still_ ? Frame{still_, 0, 0, stillPlace_.x, stillPlace_.y, std::nullopt, 0} : frames_.front();
    {
        std::lock_guard lock(canvasMutex_);
        DrawFrame(whole);
    }
    InvalidateRect(nullptr, FALSE);
    return TRUE;
}

void CPictureEx::Stop() {
    TraceWriteA(0x28, "CPictureEx::Stop IN");
    // Stop must not run on the player's own thread, since it joins that thread.
    playing_ = false;
    {
        std::lock_guard lock(stopMutex_);
        // Set under the mutex of WaitUntil, so the request cannot fall between its test of the
        // flag and its sleep, where the notification would be lost.
        stopRequested_ = true;
    }
    stopSignal_.notify_all();
    if (player_.joinable()) {
        TraceWriteA(0x28, "CPictureEx::Stop Entered thread...");
        player_.join();
        TraceWriteA(0x28, "CPictureEx::Stop Exiting thread...");
    }
    // Taken back only after the join: earlier, the player might never see the request. Left set,
    // it would end the next player at once.
    stopRequested_ = false;
    TraceWriteA(0x28, "CPictureEx::Stop OUT");
}

void CPictureEx::Clear() {
    // Comes before canvasMutex_ is taken, because the player may need that mutex to finish and a
    // join while holding it could hang. The frames can be deleted only after the join, since the
    // player reads them without a lock.
    Stop();
    for (Frame& frame : frames_)
        DeleteObject(frame.picture);
    frames_.clear();
    if (still_)
        DeleteObject(still_);
    still_ = nullptr;
    std::lock_guard lock(canvasMutex_);
    if (store_) {
        // A bitmap has to leave its DC before it can be deleted, so the old object is put back
        // first.
        SelectObject(store_, storeOld_);
        DeleteObject(storeBitmap_);
        DeleteDC(store_);
    }
    store_ = nullptr;
    storeBitmap_ = nullptr;
    if (canvas_) {
        if (canvasOld_)
            SelectObject(canvas_, canvasOld_);
        if (canvasBitmap_)
            DeleteObject(canvasBitmap_);
        DeleteDC(canvas_);
    }
    canvas_ = nullptr;
    canvasBitmap_ = nullptr;
    canvasOld_ = nullptr;
    // The paint rectangle does not outlive a load, so SetPaintRect has to come after it.
    paintRect_ = RECT{};
    pictureSize_ = SIZE{};
    stillPlace_ = POINT{};
    isGif_ = false;
    ready_ = false;
    current_ = 0;
    background_ = RGB(255, 255, 255);
}

// The caller holds canvasMutex_. The frame is drawn over what the canvas already shows, so frames
// that cover a part of the picture build on the earlier ones.
void CPictureEx::DrawFrame(const Frame& frame) {
    HDC source = CreateCompatibleDC(canvas_);
    if (!source)
        return;
    BITMAP size{};
    GetObjectW(frame.picture, sizeof size, &size);
    HGDIOBJ old = SelectObject(source, frame.picture);
    // Play passes a still with width and height 0, which stands for the bitmap's own size.
    const int width = frame.width > 0 ? frame.width : size.bmWidth;
    const int height = frame.height > 0 ? frame.height : size.bmHeight;
    StretchBlt(canvas_, frame.left, frame.top, width, height, source, 0, 0, size.bmWidth, size.bmHeight, SRCCOPY);
    SelectObject(source, old);
    DeleteDC(source);
}

void CPictureEx::FillBackground(const RECT& rect) {
    HBRUSH brush = CreateSolidBrush(background_);
    FillRect(canvas_, &rect, brush);
    DeleteObject(brush);
}

// Undoes a frame whose time is over, with canvasMutex_ held by the caller. Disposal 2 fills its
// rectangle with the background, 3 puts back the pixels saved before it was drawn, and other
// values leave the canvas as it is.
void CPictureEx::Dispose(const Frame& frame) {
    const RECT rect{frame.left, frame.top, frame.left + frame.width, frame.top + frame.height};
    if (frame.disposal == 2) {
        FillBackground(rect);
    } else if (frame.disposal == 3 && store_) {
        BitBlt(canvas_, frame.left, frame.top, frame.width, frame.height, store_, 0, 0, SRCCOPY);
        SelectObject(store_, storeOld_);
        DeleteObject(storeBitmap_);
        DeleteDC(store_);
        // An empty store_ lets the next frame with disposal 3 save its own pixels.
        store_ = nullptr;
        storeBitmap_ = nullptr;
    }
}

bool CPictureEx::WaitUntil(std::uint64_t due) {
    std::unique_lock lock(stopMutex_);
    while (!stopRequested_) {
        const platform::Clock& clock = platform::CurrentClock();
        if (clock.NowMilliseconds() >= due)
            return true;
        // A clock that only a test moves is looked at again every few milliseconds.
        const DWORD sleep = clock.MillisecondsToSleepUntil(due);
        // Waiting releases the mutex, which lets Stop set its flag. A sleep of 0 becomes 1 ms and
        // one of 100 becomes 5; after each wake-up the flag and the clock are read again, so
        // waking early does no harm.
        stopSignal_.wait_for(lock, std::chrono::milliseconds(std::clamp<DWORD>(sleep, 1, 5)));
    }
    return false;
}

// Runs on the player's thread until a stop is requested. A stop leaves the loop before the
// disposal and before current_ moves, so the canvas goes on showing that frame; the next Play
// disposes of it, draws it again and gives it its full time.
void CPictureEx::PlayerLoop() {
    playing_ = true;
    {
        // What the frame showing when playing stopped leaves behind is undone first.
        std::lock_guard lock(canvasMutex_);
        Dispose(frames_[current_]);
    }
    while (!stopRequested_) {
        const Frame& frame = frames_[current_];
        // A frame's time counts from when it begins to be drawn, not from when the drawing ends.
        const std::uint64_t shownAt = platform::CurrentClock().NowMilliseconds();
        {
            std::lock_guard lock(canvasMutex_);
            // What the frame is about to cover has to be saved before it is drawn.
            if (frame.disposal == 3 && !store_) {
                store_ = CreateCompatibleDC(canvas_);
                storeBitmap_ = store_ ? CreateCompatibleBitmap(canvas_, frame.width, frame.height) : nullptr;
                if (storeBitmap_) {
                    storeOld_ = SelectObject(store_, storeBitmap_);
                    BitBlt(store_, 0, 0, frame.width, frame.height, canvas_, frame.left, frame.top, SRCCOPY);
                } else if (store_) {
                    // Without a bitmap to save into, the frame is still drawn, and Dispose then
                    // leaves it standing.
                    DeleteDC(store_);
                    store_ = nullptr;
                }
            }
            DrawFrame(frame);
        }
        ::PostMessageW(m_hWnd, WM_PICTURE_FRAME_DRAWN, 0, 0);
        if (stopRequested_)
            break;
        const int delay = frame.delay.value_or(0);
        // A delay below 5 hundredths, or none at all, counts as 100 ms; 5 gives 50 ms and 20 gives
        // 200 ms.
        if (!WaitUntil(shownAt + (delay < 5 ? 100 : static_cast<std::uint64_t>(delay) * 10)) || stopRequested_)
            break;
        std::lock_guard lock(canvasMutex_);
        Dispose(frame);
        std::size_t next = current_ + 1;
        if (next >= frames_.size()) {
            next = 0;
            // Clears what kept frames have left behind, so a new round does not start on top of
            // the last one.
            FillBackground(RECT{0, 0, pictureSize_.cx, pictureSize_.cy});
        }
        current_ = next;
    }
    playing_ = false;
}

// Serves both WM_PAINT and WM_PRINTCLIENT. Without a canvas nothing is drawn.
void CPictureEx::PaintTo(HDC dc) {
    std::lock_guard lock(canvasMutex_);
    if (!canvas_)
        return;
    // The width alone decides between the whole picture and a part of it; the part's top left
    // corner lands at 0, 0 of the target.
    if (paintRect_.right - paintRect_.left <= 0)
        BitBlt(dc, 0, 0, pictureSize_.cx, pictureSize_.cy, canvas_, 0, 0, SRCCOPY);
    else
        BitBlt(dc, 0, 0, paintRect_.right - paintRect_.left, paintRect_.bottom - paintRect_.top, canvas_,
               paintRect_.left, paintRect_.top, SRCCOPY);
}

void CPictureEx::OnPaint() {
    PAINTSTRUCT paint{};
    HDC dc = BeginPaint(m_hWnd, &paint);
    if (dc)
        PaintTo(dc);
    // Called without a DC too, as every BeginPaint needs its EndPaint.
    EndPaint(m_hWnd, &paint);
}

LRESULT CPictureEx::OnPrintClient(WPARAM wParam, LPARAM) {
    PaintTo(reinterpret_cast<HDC>(wParam));
    return 0;
}

LRESULT CPictureEx::OnFrameDrawn(WPARAM, LPARAM) {
    // No erasing first, since the canvas is copied over the old picture and an erased background
    // would flicker.
    InvalidateRect(nullptr, FALSE);
    return 0;
}

void CPictureEx::OnDestroy() {
    // The player posts to this window, so it is joined while the window is being destroyed. Frames
    // and canvas stay until Clear.
    Stop();
    Default();
}
