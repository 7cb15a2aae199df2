#include "kessaro_adapter/tools/init_curl.h"

#include <curl/curl.h>

#include <mutex>

namespace tvn::tools {

std::shared_ptr<InitCurl> InitCurl::instance() {
    // Two first callers on two threads must not initialise libcurl twice.
    static std::mutex lock;
    static std::shared_ptr<InitCurl> holder;
    std::lock_guard<std::mutex> guard(lock);
    if (!holder)
        holder = std::make_shared<InitCurl>();
    return holder;
}

InitCurl::InitCurl() {
    curl_global_init(CURL_GLOBAL_ALL);
}

InitCurl::~InitCurl() {
    curl_global_cleanup();
}

} // namespace tvn::tools
