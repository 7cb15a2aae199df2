#include "platform/ui/qt/paint_probe.h"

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

#include <QCoreApplication>
#include <QEventLoop>
#include <QImage>
#include <QSocketNotifier>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <map>
#include <set>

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

// The fresh paint of `top`'s tree, each visible window drawing where the presenter
// lets it draw on the screen (a parent that does not clip its children paints
// under them first), in tree order. `drew` collects the windows that asked to
// draw meanwhile.
std::shared_ptr<WindowImage> PaintAfresh(HWND top, const OwnerMap& owners, std::set<HWND>& drew) {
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
    WindowDcProvider screen = SetWindowDcProvider([&](HWND window) -> std::unique_ptr<DeviceContext> {
        drew.insert(window);
        auto found = indexOf.find(window);
        if (found == indexOf.end() || !owners.windows[found->second].visible)
            return std::make_unique<RecordingDc>(SIZE{1, 1}, std::make_shared<DrawLog>());
        const RECT rect = RectInTopLevel(window, top);
        return std::make_unique<PainterDc>(image, POINT{rect.left, rect.top},
                                           SIZE{rect.right - rect.left, rect.bottom - rect.top},
                                           VisibleRegionOf(window, top));
    });
    for (const OwnerMap::Entry& entry : owners.windows) {
        if (!entry.visible)
            continue;
        InvalidateRect(entry.window, nullptr, TRUE);
        UpdateWindow(entry.window);
    }
    SetWindowDcProvider(std::move(screen));
    for (const OwnerMap::Entry& entry : owners.windows)
        ValidateRect(entry.window, nullptr);
    for (const auto& [window, area] : waiting)
        InvalidateRect(window, &area, TRUE);
    return image;
}

std::string Utf8(const std::u16string& text) {
    return QString::fromUtf16(text.data(), static_cast<qsizetype>(text.size())).toUtf8().toStdString();
}

std::string TitleText(HWND window) {
    const int length = GetWindowTextLengthW(window);
    std::u16string text(static_cast<std::size_t>(length) + 1, u'\0');
    text.resize(static_cast<std::size_t>(std::max(0, GetWindowTextW(window, text.data(), length + 1))));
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
                            const std::filesystem::path& into) {
    std::error_code error;
    std::filesystem::create_directories(into, error);
    std::ofstream list(into / "windows.txt");
    bool written = true;
    for (std::size_t top = 0; top < shown.size(); ++top) {
        const OwnerMap owners = MapOf(shown[top]);
        std::set<HWND> drew;
        const std::shared_ptr<WindowImage> fresh = PaintAfresh(shown[top], owners, drew);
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
        std::vector<Request> requests;
        requests.swap(requests_);
        for (const Request& request : requests) {
            const bool written = WriteCheck(shown, nativeIdOf, folder_ / request.name);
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
    };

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
        requests_.push_back(Request{client, name});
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
