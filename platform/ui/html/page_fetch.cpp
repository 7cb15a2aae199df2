/*
 * Fetches the markup of one page with libcurl, blocking the calling thread until the transfer
 * ends. The limits and the authorities file are shared by the process under one lock; FetchPage
 * copies them first, so a change affects later fetches and the lock is not held during a transfer.
 * Collect gathers the body and enforces the size limit as data arrives.
 */
#include "platform/ui/html/page_fetch.h"

#include <curl/curl.h>

#include <memory>
#include <mutex>

namespace platform {

namespace {

struct FetchSettings {
    std::mutex lock;
    PageFetchLimits limits;
    std::filesystem::path authorities;
};

FetchSettings& Settings() {
    static FetchSettings settings;
    return settings;
}

struct EasyCleanup {
    void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};

struct Collected {
    std::string body;
    std::size_t maximum = 0;
    bool tooLarge = false;
};

// With a maximum of 1000 and 900 bytes held, a block of 200 is refused whole. libcurl takes a
// count other than the block's size as a write error and stops.
std::size_t Collect(char* data, std::size_t size, std::size_t count, void* context) {
    auto& collected = *static_cast<Collected*>(context);
    const std::size_t total = size * count;
    if (collected.body.size() + total > collected.maximum) {
        collected.tooLarge = true;
        return 0; // ends the transfer
    }
    collected.body.append(data, total);
    return total;
}

} // namespace

void SetPageFetchLimits(const PageFetchLimits& limits) {
    std::lock_guard guard(Settings().lock);
    Settings().limits = limits;
}

PageFetchLimits CurrentPageFetchLimits() {
    std::lock_guard guard(Settings().lock);
    return Settings().limits;
}

void SetPageTrustedCertificatesFile(const std::filesystem::path& pemFile) {
    std::lock_guard guard(Settings().lock);
    Settings().authorities = pemFile;
}

PageFetchResult FetchPage(const std::string& address) {
    static std::once_flag started;
    std::call_once(started, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
    PageFetchLimits limits;
    std::filesystem::path authorities;
    {
        std::lock_guard guard(Settings().lock);
        limits = Settings().limits;
        authorities = Settings().authorities;
    }
    std::unique_ptr<CURL, EasyCleanup> curl(curl_easy_init());
    if (!curl)
        return {false, {}, "cannot start the transfer"};
    Collected collected;
    collected.maximum = limits.maximumBytes;
    CURL* handle = curl.get();
    // Keeps libcurl from using signals for timeouts, which do not suit a process with several
    // threads.
    curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(handle, CURLOPT_URL, address.c_str());
    curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "http,https");
    // Redirects are held to the same schemes, so a page cannot lead the fetch to a local file.
    curl_easy_setopt(handle, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(handle, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(handle, CURLOPT_MAXREDIRS, 10L);
    curl_easy_setopt(handle, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(handle, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!authorities.empty())
        curl_easy_setopt(handle, CURLOPT_CAINFO, authorities.c_str());
    curl_easy_setopt(handle, CURLOPT_TIMEOUT_MS, static_cast<long>(limits.deadline.count()));
    // Refuses a declared length that is too large; Collect covers answers that declare none.
    curl_easy_setopt(handle, CURLOPT_MAXFILESIZE_LARGE,
                     static_cast<curl_off_t>(limits.maximumBytes));
    curl_easy_setopt(handle, CURLOPT_FAILONERROR, 1L);
    curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, Collect);
    curl_easy_setopt(handle, CURLOPT_WRITEDATA, &collected);
    const CURLcode code = curl_easy_perform(handle);
    // Tested before the general code, because a transfer stopped by Collect would otherwise be
    // reported as a write error.
    if (collected.tooLarge || code == CURLE_FILESIZE_EXCEEDED)
        return {false, {}, "the page is too large"};
    if (code != CURLE_OK)
        return {false, {}, curl_easy_strerror(code)};
    return {true, std::move(collected.body), {}};
}

} // namespace platform
