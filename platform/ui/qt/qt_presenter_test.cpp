#include "platform/ui/qt/popup_menus.h"
#include "platform/ui/qt/qt_presenter.h"

#include "platform/ui/controls/control_messages.h"
#include "platform/ui/controls/list_view_messages.h"
#include "platform/ui/controls/scroll_bar.h"
#include "platform/ui/core/dialog.h"
#include "platform/ui/core/input_state.h"
#include "platform/ui/core/menu.h"
#include "platform/ui/core/message_box.h"
#include "platform/ui/core/message_ids.h"
#include "platform/ui/core/message_queue.h"
#include "platform/ui/core/painting.h"
#include "platform/ui/core/test_support/recording_window.h"
#include "platform/ui/core/timers.h"
#include "platform/ui/core/window.h"
#include "platform/ui/core/window_tree.h"
#include "platform/ui/gdi/gdi.h"
#include "platform/ui/gdi/system_metrics.h"
#include "platform/ui/mfc/owner_draw.h"
#include "platform/ui/mfc/paint.h"
#include "platform/ui/mfc/standard_controls.h"
#include "platform/ui/qt/test_support/offscreen_application.h"
#include "platform/win32/last_error.h"
#include "platform/win32/threads.h"
#include "testing/files/temporary_folder.h"
#include "testing/files/wait_for.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QExposeEvent>
#include <QImage>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QScreen>
#include <QPixmap>
#include <QTimer>
#include <QWheelEvent>
#include <QWidget>
#include <QWindow>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr COLORREF kBackground = RGB(10, 20, 30);
constexpr COLORREF kButtonFace = RGB(200, 40, 0);
constexpr int kEditId = 100;
constexpr UINT kFromAnotherThread = WM_APP + 1;
constexpr UINT kMarker = WM_APP + 2;

constexpr char kTemplate[] = R"(DIALOG 7 0 0 160 80
STYLE WS_POPUP|WS_CAPTION
CAPTION "Presenter test"
CONTROL 100 "Edit" "" 10 10 100 14 WS_TABSTOP|WS_BORDER
CONTROL 1 "Button" "OK" 10 40 50 20 BS_OWNERDRAW|WS_TABSTOP
)";

struct Received {
    UINT message;
    WPARAM wParam;
};

// What the dialog of the running test received.
std::vector<Received> received;

void Fill(HDC dc, const RECT& rect, COLORREF color) {
    HBRUSH brush = CreateSolidBrush(color);
    FillRect(dc, &rect, brush);
    DeleteObject(brush);
}

INT_PTR TestDialogProcedure(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_INITDIALOG:
        return TRUE;
    case WM_PAINT: {
        PAINTSTRUCT paint{};
        BeginPaint(dialog, &paint);
        EndPaint(dialog, &paint);
        return TRUE;
    }
    case WM_ERASEBKGND: {
        RECT client{};
        GetClientRect(dialog, &client);
        Fill(reinterpret_cast<HDC>(wParam), client, kBackground);
        SetWindowLongPtrW(dialog, DWLP_MSGRESULT, TRUE);
        return TRUE;
    }
    case WM_DRAWITEM: {
        const auto& item = *reinterpret_cast<const DRAWITEMSTRUCT*>(lParam);
        Fill(item.hDC, item.rcItem, kButtonFace);
        return TRUE;
    }
    case WM_COMMAND:
    case WM_INITMENU:
    case WM_INITMENUPOPUP:
    case WM_CLOSE:
    case WM_SIZE:
    case WM_MOVE:
    case WM_TIMER:
    case kFromAnotherThread:
    case kMarker:
        received.push_back(Received{message, wParam});
        return TRUE;
    default:
        return FALSE;
    }
}

bool Saw(UINT message, WPARAM wParam) {
    return std::any_of(received.begin(), received.end(), [&](const Received& item) {
        return item.message == message && item.wParam == wParam;
    });
}

bool SawMessage(UINT message) {
    return std::any_of(received.begin(), received.end(),
                       [&](const Received& item) { return item.message == message; });
}

// Posts our marker to the dialog once Qt has delivered every event posted before it.
class MarkerEvents : public QObject {
public:
    explicit MarkerEvents(HWND dialog) : dialog_(dialog) {}
    bool event(QEvent* event) override {
        if (event->type() != QEvent::User)
            return QObject::event(event);
        PostMessageW(dialog_, kMarker, 0, 0);
        return true;
    }

private:
    HWND dialog_;
};

class QtPresenterTest : public ::testing::Test {
protected:
    QtPresenterTest() {
        platform::testing::UseOffscreenApplication();
        platform::RegisterStandardControls();
        received.clear();
        presenter = std::make_unique<platform::QtPresenter>();
        dialog = MakeDialog();
        ShowWindow(dialog, SW_SHOW);
        marker = std::make_unique<MarkerEvents>(dialog);
    }

    ~QtPresenterTest() override {
        marker.reset();
        if (IsWindow(dialog))
            DestroyWindow(dialog);
        platform::testing::DrainThreadQueue();
        presenter.reset();
    }

    static HWND MakeDialog() {
        std::string error;
        const auto parsed = platform::ParseDialogTemplate(kTemplate, error);
        EXPECT_TRUE(parsed) << error;
        return parsed ? platform::CreateDialogFromTemplate(*parsed, nullptr, TestDialogProcedure, 0)
                      : nullptr;
    }

    // The application's loop: GetMessage waits in Qt's event loop when our
    // queue is empty.
    void RunUntil(const std::function<bool()>& done) {
        MSG message{};
        while (!done() && GetMessageW(&message, nullptr, 0, 0) > 0) {
            TranslateMessage(&message);
            DispatchMessageW(&message);
        }
    }

    // Runs until Qt has handed over everything posted to it so far, then
    // handles what that left in our queue.
    void RunUntilQtIsDone() {
        const std::size_t markers = std::count_if(
            received.begin(), received.end(), [](const Received& item) { return item.message == kMarker; });
        QCoreApplication::postEvent(marker.get(), new QEvent(QEvent::User));
        RunUntil([&] {
            return static_cast<std::size_t>(std::count_if(received.begin(), received.end(),
                                                          [](const Received& item) {
                                                              return item.message == kMarker;
                                                          })) > markers;
        });
        MSG message{};
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&message);
            DispatchMessageW(&message);
        }
    }

    QWidget* ShownWidget() {
        presenter->Synchronise();
        return presenter->WidgetOf(dialog);
    }

    // The centre of a control, in the dialog's widget.
    QPointF CentreOf(int id) {
        RECT control{};
        RECT top{};
        GetWindowRect(GetDlgItem(dialog, id), &control);
        GetWindowRect(dialog, &top);
        return QPointF((control.left + control.right) / 2 - top.left,
                       (control.top + control.bottom) / 2 - top.top);
    }

    void PostClick(QWidget* widget, QPointF at) {
        QCoreApplication::postEvent(
            widget, new QMouseEvent(QEvent::MouseButtonPress, at, widget->mapToGlobal(at),
                                    Qt::LeftButton, Qt::LeftButton, Qt::NoModifier));
        QCoreApplication::postEvent(
            widget, new QMouseEvent(QEvent::MouseButtonRelease, at, widget->mapToGlobal(at),
                                    Qt::LeftButton, Qt::NoButton, Qt::NoModifier));
    }

    // This thread's loop, as the program runs it, until `holds` or the deadline.
    bool PumpUntil(const std::function<bool()>& holds) {
        return tvn::testfiles::WaitFor([&] {
            MSG message{};
            while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
                TranslateMessage(&message);
                DispatchMessageW(&message);
            }
            presenter->Synchronise();
            QCoreApplication::processEvents();
            return holds();
        }, std::chrono::seconds(10));
    }

    std::u16string EditText() {
        HWND edit = GetDlgItem(dialog, kEditId);
        std::u16string text(256, u'\0');
        text.resize(static_cast<std::size_t>(GetWindowTextW(edit, text.data(), 256)));
        return text;
    }

    std::unique_ptr<platform::QtPresenter> presenter;
    HWND dialog = nullptr;
    std::unique_ptr<MarkerEvents> marker;
};

TEST_F(QtPresenterTest, AClickOnAButtonsAreaReachesTheDialogAsAClickedButton) {
    QWidget* widget = ShownWidget();
    ASSERT_NE(widget, nullptr);
    const WPARAM clicked = MAKEWPARAM(IDOK, BN_CLICKED);

    // Beside the button: the dialog gets the mouse, nobody is clicked.
    PostClick(widget, QPointF(3, 3));
    RunUntilQtIsDone();
    EXPECT_FALSE(Saw(WM_COMMAND, clicked));

    PostClick(widget, CentreOf(IDOK));
    RunUntilQtIsDone();
    EXPECT_TRUE(Saw(WM_COMMAND, clicked));
}

