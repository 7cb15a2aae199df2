#include "platform/ui/qt/paint_probe.h"

#include "platform/ui/controls/tree_view_messages.h"
#include "platform/ui/core/message_ids.h"
#include "platform/ui/core/message_queue.h"
#include "platform/ui/core/painting.h"
#include "platform/ui/core/window.h"
#include "platform/ui/core/window_tree.h"
#include "platform/ui/gdi/gdi.h"
#include "platform/ui/gdi/recording_dc.h"
#include "platform/ui/gdi/system_metrics.h"
#include "platform/ui/gdi/window_surfaces.h"
#include "platform/ui/qt/painter_dc.h"
#include "platform/ui/qt/tree_pictures.h"
#include "platform/win32/threads.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QGuiApplication>
#include <QImage>
#include <QSocketNotifier>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <atomic>
#include <chrono>
#include <map>
#include <mutex>
#include <set>
#include <thread>
#include <utility>

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace platform {
namespace {

// As large as the presenter's pictures get.
constexpr LONG LargestSide = 8192;

constexpr std::uint16_t NoWindow = 0xFFFF;

std::vector<HWND> ChildrenLowestFirst(HWND window) {
    std::vector<HWND> children;
    for (HWND child = GetWindow(window, GW_CHILD); child != nullptr; child = GetWindow(child, GW_HWNDNEXT))
        children.push_back(child);
    std::reverse(children.begin(), children.end());
    return children;
}

bool StyledVisible(HWND window) {
    return (GetWindowLongPtrW(window, GWL_STYLE) & WS_VISIBLE) != 0;
}

// The window's rectangle in its top-level window's picture, which starts at the
// top-level window's own corner, above its menu bar.
RECT PlaceIn(HWND top, HWND window) {
    RECT frame{};
    GetWindowRect(top, &frame);
    RECT place{};
    GetWindowRect(window, &place);
    return RECT{place.left - frame.left, place.top - frame.top, place.right - frame.left, place.bottom - frame.top};
}

// Parents before children, lower siblings before higher ones: the order in which
// each window covers the ones before it. Hidden windows and their trees are
// listed too, and own no pixel.
void Walk(HWND top, HWND window, const RECT& clip, bool shown, OwnerMap& map) {
    const RECT rect = window == top ? RECT{0, 0, map.size.cx, map.size.cy} : PlaceIn(top, window);
    const bool visible = shown && StyledVisible(window);
    const RECT clipped = visible ? IntersectionOf(rect, clip) : RECT{};
    map.windows.push_back(OwnerMap::Entry{window, rect, visible});
    const auto index = static_cast<std::uint16_t>(map.windows.size() - 1);
    for (LONG y = std::max<LONG>(0, clipped.top); y < std::min(clipped.bottom, map.size.cy); ++y) {
        std::uint16_t* row = map.pixels.data() + static_cast<std::size_t>(y) * map.size.cx;
        std::fill(row + std::max<LONG>(0, clipped.left), row + std::min(clipped.right, map.size.cx), index);
    }
    for (HWND child : ChildrenLowestFirst(window)) {
        if (map.windows.size() >= NoWindow)
            return;
        Walk(top, child, clipped, visible, map);
    }
}

OwnerMap MapOf(HWND top) {
    OwnerMap map;
    RECT frame{};
    GetWindowRect(top, &frame);
    map.size = SIZE{std::clamp<LONG>(frame.right - frame.left, 1, LargestSide),
                    std::clamp<LONG>(frame.bottom - frame.top, 1, LargestSide)};
    map.pixels.assign(static_cast<std::size_t>(map.size.cx) * map.size.cy, NoWindow);
    Walk(top, top, RECT{0, 0, map.size.cx, map.size.cy}, IsWindowVisible(top) != FALSE, map);
    return map;
}

// The areas marked to be painted while the probe paints, but for its own marks: a
// window that changed meanwhile. What the probe's paint took of them is marked
// again afterwards, so that the screen hears of the change too.
class ChangesWhilePainting {
public:
    ChangesWhilePainting()
        : thread_(std::this_thread::get_id()),
          previous_(SetInvalidationObserver([this](HWND window, const RECT& area) { Note(window, area); })) {}
    ~ChangesWhilePainting() { SetInvalidationObserver(std::move(previous_)); }
    ChangesWhilePainting(const ChangesWhilePainting&) = delete;
    ChangesWhilePainting& operator=(const ChangesWhilePainting&) = delete;

    // The probe's own marks, made on its thread while `Own` lives, are not changes.
    struct Own {
        explicit Own(ChangesWhilePainting& changes) : changes_(changes) { changes_.own_ = true; }
        ~Own() { changes_.own_ = false; }
        ChangesWhilePainting& changes_;
    };

    std::vector<std::pair<HWND, RECT>> Take() {
        std::lock_guard lock(mutex_);
        return std::exchange(changed_, {});
    }

private:
    void Note(HWND window, const RECT& area) {
        if (own_ && std::this_thread::get_id() == thread_)
            return;
        std::lock_guard lock(mutex_);
        changed_.emplace_back(window, area);
    }

    const std::thread::id thread_;
    InvalidationObserver previous_;
    std::atomic<bool> own_{false};
    std::mutex mutex_;
    std::vector<std::pair<HWND, RECT>> changed_;
};

// The fresh paint of `top`'s tree, each visible window drawing where the presenter
// lets it draw on the screen (a parent that does not clip its children paints
// under them first), in tree order. `drew` collects the windows that asked to
// draw meanwhile; `settled` says whether no window changed meanwhile (when one
// did, the screen has yet to show what the fresh paint shows).
std::shared_ptr<WindowImage> PaintAfresh(HWND top, const OwnerMap& owners, std::set<HWND>& drew, bool& settled) {
    auto image = std::make_shared<WindowImage>(owners.size, GetSysColor(COLOR_BTNFACE));
    PaintMenuBarInto(image, top);
    std::map<HWND, std::size_t> indexOf;
    for (std::size_t index = 0; index < owners.windows.size(); ++index)
        indexOf[owners.windows[index].window] = index;

    // What waits to be painted on the screen still waits afterwards.
    std::vector<std::pair<HWND, RECT>> waiting;
    for (const OwnerMap::Entry& entry : owners.windows) {
        RECT area{};
        if (GetUpdateRect(entry.window, &area, FALSE))
            waiting.emplace_back(entry.window, area);
    }
    ChangesWhilePainting changes;
    // Windows of other threads paint on their own threads meanwhile: those outside
    // this tree still paint on the screen.
    std::mutex lock;
    WindowDcProvider screen;
    std::unique_lock settingUp(lock);
    screen = SetWindowDcProvider([&](HWND window) -> std::unique_ptr<DeviceContext> {
        auto found = indexOf.find(window);
        WindowDcProvider outside;
        {
            std::lock_guard hold(lock);
            if (found == indexOf.end())
                outside = screen;
            else
                drew.insert(window);
        }
        if (outside)
            return outside(window);
        if (found == indexOf.end() || !owners.windows[found->second].visible)
            return std::make_unique<RecordingDc>(SIZE{1, 1}, std::make_shared<DrawLog>());
        const RECT rect = RectInTopLevel(window, top);
        return std::make_unique<PainterDc>(image, POINT{rect.left, rect.top},
                                           SIZE{rect.right - rect.left, rect.bottom - rect.top},
                                           VisibleRegionOf(window, top));
    });
    settingUp.unlock();
    for (const OwnerMap::Entry& entry : owners.windows) {
        if (!entry.visible)
            continue;
        {
            ChangesWhilePainting::Own own(changes);
            InvalidateRect(entry.window, nullptr, TRUE);
        }
        UpdateWindow(entry.window);
    }
    {
        std::lock_guard hold(lock);
        SetWindowDcProvider(screen);
    }
    // Another thread may change a window until the last moment: what it marks while the
    // probe validates is taken in too.
    ChangesWhilePainting::Own own(changes);
    for (const OwnerMap::Entry& entry : owners.windows)
        ValidateRect(entry.window, nullptr);
    for (const auto& [window, area] : waiting)
        InvalidateRect(window, &area, TRUE);
    const std::vector<std::pair<HWND, RECT>> changed = changes.Take();
    settled = changed.empty();
    for (const auto& [window, area] : changed)
        InvalidateRect(window, &area, TRUE);
    return image;
}

std::string Utf8(const std::u16string& text) {
    return QString::fromUtf16(text.data(), static_cast<qsizetype>(text.size())).toUtf8().toStdString();
}

// A window of another thread answers messages only when that thread pumps: its text is
// read as the window keeps it (an edit of such a window shows its caption's text).
std::string TitleText(HWND window) {
    std::u16string text;
    if (GetWindowThreadProcessId(window, nullptr) == GetCurrentThreadId()) {
        const int length = GetWindowTextLengthW(window);
        text.assign(static_cast<std::size_t>(length) + 1, u'\0');
        text.resize(static_cast<std::size_t>(std::max(0, GetWindowTextW(window, text.data(), length + 1))));
    } else {
        text.assign(1024, u'\0');
        text.resize(static_cast<std::size_t>(std::max(0, InternalGetWindowText(window, text.data(), 1024))));
    }
    // One line a window.
    std::replace(text.begin(), text.end(), u'\n', u' ');
    std::replace(text.begin(), text.end(), u'\r', u' ');
    return Utf8(text);
}

std::string ClassOf(HWND window) {
    char16_t name[128] = {};
    const int length = GetClassNameW(window, name, 128);
    return Utf8(std::u16string(name, static_cast<std::size_t>(std::max(0, length))));
}

std::string Hex(HWND window) {
    char text[32];
    std::snprintf(text, sizeof text, "%llx", static_cast<unsigned long long>(reinterpret_cast<std::uintptr_t>(window)));
    return text;
}

// The rows a tree view shows, each with its text's place in the top-level window's
// picture, so that a session finds a folder where a person reads its name.
void WriteTreeRows(std::ostream& list, std::size_t top, HWND topWindow, HWND tree) {
    RECT frame{};
    GetWindowRect(topWindow, &frame);
    RECT client{};
    GetClientRect(tree, &client);
    for (auto item = reinterpret_cast<HTREEITEM>(SendMessageW(tree, TVM_GETNEXTITEM, TVGN_FIRSTVISIBLE, 0));
         item != nullptr;
         item = reinterpret_cast<HTREEITEM>(
             SendMessageW(tree, TVM_GETNEXTITEM, TVGN_NEXTVISIBLE, reinterpret_cast<LPARAM>(item)))) {
        RECT rect{};
        std::memcpy(&rect, &item, sizeof item);
        if (!SendMessageW(tree, TVM_GETITEMRECT, TRUE, reinterpret_cast<LPARAM>(&rect)) || rect.top >= client.bottom)
            break;
        char16_t text[260] = {};
        TVITEMW wanted{};
        wanted.mask = TVIF_TEXT | TVIF_HANDLE;
        wanted.hItem = item;
        wanted.pszText = text;
        wanted.cchTextMax = 260;
        SendMessageW(tree, TVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&wanted));
        POINT corner{rect.left, rect.top};
        ClientToScreen(tree, &corner);
        const LONG left = corner.x - frame.left;
        const LONG upper = corner.y - frame.top;
        list << "row " << top << ' ' << Hex(tree) << ' ' << left << ' ' << upper << ' ' << left + (rect.right - rect.left)
             << ' ' << upper + (rect.bottom - rect.top) << ' ' << Utf8(text) << '\n';
    }
}

bool WritePicture(const QImage& picture, const std::filesystem::path& file) {
    const QImage rgb = picture.convertToFormat(QImage::Format_RGB888);
    std::ofstream out(file, std::ios::binary);
    out << "P6\n" << rgb.width() << ' ' << rgb.height() << "\n255\n";
    for (int y = 0; y < rgb.height(); ++y)
        out.write(reinterpret_cast<const char*>(rgb.constScanLine(y)), static_cast<std::streamsize>(rgb.width()) * 3);
    return static_cast<bool>(out);
}

bool WriteOwners(const OwnerMap& map, const std::filesystem::path& file) {
    std::ofstream out(file, std::ios::binary);
    out << "P5\n" << map.size.cx << ' ' << map.size.cy << "\n65535\n";
    std::string row(static_cast<std::size_t>(map.size.cx) * 2, '\0');
    for (LONG y = 0; y < map.size.cy; ++y) {
        for (LONG x = 0; x < map.size.cx; ++x) {
            const std::uint16_t owner = map.At(x, y);
            row[static_cast<std::size_t>(x) * 2] = static_cast<char>(owner >> 8);
            row[static_cast<std::size_t>(x) * 2 + 1] = static_cast<char>(owner & 0xFF);
        }
        out.write(row.data(), static_cast<std::streamsize>(row.size()));
    }
    return static_cast<bool>(out);
}

} // namespace

