#pragma once

// What the Exchange data source posts its requests to: a worker that sends
// them one after the other and fills each with its answer or a failure code.

#include "tessaro/toolbox/thread_runner.h"

#include <atomic>
#include <cstdint>

class IWebRequest;

// The state codes, also the execution errors of failed requests.
inline constexpr std::int32_t ProviderStateOk = 0;
inline constexpr std::int32_t ProviderStateNoHandle = 1;
inline constexpr std::int32_t ProviderStateProbeFailed = 2;
inline constexpr std::int32_t ProviderStateNotRunning = 3;
inline constexpr std::int32_t ProviderStateTransferFailed = 100;
inline constexpr std::int32_t ProviderStateNoStatus = 101;
// Plus the HTTP status, for an answer other than 200.
inline constexpr std::int32_t ProviderStateHttpStatus = static_cast<std::int32_t>(0x80000000u);

class IRequestProvider : public CThreadRuner {
public:
    int Reserved1() override { return 0; }

    virtual bool Connect() = 0;
    virtual bool Disconnect() = 0;
    virtual bool Reconnect() = 0;
    // The caller keeps the request alive until it holds an answer or an
    // error, or until Disconnect or Reconnect has returned.
    virtual bool PostRequest(IWebRequest* request) = 0;

    std::int32_t GetState() const { return state; }

protected:
    // Written by the worker, read by the data source's thread.
    std::atomic<std::int32_t> state{ProviderStateOk};
};
