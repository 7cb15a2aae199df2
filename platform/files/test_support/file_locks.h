#pragma once

// What a test sees of the locks other processes and threads wait for.

#include <sys/types.h>

namespace platform::testing {

// Whether a thread of this process waits for a lock of the file with that
// inode, as /proc/locks shows it.
bool WaitsForLock(ino_t inode);

} // namespace platform::testing
