#pragma once

// The MFC shape of the application object: one per process, with the main
// window, the message pump with idle processing, and the wait cursor.

#include "platform/ui/core/window_types.h"
#include "platform/ui/mfc/app_access.h"

class CWnd;

class CWinApp : public CWaitCursorHost {
public:
    CWinApp();
    virtual ~CWinApp();
    CWinApp(const CWinApp&) = delete;
    CWinApp& operator=(const CWinApp&) = delete;

    virtual BOOL InitInstance() { return TRUE; }
    virtual int ExitInstance() { return exitCode_; }
    // Pumps until WM_QUIT, calling OnIdle whenever the queue runs dry; answers ExitInstance.
    virtual int Run();
    // Answers TRUE to be called again before the next message.
    virtual BOOL OnIdle(LONG count);
    // Offers a message to its window and the window's parents.
    virtual BOOL PreTranslateMessage(MSG* message);
    // Takes one message and handles it; FALSE on WM_QUIT.
    BOOL PumpMessage();

    void BeginWaitCursor();
    void EndWaitCursor();
    // Shows the wait cursor again (after something changed it) while a wait runs.
    void RestoreWaitCursor() override;
    // 1 begins a wait, -1 ends one, 0 shows the wait cursor again. The first
    // wait keeps the cursor it replaces, which comes back when the last ends;
    // meanwhile windows leave the cursor alone (WM_SETCURSOR).
    virtual void DoWaitCursor(int code);
    // How many waits are running.
    int WaitCursorDepth() const override { return m_nWaitCursorCount; }

    CWnd* m_pMainWnd = nullptr;
    // The caption of AfxMessageBox boxes.
    LPCWSTR m_pszAppName = nullptr;

private:
    int m_nWaitCursorCount = 0;
    HCURSOR m_hcurWaitCursorRestore = nullptr;
    int exitCode_ = 0;
};

CWinApp* AfxGetApp();
// A message box over the main window, captioned with the application's name.
int AfxMessageBox(LPCWSTR text, UINT type = 0);

// Shows the wait cursor for the life of a scope.
class CWaitCursor {
public:
    CWaitCursor();
    ~CWaitCursor();
    CWaitCursor(const CWaitCursor&) = delete;
    CWaitCursor& operator=(const CWaitCursor&) = delete;
    void Restore();
};
