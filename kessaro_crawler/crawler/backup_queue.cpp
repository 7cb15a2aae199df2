/*
 * Stores the files waiting for backup in a tree ordered by priority and tells listeners about
 * changes. An arrival is stored first, then OnChanged clears the emptied flag, then pathSignal
 * carries the path. Removals go through AnnounceIfEmptied, which sets that flag again and fires
 * emptiedSignal. In the signalled queue OnChanged also sets an event, so a thread blocked in
 * GetNext looks at the tree again; the entry it gets stays stored until something else removes it.
 */
#include "kessaro_crawler/crawler/backup_queue.h"

#include "kessaro_crawler/crawler/backup_model.h"
#include "kessaro_crawler/crawler/crawler_config.h"
#include "kessaro_crawler/crawler/crawler_log.h"
#include "platform/win32/events.h"
#include "platform/win32/handles.h"

namespace tvn::crawler::Model {

namespace {

bool Failed(const FileQueueEntry& entry) { return entry.resultCode > LastSuccessfulResultCode; }

// Starts unset and releases one waiter per set. A failed creation is tried once more; the result
// can still be null, which the destructor checks for.
HANDLE CreateAutoResetEvent() {
    HANDLE event = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    if (!event)
        event = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    return event;
}

} // namespace

std::int32_t CurrentCycleStatus() {
    return ApplicationModel::Instance().GetResultsLog().CurrentCycleStatus();
}

double QueuePriority(const std::u16string& path, const FileQueueEntry& entry,
                     std::uint64_t lastWriteTime, std::int64_t size, std::uint64_t now) {
    // A failure's repeats don't count here: code 5 repeated 7 times passes 0, while code 3
    // repeated 7 times passes 7.
    const int repeat = Failed(entry) ? 0 : entry.resultRepeat;
    const auto cycleBegun =
        static_cast<std::uint64_t>(ApplicationModel::Instance().GetResultsLog().CurrentCycleBegun().timeRaw);
    const PriorityInputs inputs =
        PriorityInputs::Build(path, lastWriteTime, entry.queuedTime, repeat, cycleBegun, size);
    // Read in place: a copy of the table for every queued file cost more than the priority.
    const std::lock_guard guard(Configuration::Lock());
    return ComputePriority(inputs, now, &Configuration::Instance().ExtensionsLowered);
}

void BackupQueue::OnChanged() {
    // Read first: a store is a locked exchange on every queued file, and a flag already
    // clear is left as a store at the moment of the read would leave it.
    if (emptied.load())
        emptied = false;
}

void BackupQueue::Add(BackupQueue& queue, const FileQueueEntry& entry) {
    Add(queue, entry.PathText(), entry);
}

void BackupQueue::Add(BackupQueue& queue, const std::u16string& path, const FileQueueEntry& entry) {
    queue.tree.AddOrReplaceEntry(path, entry);
    // Must follow the store: a GetNext woken earlier could find the tree still empty and go back
    // to waiting.
    queue.OnChanged();
    queue.pathSignal.Fire(path);
}

void BackupQueue::AddWithPriority(BackupQueue& queue, FileQueueEntry entry, bool stamp) {
    const std::uint64_t now = CurrentFileTime();
    // Set before the priority is computed, because QueuePriority reads queuedTime.
    if (stamp)
        entry.queuedTime = now;
    entry.priority = static_cast<float>(
        QueuePriority(entry.GetPath(), entry, entry.lastWriteTime, entry.fileSize, now));
    Add(queue, entry);
}

void BackupQueue::AddAndAnnounce(const FileQueueEntry& entry) {
    AddAndAnnounce(entry.PathText(), entry);
}

void BackupQueue::AddAndAnnounce(const std::u16string& path, const FileQueueEntry& entry) {
    // Cleared before the store as well as after it: if another thread removes the new entry before
    // AnnounceAdded runs, AnnounceIfEmptied must find the flag clear or that emptying goes
    // unannounced.
    emptied = false;
    tree.AddEntry(path, entry);
    AnnounceAdded(path);
}

void BackupQueue::AnnounceAdded(const std::u16string& path) {
    OnChanged();
    pathSignal.Fire(path);
}

void BackupQueue::AnnounceIfEmptied() {
    // The exchange runs only when the count is 0, so a queue with entries never gets the flag set.
    // Of several threads that find it empty together, one sees false and fires.
    if (tree.EntryCount() != 0 || emptied.exchange(true))
        return;
    emptiedSignal.Fire();
}

void BackupQueue::Remove(const std::u16string& path) {
    tree.RemoveFileEntry(path);
    AnnounceIfEmptied();
    pathSignal.Fire(path);
}

bool BackupQueue::Find(const std::u16string& path, FileQueueEntry& entry) {
    return tree.GetEntry(path, entry);
}

// An unknown path is ignored. Priority 100 with factor 0.5 is stored back as 50, without OnChanged
// or pathSignal.
void BackupQueue::ScalePriority(const std::u16string& path, double factor) {
    FileQueueEntry entry;
    if (!tree.GetEntry(path, entry))
        return;
    entry.priority = static_cast<float>(entry.priority * factor);
    tree.AddOrReplaceEntry(entry);
}

std::vector<FileQueueEntry> BackupQueue::TakeFailed() {
    std::vector<FileQueueEntry> taken;
    tree.ForEachEntry([&](const FileQueueEntry& entry) {
        if (!Failed(entry) && !(entry.flags & FileQueueEntrySecondary))
            return;
        taken.push_back(entry);
        taken.back().flags &= static_cast<std::uint8_t>(~FileQueueEntrySecondary);
    });
    // Removed only after the walk, so the tree isn't changed while ForEachEntry goes through it.
    for (const FileQueueEntry& entry : taken)
        tree.RemoveFileEntry(entry.GetPath());
    return taken;
}

std::vector<FileBackupStatus> BackupQueue::Failures() {
    std::vector<FileBackupStatus> failures;
    tree.ForEachEntry([&](const FileQueueEntry& entry) {
        if (!Failed(entry))
            return;
        FileBackupStatus status;
        status.filename = entry.GetPath();
        status.fileSize = static_cast<std::uint64_t>(entry.fileSize);
        status.lastFailedAttempt.timeRaw = static_cast<std::int64_t>(entry.lastFailedAttempt);
        status.numOfFailures = entry.resultRepeat;
        status.resultCode = entry.resultCode;
        failures.push_back(std::move(status));
    });
    return failures;
}

BackupQueueSignalled::BackupQueueSignalled() : wakeEvent(CreateAutoResetEvent()) {}

BackupQueueSignalled::~BackupQueueSignalled() {
    abort = true;
    if (!wakeEvent)
        return;
    SetEvent(wakeEvent);
    CloseHandle(wakeEvent);
}

void BackupQueueSignalled::OnChanged() {
    BackupQueue::OnChanged();
    if (getting_.load() != 0)
        SetEvent(wakeEvent);
}

bool BackupQueueSignalled::GetNext(FileQueueEntry& entry, const std::atomic<bool>* stop,
                                   HANDLE stopEvent) {
    ++getting_;
    // Lowers the count on every way out, including the returns inside the loop and an exception.
    const struct Leaving {
        std::atomic<unsigned>& count;
        ~Leaving() { --count; }
    } leaving{getting_};
    try {
        // The order matters: stopEvent at index 1 is what the wait result is compared with below.
        const HANDLE events[] = {wakeEvent, stopEvent};
        while (!abort && !(stop && *stop)) {
            // Looked at before each wait. An arrival after this look leaves the event set, so the
            // following wait returns at once.
            if (tree.GetTopEntry(entry))
                return true;
            AnnounceIfEmptied();
            if (!stopEvent) {
                // The result doesn't matter, since the loop checks everything again. The timeout
                // limits how long a changed stop flag goes unnoticed, by default 1000 ms.
                WaitForSingleObject(wakeEvent, waitMs);
                continue;
            }
            // A dispatcher's own stop ends the wait even when the shared flag
            // was already cleared again by a newer start.
            if (WaitForMultipleObjects(2, events, FALSE, waitMs) == WAIT_OBJECT_0 + 1)
                return false;
        }
    } catch (const QuillonException& failure) {
        Log::Instance().Write(u"Error fetching next file to backup" + failure.GetMessage());
    }
    return false;
}

} // namespace tvn::crawler::Model
