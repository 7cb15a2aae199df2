/*
 * Makes a visible top-level window that serves as the parent of controls under test, and records
 * the commands and notifications that reach it. Each message passes through CWnd::OnWndMsg first;
 * what that leaves unhandled is recorded and still reported as unhandled. The free functions
 * capture a window's drawing and pick the calls of one function out of it.
 */
#include "platform/ui/kits/test_support/kit_frame.h"

#include "platform/ui/core/message_ids.h"
#include "platform/ui/core/message_queue.h"
#include "platform/ui/core/window.h"

namespace platform::testing {
namespace {

void RegisterFrameClass() {
    // A static local runs the registration once however many frames are made; registering the same
    // class name again would fail.
    static const bool registered = [] {
        WNDCLASSEXW description{};
        description.cbSize = sizeof(description);
        description.lpfnWndProc = DefWindowProcW;
        description.lpszClassName = u"KitTestFrame";
        return RegisterClassExW(&description) != 0;
    }();
    (void)registered;
}

} // namespace

KitFrame::KitFrame() {
    RegisterFrameClass();
    CreateEx(0, u"KitTestFrame", u"Frame", WS_OVERLAPPEDWINDOW | WS_VISIBLE, RECT{0, 0, 500, 400}, nullptr, 0);
}

KitFrame::~KitFrame() {
    // Destroying the window here, and not in the base destructor, means messages sent during
    // destruction still find a whole KitFrame.
    DestroyWindow();
}

BOOL KitFrame::OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) {
    const BOOL handled = CWnd::OnWndMsg(message, wParam, lParam, result);
    // Only what no child took for itself (reflection) reaches the record.
    if (handled)
        return handled;
    if (message == WM_COMMAND)
        notices.push_back(Notice{message, LOWORD(wParam), HIWORD(wParam), lParam});
    if (message == WM_NOTIFY && lParam != 0) {
        auto& header = *reinterpret_cast<NMHDR*>(lParam);
        if (onNotify)
            onNotify(header);
        // The lParam points at the sender's structure, so treat the recorded copy as a plain value
        // once the notification has returned.
        notices.push_back(Notice{message, static_cast<UINT>(header.idFrom), header.code, lParam});
    }
    return FALSE;
}

DrawLog PrintClient(HWND window) {
    RecordingDc dc;
    SendMessageW(window, WM_PRINTCLIENT, reinterpret_cast<WPARAM>(dc.Handle()), PRF_CLIENT);
    return dc.Calls();
}

std::vector<DrawCall> CallsOf(const DrawLog& log, const std::string& function) {
    std::vector<DrawCall> calls;
    for (const DrawCall& call : log) {
        if (call.function == function)
            calls.push_back(call);
    }
    return calls;
}

} // namespace platform::testing
