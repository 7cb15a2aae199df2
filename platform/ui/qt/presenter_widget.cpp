#include "platform/ui/qt/presenter_widget.h"

#include "platform/ui/core/cursors.h"
#include "platform/ui/core/input_state.h"
#include "platform/ui/core/message_ids.h"
#include "platform/ui/core/menu.h"
#include "platform/ui/core/message_queue.h"
#include "platform/ui/core/painting.h"
#include "platform/ui/core/window.h"
#include "platform/ui/core/window_placement.h"
#include "platform/ui/core/window_tree.h"
#include "platform/places/places.h"
#include "platform/ui/qt/qt_cursors.h"
#include "platform/ui/shell/drop_files.h"
#include "platform/win32/threads.h"

#include <QCloseEvent>
#include <QDragEnterEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QImage>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QMoveEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QPointer>
#include <QResizeEvent>
#include <QShowEvent>
#include <QUrl>
#include <QWheelEvent>
#include <QWidget>
#include <QWindow>
#include <QWindowStateChangeEvent>

#include <algorithm>
#include <cmath>
#include <deque>
#include <filesystem>
#include <optional>
#include <utility>
#include <vector>

namespace platform {
namespace {

// Key and button values the window layer does not name.
constexpr UINT VirtualKeyInsert = 0x2D;
// A character that no key of ours stands for (a dead key's result, a symbol).
constexpr UINT VirtualKeyPacket = 0xE7;
constexpr WPARAM MouseFlagMiddle = 0x0010;
constexpr UINT MiddleDoubleClick = 0x0209;

// Previous-state and transition bits of a key release.
constexpr LPARAM KeyWasDown = LPARAM{1} << 30;
constexpr LPARAM KeyReleased = LPARAM{1} << 31;

UINT VirtualKeyOf(const QKeyEvent& event) {
    const int key = event.key();
    // Letters, digits and the space bar have the same numbers in both.
    if ((key >= Qt::Key_A && key <= Qt::Key_Z) || (key >= Qt::Key_0 && key <= Qt::Key_9) ||
        key == Qt::Key_Space)
        return static_cast<UINT>(key);
    if (key >= Qt::Key_F1 && key <= Qt::Key_F24)
        return VK_F1 + static_cast<UINT>(key - Qt::Key_F1);
    switch (key) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        return VK_RETURN;
    case Qt::Key_Escape:
        return VK_ESCAPE;
    case Qt::Key_Tab:
    case Qt::Key_Backtab:
        return VK_TAB;
    case Qt::Key_Backspace:
        return VK_BACK;
    case Qt::Key_Delete:
        return VK_DELETE;
    case Qt::Key_Insert:
        return VirtualKeyInsert;
    case Qt::Key_Home:
        return VK_HOME;
    case Qt::Key_End:
        return VK_END;
    case Qt::Key_PageUp:
        return VK_PRIOR;
    case Qt::Key_PageDown:
        return VK_NEXT;
    case Qt::Key_Left:
        return VK_LEFT;
    case Qt::Key_Up:
        return VK_UP;
    case Qt::Key_Right:
        return VK_RIGHT;
    case Qt::Key_Down:
        return VK_DOWN;
    case Qt::Key_Shift:
        return VK_SHIFT;
    case Qt::Key_Control:
        return VK_CONTROL;
    case Qt::Key_Alt:
        return VK_MENU;
    default:
        return event.text().isEmpty() ? 0 : VirtualKeyPacket;
    }
}

WPARAM MouseFlagsOf(Qt::MouseButtons buttons, Qt::KeyboardModifiers modifiers) {
    WPARAM flags = 0;
    if (buttons & Qt::LeftButton)
        flags |= MK_LBUTTON;
    if (buttons & Qt::RightButton)
        flags |= MK_RBUTTON;
    if (buttons & Qt::MiddleButton)
        flags |= MouseFlagMiddle;
    if (modifiers & Qt::ShiftModifier)
        flags |= MK_SHIFT;
    if (modifiers & Qt::ControlModifier)
        flags |= MK_CONTROL;
    return flags;
}

enum class Press { Down, Up, Double };

// 0 for buttons we have no messages for.
UINT ButtonMessage(Qt::MouseButton button, Press press) {
    switch (button) {
    case Qt::LeftButton:
        return press == Press::Down ? WM_LBUTTONDOWN
               : press == Press::Up ? WM_LBUTTONUP
                                    : WM_LBUTTONDBLCLK;
    case Qt::RightButton:
        return press == Press::Down ? WM_RBUTTONDOWN
               : press == Press::Up ? WM_RBUTTONUP
                                    : WM_RBUTTONDBLCLK;
    case Qt::MiddleButton:
        return press == Press::Down ? WM_MBUTTONDOWN
               : press == Press::Up ? WM_MBUTTONUP
                                    : MiddleDoubleClick;
    default:
        return 0;
    }
}

// The local files among dropped addresses, in the program's form.
std::vector<std::u16string> LocalFilesOf(const QMimeData& data) {
    std::vector<std::u16string> files;
    for (const QUrl& address : data.urls()) {
        if (address.isLocalFile())
            files.push_back(ToWindowsPath(std::filesystem::path(address.toLocalFile().toStdString())));
    }
    return files;
}

LPARAM PointParameter(POINT point) {
    return MAKELPARAM(static_cast<WORD>(point.x), static_cast<WORD>(point.y));
}

// Keys with Alt held, Alt itself (its release carries no Alt any more) and F10 are
// the system's keys, as the menu bar hears them.
bool IsSystemKey(const QKeyEvent& event, UINT key) {
    return (event.modifiers() & Qt::AltModifier) != 0 || key == VK_MENU || key == VK_F10;
}

// What a press types; a letter or digit with Alt types itself, for the access keys,
// where the keyboard's layout gives it no text.
std::u16string TypedBy(const QKeyEvent& event, bool system) {
    std::u16string typed = event.text().toStdU16String();
    const int key = event.key();
    const bool letterOrDigit = (key >= Qt::Key_A && key <= Qt::Key_Z) || (key >= Qt::Key_0 && key <= Qt::Key_9);
    if (system && typed.empty() && letterOrDigit)
        typed = QString(QChar(key)).toLower().toStdU16String();
    return typed;
}

class PresenterWidget final : public QWidget {
public:
    PresenterWidget(HWND window, std::shared_ptr<WindowImage> image, TypedKeys& keys)
        : window_(window), image_(std::move(image)), keys_(keys) {
        setAttribute(Qt::WA_OpaquePaintEvent);
        setAttribute(Qt::WA_InputMethodEnabled);
        setFocusPolicy(Qt::StrongFocus);
        setMouseTracking(true);
        setAcceptDrops(true);
    }

