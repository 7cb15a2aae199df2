#include "platform/ui/qt/qt_presenter.h"

#include "platform/ui/controls/menu_bar.h"
#include "platform/ui/core/cursors.h"
#include "platform/ui/core/dialog.h"
#include "platform/ui/core/input_state.h"
#include "platform/ui/core/menu.h"
#include "platform/ui/core/message_ids.h"
#include "platform/ui/core/message_queue.h"
#include "platform/ui/core/painting.h"
#include "platform/ui/core/window.h"
#include "platform/ui/core/window_placement.h"
#include "platform/ui/core/window_tree.h"
#include "platform/ui/gdi/gdi.h"
#include "platform/ui/gdi/gdi_object_table.h"
#include "platform/ui/gdi/recording_dc.h"
#include "platform/ui/gdi/system_metrics.h"
#include "platform/ui/gdi/window_surfaces.h"
#include "platform/ui/qt/paint_probe.h"
#include "platform/ui/qt/painter_dc.h"
#include "platform/ui/qt/popup_menus.h"
#include "platform/ui/qt/presenter_widget.h"
#include "platform/ui/qt/qt_cursors.h"
#include "platform/ui/qt/qt_event_wait.h"
#include "platform/ui/qt/qt_fonts.h"
#include "platform/ui/qt/qt_html.h"
#include "platform/ui/qt/qt_tray.h"
#include "platform/ui/qt/tree_pictures.h"
#include "platform/win32/last_error.h"
#include "platform/win32/threads.h"

#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPixmap>
#include <QScreen>
#include <QString>
#include <QWidget>
#include <QWindow>

#include <algorithm>
#include <atomic>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <vector>

