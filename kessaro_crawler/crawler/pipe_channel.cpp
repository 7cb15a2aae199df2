/*
 * Carries messages to a named pipe, either written at once or queued and later written together as
 * one batch. Send and FlushBatch both pass through EnsureConnected, which checks activation and
 * then the connection, before WriteWhole writes the bytes. A process-wide registry of live
 * channels lets one call activate them all. Locks nest in one order: channelLock_ first, then
 * queueLock_ or the registry's lock.
 */
#include "kessaro_crawler/crawler/pipe_channel.h"

#include "platform/pipes/named_pipes.h"
#include "platform/win32/handles.h"

#include <algorithm>
#include <iostream>
#include <span>
#include <utility>

namespace tvn::crawler {

namespace {

struct ChannelRegistry {
    std::mutex lock;
    std::vector<PipeChannel*> channels;
    bool pipesMayActivate = false;
    std::function<void(const std::string&)> console;
};

ChannelRegistry& Registry() {
    // Leaked on purpose: the outgoing channel lives to the end of the process.
    static ChannelRegistry* registry = new ChannelRegistry;
    return *registry;
}

// Takes the one-shot flag: true for the first channel that asks after an activation.
bool TakePipesMayActivate() {
    std::lock_guard guard(Registry().lock);
    return std::exchange(Registry().pipesMayActivate, false);
}

} // namespace

PipeChannel::PipeChannel(const std::u16string& pipeName) : endpoint_(pipeName), name_(pipeName) {
    std::lock_guard guard(Registry().lock);
    Registry().channels.push_back(this);
}

// Leaves the registry under its lock, so ActivateAllChannels cannot reach a channel that is
// already destroyed.
PipeChannel::~PipeChannel() {
    std::lock_guard guard(Registry().lock);
    auto& channels = Registry().channels;
    channels.erase(std::remove(channels.begin(), channels.end(), this), channels.end());
}

void PipeChannel::ActivateAllChannels() {
    ChannelRegistry& registry = Registry();
    std::lock_guard guard(registry.lock);
    // Serves a channel that is not activated by the loop below, such as one constructed later: its
    // first unforced EnsureConnected takes the flag.
    registry.pipesMayActivate = true;
    // Only the flag, never a channel's lock: a channel takes the registry's lock while
    // it holds its own.
    for (PipeChannel* channel : registry.channels)
        channel->activated_ = true;
}

void SetConsoleForTests(std::function<void(const std::string&)> console) {
    std::lock_guard guard(Registry().lock);
    Registry().console = std::move(console);
}

void PrintToConsole(const std::string& text) {
    std::function<void(const std::string&)> console;
    {
        std::lock_guard guard(Registry().lock);
        // Copied out so that the callback runs without the registry's lock and may itself print or
        // replace the console. An empty function means std::cout.
        console = Registry().console;
    }
    if (console) {
        console(text);
        return;
    }
    std::cout << text << std::flush;
}

void PipeChannel::SetAutoConnect(bool value) {
    std::lock_guard guard(channelLock_);
    autoConnect_ = value;
}

bool PipeChannel::IsActivated() const {
    return activated_;
}

std::size_t PipeChannel::QueuedMessages() const {
    std::lock_guard guard(queueLock_);
    return queue_.size();
}

bool PipeChannel::EnsureConnected(bool force, bool create) {
    std::lock_guard guard(channelLock_);
    if (!activated_) {
        // The order matters: a forced call skips TakePipesMayActivate, so the one-shot flag stays
        // for another channel.
        if (!force && !TakePipesMayActivate())
            return false;
        activated_ = true;
    }
    if (IsPipeHandle(endpoint_.Handle()) && endpoint_.connected)
        return true;
    // Reached only without a live connection; an open pipe is used whatever `create` says.
    if (!create && !autoConnect_)
        return false;
    Connect();
    return true;
}

void PipeChannel::Connect() {
    // EnsureConnected already holds channelLock_ here, so the mutex has to allow the same thread
    // to lock it again.
    std::lock_guard guard(channelLock_);
    endpoint_.CloseHandle();
    endpoint_.connected = false;
    if (!OpenPipeClient(name_, endpoint_))
        throw CrawlerException("Error creating pipe");
}

void PipeChannel::Close() {
    std::lock_guard guard(channelLock_);
    // An unforced EnsureConnected now needs a new activation, while a Send with `now` set
    // activates the channel again by itself.
    activated_ = false;
    {
        std::lock_guard queueGuard(queueLock_);
        queue_.clear();
    }
    endpoint_.CloseHandle();
    endpoint_.connected = false;
}

void PipeChannel::WriteWhole(const PipeMessageBytes& bytes) {
    std::lock_guard guard(channelLock_);
    DWORD written = 0;
    if (WriteFile(endpoint_.Handle(), bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr)) {
        FlushFileBuffers(endpoint_.Handle());
        return;
    }
    // Dropping the handle makes the next EnsureConnected see no connection instead of reusing a
    // broken pipe.
    endpoint_.CloseHandle();
    endpoint_.connected = false;
}

bool PipeChannel::Send(const PipeMessageBytes& message, bool now, bool createIfMissing) {
    // The first four bytes must give the whole length, themselves included: a 12-byte message
    // starts with 12. The size test comes first so that the read stays inside the buffer.
    if (message.size() < 4 || ReadPipeUint32(message.data()) != message.size())
        return false;
    if (!now) {
        auto copy = PipeMessageCharDataContainer::CopyOf(message.data(), message.size());
        std::lock_guard guard(queueLock_);
        queue_.push_back(std::move(copy));
        return true;
    }
    try {
        std::lock_guard guard(channelLock_);
        if (!EnsureConnected(true, createIfMissing))
            return false;
        WriteWhole(message);
        return true;
    } catch (const PipeExceptionNoProcessConnected&) {
        return false;
    } catch (const CrawlerException& failure) {
        PrintToConsole(std::string("Error communicating to/from Kessaro Service - Make sure that the ") + "Kessaro" +
              "Service is running - " + failure.what() + "\n");
        Close();
        return false;
    }
}

void PipeChannel::FlushBatch() {
    if (QueuedMessages() == 0)
        return;
    try {
        std::lock_guard guard(channelLock_);
        // A false return discards what was queued, whereas an exception from connecting leaves the
        // queue for a later flush.
        if (!EnsureConnected(false, false)) {
            std::lock_guard queueGuard(queueLock_);
            queue_.clear();
            return;
        }
        PipeMessageBytes batch;
        {
            std::lock_guard queueGuard(queueLock_);
            std::vector<std::span<const std::uint8_t>> messages;
            messages.reserve(queue_.size());
            for (const auto& queued : queue_)
                messages.emplace_back(queued->Data(), queued->Size());
            batch = PipeBatch(messages);
            // Cleared only after PipeBatch has run, since the spans point into the queued
            // containers. queueLock_ is released before the write, so other threads can go on
            // queueing during it.
            queue_.clear();
        }
        WriteWhole(batch);
    } catch (const PipeExceptionNoProcessConnected&) {
    } catch (const CrawlerException& failure) {
        PrintToConsole(std::string("Error communicating to/from Kessaro Service - ") + failure.what() + "\n");
    }
}

// The first call constructs and registers the channel; an earlier ActivateAllChannels reaches it
// only through the one-shot flag.
PipeChannel& GetOutgoingChannel() {
    static PipeChannel* channel = new PipeChannel(kOutgoingPipeName);
    return *channel;
}

} // namespace tvn::crawler
