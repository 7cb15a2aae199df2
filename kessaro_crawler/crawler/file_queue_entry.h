#pragma once

// One file waiting for backup, the priority that orders a queue, and the
// file-type categories the priority and the queue's counts read.

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace tvn::crawler {

// Bits of FileQueueEntry::flags.
constexpr std::uint8_t FileQueueEntryForced = 0x01;
constexpr std::uint8_t FileQueueEntryUploadState = 0x02;
constexpr std::uint8_t FileQueueEntrySecondary = 0x10;

class FileQueueEntry {
public:
    FileQueueEntry() = default;
    // Deep copy; a string the source lacks keeps the target's own.
    FileQueueEntry(const FileQueueEntry& other);
    FileQueueEntry& operator=(const FileQueueEntry& other);
    FileQueueEntry(FileQueueEntry&&) noexcept = default;
    FileQueueEntry& operator=(FileQueueEntry&&) noexcept = default;

    std::u16string GetPath() const { return path ? *path : std::u16string(); }
    // The same text without a copy; empty when the path is absent.
    const std::u16string& PathText() const;
    // An empty text leaves the path absent.
    void SetPath(std::u16string_view text);
    bool HasQueuedTime() const { return queuedTime != 0; }
    FileQueueEntry CopyWithoutPath() const;
    // Becomes such a copy in place: no entry made and dropped on the way. Unchanged when the
    // copy runs out of memory.
    void AssignWithoutPath(const FileQueueEntry& other);

    // Absent while the entry is stored in a tree: the node's path stands for it.
    std::unique_ptr<std::u16string> path;
    std::unique_ptr<std::u16string> checksum;
    std::uint64_t lastWriteTime = 0;
    std::uint64_t lastFailedAttempt = 0;
    std::uint64_t queuedTime = 0;
    std::int64_t fileSize = 0;
    float priority = 0;
    // Raised each time the file is queued again; kept in memory only. An
    // upload result for an older stamp must not move the newer entry.
    std::uint32_t changeStamp = 0;
    std::uint8_t resultCode = 0;
    // Consecutive results in the class of resultCode.
    std::int8_t resultRepeat = 0;
    std::uint8_t flags = 0;

private:
    void CopyNumbers(const FileQueueEntry& other);
};

struct PriorityInputs {
    static PriorityInputs Build(std::u16string_view path, std::uint64_t lastWriteTime,
                                std::uint64_t queuedTime, int repeatCount,
                                std::uint64_t referenceTime, std::int64_t fileSize);

    // Lower-case, from the last dot when no "\\" follows it, else the whole path.
    std::u16string extension;
    // No "cache", "temp" or "tmp" anywhere in the path, in any case.
    bool plainFolder = true;
    std::uint64_t lastWriteTime = 0;
    std::uint64_t queuedTime = 0;
    int repeatCount = 0;
    std::uint64_t referenceTime = 0;
    std::int64_t fileSize = 0;
};

// Lower-case extension with its dot to the number of priorities computed
// lower for it (the configuration's ExtensionsLowered).
using ExtensionsLoweredMap = std::map<std::u16string, int>;

// Higher first. `now` is a FILETIME, RecentFileTime when left out; the map may be null.
double ComputePriority(const PriorityInputs& inputs, std::uint64_t now,
                       const ExtensionsLoweredMap* extensionsLowered);
double ComputePriority(const PriorityInputs& inputs,
                       const ExtensionsLoweredMap* extensionsLowered);

// The extension the categories read: from the last dot of the lowered path
// when no "\" follows it, else the whole lowered path.
std::u16string PriorityExtension(std::u16string_view lowerPath);
std::optional<int> CategoryOf(std::u16string_view extension);
double CategoryWeight(int category);
// 0 documents, 1 media, 2 everything else.
int CategoryGroupOf(std::u16string_view path);

// The current time as a FILETIME.
std::uint64_t CurrentFileTime();
// The same as of the coarse clock's last tick (a few milliseconds at most), read again
// only once it has ticked: every queued file's priority asks for the time, which counts
// in seconds there, and a reading of the system's time costs more here than the rest of
// the priority. A replaced time source for tests is read every time.
std::uint64_t RecentFileTime();

} // namespace tvn::crawler