namespace platform {
namespace {

HWND TopLevelOf(HWND window) {
    while (window != nullptr && (StyleOf(window) & WS_CHILD) != 0)
        window = GetParent(window);
    return window;
}

// Topmost first, as the window tree keeps them.
std::vector<HWND> ChildrenOf(HWND window) {
    std::vector<HWND> children;
    for (HWND child = GetWindow(window, GW_CHILD); child != nullptr;
         child = GetWindow(child, GW_HWNDNEXT))
        children.push_back(child);
    return children;
}

SIZE SizeOf(HWND window) {
    RECT rect{};
    GetWindowRect(window, &rect);
    return SIZE{rect.right - rect.left, rect.bottom - rect.top};
}

// A picture side no screen reaches (an 8K screen is 7680 wide): a window beyond it shows
// its upper left part and is not rendered to a file, rather than take gigabytes.
constexpr LONG LargestPictureSide = 8192;

bool FitsAPicture(SIZE size) {
    return size.cx <= LargestPictureSide && size.cy <= LargestPictureSide;
}

SIZE PictureSizeOf(HWND window) {
    const SIZE size = SizeOf(window);
    return SIZE{std::min(size.cx, LargestPictureSide), std::min(size.cy, LargestPictureSide)};
}

// What the bar shows: a change of any of it paints the band again.
std::u16string MenuBarLook(HWND top) {
    std::u16string look;
    for (const MenuBarEntry& entry : LayOutMenuBar(top)) {
        look += entry.text;
        look += entry.greyed ? u'\x1' : u'\x2';
        look += static_cast<char16_t>(entry.rect.right);
    }
    look += static_cast<char16_t>(HighlightedMenuBarEntry(top) + 1);
    return look;
}

// Parents before children, lower children before those above them. WM_PAINT is
// sent, not waited for: a hidden top-level window rendered to a file gets none
// from the queue.
void PaintTree(HWND window) {
    if (GetUpdateRect(window, nullptr, FALSE))
        SendMessageW(window, WM_PAINT, 0, 0);
    const std::vector<HWND> children = ChildrenOf(window);
    for (auto child = children.rbegin(); child != children.rend(); ++child) {
        if (HasVisibleStyle(*child))
            PaintTree(*child);
    }
}

std::unique_ptr<DeviceContext> DiscardingDc() {
    return std::make_unique<RecordingDc>(
        SIZE{GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)},
        std::make_shared<DrawLog>());
}

// As long a caption as a window manager's title bar can show, and more.
constexpr std::size_t TitleLengthLimit = 1024;

// Read as the window keeps it: a window of another thread would answer a message
// only when that thread pumps.
QString TitleOf(HWND window) {
    std::u16string text(TitleLengthLimit, u'\0');
    const int copied = InternalGetWindowText(window, text.data(), static_cast<int>(text.size()));
    return QString::fromUtf16(text.data(), std::max(copied, 0));
}

// The process's dialog units (message boxes, templates without a font) follow
// the font dialogs use by default (8 points at 96 dots an inch).
void SetDialogBaseUnitsFrom(const FontMetrics& metrics) {
    LOGFONTW font{};
    font.lfHeight = -11;
    font.lfWeight = FW_NORMAL;
    const std::u16string face = u"MS Shell Dlg";
    std::copy(face.begin(), face.end(), font.lfFaceName);
    const SIZE units = DialogBaseUnitsOf(font, metrics);
    SetDialogBaseUnits(units.cx, units.cy);
}

// Our windows draw their own frames and captions, if any; the window manager's
// buttons are those the window's styles ask for.
// An owned one without a caption (a drop-down list, a tip) is a utility window of its
// owner that leaves the keyboard's focus where it is: the keys reach the layer's focus
// through whichever of our windows has it.
void SetWindowManagerButtons(QWidget& widget, DWORD style, bool owned) {
    if ((style & WS_CAPTION) != WS_CAPTION && owned) {
        widget.setWindowFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::WindowDoesNotAcceptFocus);
        return;
    }
    if ((style & WS_CAPTION) != WS_CAPTION) {
        widget.setWindowFlag(Qt::FramelessWindowHint);
        return;
    }
    // An owned window with a caption is a dialog to the window system: only a dialog's
    // owner is told to the window manager (WM_TRANSIENT_FOR), which then keeps it
    // above its owner, as the system keeps owned windows, even when the owner is clicked.
    Qt::WindowFlags flags = (owned ? Qt::Dialog : Qt::Window) | Qt::CustomizeWindowHint | Qt::WindowTitleHint;
    if ((style & WS_SYSMENU) != 0)
        flags |= Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;
    if ((style & WS_MINIMIZEBOX) != 0)
        flags |= Qt::WindowMinimizeButtonHint;
    if ((style & WS_MAXIMIZEBOX) != 0)
        flags |= Qt::WindowMaximizeButtonHint;
    widget.setWindowFlags(flags);
}

// How long the presenter waits for another thread's window to answer what only
// the window knows.
constexpr UINT AnotherThreadsAnswerMilliseconds = 500;

// The smallest a sizable window becomes when it names no size of its own: small
// enough to share a screen, large enough for its layout to stay readable.
constexpr QSize SmallestSizableWindow(320, 240);

// A window with a sizing frame is resizable between the tracking sizes it answers
// to WM_GETMINMAXINFO; any other keeps the size the layer gives it.
void SetWindowManagerSizes(QWidget& widget, HWND top, QSize size) {
    if ((StyleOf(top) & WS_THICKFRAME) == 0) {
        widget.setFixedSize(size);
        return;
    }
    MINMAXINFO limits = DefaultMinMaxInfo();
    // A window of another thread answers when that thread pumps: a busy one keeps the defaults.
    DWORD_PTR answered = 0;
    SendMessageTimeoutW(top, WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&limits), SMTO_NORMAL,
                        AnotherThreadsAnswerMilliseconds, &answered);
    QSize smallest = limits.ptMinTrackSize.x > 0 || limits.ptMinTrackSize.y > 0
                         ? QSize(std::max<LONG>(1, limits.ptMinTrackSize.x), std::max<LONG>(1, limits.ptMinTrackSize.y))
                         : SmallestSizableWindow;
    const QSize largest(std::clamp<LONG>(limits.ptMaxTrackSize.x, 1, LargestPictureSide),
                        std::clamp<LONG>(limits.ptMaxTrackSize.y, 1, LargestPictureSide));
    widget.setMinimumSize(smallest.boundedTo(size));
    widget.setMaximumSize(largest.expandedTo(size));
    widget.resize(size);
}

