#pragma once

// Shows the window layer on a display through Qt. The layer stays the source
// of truth: each visible top-level window of the presenter's thread gets one
// Qt widget that shows the pixels its windows painted (window DCs draw into a
// picture per top-level window); the user's mouse, keys, wheel, input method,
// close and minimise come back as our messages, posted to the window under the
// point (or the capture, or the focus). The thread's message wait runs Qt's
// event loop, so a post from any thread wakes it and the next timer of ours
// ends it. Qt stays out of this header.

#include "platform/ui/core/window_types.h"

#include <filesystem>
#include <memory>

class QWidget;

namespace platform {

class QtPresenter {
public:
    // Starts Qt on the calling thread (a QApplication, unless one exists) and
    // takes over the thread's message wait, the window DCs, popup menus, the
    // characters keys type and the font metrics. One presenter at a time, on
    // the thread that owns the windows; everything is given back when it goes.
    QtPresenter();
    ~QtPresenter();
    QtPresenter(const QtPresenter&) = delete;
    QtPresenter& operator=(const QtPresenter&) = delete;

    // Brings the widgets in line with the thread's top-level windows (the
    // message wait does it each time the queue runs dry).
    void Synchronise();

    // Paints the whole top-level window that `window` belongs to, shown or
    // not, and writes it as a PNG file; false with the last error set.
    bool RenderToPng(HWND window, const std::filesystem::path& file);
    // The same picture with `menu` open over it, as the presenter shows it for
    // `owner` dropped at the screen point `at`: flowing right from the point,
    // or left for an owner laid out right to left, kept inside the picture.
    // False with the last error set, ERROR_INVALID_MENU_HANDLE for a menu without entries.
    bool RenderToPngWithMenu(HWND window, HMENU menu, POINT at, HWND owner, const std::filesystem::path& file);

    // Saves what the screen shows, our widgets among whatever else is there (the
    // proof that windows reach a real display); false with the last error set.
    bool ScreenToPng(const std::filesystem::path& file);

    // The widget showing a top-level window; null when it is not shown.
    QWidget* WidgetOf(HWND window) const;

    class Impl;

private:
    std::unique_ptr<Impl> impl_;
};

} // namespace platform
