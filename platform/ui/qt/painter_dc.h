#pragma once

// A device context painted through a QPainter: a window DC draws into the
// pixels of its top-level window (the image the presenter shows), a memory DC
// into its selected bitmap. Text is drawn with real fonts, shapes without
// antialiasing so that a pixel probe finds exactly the colour asked for.
// Qt stays out of this header: callers see only our drawing interface.

#include "platform/ui/gdi/device_context.h"
#include "platform/ui/gdi/region.h"

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>

class QImage;
class QPainter;

namespace platform {

// The pixels of one top-level window, shared by its window DCs and its widget.
// The thread that owns the window paints into it while the presenter's thread
// shows it: both hold its lock over their access to the pixels.
class WindowImage {
public:
    // Filled with `background` until the window paints.
    WindowImage(SIZE size, COLORREF background);
    ~WindowImage();
    WindowImage(const WindowImage&) = delete;
    WindowImage& operator=(const WindowImage&) = delete;

    QImage& Image() { return *image_; }
    const QImage& Image() const { return *image_; }
    // Held over every read or write of the pixels by a thread that shares them; a
    // paint may read back what it drew.
    std::recursive_mutex& Lock() const { return lock_; }
    SIZE Size() const;
    COLORREF PixelAt(int x, int y) const;

    // Set by every drawing call, taken by whoever shows the pixels.
    void MarkChanged() { changed_ = true; }
    bool TakeChanged() { return changed_.exchange(false); }

private:
    std::unique_ptr<QImage> image_;
    std::atomic<bool> changed_{true};
    mutable std::recursive_mutex lock_;
};

class PainterDc : public DeviceContext {
public:
    // A memory DC.
    PainterDc();
    // A window DC: the window's client origin in the image, and the part of the
    // image the window may draw on (its rectangle less what covers it).
    PainterDc(std::shared_ptr<WindowImage> image, POINT origin, SIZE size, Region visible);

    DWORD ObjectType() const override;
    std::unique_ptr<DeviceContext> CreateCompatible() const override;
    SIZE SurfaceSize() const override;
    bool Draw(const DrawCall& call) override;
    COLORREF PixelAt(int x, int y) const override;

    // Lets `paint` draw with Qt directly, in the DC's logical coordinates and
    // clipped as its own calls are (a rich-text page drawn by its peer).
    bool PaintWith(const std::function<void(QPainter& painter)>& paint);

    // The pixels a blit from this DC reads, with the origin of its device coordinates.
    bool SourcePixels(QImage& pixels, POINT& origin) const;

private:
    std::shared_ptr<WindowImage> image_;
    POINT origin_{};
    Region visible_;
    SIZE size_{};
};

// A copy of an icon's pixels (straight alpha); a null image for a handle that is no icon.
QImage ImageOfIcon(HICON icon);

} // namespace platform