TEST_F(QtPresenterTest, KeysAndInputMethodsTypeIntoTheFocusedWindow) {
    QWidget* widget = ShownWidget();
    ASSERT_NE(widget, nullptr);
    SetFocus(GetDlgItem(dialog, kEditId));
    struct Key {
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        QString text;
    };
    const Key keys[] = {{Qt::Key_A, Qt::NoModifier, "a"},
                        {Qt::Key_B, Qt::ShiftModifier, "B"},
                        {Qt::Key_C, Qt::NoModifier, "c"},
                        {Qt::Key_Backspace, Qt::NoModifier, "\b"},
                        // A key whose character no virtual key stands for.
                        {Qt::Key_Eacute, Qt::NoModifier, QString(QChar(0x00E9))}};
    for (const Key& key : keys) {
        QCoreApplication::postEvent(widget, new QKeyEvent(QEvent::KeyPress, key.key, key.modifiers, key.text));
        QCoreApplication::postEvent(widget,
                                    new QKeyEvent(QEvent::KeyRelease, key.key, key.modifiers, key.text));
    }
    auto* composed = new QInputMethodEvent();
    composed->setCommitString(QString::fromUtf16(u"\u65e5\u672c"));
    QCoreApplication::postEvent(widget, composed);
    RunUntilQtIsDone();
    EXPECT_EQ(EditText(), u"aB\u00e9\u65e5\u672c");
}

TEST_F(QtPresenterTest, APostFromAnotherThreadWakesQtsLoop) {
    ASSERT_NE(ShownWidget(), nullptr);
    std::mutex mutex;
    std::condition_variable changed;
    bool qtLoopRunning = false;
    // Runs only once our wait is inside Qt's loop.
    QTimer::singleShot(0, [&] {
        std::lock_guard lock(mutex);
        qtLoopRunning = true;
        changed.notify_all();
    });
    std::thread poster([&] {
        std::unique_lock lock(mutex);
        changed.wait(lock, [&] { return qtLoopRunning; });
        PostMessageW(dialog, kFromAnotherThread, 7, 0);
    });
    RunUntil([] { return SawMessage(kFromAnotherThread); });
    poster.join();
    EXPECT_TRUE(Saw(kFromAnotherThread, 7));
}

TEST_F(QtPresenterTest, OurNextTimerEndsQtsLoop) {
    ASSERT_NE(ShownWidget(), nullptr);
    ASSERT_NE(SetTimer(dialog, 5, 1, nullptr), 0u);
    RunUntil([] { return SawMessage(WM_TIMER); });
    KillTimer(dialog, 5);
    EXPECT_TRUE(Saw(WM_TIMER, 5));
}

TEST_F(QtPresenterTest, TheWidgetAndTheRenderedPictureShowWhatTheWindowsPainted) {
    QWidget* widget = ShownWidget();
    ASSERT_NE(widget, nullptr);
    RunUntilQtIsDone();
    const QPointF button = CentreOf(IDOK);
    const QPointF edit = CentreOf(kEditId);
    const auto colourAt = [](const QImage& image, QPointF at) {
        const QRgb pixel = image.pixel(at.toPoint());
        return RGB(qRed(pixel), qGreen(pixel), qBlue(pixel));
    };

    const QImage shown = widget->grab().toImage();
    EXPECT_EQ(colourAt(shown, QPointF(2, 2)), kBackground);
    EXPECT_EQ(colourAt(shown, button), kButtonFace);

    tvn::testfiles::TemporaryFolder folder;
    const auto file = folder.path() / "dialog.png";
    ASSERT_TRUE(presenter->RenderToPng(GetDlgItem(dialog, IDOK), file));
    const QImage rendered(QString::fromStdString(file.string()));
    ASSERT_FALSE(rendered.isNull());
    RECT rect{};
    GetWindowRect(dialog, &rect);
    EXPECT_EQ(rendered.size(), QSize(rect.right - rect.left, rect.bottom - rect.top));
    EXPECT_EQ(colourAt(rendered, QPointF(2, 2)), kBackground);
    EXPECT_EQ(colourAt(rendered, button), kButtonFace);
    // The dialog's background stops at its children, whatever they paint themselves.
    EXPECT_NE(colourAt(rendered, edit), kBackground);
}

