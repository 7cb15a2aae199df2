/*
 * Checks from outside what a running program shows on an X display, and sets that display up with
 * a window manager, a tray, spare keys and passing windows. ScreenChecks asks the program over a
 * socket to write down its windows and a fresh paint of each. It reads those files back and
 * compares the paint with pixels taken from the X server, leaving out what other windows cover.
 * Each request has a number that names its answer directory, and the lookups read the directory of
 * the latest one, so a request has to be answered before a lookup means anything. The free
 * functions each open a connection of their own for one call, while TrayHost holds one for its
 * lifetime.
 */
#include "tessaro/app/test_support/window_session.h"

#include "testing/files/wait_for.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <png.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <sstream>

#include <endian.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace program_session {
namespace fs = std::filesystem;
namespace {

using Connection = std::unique_ptr<Display, int (*)(Display*)>;

// A window that goes between a listing and a look at it is no fault of the session's.
int IgnoreError(Display*, XErrorEvent*) {
    return 0;
}

// Xlib's default error handler ends the process, so the replacement has to be in place before any
// request that may name a vanished window. The handler is process-wide and outlives the
// connection. Callers test the result, as it is empty when the display can't be opened.
Connection Open(const std::string& display) {
    XSetErrorHandler(IgnoreError);
    return Connection(XOpenDisplay(display.c_str()), [](Display* connection) {
        return connection != nullptr ? XCloseDisplay(connection) : 0;
    });
}

// Pixels as rows of RGB bytes.
struct Picture {
    // Zero width and height stand for no picture: the readers below return that on failure and
    // their callers test for it.
    int width = 0;
    int height = 0;
    std::vector<unsigned char> rgb;
    // Holds only for three bytes a pixel. The owners pictures carry two, so they are indexed by
    // hand instead.
    const unsigned char* At(int x, int y) const { return rgb.data() + (static_cast<std::size_t>(y) * width + x) * 3; }
};

// Reads a binary PPM or PGM: a text header, then raw samples. A missing file, a bad header or too
// few bytes all come back as the empty picture. For a PGM, rgb holds the grey samples as they
// stand in the file, one or two bytes each, not RGB.
Picture ReadPortablePicture(const fs::path& file, int& maximum) {
    std::ifstream in(file, std::ios::binary);
    std::string magic;
    Picture picture;
    in >> magic >> picture.width >> picture.height >> maximum;
    // Exactly one whitespace byte separates the header from the samples. Skipping more could
    // swallow a first sample that happens to look like a space, and skipping none would shift each
    // byte by one.
    in.get();
    const std::size_t channels = magic == "P6" ? 3 : 1;
    // A maximum above 255 means two bytes a sample, high byte first. Check and Compare index the
    // owners that way, so those files need such a maximum.
    const std::size_t bytes = maximum > 255 ? 2 : 1;
    picture.rgb.resize(static_cast<std::size_t>(picture.width) * picture.height * channels * bytes);
    in.read(reinterpret_cast<char*>(picture.rgb.data()), static_cast<std::streamsize>(picture.rgb.size()));
    // A short read sets the fail state too, so a file cut off in the middle is dropped whole
    // rather than used with zeros at its end.
    if (!in)
        picture = Picture{};
    return picture;
}

// Returns false for an empty picture, a file that can't be opened or an error inside libpng. The
// picture must be RGB, as rows are taken through At.
bool SavePng(const Picture& picture, const fs::path& file) {
    if (picture.width == 0 || picture.height == 0)
        return false;
    std::FILE* out = std::fopen(file.c_str(), "wb");
    if (out == nullptr)
        return false;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png != nullptr ? png_create_info_struct(png) : nullptr;
    bool saved = false;
    // libpng reports an error by jumping back here with a non-zero value. The block is then
    // skipped, saved stays false, and the cleanup below still runs.
    if (info != nullptr && setjmp(png_jmpbuf(png)) == 0) {
        png_init_io(png, out);
        png_set_IHDR(png, info, static_cast<png_uint_32>(picture.width), static_cast<png_uint_32>(picture.height), 8,
                     PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
        // Every step of every session keeps its pictures: the same pixels in a larger
        // file cost a fraction of the default compression's time.
        png_set_compression_level(png, 1);
        // Without a filter the rows go to the compressor as they are, which saves the work of
        // choosing and applying one for each row.
        png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_NONE);
        png_write_info(png, info);
        for (int y = 0; y < picture.height; ++y)
            png_write_row(png, const_cast<png_bytep>(picture.At(0, y)));
        png_write_end(png, nullptr);
        saved = true;
    }
    png_destroy_write_struct(&png, &info);
    std::fclose(out);
    return saved;
}

// A rectangle of the screen, as the X server holds it now.
Picture TakeArea(Display* connection, int left, int top, int width, int height) {
    Picture area;
    if (width <= 0 || height <= 0)
        return area;
    // The server refuses a rectangle that reaches beyond the screen, and the image is then null.
    // Callers therefore clip to the screen first, as Compare does, or accept an empty result.
    XImage* image = XGetImage(connection, DefaultRootWindow(connection), left, top, static_cast<unsigned>(width),
                              static_cast<unsigned>(height), AllPlanes, ZPixmap);
    if (image == nullptr)
        return area;
    area.width = width;
    area.height = height;
    area.rgb.resize(static_cast<std::size_t>(width) * height * 3);
    // Xvfb's 24-bit screens come as 32-bit words in the client's byte order: read them
    // straight from the image rather than by a call per pixel.
    const bool words = image->bits_per_pixel == 32 && image->byte_order == LSBFirst;
    unsigned char* const rgb = area.rgb.data();
    for (int y = 0; y < height; ++y) {
        const char* row = image->data + static_cast<std::ptrdiff_t>(y) * image->bytes_per_line;
        for (int x = 0; x < width; ++x) {
            std::uint32_t word = 0;
            if (words)
                std::memcpy(&word, row + static_cast<std::ptrdiff_t>(x) * 4, 4);
            // XGetPixel handles the other layouts, at the price of a call per pixel. The word is
            // little-endian in memory, so it is turned to the host's order before the masks apply.
            const unsigned long pixel = words ? le32toh(word) : XGetPixel(image, x, y);
            unsigned char* to = rgb + (static_cast<std::size_t>(y) * width + x) * 3;
            // The shifts expect red in bits 16 to 23, green in 8 to 15 and blue in 0 to 7:
            // 0x3366CC becomes the bytes 0x33, 0x66, 0xCC.
            to[0] = static_cast<unsigned char>((pixel & image->red_mask) >> 16);
            to[1] = static_cast<unsigned char>((pixel & image->green_mask) >> 8);
            to[2] = static_cast<unsigned char>(pixel & image->blue_mask);
        }
    }
    XDestroyImage(image);
    return area;
}

// Half-open: right and bottom lie just outside. A rectangle from 10 to 20 contains x = 19 but not
// x = 20.
struct Rect {
    int left = 0, top = 0, right = 0, bottom = 0;
    bool Contains(int x, int y) const { return x >= left && x < right && y >= top && y < bottom; }
};

// The child of the root that holds `window` (the window manager's frame, or the window itself).
Window FrameOf(Display* connection, Window window) {
    const Window root = DefaultRootWindow(connection);
    for (Window at = window;;) {
        Window rootReturned = 0, parent = 0;
        Window* children = nullptr;
        unsigned count = 0;
        // The window may vanish during the climb. The 0 returned then matches no child of the
        // root, so CoversOf finds no covers.
        if (XQueryTree(connection, at, &rootReturned, &parent, &children, &count) == 0)
            return 0;
        if (children != nullptr)
            XFree(children);
        // The parent is 0 only when the walk was started on the root itself, which is then its own
        // answer.
        if (parent == root || parent == 0)
            return at;
        at = parent;
    }
}

// What other X windows cover of `window`: the viewable children of the root above its frame.
std::vector<Rect> CoversOf(Display* connection, Window window) {
    std::vector<Rect> covers;
    const Window frame = FrameOf(connection, window);
    Window rootReturned = 0, parent = 0;
    Window* children = nullptr;
    unsigned count = 0;
    // XQueryTree lists children from the bottom of the stack to the top, so those after the frame
    // are the ones that can hide it.
    if (XQueryTree(connection, DefaultRootWindow(connection), &rootReturned, &parent, &children, &count) == 0)
        return covers;
    bool above = false;
    for (unsigned index = 0; index < count; ++index) {
        if (children[index] == frame) {
            above = true;
            continue;
        }
        XWindowAttributes attributes{};
        if (!above || XGetWindowAttributes(connection, children[index], &attributes) == 0 ||
            attributes.map_state != IsViewable)
            continue;
        // Width and height leave out the border, while x and y name its outer corner. With x = 10,
        // width 100 and border 1, the cover ends at 10 + 100 + 2 = 112.
        const int border = attributes.border_width;
        covers.push_back(Rect{attributes.x, attributes.y, attributes.x + attributes.width + 2 * border,
                              attributes.y + attributes.height + 2 * border});
    }
    if (children != nullptr)
        XFree(children);
    return covers;
}

// One line of the listing, used for windows inside a top window and for tree view rows alike. A
// row fills in only the handle, the edges and the title, and counts as visible.
struct TreeWindow {
    std::string handle;
    bool visible = false;
    int left = 0, top = 0, right = 0, bottom = 0;
    std::string className;
    std::string title;
};

// A top window with all that the listing says of it. The index names its picture files and the id
// is its X window, where 0 means there is none to compare. The position of an entry in tree is the
// number by which the owners picture refers to it.
struct TopWindow {
    int index = 0;
    unsigned long id = 0;
    int width = 0, height = 0;
    std::string title;
    std::vector<TreeWindow> tree;
    // The rows the tree views show, each by its text.
    std::vector<TreeWindow> rows;
    // Handles of windows that drew although they were not visible; Check reports each one.
    std::vector<std::string> hiddenDrawers;
    bool enabled = true;
};

// Parses windows.txt, one record a line: a kind, the index of the top window it belongs to, then
// fields that depend on the kind. Titles come last because they may contain spaces, and each takes
// the rest of its line. Unknown kinds are skipped, and a file that can't be opened gives an empty
// list.
std::vector<TopWindow> ReadWindowList(const fs::path& file) {
    std::vector<TopWindow> tops;
    std::ifstream in(file);
    for (std::string line; std::getline(in, line);) {
        std::istringstream fields(line);
        std::string kind;
        int top = 0;
        fields >> kind >> top;
        if (kind == "top") {
            TopWindow window;
            int left = 0, upper = 0;
            window.index = top;
            // The position is read only to get past it to the title; Compare asks the X server
            // where the window is.
            fields >> window.id >> window.width >> window.height >> left >> upper;
            std::getline(fields >> std::ws, window.title);
            tops.push_back(window);
            continue;
        }
        // Details must follow their own top line. One that comes before any top line, or that
        // carries another index, is dropped.
        if (tops.empty() || top != tops.back().index)
            continue;
        if (kind == "window") {
            TreeWindow window;
            int index = 0, visible = 0;
            // The index is read but not kept. Owners are looked up by position in tree, so the
            // window lines have to come in index order, starting from 0.
            fields >> index >> window.handle >> visible >> window.left >> window.top >> window.right >> window.bottom >>
                window.className;
            std::getline(fields >> std::ws, window.title);
            window.visible = visible != 0;
            tops.back().tree.push_back(window);
        } else if (kind == "row") {
            TreeWindow row;
            fields >> row.handle >> row.left >> row.top >> row.right >> row.bottom;
            std::getline(fields >> std::ws, row.title);
            row.visible = true;
            tops.back().rows.push_back(row);
        } else if (kind == "enabled") {
            int enabled = 1;
            fields >> enabled;
            tops.back().enabled = enabled != 0;
        } else if (kind == "drew") {
            std::string handle;
            int visible = 1;
            fields >> handle >> visible;
            if (visible == 0)
                tops.back().hiddenDrawers.push_back(handle);
        }
    }
    return tops;
}

// Names a window by its position in the tree. An owner number past the end is described too, as
// Check passes on whatever number the picture holds.
std::string Describe(const TopWindow& top, std::size_t index) {
    if (index >= top.tree.size())
        return "no window";
    const TreeWindow& window = top.tree[index];
    return window.className + " \"" + window.title + "\"";
}

// The same description found by handle, with a fallback text for a handle that the tree does not
// list.
std::string Describe(const TopWindow& top, const std::string& handle) {
    for (std::size_t index = 0; index < top.tree.size(); ++index) {
        if (top.tree[index].handle == handle)
            return Describe(top, index);
    }
    return "window " + handle + " of another tree";
}

// A name that a file may carry.
std::string FileName(std::string text) {
    // Works byte by byte, so a character of two UTF-8 bytes may turn into two underscores. The
    // cast matters because isalnum is undefined for negative values.
    for (char& character : text) {
        if (!std::isalnum(static_cast<unsigned char>(character)) && character != '-')
            character = '_';
    }
    return text.substr(0, 48);
}

struct Comparison {
    long differing = 0;
    // Starts inside out, so the first differing pixel sets all four edges through min and max. A
    // single one at (5, 7) gives (5, 7)-(6, 8), as right and bottom are exclusive.
    Rect box{1 << 30, 1 << 30, -1, -1};
    Picture shown;
    // Differing pixels by the index of their owner in the tree.
    std::map<std::size_t, long> byOwner;
};

// Sets the screen against the fresh paint in window coordinates. The shown picture has the full
// size of the paint, black where the window lies off the screen. Fresh and owners must have equal
// sizes, which Check makes sure of before it calls.
Comparison Compare(Display* connection, const TopWindow& top, const Picture& fresh, const Picture& owners) {
    Comparison result;
    result.shown.width = fresh.width;
    result.shown.height = fresh.height;
    result.shown.rgb.assign(fresh.rgb.size(), 0);
    Window child = 0;
    int originX = 0, originY = 0;
    XWindowAttributes root{};
    // The window's place is asked for on each call, so a window that moves between two tries is
    // still compared at the right spot.
    if (!XTranslateCoordinates(connection, top.id, DefaultRootWindow(connection), 0, 0, &originX, &originY, &child) ||
        XGetWindowAttributes(connection, DefaultRootWindow(connection), &root) == 0)
        return result;
    // Only the part of the screen the window covers is read.
    const Rect on{std::max(originX, 0), std::max(originY, 0), std::min(originX + fresh.width, root.width),
                  std::min(originY + fresh.height, root.height)};
    const Picture screen = TakeArea(connection, on.left, on.top, on.right - on.left, on.bottom - on.top);
    // TakeArea gives width 0 when it fails or when no part of the window is on the screen. The
    // result then counts no differing pixels and its picture stays black.
    if (screen.width != on.right - on.left)
        return result;
    const std::vector<Rect> covers = CoversOf(connection, top.id);
    // Row pointers: this runs once a pixel, in test support built without optimisation.
    for (int y = 0; y < fresh.height; ++y) {
        const int screenY = originY + y;
        if (screenY < on.top || screenY >= on.bottom)
            continue;
        const unsigned char* const seenRow =
            screen.rgb.data() + static_cast<std::size_t>(screenY - on.top) * screen.width * 3;
        const unsigned char* const freshRow = fresh.rgb.data() + static_cast<std::size_t>(y) * fresh.width * 3;
        unsigned char* const shownRow = result.shown.rgb.data() + static_cast<std::size_t>(y) * fresh.width * 3;
        for (int x = 0; x < fresh.width; ++x) {
            const int screenX = originX + x;
            if (screenX < on.left || screenX >= on.right)
                continue;
            const unsigned char* seen = seenRow + static_cast<std::size_t>(screenX - on.left) * 3;
            // Copied before any comparison, so the saved picture also shows what covers the
            // window.
            std::memcpy(shownRow + static_cast<std::size_t>(x) * 3, seen, 3);
            if (std::memcmp(seen, freshRow + static_cast<std::size_t>(x) * 3, 3) == 0)
                continue;
            // Asked only for pixels that differ, which spares the search through the covers for
            // the many that match. A difference under another window says nothing about this one's
            // paint.
            if (std::any_of(covers.begin(), covers.end(),
                            [&](const Rect& cover) { return cover.Contains(screenX, screenY); }))
                continue;
            ++result.differing;
            result.box = Rect{std::min(result.box.left, x), std::min(result.box.top, y),
                              std::max(result.box.right, x + 1), std::max(result.box.bottom, y + 1)};
            // Two bytes a pixel, high byte first: the bytes 0x01 and 0x02 name owner 258.
            const std::size_t at = (static_cast<std::size_t>(y) * owners.width + x) * 2;
            ++result.byOwner[static_cast<std::size_t>(owners.rgb[at]) << 8 | owners.rgb[at + 1]];
        }
    }
    return result;
}

} // namespace

