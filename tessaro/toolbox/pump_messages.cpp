#include "tessaro/toolbox/pump_messages.h"

#include "platform/ui/core/message_ids.h"
#include "platform/ui/core/message_queue.h"

#include <chrono>
#include <optional>

namespace {

// The display's own events (the user's input, the windows' pictures reaching the
// screen) come in only through the thread's message wait. A long loop that pumps
// between its items gives that wait a turn this often, so that it stays fast.
constexpr auto DisplayTurnEvery = std::chrono::milliseconds(100);

thread_local int displayTurnsWanted = 0;
thread_local std::chrono::steady_clock::time_point lastDisplayTurn;

void DispatchWaiting(std::optional<int>& quitCode) {
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
        if (message.message == WM_QUIT)
            quitCode = static_cast<int>(message.wParam);
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
}

} // namespace

bool PumpMessages() {
    std::optional<int> quitCode;
    try {
        DispatchWaiting(quitCode);
        const auto now = std::chrono::steady_clock::now();
        if (displayTurnsWanted > 0 && now - lastDisplayTurn >= DisplayTurnEvery) {
            lastDisplayTurn = now;
            // The shortest wait that reaches the display; what it brought in is dispatched too.
            MsgWaitForMultipleObjects(0, nullptr, FALSE, 1, QS_ALLINPUT);
            DispatchWaiting(quitCode);
        }
    } catch (...) {
        // A failing window procedure must not end the caller's long operation.
    }
    // Made again only now: inside the loop it would be taken again at once.
    if (quitCode)
        PostQuitMessage(*quitCode);
    return true;
}

DisplayTurnsWhilePumping::DisplayTurnsWhilePumping() {
    ++displayTurnsWanted;
    // A new operation's window reaches the screen at its first pump.
    lastDisplayTurn = {};
}

DisplayTurnsWhilePumping::~DisplayTurnsWhilePumping() { --displayTurnsWanted; }