    void ShowPicture(std::shared_ptr<WindowImage> image) {
        if (image == image_)
            return;
        image_ = std::move(image);
        update();
    }

    void Place(QPoint place, QPoint offset) {
        offset_ = offset;
        // Moved once before it shows, even to where it stands, the widget opens where the
        // layer placed it rather than where the window manager would.
        if (pos() == place && testAttribute(Qt::WA_Moved))
            return;
        // The window system confirms each move later, perhaps after the next is asked
        // for: a confirmation of any of them is not the window manager's own move.
        asked_.push_back(place);
        if (asked_.size() > AskedMovesKept)
            asked_.pop_front();
        move(place);
    }

protected:
    void paintEvent(QPaintEvent* event) override {
        QPainter painter(this);
        std::lock_guard hold(image_->Lock());
        painter.drawImage(event->rect(), image_->Image(), event->rect());
    }

    void mousePressEvent(QMouseEvent* event) override { Button(*event, Press::Down); }
    void mouseReleaseEvent(QMouseEvent* event) override { Button(*event, Press::Up); }
    void mouseDoubleClickEvent(QMouseEvent* event) override { Button(*event, Press::Double); }
    void mouseMoveEvent(QMouseEvent* event) override {
        PostMouse(WM_MOUSEMOVE, event->position(), event->buttons(), event->modifiers());
    }

    // A window tracking the mouse learns that it left (WM_MOUSELEAVE).
    void leaveEvent(QEvent* event) override {
        MouseMovedOver(nullptr);
        QWidget::leaveEvent(event);
    }