TEST_F(QtPresenterTest, TheScreenShowsTheWidgetWhereTheWindowIs) {
    SetWindowPos(dialog, nullptr, 30, 20, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
    QWidget* widget = ShownWidget();
    ASSERT_NE(widget, nullptr);
    RunUntilQtIsDone();
    widget->repaint();
    tvn::testfiles::TemporaryFolder folder;
    const auto file = folder.path() / "screen.png";
    ASSERT_TRUE(presenter->ScreenToPng(file));
    const QImage screen(QString::fromStdString(file.string()));
    ASSERT_FALSE(screen.isNull());
    const QRgb pixel = screen.pixel(30 + 2, 20 + 2);
    EXPECT_EQ(RGB(qRed(pixel), qGreen(pixel), qBlue(pixel)), kBackground);
}

// A window's picture takes only its own thread's drawing: another thread drawing
// into it would race with the window's paints.
TEST_F(QtPresenterTest, OnlyThePresentersThreadDrawsIntoThePicture) {
    QWidget* widget = ShownWidget();
    ASSERT_NE(widget, nullptr);
    RunUntilQtIsDone();
    std::thread other([this] {
        HDC dc = GetDC(dialog);
        ASSERT_NE(dc, nullptr);
        Fill(dc, RECT{0, 0, 10, 10}, RGB(255, 0, 0));
        ReleaseDC(dialog, dc);
    });
    other.join();
    const QRgb pixel = widget->grab().toImage().pixel(2, 2);
    EXPECT_EQ(RGB(qRed(pixel), qGreen(pixel), qBlue(pixel)), kBackground);
}

constexpr COLORREF kWorkersBackground = RGB(0, 120, 60);
std::atomic<bool> workersOkPressed{false};

INT_PTR WorkersDialogProcedure(HWND dialog, UINT message, WPARAM wParam, LPARAM) {
    switch (message) {
    case WM_INITDIALOG:
        return TRUE;
    case WM_ERASEBKGND: {
        RECT client{};
        GetClientRect(dialog, &client);
        Fill(reinterpret_cast<HDC>(wParam), client, kWorkersBackground);
        SetWindowLongPtrW(dialog, DWLP_MSGRESULT, TRUE);
        return TRUE;
    }
    case WM_COMMAND:
        if (LOWORD(wParam) == IDOK)
            workersOkPressed = true;
        return TRUE;
    default:
        return FALSE;
    }
}

// The test dialog made and shown on the calling thread, beside the presenter's own.
HWND ShowWorkersDialog() {
    std::string error;
    const auto parsed = platform::ParseDialogTemplate(kTemplate, error);
    HWND made = parsed ? platform::CreateDialogFromTemplate(*parsed, nullptr, WorkersDialogProcedure, 0) : nullptr;
    if (made == nullptr)
        return nullptr;
    SetWindowPos(made, nullptr, 300, 200, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
    ShowWindow(made, SW_SHOW);
    return made;
}

// A dialog that a worker thread makes and pumps (a backup's progress) shows like the
// presenter thread's own: it paints on its own thread, and the keys and clicks given
// to its widget reach it there.
TEST_F(QtPresenterTest, AnotherThreadsDialogShowsPaintsAndTakesInputOnItsOwnThread) {
    workersOkPressed = false;
    std::atomic<HWND> workers{nullptr};
    std::atomic<DWORD> workerThread{0};
    std::thread worker([&] {
        HWND made = ShowWorkersDialog();
        if (made == nullptr)
            return;
        SetFocus(GetDlgItem(made, kEditId));
        workerThread = GetCurrentThreadId();
        workers = made;
        MSG message{};
        while (GetMessageW(&message, nullptr, 0, 0) > 0) {
            TranslateMessage(&message);
            DispatchMessageW(&message);
        }
        DestroyWindow(made);
    });
    struct Ending {
        std::thread& worker;
        std::atomic<DWORD>& thread;
        ~Ending() {
            tvn::testfiles::WaitFor([&] { return thread != 0; }, std::chrono::seconds(5));
            PostThreadMessageW(thread, WM_QUIT, 0, 0);
            worker.join();
        }
    } ending{worker, workerThread};
    const auto pumpUntil = [this](const std::function<bool()>& holds) { return PumpUntil(holds); };
    const auto colourAt = [](QWidget* widget, QPoint at) {
        const QRgb pixel = widget->grab().toImage().pixel(at);
        return RGB(qRed(pixel), qGreen(pixel), qBlue(pixel));
    };
    ASSERT_TRUE(pumpUntil([&] { return workers.load() != nullptr && presenter->WidgetOf(workers) != nullptr; }))
        << "the worker's dialog got no widget";
    QWidget* widget = presenter->WidgetOf(workers);
    EXPECT_TRUE(pumpUntil([&] { return colourAt(widget, QPoint(2, 2)) == kWorkersBackground; }))
        << "the worker's paint did not reach its widget";

    for (const auto& [key, text] : {std::pair{Qt::Key_X, QString("x")}, std::pair{Qt::Key_Y, QString("y")}}) {
        QCoreApplication::postEvent(widget, new QKeyEvent(QEvent::KeyPress, key, Qt::NoModifier, text));
        QCoreApplication::postEvent(widget, new QKeyEvent(QEvent::KeyRelease, key, Qt::NoModifier, text));
    }
    HWND edit = GetDlgItem(workers, kEditId);
    EXPECT_TRUE(pumpUntil([&] {
        std::u16string text(16, u'\0');
        text.resize(static_cast<std::size_t>(GetWindowTextW(edit, text.data(), 16)));
        return text == u"xy";
    })) << "the keys did not type into the worker's focused edit";

    RECT button{};
    RECT top{};
    GetWindowRect(GetDlgItem(workers, IDOK), &button);
    GetWindowRect(workers, &top);
    PostClick(widget, QPointF((button.left + button.right) / 2 - top.left, (button.top + button.bottom) / 2 - top.top));
    EXPECT_TRUE(pumpUntil([] { return workersOkPressed.load(); })) << "the click did not press the worker's button";
}

// A thread that shows a window and then stops taking its messages (busy, or waiting on
// something) holds up no other thread: the presenter shows its window and goes on
// serving its own, and a send to it with a deadline comes back at the deadline.
TEST_F(QtPresenterTest, AThreadThatShowsAWindowAndStopsTakingMessagesHoldsUpNoOtherThread) {
    std::atomic<HWND> blocked{nullptr};
    std::atomic<bool> release{false};
    std::thread worker([&] {
        HWND made = ShowWorkersDialog();
        if (made == nullptr)
            return;
        blocked = made;
        // Takes none of its messages until the test ends.
        tvn::testfiles::WaitFor([&] { return release.load(); }, std::chrono::seconds(60));
        DestroyWindow(made);
    });
    struct Ending {
        std::thread& worker;
        std::atomic<bool>& release;
        ~Ending() {
            release = true;
            worker.join();
        }
    } ending{worker, release};
    ASSERT_TRUE(PumpUntil([&] { return blocked.load() != nullptr && presenter->WidgetOf(blocked) != nullptr; }))
        << "the blocked thread's window got no widget";

    // The presenter's own dialog still takes keys.
    QWidget* own = ShownWidget();
    ASSERT_NE(own, nullptr);
    SetFocus(GetDlgItem(dialog, kEditId));
    QCoreApplication::postEvent(own, new QKeyEvent(QEvent::KeyPress, Qt::Key_K, Qt::NoModifier, "k"));
    QCoreApplication::postEvent(own, new QKeyEvent(QEvent::KeyRelease, Qt::Key_K, Qt::NoModifier, "k"));
    EXPECT_TRUE(PumpUntil([&] { return EditText() == u"k"; })) << "the presenter's own dialog took no key";

    // Sends with a deadline, from the presenter's thread and from another, come back
    // without an answer; a post waits in the blocked thread's queue.
    DWORD_PTR answer = 0;
    EXPECT_EQ(SendMessageTimeoutW(blocked, WM_USER, 0, 0, SMTO_NORMAL, 100, &answer), 0);
    EXPECT_EQ(GetLastError(), ERROR_TIMEOUT);
    std::atomic<bool> sent{false};
    std::atomic<DWORD> error{0};
    std::thread sender([&] {
        DWORD_PTR ignored = 0;
        if (SendMessageTimeoutW(blocked, WM_USER, 0, 0, SMTO_NORMAL, 100, &ignored) == 0)
            error = GetLastError();
        sent = true;
    });
    EXPECT_TRUE(tvn::testfiles::WaitFor([&] { return sent.load(); }, std::chrono::seconds(10)));
    sender.join();
    EXPECT_EQ(error.load(), ERROR_TIMEOUT);
    EXPECT_TRUE(PostMessageW(blocked, WM_USER, 0, 0));
}

// A press still waiting in the queue when its window stops taking input (a modal box
// opened over its dialog, as a click before it asked for) reaches nothing: taken, it
// would start a capture whose release went to the box, and the box's next click would
// go to that capture.
TEST_F(QtPresenterTest, APressThatWaitedWhileItsWindowStoppedTakingInputStartsNoCapture) {
    QWidget* widget = ShownWidget();
    ASSERT_NE(widget, nullptr);
    struct Case {
        const char* name;
        std::function<void()> stop;
        std::function<void()> restore;
    };
    const Case cases[] = {
        {"its dialog disabled", [this] { EnableWindow(dialog, FALSE); }, [this] { EnableWindow(dialog, TRUE); }},
        {"its button hidden", [this] { ShowWindow(GetDlgItem(dialog, IDOK), SW_HIDE); },
         [this] { ShowWindow(GetDlgItem(dialog, IDOK), SW_SHOW); }},
    };
    for (const Case& shape : cases) {
        const QPointF button = CentreOf(IDOK);
        QCoreApplication::postEvent(widget, new QMouseEvent(QEvent::MouseButtonPress, button, widget->mapToGlobal(button),
                                                            Qt::LeftButton, Qt::LeftButton, Qt::NoModifier));
        // Qt hands the press over: it waits in our queue, not yet taken.
        QCoreApplication::processEvents();
        shape.stop();
        RunUntilQtIsDone();
        EXPECT_EQ(GetCapture(), nullptr) << shape.name;
        ReleaseCapture();
        shape.restore();
    }
    // A press the window can take still starts its capture.
    const QPointF button = CentreOf(IDOK);
    QCoreApplication::postEvent(widget, new QMouseEvent(QEvent::MouseButtonPress, button, widget->mapToGlobal(button),
                                                        Qt::LeftButton, Qt::LeftButton, Qt::NoModifier));
    RunUntilQtIsDone();
    EXPECT_EQ(GetCapture(), GetDlgItem(dialog, IDOK));
    ReleaseCapture();
}

TEST_F(QtPresenterTest, HiddenWindowsRenderWithoutAWidget) {
    HWND hidden = MakeDialog();
    ASSERT_NE(hidden, nullptr);
    presenter->Synchronise();
    EXPECT_EQ(presenter->WidgetOf(hidden), nullptr);
    tvn::testfiles::TemporaryFolder folder;
    const auto file = folder.path() / "hidden.png";
    ASSERT_TRUE(presenter->RenderToPng(hidden, file));
    const QImage rendered(QString::fromStdString(file.string()));
    ASSERT_FALSE(rendered.isNull());
    const QRgb pixel = rendered.pixel(2, 2);
    EXPECT_EQ(RGB(qRed(pixel), qGreen(pixel), qBlue(pixel)), kBackground);
    presenter->Synchronise();
    EXPECT_EQ(presenter->WidgetOf(hidden), nullptr);
    DestroyWindow(hidden);
}

TEST_F(QtPresenterTest, RenderingRefusesWhatItCannotDo) {
    tvn::testfiles::TemporaryFolder folder;
    HWND gone = MakeDialog();
    DestroyWindow(gone);
    EXPECT_FALSE(presenter->RenderToPng(gone, folder.path() / "gone.png"));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_WINDOW_HANDLE);
    EXPECT_FALSE(presenter->RenderToPng(dialog, folder.path() / "missing" / "folder.png"));
    EXPECT_FALSE(tvn::testfiles::EntryExists(folder.path() / "missing" / "folder.png"));
    // Another thread would paint the presenter's pictures behind its back.
    bool renderedElsewhere = true;
    DWORD error = 0;
    std::thread other([&] {
        renderedElsewhere = presenter->RenderToPng(dialog, folder.path() / "other.png");
        error = GetLastError();
    });
    other.join();
    EXPECT_FALSE(renderedElsewhere);
    EXPECT_EQ(error, ERROR_INVALID_THREAD_ID);
}

// A window far beyond any screen (a 30,000-unit dialog) is shown in part and not
// rendered to a file, rather than take gigabytes for its picture.
TEST_F(QtPresenterTest, PicturesStopAtABoundNoScreenReaches) {
    MoveWindow(dialog, 0, 0, 30000, 30000, TRUE);
    QWidget* widget = ShownWidget();
    ASSERT_NE(widget, nullptr);
    EXPECT_LE(widget->width(), 8192);
    EXPECT_LE(widget->height(), 8192);
    tvn::testfiles::TemporaryFolder folder;
    EXPECT_FALSE(presenter->RenderToPng(dialog, folder.path() / "huge.png"));
    EXPECT_EQ(GetLastError(), ERROR_NOT_ENOUGH_MEMORY);
    EXPECT_FALSE(tvn::testfiles::EntryExists(folder.path() / "huge.png"));

    MoveWindow(dialog, 0, 0, 200, 120, TRUE);
    EXPECT_TRUE(presenter->RenderToPng(dialog, folder.path() / "small.png"));
    EXPECT_EQ(ShownWidget()->size(), QSize(200, 120));
}

TEST_F(QtPresenterTest, WidgetsFollowTheirWindows) {
    QWidget* widget = ShownWidget();
    ASSERT_NE(widget, nullptr);
    EXPECT_TRUE(widget->isVisible());
    EXPECT_EQ(widget->windowTitle(), QString("Presenter test"));

    MoveWindow(dialog, 50, 60, 200, 120, TRUE);
    SetWindowTextW(dialog, u"Moved");
    presenter->Synchronise();
    EXPECT_EQ(presenter->WidgetOf(dialog), widget);
    EXPECT_EQ(widget->pos(), QPoint(50, 60));
    EXPECT_EQ(widget->size(), QSize(200, 120));
    EXPECT_EQ(widget->windowTitle(), QString("Moved"));

    ShowWindow(dialog, SW_HIDE);
    presenter->Synchronise();
    EXPECT_EQ(presenter->WidgetOf(dialog), nullptr);
    ShowWindow(dialog, SW_SHOW);
    EXPECT_NE(ShownWidget(), nullptr);
    DestroyWindow(dialog);
    EXPECT_EQ(ShownWidget(), nullptr);
}

TEST_F(QtPresenterTest, ClosingOrMinimisingTheWidgetTellsTheWindow) {
    QWidget* widget = ShownWidget();
    ASSERT_NE(widget, nullptr);
    widget->close();
    RunUntilQtIsDone();
    EXPECT_TRUE(SawMessage(WM_CLOSE));
    // The window said no (it handled WM_CLOSE without going), so both stay.
    EXPECT_TRUE(IsWindow(dialog));
    EXPECT_EQ(ShownWidget(), widget);
    EXPECT_TRUE(widget->isVisible());

    widget->showMinimized();
    RunUntilQtIsDone();
    EXPECT_TRUE(Saw(WM_SIZE, SIZE_MINIMIZED));
}

struct MouseCase {
    const char* name;
    std::function<void(QWidget*)> act;
    std::vector<platform::testing::ReceivedMessage> expected;
};

// Input reaches the deepest window under the point (or the capture, or the
// focus for the wheel) in its own coordinates.
TEST_F(QtPresenterTest, MouseInputGoesToTheWindowItIsFor) {
    QWidget* widget = ShownWidget();
    ASSERT_NE(widget, nullptr);
    platform::testing::MessageLog log;
    HWND child = platform::testing::CreateRecordingWindow(log, dialog, WS_CHILD | WS_VISIBLE);
    MoveWindow(child, 150, 5, 40, 30, FALSE);
    const QPointF inChild(150 + 20, 5 + 15);
    const LPARAM childCentre = MAKELPARAM(20, 15);
    const auto post = [widget](QEvent::Type type, QPointF at, Qt::MouseButton button,
                               Qt::MouseButtons buttons) {
        QCoreApplication::postEvent(widget, new QMouseEvent(type, at, widget->mapToGlobal(at),
                                                            button, buttons, Qt::NoModifier));
    };
    RECT top{};
    GetWindowRect(dialog, &top);
    const std::vector<MouseCase> cases = {
        {"right click",
         [&](QWidget*) {
             post(QEvent::MouseButtonPress, inChild, Qt::RightButton, Qt::RightButton);
             post(QEvent::MouseButtonRelease, inChild, Qt::RightButton, Qt::NoButton);
         },
         {{child, WM_RBUTTONDOWN, MK_RBUTTON, childCentre, 0}, {child, WM_RBUTTONUP, 0, childCentre, 0}}},
        {"double click",
         [&](QWidget*) {
             post(QEvent::MouseButtonDblClick, inChild, Qt::LeftButton, Qt::LeftButton);
         },
         {{child, WM_LBUTTONDBLCLK, MK_LBUTTON, childCentre, 0}}},
        {"move", [&](QWidget*) { post(QEvent::MouseMove, inChild, Qt::NoButton, Qt::NoButton); },
         {{child, WM_MOUSEMOVE, 0, childCentre, 0}}},
        {"wheel to the focus",
         [&](QWidget* target) {
             SetFocus(child);
             QCoreApplication::postEvent(
                 target, new QWheelEvent(QPointF(3, 3), target->mapToGlobal(QPointF(3, 3)),
                                         QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                                         Qt::NoScrollPhase, false));
         },
         {{child, WM_MOUSEWHEEL, MAKEWPARAM(0, static_cast<WORD>(-120)),
           MAKELPARAM(static_cast<WORD>(top.left + 3), static_cast<WORD>(top.top + 3)), 0}}},
        {"a sideways wheel turns as the wheel does with shift",
         [&](QWidget* target) {
             SetFocus(child);
             QCoreApplication::postEvent(
                 target, new QWheelEvent(QPointF(3, 3), target->mapToGlobal(QPointF(3, 3)),
                                         QPoint(), QPoint(120, 0), Qt::NoButton, Qt::NoModifier,
                                         Qt::NoScrollPhase, false));
         },
         {{child, WM_MOUSEWHEEL, MAKEWPARAM(MK_SHIFT, static_cast<WORD>(120)),
           MAKELPARAM(static_cast<WORD>(top.left + 3), static_cast<WORD>(top.top + 3)), 0}}},
        {"capture takes it from anywhere",
         [&](QWidget*) {
             SetCapture(child);
             post(QEvent::MouseButtonPress, QPointF(3, 3), Qt::LeftButton, Qt::LeftButton);
         },
         {{child, WM_LBUTTONDOWN, MK_LBUTTON,
           MAKELPARAM(static_cast<WORD>(3 - 150), static_cast<WORD>(3 - 5)), 0}}},
        {"leaving the widget ends mouse tracking",
         [&](QWidget* target) {
             TRACKMOUSEEVENT request{sizeof(TRACKMOUSEEVENT), TME_LEAVE, child, 0};
             TrackMouseEvent(&request);
             QCoreApplication::postEvent(target, new QEvent(QEvent::Leave));
         },
         {{child, WM_MOUSELEAVE, 0, 0, 0}}},
        {"a disabled window takes none",
         [&](QWidget*) {
             ReleaseCapture();
             EnableWindow(dialog, FALSE);
             post(QEvent::MouseButtonPress, inChild, Qt::LeftButton, Qt::LeftButton);
         },
         {}},
    };
    const auto isInput = [](UINT message) {
        return (message >= WM_MOUSEFIRST && message <= WM_MOUSELAST) || message == WM_MOUSELEAVE;
    };
    for (const MouseCase& item : cases) {
        log.Clear();
        item.act(widget);
        RunUntilQtIsDone();
        std::vector<platform::testing::ReceivedMessage> got;
        for (const auto& message : log.Messages()) {
            if (isInput(message.message))
                got.push_back(message);
        }
        ASSERT_EQ(got.size(), item.expected.size()) << item.name;
        for (std::size_t index = 0; index < got.size(); ++index) {
            EXPECT_EQ(got[index].window, item.expected[index].window) << item.name;
            EXPECT_EQ(got[index].message, item.expected[index].message) << item.name;
            EXPECT_EQ(got[index].wParam, item.expected[index].wParam) << item.name;
            EXPECT_EQ(got[index].lParam, item.expected[index].lParam) << item.name;
        }
    }
    EnableWindow(dialog, TRUE);
    DestroyWindow(child);
}

// The modal dialog of the test below: it ends with the button clicked.
HWND modalDialog = nullptr;

INT_PTR ModalProcedure(HWND dialog, UINT message, WPARAM wParam, LPARAM) {
    if (message == WM_INITDIALOG) {
        modalDialog = dialog;
        return TRUE;
    }
    if (message == WM_COMMAND && HIWORD(wParam) == BN_CLICKED) {
        EndDialog(dialog, LOWORD(wParam));
        return TRUE;
    }
    return FALSE;
}

// A modal loop waits in Qt's loop as well: the user answers through the dialog's widget.
TEST_F(QtPresenterTest, AModalDialogIsAnsweredThroughItsWidget) {
    ASSERT_NE(ShownWidget(), nullptr);
    std::string error;
    auto modal = platform::ParseDialogTemplate(kTemplate, error);
    ASSERT_TRUE(modal) << error;
    modal->style |= WS_VISIBLE;
    modalDialog = nullptr;
    // Runs inside the modal loop's first wait, once the dialog's widget is there.
    QTimer::singleShot(0, [this] {
        QWidget* widget = presenter->WidgetOf(modalDialog);
        ASSERT_NE(widget, nullptr);
        // The owner is disabled meanwhile: its widget shows but takes no input.
        EXPECT_FALSE(IsWindowEnabled(dialog));
        RECT button{};
        RECT top{};
        GetWindowRect(GetDlgItem(modalDialog, IDOK), &button);
        GetWindowRect(modalDialog, &top);
        PostClick(widget, QPointF((button.left + button.right) / 2 - top.left,
                                  (button.top + button.bottom) / 2 - top.top));
    });
    EXPECT_EQ(platform::DialogBoxFromTemplate(*modal, dialog, ModalProcedure, 0), IDOK);
    EXPECT_TRUE(IsWindowEnabled(dialog));
    presenter->Synchronise();
    EXPECT_EQ(presenter->WidgetOf(modalDialog), nullptr);
}

// The window manager may keep the keyboard on the owner's widget while its modal
// box is open: the keys still reach the box, and Escape closes an OK-only box with OK.
TEST_F(QtPresenterTest, KeysForAModalBoxReachItWhereverTheWindowManagerSendsThem) {
    QWidget* ownerWidget = ShownWidget();
    ASSERT_NE(ownerWidget, nullptr);
    HWND box = nullptr;
    const int watcher = platform::AddModalWatcher([&](HWND shown) { box = shown; });
    QTimer::singleShot(0, [&] {
        QCoreApplication::postEvent(ownerWidget, new QKeyEvent(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier));
        QCoreApplication::postEvent(ownerWidget, new QKeyEvent(QEvent::KeyRelease, Qt::Key_Escape, Qt::NoModifier));
    });
    // A deadline, so that a key lost leaves a failure rather than an open box.
    QTimer::singleShot(3000, [&] {
        if (box != nullptr && IsWindow(box))
            EndDialog(box, IDABORT);
    });
    EXPECT_EQ(MessageBoxW(dialog, u"Saved.", u"Tessaro", MB_OK), IDOK);
    platform::RemoveModalWatcher(watcher);
}

// A sizable, maximisable window is resizable under the window manager and follows
// what it is given; a dialog keeps its size.
TEST_F(QtPresenterTest, TheWindowManagerResizesAndMaximisesWhatTheStylesAllow) {
    constexpr char sizable[] = R"(DIALOG 8 40 30 200 100
STYLE WS_CAPTION|WS_SYSMENU|WS_THICKFRAME|WS_MINIMIZEBOX|WS_MAXIMIZEBOX
CAPTION "Sizable"
)";
    std::string error;
    const auto parsed = platform::ParseDialogTemplate(sizable, error);
    ASSERT_TRUE(parsed) << error;
    HWND window = platform::CreateDialogFromTemplate(*parsed, nullptr, TestDialogProcedure, 0);
    ASSERT_NE(window, nullptr);
    ShowWindow(window, SW_SHOW);
    presenter->Synchronise();
    QWidget* widget = presenter->WidgetOf(window);
    ASSERT_NE(widget, nullptr);
    EXPECT_NE(widget->minimumSize(), widget->maximumSize());
    EXPECT_TRUE(widget->windowFlags().testFlag(Qt::WindowMaximizeButtonHint));
    QWidget* fixed = ShownWidget();
    EXPECT_EQ(fixed->minimumSize(), fixed->maximumSize());
    EXPECT_FALSE(fixed->windowFlags().testFlag(Qt::WindowMaximizeButtonHint));

    // The user drags the frame.
    received.clear();
    widget->resize(520, 410);
    RECT rect{};
    GetWindowRect(window, &rect);
    EXPECT_EQ(rect.right - rect.left, 520);
    EXPECT_EQ(rect.bottom - rect.top, 410);
    EXPECT_TRUE(Saw(WM_SIZE, SIZE_RESTORED));

    // Shown maximised, the widget is maximised and the window fills the work area.
    received.clear();
    ShowWindow(window, SW_SHOWMAXIMIZED);
    presenter->Synchronise();
    EXPECT_TRUE(widget->isMaximized());
    RECT work{};
    SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
    GetWindowRect(window, &rect);
    EXPECT_EQ(rect.right - rect.left, work.right - work.left);
    EXPECT_EQ(rect.bottom - rect.top, work.bottom - work.top);
    EXPECT_TRUE(Saw(WM_SIZE, SIZE_MAXIMIZED));

    // Restored through the window manager, it has the size the window manager gives it
    // (offscreen keeps the maximised one; a real one gives back the normal size).
    widget->showNormal();
    presenter->Synchronise();
    EXPECT_EQ(GetWindowLongPtrW(window, GWL_STYLE) & WS_MAXIMIZE, 0);
    GetWindowRect(window, &rect);
    EXPECT_EQ(rect.right - rect.left, widget->width());
    EXPECT_EQ(rect.bottom - rect.top, widget->height());
    DestroyWindow(window);
}

