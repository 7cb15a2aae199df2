#pragma once

// What the command line asked for: written by the entry before any other
// thread runs, read everywhere afterwards. The console toggles write single
// flags that other threads read, hence the atomics.

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

namespace tvn::crawler {

struct RunOptions {
    bool serviceMode = false;
    std::u16string userName;
    std::u16string password;
    std::u16string serverPrefix;
    std::u16string caCertPath;
    std::u16string dataFolder;
    std::vector<std::u16string> backupFolders;
    std::int32_t statusDisplayModeOverride = -1;
    std::int32_t statusDisplayMode = 1;
    bool dumpRequests = false;
    bool dumpResponses = false;
    std::atomic<bool> dumpCrawler{false};
    std::int32_t veryFast = 0;
    std::atomic<bool> verbose{false};
    bool daemon = false;
    bool loggingEnabled = true;

    // The process-wide record.
    static RunOptions& Instance();
    // Back to the defaults (tests).
    void Reset();
};

} // namespace tvn::crawler
