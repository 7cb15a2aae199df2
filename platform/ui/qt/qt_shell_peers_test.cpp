/*
 * Tests that shell calls on our windows and events on their Qt counterparts reach each other. The
 * tray tests add, change and delete an icon through Shell_NotifyIconW, then emit the Qt icon's
 * signals and read the callbacks the owner window logged. The drop tests send Qt drag events to a
 * top-level widget and check which window receives WM_DROPFILES. Two queues lie between cause and
 * effect, so tests run Qt's posted events before looking at an icon and dispatch window messages
 * before reading a log.
 */
#include "platform/ui/qt/qt_presenter.h"
#include "platform/ui/qt/qt_tray.h"

#include "platform/places/places.h"
#include "platform/ui/core/message_ids.h"
#include "platform/ui/core/message_queue.h"
#include "platform/ui/core/test_support/recording_window.h"
#include "platform/ui/core/window.h"
#include "platform/ui/core/window_tree.h"
#include "platform/ui/mfc/standard_controls.h"
#include "platform/ui/qt/test_support/offscreen_application.h"
#include "platform/ui/shell/drop_files.h"
#include "platform/ui/shell/notify_icon.h"
#include "testing/files/temporary_folder.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDropEvent>
#include <QMimeData>
#include <QSystemTrayIcon>
#include <QUrl>
#include <QWidget>

#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

using platform::testing::MessageLog;

constexpr UINT TrayMessage = WM_USER + 1;

// Our messages waiting on this thread, handled.
void HandleOurMessages() {
    // A null window and a 0, 0 filter take every message for this thread, and the loop ends once
    // the queue is empty. Without this step posted messages would never reach the window
    // procedures that fill the logs.
    MSG message{};
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE))
        DispatchMessageW(&message);
}

std::vector<std::pair<WPARAM, LPARAM>> TrayCallbacksIn(const MessageLog& log) {
    std::vector<std::pair<WPARAM, LPARAM>> callbacks;
    for (const auto& message : log.Messages()) {
        if (message.message == TrayMessage)
            callbacks.emplace_back(message.wParam, message.lParam);
    }
    return callbacks;
}

class QtTrayTest : public ::testing::Test {
protected:
    QtTrayTest() {
        platform::testing::UseOffscreenApplication();
        owner_ = platform::testing::CreateRecordingWindow(log_);
        record_.cbSize = sizeof record_;
        record_.hWnd = owner_;
        record_.uID = 1;
        record_.uFlags = NIF_MESSAGE | NIF_TIP;
        record_.uCallbackMessage = TrayMessage;
        const std::u16string tip = u"Tessaro";
        // The copy leaves out the terminator; record_ starts zeroed, so the text still ends
        // correctly.
        std::copy(tip.begin(), tip.end(), record_.szTip);
    }
    ~QtTrayTest() override {
        // The result is ignored because a test may already have deleted the icon. The test's own
        // QtTray is gone by now, as it is local to the test body.
        Shell_NotifyIconW(NIM_DELETE, &record_);
        DestroyWindow(owner_);
        platform::testing::DrainThreadQueue();
    }

    MessageLog log_;
    HWND owner_ = nullptr;
    NOTIFYICONDATAW record_{};
};

TEST_F(QtTrayTest, ClicksOnTheQtIconBecomeTheCallbackMessage) {
    platform::QtTray tray;
    ASSERT_TRUE(Shell_NotifyIconW(NIM_ADD, &record_));
    QCoreApplication::sendPostedEvents();
    QSystemTrayIcon* icon = tray.IconOf(owner_, 1);
    ASSERT_NE(icon, nullptr);
    EXPECT_EQ(icon->toolTip(), QString("Tessaro"));

    // Forgets whatever was logged during setup, so the comparison covers only the three signals
    // below.
    log_.Clear();
    emit icon->activated(QSystemTrayIcon::DoubleClick);
    emit icon->activated(QSystemTrayIcon::Context);
    emit icon->messageClicked();
    HandleOurMessages();
    // Each pair is the icon's uID and the mouse or balloon event. One double click gives two
    // callbacks, the double click and the button release, and a context request gives a right
    // press and release.
    const std::vector<std::pair<WPARAM, LPARAM>> expected = {
        {1, WM_LBUTTONDBLCLK}, {1, WM_LBUTTONUP}, {1, WM_RBUTTONDOWN}, {1, WM_RBUTTONUP}, {1, NIN_BALLOONUSERCLICK}};
    EXPECT_EQ(TrayCallbacksIn(log_), expected);
}