// A move the presenter did not ask for (the user dragged the caption, the window manager
// placed the window its own way) becomes the window's, which hears of it; the presenter
// leaves the widget there, and goes on following the window's own moves.
TEST_F(QtPresenterTest, AMoveByTheWindowManagerBecomesTheWindowsOwn) {
    SetWindowPos(dialog, nullptr, 30, 20, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
    QWidget* widget = ShownWidget();
    ASSERT_NE(widget, nullptr);
    RunUntilQtIsDone();
    received.clear();

    widget->move(400, 300);
    RunUntilQtIsDone();
    RECT rect{};
    GetWindowRect(dialog, &rect);
    EXPECT_EQ(rect.left, 400);
    EXPECT_EQ(rect.top, 300);
    EXPECT_TRUE(SawMessage(WM_MOVE));
    presenter->Synchronise();
    RunUntilQtIsDone();
    EXPECT_EQ(widget->pos(), QPoint(400, 300)) << "the presenter moved the window back";

    SetWindowPos(dialog, nullptr, 60, 40, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
    presenter->Synchronise();
    RunUntilQtIsDone();
    presenter->Synchronise();
    EXPECT_EQ(widget->pos(), QPoint(60, 40));
    GetWindowRect(dialog, &rect);
    EXPECT_EQ(rect.left, 60);
    EXPECT_EQ(rect.top, 40);
}

// An owned window is its owner's transient, so the window manager keeps it above the
// owner and minimises it with it; one without a caption (a drop-down list) is a
// utility window that leaves the keyboard with the owner.
TEST_F(QtPresenterTest, OwnedWindowsStayWithTheirOwner) {
    QWidget* owner = ShownWidget();
    ASSERT_NE(owner, nullptr);
    struct Case {
        const char* name;
        const char* style;
        bool utility;
    };
    const Case cases[] = {{"a drop-down list", "WS_POPUP|WS_BORDER", true},
                          {"a dialog", "WS_POPUP|WS_CAPTION|WS_SYSMENU", false}};
    for (const Case& item : cases) {
        SCOPED_TRACE(item.name);
        const std::string text = std::string("DIALOG 9 0 0 40 40\nSTYLE ") + item.style + "\n";
        std::string error;
        const auto parsed = platform::ParseDialogTemplate(text, error);
        ASSERT_TRUE(parsed) << error;
        HWND owned = platform::CreateDialogFromTemplate(*parsed, dialog, TestDialogProcedure, 0);
        ASSERT_NE(owned, nullptr);
        ShowWindow(owned, SW_SHOWNA);
        presenter->Synchronise();
        QWidget* widget = presenter->WidgetOf(owned);
        ASSERT_NE(widget, nullptr);
        ASSERT_NE(widget->windowHandle(), nullptr);
        EXPECT_EQ(widget->windowHandle()->transientParent(), owner->windowHandle());
        EXPECT_EQ(widget->windowType() == Qt::Tool, item.utility);
        // The window system tells the window manager the owner of a dialog only (a window
        // of another kind would go under its owner when the owner is clicked).
        EXPECT_EQ(widget->windowType() == Qt::Dialog, !item.utility);
        EXPECT_EQ(widget->windowFlags().testFlag(Qt::WindowDoesNotAcceptFocus), item.utility);
        DestroyWindow(owned);
    }
    // A drop-down list is owned by its control: it stays with the control's dialog.
    HWND combo = CreateWindowExW(0, WC_COMBOBOX, u"", WS_CHILD | WS_VISIBLE | CBS_DROPDOWNLIST, 10, 10, 100, 100,
                                 dialog, nullptr, nullptr, nullptr);
    ASSERT_NE(combo, nullptr);
    SendMessageW(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(u"One"));
    SendMessageW(combo, CB_SHOWDROPDOWN, TRUE, 0);
    presenter->Synchronise();
    RECT dropped{};
    SendMessageW(combo, CB_GETDROPPEDCONTROLRECT, 0, reinterpret_cast<LPARAM>(&dropped));
    HWND list = WindowFromPoint(POINT{dropped.left + 5, dropped.bottom - 5});
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(GetWindow(list, GW_OWNER), combo);
    QWidget* listWidget = presenter->WidgetOf(list);
    ASSERT_NE(listWidget, nullptr);
    ASSERT_NE(listWidget->windowHandle(), nullptr);
    EXPECT_EQ(listWidget->windowHandle()->transientParent(), owner->windowHandle());
    EXPECT_EQ(listWidget->windowType(), Qt::Tool);
    DestroyWindow(combo);

    HWND unowned = MakeDialog();
    ShowWindow(unowned, SW_SHOWNA);
    presenter->Synchronise();
    QWidget* alone = presenter->WidgetOf(unowned);
    ASSERT_NE(alone, nullptr);
    EXPECT_EQ(alone->windowHandle() != nullptr ? alone->windowHandle()->transientParent() : nullptr, nullptr);
    EXPECT_EQ(alone->windowType(), Qt::Window);
    DestroyWindow(unowned);
}

// The window manager's frame puts a window's client area off the window's place: a
// menu or a list dropped at a point of the client area opens at that point on the
// display, below its button or field rather than over it.
TEST_F(QtPresenterTest, MenusAndListsDropWhereTheClientAreaShowsOnTheDisplay) {
    QWidget* widget = ShownWidget();
    ASSERT_NE(widget, nullptr);
    RECT frame{};
    GetWindowRect(dialog, &frame);
    const QPoint expected = widget->mapToGlobal(QPoint(10, 30));

    HMENU menu = CreatePopupMenu();
    AppendMenuW(menu, MF_STRING, 10, u"First");
    QPoint menuAt(-1, -1);
    QTimer::singleShot(0, [&] {
        QWidget* shown = QApplication::activePopupWidget();
        if (shown == nullptr)
            return;
        menuAt = shown->pos();
        QKeyEvent press(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
        QCoreApplication::sendEvent(shown, &press);
    });
    TrackPopupMenu(menu, TPM_RETURNCMD, frame.left + 10, frame.top + 30, 0, dialog, nullptr);
    DestroyMenu(menu);
    EXPECT_EQ(menuAt, expected);

    constexpr char listTemplate[] = "DIALOG 9 0 0 40 40\nSTYLE WS_POPUP\n";
    std::string error;
    const auto parsed = platform::ParseDialogTemplate(listTemplate, error);
    ASSERT_TRUE(parsed) << error;
    HWND list = platform::CreateDialogFromTemplate(*parsed, dialog, TestDialogProcedure, 0);
    ASSERT_NE(list, nullptr);
    MoveWindow(list, frame.left + 10, frame.top + 30, 60, 60, FALSE);
    ShowWindow(list, SW_SHOWNA);
    presenter->Synchronise();
    QWidget* listWidget = presenter->WidgetOf(list);
    ASSERT_NE(listWidget, nullptr);
    EXPECT_EQ(listWidget->pos(), expected);
    DestroyWindow(list);
}

TEST_F(QtPresenterTest, WindowsAreLaidOutForTheDisplaysScreenWhileItIsShown) {
    presenter.reset();
    platform::SetScreenSize(1234, 567);
    platform::SetWorkArea(RECT{0, 0, 1234, 527});
    presenter = std::make_unique<platform::QtPresenter>();
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    EXPECT_EQ(GetSystemMetrics(SM_CXSCREEN), screen.width());
    EXPECT_EQ(GetSystemMetrics(SM_CYSCREEN), screen.height());
    // The work area is what the desktop's panels leave (offscreen: the whole screen).
    const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
    RECT work{};
    ASSERT_TRUE(SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0));
    EXPECT_EQ(work.right - work.left, available.width());
    EXPECT_EQ(work.bottom - work.top, available.height());
    presenter.reset();
    EXPECT_EQ(GetSystemMetrics(SM_CXSCREEN), 1234);
    EXPECT_EQ(GetSystemMetrics(SM_CYSCREEN), 567);
    ASSERT_TRUE(SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0));
    EXPECT_EQ(work.bottom, 527);
    platform::ResetSystemMetrics();
    presenter = std::make_unique<platform::QtPresenter>();
}

// Picks from the menu Qt shows the way a user would, with the keyboard.
void AnswerNextPopupMenu(const QString& item) {
    QTimer::singleShot(0, [item] {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        if (menu == nullptr)
            return;
        for (QAction* action : menu->actions()) {
            if (action->text() == item)
                menu->setActiveAction(action);
        }
        const int key = item.isEmpty() ? Qt::Key_Escape : Qt::Key_Return;
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
        QCoreApplication::sendEvent(menu, &press);
    });
}

TEST_F(QtPresenterTest, PopupMenusAreShownAsQtMenus) {
    HMENU menu = CreatePopupMenu();
    AppendMenuW(menu, MF_STRING, 10, u"First");
    AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
    AppendMenuW(menu, MF_STRING | MF_CHECKED, 12, u"Third");
    struct Case {
        QString picked;
        UINT command;
    };
    for (const Case& item : {Case{"Third", 12}, Case{"First", 10}, Case{"", 0}}) {
        AnswerNextPopupMenu(item.picked);
        EXPECT_EQ(static_cast<UINT>(TrackPopupMenu(menu, TPM_RETURNCMD, 20, 20, 0, dialog, nullptr)),
                  item.command)
            << item.picked.toStdString();
    }
    DestroyMenu(menu);
}


// The default entry in bold; a right-to-left owner's menu reads right to left.
TEST_F(QtPresenterTest, APopupMenuShowsItsDefaultEntryInBoldAndFollowsItsOwnersDirection) {
    HMENU menu = CreatePopupMenu();
    AppendMenuW(menu, MF_STRING, 10, u"First");
    AppendMenuW(menu, MF_STRING, 11, u"Second");
    SetMenuDefaultItem(menu, 0, TRUE);
    for (bool rightToLeft : {false, true}) {
        SetWindowLongPtrW(dialog, GWL_EXSTYLE, rightToLeft ? WS_EX_LAYOUTRTL : 0);
        std::vector<bool> bold;
        QString firstText;
        Qt::LayoutDirection direction = Qt::LeftToRight;
        QTimer::singleShot(0, [&] {
            auto* shown = qobject_cast<QMenu*>(QApplication::activePopupWidget());
            if (shown == nullptr)
                return;
            direction = shown->layoutDirection();
            firstText = shown->actions().value(0) != nullptr ? shown->actions()[0]->text() : QString();
            for (QAction* action : shown->actions())
                bold.push_back(action->font().bold());
            QKeyEvent press(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
            QCoreApplication::sendEvent(shown, &press);
        });
        EXPECT_EQ(TrackPopupMenu(menu, TPM_RETURNCMD, 20, 20, 0, dialog, nullptr), 0);
        EXPECT_EQ(bold, (std::vector<bool>{true, false})) << rightToLeft;
        EXPECT_EQ(direction, rightToLeft ? Qt::RightToLeft : Qt::LeftToRight);
        // Qt would lay an entry out left to right even there: it is embedded right to left.
        const QString embedded = QString(QChar(0x202B)) + "First" + QChar(0x202C);
        EXPECT_EQ(firstText, rightToLeft ? embedded : QString("First"));
    }
    SetWindowLongPtrW(dialog, GWL_EXSTYLE, 0);

    tvn::testfiles::TemporaryFolder temporary;
    const std::filesystem::path& folder = temporary.path();
    EXPECT_TRUE(platform::RenderMenuToPng(menu, dialog, folder / "menu.png"));
    QImage picture(QString::fromStdString((folder / "menu.png").string()));
    EXPECT_GT(picture.width(), 20);
    EXPECT_GT(picture.height(), 20);
    HMENU empty = CreatePopupMenu();
    EXPECT_FALSE(platform::RenderMenuToPng(empty, dialog, folder / "empty.png"));
    EXPECT_FALSE(platform::RenderMenuToPng(menu, dialog, folder / "no" / "such" / "folder.png"));
    DestroyMenu(empty);
    DestroyMenu(menu);
}

// The dialog with a menu bar: File (Open, Save greyed, Recent's eight files) and a greyed Edit.
class QtMenuBarTest : public QtPresenterTest {
protected:
    static constexpr UINT Open = 101;

    QtMenuBarTest() {
        bar = CreateMenu();
        file = CreatePopupMenu();
        AppendMenuW(file, MF_STRING, Open, u"&Open");
        AppendMenuW(file, MF_STRING | MF_GRAYED, 102, u"&Save");
        // Eight entries: a submenu's count shares its state word with the entry's flags.
        HMENU recent = CreatePopupMenu();
        for (UINT entry = 110; entry < 118; ++entry)
            AppendMenuW(recent, MF_STRING, entry, u"Recent file");
        AppendMenuW(file, MF_POPUP, reinterpret_cast<UINT_PTR>(recent), u"&Recent");
        AppendMenuW(bar, MF_POPUP, reinterpret_cast<UINT_PTR>(file), u"&File");
        HMENU edit = CreatePopupMenu();
        AppendMenuW(edit, MF_STRING, 201, u"Copy");
        AppendMenuW(bar, MF_POPUP | MF_GRAYED, reinterpret_cast<UINT_PTR>(edit), u"&Edit");
        SetMenu(dialog, bar);
        SetFocus(GetDlgItem(dialog, kEditId));
    }

    ~QtMenuBarTest() override {
        answerer.reset();
        SetMenu(dialog, nullptr);
        DestroyMenu(bar);
    }

    // Picks `item` from the next drop-down as soon as one shows.
    void AnswerWhenShown(const QString& item) {
        answerer = std::make_unique<QTimer>();
        QObject::connect(answerer.get(), &QTimer::timeout, [this, item] {
            auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
            if (menu == nullptr)
                return;
            answerer->stop();
            shownEntries.clear();
            for (QAction* action : menu->actions()) {
                shownEntries.push_back(action->text());
                if (action->text() == item)
                    menu->setActiveAction(action);
            }
            QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
            QCoreApplication::sendEvent(menu, &press);
        });
        answerer->start(10);
    }

    // Runs the loop until `done`, for five seconds at most.
    bool RunWithin(const std::function<bool()>& done) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        SetTimer(dialog, 77, 20, nullptr);
        RunUntil([&] { return done() || std::chrono::steady_clock::now() > deadline; });
        KillTimer(dialog, 77);
        return done();
    }

    void PostKey(QWidget* widget, QEvent::Type type, int key, Qt::KeyboardModifiers modifiers, QString text = {}) {
        QCoreApplication::postEvent(widget, new QKeyEvent(type, key, modifiers, text));
    }

    HMENU bar = nullptr;
    HMENU file = nullptr;
    std::unique_ptr<QTimer> answerer;
    std::vector<QString> shownEntries;
};

// The widget shows the bar's band above the client area, which starts below it.
TEST_F(QtMenuBarTest, TheWidgetShowsTheBarAboveTheClientArea) {
    QWidget* widget = ShownWidget();
    ASSERT_NE(widget, nullptr);
    RunUntilQtIsDone();
    const int band = GetSystemMetrics(SM_CYMENU);
    const QImage shown = widget->grab().toImage();
    RECT frame{};
    GetWindowRect(dialog, &frame);
    EXPECT_EQ(shown.height(), frame.bottom - frame.top);
    const auto colourAt = [&](int x, int y) {
        const QRgb pixel = shown.pixel(x, y);
        return RGB(qRed(pixel), qGreen(pixel), qBlue(pixel));
    };
    EXPECT_EQ(colourAt(frame.right - frame.left - 3, 2), GetSysColor(COLOR_MENUBAR));
    EXPECT_EQ(colourAt(frame.right - frame.left - 3, band + 2), kBackground);
    // The entries' captions draw in the band.
    bool inked = false;
    for (int x = 0; x < 40; ++x) {
        for (int y = 0; y < band; ++y)
            inked = inked || colourAt(x, y) != GetSysColor(COLOR_MENUBAR);
    }
    EXPECT_TRUE(inked);
    EXPECT_EQ(colourAt(static_cast<int>(CentreOf(IDOK).x()), static_cast<int>(CentreOf(IDOK).y())), kButtonFace);
}

// A click on an entry, Alt with its access key, and F10 then Enter each drop File
// down; the command picked reaches the dialog, told first of the bar and the drop-down.
TEST_F(QtMenuBarTest, TheMouseAltAndF10OpenTheBarsDropDowns) {
    QWidget* widget = ShownWidget();
    ASSERT_NE(widget, nullptr);
    RunUntilQtIsDone();
    const std::vector<std::pair<const char*, std::function<void()>>> ways = {
        {"click", [&] { PostClick(widget, QPointF(10, GetSystemMetrics(SM_CYMENU) / 2)); }},
        {"Alt+F",
         [&] {
             PostKey(widget, QEvent::KeyPress, Qt::Key_Alt, Qt::AltModifier);
             PostKey(widget, QEvent::KeyPress, Qt::Key_F, Qt::AltModifier, "f");
             PostKey(widget, QEvent::KeyRelease, Qt::Key_F, Qt::AltModifier, "f");
             PostKey(widget, QEvent::KeyRelease, Qt::Key_Alt, Qt::NoModifier);
         }},
        {"F10, Enter",
         [&] {
             PostKey(widget, QEvent::KeyPress, Qt::Key_F10, Qt::NoModifier);
             PostKey(widget, QEvent::KeyRelease, Qt::Key_F10, Qt::NoModifier);
             PostKey(widget, QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, "\r");
         }},
    };
    for (const auto& [name, act] : ways) {
        SCOPED_TRACE(name);
        received.clear();
        AnswerWhenShown("&Open");
        act();
        EXPECT_TRUE(RunWithin([] { return Saw(WM_COMMAND, Open); }));
        EXPECT_TRUE(Saw(WM_INITMENU, reinterpret_cast<WPARAM>(bar)));
        EXPECT_TRUE(Saw(WM_INITMENUPOPUP, reinterpret_cast<WPARAM>(file)));
        EXPECT_EQ(shownEntries, (std::vector<QString>{"&Open", "&Save", "&Recent"}));
        RunUntilQtIsDone();
    }
}

// A list of thousands of rows in the dialog's widget: it shows its bar, a click on the
// bar's lower arrow moves it a row, and the wheel the system's three lines a notch, the
// small turns of a touchpad adding up.
TEST_F(QtPresenterTest, AListOfThousandsOfRowsScrollsByItsBarAndTheWheel) {
    HWND list = CreateWindowExW(0, WC_LISTVIEW, u"", WS_CHILD | WS_VISIBLE | LVS_REPORT, 5, 5, 150, 70, dialog,
                                nullptr, nullptr, nullptr);
    LVCOLUMNW column{};
    column.mask = LVCF_WIDTH;
    column.cx = 100;
    SendMessageW(list, LVM_INSERTCOLUMNW, 0, reinterpret_cast<LPARAM>(&column));
    for (int row = 0; row < 5000; ++row) {
        std::u16string text = u"row";
        LVITEMW item{};
        item.mask = LVIF_TEXT;
        item.iItem = row;
        item.pszText = text.data();
        SendMessageW(list, LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&item));
    }
    SetFocus(list);
    QWidget* widget = ShownWidget();
    ASSERT_NE(widget, nullptr);
    RunUntilQtIsDone();
    ASSERT_NE(GetWindowLongPtrW(list, GWL_STYLE) & WS_VSCROLL, 0);
    const auto top = [list] { return static_cast<int>(SendMessageW(list, LVM_GETTOPINDEX, 0, 0)); };

    RECT bar = platform::WindowScrollBarRect(list, SB_VERT);
    const platform::ScrollBarLayout parts =
        platform::LayOutScrollBar(bar, platform::WindowScrollModel(list, SB_VERT), true);
    POINT arrow{(parts.moreArrow.left + parts.moreArrow.right) / 2, (parts.moreArrow.top + parts.moreArrow.bottom) / 2};
    ClientToScreen(list, &arrow);
    RECT frame{};
    GetWindowRect(dialog, &frame);
    PostClick(widget, QPointF(arrow.x - frame.left, arrow.y - frame.top));
    RunUntilQtIsDone();
    EXPECT_EQ(top(), 1);

    const auto turn = [widget](int delta) {
        QCoreApplication::postEvent(widget, new QWheelEvent(QPointF(20, 20), widget->mapToGlobal(QPointF(20, 20)),
                                                            QPoint(), QPoint(0, delta), Qt::NoButton, Qt::NoModifier,
                                                            Qt::NoScrollPhase, false));
    };
    turn(-120);
    RunUntilQtIsDone();
    EXPECT_EQ(top(), 4);
    for (int i = 0; i < 3; ++i)
        turn(-40);
    RunUntilQtIsDone();
    EXPECT_EQ(top(), 7);
    DestroyWindow(list);
}

} // namespace

