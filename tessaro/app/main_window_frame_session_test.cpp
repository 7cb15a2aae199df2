#include "tessaro/app/test_support/program_session.h"
#include "tessaro/app/test_support/window_session.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace program_session;

// Every line a command prints.
std::vector<std::string> Lines(const std::vector<std::string>& arguments) {
    ChildProcess child(arguments[0], std::vector<std::string>(arguments.begin() + 1, arguments.end()));
    std::vector<std::string> lines;
    for (int read = 0; read < 100; ++read) {
        std::string line = child.ReadLine();
        if (line.empty())
            break;
        lines.push_back(std::move(line));
    }
    child.Wait();
    return lines;
}

struct Size {
    int width = 0;
    int height = 0;
    bool operator==(const Size&) const = default;
};

// What the window asks of the window manager (WM_NORMAL_HINTS): its smallest and largest sizes.
struct SizeHints {
    Size smallest;
    Size largest;
};

SizeHints HintsOf(const std::string& window) {
    SizeHints hints;
    for (const std::string& line : Lines({"/usr/bin/xprop", "-id", window, "WM_NORMAL_HINTS"})) {
        std::sscanf(line.c_str(), " program specified minimum size: %d by %d", &hints.smallest.width,
                    &hints.smallest.height);
        std::sscanf(line.c_str(), " program specified maximum size: %d by %d", &hints.largest.width,
                    &hints.largest.height);
    }
    return hints;
}

Size SizeOf(const std::string& window) {
    Size size;
    for (const std::string& line : Lines({"/usr/bin/xdotool", "getwindowgeometry", window}))
        std::sscanf(line.c_str(), " Geometry: %dx%d", &size.width, &size.height);
    return size;
}

// Whether the window manager keeps the window maximised, once that is `wanted` (or
// what it is after the deadline).
bool WaitForMaximized(const std::string& window, bool wanted) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    for (;;) {
        const bool maximized = Capture({"/usr/bin/xprop", "-id", window, "_NET_WM_STATE"})
                                   .find("_NET_WM_STATE_MAXIMIZED_HORZ") != std::string::npos;
        if (maximized == wanted || std::chrono::steady_clock::now() >= deadline)
            return maximized;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
}

// The window's size once `done` holds for it, or what it is after the deadline.
Size WaitForSize(const std::string& window, const std::function<bool(Size)>& done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    Size size = SizeOf(window);
    while (!done(size) && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        size = SizeOf(window);
    }
    return size;
}

// Waits until the window has kept one size for a second (ten at most).
void WaitForTheSizeToHold(const std::string& window) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    Size last = SizeOf(window);
    auto since = std::chrono::steady_clock::now();
    while (std::chrono::steady_clock::now() - since < std::chrono::seconds(1) &&
           std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        const Size now = SizeOf(window);
        if (!(now == last)) {
            last = now;
            since = std::chrono::steady_clock::now();
        }
    }
}

// What a window manager's maximise button does, asked as a pager asks it.
bool AskToMaximize(const std::string& display, unsigned long window, bool maximize) {
    return SendClientMessage(display, window, "_NET_WM_STATE",
                             {{nullptr, maximize ? 1 : 0}, // add, remove
                              {"_NET_WM_STATE_MAXIMIZED_VERT"},
                              {"_NET_WM_STATE_MAXIMIZED_HORZ"},
                              {nullptr, 1}}, // from an application
                             true);
}

// The main window among the program's windows of that title (a message box of the
// start may share it): the largest, once one larger than a box shows.
std::string LargestWindowNamed(const std::string& name) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    std::string largest;
    while (std::chrono::steady_clock::now() < deadline) {
        int largestArea = 0;
        for (const std::string& id : Lines({"/usr/bin/xdotool", "search", "--onlyvisible", "--name", name})) {
            const Size size = SizeOf(id);
            if (size.width * size.height > largestArea) {
                largestArea = size.width * size.height;
                largest = id;
            }
        }
        if (largestArea > 640 * 480)
            return largest;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return largest;
}

// The main window's frame is sizable and maximisable: it opens maximised on the
// work area, and under a window manager a user restores it, makes it smaller or
// larger than it opened and maximises it again.
TEST_F(ProgramSessionTest, TheMainWindowIsMaximisedRestoredAndResizedUnderAWindowManager) {
    if (!OnPath("Xvfb") || !OnPath("xdotool") || !OnPath("openbox") || !OnPath("xprop"))
        GTEST_SKIP() << "Xvfb, xdotool, openbox and xprop make the session (scripts/install-deps.sh installs them)";
    ASSERT_TRUE(PlugInBeside(PROGRAM_PATH)) << "build the nubilo target: the session starts on the online folder";
    ASSERT_TRUE(MakeProfile());
    VirtualDisplay display;
    ASSERT_FALSE(display.Name().empty());
    environment_.Set("DISPLAY", display.Name());
    const program_session::WindowManager manager(display.Name());
    ASSERT_TRUE(manager.Ready());
    ASSERT_FALSE(ShowMainWindow(display).empty());
    const std::string window = LargestWindowNamed("Tolvane Sync");
    ASSERT_FALSE(window.empty());
    const unsigned long id = std::stoul(window);

    const SizeHints hints = HintsOf(window);
    EXPECT_LT(hints.smallest.width, hints.largest.width);
    EXPECT_LT(hints.smallest.height, hints.largest.height);
    // Maximised, it takes the screen's width (the frame's caption takes some of its height).
    EXPECT_TRUE(WaitForMaximized(window, true));
    const Size maximised = SizeOf(window);
    EXPECT_EQ(maximised.width, 1280);

    ASSERT_TRUE(AskToMaximize(display.Name(), id, false));
    EXPECT_FALSE(WaitForMaximized(window, false));
    const Size restored = WaitForSize(window, [](Size size) { return size.width < 1280; });
    EXPECT_LT(restored.width, 1280);
    EXPECT_LE(restored.height, 800);
    // The restore ends when the window keeps its size: a resize asked before that is
    // overtaken by the restore's own placement.
    WaitForTheSizeToHold(window);

    for (const Size wanted : {Size{800, 560}, Size{1100, 700}, Size{640, 480}}) {
        Xdotool({"windowsize", window, std::to_string(wanted.width), std::to_string(wanted.height)});
        const Size shown = WaitForSize(window, [wanted](Size size) { return size == wanted; });
        EXPECT_EQ(shown.width, wanted.width);
        EXPECT_EQ(shown.height, wanted.height);
    }

    ASSERT_TRUE(AskToMaximize(display.Name(), id, true));
    EXPECT_TRUE(WaitForMaximized(window, true));
    EXPECT_EQ(WaitForSize(window, [maximised](Size size) { return size == maximised; }), maximised);

    ASSERT_TRUE(AskWindowToClose(display.Name(), id));
    EXPECT_EQ(ProgramEnd(), 0);
}

} // namespace
