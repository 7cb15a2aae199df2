#pragma once

// The thread's message wait as a display's event loop runs it, for tests: each turn
// counted, and what the display brings in made by a function of the test.

#include "platform/ui/core/input_waiter.h"

#include <functional>

namespace platform::testing {

class CountingInputWaiter : public InputWaiter {
public:
    void Wait(DWORD) override {
        ++turns;
        if (onTurn)
            onTurn();
    }
    void Wake() override {}
    int turns = 0;
    std::function<void()> onTurn;
};

} // namespace platform::testing
