/*
 * Checks two result logs by driving them through their Notify overloads. The text log writes to
 * BackupResult.txt in a temporary folder and the tests read that file back; the pipe log sends
 * through a channel and the tests compare what a client at the other end receives. The fixtures
 * set process-wide hooks such as the time stamp, the pipe folder, the console and the log mode,
 * and their destructors put these back because later tests run in the same process.
 */
#include "kessaro_crawler/crawler/results_log.h"

#include "kessaro_crawler/crawler/pipe_channel.h"
#include "kessaro_crawler/crawler/pipe_test_client.h"
#include "kessaro_crawler/crawler/run_options.h"
#include "platform/pipes/named_pipes.h"
#include "platform/win32/threads.h"
#include "testing/files/file_size_limit.h"
#include "testing/files/temporary_folder.h"

#include <gtest/gtest.h>

namespace tvn::crawler {
namespace {

// Program texts that show their key.
std::u16string KeyText(std::u16string_view key) { return u"<" + std::u16string(key) + u">"; }

class ResultsLogFile : public ::testing::Test {
protected:
    ResultsLogFile() {
        // The options are process-wide, so whatever an earlier test set is dropped before the log
        // is built.
        RunOptions::Instance().Reset();
        // A constant stamp keeps the prefix of each line independent of the clock.
        Log::SetTimeStampForTests([] { return std::u16string(u"T"); });
    }
    ~ResultsLogFile() override { Log::SetTimeStampForTests(nullptr); }

    // The file's lines without their time stamp and thread prefix.
    std::vector<std::string> Lines() const {
        std::vector<std::string> lines;
        std::istringstream content(testfiles::ReadWholeFile(folder_.path() / "BackupResult.txt"));
        // Cuts after the first tab, so "T - Thread=1: \tearlier run" becomes "earlier run". A line
        // without a tab stays whole, because npos + 1 wraps to 0.
        for (std::string line; std::getline(content, line);)
            lines.push_back(line.substr(line.find('\t') + 1));
        return lines;
    }
    // Copies the text one UTF-16 unit to one char, which holds only for ASCII. Expected values
    // come from the same texts_ the log uses, so the tests do not depend on the wording.
    std::string Result(ResultCode code, ErrorLevel level) const {
        const auto text = texts_.ResultCodeToText(code, level);
        return std::string(text.begin(), text.end());
    }

    testfiles::TemporaryFolder folder_;
    const ResultCodeTexts texts_{KeyText};
    const ResultsLogEvent eventA_{u"C:\\a.txt", u"Queued", ResultCode::Uploaded, ErrorLevel::None};
};

TEST_F(ResultsLogFile, AnEventCollectsTheResultsOfItsFileOnOneLine) {
    Utility::TextResultsLog log(folder_.Wide(), texts_, KeyText);
    log.Notify(eventA_);
    log.Notify(u"C:\\a.txt", ResultCode::Uploaded, ErrorLevel::None);
    log.Notify(u"C:\\a.txt", ResultCode::Suspended, ErrorLevel::WillRetry);
    // Plain text ends the pending line: the three results stay joined above it and the text gets a
    // line of its own.
    log.Notify(u"Backup paused");
    EXPECT_EQ(Lines(), (std::vector<std::string>{
                           "Backup result log",
                           "C:\\a.txt: Queued [" + Result(ResultCode::Uploaded, ErrorLevel::None) + "]->[" +
                               Result(ResultCode::Uploaded, ErrorLevel::None) + "]->[" +
                               Result(ResultCode::Suspended, ErrorLevel::WillRetry) + "]",
                           "Backup paused"}));
}

TEST_F(ResultsLogFile, AResultForAnotherFileGetsItsOwnLine) {
    Utility::TextResultsLog log(folder_.Wide(), texts_, KeyText);
    log.Notify(u"C:\\b.txt", ResultCode::Uploaded, ErrorLevel::None); // nothing pending: not written
    log.Notify(eventA_);
    // The pending event belongs to a.txt, so this result ends that line and starts one for b.txt.
    // No event text is known for it, which leaves nothing before the arrow.
    log.Notify(u"C:\\b.txt", ResultCode::Uploaded, ErrorLevel::None);
    // The path is the second argument here, yet it comes first on the line.
    log.Notify(u"status", u"C:\\c.txt");
    log.Notify();
    const std::string uploaded = Result(ResultCode::Uploaded, ErrorLevel::None);
    EXPECT_EQ(Lines(), (std::vector<std::string>{"Backup result log", "C:\\a.txt: Queued [" + uploaded + "]",
                                                 "C:\\b.txt: ->[" + uploaded + "]", "C:\\c.txt: status",
                                                 "<BackupComplete>"}));
}

TEST_F(ResultsLogFile, AFailedWriteLeavesTheOldFileAndIsReported) {
    // The existing line must survive: the log appends its heading to it and does not start the
    // file afresh.
    folder_.Write("BackupResult.txt", "T - Thread=1: \tearlier run\n");
    Utility::TextResultsLog log(folder_.Wide(), texts_, KeyText);
    ASSERT_TRUE(log.LastWriteSucceeded());
    const std::string before = testfiles::ReadWholeFile(folder_.path() / "BackupResult.txt");
    {
        // Four bytes of room is less than the line needs, so the write cannot complete. The limit
        // ends with this block, before the next write.
        testfiles::FileSizeLimit limit(before.size() + 4);
        log.Notify(u"a line longer than the limit allows");
        EXPECT_FALSE(log.LastWriteSucceeded());
    }
    // Equal content means that not even the part that fitted was left behind.
    EXPECT_EQ(testfiles::ReadWholeFile(folder_.path() / "BackupResult.txt"), before);
    log.Notify(u"next");
    EXPECT_TRUE(log.LastWriteSucceeded());
    // The failed line is absent for good: the next write neither repeats it nor is held back by
    // the failure.
    EXPECT_EQ(Lines(), (std::vector<std::string>{"earlier run", "Backup result log", "next"}));
}

class ResultsLogPipe : public ::testing::Test {
protected:
    ResultsLogPipe() {
        // Set before the channels are activated below, so that the pipes belong to this test's
        // folder.
        platform::SetPipeFolder(folder_.path() / "run");
        SetConsoleForTests([](const std::string&) {});
        ResultsLogMode() = 0;
        channel_.SetAutoConnect(true);
        PipeChannel::ActivateAllChannels();
    }
    ~ResultsLogPipe() override {
        ResultsLogMode() = 0;
        SetConsoleForTests(nullptr);
        platform::SetPipeFolder({});
    }

