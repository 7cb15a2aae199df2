#pragma once

// Drives the window layer the way a user would, headless: clicks and keys are
// posted as the system posts them and handled at once, time moves only when
// the test moves it (a manual clock is in place for the driver's life), and
// modal dialogs and popup menus are answered by script. A modal dialog or a
// popup without a script is dismissed (IDCANCEL, no command) and recorded, so
// a test never hangs in a modal loop.

#include "platform/ui/core/clock.h"
#include "platform/ui/core/window_types.h"

#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <vector>

namespace platform::testing {

class WindowDriver {
public:
    // Registers the standard controls, points the layer at the repository's
    // resources and fixes the dialog base units (6 by 13 pixels).
    explicit WindowDriver(std::uint64_t startMilliseconds = 0);
    virtual ~WindowDriver();
    WindowDriver(const WindowDriver&) = delete;
    WindowDriver& operator=(const WindowDriver&) = delete;

    ManualClock& Clock() { return clock_; }
    // Moves time on and handles what came due.
    void AdvanceClock(std::uint64_t milliseconds);
    // Handles every message waiting (due timers and paints included), each
    // offered to PreTranslate first; answers how many. Throws
    // std::runtime_error when the queue does not run dry.
    int RunUntilIdle();

    // Mouse input at the centre of a window, or at a point of its client area.
    // Answers false (and posts nothing) for a hidden or disabled window, which
    // a user could not click.
    bool Click(HWND window);
    bool Click(HWND window, POINT client);
    bool DoubleClick(HWND window);
    bool RightClick(HWND window);
    bool RightClick(HWND window, POINT client);
    // Clicks a dialog's control by id.
    bool ClickItem(HWND dialog, int id);
    // Moves the mouse over a window (WM_SETCURSOR unless a window holds the
    // capture, then WM_MOUSEMOVE; ends mouse tracking of another).
    void MoveMouse(HWND window, POINT client);

    // Key presses to the focused window (or `window`): WM_KEYDOWN with the
    // key that types the character on a US keyboard (VK_PACKET beyond it),
    // WM_CHAR, WM_KEYUP.
    void TypeText(const std::u16string& text, HWND window = nullptr);
    void PressKey(UINT virtualKey, HWND window = nullptr);
    // PressKey with Ctrl or Shift held (their WM_KEYDOWN before, WM_KEYUP after).
    void PressKeyWith(UINT modifier, UINT virtualKey, HWND window = nullptr);
    // Characters an input method commits (WM_IME_CHAR), one message each.
    void CommitComposition(const std::u16string& text, HWND window = nullptr);

    // Modal scripts, answered in the order given.
    void WhenDialogAppears(int templateId, int buttonId);
    void WhenDialogAppears(int templateId, std::function<void(HWND dialog)> action);
    // Popup menu scripts: the command picked from the next popup (0 dismisses it).
    void WhenPopupMenuAppears(UINT command);

    // Template ids of the modal dialogs that appeared, in order.
    const std::vector<int>& DialogsShown() const { return dialogsShown_; }
    // Those that appeared without a script (and were cancelled).
    const std::vector<int>& UnexpectedDialogs() const { return unexpectedDialogs_; }
    int UnexpectedPopupMenus() const { return unexpectedPopups_; }

protected:
    // Offered each message before it is dispatched; true when it was handled.
    // By default the innermost modal loop's pre-translation.
    virtual bool PreTranslate(MSG& message);
    // After each run of the queue.
    virtual void AfterIdle() {}

private:
    struct DialogScript {
        int templateId;
        std::function<void(HWND)> action;
    };

    bool Mouse(HWND window, POINT client, const std::vector<UINT>& messages);
    void OnModalDialog(HWND dialog);

    ManualClock clock_;
    ScopedClock clockInUse_;
    int watcher_ = 0;
    std::deque<DialogScript> dialogScripts_;
    std::deque<UINT> popupScripts_;
    std::vector<int> dialogsShown_;
    std::vector<int> unexpectedDialogs_;
    int unexpectedPopups_ = 0;
    // A click under way whose press started a window drag: its release goes to the
    // drag at once (the drag waits for it), not after the press was handled.
    bool clickUnderWay_ = false;
    bool releaseTakenByDrag_ = false;
};

} // namespace platform::testing