    // The wheel turns what has the focus, as the system sends it; the point is the screen's.
    // A sideways turn (a tilted wheel, a touchpad) is the wheel with shift, which
    // scrolls sideways where a window scrolls both ways.
    void wheelEvent(QWheelEvent* event) override {
        const bool sideways = event->angleDelta().y() == 0;
        const int delta = sideways ? event->angleDelta().x() : event->angleDelta().y();
        HWND target = KeyTarget();
        if (delta == 0 || target == nullptr)
            return;
        const POINT screen = ScreenPoint(event->position());
        const WPARAM flags = MouseFlagsOf(event->buttons(), event->modifiers()) | (sideways ? MK_SHIFT : 0);
        PostMessageW(target, WM_MOUSEWHEEL,
                     MAKEWPARAM(static_cast<WORD>(flags), static_cast<WORD>(static_cast<short>(delta))),
                     PointParameter(screen));
    }

    void keyPressEvent(QKeyEvent* event) override {
        const UINT key = VirtualKeyOf(*event);
        HWND target = KeyTarget();
        if (key == 0 || target == nullptr)
            return;
        const bool system = IsSystemKey(*event, key);
        const LPARAM lParam = 1 | keys_.Remember(TypedBy(*event, system)) |
                              (event->isAutoRepeat() ? KeyWasDown : 0) | KeyFromTheKeyboard;
        PostMessageW(target, system ? WM_SYSKEYDOWN : WM_KEYDOWN, key, lParam);
    }

    void keyReleaseEvent(QKeyEvent* event) override {
        const UINT key = VirtualKeyOf(*event);
        HWND target = KeyTarget();
        if (key == 0 || event->isAutoRepeat() || target == nullptr)
            return;
        const bool system = IsSystemKey(*event, key);
        PostMessageW(target, system ? WM_SYSKEYUP : WM_KEYUP, key,
                     1 | KeyWasDown | KeyReleased | KeyFromTheKeyboard);
    }

    // Composition is the input method's own; what it commits reaches the focus.
    void inputMethodEvent(QInputMethodEvent* event) override {
        event->accept();
        HWND target = KeyTarget();
        if (target == nullptr)
            return;
        for (char16_t character : event->commitString().toStdU16String())
            PostMessageW(target, WM_IME_CHAR, character, 1 | KeyFromTheKeyboard);
    }

    QVariant inputMethodQuery(Qt::InputMethodQuery query) const override {
        if (query == Qt::ImEnabled)
            return true;
        return QWidget::inputMethodQuery(query);
    }

    // The window decides whether it closes: it gets WM_CLOSE, and the widget
    // goes when the window does.
    void closeEvent(QCloseEvent* event) override {
        event->ignore();
        PostMessageW(window_, WM_CLOSE, 0, 0);
    }

    void changeEvent(QEvent* event) override {
        if (event->type() == QEvent::WindowStateChange && isMinimized())
            PostMessageW(window_, WM_SIZE, SIZE_MINIMIZED, 0);
        if (event->type() == QEvent::WindowStateChange && !isMinimized()) {
            // The layer learns first whether the window came back maximised.
            FollowMaximized();
            ComeBackFromMinimised(*static_cast<QWindowStateChangeEvent*>(event));
        }
        QWidget::changeEvent(event);
    }

