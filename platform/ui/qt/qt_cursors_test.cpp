/*
 * Moves a simulated mouse over a dialog's widget, offscreen, and reads back the cursor shape Qt
 * shows. The fixture makes the presenter, then the dialog, then looks up the widget; MoveTo sends
 * a Qt mouse event that runs through PresenterWidget's PostMouse, which asks the window under the
 * point for its cursor and puts it on the widget. A separate test checks the mapping from handle
 * to shape without a window.
 */
#include "platform/ui/qt/qt_cursors.h"

#include "platform/ui/core/cursors.h"
#include "platform/ui/core/dialog.h"
#include "platform/ui/core/dialog_template.h"
#include "platform/ui/core/input_state.h"
#include "platform/ui/core/message_ids.h"
#include "platform/ui/core/test_support/recording_window.h"
#include "platform/ui/core/window.h"
#include "platform/ui/core/window_tree.h"
#include "platform/ui/mfc/standard_controls.h"
#include "platform/ui/qt/qt_presenter.h"
#include "platform/ui/qt/test_support/offscreen_application.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QCursor>
#include <QMouseEvent>
#include <QWidget>

#include <memory>
#include <string>

namespace {

// The edit spans 10 to 70 of the dialog's 160 units across, so it lies wholly left of the middle
// at 80, where the hand begins.
constexpr char kCursorDialog[] = R"(DIALOG 8 0 0 160 80
STYLE WS_POPUP
CONTROL 100 "Edit" "" 10 10 60 14 WS_BORDER
)";

// The dialog's right half shows the hand.
INT_PTR CursorDialogProcedure(HWND dialog, UINT message, WPARAM wParam, LPARAM) {
    if (message == WM_INITDIALOG)
        return TRUE;
    // wParam names the window under the mouse: over the edit the dialog declines, which leaves the
    // edit its own cursor.
    if (message != WM_SETCURSOR || reinterpret_cast<HWND>(wParam) != dialog)
        return FALSE;
    POINT point{};
    // Already the new position: PostMouse calls SetCursorPos before it asks for a cursor.
    GetCursorPos(&point);
    ScreenToClient(dialog, &point);
    RECT client{};
    GetClientRect(dialog, &client);
    if (point.x < client.right / 2)
        return FALSE;
    SetCursor(LoadCursorW(nullptr, IDC_HAND));
    // The return value only says the message was handled; its result goes through DWLP_MSGRESULT,
    // where TRUE keeps the default handling from setting another cursor.
    SetWindowLongPtrW(dialog, DWLP_MSGRESULT, TRUE);
    return TRUE;
}

class QtCursorsTest : public ::testing::Test {
protected:
    QtCursorsTest() {
        platform::testing::UseOffscreenApplication();
        platform::RegisterStandardControls();
        presenter = std::make_unique<platform::QtPresenter>();
        std::string error;
        const auto parsed = platform::ParseDialogTemplate(kCursorDialog, error);
        EXPECT_TRUE(parsed) << error;
        dialog = platform::CreateDialogFromTemplate(*parsed, nullptr, CursorDialogProcedure, 0);
        ShowWindow(dialog, SW_SHOW);
        presenter->Synchronise();
        widget = presenter->WidgetOf(dialog);
    }
    ~QtCursorsTest() override {
        DestroyWindow(dialog);
        platform::testing::DrainThreadQueue();
        presenter.reset();
        // The cursor belongs to the thread, not the dialog: the wait cursor a test ends with would
        // otherwise still be set for the next one.
        SetCursor(nullptr);
    }

    // The mouse moves to a point of the dialog's client area.
    Qt::CursorShape MoveTo(POINT client) {
        const QPointF at(client.x, client.y);
        QMouseEvent move(QEvent::MouseMove, at, widget->mapToGlobal(at), Qt::NoButton, Qt::NoButton,
                         Qt::NoModifier);
        // sendEvent returns once the handler has run, and the handler sets the cursor directly, so
        // the shape can be read without pumping messages.
        QCoreApplication::sendEvent(widget, &move);
        return widget->cursor().shape();
    }

    POINT CentreOfEdit() {
        RECT edit{};
        GetWindowRect(GetDlgItem(dialog, 100), &edit);
        POINT centre{(edit.left + edit.right) / 2, (edit.top + edit.bottom) / 2};
        ScreenToClient(dialog, &centre);
        return centre;
    }

    std::unique_ptr<platform::QtPresenter> presenter;
    HWND dialog = nullptr;
    QWidget* widget = nullptr;
};

TEST_F(QtCursorsTest, TheWidgetShowsTheCursorTheWindowUnderTheMouseChose) {
    ASSERT_NE(widget, nullptr);
    RECT client{};
    GetClientRect(dialog, &client);
    EXPECT_EQ(MoveTo(CentreOfEdit()), Qt::IBeamCursor);
    EXPECT_EQ(MoveTo(POINT{client.right - 5, client.bottom - 5}), Qt::PointingHandCursor);
    EXPECT_EQ(MoveTo(POINT{2, client.bottom - 5}), Qt::ArrowCursor);

    // Behind a modal dialog (disabled) no window chooses: the arrow.
    EnableWindow(dialog, FALSE);
    EXPECT_EQ(MoveTo(CentreOfEdit()), Qt::ArrowCursor);
    EnableWindow(dialog, TRUE);

    // A cursor set while busy shows once the presenter catches up.
    SetCursor(LoadCursorW(nullptr, IDC_WAIT));
    // No mouse event comes in between, so the new shape can only arrive through Synchronise.
    presenter->Synchronise();
    EXPECT_EQ(widget->cursor().shape(), Qt::WaitCursor);
}

TEST(QtCursorShapeTest, SystemCursorsHaveTheirShapesAndTheRestTheArrow) {
    const struct {
        HCURSOR cursor;
        Qt::CursorShape shape;
    } cases[] = {
        {LoadCursorW(nullptr, IDC_SIZEWE), Qt::SizeHorCursor},
        {LoadCursorW(nullptr, IDC_SIZENS), Qt::SizeVerCursor},
        {LoadCursorW(nullptr, IDC_NO), Qt::ForbiddenCursor},
        {LoadCursorW(nullptr, IDC_SIZEALL), Qt::SizeAllCursor},
        {LoadCursorW(reinterpret_cast<HINSTANCE>(1), MAKEINTRESOURCEW(18000)), Qt::ArrowCursor},
        {nullptr, Qt::ArrowCursor},
    };
    for (const auto& c : cases)
        EXPECT_EQ(platform::QtCursorShapeOf(c.cursor), c.shape);
}

} // namespace
