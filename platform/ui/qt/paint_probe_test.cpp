#include "platform/ui/qt/paint_probe.h"

#include "platform/ui/controls/standard_controls.h"
#include "platform/ui/controls/tree_view_messages.h"
#include "platform/ui/core/menu.h"
#include "platform/ui/core/message_ids.h"
#include "platform/ui/core/message_queue.h"
#include "platform/ui/core/painting.h"
#include "platform/ui/core/test_support/recording_window.h"
#include "platform/ui/core/window.h"
#include "platform/ui/core/window_tree.h"
#include "platform/ui/gdi/gdi.h"
#include "platform/ui/mfc/paint.h"
#include "platform/ui/qt/qt_presenter.h"
#include "platform/ui/qt/test_support/offscreen_application.h"
#include "testing/files/scoped_environment.h"
#include "testing/files/temporary_folder.h"

#include <gtest/gtest.h>

#include <QColor>
#include <QImage>
#include <QWidget>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace paint_probe_test {
namespace {

using platform::OwnerMap;

constexpr char16_t kPaneClass[] = u"PaintProbeTestPane";
// A pane whose paint also draws on this window, through its own DC, as a stale view would.
HWND drawsAlsoOn = nullptr;
// A pane of this colour paints nothing, as a picture static without its picture.
constexpr COLORREF kPaintsNothing = 0xFFFFFFFF;
// When set, the next paint of A changes B to this colour (as a paint that lays out
// another window would), and B is told to paint again.
struct ChangeOnPaint {
    HWND painted = nullptr;
    HWND changed = nullptr;
    COLORREF colour = 0;
} changeOnPaint;

void Fill(HDC dc, const RECT& rect, COLORREF color) {
    HBRUSH brush = CreateSolidBrush(color);
    FillRect(dc, &rect, brush);
    DeleteObject(brush);
}

// Each pane fills itself with the colour it keeps in its user data.
LRESULT PaneProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_ERASEBKGND)
        return TRUE;
    if (message != WM_PAINT)
        return DefWindowProcW(window, message, wParam, lParam);
    PAINTSTRUCT paint{};
    HDC dc = BeginPaint(window, &paint);
    RECT client{};
    GetClientRect(window, &client);
    const auto colour = static_cast<COLORREF>(GetWindowLongPtrW(window, GWLP_USERDATA));
    if (colour != kPaintsNothing)
        Fill(dc, client, colour);
    EndPaint(window, &paint);
    if (changeOnPaint.painted == window) {
        changeOnPaint.painted = nullptr;
        SetWindowLongPtrW(changeOnPaint.changed, GWLP_USERDATA, static_cast<LONG_PTR>(changeOnPaint.colour));
        InvalidateRect(changeOnPaint.changed, nullptr, TRUE);
    }
    if (drawsAlsoOn != nullptr && drawsAlsoOn != window) {
        HDC other = GetDC(drawsAlsoOn);
        GetClientRect(drawsAlsoOn, &client);
        Fill(other, client, static_cast<COLORREF>(GetWindowLongPtrW(drawsAlsoOn, GWLP_USERDATA)));
        ReleaseDC(drawsAlsoOn, other);
    }
    return 0;
}

struct Picture {
    int width = 0;
    int height = 0;
    std::string pixels;
    COLORREF At(int x, int y) const {
        const std::size_t at = (static_cast<std::size_t>(y) * width + x) * 3;
        return RGB(static_cast<unsigned char>(pixels[at]), static_cast<unsigned char>(pixels[at + 1]),
                   static_cast<unsigned char>(pixels[at + 2]));
    }
};

Picture ReadPpm(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::string magic;
    int maximum = 0;
    Picture picture;
    in >> magic >> picture.width >> picture.height >> maximum;
    in.get();
    picture.pixels.resize(static_cast<std::size_t>(picture.width) * picture.height * 3);
    in.read(picture.pixels.data(), static_cast<std::streamsize>(picture.pixels.size()));
    return picture;
}