    void showEvent(QShowEvent* event) override {
        WatchExposures();
        QWidget::showEvent(event);
    }

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == windowHandle() && event->type() == QEvent::Expose && windowHandle()->isExposed()) {
            exposed_ = true;
            RepaintFromTree();
        }
        return QWidget::eventFilter(watched, event);
    }

    // A size the window manager gave a sizable window (the user dragged its frame)
    // becomes the window's, which lays itself out again on WM_SIZE.
    void resizeEvent(QResizeEvent* event) override {
        QWidget::resizeEvent(event);
        const auto style = static_cast<DWORD>(GetWindowLongPtrW(window_, GWL_STYLE));
        if (!IsWindow(window_) || (style & WS_THICKFRAME) == 0)
            return;
        // Shown maximised, it has the normal size until the window manager maximises it.
        if ((style & WS_MAXIMIZE) != 0 && !isMaximized())
            return;
        RECT rect{};
        GetWindowRect(window_, &rect);
        const QSize size = event->size();
        if (rect.right - rect.left == size.width() && rect.bottom - rect.top == size.height() && !restoreTo_)
            return;
        FollowRestoredSize(size);
    }

    // A place the window manager gave the window (the user dragged its caption, it
    // placed a new window its own way) becomes the window's, which hears of it as of
    // any move (WM_MOVE); the presenter then leaves the widget where it is.
    void moveEvent(QMoveEvent* event) override {
        QWidget::moveEvent(event);
        // Until the window first shows, the window manager is still framing it: the
        // places reported meanwhile are of the window without its frame, or of the
        // frame before it holds the window.
        if (!exposed_ || !IsWindow(window_) || isMaximized() || isMinimized())
            return;
        const QPoint now = pos();
        const auto asked = std::find(asked_.begin(), asked_.end(), now);
        // The confirmed place stays known: the window manager may still report the
        // window alone there while it frames it.
        if (asked != asked_.end()) {
            if (event->spontaneous())
                asked_.erase(asked_.begin(), asked);
            return;
        }
        // A report of the window alone at a place asked for its frame (the window
        // manager had not framed it yet) is no move either.
        const QPoint margins = geometry().topLeft() - now;
        const auto framing = [&](QPoint place) {
            return place == now + margins || place == now - margins;
        };
        if (std::any_of(asked_.begin(), asked_.end(), framing))
            return;
        asked_.clear();
        RECT rect{};
        GetWindowRect(window_, &rect);
        const QPoint place = now - offset_;
        if (rect.left == place.x() && rect.top == place.y())
            return;
        SetWindowPos(window_, nullptr, place.x(), place.y(), 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    }

    // Files from the desktop go to the window under the point that accepts
    // them (DragAcceptFiles); elsewhere the drop is refused.
    void dragEnterEvent(QDragEnterEvent* event) override { OfferDrop(*event); }
    void dragMoveEvent(QDragMoveEvent* event) override { OfferDrop(*event); }
    void dropEvent(QDropEvent* event) override {
        const std::vector<std::u16string> files = LocalFilesOf(*event->mimeData());
        const POINT screen = ScreenPoint(event->position());
        if (!files.empty() && DeliverDroppedFiles(WindowAt(screen), screen, files) != nullptr)
            event->acceptProposedAction();
        else
            event->ignore();
    }

    // Tab belongs to our dialogs, not to Qt's focus chain.
    bool focusNextPrevChild(bool) override { return false; }

private:
    // Whatever the screen lost (a minimise, a window passing over, another
    // workspace) is painted again by the windows themselves, from their state,
    // rather than trusted to the picture alone.
    void WatchExposures() {
        QWindow* shown = windowHandle();
        if (shown == nullptr || shown == watchedWindow_)
            return;
        if (watchedWindow_ != nullptr)
            watchedWindow_->removeEventFilter(this);
        shown->installEventFilter(this);
        watchedWindow_ = shown;
    }

    void RepaintFromTree() {
        if (IsWindow(window_))
            InvalidateWindowTree(window_);
    }

    // The window laid itself out for a minimised size; it lays itself out again.
    void ComeBackFromMinimised(const QWindowStateChangeEvent& change) {
        if ((change.oldState() & Qt::WindowMinimized) == 0 || !IsWindow(window_))
            return;
        RECT client{};
        GetClientRect(window_, &client);
        const bool maximized = (GetWindowLongPtrW(window_, GWL_STYLE) & WS_MAXIMIZE) != 0;
        PostMessageW(window_, WM_SIZE, maximized ? SIZE_MAXIMIZED : SIZE_RESTORED,
                     MAKELPARAM(static_cast<WORD>(client.right), static_cast<WORD>(client.bottom)));
    }

    // The widget shows the whole window, the menu bar's band above the client area included.
    POINT ScreenPoint(QPointF local) const {
        RECT frame{};
        GetWindowRect(window_, &frame);
        return POINT{frame.left + static_cast<LONG>(std::floor(local.x())),
                     frame.top + static_cast<LONG>(std::floor(local.y()))};
    }

    // Whether a screen point falls on the window's menu bar rather than in its client area.
    bool OnMenuBar(POINT screen) const {
        if (GetMenu(window_) == nullptr)
            return false;
        POINT client = screen;
        ScreenToClient(window_, &client);
        return client.y < 0;
    }

    // The deepest window under a screen point of this one.
    HWND WindowAt(POINT screen) const {
        POINT client = screen;
        ScreenToClient(window_, &client);
        return ChildWindowFromPoint(window_, client);
    }

    void OfferDrop(QDropEvent& event) {
        const POINT screen = ScreenPoint(event.position());
        if (!LocalFilesOf(*event.mimeData()).empty() && DropTargetOf(WindowAt(screen)) != nullptr)
            event.acceptProposedAction();
        else
            event.ignore();
    }

    // Keys go to the focused window, wherever the window manager sent them (it may
    // keep the keyboard on an owner while the owner's modal dialog has the focus);
    // to this window when nothing has it. None while the focus's window is disabled.
    HWND KeyTarget() const {
        HWND focus = InputOfWindowsThread().hwndFocus;
        HWND target = focus != nullptr && IsWindow(focus) ? focus : window_;
        HWND top = target;
        while (top != nullptr && (GetWindowLongPtrW(top, GWL_STYLE) & WS_CHILD) != 0)
            top = GetParent(top);
        return top != nullptr && IsWindowEnabled(top) ? target : nullptr;
    }

    // Maximised or restored by the window manager (its button, a double click on the
    // caption): the window is told as ShowWindow tells it, at the place and size the
    // window manager gave it, which may be newer than the window's own restored place.
    void FollowMaximized() {
        if (!IsWindow(window_))
            return;
        const auto style = static_cast<DWORD>(GetWindowLongPtrW(window_, GWL_STYLE));
        const bool maximized = (style & WS_MAXIMIZE) != 0;
        if (isMaximized() && !maximized) {
            ShowWindow(window_, SW_SHOWMAXIMIZED);
        } else if (!isMaximized() && maximized) {
            RECT normal{};
            if (NormalPlaceOf(window_, normal))
                restoreTo_ = normal;
            SetWindowLongPtrW(window_, GWL_STYLE, static_cast<LONG_PTR>(style & ~WS_MAXIMIZE));
        } else {
            return;
        }
        SetWindowPos(window_, nullptr, pos().x(), pos().y(), width(), height(), SWP_NOZORDER | SWP_NOACTIVATE);
    }

    // The size the window manager restores a window to; a window shown maximised from
    // the start gave it no other than the maximised one, and then the window's own
    // normal place is the one.
    void FollowRestoredSize(QSize size) {
        const std::optional<RECT> normal = std::exchange(restoreTo_, std::nullopt);
        const RECT largest = MaximizedRect(window_);
        if (normal && size.width() == largest.right - largest.left && size.height() == largest.bottom - largest.top) {
            SetWindowPos(window_, nullptr, normal->left, normal->top, normal->right - normal->left,
                         normal->bottom - normal->top, SWP_NOZORDER | SWP_NOACTIVATE);
            return;
        }
        SetWindowPos(window_, nullptr, 0, 0, size.width(), size.height(), SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    }

    // The window's focus and capture are its own thread's, which may not be this one
    // (a dialog that a worker thread runs).
    GUITHREADINFO InputOfWindowsThread() const {
        GUITHREADINFO input{};
        input.cbSize = sizeof input;
        if (!GetGUIThreadInfo(GetWindowThreadProcessId(window_, nullptr), &input))
            return GUITHREADINFO{};
        return input;
    }

    bool OfThisThread() const { return GetWindowThreadProcessId(window_, nullptr) == GetCurrentThreadId(); }

    // A capture left with a window gone out of sight or disabled holds the mouse no more.
    HWND InputCapture() const {
        HWND capture = InputOfWindowsThread().hwndCapture;
        if (capture == nullptr || (IsWindowVisible(capture) && IsWindowEnabled(capture)))
            return capture;
        // Only its own thread lets go of a capture; another's ends with its window.
        if (OfThisThread())
            ReleaseCapture();
        return nullptr;
    }

    void Button(const QMouseEvent& event, Press press) {
        const UINT message = ButtonMessage(event.button(), press);
        if (message == 0)
            return;
        // A press on the menu bar is the window's own, as the system's non-client press is.
        const POINT screen = ScreenPoint(event.position());
        if (OnMenuBar(screen) && GetCapture() == nullptr) {
            if (message == WM_LBUTTONDOWN && IsWindowEnabled(window_))
                PostMessageW(window_, WM_NCLBUTTONDOWN, HTMENU, PointParameter(screen));
            return;
        }
        PostMouse(message, event.position(), event.buttons(), event.modifiers());
    }

    // To the window holding the capture, else to the topmost visible, enabled
    // one under the point; a disabled window (a modal dialog's owner among them)
    // takes none.
    void PostMouse(UINT message, QPointF local, Qt::MouseButtons buttons,
                   Qt::KeyboardModifiers modifiers) {
        const POINT screen = ScreenPoint(local);
        SetCursorPos(screen.x, screen.y);
        HWND target = InputCapture();
        if (target == nullptr) {
            POINT client = screen;
            ScreenToClient(window_, &client);
            target = MouseTargetAt(window_, client);
            if (target == nullptr)
                return;
            const bool takesInput = IsWindowEnabled(window_) && IsWindowEnabled(target);
            // The cursor is asked of the window by a send, which another thread answers
            // only when it pumps: this thread never waits on a busy one for it.
            if (OfThisThread()) {
                SetCursorForMouse(target, takesInput ? HTCLIENT : HTERROR, message);
                ShowCursorOn(*this, GetCursor());
            }
            if (!takesInput)
                return;
        }
        POINT point = screen;
        ScreenToClient(target, &point);
        if (message == WM_MOUSEMOVE && OfThisThread())
            MouseMovedOver(target);
        PostMessageW(target, message, MouseFlagsOf(buttons, modifiers), PointParameter(point));
    }

    // Moves asked for and not yet confirmed; a few cover the window system's lag.
    static constexpr std::size_t AskedMovesKept = 8;

    HWND window_;
    std::deque<QPoint> asked_;
    bool exposed_ = false;
    // How far the layer keeps the window from the place the widget shows it.
    QPoint offset_;
    // Where the window goes back to if the window manager's restoring has no better place.
    std::optional<RECT> restoreTo_;
    std::shared_ptr<WindowImage> image_;
    TypedKeys& keys_;
    QPointer<QWindow> watchedWindow_;
};

} // namespace

