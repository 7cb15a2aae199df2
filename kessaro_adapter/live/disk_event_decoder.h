#pragma once

// The raw change buffers of one watched root (records of the directory-change
// form: next-entry offset, action 1-5, name length in bytes, UTF-16 name relative
// to the root with "\" between elements), queued by the watcher thread and turned
// into disk events on a decoder thread of their own.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include "kessaro_adapter/engine/observer.h"
#include "kessaro_adapter/live/disk_events.h"

namespace tvn::live {

class DiskEventQueue {
public:
    using Buffer = std::vector<std::byte>;
    // Beyond this many bytes waiting a push is refused: the changes are lost.
    static constexpr std::size_t kMaximumBytes = 64u << 20;

    // Copies the bytes; false when the queue is full.
    bool push(const void* bytes, std::size_t length);
    // The oldest buffer, waiting for one; empty when stop is requested.
    std::optional<Buffer> pop(std::stop_token stop);
    // As pop, but empty also after `timeout` without a buffer.
    std::optional<Buffer> popFor(std::stop_token stop, std::chrono::milliseconds timeout);

private:
    std::mutex mutex;
    std::condition_variable_any condition;
    std::deque<Buffer> buffers;
    std::size_t bytes = 0;
};

// One record of a raw buffer, for writing buffers (the watcher, tests).
struct RawChange {
    std::uint32_t action;
    std::u16string name;
};
std::vector<std::byte> encodeRawChanges(const std::vector<RawChange>& changes);

class DiskEventDecoder : public events::Observable<IDiskEvent> {
public:
    // How long an old name at the end of a buffer waits for its new name in the next.
    static constexpr std::chrono::milliseconds kRenameGrace{100};

    DiskEventDecoder(std::u16string root, std::shared_ptr<DiskEventQueue> rawQueue);
    ~DiskEventDecoder() override;

    void start();
    // Ends the decode loop; buffers not yet decoded are dropped.
    void interrupt();
    // Waits for the decode loop to end.
    void join();

    // One buffer's records, in order, each event passed on as soon as it is made.
    void decode(const std::byte* data, std::size_t size);
    // An old name still waiting for its new name is a removal.
    void finishRename();

private:
    void run(std::stop_token stop);
    void addUnlistedMoved(const std::u16string& from, const std::u16string& to);
    void forgetUnlisted(const std::u16string& path);
    void added(const std::u16string& path);
    void listInto(const std::u16string& path, std::vector<std::u16string>& paths);
    std::u16string fullPath(const std::u16string& name) const;

    std::jthread thread;
    std::mutex threadLock;
    std::u16string root;
    std::shared_ptr<DiskEventQueue> rawQueue;
    // Kept across buffers: a rename's halves may arrive in two.
    std::u16string oldName;
    // The last paths whose creation came when nothing stood there any more (renamed or
    // removed at once): a folder renamed so was never listed, and the files made in it
    // before it was watched are found under its new name. A removal forgets its path, and
    // the list is bounded: short-lived files come and go by the thousand.
    static constexpr std::size_t kUnlistedKept = 64;
    std::deque<std::u16string> unlisted;
};

} // namespace tvn::live