// Starts openbox on the display and waits until it has announced itself. Without a display nothing
// is started. If the start fails, pid_ goes back to 0 so that the destructor leaves it alone.
WindowManager::WindowManager(const std::string& display) {
    Connection connection = Open(display);
    if (!connection)
        return;
    // The environment holds bare pointers into this string, so it has to live until the spawn. The
    // inherited DISPLAY is left out below, as a second entry would make it unclear which one
    // counts.
    std::string variable = "DISPLAY=" + display;
    std::vector<char*> environment;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        if (std::strncmp(*entry, "DISPLAY=", 8) != 0)
            environment.push_back(*entry);
    }
    environment.push_back(variable.data());
    environment.push_back(nullptr);
    std::string program = "openbox";
    std::string noSession = "--sm-disable";
    char* arguments[] = {program.data(), noSession.data(), nullptr};
    if (::posix_spawnp(&pid_, "openbox", nullptr, nullptr, arguments, environment.data()) != 0) {
        pid_ = 0;
        return;
    }
    // A window manager sets this property on the root window once it manages the screen. Waiting
    // for it keeps later windows from being mapped before there is anyone to frame them.
    const Atom check = XInternAtom(connection.get(), "_NET_SUPPORTING_WM_CHECK", False);
    ready_ = tvn::testfiles::WaitFor([&] {
        Atom type = 0;
        int format = 0;
        unsigned long items = 0, after = 0;
        unsigned char* data = nullptr;
        const bool found = XGetWindowProperty(connection.get(), DefaultRootWindow(connection.get()), check, 0, 1,
                                              False, AnyPropertyType, &type, &format, &items, &after,
                                              &data) == Success &&
                           items == 1;
        if (data != nullptr)
            XFree(data);
        return found;
    });
}

