/*
 * Gives tests a window whose procedure logs each message, then lets the test's handler answer it
 * or passes it to DefWindowProcW. The log travels as the creation parameter and is kept in the
 * window's user data from WM_NCCREATE on. Windows on several threads may share a log, so its list
 * is guarded by a mutex and read through copies.
 */
#include "platform/ui/core/test_support/recording_window.h"

#include "platform/ui/core/message_ids.h"
#include "platform/ui/core/message_queue.h"
#include "platform/ui/core/painting.h"
#include "platform/ui/core/window.h"
#include "platform/ui/core/window_tree.h"
#include "platform/win32/threads.h"

namespace platform::testing {

namespace {

LRESULT RecordingProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_NCCREATE) {
        const auto* creation = reinterpret_cast<const CREATESTRUCTW*>(lParam);
        SetWindowLongPtrW(window, GWLP_USERDATA,
                          reinterpret_cast<LONG_PTR>(creation->lpCreateParams));
    }
    // Null until WM_NCCREATE has stored the log, so an earlier message, such as the
    // WM_GETMINMAXINFO of creation, is answered by default and not recorded.
    auto* log = reinterpret_cast<MessageLog*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    if (log == nullptr)
        return DefWindowProcW(window, message, wParam, lParam);
    // Recorded before the handler runs, so messages the handler sends come later in the log. Add
    // has released the mutex by then, which lets the handler read the log itself.
    log->Add(ReceivedMessage{window, message, wParam, lParam, GetCurrentThreadId()});
    if (log->handler) {
        if (std::optional<LRESULT> answer = log->handler(window, message, wParam, lParam))
            return *answer;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

} // namespace

void MessageLog::Add(const ReceivedMessage& message) {
    std::lock_guard lock(mutex_);
    messages_.push_back(message);
}

std::vector<ReceivedMessage> MessageLog::Messages() const {
    std::lock_guard lock(mutex_);
    return messages_;
}

std::vector<UINT> MessageLog::Numbers() const {
    std::lock_guard lock(mutex_);
    std::vector<UINT> numbers;
    for (const auto& message : messages_)
        numbers.push_back(message.message);
    return numbers;
}

std::vector<WPARAM> MessageLog::ParametersOf(UINT number) const {
    std::lock_guard lock(mutex_);
    std::vector<WPARAM> parameters;
    for (const auto& message : messages_) {
        if (message.message == number)
            parameters.push_back(message.wParam);
    }
    return parameters;
}

void MessageLog::Clear() {
    std::lock_guard lock(mutex_);
    messages_.clear();
}

void RegisterRecordingWindowClass() {
    // The static initialiser runs once even with several threads calling, so the class is not
    // registered twice.
    static const ATOM atom = [] {
        WNDCLASSEXW description{};
        description.cbSize = sizeof(description);
        description.lpfnWndProc = RecordingProcedure;
        // Room for two LONG_PTR values, at indexes 0 and sizeof(LONG_PTR).
        description.cbWndExtra = 2 * sizeof(LONG_PTR);
        description.lpszClassName = RecordingWindowClass;
        return RegisterClassExW(&description);
    }();
    (void)atom;
}

HWND CreateRecordingWindow(MessageLog& log, HWND parent, DWORD style, LPCWSTR title) {
    RegisterRecordingWindowClass();
    return CreateWindowExW(0, RecordingWindowClass, title, style, 0, 0, 100, 100, parent, nullptr,
                           nullptr, &log);
}

void DrainThreadQueue() {
    MSG message{};
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
        // WM_PAINT stays until its window is validated.
        if (message.message == WM_PAINT)
            ValidateRect(message.hwnd, nullptr);
    }
}

std::vector<RECT> ItemPlaces(HWND dialog, const std::vector<int>& ids) {
    RECT frame{};
    GetWindowRect(dialog, &frame);
    std::vector<RECT> places;
    for (int id : ids) {
        RECT place{};
        GetWindowRect(GetDlgItem(dialog, id), &place);
        // Both rectangles are in screen coordinates; taking off the frame's corner makes the
        // result independent of where the dialog stands. An item at left 60 in a dialog at left 50
        // gives 10.
        places.push_back(RECT{place.left - frame.left, place.top - frame.top, place.right - frame.left,
                              place.bottom - frame.top});
    }
    return places;
}

} // namespace platform::testing
