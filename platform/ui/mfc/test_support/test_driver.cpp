#include "platform/ui/mfc/test_support/test_driver.h"

#include "platform/ui/core/control_styles.h"
#include "platform/ui/core/dialog.h"
#include "platform/ui/core/input_state.h"
#include "platform/ui/core/menu.h"
#include "platform/ui/core/message_ids.h"
#include "platform/ui/core/message_queue.h"
#include "platform/ui/core/painting.h"
#include "platform/ui/core/test_support/sample_resources.h"
#include "platform/ui/core/window_tree.h"
#include "platform/ui/mfc/cwin_app.h"
#include "platform/ui/mfc/cwnd.h"
#include "platform/ui/mfc/standard_controls.h"

#include <stdexcept>

namespace platform::testing {

namespace {

// More messages than any test's work: the queue is not running dry.
constexpr int MostMessagesUntilIdle = 100000;

LPARAM PointParameter(POINT point) {
    return MAKELPARAM(static_cast<WORD>(point.x), static_cast<WORD>(point.y));
}

POINT CentreOf(HWND window) {
    RECT client{};
    GetClientRect(window, &client);
    return POINT{client.right / 2, client.bottom / 2};
}

// As the loop that would take the message: the innermost modal loop, or the application.
BOOL PreTranslate(MSG& message) {
    if (platform::InModalLoop())
        return platform::PreTranslateInInnermostModalLoop(message) ? TRUE : FALSE;
    if (CWinApp* app = AfxGetApp())
        return app->PreTranslateMessage(&message);
    return CWnd::WalkPreTranslateTree(nullptr, &message);
}

} // namespace

TestDriver::TestDriver(std::uint64_t startMilliseconds)
    : clock_(startMilliseconds), clockInUse_(clock_) {
    RegisterStandardControls();
    UseRepositoryResources();
    SetDialogBaseUnits(6, 13);
    watcher_ = AddModalWatcher([this](HWND dialog) { OnModalDialog(dialog); });
    SetPopupMenuChooser([this](HMENU, POINT, HWND) -> UINT {
        if (popupScripts_.empty()) {
            ++unexpectedPopups_;
            return 0;
        }
        const UINT command = popupScripts_.front();
        popupScripts_.pop_front();
        return command;
    });
}

TestDriver::~TestDriver() {
    SetPopupMenuChooser(nullptr);
    RemoveModalWatcher(watcher_);
}

void TestDriver::AdvanceClock(std::uint64_t milliseconds) {
    clock_.Advance(milliseconds);
    RunUntilIdle();
}

int TestDriver::RunUntilIdle() {
    int handled = 0;
    MSG message{};
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
        if (message.message == WM_QUIT) {
            PostQuitMessage(static_cast<int>(message.wParam));
            break;
        }
        if (++handled > MostMessagesUntilIdle)
            throw std::runtime_error("the message queue does not run dry");
        if (PreTranslate(message))
            continue;
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
    CWnd::DeleteTempMap();
    return handled;
}

bool TestDriver::Mouse(HWND window, POINT client, const std::vector<UINT>& messages) {
    if (!IsWindowVisible(window) || !IsWindowEnabled(window))
        return false;
    MoveMouse(window, client);
    for (UINT number : messages) {
        // A window holding the capture gets the mouse wherever it is.
        HWND target = GetCapture() != nullptr ? GetCapture() : window;
        POINT point = client;
        MapWindowPoints(window, target, &point, 1);
        const bool left = number == WM_LBUTTONDOWN || number == WM_LBUTTONDBLCLK;
        const bool right = number == WM_RBUTTONDOWN;
        PostMessageW(target, number, left ? MK_LBUTTON : right ? MK_RBUTTON : 0,
                     PointParameter(point));
        RunUntilIdle();
    }
    return true;
}

bool TestDriver::Click(HWND window) {
    return Click(window, CentreOf(window));
}

bool TestDriver::Click(HWND window, POINT client) {
    return Mouse(window, client, {WM_LBUTTONDOWN, WM_LBUTTONUP});
}

bool TestDriver::DoubleClick(HWND window) {
    return Mouse(window, CentreOf(window),
                 {WM_LBUTTONDOWN, WM_LBUTTONUP, WM_LBUTTONDBLCLK, WM_LBUTTONUP});
}

bool TestDriver::RightClick(HWND window) {
    return RightClick(window, CentreOf(window));
}

bool TestDriver::RightClick(HWND window, POINT client) {
    return Mouse(window, client, {WM_RBUTTONDOWN, WM_RBUTTONUP});
}

bool TestDriver::ClickItem(HWND dialog, int id) {
    HWND item = GetDlgItem(dialog, id);
    return item != nullptr && Click(item);
}

void TestDriver::MoveMouse(HWND window, POINT client) {
    POINT screen = client;
    ClientToScreen(window, &screen);
    SetCursorPos(screen.x, screen.y);
    MouseMovedOver(window);
    PostMessageW(window, WM_MOUSEMOVE, 0, PointParameter(client));
    RunUntilIdle();
}

void TestDriver::TypeText(const std::u16string& text, HWND window) {
    for (char16_t character : text) {
        HWND target = window != nullptr ? window : GetFocus();
        if (target == nullptr)
            return;
        const UINT key = character >= u'a' && character <= u'z' ? character - 0x20 : character;
        PostMessageW(target, WM_KEYDOWN, key, 1);
        PostMessageW(target, WM_CHAR, character, 1);
        PostMessageW(target, WM_KEYUP, key, 1);
        RunUntilIdle();
    }
}

void TestDriver::PressKey(UINT virtualKey, HWND window) {
    HWND target = window != nullptr ? window : GetFocus();
    if (target == nullptr)
        return;
    PostMessageW(target, WM_KEYDOWN, virtualKey, 1);
    PostMessageW(target, WM_KEYUP, virtualKey, 1);
    RunUntilIdle();
}

void TestDriver::WhenDialogAppears(int templateId, int buttonId) {
    WhenDialogAppears(templateId, [buttonId](HWND dialog) {
        HWND button = GetDlgItem(dialog, buttonId);
        if (button == nullptr) {
            EndDialog(dialog, -1);
            return;
        }
        // Posted, so the dialog's own loop handles the click.
        const POINT centre = CentreOf(button);
        PostMessageW(button, WM_LBUTTONDOWN, MK_LBUTTON, PointParameter(centre));
        PostMessageW(button, WM_LBUTTONUP, 0, PointParameter(centre));
    });
}

void TestDriver::WhenDialogAppears(int templateId, std::function<void(HWND dialog)> action) {
    dialogScripts_.push_back(DialogScript{templateId, std::move(action)});
}

void TestDriver::WhenPopupMenuAppears(UINT command) {
    popupScripts_.push_back(command);
}

void TestDriver::OnModalDialog(HWND dialog) {
    const int templateId = DialogTemplateIdOf(dialog);
    dialogsShown_.push_back(templateId);
    if (dialogScripts_.empty() || dialogScripts_.front().templateId != templateId) {
        unexpectedDialogs_.push_back(templateId);
        EndDialog(dialog, IDCANCEL);
        return;
    }
    const auto action = std::move(dialogScripts_.front().action);
    dialogScripts_.pop_front();
    action(dialog);
}

} // namespace platform::testing
