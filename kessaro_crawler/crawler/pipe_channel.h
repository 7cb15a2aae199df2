#pragma once

// The crawler's end of one named pipe: messages sent at once or queued and flushed as
// one batch, activation rules and failure handling. Every channel registers itself
// for the one process-wide activation.

#include "kessaro_crawler/crawler/pipe_messages.h"
#include "kessaro_crawler/upload/pipe_endpoint.h"

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

namespace tvn::crawler {

// Raised by channel operations when no process is at the other end.
class PipeExceptionNoProcessConnected : public std::runtime_error {
public:
    PipeExceptionNoProcessConnected() : std::runtime_error("No process connected") {}
};

// The crawler's own failure, with its text.
class CrawlerException : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class PipeChannel {
public:
    explicit PipeChannel(const std::u16string& pipeName);
    ~PipeChannel();
    PipeChannel(const PipeChannel&) = delete;
    PipeChannel& operator=(const PipeChannel&) = delete;

    // At once (`now`): written in one write when the channel is or can be connected;
    // false when not. Queued otherwise: a copy waits for the next flush. A message
    // whose length word is not its size is never sent or queued (false).
    bool Send(const PipeMessageBytes& message, bool now, bool createIfMissing);
    // Writes every queued message as one batch; drops them when the channel may not
    // connect, keeps them for the next flush when the connection fails.
    void FlushBatch();
    bool EnsureConnected(bool force, bool create);
    // Opens the pipe; throws CrawlerException("Error creating pipe") when it cannot.
    void Connect();
    void Close();

    void SetAutoConnect(bool value);
    bool IsActivated() const;
    std::size_t QueuedMessages() const;

    PipeEndpoint& Endpoint() { return endpoint_; }
    const std::u16string& Name() const { return name_; }

    // Marks every registered channel activated and arms the one-shot flag.
    static void ActivateAllChannels();

private:
    // Writes one whole message or batch; a failed write forgets the connection.
    void WriteWhole(const PipeMessageBytes& bytes);

    bool autoConnect_ = false;
    std::atomic<bool> activated_{false};
    mutable std::recursive_mutex channelLock_;
    mutable std::mutex queueLock_;
    std::vector<std::shared_ptr<PipeMessageCharDataContainer>> queue_;
    PipeEndpoint endpoint_;
    const std::u16string name_;
};

// Prints on standard output, or to what a test put in its place.
void PrintToConsole(const std::string& text);
void SetConsoleForTests(std::function<void(const std::string&)> console);

// The channel of every reply and notification, on the pipe the controlling program serves.
PipeChannel& GetOutgoingChannel();

} // namespace tvn::crawler
