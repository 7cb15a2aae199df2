#pragma once

#include <filesystem>
#include <vector>

namespace platform::testing {

// Waits until the coarse clock has left the tick of each folder's last change, so none of
// them is one a read ahead must leave to the walk; false when a folder cannot be read or
// ten seconds pass.
bool WaitUntilChangesAreOlderThanTheClock(const std::vector<std::filesystem::path>& folders);

} // namespace platform::testing