namespace {

constexpr COLORREF kChildFace = RGB(0, 160, 60);
constexpr COLORREF kStale = RGB(250, 0, 250);

COLORREF ColourAt(QWidget* widget, QPoint at) {
    const QRgb pixel = widget->grab().toImage().pixel(at);
    return RGB(qRed(pixel), qGreen(pixel), qBlue(pixel));
}

// A recording window that paints itself in one colour.
HWND MakeColouredChild(platform::testing::MessageLog& log, HWND parent, RECT place, DWORD style) {
    log.handler = [](HWND window, UINT message, WPARAM, LPARAM) -> std::optional<LRESULT> {
        if (message != WM_PAINT)
            return std::nullopt;
        PAINTSTRUCT paint{};
        HDC dc = BeginPaint(window, &paint);
        RECT client{};
        GetClientRect(window, &client);
        Fill(dc, client, kChildFace);
        EndPaint(window, &paint);
        return 0;
    };
    HWND child = platform::testing::CreateRecordingWindow(log, parent, WS_CHILD | style);
    MoveWindow(child, place.left, place.top, place.right - place.left, place.bottom - place.top, FALSE);
    return child;
}

struct UncoverPixelCase {
    const char* name;
    std::function<void(HWND)> act;
};

} // namespace

// What the screen showed of a child is gone once the child is: the dialog paints
// that place again, in the picture the widget shows.
TEST_F(QtPresenterTest, AChildHiddenMovedOrDestroyedLeavesNothingOfItselfOnTheScreen) {
    const UncoverPixelCase cases[] = {
        {"hidden", [](HWND child) { ShowWindow(child, SW_HIDE); }},
        {"moved", [](HWND child) { MoveWindow(child, 100, 50, 40, 20, TRUE); }},
        {"destroyed", [](HWND child) { DestroyWindow(child); }},
    };
    QWidget* widget = ShownWidget();
    ASSERT_NE(widget, nullptr);
    const QPoint inChild(150 + 20, 5 + 15);
    for (const UncoverPixelCase& item : cases) {
        SCOPED_TRACE(item.name);
        platform::testing::MessageLog log;
        HWND child = MakeColouredChild(log, dialog, RECT{150, 5, 190, 35}, WS_VISIBLE);
        RunUntilQtIsDone();
        ASSERT_EQ(ColourAt(widget, inChild), kChildFace);
        item.act(child);
        RunUntilQtIsDone();
        EXPECT_EQ(ColourAt(widget, inChild), kBackground);
        if (IsWindow(child))
            DestroyWindow(child);
        RunUntilQtIsDone();
    }
}