    testfiles::TemporaryFolder folder_;
    const ResultCodeTexts texts_{KeyText};
    PipeChannel channel_{kOutgoingPipeName};
};

TEST_F(ResultsLogPipe, SendsEveryReportWhileTheModeIsZero) {
    PipeTestClient client;
    Utility::PipeResultLog log(channel_, texts_);
    const std::u16string uploaded = texts_.ResultCodeToText(ResultCode::Uploaded, ErrorLevel::None);
    // An event and a bare result give the same kind of message; they differ in the last argument,
    // false for the event and true for the result.
    log.Notify(ResultsLogEvent{u"C:\\a.txt", u"Queued", ResultCode::Uploaded, ErrorLevel::None});
    log.Notify(u"C:\\b.txt", ResultCode::Uploaded, ErrorLevel::None);
    log.Notify(u"status", u"C:\\c.txt");
    // 1 of 4 is expected as the fraction 0.25.
    log.Notify(u"C:\\d.txt", std::int64_t{1}, std::int64_t{4});
    log.Notify(Quillon::OnActiveStatusChangedTag{});
    channel_.FlushBatch();
    EXPECT_EQ(client.WaitForMessages(5),
              (std::vector<PipeMessageBytes>{
                  PipeMessageFileNotification(u"C:\\a.txt", uploaded, 2, false),
                  PipeMessageFileNotification(u"C:\\b.txt", uploaded, 2, true),
                  PipeMessageString(u"status : C:\\c.txt"), PipeMessageProgressNotification(u"C:\\d.txt", 0.25f),
                  PipeMessageActiveStateChanged()}));
}

TEST_F(ResultsLogPipe, ModeOneSendsOnlyCompletionAndStateChanges) {
    PipeTestClient client;
    Utility::PipeResultLog log(channel_, texts_);
    // Changed after the log was built, so the log has to look at the mode when a report arrives.
    ResultsLogMode() = 1;
    log.Notify(ResultsLogEvent{u"C:\\a.txt", u"Queued", ResultCode::Uploaded, ErrorLevel::None});
    log.Notify(u"C:\\b.txt", ResultCode::Uploaded, ErrorLevel::None);
    log.Notify(u"text");
    log.Notify(u"status", u"C:\\c.txt");
    log.Notify(u"C:\\d.txt", std::int64_t{1}, std::int64_t{4});
    log.Notify();
    log.Notify(Quillon::OnActiveStatusChangedTag{});
    channel_.FlushBatch();
    // The five suppressed reports come before these two, so one that slipped through would take a
    // place in the list and fail the comparison.
    EXPECT_EQ(client.WaitForMessages(2), (std::vector<PipeMessageBytes>{PipeMessageString(u"Backup Complete"),
                                                                        PipeMessageActiveStateChanged()}));
}

} // namespace
} // namespace tvn::crawler
