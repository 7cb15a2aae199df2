#pragma once

// Makes listings behave, while the object lives, as on a file system that keeps no entry
// types (when asked) and makes the status read of the named entries fail with the given
// errno; every other status read is the system's.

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

} // namespace platform::testing
