#pragma once

// Test windows whose procedure records every message it gets and can be told
// how to answer, from any thread.

#include "platform/ui/core/window_types.h"

#include <functional>
#include <mutex>
#include <optional>
#include <vector>

namespace platform::testing {

struct ReceivedMessage {
    HWND window;
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
    DWORD threadId;
};

class MessageLog {
public:
    // Answers a message, or nullopt to leave it to DefWindowProcW. Set before messages arrive.
    std::function<std::optional<LRESULT>(HWND, UINT, WPARAM, LPARAM)> handler;

    void Add(const ReceivedMessage& message);
    std::vector<ReceivedMessage> Messages() const;
    // The message numbers, in the order they came.
    std::vector<UINT> Numbers() const;
    // The wParam of every message with this number, in order.
    std::vector<WPARAM> ParametersOf(UINT message) const;
    void Clear();

private:
    mutable std::mutex mutex_;
    std::vector<ReceivedMessage> messages_;
};

// The class name of recording windows, registered on first use.
inline constexpr char16_t RecordingWindowClass[] = u"TestRecordingWindow";
void RegisterRecordingWindowClass();

// A window of the calling thread whose messages go to `log` (which must outlive it).
HWND CreateRecordingWindow(MessageLog& log, HWND parent = nullptr, DWORD style = 0,
                           LPCWSTR title = u"");

// Takes everything left in the calling thread's queue, the quit request included.
void DrainThreadQueue();

// Where each of the dialog's items stands in the dialog, as the screen shows it.
std::vector<RECT> ItemPlaces(HWND dialog, const std::vector<int>& ids);

} // namespace platform::testing
