/*
 * Plays a user's input into the message queue and runs the queue on the calling thread until it is
 * empty. Mouse and keyboard methods post messages and then call RunUntilIdle, so their effects are
 * visible when they return. Modal dialogs, popup menus and window drags would wait for input
 * inside a dispatch; callbacks installed by the constructor answer them from script queues or by
 * posting the missing release. The destructor takes those callbacks out again.
 */
#include "platform/ui/controls/test_support/window_driver.h"

#include "platform/ui/core/control_styles.h"
#include "platform/ui/core/cursors.h"
#include "platform/ui/core/dialog.h"
#include "platform/ui/core/input_state.h"
#include "platform/ui/core/menu.h"
#include "platform/ui/core/message_ids.h"
#include "platform/ui/core/message_queue.h"
#include "platform/ui/core/painting.h"
#include "platform/ui/core/test_support/sample_resources.h"
#include "platform/ui/core/window_drag.h"
#include "platform/ui/core/window_tree.h"
#include "platform/ui/controls/control_messages.h"
#include "platform/ui/controls/standard_controls.h"

#include <stdexcept>
#include <string_view>

namespace platform::testing {

namespace {

// More messages than any test's work: the queue is not running dry.
constexpr int MostMessagesUntilIdle = 100000;

// Packs both coordinates as 16-bit words. A negative one keeps its low bits, so -1 travels as
// 0xFFFF and reads back as -1 when taken as signed.
LPARAM PointParameter(POINT point) {
    return MAKELPARAM(static_cast<WORD>(point.x), static_cast<WORD>(point.y));
}

// A client rectangle starts at 0, 0, so right and bottom are its size: 150 by 24 gives the point
// 75, 12.
POINT CentreOf(HWND window) {
    RECT client{};
    GetClientRect(window, &client);
    return POINT{client.right / 2, client.bottom / 2};
}

constexpr UINT VK_PACKET = 0xE7;

// The key that types a character on a US keyboard, so that typing "." does not
// press VK_DELETE (0x2E) nor "%" VK_LEFT (0x25).
UINT KeyOf(char16_t character) {
    // Letter keys have the codes of the capitals: 'a' is 0x61 and its key 0x41.
    if (character >= u'a' && character <= u'z')
        return character - 0x20;
    if ((character >= u'A' && character <= u'Z') || (character >= u'0' && character <= u'9'))
        return character;
    switch (character) {
    case u' ':
        return VK_SPACE;
    case u'\b':
        return VK_BACK;
    case u'\t':
        return VK_TAB;
    case u'\r':
    case u'\n':
        return VK_RETURN;
    case 0x1B:
        return VK_ESCAPE;
    default:
        break;
    }
    // Shifted digits, then the punctuation keys.
    static constexpr std::u16string_view shiftedDigits = u")!@#$%^&*(";
    // The position in the string is the digit on the same key: '%' is at index 5, so it gives the
    // key '5'.
    if (const auto digit = shiftedDigits.find(character); digit != std::u16string_view::npos)
        return u'0' + static_cast<UINT>(digit);
    struct Punctuation {
        std::u16string_view characters;
        UINT key;
    };
    // Each entry pairs the plain and the shifted character of one key, so ';' and ':' both give
    // 0xBA.
    static constexpr Punctuation keys[] = {
        {u";:", 0xBA}, {u"=+", 0xBB}, {u",<", 0xBC}, {u"-_", 0xBD}, {u".>", 0xBE}, {u"/?", 0xBF},
        {u"`~", 0xC0}, {u"[{", 0xDB}, {u"\\|", 0xDC}, {u"]}", 0xDD}, {u"'\"", 0xDE},
    };
    for (const auto& entry : keys) {
        if (entry.characters.find(character) != std::u16string_view::npos)
            return entry.key;
    }
    return VK_PACKET;
}

} // namespace

// clock_ must stay declared before clockInUse_, since members are initialised in that order and
// the second takes the first. The callbacks capture this driver, which is why it can't be copied
// and must remove them when it ends.
WindowDriver::WindowDriver(std::uint64_t startMilliseconds)
    : clock_(startMilliseconds), clockInUse_(clock_) {
    RegisterStandardControls();
    UseRepositoryResources();
    SetDialogBaseUnits(6, 13);
    watcher_ = AddModalWatcher([this](HWND dialog) { OnModalDialog(dialog); });
    SetDragStartWatcher([this](HWND window) {
        // Only a left click in progress is helped, and once per press; a drag started in any other
        // way gets no release from here.
        if (!clickUnderWay_ || releaseTakenByDrag_)
            return;
        releaseTakenByDrag_ = true;
        PostMessageW(window, WM_LBUTTONUP, 0, 0);
    });
    SetPopupMenuChooser([this](HMENU, POINT, HWND) -> UINT {
        if (popupScripts_.empty()) {
            // Counted, and answered with 0 as if the user had dismissed the menu.
            ++unexpectedPopups_;
            return 0;
        }
        const UINT command = popupScripts_.front();
        popupScripts_.pop_front();
        return command;
    });
}

// The callbacks go first, while the members they use still exist.
WindowDriver::~WindowDriver() {
    SetDragStartWatcher(nullptr);
    SetPopupMenuChooser(nullptr);
    RemoveModalWatcher(watcher_);
}

void WindowDriver::AdvanceClock(std::uint64_t milliseconds) {
    clock_.Advance(milliseconds);
    // The clock moves before the queue runs, so that timers now due are found waiting.
    RunUntilIdle();
}

int WindowDriver::RunUntilIdle() {
    int handled = 0;
    MSG message{};
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
        if (message.message == WM_QUIT) {
            // Peeking has removed the quit message, so it is posted again with its exit code for
            // an outer loop to see. This run stops there without counting it.
            PostQuitMessage(static_cast<int>(message.wParam));
            break;
        }
        // A message that keeps causing another would loop forever; the count turns that into an
        // exception.
        if (++handled > MostMessagesUntilIdle)
            throw std::runtime_error("the message queue does not run dry");
        // A message taken here must not be dispatched as well, or it would be handled twice. It
        // still counts as handled.
        if (PreTranslate(message))
            continue;
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
    AfterIdle();
    return handled;
}

bool WindowDriver::Mouse(HWND window, POINT client, const std::vector<UINT>& messages) {
    if (!IsWindowVisible(window) || !IsWindowEnabled(window))
        return false;
    MoveMouse(window, client);
    // Set after the move has been handled, so a drag begun by the move itself is not given a
    // release. A lone press, or a right click, does not count as a click under way.
    clickUnderWay_ = messages.size() > 1 && messages.front() == WM_LBUTTONDOWN;
    releaseTakenByDrag_ = false;
    for (UINT number : messages) {
        // The drag already got this release, so posting it again would deliver two. Clearing the
        // flag lets the second press of a double click start a drag with a release of its own.
        if (number == WM_LBUTTONUP && releaseTakenByDrag_) {
            releaseTakenByDrag_ = false;
            continue;
        }
        // A window holding the capture gets the mouse wherever it is.
        HWND target = GetCapture() != nullptr ? GetCapture() : window;
        SetCursorForMouse(window, HTCLIENT, number);
        POINT point = client;
        // Mapped from the original point each time, as the target may differ between messages.
        MapWindowPoints(window, target, &point, 1);
        const bool left = number == WM_LBUTTONDOWN || number == WM_LBUTTONDBLCLK;
        const bool right = number == WM_RBUTTONDOWN;
        // wParam tells which buttons are down, so releases carry 0.
        PostMessageW(target, number, left ? MK_LBUTTON : right ? MK_RBUTTON : 0,
                     PointParameter(point));
        RunUntilIdle();
    }
    clickUnderWay_ = false;
    return true;
}

bool WindowDriver::Click(HWND window) {
    return Click(window, CentreOf(window));
}

bool WindowDriver::Click(HWND window, POINT client) {
    return Mouse(window, client, {WM_LBUTTONDOWN, WM_LBUTTONUP});
}

bool WindowDriver::DoubleClick(HWND window) {
    // The second press is posted outright as WM_LBUTTONDBLCLK, so no double-click time has to be
    // met.
    return Mouse(window, CentreOf(window),
                 {WM_LBUTTONDOWN, WM_LBUTTONUP, WM_LBUTTONDBLCLK, WM_LBUTTONUP});
}

bool WindowDriver::RightClick(HWND window) {
    return RightClick(window, CentreOf(window));
}

bool WindowDriver::RightClick(HWND window, POINT client) {
    return Mouse(window, client, {WM_RBUTTONDOWN, WM_RBUTTONUP});
}

bool WindowDriver::ClickItem(HWND dialog, int id) {
    HWND item = GetDlgItem(dialog, id);
    // A missing control answers false, just like one that is hidden or disabled.
    return item != nullptr && Click(item);
}

void WindowDriver::MoveMouse(HWND window, POINT client) {
    POINT screen = client;
    ClientToScreen(window, &screen);
    // The cursor is placed before any message goes out, so a handler that asks for its position
    // gets the new one.
    SetCursorPos(screen.x, screen.y);
    MouseMovedOver(window);
    SetCursorForMouse(window, HTCLIENT, WM_MOUSEMOVE);
    PostMessageW(window, WM_MOUSEMOVE, 0, PointParameter(client));
    RunUntilIdle();
}

void WindowDriver::TypeText(const std::u16string& text, HWND window) {
    for (char16_t character : text) {
        // Without a given window the focus is looked up for each character, since handling one may
        // move it. If no window has the focus, typing stops and the characters before stay typed.
        HWND target = window != nullptr ? window : GetFocus();
        if (target == nullptr)
            return;
        const UINT key = KeyOf(character);
        // The last argument is the repeat count in lParam: one press.
        PostMessageW(target, WM_KEYDOWN, key, 1);
        PostMessageW(target, WM_CHAR, character, 1);
        PostMessageW(target, WM_KEYUP, key, 1);
        RunUntilIdle();
    }
}

void WindowDriver::PressKey(UINT virtualKey, HWND window) {
    HWND target = window != nullptr ? window : GetFocus();
    if (target == nullptr)
        return;
    // Both messages are queued before either is handled, so the release reaches the same window
    // even if the press moves the focus.
    PostMessageW(target, WM_KEYDOWN, virtualKey, 1);
    PostMessageW(target, WM_KEYUP, virtualKey, 1);
    RunUntilIdle();
}

void WindowDriver::PressKeyWith(UINT modifier, UINT virtualKey, HWND window) {
    HWND target = window != nullptr ? window : GetFocus();
    if (target == nullptr)
        return;
    // The modifier encloses the key: for Ctrl+A, Ctrl goes down, A goes down and up, then Ctrl
    // goes up.
    PostMessageW(target, WM_KEYDOWN, modifier, 1);
    PostMessageW(target, WM_KEYDOWN, virtualKey, 1);
    PostMessageW(target, WM_KEYUP, virtualKey, 1);
    PostMessageW(target, WM_KEYUP, modifier, 1);
    RunUntilIdle();
}

void WindowDriver::CommitComposition(const std::u16string& text, HWND window) {
    HWND target = window != nullptr ? window : GetFocus();
    if (target == nullptr)
        return;
    // One message per UTF-16 unit, so a character beyond the basic plane arrives as two.
    for (char16_t character : text)
        PostMessageW(target, WM_IME_CHAR, character, 1);
    RunUntilIdle();
}

bool WindowDriver::PreTranslate(MSG& message) {
    // Outside a modal loop this answers false, and RunUntilIdle dispatches the message as usual.
    return platform::InModalLoop() && platform::PreTranslateInInnermostModalLoop(message);
}

void WindowDriver::WhenDialogAppears(int templateId, int buttonId) {
    WhenDialogAppears(templateId, [buttonId](HWND dialog) {
        HWND button = GetDlgItem(dialog, buttonId);
        if (button == nullptr) {
            // With no button to press the dialog would wait forever, so it is ended with -1.
            EndDialog(dialog, -1);
            return;
        }
        // Posted, so the dialog's own loop handles the click.
        const POINT centre = CentreOf(button);
        PostMessageW(button, WM_LBUTTONDOWN, MK_LBUTTON, PointParameter(centre));
        PostMessageW(button, WM_LBUTTONUP, 0, PointParameter(centre));
    });
}

void WindowDriver::WhenDialogAppears(int templateId, std::function<void(HWND dialog)> action) {
    dialogScripts_.push_back(DialogScript{templateId, std::move(action)});
}

void WindowDriver::WhenPopupMenuAppears(UINT command) {
    popupScripts_.push_back(command);
}

void WindowDriver::OnModalDialog(HWND dialog) {
    const int templateId = DialogTemplateIdOf(dialog);
    dialogsShown_.push_back(templateId);
    // Only the front script is compared. With scripts for templates 5 and 7, a dialog 7 that
    // appears first is cancelled as unexpected, and script 5 stays at the front.
    if (dialogScripts_.empty() || dialogScripts_.front().templateId != templateId) {
        unexpectedDialogs_.push_back(templateId);
        EndDialog(dialog, IDCANCEL);
        return;
    }
    // Taken off the queue before it runs, because the action may open another dialog, which comes
    // back here and must find the next script.
    const auto action = std::move(dialogScripts_.front().action);
    dialogScripts_.pop_front();
    action(dialog);
}

} // namespace platform::testing
