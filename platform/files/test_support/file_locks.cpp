/*
 * Looks in /proc/locks for one line with the waiter mark "->", this process's pid and the inode.
 */
#include "platform/files/test_support/file_locks.h"

#include <unistd.h>

#include <fstream>
#include <string>

namespace platform::testing {

bool WaitsForLock(ino_t inode) {
    std::ifstream locks("/proc/locks");
    // The delimiters keep pid 12 from matching 123.
    const std::string pid = ' ' + std::to_string(::getpid()) + ' ';
    const std::string node = ':' + std::to_string(inode) + ' ';
    for (std::string line; std::getline(locks, line);) {
        if (line.find("->") != std::string::npos && line.find(pid) != std::string::npos &&
            line.find(node) != std::string::npos)
            return true;
    }
    return false;
}

} // namespace platform::testing
