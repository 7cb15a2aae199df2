#pragma once

// Waiting for what a test checks: a window that shows or goes, a file or a row
// that changes. The check is asked again until it holds or the deadline passes,
// so a busy machine makes the test slower, never wrong, and an idle one never
// waits longer than the check takes.

#include <chrono>
#include <functional>

namespace tvn::testfiles {

// True as soon as `holds` answers true; false when it still answers false at `deadline`.
bool WaitFor(const std::function<bool()>& holds,
             std::chrono::milliseconds deadline = std::chrono::seconds(20));

} // namespace tvn::testfiles
