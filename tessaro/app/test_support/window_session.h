#pragma once

// The session harness of the window tests: the program on Xvfb under a real
// window manager, and after every step the two checks that the screen shows the
// window tree. The program, started with $TESSARO_PAINT_PROBE naming a folder,
// writes on request (once everything the user did is handled) a fresh full
// paint of each visible top-level window, made by the window layer from its
// tree, and the tree's owner of each pixel. Then:
//  (a) what the X screen shows of each such window, where no other X window
//      covers it, equals its fresh paint, pixel for pixel;
//  (b) no pixel of the fresh paint belongs to a window that is not visible, and
//      no hidden window drew while the paint was made.
// The screen can lag the program by a frame, so (a) is taken again until it
// holds or its deadline passes.

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include <sys/types.h>

namespace program_session {

// Openbox on a display, ready once it has taken the screen (it announces itself
// on the root window); stopped when the object goes.
class WindowManager {
public:
    explicit WindowManager(const std::string& display);
    ~WindowManager();
    WindowManager(const WindowManager&) = delete;
    WindowManager& operator=(const WindowManager&) = delete;
    bool Ready() const { return ready_; }

private:
    pid_t pid_ = 0;
    bool ready_ = false;
};

// One probe check of the running program against the screen.
class ScreenChecks {
public:
    // `probe` is the folder the program's $TESSARO_PAINT_PROBE names; pictures of
    // every step are kept in `pictures` (made when missing).
    ScreenChecks(std::string display, std::filesystem::path probe, std::filesystem::path pictures);

    // Asks the program for its fresh paints once its queue runs dry; false when
    // no answer came within the deadline.
    bool Settle(std::chrono::milliseconds deadline = std::chrono::seconds(20));

    // Settles; true when the program's top-level window shown by the X window
    // `window` then takes input (no modal window of its own holds it).
    bool TakesInput(unsigned long window, std::chrono::milliseconds deadline = std::chrono::seconds(20));

    // Settles, checks both invariants on every visible top-level window and keeps
    // the pictures of the step under its name; the faults found, one a line (empty
    // when both hold).
    std::string Check(const std::string& step, std::chrono::milliseconds deadline = std::chrono::seconds(20));

    // Where the last answer puts the first visible window of `className` (showing
    // `text`, when one is given) in the top-level window shown by the X window
    // `window`, from that window's corner (a window the window manager resized lays
    // its tree out anew); false when none.
    bool PlaceOf(unsigned long window, const std::string& className, int& left, int& top, int& right,
                 int& bottom, const std::string& text = {}) const;

    // Where the last answer puts the text of the first row reading `text` that a tree view
    // of that window shows, from the window's corner; false when none shows it.
    bool PlaceOfTreeRow(unsigned long window, const std::string& text, int& left, int& top, int& right,
                        int& bottom) const;

    // The class and text of each visible window inside the top-level window shown by the
    // X window `window`, as the last answer has them, one a line: what tells one page of a
    // window from another.
    std::string ShownWindows(unsigned long window) const;

    // The X ids of the top-level windows the last check found.
    const std::vector<unsigned long>& Windows() const { return windows_; }

private:
    std::string display_;
    std::filesystem::path probe_;
    std::filesystem::path pictures_;
    int requests_ = 0;
    int steps_ = 0;
    std::vector<unsigned long> windows_;
};

// The smallest system tray a desktop offers (the freedesktop tray's selection and its
// dock requests), run by the test on a display: it takes the screen's tray selection,
// says so to the clients, and records the icon windows that ask to be docked.
class TrayHost {
public:
    explicit TrayHost(const std::string& display);
    ~TrayHost();
    TrayHost(const TrayHost&) = delete;
    TrayHost& operator=(const TrayHost&) = delete;
    bool Running() const { return connection_ != nullptr; }

    // The icon windows docked so far, once at least `count` asked within the deadline.
    std::vector<unsigned long> WaitForIcons(std::size_t count, std::chrono::milliseconds deadline);
    // True once no icon docked so far still exists (their program took them away).
    bool WaitForIconsToGo(std::chrono::milliseconds deadline);

private:
    void HandleEvents();
    void* connection_ = nullptr;
    unsigned long window_ = 0;
    unsigned long opcode_ = 0;
    std::vector<unsigned long> icons_;
};

// The rectangle of an X window on the screen; false when it is not there.
bool ScreenRectOf(const std::string& display, unsigned long window, int& left, int& top, int& width, int& height);

// True when the pointer is over the X window `window` itself, not over another window
// that covers it there.
bool PointerIsOver(const std::string& display, unsigned long window);

// Gives the display's keyboard a key of its own for each character of `text` (UTF-8) its
// map lacks, as a keyboard made for those characters has them; false when the map could
// not take them. xdotool otherwise maps each such character to a spare key for the moment
// of its press and unmaps it at once: a program reading the map when it hears of the
// change finds the key unmapped again, and the character is lost.
bool GiveTheKeyboardKeysFor(const std::string& display, const std::string& text);

// True once no client holds the pointer grabbed. A window manager that focuses on a
// click holds the press until it has looked at it, while keys typed meanwhile go on to
// the program: a user's typing after a click waits for the press to arrive.
bool WaitForThePointerToBeFree(const std::string& display, std::chrono::milliseconds deadline);

// The pixels the screen shows in a rectangle (red, green, blue, a row after another);
// empty when the display cannot be read.
std::vector<unsigned char> ScreenArea(const std::string& display, int left, int top, int width, int height);

// A small X window of the test's own, moved across the screen (as another
// program's window would be passed over ours) and then closed.
void PassAWindowOver(const std::string& display, int fromX, int toX, int y, int width, int height);

} // namespace program_session