// A page the wizard hid keeps its controls: they neither paint nor draw over
// the page in sight, whether they are invalidated or draw at once.
TEST_F(QtPresenterTest, AWindowInsideAHiddenOneDrawsNothingOnTheScreen) {
    QWidget* widget = ShownWidget();
    ASSERT_NE(widget, nullptr);
    platform::testing::MessageLog pageLog;
    HWND page = platform::testing::CreateRecordingWindow(pageLog, dialog, WS_CHILD);
    MoveWindow(page, 140, 0, 60, 60, FALSE);
    platform::testing::MessageLog log;
    HWND control = MakeColouredChild(log, page, RECT{10, 5, 50, 35}, WS_VISIBLE);
    const QPoint inControl(140 + 30, 5 + 15);
    InvalidateRect(control, nullptr, TRUE);
    RunUntilQtIsDone();
    SendMessageW(control, WM_PAINT, 0, 0);
    HDC dc = GetDC(control);
    Fill(dc, RECT{0, 0, 40, 30}, kChildFace);
    ReleaseDC(control, dc);
    RunUntilQtIsDone();
    EXPECT_EQ(ColourAt(widget, inControl), kBackground);

    ShowWindow(page, SW_SHOW);
    RunUntilQtIsDone();
    EXPECT_EQ(ColourAt(widget, inControl), kChildFace);
    DestroyWindow(page);
}

