/*
 * Queues a left-button press and its release at client point (5, 5), and returns without waiting
 * for either to be handled.
 */
#include "platform/ui/shell/test_support/posted_clicks.h"

#include "platform/ui/core/message_ids.h"
#include "platform/ui/core/message_queue.h"

namespace platform::testing {

void PostClick(HWND button) {
    PostMessageW(button, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(5, 5));
    PostMessageW(button, WM_LBUTTONUP, 0, MAKELPARAM(5, 5));
}

} // namespace platform::testing
