#include "testing/files/wait_for.h"

#include <thread>

namespace tvn::testfiles {

bool WaitFor(const std::function<bool()>& holds, std::chrono::milliseconds deadline) {
    const auto end = std::chrono::steady_clock::now() + deadline;
    // Short enough that a step adds no visible time, long enough not to load a busy machine.
    constexpr auto between = std::chrono::milliseconds(20);
    while (!holds()) {
        if (std::chrono::steady_clock::now() >= end)
            return false;
        std::this_thread::sleep_for(between);
    }
    return true;
}

} // namespace tvn::testfiles
