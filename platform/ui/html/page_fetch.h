#pragma once

// Fetching the markup of an HTTP or HTTPS page for the HTML view. Peers are
// verified; the answer is bounded in size and the whole request in time, so a
// page that never ends or never comes fails instead of holding the view.

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <string>

namespace platform {

struct PageFetchLimits {
    std::size_t maximumBytes = 4 * 1024 * 1024;
    std::chrono::milliseconds deadline{30000};
};

// The limits every fetch from now on uses (tests lower them).
void SetPageFetchLimits(const PageFetchLimits& limits);
PageFetchLimits CurrentPageFetchLimits();
// The authorities to trust instead of the system's; empty restores the system's.
void SetPageTrustedCertificatesFile(const std::filesystem::path& pemFile);

struct PageFetchResult {
    bool ok = false;
    std::string body;  // the markup, when ok
    std::string error; // why not, otherwise
};

// Blocking: run it off the view's thread. Only http and https addresses.
PageFetchResult FetchPage(const std::string& address);

} // namespace platform