WindowManager::~WindowManager() {
    // The test is essential, since kill with pid 0 would signal the caller's whole process group.
    // The wait afterwards reaps the child, so that openbox is gone when the destructor returns.
    if (pid_ > 0) {
        ::kill(pid_, SIGTERM);
        ::waitpid(pid_, nullptr, 0);
    }
}

ScreenChecks::ScreenChecks(std::string display, fs::path probe, fs::path pictures)
    : display_(std::move(display)), probe_(std::move(probe)), pictures_(std::move(pictures)) {
    std::error_code error;
    fs::create_directories(pictures_, error);
}

// Asks the program for a new listing and waits until it says the files are complete. The third
// request sends "check 3" and accepts only "done 3", after which the files are in the directory 3
// under probe_. The deadline applies to the connecting and to the answer separately, so a call can
// last about twice as long.
bool ScreenChecks::Settle(std::chrono::milliseconds deadline) {
    // Counted up even if the request then fails, so no two requests share a number. The lookups
    // use this number to find their directory.
    const std::string request = std::to_string(++requests_);
    const int client = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string path = (probe_ / "probe.socket").string();
    if (client < 0 || path.size() >= sizeof address.sun_path)
        return false;
    // The address was zeroed and the path is shorter than the field, so the copy ends in a zero
    // byte.
    std::copy(path.begin(), path.end(), address.sun_path);
    std::string answer;
    // Tried again until the deadline, as the program may not be listening yet when the first check
    // comes.
    const bool connected = tvn::testfiles::WaitFor(
        [&] { return ::connect(client, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0; }, deadline);
    const std::string line = "check " + request + "\n";
    // MSG_NOSIGNAL turns a closed peer into a failed send; otherwise SIGPIPE could end the test
    // process.
    if (connected && ::send(client, line.data(), line.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(line.size())) {
        pollfd ready{client, POLLIN, 0};
        char buffer[64] = {};
        if (::poll(&ready, 1, static_cast<int>(deadline.count())) == 1) {
            const ssize_t got = ::read(client, buffer, sizeof buffer - 1);
            answer.assign(buffer, static_cast<std::size_t>(std::max<ssize_t>(0, got)));
        }
    }
    ::close(client);
    // An answer left empty by a timeout or a failed read never matches, so each failure ends in
    // false here.
    return answer == "done " + request + "\n";
}

// Makes a request of its own, so the lookups read this newer listing afterwards. A window that is
// not listed counts as taking no input.
bool ScreenChecks::TakesInput(unsigned long window, std::chrono::milliseconds deadline) {
    if (!Settle(deadline))
        return false;
    const std::vector<TopWindow> tops = ReadWindowList(probe_ / std::to_string(requests_) / "windows.txt");
    return std::any_of(tops.begin(), tops.end(),
                       [&](const TopWindow& top) { return top.id == window && top.enabled; });
}

// Makes one request and returns the faults found, one a line, or an empty string. Each top window
// goes through two checks: (b) looks for hidden windows that own pixels or drew, and (a) compares
// the screen with the fresh paint. The step's pictures and listing are kept under a common prefix.
std::string ScreenChecks::Check(const std::string& step, std::chrono::milliseconds deadline) {
    if (!Settle(deadline))
        return step + ": the program did not answer the probe\n";
    const fs::path answer = probe_ / std::to_string(requests_);
    const std::vector<TopWindow> tops = ReadWindowList(answer / "windows.txt");
    Connection connection = Open(display_);
    if (!connection)
        return step + ": no display\n";
    ++steps_;
    // The third step, called "Open file", gets the prefix "03-Open_file". The leading zero keeps
    // the first 99 steps in order when sorted by name.
    const std::string prefix = (steps_ < 10 ? "0" : "") + std::to_string(steps_) + "-" + FileName(step);
    windows_.clear();
    std::string faults;
    // The tree beside the step's pictures, to name what a fault points at.
    std::error_code kept;
    // The error code keeps a failed copy from throwing; the check goes on without the kept
    // listing.
    fs::copy_file(answer / "windows.txt", pictures_ / (prefix + "-windows.txt"), fs::copy_options::overwrite_existing,
                  kept);
    for (const TopWindow& top : tops) {
        windows_.push_back(top.id);
        const std::string name = std::to_string(top.index);
        int maximum = 0;
        const Picture fresh = ReadPortablePicture(answer / (name + ".ppm"), maximum);
        const Picture owners = ReadPortablePicture(answer / (name + ".owners.pgm"), maximum);
        const std::string where = step + ", \"" + top.title + "\": ";
        // Both pictures have to be there and agree in size, since the code below indexes them by
        // the same coordinates. Failing this is itself a fault, and the window's other checks are
        // skipped.
        if (fresh.width == 0 || owners.width != fresh.width || owners.height != fresh.height) {
            faults += where + "no fresh paint\n";
            continue;
        }
        // (b) The tree gives no pixel to a hidden window, and none drew.
        // Owners are 16-bit indexes: one flag each, taken in order. (Plain pointers: the
        // test support is built without optimisation and this runs once a pixel.)
        std::vector<unsigned char> owning(1 << 16, 0);
        unsigned char* const owned = owning.data();
        const unsigned char* const ownerBytes = owners.rgb.data();
        for (std::size_t at = 0, size = owners.rgb.size(); at + 1 < size; at += 2)
            owned[static_cast<std::size_t>(ownerBytes[at]) << 8 | ownerBytes[at + 1]] = 1;
        // Collecting flags first gives one fault per hidden owner, however many pixels it has.
        for (std::size_t index = 0; index < owning.size(); ++index) {
            if (!owned[index])
                continue;
            if (index >= top.tree.size() || !top.tree[index].visible)
                faults += where + "a pixel belongs to " + Describe(top, index) + ", which is not visible\n";
        }
        for (const std::string& handle : top.hiddenDrawers)
            faults += where + Describe(top, handle) + " drew while it is not visible\n";
        // Without an X window there is nothing on the screen to compare, though check (b) has
        // already been applied.
        if (top.id == 0)
            continue;
        // (a) The screen shows the fresh paint; it may lag a frame behind.
        Comparison comparison;
        // The fresh paint stays fixed while the screen is read again on each try. Only a
        // difference that outlasts the two seconds is reported, and comparison holds the last try.
        tvn::testfiles::WaitFor(
            [&] {
                comparison = Compare(connection.get(), top, fresh, owners);
                return comparison.differing == 0;
            },
            std::chrono::seconds(2));
        const fs::path picture = pictures_ / (prefix + "-" + name + "-" + FileName(top.title));
        SavePng(comparison.shown, picture.string() + ".png");
        if (comparison.differing == 0)
            continue;
        // Kept only for a fault, next to the picture of the screen, so that the two can be
        // compared by eye.
        SavePng(fresh, picture.string() + "-fresh.png");
        std::ostringstream fault;
        fault << where << comparison.differing << " pixels differ from the fresh paint, within (" << comparison.box.left
              << "," << comparison.box.top << ")-(" << comparison.box.right << "," << comparison.box.bottom
              << "); the tree gives them to";
        for (const auto& [index, count] : comparison.byOwner)
            fault << " " << Describe(top, index) << " (" << count << ")";
        faults += fault.str() + "\n";
    }
    return faults;
}

// Takes the first visible window of that class in the latest listing, with the given title unless
// text is empty. It makes no request, so its answer is as old as the last Settle, Check or
// TakesInput. The edges are left untouched when it returns false.
bool ScreenChecks::PlaceOf(unsigned long window, const std::string& className, int& left, int& top, int& right,
                           int& bottom, const std::string& text) const {
    for (const TopWindow& shown : ReadWindowList(probe_ / std::to_string(requests_) / "windows.txt")) {
        if (shown.id != window)
            continue;
        for (const TreeWindow& inside : shown.tree) {
            if (inside.visible && inside.className == className && (text.empty() || inside.title == text)) {
                left = inside.left, top = inside.top, right = inside.right, bottom = inside.bottom;
                return true;
            }
        }
    }
    return false;
}

// One line for each visible window, class name then title, in listing order and from the latest
// request. The result is empty if the window is not listed.
std::string ScreenChecks::ShownWindows(unsigned long window) const {
    std::string shownWindows;
    for (const TopWindow& shown : ReadWindowList(probe_ / std::to_string(requests_) / "windows.txt")) {
        if (shown.id != window)
            continue;
        for (const TreeWindow& inside : shown.tree) {
            if (inside.visible)
                shownWindows += inside.className + " " + inside.title + "\n";
        }
    }
    return shownWindows;
}

// Like PlaceOf, but looks among the rows that the tree views show. The text must match in full,
// and the first of several equal rows wins.
bool ScreenChecks::PlaceOfTreeRow(unsigned long window, const std::string& text, int& left, int& top, int& right,
                                  int& bottom) const {
    for (const TopWindow& shown : ReadWindowList(probe_ / std::to_string(requests_) / "windows.txt")) {
        if (shown.id != window)
            continue;
        for (const TreeWindow& row : shown.rows) {
            if (row.title == text) {
                left = row.left, top = row.top, right = row.right, bottom = row.bottom;
                return true;
            }
        }
    }
    return false;
}

// Gives the window's own area in screen coordinates, without its border or the window manager's
// frame. The attributes' x and y would not do, since they are relative to the parent, which is the
// frame once the window has one.
bool ScreenRectOf(const std::string& display, unsigned long window, int& left, int& top, int& width, int& height) {
    Connection connection = Open(display);
    XWindowAttributes attributes{};
    Window child = 0;
    if (!connection || XGetWindowAttributes(connection.get(), window, &attributes) == 0 ||
        !XTranslateCoordinates(connection.get(), window, DefaultRootWindow(connection.get()), 0, 0, &left, &top,
                               &child))
        return false;
    width = attributes.width;
    height = attributes.height;
    return true;
}

// Also true when the pointer is over a child of the window, as the walk passes through the window
// first. It is false where another window lies on top at that point, because the walk then goes
// down into that one.
bool PointerIsOver(const std::string& display, unsigned long window) {
    Connection connection = Open(display);
    if (!connection)
        return false;
    Display* x = connection.get();
    // From the root down through the window manager's frame to the deepest window under the pointer.
    Window at = DefaultRootWindow(x);
    // Child is 0 when no deeper window holds the pointer, which ends the walk. The limit of 32
    // bounds it even if the windows change meanwhile.
    for (int depth = 0; at != 0 && depth < 32; ++depth) {
        if (at == window)
            return true;
        Window root = 0;
        Window child = 0;
        int rootX = 0, rootY = 0, localX = 0, localY = 0;
        unsigned int buttons = 0;
        if (!XQueryPointer(x, at, &root, &child, &rootX, &rootY, &localX, &localY, &buttons))
            return false;
        at = child;
    }
    return false;
}

namespace {

// The characters of UTF-8 text; a broken sequence ends it.
std::vector<char32_t> CharactersOf(const std::string& text) {
    std::vector<char32_t> characters;
    for (std::size_t at = 0; at < text.size();) {
        const auto lead = static_cast<unsigned char>(text[at]);
        // The top bits of the first byte tell the length. A continuation byte in this place
        // matches none of the patterns and gives 0.
        const std::size_t length = lead < 0x80         ? 1
                                   : lead >> 5 == 0x6  ? 2
                                   : lead >> 4 == 0xE  ? 3
                                   : lead >> 3 == 0x1E ? 4
                                                       : 0;
        if (length == 0 || at + length > text.size())
            break;
        // The mask drops the length bits of the first byte, and each further byte adds six. For
        // 0xC3 0xA9 that is 3, then 3 * 64 + 0x29 = 0xE9.
        char32_t character = length == 1 ? lead : lead & (0x7F >> length);
        for (std::size_t next = 1; next < length; ++next)
            character = (character << 6) | (static_cast<unsigned char>(text[at + next]) & 0x3F);
        characters.push_back(character);
        at += length;
    }
    return characters;
}

// The keysym of a character: Latin-1 keeps its own number, the rest are Unicode keysyms.
KeySym KeySymOf(char32_t character) {
    // So é (U+00E9) is keysym 0xE9, while € (U+20AC) becomes 0x010020AC.
    if ((character >= 0x20 && character <= 0x7E) || (character >= 0xA0 && character <= 0xFF))
        return character;
    return 0x01000000 | character;
}

} // namespace

// Makes sure the keyboard map has a key for each character of the text, by giving unused key codes
// to those that lack one. Returns false once the unused codes run out; keys assigned up to then
// are not taken back.
bool GiveTheKeyboardKeysFor(const std::string& display, const std::string& text) {
    Connection connection = Open(display);
    if (!connection)
        return false;
    Display* x = connection.get();
    int first = 0, last = 0;
    XDisplayKeycodes(x, &first, &last);
    int perCode = 0;
    std::unique_ptr<KeySym, int (*)(void*)> map(
        XGetKeyboardMapping(x, static_cast<KeyCode>(first), last - first + 1, &perCode), XFree);
    if (!map || perCode < 2)
        return false;
    const KeySym* symbols = map.get();
    // The map is a flat table with perCode symbols for each code, beginning at first. With first 8
    // and perCode 7, column 1 of code 10 is at (10 - 8) * 7 + 1 = 15.
    const auto holds = [&](int code, KeySym wanted) {
        for (int column = 0; column < perCode; ++column) {
            if (symbols[(code - first) * perCode + column] == wanted)
                return true;
        }
        return false;
    };
    const auto unused = [&](int code) {
        const KeySym* row = symbols + (code - first) * perCode;
        return std::all_of(row, row + perCode, [](KeySym symbol) { return symbol == NoSymbol; });
    };
    // The map was read once and doesn't show the changes made below. This set keeps a repeated
    // character from using up a second key.
    std::set<KeySym> given;
    // Spare keys from the top down, as the low ones are the keyboard's own.
    int spare = last;
    for (char32_t character : CharactersOf(text)) {
        const KeySym wanted = KeySymOf(character);
        bool mapped = given.count(wanted) != 0;
        for (int code = first; code <= last && !mapped; ++code)
            mapped = holds(code, wanted);
        if (mapped)
            continue;
        // Moves only downwards and is lowered again after each assignment, so a code given away is
        // not handed out twice although the old map still calls it unused.
        while (spare >= first && !unused(spare))
            --spare;
        if (spare < first)
            return false;
        // The same character with and without shift, so no modifier is pressed for it.
        KeySym key[2] = {wanted, wanted};
        XChangeKeyboardMapping(x, spare, 2, key, 1);
        given.insert(wanted);
        --spare;
    }
    // Waits until the server has handled the changes, so that the new keys exist when the caller
    // starts typing.
    XSync(x, False);
    return true;
}

// Tests by grabbing: the server refuses while another client holds the pointer, for instance
// during a drag or an open menu.
bool WaitForThePointerToBeFree(const std::string& display, std::chrono::milliseconds deadline) {
    Connection connection = Open(display);
    if (!connection)
        return false;
    Display* x = connection.get();
    return tvn::testfiles::WaitFor(
        [&] {
            if (XGrabPointer(x, DefaultRootWindow(x), False, 0, GrabModeAsync, GrabModeAsync, None, None,
                             CurrentTime) != GrabSuccess)
                return false;
            // Given back at once, and synced, so that this probing grab can't stand in the way of
            // the caller's next click.
            XUngrabPointer(x, CurrentTime);
            XSync(x, False);
            return true;
        },
        deadline);
}

// Rows of RGB bytes, width * height * 3 in all. Empty if the display can't be opened, the size is
// not positive or the server refuses the area.
std::vector<unsigned char> ScreenArea(const std::string& display, int left, int top, int width, int height) {
    Connection connection = Open(display);
    return connection ? TakeArea(connection.get(), left, top, width, height).rgb : std::vector<unsigned char>();
}

// Moves a plain window across the screen in eight steps and removes it, so that what lies beneath
// is covered and uncovered again.
void PassAWindowOver(const std::string& display, int fromX, int toX, int y, int width, int height) {
    Connection connection = Open(display);
    if (!connection)
        return;
    Display* x = connection.get();
    XSetWindowAttributes attributes{};
    // Placed where it is asked, over everything: as a window another program drags across.
    attributes.override_redirect = True;
    attributes.background_pixel = 0x3366CC;
    const Window passing =
        XCreateWindow(x, DefaultRootWindow(x), fromX, y, static_cast<unsigned>(width), static_cast<unsigned>(height), 0,
                      CopyFromParent, InputOutput, CopyFromParent, CWOverrideRedirect | CWBackPixel, &attributes);
    XMapRaised(x, passing);
    XSync(x, False);
    const int steps = 8;
    for (int step = 1; step <= steps; ++step) {
        // Multiplying before dividing makes the last step land exactly on toX. From 100 to 180 the
        // stops are 110, 120 and so on up to 180.
        XMoveWindow(x, passing, fromX + (toX - fromX) * step / steps, y);
        // Each move is done by the server before the next, as a drag's are.
        XSync(x, False);
    }
    XDestroyWindow(x, passing);
    XSync(x, False);
}

// Makes this process the display's system tray by owning the tray selection. Members are set only
// after that has worked, and the other methods take a null connection_ to mean there is no tray.
TrayHost::TrayHost(const std::string& display) {
    XSetErrorHandler(IgnoreError);
    Display* x = XOpenDisplay(display.c_str());
    if (x == nullptr)
        return;
    const Window root = DefaultRootWindow(x);
    const Window tray = XCreateSimpleWindow(x, root, 0, 0, 1, 1, 0, 0, 0);
    // The selection carries the screen number, as in _NET_SYSTEM_TRAY_S0, since each screen has a
    // tray of its own.
    const Atom selection = XInternAtom(x, ("_NET_SYSTEM_TRAY_S" + std::to_string(DefaultScreen(x))).c_str(), False);
    XSetSelectionOwner(x, selection, tray, CurrentTime);
    // Taking a selection returns no result, so the owner is read back to learn whether it worked.
    if (XGetSelectionOwner(x, selection) != tray) {
        XCloseDisplay(x);
        return;
    }
    // The tray's arrival, as clients that wait for one listen for it on the root window.
    XEvent manager{};
    manager.xclient.type = ClientMessage;
    manager.xclient.window = root;
    manager.xclient.message_type = XInternAtom(x, "MANAGER", False);
    manager.xclient.format = 32;
    manager.xclient.data.l[0] = CurrentTime;
    manager.xclient.data.l[1] = static_cast<long>(selection);
    manager.xclient.data.l[2] = static_cast<long>(tray);
    XSendEvent(x, root, False, StructureNotifyMask, &manager);
    XSync(x, False);
    // The connection must stay open as long as the host lives: the server destroys the tray window
    // and drops the selection when it closes.
    connection_ = x;
    window_ = tray;
    opcode_ = XInternAtom(x, "_NET_SYSTEM_TRAY_OPCODE", False);
}

TrayHost::~TrayHost() {
    if (connection_ != nullptr)
        XCloseDisplay(static_cast<Display*>(connection_));
}

// Takes in the events that are waiting, without blocking, and notes the icons that ask to be
// docked. They are only recorded, not placed into the tray window. connection_ must not be null;
// both callers test it first.
void TrayHost::HandleEvents() {
    Display* x = static_cast<Display*>(connection_);
    while (XPending(x) > 0) {
        XEvent event{};
        XNextEvent(x, &event);
        // Opcode 0 asks for the icon window in data[2] to be docked.
        if (event.type == ClientMessage && event.xclient.message_type == opcode_ && event.xclient.data.l[1] == 0) {
            const auto icon = static_cast<unsigned long>(event.xclient.data.l[2]);
            // A client may ask more than once for the same icon. Counting it twice would let
            // WaitForIcons finish too early.
            if (std::find(icons_.begin(), icons_.end(), icon) == icons_.end())
                icons_.push_back(icon);
        }
    }
}

// Returns the icons in order of arrival, and at the deadline whatever has come, so the caller has
// to check the size. Icons that have since vanished are still in the list.
std::vector<unsigned long> TrayHost::WaitForIcons(std::size_t count, std::chrono::milliseconds deadline) {
    if (connection_ == nullptr)
        return {};
    tvn::testfiles::WaitFor(
        [&] {
            HandleEvents();
            return icons_.size() >= count;
        },
        deadline);
    return icons_;
}

// True once none of the recorded icons exists as an X window any more, and at once if none was
// recorded. Without a tray it returns false.
bool TrayHost::WaitForIconsToGo(std::chrono::milliseconds deadline) {
    if (connection_ == nullptr)
        return false;
    Display* x = static_cast<Display*>(connection_);
    return tvn::testfiles::WaitFor(
        [&] {
            HandleEvents();
            for (unsigned long icon : icons_) {
                XWindowAttributes attributes{};
                // Succeeds only while the window exists. The error for one that has gone reaches
                // IgnoreError and shows up here as 0.
                if (XGetWindowAttributes(x, icon, &attributes) != 0)
                    return false;
            }
            return true;
        },
        deadline);
}

} // namespace program_session