// What the screen lost (here: pixels drawn over the picture behind the windows'
// backs) comes back from the windows themselves when the window is exposed.
TEST_F(QtPresenterTest, AnExposedWindowIsPaintedAgainFromItsTree) {
    QWidget* widget = ShownWidget();
    ASSERT_NE(widget, nullptr);
    RunUntilQtIsDone();
    HDC dc = GetDC(dialog);
    Fill(dc, RECT{0, 0, 10, 10}, kStale);
    ReleaseDC(dialog, dc);
    presenter->Synchronise();
    ASSERT_EQ(ColourAt(widget, QPoint(2, 2)), kStale);

    ASSERT_NE(widget->windowHandle(), nullptr);
    QExposeEvent exposed{QRegion(widget->rect())};
    QCoreApplication::sendEvent(widget->windowHandle(), &exposed);
    RunUntilQtIsDone();
    EXPECT_EQ(ColourAt(widget, QPoint(2, 2)), kBackground);
}

TEST_F(QtPresenterTest, AWindowComingBackFromMinimisedLaysItselfOutAgain) {
    QWidget* widget = ShownWidget();
    ASSERT_NE(widget, nullptr);
    widget->showMinimized();
    RunUntilQtIsDone();
    received.clear();
    widget->showNormal();
    RunUntilQtIsDone();
    EXPECT_TRUE(Saw(WM_SIZE, SIZE_RESTORED));
}

