/*
 * Polls the coarse clock every millisecond, folder by folder, until MayStillBeStampedAt no longer
 * holds for the folder's change time.
 */
#include "platform/files/test_support/clock_ticks.h"

#include <sys/stat.h>

#include <chrono>
#include <ctime>
#include <thread>

#include "platform/files/folder_read_ahead.h"

namespace platform::testing {

bool WaitUntilChangesAreOlderThanTheClock(const std::vector<std::filesystem::path>& folders) {
    // One deadline for all folders together, on the steady clock so that setting the wall clock
    // cannot move it.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    for (const std::filesystem::path& each : folders) {
        struct stat status {};
        if (::stat(each.c_str(), &status) != 0)
            return false;
        struct timespec now {};
        while (::clock_gettime(CLOCK_REALTIME_COARSE, &now) == 0 &&
               MayStillBeStampedAt(status.st_ctim, now)) {
            if (std::chrono::steady_clock::now() >= deadline)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    return true;
}

} // namespace platform::testing
