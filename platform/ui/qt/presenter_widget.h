#pragma once

// The Qt widget of one top-level window: it shows the window's picture and
// posts what the user does to it as our messages.

#include "platform/ui/core/window_types.h"
#include "platform/ui/qt/painter_dc.h"

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>

class QPoint;
class QWidget;

namespace platform {

// What each key press typed, kept until TranslateMessage asks for it. The
// press carries its number in the scan-code bits of its lParam, so a press
// that is never translated leaves nothing that a later one could take.
class TypedKeys {
public:
    // The lParam bits that name the press.
    LPARAM Remember(std::u16string typed);
    // What the press typed, once; empty for a press this did not post.
    std::u16string Take(const MSG& keyDown);

private:
    std::mutex mutex_;
    std::map<std::uint8_t, std::u16string> typed_;
    std::uint8_t next_ = 0;
};

std::unique_ptr<QWidget> MakePresenterWidget(HWND window, std::shared_ptr<WindowImage> image,
                                             TypedKeys& keys);
// Shows another picture (the window's size changed); false for a widget MakePresenterWidget did not make.
bool ShowPictureIn(QWidget& widget, std::shared_ptr<WindowImage> image);
// Puts the widget at `place` on the display (its frame's corner), where the layer keeps
// its window `offset` nearer the display's origin. A move the widget was not asked for
// (the window manager's, the user dragging its caption) becomes the window's own, as
// SetWindowPos makes it; false for a widget MakePresenterWidget did not make.
bool PlaceWidget(QWidget& widget, QPoint place, QPoint offset);

} // namespace platform