LPARAM TypedKeys::Remember(std::u16string typed) {
    std::lock_guard lock(mutex_);
    // 0 stays free: it is what presses posted by anyone else carry.
    if (++next_ == 0)
        next_ = 1;
    typed_[next_] = std::move(typed);
    return static_cast<LPARAM>(next_) << 16;
}

std::u16string TypedKeys::Take(const MSG& keyDown) {
    const auto number = static_cast<std::uint8_t>((keyDown.lParam >> 16) & 0xFF);
    std::lock_guard lock(mutex_);
    auto found = typed_.find(number);
    if (number == 0 || found == typed_.end())
        return {};
    std::u16string typed = std::move(found->second);
    typed_.erase(found);
    return typed;
}

std::unique_ptr<QWidget> MakePresenterWidget(HWND window, std::shared_ptr<WindowImage> image,
                                             TypedKeys& keys) {
    return std::make_unique<PresenterWidget>(window, std::move(image), keys);
}

bool PlaceWidget(QWidget& widget, QPoint place, QPoint offset) {
    auto* presenter = dynamic_cast<PresenterWidget*>(&widget);
    if (presenter == nullptr)
        return false;
    presenter->Place(place, offset);
    return true;
}

bool ShowPictureIn(QWidget& widget, std::shared_ptr<WindowImage> image) {
    auto* presenter = dynamic_cast<PresenterWidget*>(&widget);
    if (presenter == nullptr)
        return false;
    presenter->ShowPicture(std::move(image));
    return true;
}

} // namespace platform
