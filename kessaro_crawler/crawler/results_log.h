#pragma once

// What happens to the user's files during a backup, reported twice: as lines
// of "BackupResult.txt" in the home folder and as messages on the outgoing
// pipe. Both listen to the backup signals; the base dispatches each signal to
// one of five write operations.

#include "kessaro_crawler/crawler/crawler_log.h"
#include "kessaro_crawler/crawler/crawler_threads.h"
#include "kessaro_crawler/upload/result_codes.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace tvn::crawler {

class PipeChannel;

// The fields of a backup event record that the results logs show.
struct ResultsLogEvent {
    std::u16string path;
    std::u16string message;
    ResultCode code = ResultCode{};
    ErrorLevel level = ErrorLevel::None;
};

// The results log mode of the pipe request: detail messages only while 0.
std::atomic<std::int32_t>& ResultsLogMode();

namespace Utility {

class TextResultsLogBase
    : public Quillon::SignalEventNotification2<const std::u16string&, const std::u16string&>,
      public Quillon::SignalEventNotification1<const ResultsLogEvent&>,
      public Quillon::SignalEventNotification1<const std::u16string&>,
      public Quillon::SignalEventNotification3<const std::u16string&, ResultCode, ErrorLevel>,
      public Quillon::SignalEventNotification0 {
public:
    // fileStatus: a status text and a file path.
    void Notify(const std::u16string& status, const std::u16string& path) override {
        WritePair(status, path);
    }
    // eventLog
    void Notify(const ResultsLogEvent& event) override { WriteEvent(event); }
    // statusText
    void Notify(const std::u16string& text) override { WriteText(text); }
    // fileResult
    void Notify(const std::u16string& path, ResultCode code, ErrorLevel level) override {
        WriteResult(path, code, level);
    }
    // backupComplete
    void Notify() override { WriteBackupComplete(); }

    virtual void WriteEvent(const ResultsLogEvent& event) = 0;
    virtual void WriteResult(const std::u16string& path, ResultCode code, ErrorLevel level) = 0;
    virtual void WriteText(const std::u16string& text) = 0;
    virtual void WritePair(const std::u16string& first, const std::u16string& second) = 0;
    virtual void WriteBackupComplete() = 0;
};

// "BackupResult.txt": an event waits until the next operation, so that the
// results for its file join it on one line. The file is replaced as a whole
// with every line (a temporary file in its folder, flushed and renamed), so a
// failed write leaves the old file whole.
class TextResultsLog : public TextResultsLogBase {
public:
    // `homeFolder` in the Windows form; the texts of result codes and of the
    // key "BackupComplete" come from the program's texts.
    TextResultsLog(const std::u16string& homeFolder, const ResultCodeTexts& resultTexts,
                   ResourceText resources);

    void WriteEvent(const ResultsLogEvent& event) override;
    void WriteResult(const std::u16string& path, ResultCode code, ErrorLevel level) override;
    void WriteText(const std::u16string& text) override;
    void WritePair(const std::u16string& first, const std::u16string& second) override;
    void WriteBackupComplete() override;

    // False when the last line did not reach the file.
    bool LastWriteSucceeded() const { return lastWriteSucceeded_; }

private:
    void FlushPending();
    void WriteLine(const std::u16string& line);

    const ResultCodeTexts& resultTexts_;
    ResourceText resources_;
    Log log_;
    CriticalSection lock_;
    std::optional<ResultsLogEvent> pendingEvent_;
    std::u16string pendingSuffix_;
    std::atomic<bool> lastWriteSucceeded_{true};
};

// The same reports as pipe messages, queued on the outgoing channel, plus the
// file progress and the changes of the active state.
class PipeResultLog : public TextResultsLogBase,
                      public Quillon::SignalEventNotification3<const std::u16string&, std::int64_t,
                                                               std::int64_t>,
                      public Quillon::SignalEventNotification1<Quillon::OnActiveStatusChangedTag> {
public:
    PipeResultLog(PipeChannel& channel, const ResultCodeTexts& resultTexts);

    using TextResultsLogBase::Notify;
    // fileProgress
    void Notify(const std::u16string& path, std::int64_t done, std::int64_t total) override;
    // activeStatusChanged
    void Notify(Quillon::OnActiveStatusChangedTag) override;

    void WriteEvent(const ResultsLogEvent& event) override;
    void WriteResult(const std::u16string& path, ResultCode code, ErrorLevel level) override;
    void WriteText(const std::u16string& text) override;
    void WritePair(const std::u16string& first, const std::u16string& second) override;
    void WriteBackupComplete() override;

private:
    bool DetailWanted() const { return ResultsLogMode() == 0; }

    PipeChannel& channel_;
    const ResultCodeTexts& resultTexts_;
};

} // namespace Utility

} // namespace tvn::crawler
