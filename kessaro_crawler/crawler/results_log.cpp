/*
 * Reports backup events, file results and status texts to two places, a text file and the outgoing
 * pipe. The text log holds one event back and appends the results for the same path to it; any
 * other operation first writes out the held line. The pipe log holds nothing back and sends a
 * message per call, but drops the detailed ones unless the shared mode is 0.
 */
#include "kessaro_crawler/crawler/results_log.h"

#include "kessaro_crawler/crawler/pipe_channel.h"
#include "kessaro_crawler/crawler/pipe_messages.h"

namespace tvn::crawler {

std::atomic<std::int32_t>& ResultsLogMode() {
    // Created on first use, which C++ makes thread-safe, and shared by all callers; it starts with
    // detail messages on.
    static std::atomic<std::int32_t> mode{0};
    return mode;
}

namespace Utility {

TextResultsLog::TextResultsLog(const std::u16string& homeFolder, const ResultCodeTexts& resultTexts,
                               ResourceText resources)
    : resultTexts_(resultTexts), resources_(std::move(resources)) {
    log_.Attach(homeFolder + u"\\BackupResult.txt", u"Backup result log",
                LogFileWriting::ReplaceWhole);
}

void TextResultsLog::WriteLine(const std::u16string& line) {
    // Tells of the latest line only: a later success replaces an earlier failure.
    lastWriteSucceeded_ = log_.Write(line);
}

void TextResultsLog::FlushPending() {
    std::optional<ResultsLogEvent> event;
    std::u16string suffix;
    {
        // The event and its suffix are taken out together under the lock and written after it is
        // released. A second caller then finds no event and returns, so the line is written once.
        CriticalSectionLock lock(lock_);
        event.swap(pendingEvent_);
        if (!event)
            return;
        suffix.swap(pendingSuffix_);
    }
    WriteLine(event->path + u": " + event->message + u" " + suffix);
}

void TextResultsLog::WriteEvent(const ResultsLogEvent& event) {
    // Comes before the lock because FlushPending takes lock_ itself.
    FlushPending();
    CriticalSectionLock lock(lock_);
    pendingSuffix_ = u"[" + resultTexts_.ResultCodeToText(event.code, event.level) + u"]";
    pendingEvent_ = event;
}

// With event text m and code A pending for path p, a result B makes the line "p: m [A]->[B]", and
// further results extend it. A result for another path flushes that line and gets its own. With no
// event pending, the result is not written.
void TextResultsLog::WriteResult(const std::u16string& path, ResultCode code, ErrorLevel level) {
    const std::u16string text = u"->[" + resultTexts_.ResultCodeToText(code, level) + u"]";
    {
        CriticalSectionLock lock(lock_);
        if (!pendingEvent_)
            return;
        if (pendingEvent_->path == path) {
            pendingSuffix_ += text;
            return;
        }
    }
    FlushPending();
    WriteLine(path + u": " + text);
}

void TextResultsLog::WriteText(const std::u16string& text) {
    FlushPending();
    WriteLine(text);
}

void TextResultsLog::WritePair(const std::u16string& first, const std::u16string& second) {
    FlushPending();
    // The path comes second in the call but first on the line; the pipe log keeps the order of the
    // call.
    WriteLine(second + u": " + first);
}

void TextResultsLog::WriteBackupComplete() {
    FlushPending();
    WriteLine(resources_ ? resources_(u"BackupComplete") : std::u16string(u"nop"));
}

PipeResultLog::PipeResultLog(PipeChannel& channel, const ResultCodeTexts& resultTexts)
    : channel_(channel), resultTexts_(resultTexts) {}

void PipeResultLog::Notify(const std::u16string& path, std::int64_t done, std::int64_t total) {
    if (!DetailWanted())
        return;
    // Converted before dividing, as 1 of 4 would be 0 in integers instead of 0.25. A total of zero
    // reports 0 rather than dividing by it.
    const float fraction = total == 0 ? 0.0f : static_cast<float>(done) / static_cast<float>(total);
    channel_.Send(PipeMessageProgressNotification(path, fraction), false, false);
}

void PipeResultLog::Notify(Quillon::OnActiveStatusChangedTag) {
    // Sent whatever the results log mode is, as is the completion message below.
    channel_.Send(PipeMessageActiveStateChanged(), false, false);
}

void PipeResultLog::WriteEvent(const ResultsLogEvent& event) {
    if (!DetailWanted())
        return;
    // The event's own message is not sent, only the text of its code. The final false marks an
    // event, where WriteResult passes true.
    channel_.Send(PipeMessageFileNotification(event.path,
                                              resultTexts_.ResultCodeToText(event.code, event.level),
                                              static_cast<std::int32_t>(event.code), false),
                  false, false);
}

void PipeResultLog::WriteResult(const std::u16string& path, ResultCode code, ErrorLevel level) {
    if (!DetailWanted())
        return;
    channel_.Send(PipeMessageFileNotification(path, resultTexts_.ResultCodeToText(code, level),
                                              static_cast<std::int32_t>(code), true),
                  false, false);
}

void PipeResultLog::WriteText(const std::u16string& text) {
    if (DetailWanted())
        channel_.Send(PipeMessageString(text), false, false);
}

void PipeResultLog::WritePair(const std::u16string& first, const std::u16string& second) {
    if (DetailWanted())
        channel_.Send(PipeMessageString(first + u" : " + second), false, false);
}

void PipeResultLog::WriteBackupComplete() {
    channel_.Send(PipeMessageString(u"Backup Complete"), false, false);
}

} // namespace Utility

} // namespace tvn::crawler
