#pragma once

// The window driver (platform/ui/controls/test_support/window_driver.h) with
// the application's PreTranslateMessage in front of dispatch, and MFC's
// temporary window objects dropped after each run of the queue.

#include "platform/ui/controls/test_support/window_driver.h"

namespace platform::testing {

class TestDriver : public WindowDriver {
public:
    using WindowDriver::WindowDriver;

protected:
    // As the loop that would take the message: the innermost modal loop, or the application.
    bool PreTranslate(MSG& message) override;
    void AfterIdle() override;
};

} // namespace platform::testing