Region OwnerMap::RegionOf(std::size_t index) const {
    Region region;
    for (LONG y = 0; y < size.cy; ++y) {
        for (LONG x = 0; x < size.cx;) {
            if (At(x, y) != index) {
                ++x;
                continue;
            }
            const LONG start = x;
            while (x < size.cx && At(x, y) == index)
                ++x;
            region.Unite(Region(RECT{start, y, x, y + 1}));
        }
    }
    return region;
}

OwnerMap OwnersOf(HWND top) {
    return MapOf(top);
}

bool PaintProbe::WriteCheck(const std::vector<HWND>& shown, const NativeIdOf& nativeIdOf,
                            const std::filesystem::path& into, bool* settled) {
    if (settled != nullptr)
        *settled = true;
    std::error_code error;
    std::filesystem::create_directories(into, error);
    std::ofstream list(into / "windows.txt");
    bool written = true;
    for (std::size_t top = 0; top < shown.size(); ++top) {
        const OwnerMap owners = MapOf(shown[top]);
        std::set<HWND> drew;
        bool unchanged = true;
        const std::shared_ptr<WindowImage> fresh = PaintAfresh(shown[top], owners, drew, unchanged);
        if (settled != nullptr && !unchanged)
            *settled = false;
        RECT frame{};
        GetWindowRect(shown[top], &frame);
        list << "top " << top << ' ' << nativeIdOf(shown[top]) << ' ' << owners.size.cx << ' '
             << owners.size.cy << ' ' << frame.left << ' ' << frame.top << ' ' << TitleText(shown[top]) << '\n';
        for (std::size_t index = 0; index < owners.windows.size(); ++index) {
            const OwnerMap::Entry& entry = owners.windows[index];
            list << "window " << top << ' ' << index << ' ' << Hex(entry.window) << ' ' << (entry.visible ? 1 : 0)
                 << ' ' << entry.rect.left << ' ' << entry.rect.top << ' ' << entry.rect.right << ' '
                 << entry.rect.bottom << ' ' << ClassOf(entry.window) << ' ' << TitleText(entry.window) << '\n';
        }
        for (const OwnerMap::Entry& entry : owners.windows)
            if (entry.visible && ClassOf(entry.window) == "SysTreeView32")
                WriteTreeRows(list, top, shown[top], entry.window);
        list << "enabled " << top << ' ' << (IsWindowEnabled(shown[top]) ? 1 : 0) << '\n';
        for (HWND window : drew)
            list << "drew " << top << ' ' << Hex(window) << ' ' << (IsWindowVisible(window) ? 1 : 0) << '\n';
        const std::string name = std::to_string(top);
        written = WritePicture(fresh->Image(), into / (name + ".ppm")) && written;
        written = WriteOwners(owners, into / (name + ".owners.pgm")) && written;
    }
    list.close();
    return written && static_cast<bool>(list);
}

