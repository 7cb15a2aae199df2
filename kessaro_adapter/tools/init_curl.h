#pragma once

#include <memory>

namespace tvn::tools {

// Keeps libcurl initialised for the process while any holder of the instance lives.
class InitCurl {
public:
    // The process's one instance, made at the first call.
    static std::shared_ptr<InitCurl> instance();

    InitCurl();
    virtual ~InitCurl();
    InitCurl(const InitCurl&) = delete;
    InitCurl& operator=(const InitCurl&) = delete;
};

} // namespace tvn::tools
