#pragma once

// Base of every object of the Exchange web-service layer: a lock and an
// execution error (0 = none).

#include <atomic>
#include <cstdint>
#include <mutex>

class IWebAction {
public:
    IWebAction() = default;
    IWebAction(const IWebAction&) : IWebAction() {}
    IWebAction& operator=(const IWebAction&) = delete;
    virtual ~IWebAction() = default;

    virtual void Lock() { lock_.lock(); }
    virtual void Unlock() { lock_.unlock(); }
    // Written by the transport's worker, polled by the data source's thread.
    virtual void SetExecutionError(std::int32_t code) { executionError_ = code; }
    std::int32_t GetExecutionError() const { return executionError_; }

private:
    std::recursive_mutex lock_;
    std::atomic<std::int32_t> executionError_{0};
};
