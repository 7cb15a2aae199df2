#pragma once

// A small client of the crawler's pipe protocol, for tests and for looking at a running
// crawler: it writes requests to the command pipe (also malformed ones, byte for byte)
// and serves the outgoing pipe, where it collects every message, batches split up.

#include "kessaro_crawler/crawler/pipe_messages.h"
#include "platform/win32/types.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace tvn::crawler {

// Requests as the controlling program writes them.
PipeMessageBytes PipeRequestMessage(std::int32_t type, std::int32_t tag = kUntaggedMessage);
PipeMessageBytes PipeFlagRequest(std::int32_t type, std::uint8_t flag);
PipeMessageBytes PipeValueRequest(std::int32_t type, std::int32_t value, std::int32_t tag = kUntaggedMessage);
// The text at 12, zero-terminated, in a message just long enough for it.
PipeMessageBytes PipeTextRequest(std::int32_t type, std::u16string_view text,
                                 std::int32_t tag = kUntaggedMessage);
PipeMessageBytes PipeShellMessageRequest(std::u16string_view verb, std::u16string_view path);
PipeMessageBytes PipeApplyConfigurationRequest(std::u16string_view path, bool restart);

class PipeTestClient {
public:
    // Serves the outgoing pipe from now on, unless told not to (a client that only
    // sends leaves that pipe to the program that serves it).
    explicit PipeTestClient(bool serveOutgoingPipe = true);
    ~PipeTestClient();
    PipeTestClient(const PipeTestClient&) = delete;
    PipeTestClient& operator=(const PipeTestClient&) = delete;

    // Writes the bytes as they are on the command pipe, connecting first when needed;
    // false when the crawler cannot be reached or has dropped the connection.
    bool Send(std::string_view bytes);
    bool Send(const PipeMessageBytes& message);
    // Closes the command connection.
    void Disconnect();
    // True once the crawler has closed our command connection (waits for it).
    bool WaitUntilDropped();

    // Messages received on the outgoing pipe (each message of a batch on its own),
    // waiting until there are at least `count`.
    std::vector<PipeMessageBytes> WaitForMessages(std::size_t count);
    std::vector<PipeMessageBytes> Messages();
    // The first message of `type` among those received from index `from` on, waiting
    // at most `limit` for it; none when it has not come.
    std::optional<PipeMessageBytes> WaitForMessageOfType(std::int32_t type, std::size_t from,
                                                         std::chrono::milliseconds limit);
    // The number of batches received, waiting until there are at least `count`.
    std::size_t WaitForBatches(std::size_t count);

private:
    void Serve();
    void Record(const std::vector<std::uint8_t>& message);

    HANDLE server_ = nullptr;
    std::thread serving_;
    int command_ = -1;
    std::mutex lock_;
    std::condition_variable changed_;
    std::vector<PipeMessageBytes> messages_;
    std::size_t batches_ = 0;
};

} // namespace tvn::crawler