// A window DC of another thread's window: when the paint is done, the presenter's
// thread hears that the picture changed.
class AnotherThreadsDc final : public PainterDc {
public:
    AnotherThreadsDc(std::shared_ptr<WindowImage> image, POINT origin, SIZE size, Region visible,
                     std::function<void()> painted)
        : PainterDc(std::move(image), origin, size, std::move(visible)), painted_(std::move(painted)) {}
    ~AnotherThreadsDc() override { painted_(); }

private:
    std::function<void()> painted_;
};

bool Save(const QImage& image, const std::filesystem::path& file) {
    const std::string name = file.string();
    return image.save(QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size())), "PNG");
}

// QApplication keeps what it is given for its whole life.
int applicationArgumentCount = 1;
char applicationName[] = "tessaro";
char* applicationArguments[] = {applicationName, nullptr};

} // namespace

class QtPresenter::Impl {
public:
    Impl() : threadId_(GetCurrentThreadId()) {
        if (QCoreApplication::instance() == nullptr)
            ownApplication_ =
                std::make_unique<QApplication>(applicationArgumentCount, applicationArguments);
        previousScreen_ = ScreenMetrics{GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN),
                                        DotsPerInch(), WorkArea()};
        TakeScreenMetricsFromDisplay();
        const auto metrics = std::make_shared<QtFontMetrics>();
        previousMetrics_ = SetFontMetrics(metrics);
        previousBaseUnits_ = GetDialogBaseUnits();
        SetDialogBaseUnitsFrom(*metrics);
        previousUnitsFromFonts_ = SetDialogUnitsFromTemplateFonts(true);
        previousProvider_ = SetWindowDcProvider([this](HWND window) { return DcFor(window); });
        previousChooser_ = SetPopupMenuChooser([this](HMENU menu, POINT at, HWND owner) {
            const QPoint shown = DisplayPointOf(at, owner);
            return ChooseFromQtMenu(menu, POINT{shown.x(), shown.y()}, owner);
        });
        // Drop-downs fit the display, where the window manager's frame moves a window's tree.
        previousOffsets_ = SetDisplayOffsetSource([this](HWND top) {
            if (GetCurrentThreadId() != threadId_)
                return POINT{};
            const QPoint offset = FrameOffsetOf(top);
            return POINT{offset.x(), offset.y()};
        });
        previousKeys_ =
            SetKeyCharacterSource([this](const MSG& keyDown) { return keys_.Take(keyDown); });
        SetInputWaiterForThisThread(std::make_shared<QtEventWait>(
            *QCoreApplication::eventDispatcher(), [this] { Synchronise(); }));
        tray_ = std::make_unique<QtTray>();
        htmlPages_ = std::make_unique<QtHtmlPages>();
        probe_ = PaintProbe::FromEnvironment(threadId_);
    }

    ~Impl() {
        probe_.reset();
        htmlPages_.reset();
        tray_.reset();
        SetInputWaiterForThisThread(nullptr);
        SetKeyCharacterSource(std::move(previousKeys_));
        SetPopupMenuChooser(std::move(previousChooser_));
        SetDisplayOffsetSource(std::move(previousOffsets_));
        SetWindowDcProvider(std::move(previousProvider_));
        SetFontMetrics(std::move(previousMetrics_));
        SetDialogBaseUnits(LOWORD(previousBaseUnits_), HIWORD(previousBaseUnits_));
        SetDialogUnitsFromTemplateFonts(previousUnitsFromFonts_);
        SetScreenSize(previousScreen_.width, previousScreen_.height);
        SetWorkArea(previousScreen_.workArea);
        SetDotsPerInch(previousScreen_.dotsPerInch);
        DropSurfacesExcept({});
    }

    // Every thread's windows show: a worker's dialog (the online backup's progress) too.
    void Synchronise() {
        // A send to another thread's window waits in this thread's wait, which would
        // synchronise again from inside.
        if (synchronising_)
            return;
        synchronising_ = true;
        struct Done {
            bool& flag;
            ~Done() { flag = false; }
        } done{synchronising_};
        repaintAsked_ = false;
        std::vector<HWND> shown;
        EnumWindows(
            [](HWND window, LPARAM list) {
                if (IsWindowVisible(window))
                    reinterpret_cast<std::vector<HWND>*>(list)->push_back(window);
                return TRUE;
            },
            reinterpret_cast<LPARAM>(&shown));
        DropSurfacesExcept(shown);
        for (HWND window : shown)
            Show(window);
        if (probe_)
            probe_->AnswerRequests(shown, [this](HWND top) { return NativeIdOf(top); });
    }

    bool RenderToPng(HWND window, const std::filesystem::path& file) {
        std::optional<QImage> picture = Painted(window);
        if (!picture)
            return false;
        if (!Save(*picture, file)) {
            SetLastError(ERROR_GEN_FAILURE);
            return false;
        }
        return true;
    }

    bool RenderToPngWithMenu(HWND window, HMENU menu, POINT at, HWND owner, const std::filesystem::path& file) {
        const QImage shown = IsMenu(menu) ? PictureOfMenu(menu, owner) : QImage();
        if (shown.isNull()) {
            SetLastError(ERROR_INVALID_MENU_HANDLE);
            return false;
        }
        std::optional<QImage> picture = Painted(window);
        if (!picture)
            return false;
        RECT frame{};
        GetWindowRect(TopLevelOf(window), &frame);
        const bool rightToLeft =
            owner != nullptr && (GetWindowLongPtrW(owner, GWL_EXSTYLE) & WS_EX_LAYOUTRTL) != 0;
        int x = at.x - frame.left - (rightToLeft ? shown.width() : 0);
        int y = at.y - frame.top;
        x = std::max(0, std::min(x, picture->width() - shown.width()));
        y = std::max(0, std::min(y, picture->height() - shown.height()));
        QImage composed = picture->convertToFormat(QImage::Format_ARGB32);
        {
            QPainter painter(&composed);
            painter.drawImage(QPoint(x, y), shown);
        }
        if (!Save(composed, file)) {
            SetLastError(ERROR_GEN_FAILURE);
            return false;
        }
        return true;
    }

    bool ScreenToPng(const std::filesystem::path& file) {
        QScreen* screen = QGuiApplication::primaryScreen();
        if (screen == nullptr) {
            SetLastError(ERROR_NOT_READY);
            return false;
        }
        const QPixmap shot = screen->grabWindow(0);
        if (shot.isNull() || !Save(shot.toImage(), file)) {
            SetLastError(ERROR_GEN_FAILURE);
            return false;
        }
        return true;
    }

    unsigned long long NativeIdOf(HWND window) const {
        const QWidget* widget = WidgetOf(window);
        return widget != nullptr ? static_cast<unsigned long long>(widget->winId()) : 0;
    }

    QWidget* WidgetOf(HWND window) const {
        std::lock_guard lock(mutex_);
        auto found = surfaces_.find(window);
        return found != surfaces_.end() ? found->second.widget.get() : nullptr;
    }

