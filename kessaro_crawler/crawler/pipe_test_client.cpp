/*
 * Plays the controlling program for the tests: it builds requests as bytes, sends them over the
 * command pipe's socket and serves the outgoing pipe to collect what comes back. Serve runs on its
 * own thread, puts each message together and passes it to Record, which unpacks batches into
 * messages_ under lock_ and wakes the waiting calls. The command socket has no lock, so sending
 * and disconnecting belong to one thread at a time.
 */
#include "kessaro_crawler/crawler/pipe_test_client.h"

#include "platform/pipes/named_pipes.h"
#include "platform/win32/handles.h"
#include "platform/win32/last_error.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <stdexcept>

namespace tvn::crawler {

namespace {

// The field must already fit inside the message, since nothing here enlarges it.
PipeMessageBytes WithText(PipeMessageBytes message, std::size_t offset, std::u16string_view text,
                          std::size_t characters) {
    WritePipeText(message.data() + offset, text, characters);
    return message;
}

} // namespace

PipeMessageBytes PipeRequestMessage(std::int32_t type, std::int32_t tag) {
    return MakePipeMessage(static_cast<std::uint32_t>(kPipeHeaderBytes), type, tag);
}

PipeMessageBytes PipeFlagRequest(std::int32_t type, std::uint8_t flag) {
    // The 12 header bytes and the flag.
    PipeMessageBytes message = MakePipeMessage(13, type);
    message[12] = flag;
    return message;
}

PipeMessageBytes PipeValueRequest(std::int32_t type, std::int32_t value, std::int32_t tag) {
    PipeMessageBytes message = MakePipeMessage(16, type, tag);
    WritePipeUint32(message.data() + 12, static_cast<std::uint32_t>(value));
    return message;
}

PipeMessageBytes PipeTextRequest(std::int32_t type, std::u16string_view text, std::int32_t tag) {
    // Counts the terminator: u"C:\\x" takes 5 characters, so the message has 12 + 2 * 5 = 22
    // bytes.
    const std::size_t characters = text.size() + 1;
    return WithText(MakePipeMessage(static_cast<std::uint32_t>(12 + 2 * characters), type, tag), 12, text,
                    characters);
}

PipeMessageBytes PipeShellMessageRequest(std::u16string_view verb, std::u16string_view path) {
    // The verb follows the fixed path field, which ends at 12 + 2 * 1040 = 2092. With "sendFile"
    // and its terminator the message has 2092 + 18 = 2110 bytes.
    const std::size_t verbCharacters = verb.size() + 1;
    PipeMessageBytes message =
        MakePipeMessage(static_cast<std::uint32_t>(2092 + 2 * verbCharacters), kShellMessageRequest);
    WritePipeText(message.data() + 12, path, 1040);
    WritePipeText(message.data() + 2092, verb, verbCharacters);
    return message;
}

PipeMessageBytes PipeApplyConfigurationRequest(std::u16string_view path, bool restart) {
    // The flag takes only the byte at 2092; three more bytes follow it.
    PipeMessageBytes message = MakePipeMessage(2096, kApplyConfigurationRequest);
    WritePipeText(message.data() + 12, path, 1040);
    message[2092] = restart ? 1 : 0;
    return message;
}

PipeTestClient::PipeTestClient(bool serveOutgoingPipe) {
    if (!serveOutgoingPipe)
        return;
    // Created here and not in Serve, so the pipe exists when the constructor returns and a failure
    // reaches the caller.
    server_ = CreateNamedPipeW(kOutgoingPipeName, PIPE_ACCESS_DUPLEX, PIPE_TYPE_MESSAGE | PIPE_READMODE_MESSAGE,
                               PIPE_UNLIMITED_INSTANCES, 10240, 10240, 50000, nullptr);
    if (server_ == INVALID_HANDLE_VALUE)
        throw std::runtime_error("the outgoing pipe cannot be served");
    serving_ = std::thread([this] { Serve(); });
}

PipeTestClient::~PipeTestClient() {
    Disconnect();
    if (!serving_.joinable())
        return;
    // Ends the call in which Serve is blocked, which makes it return. The handle is closed only
    // after the join, because Serve uses it until then.
    CancelIoEx(server_, nullptr);
    serving_.join();
    CloseHandle(server_);
}

void PipeTestClient::Serve() {
    for (;;) {
        // Runs again after every message. ERROR_PIPE_CONNECTED means a client is already there,
        // either still connected or arrived before the call, and reading goes on. ERROR_NO_DATA
        // means that it has left, so the pipe is freed for the next one.
        if (!ConnectNamedPipe(server_, nullptr) && GetLastError() != ERROR_PIPE_CONNECTED) {
            if (GetLastError() != ERROR_NO_DATA)
                return;
            DisconnectNamedPipe(server_);
            continue;
        }
        std::vector<std::uint8_t> message;
        for (;;) {
            std::uint8_t step[65536];
            DWORD read = 0;
            const BOOL complete = ReadFile(server_, step, sizeof step, &read, nullptr);
            // A message larger than the buffer comes in pieces, each but the last reported as
            // ERROR_MORE_DATA: 70000 bytes arrive as 65536 and 4464.
            message.insert(message.end(), step, step + read);
            if (complete)
                break;
            if (GetLastError() == ERROR_OPERATION_ABORTED)
                return;
            if (GetLastError() != ERROR_MORE_DATA) {
                // The writer is gone, so a half-read message is dropped; left empty, it is not
                // recorded below.
                message.clear();
                DisconnectNamedPipe(server_);
                break;
            }
        }
        if (!message.empty())
            Record(message);
    }
}

void PipeTestClient::Record(const std::vector<std::uint8_t>& message) {
    std::lock_guard guard(lock_);
    if (message.size() >= kPipeBatchHeaderBytes && ReadPipeInt32(message.data() + 4) == kBatchMessage) {
        ++batches_;
        std::size_t at = kPipeBatchHeaderBytes;
        const std::uint32_t count = ReadPipeUint32(message.data() + 12);
        for (std::uint32_t i = 0; i < count && at + 4 <= message.size(); ++i) {
            const std::uint32_t length = ReadPipeUint32(message.data() + at);
            // The length counts its own 4 bytes. One that is smaller, or that runs past the end,
            // stops the unpacking; messages already taken out are kept.
            if (length < 4 || at + length > message.size())
                break;
            messages_.emplace_back(message.begin() + static_cast<std::ptrdiff_t>(at),
                                   message.begin() + static_cast<std::ptrdiff_t>(at + length));
            at += length;
        }
    } else {
        messages_.push_back(message);
    }
    // Called with the lock still held, after the batch count and its messages are both updated, so
    // a waiter sees them together.
    changed_.notify_all();
}

bool PipeTestClient::Send(std::string_view bytes) {
    // Connects on the first send and again after Disconnect.
    if (command_ < 0) {
        const std::string path = platform::PipeSocketPath(kCommandPipeName).native();
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        // The path must leave room for its terminator.
        if (path.empty() || path.size() >= sizeof address.sun_path)
            return false;
        std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
        command_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (connect(command_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
            // Resets command_, so the next Send tries a new connection.
            Disconnect();
            return false;
        }
    }
    std::size_t sent = 0;
    while (sent < bytes.size()) {
        // May take only part of the bytes, hence the loop. MSG_NOSIGNAL turns a write to a closed
        // connection into an error instead of a signal that would end the test process.
        const ssize_t written = ::send(command_, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (written <= 0)
            return false;
        sent += static_cast<std::size_t>(written);
    }
    return true;
}

bool PipeTestClient::Send(const PipeMessageBytes& message) {
    return Send(std::string_view(reinterpret_cast<const char*>(message.data()), message.size()));
}

void PipeTestClient::Disconnect() {
    if (command_ >= 0)
        close(command_);
    command_ = -1;
}

bool PipeTestClient::WaitUntilDropped() {
    if (command_ < 0)
        return true;
    char byte = 0;
    // Blocks until the server closes the connection, which reads as 0, or the connection fails,
    // which reads as negative.
    return recv(command_, &byte, 1, 0) <= 0;
}

std::vector<PipeMessageBytes> PipeTestClient::WaitForMessages(std::size_t count) {
    std::unique_lock guard(lock_);
    // Has no time limit. The answer may hold more than count messages, as it is everything
    // received so far.
    changed_.wait(guard, [&] { return messages_.size() >= count; });
    return messages_;
}

std::vector<PipeMessageBytes> PipeTestClient::Messages() {
    std::lock_guard guard(lock_);
    return messages_;
}

std::optional<PipeMessageBytes> PipeTestClient::WaitForMessageOfType(std::int32_t type, std::size_t from,
                                                                     std::chrono::milliseconds limit) {
    std::unique_lock guard(lock_);
    std::optional<PipeMessageBytes> found;
    changed_.wait_for(guard, limit, [&] {
        // Searches again from the same position at every wake-up, so a message that came before
        // the call is found too. The copy is made while the lock is held; if the time runs out,
        // found stays empty.
        for (std::size_t at = from; at < messages_.size(); ++at) {
            if (messages_[at].size() >= kPipeHeaderBytes && ReadPipeInt32(messages_[at].data() + 4) == type) {
                found = messages_[at];
                return true;
            }
        }
        return false;
    });
    return found;
}

std::size_t PipeTestClient::WaitForBatches(std::size_t count) {
    std::unique_lock guard(lock_);
    // Counts batches, however many messages each of them held.
    changed_.wait(guard, [&] { return batches_ >= count; });
    return batches_;
}

} // namespace tvn::crawler