// The socket the requests come on, watched by Qt's event loop.
class PaintProbe::Listener {
public:
    Listener(std::filesystem::path folder, DWORD threadId) : folder_(std::move(folder)), threadId_(threadId) {
        const std::string path = (folder_ / "probe.socket").string();
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        if (path.size() >= sizeof address.sun_path)
            return;
        std::copy(path.begin(), path.end(), address.sun_path);
        ::unlink(path.c_str());
        socket_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (socket_ < 0)
            return;
        if (::bind(socket_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
            ::listen(socket_, 8) != 0) {
            ::close(socket_);
            socket_ = -1;
            return;
        }
        notifier_ = std::make_unique<QSocketNotifier>(socket_, QSocketNotifier::Read);
        QObject::connect(notifier_.get(), &QSocketNotifier::activated, [this] { Accept(); });
    }

    ~Listener() {
        notifier_.reset();
        for (const Request& request : requests_)
            ::close(request.client);
        if (socket_ >= 0)
            ::close(socket_);
    }

    void Answer(const std::vector<HWND>& shown, const NativeIdOf& nativeIdOf) {
        if (requests_.empty() || answering_)
            return;
        answering_ = true;
        // What the widgets were told to show reaches the display first.
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents | QEventLoop::ExcludeSocketNotifiers);
        // The fresh paint is made from the state the screen shows: while a window waits
        // to be painted, or changed while the last fresh paint was made, the screen is
        // painted first and the request waits for the next dry queue. A window that
        // never settles is answered as it is, in time for the test to name it.
        const bool patient = std::chrono::steady_clock::now() < requests_.front().arrived + UnsettledPatience;
        if (patient && WaitsToBePainted(shown)) {
            answering_ = false;
            PostThreadMessageW(threadId_, WM_NULL, 0, 0);
            return;
        }
        std::vector<Request> requests;
        requests.swap(requests_);
        for (const Request& request : requests) {
            bool settled = true;
            const bool written = WriteCheck(shown, nativeIdOf, folder_ / request.name, &settled);
            if (!settled && patient) {
                requests_.push_back(request);
                continue;
            }
            const std::string answer = (written ? "done " : "failed ") + request.name + "\n";
            [[maybe_unused]] const ssize_t sent = ::send(request.client, answer.data(), answer.size(), MSG_NOSIGNAL);
            ::close(request.client);
        }
        answering_ = false;
        // A loop waiting for the answer looks once more.
        PostThreadMessageW(threadId_, WM_NULL, 0, 0);
    }

private:
    struct Request {
        int client = -1;
        std::string name;
        std::chrono::steady_clock::time_point arrived;
    };

