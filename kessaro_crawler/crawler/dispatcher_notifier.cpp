/*
 * Turns what happens to a file into log lines, event records, relayed progress and result signals.
 * Announce writes the "Transferring" line at once or, with prefetch set, parks the file in
 * pending_; each report then starts with FlushPending, which writes a parked line ahead of the
 * report itself. NotifyResult goes through OnStatus and OnTransferProgress, so a result is relayed
 * as progress too. prefetch has to be set before Announce, and DropPending has to come before the
 * next report if the line is to stay unwritten.
 */
#include "kessaro_crawler/crawler/dispatcher_notifier.h"

#include "kessaro_crawler/crawler/backup_model.h"
#include "kessaro_crawler/crawler/crawler_log.h"
#include "kessaro_crawler/crawler/kessaro_controller.h"
#include "kessaro_crawler/crawler/results_log.h"
#include "kessaro_crawler/upload/status_texts.h"
#include "kessaro_crawler/upload/upload_messages.h"
#include "kessaro_crawler/crawler/file_queue_entry.h"

namespace tvn::crawler::Model {

namespace {

int64_t FileTimeNow() {
    return static_cast<int64_t>(CurrentFileTime());
}

// A negative fraction tells the listeners that the file failed, and how badly.
float StatusFraction(ErrorLevel level) {
    switch (level) {
    case ErrorLevel::None:
        return 1.0f;
    case ErrorLevel::Warning:
        return -1.0f;
    case ErrorLevel::WillRetry:
        return -2.0f;
    case ErrorLevel::Permanent:
        return -3.0f;
    }
    return 0.0f;
}

} // namespace

// rate_ starts from the clock in services_, read as a member because the parameter has been moved
// from; services_ therefore has to stay declared before rate_.
DispatcherNotifier::DispatcherNotifier(Services services)
    : services_(std::move(services)), rate_(services_.clock ? services_.clock() : FileTimeNow()) {}

int64_t DispatcherNotifier::Now() const {
    return services_.clock ? services_.clock() : FileTimeNow();
}

void DispatcherNotifier::Announce(const std::u16string& path, int64_t size) {
    if (!prefetch) {
        WriteTransferLine({path, size});
        return;
    }
    std::lock_guard guard(lock_);
    pending_ = Pending{path, size};
}

void DispatcherNotifier::DropPending() {
    std::lock_guard guard(lock_);
    pending_.reset();
}

void DispatcherNotifier::FlushPending() {
    std::optional<Pending> file;
    {
        // The file is taken out under the lock and written after its release, so the log and the
        // event handlers do not run with lock_ held. A second flush finds pending_ empty, which
        // keeps it to one line per announcement.
        std::lock_guard guard(lock_);
        file.swap(pending_);
    }
    if (file)
        WriteTransferLine(*file);
}

void DispatcherNotifier::WriteTransferLine(const Pending& file) {
    const std::u16string line = u"Transferring " + file.path + u" size=" + IntegerText(file.size);
    if (services_.log)
        services_.log(line);
    else
        Log::Instance().Write(line);
    ResultsLogEvent event;
    event.path = file.path;
    event.message = GetResourceText(u"Transferring") + u"...";
    event.code = ResultCode::Transferring;
    BackupSignals::Instance().eventLog.Fire(event);
}

void DispatcherNotifier::OnStatus(const std::u16string& text, ErrorLevel level) {
    FlushPending();
    OnTransferProgress(text, StatusFraction(level), -1, false);
}

void DispatcherNotifier::OnTransferProgress(const std::u16string& text, float fraction,
                                            int64_t bytes, bool isTransfer) {
    FlushPending();
    // -1 marks a report without bytes, as OnStatus sends it: the rate is left alone.
    if (bytes != -1)
        rate_.Add(bytes, isTransfer);
    ApplicationModel::Instance().uploadProgress.Fire();
    const std::u16string rateText = rate_.RateText(Now());
    smoothed_ = rate_.SmoothedRate();
    if (services_.relay)
        services_.relay(text, fraction, rateText);
}

void DispatcherNotifier::NotifyResult(ErrorLevel level, const std::u16string& path, ResultCode code) {
    FlushPending();
    OnStatus(path, level);
    BackupSignals::Instance().fileResult.Fire(path, code, level);
}

} // namespace tvn::crawler::Model
