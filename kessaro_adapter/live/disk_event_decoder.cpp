/*
 * Turns the raw change records of one watched root into disk events. Buffers are pushed into a
 * bounded queue; the decoder's thread takes them out one at a time, walks their records and
 * notifies its observers. Two pieces of state outlive a buffer: an old name waiting for its new
 * name, and paths that were already gone when their creation was read. The disk is looked at while
 * decoding, so what is found there can be newer than the record.
 */
#include "kessaro_adapter/live/disk_event_decoder.h"

#include "kessaro_adapter/tools/native_path.h"
#include "platform/files/folder_listing.h"
#include "platform/text/file_names.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstring>

namespace tvn::live {

namespace {

enum Action : std::uint32_t { Added = 1, Removed = 2, Modified = 3, OldName = 4, NewName = 5 };

constexpr std::size_t kRecordHeader = 12;

// Lowest byte first and one byte at a time, so neither the host's byte order nor alignment
// matters: 01 02 00 00 reads as 0x0201, which is 513.
std::uint32_t readWord(const std::byte* at) {
    std::uint32_t value = 0;
    for (int i = 3; i >= 0; --i)
        value = (value << 8) | std::to_integer<std::uint32_t>(at[i]);
    return value;
}

void writeWord(std::byte* at, std::uint32_t value) {
    for (int i = 0; i < 4; ++i)
        at[i] = static_cast<std::byte>((value >> (8 * i)) & 0xFF);
}

// 0 when the path does not exist, S_IFDIR or S_IFREG and so on otherwise; links are not followed.
unsigned kindOnDisk(const std::u16string& path) {
    struct stat status {};
    // Every failure of lstat counts as nothing there, refused access included.
    if (lstat(tools::toNativePath(path).c_str(), &status) != 0)
        return 0;
    return status.st_mode & S_IFMT;
}

} // namespace

bool DiskEventQueue::push(const void* data, std::size_t length) {
    {
        std::lock_guard hold(mutex);
        // A total of exactly the maximum still fits. The test comes before the copy, so a refused
        // push leaves the queue as it was.
        if (bytes + length > kMaximumBytes)
            return false;
        const auto* first = static_cast<const std::byte*>(data);
        buffers.emplace_back(first, first + length);
        bytes += length;
    }
    condition.notify_all();
    return true;
}

std::optional<DiskEventQueue::Buffer> DiskEventQueue::pop(std::stop_token stop) {
    std::unique_lock hold(mutex);
    // The wait answers with its predicate, so a buffer already queued is handed out even after a
    // stop request; run tests the token again.
    if (!condition.wait(hold, stop, [this] { return !buffers.empty(); }))
        return std::nullopt;
    Buffer buffer = std::move(buffers.front());
    buffers.pop_front();
    bytes -= buffer.size();
    return buffer;
}

std::optional<DiskEventQueue::Buffer> DiskEventQueue::popFor(std::stop_token stop,
                                                             std::chrono::milliseconds timeout) {
    std::unique_lock hold(mutex);
    if (!condition.wait_for(hold, stop, timeout, [this] { return !buffers.empty(); }))
        return std::nullopt;
    Buffer buffer = std::move(buffers.front());
    buffers.pop_front();
    bytes -= buffer.size();
    return buffer;
}

std::vector<std::byte> encodeRawChanges(const std::vector<RawChange>& changes) {
    std::vector<std::byte> buffer;
    for (std::size_t i = 0; i < changes.size(); ++i) {
        const std::size_t start = buffer.size();
        const std::size_t nameBytes = changes[i].name.size() * 2;
        // Records start on 4-byte boundaries, as the system writes them.
        const std::size_t length = (kRecordHeader + nameBytes + 3) & ~std::size_t{3};
        // For a.txt, 12 + 10 + 3 is 25, rounded down to 24: two padding bytes, zeroed by resize
        // and not counted in the name length. The record pointer is taken only after resize, which
        // may move the buffer.
        buffer.resize(start + length);
        std::byte* record = buffer.data() + start;
        writeWord(record, i + 1 < changes.size() ? static_cast<std::uint32_t>(length) : 0);
        writeWord(record + 4, changes[i].action);
        writeWord(record + 8, static_cast<std::uint32_t>(nameBytes));
        for (std::size_t c = 0; c < changes[i].name.size(); ++c) {
            record[kRecordHeader + 2 * c] = static_cast<std::byte>(changes[i].name[c] & 0xFF);
            record[kRecordHeader + 2 * c + 1] = static_cast<std::byte>(changes[i].name[c] >> 8);
        }
    }
    return buffer;
}

DiskEventDecoder::DiskEventDecoder(std::u16string root, std::shared_ptr<DiskEventQueue> rawQueue)
    : root(std::move(root)), rawQueue(std::move(rawQueue)) {}

// The loop uses members that are destroyed before the thread member, so it has to end here and not
// in the jthread's own destructor.
DiskEventDecoder::~DiskEventDecoder() {
    interrupt();
    join();
}

// Call interrupt first: the lock is held for the whole wait, and interrupt needs the same lock to
// request the stop.
void DiskEventDecoder::join() {
    std::lock_guard hold(threadLock);
    if (thread.joinable())
        thread.join();
}

// A second start without a join in between does nothing; after join a new thread with a fresh stop
// token can be started.
void DiskEventDecoder::start() {
    std::lock_guard hold(threadLock);
    if (!thread.joinable())
        thread = std::jthread([this](std::stop_token stop) { run(stop); });
}

void DiskEventDecoder::interrupt() {
    std::lock_guard hold(threadLock);
    if (thread.joinable())
        thread.request_stop();
}

void DiskEventDecoder::run(std::stop_token stop) {
    while (!stop.stop_requested()) {
        auto buffer = oldName.empty() ? rawQueue->pop(stop) : rawQueue->popFor(stop, kRenameGrace);
        // Tested before a missing buffer is read as a timeout: a stop gives no buffer either, and
        // would turn half a rename into a removal.
        if (stop.stop_requested())
            return;
        if (!buffer) {
            finishRename();
            continue;
        }
        decode(buffer->data(), buffer->size());
    }
}

// Root D:/src and name sub\a.txt give D:/src/sub/a.txt.
std::u16string DiskEventDecoder::fullPath(const std::u16string& name) const {
    std::u16string path = root;
    if (!path.empty() && path.back() != u'/' && path.back() != u':' &&
        !(name.starts_with(u'/') || name.starts_with(u'\\')))
        path += u'/';
    for (const char16_t c : name)
        path += c == u'\\' ? u'/' : c;
    return path;
}

void DiskEventDecoder::finishRename() {
    if (oldName.empty())
        return;
    const std::u16string gone = std::move(oldName);
    // A moved-from string has no promised content, and an empty oldName is what says that no
    // rename is waiting.
    oldName.clear();
    notifyObservers(std::make_shared<DiskEventRemove>(gone));
}

void DiskEventDecoder::decode(const std::byte* data, std::size_t size) {
    std::size_t offset = 0;
    while (offset + kRecordHeader <= size) {
        const std::byte* record = data + offset;
        const std::uint32_t next = readWord(record);
        const std::uint32_t action = readWord(record + 4);
        const std::uint32_t nameBytes = readWord(record + 8);
        if (nameBytes > size - offset - kRecordHeader)
            return; // a record cut short: nothing past it can be trusted
        std::u16string name(nameBytes / 2, u'\0');
        for (std::size_t c = 0; c < name.size(); ++c)
            name[c] = static_cast<char16_t>(std::to_integer<unsigned>(record[kRecordHeader + 2 * c]) |
                                            (std::to_integer<unsigned>(record[kRecordHeader + 2 * c + 1]) << 8));
        const std::u16string path = fullPath(name);
        // The halves of a rename must be neighbours: another record in between makes the old name
        // a removal, sent ahead of that record's own event.
        if (action != NewName)
            finishRename();
        switch (action) {
        case Added:
            added(path);
            break;
        case Removed:
            forgetUnlisted(path);
            notifyObservers(std::make_shared<DiskEventRemove>(path));
            break;
        case Modified: {
            const unsigned kind = kindOnDisk(path);
            if (kind != 0 && kind != S_IFDIR)
                notifyObservers(std::make_shared<DiskEventModify>(path));
            break;
        }
        case OldName:
            oldName = path;
            break;
        case NewName:
            if (oldName.empty()) {
                // Its old name was never seen: the item is new here.
                added(path);
                break;
            }
            notifyObservers(std::make_shared<DiskEventRename>(oldName, path));
            // Comes after the rename, so that creations under the new name reach the observers
            // behind it. oldName is passed by reference and may be cleared only afterwards.
            addUnlistedMoved(oldName, path);
            oldName.clear();
            break;
        default:
            break;
        }
        if (next == 0)
            return;
        offset += next;
    }
}

// The folder itself first, then its entries, each subfolder as its own listing.
void DiskEventDecoder::listInto(const std::u16string& path, std::vector<std::u16string>& paths) {
    paths.push_back(path);
    std::vector<std::u16string> entries;
    std::vector<bool> folders;
    {
        // Closed before the subfolders are listed: a deep tree must not hold a descriptor
        // per level.
        platform::FolderListing listing(tools::toNativePath(path), false);
        platform::ListedEntry entry;
        while (listing.Next(entry)) {
            std::u16string child = path + u"/";
            platform::AppendFileNameAsUtf16(child, entry.name);
            entries.push_back(std::move(child));
            folders.push_back(entry.type == platform::EntryType::Folder);
        }
    }
    for (std::size_t i = 0; i < entries.size(); ++i) {
        if (folders[i])
            listInto(entries[i], paths);
        else
            paths.push_back(entries[i]);
    }
}

// A new folder never listed that stood at the old name or below it stands below the new
// one now: listed there, once for each outermost of them.
void DiskEventDecoder::addUnlistedMoved(const std::u16string& from, const std::u16string& to) {
    const std::u16string below = from + u'/';
    std::vector<std::u16string> moved;
    // The matches are taken out before the first call of added, which may itself append to
    // unlisted.
    for (auto at = unlisted.begin(); at != unlisted.end();) {
        if (*at == from || at->starts_with(below)) {
            moved.push_back(to + at->substr(from.size()));
            at = unlisted.erase(at);
        } else {
            ++at;
        }
    }
    // A folder sorts ahead of the paths below it, so D:/b is handled before D:/b/x, which is then
    // skipped.
    std::sort(moved.begin(), moved.end());
    const std::u16string* outer = nullptr;
    for (const std::u16string& path : moved) {
        if (outer != nullptr && path.starts_with(*outer + u'/'))
            continue;
        outer = &path;
        added(path);
    }
}

// Removed, not renamed: nothing of it will stand under another name.
void DiskEventDecoder::forgetUnlisted(const std::u16string& path) {
    // The slash keeps D:/a from matching D:/ab.
    const std::u16string below = path + u'/';
    std::erase_if(unlisted, [&](const std::u16string& kept) {
        return kept == path || kept.starts_with(below);
    });
}

// Sends a creation whatever stands at the path: a single one for a file, a link or a path already
// gone; for a folder, one for itself and one for each entry found below it, parents first. A path
// already gone is also remembered, and the oldest is dropped once more than 64 are kept.
void DiskEventDecoder::added(const std::u16string& path) {
    const unsigned kind = kindOnDisk(path);
    if (kind == 0) {
        unlisted.push_back(path);
        if (unlisted.size() > kUnlistedKept)
            unlisted.pop_front();
    }
    if (kind != S_IFDIR) {
        notifyObservers(std::make_shared<DiskEventNew>(path));
        return;
    }
    std::vector<std::u16string> paths;
    listInto(path, paths);
    for (const auto& one : paths)
        notifyObservers(std::make_shared<DiskEventNew>(one));
}

} // namespace tvn::live
