// Linked into the test executables: each sees only the processes it started itself.

#include "platform/win32/processes.h"

namespace {

[[maybe_unused]] const bool ownProcessesOnly = (platform::ListOnlyOwnProcessesForTests(true), true);

} // namespace