// The click on a disabled control reaches the window it stands in; a capture
// left with a hidden window holds the mouse no more.
TEST_F(QtPresenterTest, TheMouseGoesToTheTopmostVisibleEnabledWindowUnderIt) {
    QWidget* widget = ShownWidget();
    ASSERT_NE(widget, nullptr);
    platform::testing::MessageLog log;
    HWND panel = platform::testing::CreateRecordingWindow(log, dialog, WS_CHILD | WS_VISIBLE);
    MoveWindow(panel, 170, 45, 60, 60, FALSE);
    HWND greyed = platform::testing::CreateRecordingWindow(log, panel, WS_CHILD | WS_VISIBLE | WS_DISABLED);
    MoveWindow(greyed, 0, 0, 30, 60, FALSE);
    HWND gone = platform::testing::CreateRecordingWindow(log, panel, WS_CHILD);
    MoveWindow(gone, 30, 0, 30, 60, FALSE);
    const auto clickedWindows = [&](QPointF at) {
        log.Clear();
        PostClick(widget, at);
        RunUntilQtIsDone();
        std::vector<HWND> windows;
        for (const auto& message : log.Messages()) {
            if (message.message == WM_LBUTTONDOWN)
                windows.push_back(message.window);
        }
        return windows;
    };

    EXPECT_EQ(clickedWindows(QPointF(170 + 10, 45 + 20)), (std::vector<HWND>{panel}));
    SetCapture(gone);
    EXPECT_EQ(clickedWindows(QPointF(170 + 45, 45 + 20)), (std::vector<HWND>{panel}));
    EXPECT_EQ(GetCapture(), nullptr);
    DestroyWindow(panel);
}

namespace {

LRESULT PlainProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    return DefWindowProcW(window, message, wParam, lParam);
}

// A window of a class whose background is the system's window colour, painting nothing of its own.
HWND MakePlainWindow(HWND parent, RECT place) {
    static const ATOM registered = [] {
        WNDCLASSEXW description{};
        description.cbSize = sizeof(description);
        description.lpfnWndProc = PlainProcedure;
        description.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<INT_PTR>(COLOR_WINDOW + 1));
        description.lpszClassName = u"PresenterTestPlainWindow";
        return RegisterClassExW(&description);
    }();
    (void)registered;
    return CreateWindowExW(0, u"PresenterTestPlainWindow", u"", WS_CHILD | WS_VISIBLE, place.left, place.top,
                           place.right - place.left, place.bottom - place.top, parent, nullptr, nullptr, nullptr);
}

} // namespace

// A window that leaves its painting to the system shows its own background, not
// what the window that stood there before left on the screen.
TEST_F(QtPresenterTest, AWindowLeavingItsPaintingToTheSystemShowsItsBackground) {
    QWidget* widget = ShownWidget();
    ASSERT_NE(widget, nullptr);
    RunUntilQtIsDone();
    struct Case {
        const char* name;
        std::function<HWND(RECT)> make;
        COLORREF background;
    };
    const Case cases[] = {
        {"a dialog page",
         [this](RECT place) {
             return CreateWindowExW(0, WC_DIALOG, u"", WS_CHILD | WS_VISIBLE, place.left, place.top,
                                    place.right - place.left, place.bottom - place.top, dialog, nullptr, nullptr,
                                    nullptr);
         },
         GetSysColor(COLOR_BTNFACE)},
        {"a window with a class brush", [this](RECT place) { return MakePlainWindow(dialog, place); },
         GetSysColor(COLOR_WINDOW)},
    };
    const RECT place{170, 45, 230, 105};
    for (const Case& item : cases) {
        SCOPED_TRACE(item.name);
        HDC dc = GetDC(dialog);
        Fill(dc, place, kStale);
        ReleaseDC(dialog, dc);
        HWND window = item.make(place);
        ASSERT_NE(window, nullptr);
        RunUntilQtIsDone();
        EXPECT_EQ(ColourAt(widget, QPoint(200, 75)), item.background);
        DestroyWindow(window);
        RunUntilQtIsDone();
    }
}

// A group box paints only its frame: inside it, what shows is its dialog's
// background, which the dialog paints under it (dialogs do not clip their children).
TEST_F(QtPresenterTest, ADialogPaintsUnderAChildThatPaintsNoBackground) {
    QWidget* widget = ShownWidget();
    ASSERT_NE(widget, nullptr);
    platform::testing::MessageLog log;
    log.handler = [](HWND window, UINT message, WPARAM, LPARAM) -> std::optional<LRESULT> {
        if (message == WM_ERASEBKGND)
            return 1;
        if (message == WM_PAINT)
            ValidateRect(window, nullptr);
        return message == WM_PAINT ? std::optional<LRESULT>(0) : std::nullopt;
    };
    HWND box = platform::testing::CreateRecordingWindow(log, dialog, WS_CHILD | WS_VISIBLE);
    MoveWindow(box, 170, 45, 60, 60, FALSE);
    RunUntilQtIsDone();
    HDC dc = GetDC(box);
    Fill(dc, RECT{0, 0, 60, 60}, kStale);
    ReleaseDC(box, dc);

    InvalidateRect(dialog, nullptr, TRUE);
    RunUntilQtIsDone();
    EXPECT_EQ(ColourAt(widget, QPoint(200, 75)), kBackground);
    DestroyWindow(box);
}
