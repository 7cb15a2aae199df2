#include "tessaro/toolbox/pump_messages.h"

#include "platform/ui/core/message_ids.h"
#include "platform/ui/core/message_queue.h"

#include <optional>

bool PumpMessages() {
    std::optional<int> quitCode;
    try {
        MSG message;
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
            if (message.message == WM_QUIT)
                quitCode = static_cast<int>(message.wParam);
            TranslateMessage(&message);
            DispatchMessageW(&message);
        }
    } catch (...) {
        // A failing window procedure must not end the caller's long operation.
    }
    // Made again only now: inside the loop it would be taken again at once.
    if (quitCode)
        PostQuitMessage(*quitCode);
    return true;
}