std::string ReadText(const std::filesystem::path& file) {
    std::ifstream in(file);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

class PaintProbeTest : public ::testing::Test {
protected:
    PaintProbeTest() {
        platform::testing::UseOffscreenApplication();
        WNDCLASSW paneClass{};
        paneClass.lpfnWndProc = PaneProcedure;
        paneClass.lpszClassName = kPaneClass;
        RegisterClassW(&paneClass);
        drawsAlsoOn = nullptr;
        // A 200×100 window; A, with a child G that reaches past A's edge; B above A
        // where they overlap; H, hidden, over all of them.
        top = Pane(nullptr, RGB(10, 10, 10), 0, 0, 200, 100);
        a = Pane(top, RGB(200, 0, 0), 10, 10, 100, 50);
        g = Pane(a, RGB(0, 0, 200), 30, 30, 60, 40);
        b = Pane(top, RGB(0, 200, 0), 50, 20, 100, 70);
        h = Pane(top, RGB(250, 250, 0), 0, 0, 200, 100, false);
        SetWindowPos(b, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
        SetWindowPos(h, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    }
    ~PaintProbeTest() override {
        drawsAlsoOn = nullptr;
        changeOnPaint = {};
        DestroyWindow(top);
        platform::testing::DrainThreadQueue();
    }

    static HWND Pane(HWND parent, COLORREF color, int x, int y, int width, int height, bool visible = true) {
        const DWORD style = (parent != nullptr ? WS_CHILD : WS_POPUP) | (visible ? WS_VISIBLE : 0);
        HWND pane = CreateWindowExW(0, kPaneClass, u"pane", style, x, y, width, height, parent, nullptr, nullptr,
                                    nullptr);
        SetWindowLongPtrW(pane, GWLP_USERDATA, static_cast<LONG_PTR>(color));
        return pane;
    }

    static HWND OwnerAt(const OwnerMap& map, int x, int y) { return map.windows[map.At(x, y)].window; }

    HWND top = nullptr, a = nullptr, g = nullptr, b = nullptr, h = nullptr;
};

TEST_F(PaintProbeTest, EachPixelBelongsToTheTopmostVisibleWindowInsideItsAncestors) {
    const OwnerMap map = platform::OwnersOf(top);
    ASSERT_EQ(map.size.cx, 200);
    ASSERT_EQ(map.size.cy, 100);
    struct Case {
        int x, y;
        HWND owner;
    } const cases[] = {
        {5, 5, top},     // outside every child
        {20, 15, a},     // A alone
        {60, 30, b},     // A and B overlap: B is above
        {45, 45, g},     // G inside A, left of B
        {45, 65, top},   // G's part below A is cut off by A's edge
        {160, 95, top},  // H is hidden: what is under it shows
        {199, 99, top},
    };
    for (const Case& c : cases)
        EXPECT_EQ(OwnerAt(map, c.x, c.y), c.owner) << c.x << "," << c.y;
    for (const OwnerMap::Entry& entry : map.windows)
        EXPECT_EQ(entry.visible, entry.window != h);
    EXPECT_TRUE(map.RegionOf(4).IsEmpty()) << "the hidden window owns no pixel";

    // Hiding B gives its pixels back to what is under it; showing H gives it everything.
    ShowWindow(b, SW_HIDE);
    EXPECT_EQ(OwnerAt(platform::OwnersOf(top), 60, 30), a);
    ShowWindow(h, SW_SHOW);
    EXPECT_EQ(OwnerAt(platform::OwnersOf(top), 60, 30), h);
}

TEST_F(PaintProbeTest, TheFreshPaintShowsTheTreeAndNamesAHiddenWindowThatDrew) {
    tvn::testfiles::TemporaryFolder folder;
    for (HWND pane : {top, a, g, b, h})
        ValidateRect(pane, nullptr);
    // A waits to be painted on the screen before the check and after it.
    InvalidateRect(a, nullptr, TRUE);
    // A stale pane draws on the hidden H whenever it paints.
    drawsAlsoOn = h;
    ASSERT_TRUE(platform::PaintProbe::WriteCheck({top}, [](HWND) { return 77ull; }, folder.path() / "1"));
    EXPECT_TRUE(GetUpdateRect(a, nullptr, FALSE));
    EXPECT_FALSE(GetUpdateRect(b, nullptr, FALSE));

    const Picture fresh = ReadPpm(folder.path() / "1" / "0.ppm");
    ASSERT_EQ(fresh.width, 200);
    EXPECT_EQ(fresh.At(5, 5), RGB(10, 10, 10));
    EXPECT_EQ(fresh.At(20, 15), RGB(200, 0, 0));
    EXPECT_EQ(fresh.At(60, 30), RGB(0, 200, 0));
    EXPECT_EQ(fresh.At(45, 45), RGB(0, 0, 200));
    EXPECT_EQ(fresh.At(45, 65), RGB(10, 10, 10));
    EXPECT_EQ(fresh.At(160, 95), RGB(10, 10, 10)) << "the hidden window's drawing shows";

    const std::string windows = ReadText(folder.path() / "1" / "windows.txt");
    EXPECT_EQ(windows.rfind("top 0 77 200 100 0 0 pane\n", 0), 0u) << windows;
    char hidden[64];
    std::snprintf(hidden, sizeof hidden, "drew 0 %llx 0\n",
                  static_cast<unsigned long long>(reinterpret_cast<std::uintptr_t>(h)));
    EXPECT_NE(windows.find(hidden), std::string::npos) << windows;
}

// A tree view's rows are listed with their texts where the picture shows them, so that a
// session can point at a folder by its name; rows scrolled out of the tree are not.
TEST_F(PaintProbeTest, TheRowsATreeViewShowsAreListedWithTheirTextsPlaces) {
    platform::RegisterStandardControls();
    HWND tree = CreateWindowExW(0, WC_TREEVIEW, u"", WS_CHILD | WS_VISIBLE | TVS_HASBUTTONS | TVS_LINESATROOT, 20,
                                10, 160, 60, top, nullptr, nullptr, nullptr);
    ASSERT_NE(tree, nullptr);
    const auto insert = [&](HTREEITEM parent, const char16_t* name) {
        std::u16string text = name;
        TVINSERTSTRUCTW item{};
        item.hParent = parent;
        item.hInsertAfter = TVI_LAST;
        item.item.mask = TVIF_TEXT;
        item.item.pszText = text.data();
        return reinterpret_cast<HTREEITEM>(SendMessageW(tree, TVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&item)));
    };
    HTREEITEM documents = insert(TVI_ROOT, u"Documents");
    insert(documents, u"Manuals");
    for (const char16_t* name : {u"Pictures", u"Music", u"Videos", u"Downloads", u"Public", u"Templates"})
        insert(TVI_ROOT, name);
    SendMessageW(tree, TVM_EXPAND, TVE_EXPAND, reinterpret_cast<LPARAM>(documents));
    tvn::testfiles::TemporaryFolder folder;
    ASSERT_TRUE(platform::PaintProbe::WriteCheck({top}, [](HWND) { return 77ull; }, folder.path() / "1"));

    std::istringstream windows(ReadText(folder.path() / "1" / "windows.txt"));
    std::vector<std::string> texts;
    std::vector<RECT> places;
    for (std::string line; std::getline(windows, line);) {
        std::istringstream fields(line);
        std::string kind, handle, text;
        int index = 0;
        RECT place{};
        if (!(fields >> kind) || kind != "row")
            continue;
        fields >> index >> handle >> place.left >> place.top >> place.right >> place.bottom;
        std::getline(fields >> std::ws, text);
        texts.push_back(text);
        places.push_back(place);
    }
    ASSERT_GE(texts.size(), 2u);
    EXPECT_EQ(texts[0], "Documents");
    EXPECT_EQ(texts[1], "Manuals");
    EXPECT_EQ(std::find(texts.begin(), texts.end(), "Templates"), texts.end()) << "a row below the tree is listed";
    // In the top-level window's picture: inside the tree, the child row indented under its parent.
    EXPECT_GE(places[0].left, 20);
    EXPECT_GE(places[0].top, 10);
    EXPECT_GT(places[1].left, places[0].left);
    EXPECT_EQ(places[1].top, places[0].bottom);
    EXPECT_LE(places.back().bottom, 10 + 60 + 20);
}

// A window that changes while the probe paints (before its turn or after it) is still
// to be painted on the screen afterwards, and the check says it did not settle.
TEST_F(PaintProbeTest, AWindowChangedWhileTheProbePaintsIsPaintedOnTheScreenToo) {
    tvn::testfiles::TemporaryFolder folder;
    // A paints before B and changes it; G paints after B and changes it again.
    const struct {
        HWND painted;
        COLORREF colour;
    } cases[] = {{a, RGB(0, 120, 0)}, {g, RGB(0, 60, 0)}};
    for (const auto& c : cases) {
        for (HWND pane : {top, a, g, b, h})
            ValidateRect(pane, nullptr);
        changeOnPaint = {c.painted, b, c.colour};
        bool settled = true;
        ASSERT_TRUE(platform::PaintProbe::WriteCheck({top}, [](HWND) { return 77ull; }, folder.path() / "1", &settled));
        EXPECT_FALSE(settled) << c.colour;
        EXPECT_TRUE(GetUpdateRect(b, nullptr, FALSE)) << c.colour;
        EXPECT_FALSE(GetUpdateRect(a, nullptr, FALSE)) << c.colour;
        // Nothing changes now: the next check settles and leaves nothing to paint.
        for (HWND pane : {top, a, g, b, h})
            ValidateRect(pane, nullptr);
        ASSERT_TRUE(platform::PaintProbe::WriteCheck({top}, [](HWND) { return 77ull; }, folder.path() / "2", &settled));
        EXPECT_TRUE(settled) << c.colour;
        EXPECT_FALSE(GetUpdateRect(b, nullptr, FALSE)) << c.colour;
        EXPECT_EQ(ReadPpm(folder.path() / "2" / "0.ppm").At(140, 80), c.colour);
    }
}

// As on the screen: a parent that does not clip its children paints under them
// first, so a child that paints nothing shows its parent, not the blank picture.
TEST_F(PaintProbeTest, AChildThatPaintsNothingShowsItsParentThatDoesNotClipIt) {
    tvn::testfiles::TemporaryFolder folder;
    SetWindowLongPtrW(b, GWLP_USERDATA, static_cast<LONG_PTR>(kPaintsNothing));
    ASSERT_TRUE(platform::PaintProbe::WriteCheck({top}, [](HWND) { return 77ull; }, folder.path() / "1"));
    const Picture fresh = ReadPpm(folder.path() / "1" / "0.ppm");
    ASSERT_EQ(fresh.width, 200);
    // B lies over A and over the top-level window alone; A paints under it, then B nothing.
    EXPECT_EQ(fresh.At(60, 30), RGB(200, 0, 0));
    EXPECT_EQ(fresh.At(140, 80), RGB(10, 10, 10));
    EXPECT_EQ(OwnerAt(platform::OwnersOf(top), 140, 80), b);
}

// The picture starts at the window's corner: the menu bar's band, then the client area.
TEST_F(PaintProbeTest, AMenuBarsBandStandsAboveTheTreeInTheFreshPaintAndTheOwners) {
    HMENU bar = CreateMenu();
    AppendMenuW(bar, MF_STRING, 1, u"File");
    ASSERT_TRUE(SetMenu(top, bar));
    POINT client{};
    ClientToScreen(top, &client);
    RECT frame{};
    GetWindowRect(top, &frame);
    const int band = static_cast<int>(client.y - frame.top);
    ASSERT_GT(band, 0);
    tvn::testfiles::TemporaryFolder folder;
    ASSERT_TRUE(platform::PaintProbe::WriteCheck({top}, [](HWND) { return 77ull; }, folder.path() / "1"));
    const Picture fresh = ReadPpm(folder.path() / "1" / "0.ppm");
    const OwnerMap map = platform::OwnersOf(top);
    ASSERT_EQ(fresh.height, static_cast<int>(frame.bottom - frame.top));
    // A's last row, and the first row under it.
    EXPECT_EQ(fresh.At(20, band + 59), RGB(200, 0, 0));
    EXPECT_EQ(OwnerAt(map, 20, band + 59), a);
    EXPECT_EQ(fresh.At(20, band + 60), RGB(10, 10, 10));
    EXPECT_EQ(OwnerAt(map, 20, band + 60), top);
    // The band is the bar's, as the layer paints it, not the top-level window's client colour.
    EXPECT_NE(fresh.At(100, band / 2), RGB(10, 10, 10));
}

// Sends "check <name>" to the probe listening in `folder` and runs the program's own
// loop until the answer comes (or for ten seconds); the answer, empty when none came.
std::string AskTheProbe(const std::filesystem::path& folder, const std::string& name) {
    const int client = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string path = (folder / "probe.socket").string();
    if (path.size() >= sizeof address.sun_path)
        return {};
    std::copy(path.begin(), path.end(), address.sun_path);
    const std::string request = "check " + name + "\n";
    if (::connect(client, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        ::send(client, request.data(), request.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(request.size())) {
        ::close(client);
        return {};
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    pollfd answer{client, POLLIN, 0};
    MSG message{};
    while (::poll(&answer, 1, 0) == 0 && std::chrono::steady_clock::now() < deadline &&
           GetMessageW(&message, nullptr, 0, 0) > 0) {
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
    char text[32] = {};
    const ssize_t read = ::read(client, text, sizeof text - 1);
    ::close(client);
    return read > 0 ? std::string(text) : std::string();
}

TEST_F(PaintProbeTest, ARequestOnTheSocketIsAnsweredOnceTheQueueRunsDry) {
    tvn::testfiles::TemporaryFolder folder;
    tvn::testfiles::ScopedEnvironment environment;
    environment.Set("TESSARO_PAINT_PROBE", folder.Narrow());
    auto presenter = std::make_unique<platform::QtPresenter>();
    presenter->Synchronise();
    EXPECT_EQ(AskTheProbe(folder.path(), "12"), "done 12\n");
    EXPECT_TRUE(std::filesystem::exists(folder.path() / "12" / "0.ppm"));
    EXPECT_TRUE(std::filesystem::exists(folder.path() / "12" / "0.owners.pgm"));
    presenter.reset();
}

// A change that comes while the probe paints reaches the screen before the answer:
// the answer's fresh paint and the screen show the same state.
TEST_F(PaintProbeTest, TheAnswerComesOnceTheScreenShowsWhatTheFreshPaintShows) {
    tvn::testfiles::TemporaryFolder folder;
    tvn::testfiles::ScopedEnvironment environment;
    environment.Set("TESSARO_PAINT_PROBE", folder.Narrow());
    auto presenter = std::make_unique<platform::QtPresenter>();
    presenter->Synchronise();
    ASSERT_EQ(AskTheProbe(folder.path(), "1"), "done 1\n");
    changeOnPaint = {a, b, RGB(0, 120, 0)};
    ASSERT_EQ(AskTheProbe(folder.path(), "2"), "done 2\n");
    EXPECT_EQ(changeOnPaint.painted, nullptr) << "the probe painted A";
    EXPECT_EQ(ReadPpm(folder.path() / "2" / "0.ppm").At(140, 80), RGB(0, 120, 0));
    QWidget* widget = presenter->WidgetOf(top);
    ASSERT_NE(widget, nullptr);
    const QImage screen = widget->grab().toImage();
    ASSERT_GT(screen.width(), 140);
    EXPECT_EQ(screen.pixelColor(140, 80), QColor(0, 120, 0));
    presenter.reset();
}

} // namespace
} // namespace paint_probe_test
