/*
 * Serves one named pipe on the calling thread and opens pipes as a client. ServePipe creates the
 * pipe, then ServeClients waits for a client, reads a whole message into a growing buffer and
 * hands it to the callback, until the stop flag is seen. The endpoint's handle is shared between
 * the serving thread and the one that calls RequestStop, so it is read and replaced under a lock.
 * Messages carry their own length in the first four bytes, and both the reader and the queue copy
 * check it.
 */
#include "kessaro_crawler/upload/pipe_endpoint.h"

#include "platform/pipes/named_pipes.h"
#include "platform/win32/handles.h"
#include "platform/win32/last_error.h"
#include "platform/win32/time.h"

#include <cstring>
#include <vector>

namespace tvn::crawler {

namespace {

constexpr DWORD kPipeBufferBytes = 10240;
constexpr DWORD kPipeDefaultTimeOutMs = 50000;
constexpr DWORD kBusyPipeWaitMs = 5000;
constexpr char16_t kReceiveErrorText[] = u"Error receiving message";

// Both values occur: null in an endpoint without a pipe, INVALID_HANDLE_VALUE as the failure
// answer of the create and open calls.
bool IsValid(HANDLE handle) {
    return handle != nullptr && handle != INVALID_HANDLE_VALUE;
}

bool CreateServerPipe(PipeEndpoint& endpoint) {
    if (IsValid(endpoint.Handle()))
        return true;
    // Other users are kept out by the socket's folder and mode and by the peer check,
    // which is what the access list does for a pipe.
    HANDLE created = CreateNamedPipeW(
        endpoint.name.c_str(), PIPE_ACCESS_DUPLEX,
        PIPE_TYPE_MESSAGE | PIPE_READMODE_MESSAGE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS,
        PIPE_UNLIMITED_INSTANCES, kPipeBufferBytes, kPipeBufferBytes, kPipeDefaultTimeOutMs, nullptr);
    if (created == INVALID_HANDLE_VALUE) {
        Sleep(endpoint.creationFailureWaitMs);
        return false;
    }
    // The handle is stored before the flag is tested, while RequestStop sets the flag before it
    // reads the handle. Whichever thread comes first, at least one of them sees both and cancels.
    endpoint.SetHandle(created);
    // A stop that came before the handle was there finds the flag already tested.
    if (endpoint.stop)
        CancelIoEx(created, nullptr);
    return true;
}

// The constant false lets the reader report and fail in one statement.
bool ReportReceiveError(PipeEndpoint& endpoint) {
    if (endpoint.callback)
        endpoint.callback->OnError(kReceiveErrorText, 0);
    return false;
}

// A message of 10001 bytes takes two rounds: the first read fills 10000 and ends with
// ERROR_MORE_DATA, the buffer grows to 20000, and the second read brings the last byte. The
// message is delivered because its length word is 10001 too.
bool ReadPipeMessage(PipeEndpoint& endpoint) {
    const HANDLE pipe = endpoint.Handle();
    std::vector<BYTE> buffer(kPipeReadStepBytes);
    std::size_t received = 0;
    for (;;) {
        DWORD read = 0;
        const BOOL complete =
            ReadFile(pipe, buffer.data() + received, static_cast<DWORD>(kPipeReadStepBytes), &read, nullptr);
        received += read;
        if (complete)
            break;
        if (GetLastError() != ERROR_MORE_DATA)
            return ReportReceiveError(endpoint);
        // The length word is known after the first step: a message that will not fit is
        // refused before anything grows.
        if (received < 4 || ReadPipeWord(buffer.data()) > kMaximumPipeMessageBytes)
            return ReportReceiveError(endpoint);
        // Growing may move the buffer, so the read address is worked out anew from buffer.data()
        // in each round.
        buffer.resize(buffer.size() + kPipeReadStepBytes);
    }
    // This equality is what lets OnMessage promise that `length` matches the length word.
    if (received < 4 || ReadPipeWord(buffer.data()) != received)
        return ReportReceiveError(endpoint);
    if (endpoint.callback)
        endpoint.callback->OnMessage(buffer.data(), received);
    return true;
}

// Serves clients on the current handle; true when stopped, false when waiting for a
// client fails.
bool ServeClients(PipeEndpoint& endpoint) {
    for (;;) {
        if (endpoint.stop)
            return true;
        const HANDLE pipe = endpoint.Handle();
        // ERROR_PIPE_CONNECTED counts as success. It comes up when a client arrived before this
        // call, and also on the next round with a client that was kept, which is how its further
        // messages get read.
        if (!ConnectNamedPipe(pipe, nullptr) && GetLastError() != ERROR_PIPE_CONNECTED) {
            // A client that has gone is let go and the same pipe waits for the next: a
            // pipe closed and made anew would drop the clients already waiting for it.
            if (GetLastError() != ERROR_NO_DATA)
                return false;
            DisconnectNamedPipe(pipe);
            endpoint.connected = false;
            continue;
        }
        endpoint.connected = true;
        // A read that RequestStop cancels fails here as well: it is reported, the client is
        // dropped, and the loop then meets the stop flag.
        if (!ReadPipeMessage(endpoint)) {
            DisconnectNamedPipe(pipe);
            endpoint.connected = false;
            continue;
        }
        if (endpoint.disconnectAfterEachMessage) {
            // Disconnecting throws away what the client has not read yet, so the flush waits for
            // it first.
            FlushFileBuffers(pipe);
            DisconnectNamedPipe(pipe);
            endpoint.connected = false;
        }
    }
}

} // namespace

PipeEndpoint::~PipeEndpoint() {
    CloseHandle();
}

// The lock covers just the copy. The blocking pipe calls run after it is released, so RequestStop
// can get the handle while the server waits.
HANDLE PipeEndpoint::Handle() const {
    std::lock_guard guard(handleLock_);
    return handle_;
}

void PipeEndpoint::SetHandle(HANDLE value) {
    std::lock_guard guard(handleLock_);
    handle_ = value;
}

void PipeEndpoint::CloseHandle() {
    std::lock_guard guard(handleLock_);
    if (IsValid(handle_))
        ::CloseHandle(handle_);
    // Forgetting the handle makes a second close do nothing, as when the destructor runs after
    // ServePipe has closed it.
    handle_ = nullptr;
}

std::unique_ptr<PipeEndpoint> CreatePipeHolder(const std::u16string& pipeName) {
    return std::make_unique<PipeEndpoint>(pipeName);
}

int ServePipe(PipeEndpoint& endpoint) {
    while (!endpoint.stop) {
        if (!CreateServerPipe(endpoint))
            return 1;
        const bool stopped = ServeClients(endpoint);
        endpoint.connected = false;
        // CreateServerPipe keeps a valid handle, so after a failed wait the old one must go before
        // a new pipe can be made.
        endpoint.CloseHandle();
        if (stopped)
            return 0;
    }
    return 0;
}

void RequestStop(PipeEndpoint& endpoint) {
    endpoint.stop = true;
    const HANDLE pipe = endpoint.Handle();
    if (IsValid(pipe))
        CancelIoEx(pipe, nullptr);
}

// Use an endpoint that holds no open handle: SetHandle replaces the old value without closing it.
bool OpenPipeClient(const std::u16string& pipeName, PipeEndpoint& endpoint) {
    HANDLE opened = nullptr;
    if (!OpenNamedPipe(pipeName, opened))
        return false;
    endpoint.SetHandle(opened);
    endpoint.connected = true;
    return true;
}

bool OpenNamedPipe(const std::u16string& pipeName, HANDLE& handle) {
    for (;;) {
        HANDLE opened = CreateFileW(pipeName.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                    OPEN_EXISTING, 0, nullptr);
        if (opened != INVALID_HANDLE_VALUE) {
            // A pipe opened by CreateFileW starts in byte read mode, so message mode has to be set
            // on the new handle.
            DWORD mode = PIPE_READMODE_MESSAGE;
            if (!SetNamedPipeHandleState(opened, &mode, nullptr, nullptr)) {
                ::CloseHandle(opened);
                return false;
            }
            handle = opened;
            return true;
        }
        if (GetLastError() != ERROR_PIPE_BUSY)
            return false;
        // A successful wait reserves nothing. Another client may take the free instance first, so
        // the open is tried again.
        if (!WaitNamedPipeW(pipeName.c_str(), kBusyPipeWaitMs))
            return false;
    }
}

std::shared_ptr<PipeMessageCharDataContainer> PipeMessageCharDataContainer::CopyOf(
    const BYTE* message, std::size_t available) {
    if (message == nullptr || available < 4)
        return nullptr;
    const std::size_t size = ReadPipeWord(message);
    if (size < 4 || size > available)
        return nullptr;
    auto block = std::make_unique<BYTE[]>(size);
    std::memcpy(block.get(), message, size);
    // The constructor is private, which std::make_shared could not call.
    return std::shared_ptr<PipeMessageCharDataContainer>(
        new PipeMessageCharDataContainer(std::move(block), size));
}

// Built byte by byte, so neither alignment nor the host's byte order matters: 01 00 A0 00 gives
// 0x00A00001, which is 10485761. The casts come before the shifts to keep a high top byte out of a
// signed int.
std::uint32_t ReadPipeWord(const BYTE* at) {
    return static_cast<std::uint32_t>(at[0]) | static_cast<std::uint32_t>(at[1]) << 8 |
           static_cast<std::uint32_t>(at[2]) << 16 | static_cast<std::uint32_t>(at[3]) << 24;
}

} // namespace tvn::crawler
