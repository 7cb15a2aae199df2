#pragma once

// What windows ask of the application object without knowing its class: the
// main window, and the wait that runs (WM_SETCURSOR). The application object
// defines both.

class CWnd;

class CWaitCursorHost {
public:
    // How many waits are running.
    virtual int WaitCursorDepth() const = 0;
    // Shows the wait cursor again, through the application's DoWaitCursor.
    virtual void RestoreWaitCursor() = 0;

protected:
    ~CWaitCursorHost() = default;
};

// The application object, nullptr while there is none.
CWaitCursorHost* AfxGetWaitCursorHost();
CWnd* AfxGetMainWnd();
