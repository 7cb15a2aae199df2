/*
 * Keeps the list of backup cycles, newest first, and moves the current one between its numeric
 * states as files are taken, queues drain and cycles end. One mutex guards the list, while the
 * current cycle's start is mirrored in an atomic that can be read without it. Changes are made
 * under the mutex and signals are fired after it is released, because handlers may call back into
 * the log. Saving and loading pass the whole list through a text form, and file access happens
 * outside the mutex. The two process-wide hubs are created on first use.
 */
#include "kessaro_crawler/crawler/backup_model.h"

#include "kessaro_crawler/crawler/command_line.h"
#include "kessaro_crawler/crawler/crawler_config.h"
#include "kessaro_crawler/crawler/crawler_utilities.h"
#include "kessaro_crawler/crawler/run_options.h"
#include "kessaro_crawler/upload/file_time.h"

#include <chrono>
#include <iostream>

namespace tvn::crawler {

namespace {

// Seconds from 1601 to 1970.
constexpr std::int64_t UnixEpochInFileTimeSeconds = 11644473600;

// Spans are taken as unsigned differences: an earlier minus a later time is
// a very long span, so a clock set back never blocks reports for ever.
double MinutesBetween(DateTime earlier, DateTime later) {
    // Going from minute 40 back to minute 1 wraps to nearly 2^64 ticks, about 30 billion minutes,
    // which exceeds a 32-bit interval.
    const auto ticks = static_cast<std::uint64_t>(later.timeRaw) - static_cast<std::uint64_t>(earlier.timeRaw);
    return static_cast<double>(ticks) / FileTimeTicksPerSecond / 60;
}

} // namespace

DateTime CurrentDateTime() {
    const auto since1970 = std::chrono::system_clock::now().time_since_epoch();
    // File time counts steps of 100 nanoseconds, hence the division by 100. The moment 1970 began
    // comes out as 116444736000000000.
    const auto ticks = std::chrono::duration_cast<std::chrono::nanoseconds>(since1970).count() / 100;
    return {ticks + UnixEpochInFileTimeSeconds * FileTimeTicksPerSecond};
}

BackupResultsLog::BackupResultsLog(DateTime created, std::int32_t reportIntervalMinutes)
    : history_{std::make_shared<BackupCycle>()}, lastReportTime_(created),
      reportIntervalMinutes_(reportIntervalMinutes) {}

std::u16string BackupResultsLog::GetFilePath() {
    // The array's size includes the closing zero, so one is taken off. Each char is widened by
    // itself, which works because the name is ASCII.
    return GetDataFolder() + u"\\" + std::u16string(FileName, FileName + sizeof FileName - 1);
}

void BackupResultsLog::Save() {
    std::u16string text;
    {
        // Only the conversion to text needs the lock; a slow disk then does not hold up threads
        // that ask for the status.
        const std::lock_guard guard(lock_);
        text = BackupLogText(history_);
    }
    if (!WriteArchiveFile(GetFilePath(), text, false))
        throw QuillonException(u"Error writing to file");
}

bool BackupResultsLog::Load() {
    BackupCycleList loaded;
    try {
        // Read into a local list first, so a failure leaves the history in use untouched.
        loaded = ReadBackupLogText(ReadArchiveFile(GetFilePath()));
    } catch (const Quillon::FileNotFoundException&) {
        // A first start has no log yet: nothing is wrong.
        return false;
    } catch (const QuillonException&) {
        std::cout << "Error deserializing backupLog\n" << std::flush;
        return false;
    } catch (const ArchiveError&) {
        std::cout << "Error deserializing backupLog\n" << std::flush;
        return false;
    }
    // A stored null item has no cycle to show; the current cycle must exist.
    std::erase(loaded, nullptr);
    // Other methods take the front cycle without checking for an empty list, so at least one must
    // be there.
    if (loaded.empty())
        loaded.push_back(std::make_shared<BackupCycle>());
    const std::lock_guard guard(lock_);
    history_ = std::move(loaded);
    // The mirrored start still belongs to the replaced history until this call.
    NoteCurrentBegun();
    return true;
}

std::size_t BackupResultsLog::CycleCount() {
    const std::lock_guard guard(lock_);
    return history_.size();
}

std::shared_ptr<BackupCycle> BackupResultsLog::GetCycle(std::size_t index) {
    const std::lock_guard guard(lock_);
    if (index >= history_.size())
        return nullptr;
    // A deep copy made under the lock, so the caller can read it while the log goes on changing
    // the original.
    return std::make_shared<BackupCycle>(*history_[index]);
}

std::int32_t BackupResultsLog::CurrentCycleStatus() {
    const std::lock_guard guard(lock_);
    return history_.empty() || !history_.front() ? 0 : history_.front()->Status;
}

DateTime BackupResultsLog::CurrentCycleBegun() {
    return DateTime{currentBegun_.load(std::memory_order_acquire)};
}

void BackupResultsLog::NoteCurrentBegun() {
    const DateTime begun = history_.empty() || !history_.front() ? DateTime{} : history_.front()->timeBegun;
    // The release store pairs with the acquire load in CurrentCycleBegun. Whatever changes the
    // front cycle or its start must call this before giving up the lock, or lock-free readers keep
    // the old start.
    currentBegun_.store(begun.timeRaw, std::memory_order_release);
}

void BackupResultsLog::BeginCycle() {
    {
        const std::lock_guard guard(lock_);
        history_.insert(history_.begin(), std::make_shared<BackupCycle>());
        // The newest cycle is at the front, so cutting the tail drops the oldest: the 101st entry
        // goes.
        if (history_.size() > MaxCycles)
            history_.resize(MaxCycles);
        NoteCurrentBegun();
    }
    changed.Fire();
}

void BackupResultsLog::RefreshCurrentCycle(const BackupStatusStatistics2Static& progress,
                                           const std::vector<FileBackupStatus>& failures) {
    BackupStatistics1 session;
    {
        // The configuration's lock is released before the log's lock is taken. The two are never
        // held together here, so their order cannot cause a deadlock.
        const std::lock_guard guard(Configuration::Lock());
        session = Configuration::Instance().BackupStatistics1;
    }
    const std::lock_guard guard(lock_);
    BackupCycle& cycle = *history_.front();
    cycle.RunningStatisticsAtCompletion = progress;
    cycle.ReportedFailures = failures;
    cycle.StatisticsAtCompletion = session;
}

void BackupResultsLog::EndCurrentCycle(std::int32_t state, DateTime now,
                                       const BackupStatusStatistics2Static& progress,
                                       const std::vector<FileBackupStatus>& failures) {
    {
        const std::lock_guard guard(lock_);
        history_.front()->TimeCompleted = now;
        history_.front()->Status = state;
    }
    // Called with the lock released, since it takes the same non-recursive mutex. It must also
    // come before the reset below, or the cycle would store session figures already cleared.
    RefreshCurrentCycle(progress, failures);
    {
        const std::lock_guard guard(Configuration::Lock());
        Configuration::Instance().BackupStatistics1.Reset(now);
    }
    changed.Fire();
}

void BackupResultsLog::MarkCurrentCycleRunning(DateTime now) {
    bool raiseChanged = false;
    {
        const std::lock_guard guard(lock_);
        if (history_.empty() || !history_.front())
            return;
        BackupCycle& cycle = *history_.front();
        // State 0 has not begun and gets its start now. States 3 and 4 have ended: they resume
        // with the original start and lose their end time. States 1 and 2 stay as they are, and no
        // signal is fired.
        if (cycle.Status == 0) {
            cycle.Status = 1;
            cycle.timeBegun = now;
            NoteCurrentBegun();
            raiseChanged = true;
        } else if (cycle.Status == 3 || cycle.Status == 4) {
            cycle.Status = 1;
            cycle.TimeCompleted = DateTime{};
            raiseChanged = true;
        }
    }
    if (raiseChanged)
        changed.Fire();
}

// Moves between state 1 and state 2 by queue size. With sizes 0 and 5, state 1 becomes 2 on one
// tick, and the next tick reports completion. State 2 returns to 1 when the first queue fills
// again or the second is empty.
bool BackupResultsLog::UpdateCurrentStatus(std::size_t firstQueueSize, std::size_t secondQueueSize,
                                           DateTime now) {
    std::int32_t state = 0;
    bool raiseChanged = false;
    bool complete = false;
    {
        const std::lock_guard guard(lock_);
        BackupCycle& cycle = *history_.front();
        state = cycle.Status;
        if (state == 1 && firstQueueSize == 0) {
            cycle.Status = 2;
            raiseChanged = true;
        } else if (state == 2) {
            // Completion leaves the state at 2, so the signal comes again on later ticks until
            // something else changes the cycle.
            complete = firstQueueSize == 0 && secondQueueSize > 0;
            if (!complete) {
                cycle.Status = 1;
                raiseChanged = true;
            }
        }
    }
    // Signals are raised outside the log's lock: their handlers read the log.
    if (raiseChanged)
        changed.Fire();
    if (complete)
        BackupSignals::Instance().backupComplete.Fire();
    // Uses the state read at the start of the tick. IsReportDue restarts the interval when it
    // answers true, so it is asked only for an ended cycle; it also locks the mutex itself.
    return (state == 3 || state == 4) && IsReportDue(now);
}

bool BackupResultsLog::IsReportDue(DateTime now) {
    const std::lock_guard guard(lock_);
    if (MinutesBetween(lastReportTime_, now) < reportIntervalMinutes_)
        return false;
    // Moves only on a positive answer, so frequent asking does not push the next report back.
    lastReportTime_ = now;
    return true;
}

// With an interval of 0 no span is below it, so each check finds a report due; otherwise reports
// are 20 minutes apart.
ApplicationModel::ApplicationModel()
    : resultsLog_(CurrentDateTime(), RunOptions::Instance().veryFast != 0 ? 0 : 20) {}

ApplicationModel& ApplicationModel::Instance() {
    // Never deleted, so threads and static destructors that run late in shutdown can still use it.
    // The language makes the first call thread-safe.
    static ApplicationModel* model = new ApplicationModel();
    return *model;
}

BackupSignals& BackupSignals::Instance() {
    static BackupSignals* signals = new BackupSignals();
    return *signals;
}

} // namespace tvn::crawler
