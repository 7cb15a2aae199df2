/*
 * Runs the application's message loop and keeps the process's current application object. Run
 * alternates between idle work and PumpMessage, which offers a message to the windows'
 * PreTranslateMessage before dispatching it. The free functions and CWaitCursor look the
 * application up when they are called and cope with there being none.
 */
#include "platform/ui/mfc/cwin_app.h"

#include "platform/ui/core/cursors.h"
#include "platform/ui/core/message_box.h"
#include "platform/ui/core/message_ids.h"
#include "platform/ui/core/message_queue.h"
#include "platform/ui/mfc/cimage_list.h"
#include "platform/ui/mfc/cwnd.h"
#include "platform/ui/mfc/standard_controls.h"

#include <atomic>

namespace {

std::atomic<CWinApp*> theApp{nullptr};

} // namespace

CWinApp::CWinApp() {
    theApp.store(this);
    platform::RegisterStandardControls();
}

// Clears the pointer only if it still names this object, so an older application going away leaves
// a newer one registered.
CWinApp::~CWinApp() {
    CWinApp* self = this;
    theApp.compare_exchange_strong(self, nullptr);
}

BOOL CWinApp::PreTranslateMessage(MSG* message) {
    return CWnd::WalkPreTranslateTree(nullptr, message);
}

BOOL CWinApp::PumpMessage() {
    MSG message{};
    const BOOL got = GetMessageW(&message, nullptr, 0, 0);
    if (got == 0) {
        // WM_QUIT carries the exit code in wParam; ExitInstance answers it by default.
        exitCode_ = static_cast<int>(message.wParam);
        return FALSE;
    }
    // GetMessageW answers -1 on an error, not a quit, so the loop goes on.
    if (got < 0)
        return TRUE;
    if (!PreTranslateMessage(&message)) {
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
    return TRUE;
}

int CWinApp::Run() {
    for (;;) {
        LONG idleCount = 0;
        MSG waiting{};
        // Peeking leaves the message in the queue for PumpMessage. Once OnIdle answers FALSE,
        // PumpMessage blocks until something arrives, and the idle count starts again at 0 after
        // it.
        while (!PeekMessageW(&waiting, nullptr, 0, 0, PM_NOREMOVE) && OnIdle(idleCount++)) {
        }
        if (!PumpMessage())
            return ExitInstance();
    }
}

BOOL CWinApp::OnIdle(LONG count) {
    // Temporary window objects made while handling messages go when the queue is dry.
    if (count == 0) {
        CWnd::DeleteTempMap();
        CImageList::DeleteTempMap();
    }
    return FALSE;
}

void CWinApp::BeginWaitCursor() {
    DoWaitCursor(1);
}

void CWinApp::EndWaitCursor() {
    DoWaitCursor(-1);
}

void CWinApp::RestoreWaitCursor() {
    DoWaitCursor(0);
}

void CWinApp::DoWaitCursor(int code) {
    // The count goes up on each begin, but only the step from 0 to 1 saves the old cursor. For
    // begin, begin, end, end it runs 1, 2, 1, 0: the second begin falls through to the last line,
    // and only the last end restores.
    if (code > 0 && m_nWaitCursorCount++ == 0) {
        m_hcurWaitCursorRestore = ::SetCursor(LoadCursorW(nullptr, IDC_WAIT));
        return;
    }
    if (code < 0) {
        if (m_nWaitCursorCount == 0 || --m_nWaitCursorCount > 0)
            return;
        ::SetCursor(m_hcurWaitCursorRestore);
        return;
    }
    if (m_nWaitCursorCount > 0)
        ::SetCursor(LoadCursorW(nullptr, IDC_WAIT));
}

CWinApp* AfxGetApp() {
    return theApp.load();
}

CWaitCursorHost* AfxGetWaitCursorHost() {
    return AfxGetApp();
}

CWnd* AfxGetMainWnd() {
    CWinApp* app = AfxGetApp();
    return app != nullptr ? app->m_pMainWnd : nullptr;
}

int AfxMessageBox(LPCWSTR text, UINT type) {
    CWinApp* app = AfxGetApp();
    CWnd* main = AfxGetMainWnd();
    return MessageBoxW(main != nullptr ? main->m_hWnd : nullptr, text,
                       app != nullptr ? app->m_pszAppName : nullptr, type);
}

CWaitCursor::CWaitCursor() {
    if (CWinApp* app = AfxGetApp())
        app->BeginWaitCursor();
}

void CWaitCursor::Restore() {
    if (CWinApp* app = AfxGetApp())
        app->RestoreWaitCursor();
}

CWaitCursor::~CWaitCursor() {
    if (CWinApp* app = AfxGetApp())
        app->EndWaitCursor();
}
