#pragma once

// What a session test asks the running program to prove that the screen shows
// the window tree. With $TESSARO_PAINT_PROBE naming a folder, the program
// listens on "probe.socket" in it; a test connects and sends "check N". Once
// the presenter's queue has run dry (everything the user did is handled and
// shown), the probe writes into the folder "N/", for each visible top-level
// window, a fresh full paint of its tree made by the layer into a picture of its
// own, and an owner map that says which window of the tree each pixel shows,
// computed from the tree alone (visible windows, clipped by their ancestors,
// in z-order); then it answers "done N". The pictures the screen shows are
// left alone: the fresh paint goes to other pixels and what waited to be
// painted still waits. The answer waits (a few seconds at most) until the screen
// shows the state the fresh paint shows: while a window waits to be painted, or
// changed while the fresh paint was made, the screen is painted first and the
// fresh paint made again.
//
// Files of "N/": "windows.txt" (one line a top-level window, "top", one a
// window of its tree, "window", whether it takes input, "enabled", and one for
// each window that asked to draw during the fresh paint, "drew"), "<top>.ppm" (the fresh paint, binary RGB)
// and "<top>.owners.pgm" (16-bit grey, the index of each pixel's window).

#include "platform/ui/core/window_types.h"
#include "platform/ui/gdi/region.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace platform {

// Which window of a top-level window's tree each pixel shows, by the tree alone.
struct OwnerMap {
    struct Entry {
        HWND window = nullptr;
        // The window's rectangle in its top-level window's picture, which starts at that
        // window's own corner (above a menu bar).
        RECT rect{};
        // Visible itself and all its ancestors (IsWindowVisible).
        bool visible = false;
    };
    SIZE size{};
    // In tree order: parents before children, lower siblings before higher ones.
    std::vector<Entry> windows;
    // Row by row, an index into `windows` for each pixel.
    std::vector<std::uint16_t> pixels;

    std::uint16_t At(int x, int y) const { return pixels[static_cast<std::size_t>(y) * size.cx + x]; }
    // The pixels the tree gives to `windows[index]`.
    Region RegionOf(std::size_t index) const;
};

// The owner map of `top`, a top-level window, over its window rectangle.
OwnerMap OwnersOf(HWND top);

class PaintProbe {
public:
    // The X window (or other native id) that shows a top-level window; 0 when none does.
    using NativeIdOf = std::function<unsigned long long(HWND top)>;

    // A probe listening in `folder` for the requests the presenter answers on `threadId`.
    PaintProbe(std::filesystem::path folder, DWORD threadId);
    ~PaintProbe();
    PaintProbe(const PaintProbe&) = delete;
    PaintProbe& operator=(const PaintProbe&) = delete;

    // A probe in the folder $TESSARO_PAINT_PROBE names; none when it is unset or empty.
    static std::unique_ptr<PaintProbe> FromEnvironment(DWORD threadId);

    // Called by the presenter each time its queue runs dry, with the top-level
    // windows it shows: answers every request that came meanwhile.
    void AnswerRequests(const std::vector<HWND>& shown, const NativeIdOf& nativeIdOf);

    // Writes the fresh paints and owner maps of `shown` into `into` (made when
    // missing); false when a file could not be written. `settled`, when given, says
    // whether no window changed while they were painted: a change that came then is
    // marked to be painted again, and only the next check sees the screen show it.
    static bool WriteCheck(const std::vector<HWND>& shown, const NativeIdOf& nativeIdOf,
                           const std::filesystem::path& into, bool* settled = nullptr);

    class Listener;

private:
    std::unique_ptr<Listener> listener_;
};

} // namespace platform
