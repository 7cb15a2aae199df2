// The session harness's screen checks against a window of known pixels: a fresh paint
// that the screen shows passes, and each kind of difference is found where it is.

#include "tessaro/app/test_support/program_session.h"
#include "tessaro/app/test_support/window_session.h"
#include "testing/files/temporary_folder.h"

#include <gtest/gtest.h>

#include <X11/Xlib.h>

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

using namespace program_session;
namespace fs = std::filesystem;

// The window stands away from the root's corner, while faults are given in window coordinates:
// window pixel (20,30) lies at (120,110) on the display.
constexpr int kLeft = 100, kTop = 80, kWidth = 64, kHeight = 48;
constexpr std::uint32_t kBackground = 0x336699;

// What the program's probe answers: for each "check N" the window list and the fresh
// paint of each window (with its owners) under probe/N, then "done N".
class FakeProbe {
public:
    // The thread starts last, once the socket listens and the members it uses are set. If bind or
    // listen fails there is no thread, and the destructor has nothing to join.
    FakeProbe(fs::path folder, std::function<void(const fs::path&)> answer)
        : folder_(std::move(folder)), answer_(std::move(answer)) {
        listener_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        const std::string path = (folder_ / "probe.socket").string();
        // One byte is held back, so the zeroed address keeps a terminating null even when the path
        // fills the field.
        path.copy(address.sun_path, sizeof address.sun_path - 1);
        if (::bind(listener_, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0 &&
            ::listen(listener_, 4) == 0)
            server_ = std::thread([this] { Serve(); });
    }
    ~FakeProbe() {
        // Wakes the accept.
        ::shutdown(listener_, SHUT_RDWR);
        // The listener is closed only after the join, so its descriptor number cannot be reused
        // while the thread may still be in accept4.
        if (server_.joinable())
            server_.join();
        ::close(listener_);
    }

private:
    void Serve() {
        for (;;) {
            // Clients are served one at a time. A failing accept4, which the destructor's shutdown
            // brings about, is the loop's way out.
            const int client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
            if (client < 0)
                return;
            char buffer[64] = {};
            const ssize_t got = ::read(client, buffer, sizeof buffer - 1);
            // A failed read counts as zero bytes, which gives an empty line: the client is then
            // closed without an answer.
            const std::string line(buffer, static_cast<std::size_t>(std::max<ssize_t>(got, 0)));
            if (line.rfind("check ", 0) == 0) {
                // For "check 12\n" the newline is at 8, so substr(6, 2) gives "12". Without a
                // newline the count is huge and the rest of the line is taken.
                const std::string request = line.substr(6, line.find('\n') - 6);
                fs::create_directories(folder_ / request);
                // The files must be complete before "done" goes out, since that line tells the
                // client to read them. WriteAnswer's streams are closed when it returns.
                answer_(folder_ / request);
                const std::string done = "done " + request + "\n";
                (void)::send(client, done.data(), done.size(), MSG_NOSIGNAL);
            }
            ::close(client);
        }
    }

    fs::path folder_;
    std::function<void(const fs::path&)> answer_;
    int listener_ = -1;
    std::thread server_;
};

// A paint of the window in its background colour, every pixel the window's own (index 0).
struct Paint {
    std::vector<std::uint32_t> colours = std::vector<std::uint32_t>(kWidth * kHeight, kBackground);
    std::vector<std::uint16_t> owners = std::vector<std::uint16_t>(kWidth * kHeight, 0);
    // Right and bottom are exclusive, and nothing is clipped: the rectangle must lie within 64 x
    // 48. Pixel (20,30) is entry 30 * 64 + 20 = 1940 in both vectors.
    void Fill(int left, int top, int right, int bottom, std::uint32_t colour, std::uint16_t owner) {
        for (int y = top; y < bottom; ++y)
            for (int x = left; x < right; ++x) {
                colours[y * kWidth + x] = colour;
                owners[y * kWidth + x] = owner;
            }
    }
};

void WriteAnswer(const fs::path& folder, unsigned long window, const Paint& paint) {
    // The third field of a "window" row is the index that the owners picture refers to, and the
    // number after h0, h1 or h2 says whether it is visible. Index 2 is the hidden one, and the
    // button's rectangle is the one the second case fills.
    std::ofstream(folder / "windows.txt") << "top 0 " << window << " " << kWidth << " " << kHeight << " 0 0 Sample\n"
                                          << "window 0 0 h0 1 0 0 64 48 Dialog Sample\n"
                                          << "window 0 1 h1 1 20 30 30 35 Button OK\n"
                                          << "window 0 2 h2 0 40 10 50 20 Static gone\n";
    std::ofstream ppm(folder / "0.ppm", std::ios::binary);
    ppm << "P6\n" << kWidth << " " << kHeight << "\n255\n";
    // Three bytes a pixel, red first: 0x336699 is written as 33 66 99. The cast keeps the low
    // eight bits.
    for (const std::uint32_t colour : paint.colours)
        ppm << static_cast<char>(colour >> 16) << static_cast<char>(colour >> 8 & 0xff)
            << static_cast<char>(colour & 0xff);
    std::ofstream pgm(folder / "0.owners.pgm", std::ios::binary);
    pgm << "P5\n" << kWidth << " " << kHeight << "\n65535\n";
    // A maximum of 65535 makes each PGM sample two bytes, high byte first: owner 1 is written as
    // 00 01.
    for (const std::uint16_t owner : paint.owners)
        pgm << static_cast<char>(owner >> 8) << static_cast<char>(owner & 0xff);
}

TEST(ScreenChecksTest, APaintTheScreenShowsPassesAndEachDifferenceIsFoundWhereItIs) {
    if (!OnPath("Xvfb"))
        GTEST_SKIP() << "Xvfb makes the display (scripts/install-deps.sh installs it)";
    VirtualDisplay display;
    ASSERT_FALSE(display.Name().empty());
    Display* connection = XOpenDisplay(display.Name().c_str());
    ASSERT_NE(connection, nullptr);
    XSetWindowAttributes attributes{};
    // A window manager leaves such a window alone, so it stays undecorated at the place given. The
    // server itself fills it with the background pixel; the test draws nothing.
    attributes.override_redirect = True;
    attributes.background_pixel = kBackground;
    const Window window = XCreateWindow(connection, DefaultRootWindow(connection), kLeft, kTop, kWidth, kHeight, 0,
                                        CopyFromParent, InputOutput, CopyFromParent,
                                        CWOverrideRedirect | CWBackPixel, &attributes);
    XMapRaised(connection, window);
    // Waits until the server has handled the creation and the mapping, so the first check does not
    // look at a display without the window.
    XSync(connection, False);

    struct Case {
        const char* what;
        std::function<void(Paint&)> change;
        std::string faults;
    };
    // The screen stays the same in all cases; only the probe's answer changes. The second case
    // recolours 10 x 5 = 50 pixels. The third keeps the background colour and changes only the
    // owner of two pixels, so the colours agree and the ownership alone is at fault.
    const Case cases[] = {
        {"the paint the screen shows", [](Paint&) {}, ""},
        {"a button painted in another colour", [](Paint& paint) { paint.Fill(20, 30, 30, 35, 0xff0000, 1); },
         "step, \"Sample\": 50 pixels differ from the fresh paint, within (20,30)-(30,35); the tree gives them to "
         "Button \"OK\" (50)\n"},
        {"pixels of a hidden window", [](Paint& paint) { paint.Fill(40, 10, 42, 11, kBackground, 2); },
         "step, \"Sample\": a pixel belongs to Static \"gone\", which is not visible\n"},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.what);
        tvn::testfiles::TemporaryFolder probe, pictures;
        Paint paint;
        // The paint is changed before the probe's thread exists and outlives it, so the reference
        // the answer holds needs no lock.
        test.change(paint);
        FakeProbe answering(probe.path(), [&](const fs::path& folder) { WriteAnswer(folder, window, paint); });
        ScreenChecks screen(display.Name(), probe.path(), pictures.path());
        EXPECT_EQ(screen.Check("step", std::chrono::seconds(10)), test.faults);
        EXPECT_EQ(screen.Windows(), std::vector<unsigned long>{window});
    }
    XDestroyWindow(connection, window);
    XCloseDisplay(connection);
}

} // namespace
