#include "kessaro_adapter/engine/processor_yield.h"

#include <chrono>
#include <thread>

namespace tvn::actions {

void yieldProcessor() {
    using Clock = std::chrono::steady_clock;
    // About the length of a scheduler slice; reading the clock makes no system call.
    constexpr auto kSlice = std::chrono::milliseconds(1);
    thread_local Clock::time_point lastYield;
    const Clock::time_point now = Clock::now();
    if (now - lastYield < kSlice)
        return;
    lastYield = now;
    std::this_thread::yield();
}

} // namespace tvn::actions