private:
    struct Surface {
        std::shared_ptr<WindowImage> image;
        std::unique_ptr<QWidget> widget;
        // What the menu bar's band shows now.
        std::u16string menuBarLook;
        std::shared_ptr<WindowImage> menuBarImage;
    };

    struct ScreenMetrics {
        int width = 0;
        int height = 0;
        int dotsPerInch = 0;
        RECT workArea{};
    };

    // Windows are laid out for the screen they show on.
    static void TakeScreenMetricsFromDisplay() {
        QScreen* screen = QGuiApplication::primaryScreen();
        if (screen == nullptr)
            return;
        const QRect geometry = screen->geometry();
        SetScreenSize(geometry.width(), geometry.height());
        // What the desktop's panels leave to windows (the taskbar is the rest).
        const QRect available = screen->availableGeometry().intersected(geometry);
        if (!available.isEmpty())
            SetWorkArea(RECT{available.left() - geometry.left(), available.top() - geometry.top(),
                             available.right() + 1 - geometry.left(), available.bottom() + 1 - geometry.top()});
        SetDotsPerInch(std::max(1, qRound(screen->logicalDotsPerInchY())));
    }

    // The whole top-level window of `window` painted afresh; none with the last error set.
    std::optional<QImage> Painted(HWND window) {
        HWND top = TopLevelOf(window);
        if (top == nullptr || !IsWindow(top)) {
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return std::nullopt;
        }
        // Only this thread's windows draw, on this thread, into its pictures.
        if (GetCurrentThreadId() != threadId_ || GetWindowThreadProcessId(top, nullptr) != threadId_) {
            SetLastError(ERROR_INVALID_THREAD_ID);
            return std::nullopt;
        }
        if (!FitsAPicture(SizeOf(top))) {
            SetLastError(ERROR_NOT_ENOUGH_MEMORY);
            return std::nullopt;
        }
        std::shared_ptr<WindowImage> image = ImageFor(top);
        InvalidateWindowTree(top);
        PaintTree(top);
        PaintMenuBarInto(image, top);
        return image->Image();
    }

    // A picture the size of the window; a new one means everything paints again.
    std::shared_ptr<WindowImage> ImageFor(HWND top) {
        const SIZE size = PictureSizeOf(top);
        {
            std::lock_guard lock(mutex_);
            Surface& surface = surfaces_[top];
            const bool fits = surface.image && surface.image->Size().cx == std::max<LONG>(1, size.cx) &&
                              surface.image->Size().cy == std::max<LONG>(1, size.cy);
            if (fits)
                return surface.image;
            surface.image = std::make_shared<WindowImage>(size, GetSysColor(COLOR_BTNFACE));
        }
        InvalidateWindowTree(top);
        std::lock_guard lock(mutex_);
        return surfaces_[top].image;
    }

    void Show(HWND top) {
        std::shared_ptr<WindowImage> image = ImageFor(top);
        RECT rect{};
        GetWindowRect(top, &rect);
        QWidget* widget = nullptr;
        {
            std::lock_guard lock(mutex_);
            Surface& surface = surfaces_[top];
            if (!surface.widget) {
                surface.widget = MakePresenterWidget(top, image, keys_);
                SetWindowManagerButtons(*surface.widget, StyleOf(top), GetWindow(top, GW_OWNER) != nullptr);
            }
            widget = surface.widget.get();
        }
        ShowPictureIn(*widget, image);
        PaintMenuBarIfChanged(top, image);
        const SIZE shown = PictureSizeOf(top);
        // The window's place is its frame's (pos), beside a frame the window manager
        // adds; each is asked for only when it changed, so a size the user is giving
        // the window is not taken back before the window has heard of it.
        const QPoint offset = PopupOffsetOf(top);
        const QSize size(shown.cx, shown.cy);
        if (!widget->isMaximized()) {
            if (widget->size() != size || !widget->isVisible())
                SetWindowManagerSizes(*widget, top, size);
            PlaceWidget(*widget, QPoint(rect.left, rect.top) + offset, offset);
        }
        const QString title = TitleOf(top);
        if (widget->windowTitle() != title)
            widget->setWindowTitle(title);
        // A cursor set outside the mouse's messages (a wait, a drag) shows too.
        ShowCursorOn(*widget, GetCursor());
        // Once placed: the native window made before the widget's first move would be
        // placed by its client area, not by its frame.
        FollowTheOwner(*widget, top);
        ShowInItsState(*widget, top);
        if (image->TakeChanged())
            widget->update();
        RaiseTheActiveWindow();
    }

    // An owned window stays above its owner and is minimised with it, as the system
    // keeps owned windows: the window manager hears it is the owner's transient.
    void FollowTheOwner(QWidget& widget, HWND top) const {
        HWND owner = OwnerTopLevelOf(top);
        QWidget* ownerWidget = owner != nullptr ? WidgetOf(owner) : nullptr;
        if (ownerWidget == nullptr)
            return;
        // Made now, before they show, so the window manager knows from the start.
        ownerWidget->winId();
        widget.winId();
        QWindow* shown = widget.windowHandle();
        QWindow* ownerShown = ownerWidget->windowHandle();
        if (shown != nullptr && ownerShown != nullptr && shown->transientParent() != ownerShown)
            shown->setTransientParent(ownerShown);
    }

    // How far the window manager's frame puts a framed window's client area from the
    // window's place: the layer's screen points of it are that far off the display's.
    QPoint FrameOffsetOf(HWND top) const {
        QWidget* widget = top != nullptr ? WidgetOf(top) : nullptr;
        if (widget == nullptr || (StyleOf(top) & WS_CAPTION) != WS_CAPTION)
            return QPoint();
        RECT rect{};
        GetWindowRect(top, &rect);
        return widget->mapToGlobal(QPoint(0, 0)) - QPoint(rect.left, rect.top);
    }

    // A point of the layer's screen in `window`'s top-level window, on the display.
    QPoint DisplayPointOf(POINT at, HWND window) const {
        return QPoint(at.x, at.y) + FrameOffsetOf(TopLevelOf(window));
    }

    // A popup of our own (a drop-down list) opens where its owner's client area puts
    // it on the display, below its field rather than over it.
    QPoint PopupOffsetOf(HWND top) const {
        if ((StyleOf(top) & WS_CAPTION) == WS_CAPTION)
            return QPoint();
        return FrameOffsetOf(OwnerTopLevelOf(top));
    }

    // The top-level window a window's owner shows in: a drop-down list is owned by its
    // control, which shows in its dialog.
    static HWND OwnerTopLevelOf(HWND top) {
        return TopLevelOf(GetWindow(top, GW_OWNER));
    }

    // A maximised window shows maximised; one the user maximised and restored shows restored.
    static void ShowInItsState(QWidget& widget, HWND top) {
        const bool maximized = (StyleOf(top) & WS_MAXIMIZE) != 0;
        if (maximized && !widget.isMaximized()) {
            widget.showMaximized();
            return;
        }
        if (!maximized && widget.isMaximized()) {
            widget.showNormal();
            return;
        }
        if (!widget.isVisible())
            widget.show();
    }

    // The window the layer activated (a modal dialog over its owner) is the one the
    // window manager raises and gives the keyboard.
    void RaiseTheActiveWindow() {
        HWND active = GetActiveWindow();
        if (active == raised_ || active == nullptr)
            return;
        QWidget* widget = nullptr;
        {
            std::lock_guard lock(mutex_);
            auto found = surfaces_.find(active);
            if (found != surfaces_.end())
                widget = found->second.widget.get();
        }
        if (widget == nullptr || !widget->isVisible())
            return;
        raised_ = active;
        widget->raise();
        widget->activateWindow();
    }

    void PaintMenuBarIfChanged(HWND top, const std::shared_ptr<WindowImage>& image) {
        const std::u16string look = GetMenu(top) != nullptr ? MenuBarLook(top) : std::u16string();
        {
            std::lock_guard lock(mutex_);
            Surface& surface = surfaces_[top];
            if (surface.menuBarLook == look && surface.menuBarImage == image)
                return;
            surface.menuBarLook = look;
            surface.menuBarImage = image;
        }
        if (!look.empty())
            PaintMenuBarInto(image, top);
    }

    // Widgets of windows that are gone or hidden go; so do pictures made only to render.
    void DropSurfacesExcept(const std::vector<HWND>& shown) {
        std::vector<std::unique_ptr<QWidget>> dropped;
        {
            std::lock_guard lock(mutex_);
            for (auto surface = surfaces_.begin(); surface != surfaces_.end();) {
                if (std::find(shown.begin(), shown.end(), surface->first) != shown.end()) {
                    ++surface;
                    continue;
                }
                dropped.push_back(std::move(surface->second.widget));
                surface = surfaces_.erase(surface);
            }
        }
        // Deleted without the lock: hiding a widget sends Qt events.
        dropped.clear();
    }

    // A window paints on its own thread (WM_PAINT is its own), into the picture this
    // thread shows; a thread drawing on another's window would race with its paints.
    std::unique_ptr<DeviceContext> DcFor(HWND window) {
        HWND top = TopLevelOf(window);
        if (top == nullptr || GetWindowThreadProcessId(window, nullptr) != GetCurrentThreadId())
            return DiscardingDc();
        std::shared_ptr<WindowImage> image;
        {
            std::lock_guard lock(mutex_);
            auto found = surfaces_.find(top);
            if (found != surfaces_.end())
                image = found->second.image;
        }
        // Nothing shows the window yet: it paints again once something does.
        // A window out of sight draws nothing, or it would cover those in sight.
        if (!image || !ShowsInPicture(window, top))
            return DiscardingDc();
        const RECT rect = RectInTopLevel(window, top);
        const POINT origin{rect.left, rect.top};
        const SIZE size{rect.right - rect.left, rect.bottom - rect.top};
        if (GetCurrentThreadId() == threadId_)
            return std::make_unique<PainterDc>(image, origin, size, VisibleRegionOf(window, top));
        return std::make_unique<AnotherThreadsDc>(image, origin, size, VisibleRegionOf(window, top),
                                                  [this] { AskToShowRepaint(); });
    }

    // Another thread painted: this one, which alone touches the widgets, shows it once
    // its queue runs dry. One wake stands for any number of paints before it.
    void AskToShowRepaint() {
        if (!repaintAsked_.exchange(true))
            PostThreadMessageW(threadId_, WM_NULL, 0, 0);
    }

    DWORD threadId_;
    std::atomic<bool> repaintAsked_{false};
    bool synchronising_ = false;
    std::unique_ptr<QApplication> ownApplication_;
    mutable std::mutex mutex_;
    std::map<HWND, Surface> surfaces_;
    HWND raised_ = nullptr;
    TypedKeys keys_;
    std::shared_ptr<const FontMetrics> previousMetrics_;
    LONG previousBaseUnits_ = 0;
    bool previousUnitsFromFonts_ = false;
    ScreenMetrics previousScreen_;
    WindowDcProvider previousProvider_;
    PopupMenuChooser previousChooser_;
    DisplayOffsetSource previousOffsets_;
    KeyCharacterSource previousKeys_;
    // The tray icons shown; gone before Qt, which the presenter may own.
    std::unique_ptr<QtTray> tray_;
    // The HTML views' rich-text pages.
    std::unique_ptr<QtHtmlPages> htmlPages_;
    // What session tests ask to compare the screen with the window tree; none unless asked for.
    std::unique_ptr<PaintProbe> probe_;
};

QtPresenter::QtPresenter() : impl_(std::make_unique<Impl>()) {}

QtPresenter::~QtPresenter() = default;

void QtPresenter::Synchronise() {
    impl_->Synchronise();
}

bool QtPresenter::RenderToPng(HWND window, const std::filesystem::path& file) {
    return impl_->RenderToPng(window, file);
}

bool QtPresenter::RenderToPngWithMenu(HWND window, HMENU menu, POINT at, HWND owner,
                                      const std::filesystem::path& file) {
    return impl_->RenderToPngWithMenu(window, menu, at, owner, file);
}

bool QtPresenter::ScreenToPng(const std::filesystem::path& file) {
    return impl_->ScreenToPng(file);
}

QWidget* QtPresenter::WidgetOf(HWND window) const {
    return impl_->WidgetOf(window);
}

} // namespace platform
