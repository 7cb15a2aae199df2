#pragma once

// Presses a button the way a user does, posted, so that the loop of the modal
// dialog a script runs inside handles it (the driver's own clicks pump at once).

#include "platform/ui/core/window_types.h"

namespace platform::testing {

void PostClick(HWND button);

} // namespace platform::testing