    static constexpr std::chrono::seconds UnsettledPatience{3};

    static bool TreeWaitsToBePainted(HWND window) {
        if (!IsWindowVisible(window))
            return false;
        if (GetUpdateRect(window, nullptr, FALSE))
            return true;
        for (HWND child = GetWindow(window, GW_CHILD); child != nullptr; child = GetWindow(child, GW_HWNDNEXT)) {
            if (TreeWaitsToBePainted(child))
                return true;
        }
        return false;
    }
    static bool WaitsToBePainted(const std::vector<HWND>& shown) {
        return std::any_of(shown.begin(), shown.end(), TreeWaitsToBePainted);
    }

    void Accept() {
        const int client = ::accept4(socket_, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0)
            return;
        // The test sends its line as it connects; one that says nothing soon is dropped.
        std::string line;
        char character = 0;
        pollfd ready{client, POLLIN, 0};
        while (line.size() < 64 && ::poll(&ready, 1, 2000) == 1 && ::read(client, &character, 1) == 1 &&
               character != '\n')
            line += character;
        const std::string verb = "check ";
        std::string name = line.rfind(verb, 0) == 0 ? line.substr(verb.size()) : std::string();
        // The name becomes a folder of the probe's: digits only.
        if (name.empty() || !std::all_of(name.begin(), name.end(), [](char c) { return c >= '0' && c <= '9'; })) {
            ::close(client);
            return;
        }
        // Input the display had made before the test asked (a click just given) is
        // fetched from it into the queue first, so that the answer comes after it.
        QGuiApplication::sync();
        requests_.push_back(Request{client, name, std::chrono::steady_clock::now()});
        // Wakes the thread's wait; the answer comes once its queue runs dry.
        PostThreadMessageW(threadId_, WM_NULL, 0, 0);
    }

    std::filesystem::path folder_;
    DWORD threadId_;
    int socket_ = -1;
    std::unique_ptr<QSocketNotifier> notifier_;
    std::vector<Request> requests_;
    bool answering_ = false;
};

PaintProbe::PaintProbe(std::filesystem::path folder, DWORD threadId)
    : listener_(std::make_unique<Listener>(std::move(folder), threadId)) {}

PaintProbe::~PaintProbe() = default;

std::unique_ptr<PaintProbe> PaintProbe::FromEnvironment(DWORD threadId) {
    const char* folder = std::getenv("TESSARO_PAINT_PROBE");
    if (folder == nullptr || *folder == '\0')
        return nullptr;
    return std::make_unique<PaintProbe>(folder, threadId);
}

void PaintProbe::AnswerRequests(const std::vector<HWND>& shown, const NativeIdOf& nativeIdOf) {
    listener_->Answer(shown, nativeIdOf);
}

} // namespace platform
