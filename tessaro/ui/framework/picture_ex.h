#pragma once

// A static control that shows a picture and plays an animated GIF on a thread of
// its own. The control cuts the GIF into one small GIF per frame with its own block
// walker, and the window layer's GIF reader decodes each frame once, at load time.

#include "platform/ui/mfc/cstatic.h"

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

// The GIF block walker, on data of a known size: every length is checked against it.
enum class GifBlock { PlainText, GraphicControl, Comment, Application, Image, Trailer, Unknown };

GifBlock GifBlockAt(const std::uint8_t* data, std::size_t size, std::size_t offset);
// The whole block's length in bytes, sub-blocks included; -1 for an unknown block or one
// whose sub-blocks run past the data.
std::int64_t GifBlockLength(const std::uint8_t* data, std::size_t size, std::size_t offset);

struct GifLayout {
    int width = 0;
    int height = 0;
    // Header, logical screen descriptor and global colour table: where the blocks start.
    std::size_t start = 0;
};
// The layout of GIF87a/89a data; nothing for other data or a header cut short.
std::optional<GifLayout> ReadGifLayout(const std::uint8_t* data, std::size_t size);

struct GifFrameCut {
    std::vector<std::uint8_t> gif; // a GIF of its own: the whole GIF's head, the frame's blocks, a trailer
    int left = 0;
    int top = 0;
    int width = 0;
    int height = 0;
    std::optional<int> delay; // hundredths of a second; unset without a graphic control extension
    int disposal = 0;
};
// Moves `offset` past the next frame; false (offset unchanged) at the end of the walk.
bool SkipGifFrame(const std::uint8_t* data, std::size_t size, std::size_t& offset);
// As SkipGifFrame, and gathers the frame into `frame`; `head` is the layout's start.
bool CutGifFrame(const std::uint8_t* data, std::size_t size, std::size_t head, std::size_t& offset,
                 GifFrameCut& frame);
int CountGifFrames(const std::uint8_t* data, std::size_t size, std::size_t start);
// True when the blocks from `start` on end with the trailer; false when a block is cut
// short or unknown, or the trailer is missing (damaged or truncated data).
bool GifEndsCleanly(const std::uint8_t* data, std::size_t size, std::size_t start);

class CPictureEx : public CStatic {
public:
    CPictureEx();
    ~CPictureEx() override;
    CPictureEx(const CPictureEx&) = delete;
    CPictureEx& operator=(const CPictureEx&) = delete;

    // Clears the control, then loads the picture; true when one is ready to be played.
    // The data stays the caller's.
    BOOL LoadFromMemory(const std::uint8_t* data, std::size_t size);
    // Clears the control, then loads the program's moving picture `id`: one PNG of the
    // resources whose frames stand side by side, each as wide as the picture is high,
    // each shown 100 ms. True when one is ready to be played. The branding opens it
    // with the animation control's ACM_OPENW, which the control answers the same way.
    BOOL LoadMovie(int id);
    SIZE PictureSize() const { return pictureSize_; }
    // A still picture is drawn and answers true; an animated GIF starts its player and
    // answers false; false when no picture is ready.
    BOOL Play();
    // Stops the player; playing again goes on with the frame that was showing.
    void Stop();
    void Clear();
    // Empty (all zero) paints the whole picture.
    void SetPaintRect(const RECT& rect) { paintRect_ = rect; }

    bool IsReady() const { return ready_; }
    bool IsPlaying() const { return playing_.load(); }
    std::size_t FrameCount() const { return frames_.size(); }
    std::size_t CurrentFrame() const { return current_.load(); }

protected:
    void OnPaint();
    void OnDestroy();
    LRESULT OnPrintClient(WPARAM wParam, LPARAM lParam);
    LRESULT OnFrameDrawn(WPARAM wParam, LPARAM lParam);
    LRESULT OnOpenMovie(WPARAM wParam, LPARAM lParam);
    DECLARE_MESSAGE_MAP()

private:
    struct Frame {
        HBITMAP picture = nullptr;
        int width = 0;
        int height = 0;
        int left = 0;
        int top = 0;
        std::optional<int> delay;
        int disposal = 0;
    };

    bool SetUpCanvas();
    void PaintTo(HDC dc);
    void PlayerLoop();
    // Waits until `due` on the window layer's clock; false when stopping ended the wait.
    bool WaitUntil(std::uint64_t due);
    void DrawFrame(const Frame& frame);
    void Dispose(const Frame& frame);
    void FillBackground(const RECT& rect);

    RECT paintRect_{};
    SIZE pictureSize_{};
    COLORREF background_;
    bool isGif_ = false;
    bool ready_ = false;
    std::vector<Frame> frames_;
    HBITMAP still_ = nullptr;
    POINT stillPlace_{};

    // The canvas is drawn by the player and copied by painting: one at a time.
    std::mutex canvasMutex_;
    HDC canvas_ = nullptr;
    HBITMAP canvasBitmap_ = nullptr;
    HGDIOBJ canvasOld_ = nullptr;
    HDC store_ = nullptr;
    HBITMAP storeBitmap_ = nullptr;
    HGDIOBJ storeOld_ = nullptr;

    std::thread player_;
    std::atomic<bool> playing_{false};
    std::atomic<bool> stopRequested_{false};
    std::atomic<std::size_t> current_{0};
    std::mutex stopMutex_;
    std::condition_variable stopSignal_;
};
