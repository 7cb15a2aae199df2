/*
 * Counts this process's threads by the entries of /proc/self/task, where Linux lists one folder
 * per thread.
 */
#include "testing/files/process_threads.h"

#include <chrono>
#include <filesystem>
#include <thread>

namespace tvn::testfiles {

int ThreadsOfThisProcess() {
    int threads = 0;
    for ([[maybe_unused]] const auto& task :
         std::filesystem::directory_iterator("/proc/self/task"))
        ++threads;
    return threads;
}

int ThreadsOfThisProcessSettledAt(int expected) {
    // At most 500 sleeps of 10 ms, about 5 s in total.
    for (int tries = 0; tries < 500 && ThreadsOfThisProcess() != expected; ++tries)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return ThreadsOfThisProcess();
}

} // namespace tvn::testfiles