TEST_F(QtTrayTest, ChangesFromAnotherThreadReachTheQtIcon) {
    platform::QtTray tray;
    ASSERT_TRUE(Shell_NotifyIconW(NIM_ADD, &record_));
    std::thread worker([this] {
        NOTIFYICONDATAW change = record_;
        // Only the tip is marked as valid, so the callback message set by NIM_ADD stays as it was.
        change.uFlags = NIF_TIP;
        const std::u16string tip = u"Cycling";
        std::copy(tip.begin(), tip.end() + 1, change.szTip);
        EXPECT_TRUE(Shell_NotifyIconW(NIM_MODIFY, &change));
    });
    // The worker must finish first, so that its change is already queued when this thread runs the
    // posted events.
    worker.join();
    QCoreApplication::sendPostedEvents();
    ASSERT_NE(tray.IconOf(owner_, 1), nullptr);
    EXPECT_EQ(tray.IconOf(owner_, 1)->toolTip(), QString("Cycling"));

    ASSERT_TRUE(Shell_NotifyIconW(NIM_DELETE, &record_));
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(tray.IconOf(owner_, 1), nullptr);
}

// A shown top-level window with a child, under the presenter.
class QtDropTest : public ::testing::Test {
protected:
    QtDropTest() {
        platform::testing::UseOffscreenApplication();
        platform::RegisterStandardControls();
        presenter_ = std::make_unique<platform::QtPresenter>();
        top_ = platform::testing::CreateRecordingWindow(topLog_, nullptr, WS_POPUP, u"top");
        MoveWindow(top_, 40, 40, 200, 120, FALSE);
        child_ = platform::testing::CreateRecordingWindow(childLog_, top_, WS_CHILD | WS_VISIBLE, u"child");
        MoveWindow(child_, 10, 10, 100, 60, FALSE);
        ShowWindow(top_, SW_SHOW);
        presenter_->Synchronise();
        // The space, quotes and semicolon would expose any step that splits, quotes or encodes the
        // path wrongly.
        file_ = folder_.Write("my files/report \"final\"; v2.txt", "x");
    }
    ~QtDropTest() override {
        // Destroying the top window takes the child with it. Both go while the logs they write to
        // and the presenter still exist.
        DestroyWindow(top_);
        platform::testing::DrainThreadQueue();
        presenter_.reset();
    }

    // Drops the file on the child's middle; whether the widget took it.
    bool DropOnChild() {
        // Events go to the top window's widget, so finding the child under the point is left to
        // the code being tested.
        QWidget* widget = presenter_->WidgetOf(top_);
        EXPECT_NE(widget, nullptr);
        if (widget == nullptr)
            return false;
        QMimeData data;
        data.setUrls({QUrl::fromLocalFile(QString::fromStdString(file_.string()))});
        // Qt hands a drop only to a widget that took the drag's entry.
        QDragEnterEvent enter(QPoint(60, 40), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(widget, &enter);
        QDropEvent drop(QPointF(60, 40), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(widget, &drop);
        HandleOurMessages();
        return drop.isAccepted();
    }

    // WM_DROPFILES carries its handle in wParam. The vector does not own the handles; a test that
    // receives one must call DragFinish.
    static std::vector<HDROP> DropsIn(const MessageLog& log) {
        std::vector<HDROP> drops;
        for (WPARAM parameter : log.ParametersOf(WM_DROPFILES))
            drops.push_back(reinterpret_cast<HDROP>(parameter));
        return drops;
    }

    tvn::testfiles::TemporaryFolder folder_;
    std::filesystem::path file_;
    std::unique_ptr<platform::QtPresenter> presenter_;
    MessageLog topLog_;
    MessageLog childLog_;
    HWND top_ = nullptr;
    HWND child_ = nullptr;
};

TEST_F(QtDropTest, AFileDroppedOnAWindowThatAcceptsArrivesWhole) {
    DragAcceptFiles(child_, TRUE);
    EXPECT_TRUE(DropOnChild());
    const std::vector<HDROP> drops = DropsIn(childLog_);
    ASSERT_EQ(drops.size(), 1u);
    WCHAR name[261] = {};
    ASSERT_GT(DragQueryFileW(drops[0], 0, name, 261), 0u);
    EXPECT_EQ(std::u16string(name), platform::ToWindowsPath(file_));
    POINT point{};
    DragQueryPoint(drops[0], &point);
    // The point is relative to the child: the drop at 60, 40 in the top window, less the child's
    // offset of 10, 10, gives 50, 30. That is the middle of its 100 by 60 area.
    EXPECT_EQ(point.x, 50);
    EXPECT_EQ(point.y, 30);
    // Releases the handle, which would otherwise still count as open when the refusal test expects
    // zero in the same process.
    DragFinish(drops[0]);
    EXPECT_TRUE(DropsIn(topLog_).empty());
}

TEST_F(QtDropTest, NoWindowThatAcceptsMeansTheDropIsRefused) {
    EXPECT_FALSE(DropOnChild());
    EXPECT_TRUE(DropsIn(childLog_).empty());
    EXPECT_TRUE(DropsIn(topLog_).empty());
    // A refused drop has no receiver to call DragFinish, so no handle may be left behind.
    EXPECT_EQ(platform::OpenDropHandles(), 0);
}

} // namespace
