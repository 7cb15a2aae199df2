#pragma once

// Makes listings behave, while the object lives, as on a file system that keeps no entry
// types (when asked) and makes the status read of the named entries fail with the given
// errno; every other status read is the system's.

#include <atomic>
#include <cstddef>
#include <functional>
#include <map>
#include <string>

namespace platform::testing {

class StatusFailures {
public:
    StatusFailures(std::map<std::string, int> failures, bool unknownTypes);
    ~StatusFailures();
    StatusFailures(const StatusFailures&) = delete;
    StatusFailures& operator=(const StatusFailures&) = delete;
};

// Counts, while the object lives, the status reads of names that begin with `first`; every
// status read is the system's.
class StatusReadsCounted {
public:
    explicit StatusReadsCounted(char first);
    ~StatusReadsCounted();
    StatusReadsCounted(const StatusReadsCounted&) = delete;
    StatusReadsCounted& operator=(const StatusReadsCounted&) = delete;
    int Reads() const;
};

// Makes every file written through ReplacingFile, while the object lives, land on a disk
// with room for `room` more bytes: the write that finds none fails with ENOSPC, as a full
// disk's does.
class DiskFillsAfter {
public:
    explicit DiskFillsAfter(std::size_t room);
    ~DiskFillsAfter();
    DiskFillsAfter(const DiskFillsAfter&) = delete;
    DiskFillsAfter& operator=(const DiskFillsAfter&) = delete;
};

// Calls `meddle`, while the object lives, before each write through ReplacingFile: a user
// changing a file while it is copied.
class ChangeWhileWritten {
public:
    explicit ChangeWhileWritten(std::function<void()> meddle);
    ~ChangeWhileWritten();
    ChangeWhileWritten(const ChangeWhileWritten&) = delete;
    ChangeWhileWritten& operator=(const ChangeWhileWritten&) = delete;
};

} // namespace platform::testing
