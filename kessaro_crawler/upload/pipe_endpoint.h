#pragma once

// The pipe handle holder under every pipe channel and under the command pipe's server
// loop; the client-side open of a pipe another program serves; and the shared copy in
// which a serialised message waits in a channel's queue.

#include "platform/win32/types.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

namespace tvn::crawler {

// The biggest message the server loop takes; it bounds what one client can make us hold.
inline constexpr std::size_t kMaximumPipeMessageBytes = 10485760;
// Messages are read in steps of this many bytes into one growing buffer.
inline constexpr std::size_t kPipeReadStepBytes = 10000;

// Receives the server end's messages and errors; called on the thread that serves.
class PipeServerCallback {
public:
    virtual ~PipeServerCallback() = default;
    // `length` is the number of bytes received; it always equals the message's own
    // length word (at least 4), so a handler can check every field against it.
    virtual void OnMessage(const BYTE* message, std::size_t length) = 0;
    virtual void OnError(const std::u16string& text, std::int32_t code) = 0;
};

struct PipeEndpoint {
    explicit PipeEndpoint(std::u16string pipeName) : name(std::move(pipeName)) {}
    ~PipeEndpoint(); // closes a handle still open

    PipeEndpoint(const PipeEndpoint&) = delete;
    PipeEndpoint& operator=(const PipeEndpoint&) = delete;

    // The handle, swapped under `handleLock` so that a stop from another thread finds
    // the one the server waits on.
    HANDLE Handle() const;
    void SetHandle(HANDLE value);
    // Closes the handle (when it is a valid one) and forgets it.
    void CloseHandle();

    std::atomic<bool> stop{false};
    std::atomic<bool> connected{false};
    const std::u16string name;
    PipeServerCallback* callback = nullptr; // not owned
    // Set for a server that drops its client after each message.
    bool disconnectAfterEachMessage = false;
    // How long a failed creation waits before the server loop gives up.
    DWORD creationFailureWaitMs = 1000;

private:
    mutable std::mutex handleLock_;
    HANDLE handle_ = nullptr;
};

using PipeHandleHolder = PipeEndpoint;

std::unique_ptr<PipeEndpoint> CreatePipeHolder(const std::u16string& pipeName);

// Serves the endpoint's pipe on the calling thread until `RequestStop`: 0 when stopped,
// 1 when the pipe cannot be created. One client at a time; every message goes to the
// callback. A message that cannot be read whole (the client went, the stream broke,
// longer than the maximum) goes to OnError and its client is dropped, since the rest of
// its bytes could otherwise be taken for the next message.
int ServePipe(PipeEndpoint& endpoint);

// Sets the stop flag and wakes a server waiting for a client or a message.
void RequestStop(PipeEndpoint& endpoint);

// Opens `pipeName` as a client into the endpoint (handle set, connected); false and the
// endpoint unchanged otherwise.
bool OpenPipeClient(const std::u16string& pipeName, PipeEndpoint& endpoint);

// Opens the client end of a named pipe in message read mode. While every instance is
// busy it waits up to 5000 ms for one and tries again; any other failure answers
// false at once, with no handle left open.
bool OpenNamedPipe(const std::u16string& pipeName, HANDLE& handle);

// One serialised message, owned; its first 32-bit word is its length in bytes.
class PipeMessageCharDataContainer {
public:
    // A copy of the message at `message`, or null when its length word is below 4 or
    // above the `available` bytes.
    static std::shared_ptr<PipeMessageCharDataContainer> CopyOf(const BYTE* message,
                                                                 std::size_t available);

    const BYTE* Data() const { return block_.get(); }
    std::size_t Size() const { return size_; }

private:
    PipeMessageCharDataContainer(std::unique_ptr<BYTE[]> block, std::size_t size)
        : block_(std::move(block)), size_(size) {}

    std::unique_ptr<BYTE[]> block_;
    std::size_t size_;
};

// The little-endian 32-bit word at `at` (the length word of a message at offset 0).
std::uint32_t ReadPipeWord(const BYTE* at);

} // namespace tvn::crawler
