/*
 * Runs a real sender over TLS on the loopback against a scripted fake service, and judges it from
 * outside: the order of requests the service saw, what it stored, the pauses asked for, the events
 * raised and the log. The fixture supplies the temporary files, the context and the recorders that
 * a sender writes to while it works. Most tests script the service first, build an entry from a
 * fresh file, run SendFile and then read the records. Scripts hung on a question also serve as the
 * moment to change a file or cancel, since the sender is then waiting for its answer.
 */
#include "kessaro_crawler/upload/file_sender.h"

#include "kessaro_crawler/upload/checksum.h"
#include "kessaro_crawler/upload/post_form.h"
#include "kessaro_crawler/upload/retry_rules.h"
#include "kessaro_crawler/upload/test_support/fake_upload_service.h"
#include "platform/places/places.h"
#include "platform/text/encoding.h"
#include "testing/files/temporary_folder.h"
#include "testing/loopback/test_certificates.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <fstream>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace tvn::crawler {
namespace {

using Kind = ServiceRequest::Kind;

// Keeps what the sender tells its listener, so that a test can compare it after SendFile returns.
// The fields have no lock: tests that send on another thread read them only after the future's
// get(), which orders the accesses.
class SenderEventLog : public UploadEvents {
public:
    void CertificateWarning() override { ++certificateWarnings; }
    // The path is dropped and one level is kept per call, so the length of the list shows how
    // often the sender raised an error: three refused attempts give three entries.
    void FileError(const std::u16string&, ErrorLevel level) override {
        fileErrors.push_back(level);
    }
    void EnterMaintenance() override { ++maintenanceEntered; }
    void AccountProblem() override { ++accountProblems; }
    void FileResult(const std::u16string&, ResultCode code, ErrorLevel) override {
        fileResults.push_back(code);
    }
    void SegmentProgress(const std::u16string&, int64_t bytes, int64_t) override {
        segmentProgress.push_back(bytes);
    }
    // Overwrites the last value, so after a send this holds the final fraction reported; a
    // completely streamed file must leave 1.0 here.
    void Progress(const std::u16string&, float fraction, int64_t, bool) override {
        lastFraction = fraction;
    }

    int certificateWarnings = 0;
    int maintenanceEntered = 0;
    int accountProblems = 0;
    std::vector<ErrorLevel> fileErrors;
    std::vector<ResultCode> fileResults;
    std::vector<int64_t> segmentProgress;
    float lastFraction = 0;
};

// The requests the service saw, in order: "Q<seg>" questions, "T<sn>" transfers,
// "E" error reports.
std::string Conversation(const FakeUploadService& service) {
    // Whole-file requests carry -1 as their segment number. A 10-byte file in segments of 4 reads
    // "Q-1 Q0 T0 Q1 T1 Q2 T2 Q-1": the opening question, three question and transfer pairs, and
    // the closing question.
    std::string text;
    for (const ServiceRequest& request : service.Requests()) {
        if (!text.empty())
            text += ' ';
        switch (request.kind) {
        case Kind::Question:
            text += "Q" + request.Field("seg");
            break;
        case Kind::Transfer:
            text += "T" + request.Field("sn");
            break;
        case Kind::ErrorReport:
            text += "E";
            break;
        default:
            // A kind not listed still leaves a mark, so an unexpected request breaks the
            // comparison instead of vanishing from the text.
            text += "?";
        }
    }
    return text;
}

// The pattern repeats every 23 bytes, so neighbouring short segments differ: with seed 'a' and
// segments of 4 they are "abcd", "efgh", "ijkl". Segments stored in the wrong order therefore show
// up in the content. Seed 'A' runs from 'A' to 'W', which leaves '!' free to mark a change.
std::string Bytes(std::size_t count, char seed = 'a') {
    std::string bytes(count, '\0');
    for (std::size_t i = 0; i < count; ++i)
        bytes[i] = static_cast<char>(seed + static_cast<char>(i % 23));
    return bytes;
}

// Declaration order matters here: the certificates are made inside the folder, so the folder must
// be constructed before them and destroyed after them.
class FileSenderTest : public ::testing::Test {
protected:
    testfiles::TemporaryFolder folder;
    loopback::TestCertificates certificates{folder.path() / "certificates"};
    std::vector<std::u16string> logLines;
    std::vector<int32_t> pauses;
    SenderEventLog events;
    UploadCounters counters;

    // The returned context holds callbacks that point into this fixture, so a sender using it must
    // end before the fixture does. Senders are locals of the test bodies, which ensures that.
    UploadContext ContextFor(const FakeUploadService& service) {
        UploadContext context;
        // The address is the same for every fake service; the connectTo value below, taken from
        // the instance, is what leads to this particular one.
        context.server = FakeUploadService::Address();
        context.common.userName = u"anna";
        // The '&' and '=' are there to test the form encoding: sent raw, the value would split
        // into "s3cret" and a second field named pw.
        context.common.password = u"s3cret&pw=x";
        context.common.pc = u"DESK";
        context.common.platform = u"Windows (6.1.7601)";
        context.transport.caFile = certificates.AuthorityFile().string();
        context.transport.timeoutMs = 20000;
        context.transport.connectTo = service.ConnectTo();
        context.temporaryFolder = (folder.path() / "private").string();
        std::filesystem::create_directories(context.temporaryFolder);
        context.log = [this](std::u16string_view line) { logLines.emplace_back(line); };
        // Returns the key itself as the text, so no resource table is needed.
        context.resourceText = [](std::u16string_view key) { return std::u16string(key); };
        context.console = [](std::string_view) {};
        return context;
    }

    // Records each pause and returns at once. The longest retry sequence would otherwise take 1 +
    // 2 + 4 + 8 + 16 = 31 seconds of real waiting, and the recorded values can be compared
    // exactly.
    SenderServices RecordedPauses() {
        SenderServices services;
        services.pause = [this](int32_t ms) { pauses.push_back(ms); };
        return services;
    }

    // Only the path is filled in: the checksum is empty and the size is -1, so the sender has to
    // establish both. The stream is a temporary that closes at the end of its statement, so the
    // bytes are in the file before the entry is returned. An existing file of that name is
    // replaced.
    UploadEntry WriteFile(const std::string& name, const std::string& bytes) {
        const auto path = folder.path() / "files" / name;
        std::filesystem::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary) << bytes;
        UploadEntry entry;
        entry.path = platform::ToWindowsPath(path);
        return entry;
    }

    bool LogHas(std::u16string_view part) const {
        for (const std::u16string& line : logLines) {
            if (line.find(part) != std::u16string::npos)
                return true;
        }
        return false;
    }
};

// Each row gets its own service, connection and sender, so nothing held or cached in one row can
// settle the next. Rows differ in how the service is scripted and are compared as a whole
// conversation, which catches extra requests as well as missing ones.
TEST_F(FileSenderTest, ConversationsWithTheServiceOverVerifiedTls) {
    const std::string content = Bytes(10);
    // An empty script leaves the service with its own behaviour. The last two fields have
    // defaults, so most rows end at the pauses and use the 10-byte content with the trusted
    // certificate.
    struct Case {
        const char* what;
        std::function<void(FakeUploadService&, const std::string& path)> script;
        bool settled;
        ResultCode result;
        std::string conversation;
        bool stored;
        std::vector<int32_t> pauses;
        std::string content = Bytes(10);
        bool untrusted = false;
    };
    // Cuts the 10-byte content into segments of 4, 4 and 2 bytes, numbered 0 to 2.
    const auto segmentsOf4 = [](FakeUploadService& service, const std::string&) {
        service.SetSegmentSize(4);
    };
    // In the service's answers resp=1 means it holds what was asked about and resp=0 means it
    // lacks it, the reverse of the numeric values of DoYouHaveItAnswer.
    const Case cases[] = {
        {"has it",
         [&](FakeUploadService& service, const std::string& path) { service.Keep(path, content); },
         true,
         ResultCode::AlreadyInVendrel,
         "Q-1",
         true,
         {}},
        {"whole", {}, true, ResultCode::Uploaded, "Q-1 T-1", true, {}},
        {"segmented",
         segmentsOf4,
         true,
         ResultCode::Uploaded,
         "Q-1 Q0 T0 Q1 T1 Q2 T2 Q-1",
         true,
         {}},
        {"resumed after two held segments",
         [&](FakeUploadService& service, const std::string& path) {
             // 13 bytes make four segments of 4, 4, 4 and 1, of which the service already holds 0
             // and 1.
             service.SetSegmentSize(4);
             service.KeepSegments(path, Bytes(13), 4, 2);
             // The answer to segment 0 names segment 2 as the place to resume, so the sender goes
             // straight there and no question about segment 1 appears. Returning nullopt leaves
             // the answer to the service itself, here and in the other scripts.
             service.OnQuestion([](const ServiceRequest& question) -> std::optional<std::string> {
                 if (question.Field("seg") == "0")
                     return "resp=1\ndelay=0\nresume_segment=2\n";
                 return std::nullopt;
             });
         },
         true,
         ResultCode::Uploaded,
         "Q-1 Q0 Q2 T2 Q3 T3 Q-1",
         true,
         {},
         Bytes(13)},
        {"refused three times",
         [](FakeUploadService& service, const std::string&) { service.RefuseTransfers(3); },
         false,
         ResultCode::TransferError,
         "Q-1 T-1 E T-1 E T-1 E",
         false,
         {}},
        {"refused twice, then taken",
         [](FakeUploadService& service, const std::string&) { service.RefuseTransfers(2); },
         true,
         ResultCode::Uploaded,
         "Q-1 T-1 E T-1 E T-1",
         true,
         {}},
        {"final answer 0",
         [](FakeUploadService& service, const std::string&) {
             service.SetSegmentSize(4);
             // Counts only the questions about the whole file. The count sits behind a shared
             // pointer because the script outlives this lambda's scope and may be copied along
             // with its std::function.
             auto wholeQuestions = std::make_shared<int>(0);
             service.OnQuestion(
                 [wholeQuestions](const ServiceRequest& question) -> std::optional<std::string> {
                     // The first whole-file question opens the exchange and is answered normally;
                     // the second closes it. Answering that one with 0 shows that accepted
                     // segments do not settle a file: the service must confirm that it holds the
                     // result.
                     if (question.Field("seg") == "-1" && ++*wholeQuestions == 2)
                         return "resp=0\ndelay=0\n";
                     return std::nullopt;
                 });
         },
         false,
         ResultCode::TransferError,
         "Q-1 Q0 T0 Q1 T1 Q2 T2 Q-1",
         false,
         {}},
        {"account problem",
         [](FakeUploadService& service, const std::string&) {
             // There is no delay line, yet no error report follows: an account problem is
             // recognised before a missing delay counts as a broken answer. The maintenance answer
             // below is treated the same way.
             service.AnswerQuestions({"resp=2\n"});
         },
         false,
         ResultCode::ProblemWithUserAccount,
         "Q-1",
         false,
         {}},
        {"maintenance, then back",
         [](FakeUploadService& service, const std::string&) {
             // The queued answers are used up in order, after which the service answers for
             // itself. Two maintenance answers thus cost two pauses, 1000 and 2000 ms, and the
             // third question goes through.
             service.AnswerQuestions({"resp=-99\n", "resp=-99\n"});
         },
         true,
         ResultCode::Uploaded,
         "Q-1 Q-1 Q-1 T-1",
         true,
         {1000, 2000}},
        {"maintenance without end is asked a bounded number of times",
         [](FakeUploadService& service, const std::string&) {
             // Six questions match UploadAttemptLimit, with five pauses between them, as none
             // follows the last attempt. Doubling from 1000 reaches 16000 here, so the 60000 ms
             // ceiling does not come into play.
             service.OnQuestion(
                 [](const ServiceRequest&) { return std::optional<std::string>("resp=-99\n"); });
         },
         false,
         ResultCode::ServerMaintenance,
         "Q-1 Q-1 Q-1 Q-1 Q-1 Q-1",
         false,
         {1000, 2000, 4000, 8000, 16000}},
        {"answer without delay",
         [](FakeUploadService& service, const std::string&) {
             // An answer with a usable resp but no delay line is rejected and reported, even
             // though it says that the service has the file.
             service.AnswerQuestions({"resp=1\n"});
         },
         false,
         ResultCode::ServerErrorMessage,
         "Q-1 E",
         false,
         {}},
        {"answer without resp",
         [](FakeUploadService& service, const std::string&) {
             // A missing resp ends in a different result from a missing delay, so the two must not
             // be folded into one check.
             service.AnswerQuestions({"delay=5\n"});
         },
         false,
         ResultCode::ServerInternalError,
         "Q-1 E",
         false,
         {}},
        {"resp ended by a carriage return",
         [](FakeUploadService& service, const std::string&) {
             // The carriage return stays part of the resp value and makes it unreadable. The delay
             // value is more lenient: "delay=7\r" is read as 7 in the delay test.
             service.AnswerQuestions({"resp=1\r\ndelay=5\r\n"});
         },
         false,
         ResultCode::ServerInternalError,
         "Q-1 E",
         false,
         {}},
        // A kept-alive connection that closes without an answer is tried once
        // more on a new one by libcurl itself, so two breaks make one failure.
        {"broken segment transfer is repeated",
         [](FakeUploadService& service, const std::string&) {
             service.SetSegmentSize(4);
             // Both breaks are used up by T0 and its repeat on a new connection, which the sender
             // sees as one failure. It reports the error, pauses 1000 ms and asks about segment 0
             // again before sending it a second time.
             service.BreakTransfers(2);
         },
         true,
         ResultCode::Uploaded,
         "Q-1 Q0 T0 T0 E Q0 T0 Q1 T1 Q2 T2 Q-1",
         true,
         {1000}},
        {"broken segment transfers end after the attempt limit",
         [](FakeUploadService& service, const std::string&) {
             service.SetSegmentSize(4);
             // Far more breaks than can be used: six attempts with two transfers each take 12.
             // Each round repeats the question, and the five pauses show that the failed sixth
             // round ends the file without waiting again.
             service.BreakTransfers(1000);
         },
         false,
         ResultCode::ServerErrorMessage,
         "Q-1 Q0 T0 T0 E Q0 T0 T0 E Q0 T0 T0 E Q0 T0 T0 E Q0 T0 T0 E Q0 T0 T0 E",
         false,
         {1000, 2000, 4000, 8000, 16000}},
        {"broken whole transfer fails the file",
         [](FakeUploadService& service, const std::string&) { service.BreakTransfers(2); },
         false,
         ResultCode::ServerErrorMessage,
         "Q-1 T-1 T-1 E",
         false,
         {}},
        {"empty file is sent whole", {}, true, ResultCode::Uploaded, "Q-1 T-1", true, {}, ""},
        {"segment size equal to the file is sent whole",
         [](FakeUploadService& service, const std::string&) {
             // A segment as large as the file would bring nothing over one whole transfer, so
             // segmenting starts only when the file is larger than the segment size.
             service.AnswerQuestions({"resp=0\ndelay=0\nsegsize=10\n"});
         },
         true,
         ResultCode::Uploaded,
         "Q-1 T-1",
         true,
         {}},
        {"negative segment size is sent whole",
         [](FakeUploadService& service, const std::string&) {
             // A negative size counts as no segment size, so it can neither start a segmented
             // transfer nor fail the file.
             service.AnswerQuestions({"resp=0\ndelay=0\nsegsize=-4\n"});
         },
         true,
         ResultCode::Uploaded,
         "Q-1 T-1",
         true,
         {}},
        {"untrusted certificate",
         {},
         false,
         ResultCode::ServerErrorMessage,
         "",
         false,
         {},
         Bytes(10),
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // An empty path selects the service's normal certificate; the other one is not signed by
        // the authority named in the context.
        FakeUploadService service(certificates, c.untrusted ? certificates.UntrustedServerFile()
                                                            : std::filesystem::path());
        const UploadContext context = ContextFor(service);
        UploadEntry entry = WriteFile("report.doc", c.content);
        // The service files its contents under the path as it arrives in requests: the Windows
        // form, in UTF-8.
        const std::string path = platform::Utf16ToUtf8(entry.path);
        // Calling an empty std::function would throw, so rows without a script are skipped here.
        if (c.script)
            c.script(service, path);
        pauses.clear();
        logLines.clear();
        // Assigned in place, so the address handed to the sender below stays valid while the
        // counts start from zero.
        events = SenderEventLog();
        FileSender sender(context, std::make_shared<PersistentConnection>(), &events, &counters,
                          RecordedPauses());
        EXPECT_EQ(sender.SendFile(entry), c.settled);
        EXPECT_EQ(sender.result, c.result);
        EXPECT_EQ(Conversation(service), c.conversation);
        EXPECT_EQ(service.Stored(path, ChecksumOfBytes(c.content)).has_value(), c.stored);
        if (c.stored) {
            EXPECT_EQ(service.Stored(path, ChecksumOfBytes(c.content)), c.content);
        }
        EXPECT_EQ(pauses, c.pauses);
        // Holds for failed rows too, even when the certificate was refused and no request arrived:
        // the checksum is taken before the service is asked.
        EXPECT_EQ(entry.checksum, ChecksumOfBytes(c.content));
        for (const ServiceRequest& request : service.Requests()) {
            // The problem field is the service's own verdict on a request, so a malformed one
            // fails here even if it was answered normally.
            EXPECT_EQ(request.problem, "") << request.Field("a");
            EXPECT_EQ(request.Field("pw"), "s3cret&pw=x");
        }
        // This part of the password has no character that form encoding changes, so the search
        // finds it in raw and in encoded text alike.
        EXPECT_FALSE(LogHas(u"s3cret"));
        // Exactly one warning: a refused certificate is announced, and it is not announced again
        // for the same file.
        EXPECT_EQ(events.certificateWarnings, c.untrusted ? 1 : 0);
    }
}

// Checks the side effects of a failure rather than its result: which listener calls are made and
// which code reaches the service's error log. Account problems and maintenance are told to the
// listener without an error report.
TEST_F(FileSenderTest, FailuresTellTheirListenersAndReportTheirCode) {
    const std::string content = Bytes(10);
    struct Case {
        const char* what;
        std::vector<std::string> answers;
        int refusals;
        // Empty means that no report may be sent at all.
        std::string reportCode;
        std::vector<ErrorLevel> fileErrors;
        int accountProblems;
        int maintenance;
    };
    const Case cases[] = {
        {"account problem", {"resp=2\n"}, 0, "", {ErrorLevel::WillRetry}, 1, 0},
        {"no delay", {"resp=0\n"}, 0, "doyouhaveit parse delay", {ErrorLevel::WillRetry}, 0, 0},
        {"unknown resp",
         {"resp=7\ndelay=1\n"},
         0,
         "doyouhaveit resp error",
         {ErrorLevel::WillRetry},
         0,
         0},
        {"refused",
         {},
         3,
         "sendfile resp",
         {ErrorLevel::WillRetry, ErrorLevel::WillRetry, ErrorLevel::WillRetry},
         0,
         0},
        {"maintenance once", {"resp=-99\n"}, 0, "", {ErrorLevel::WillRetry}, 0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FakeUploadService service(certificates);
        // An empty list and a count of zero script nothing, so each row sets up only the failure
        // it is about.
        service.AnswerQuestions(c.answers);
        service.RefuseTransfers(c.refusals);
        const UploadContext context = ContextFor(service);
        UploadEntry entry = WriteFile("a.txt", content);
        events = SenderEventLog();
        FileSender sender(context, nullptr, &events, &counters, RecordedPauses());
        // The return value is left out because the rows differ: after a single maintenance answer
        // the file still goes through, while the others fail.
        sender.SendFile(entry);
        const auto reports = service.Requests(Kind::ErrorReport);
        if (c.reportCode.empty()) {
            EXPECT_TRUE(reports.empty());
        } else {
            // Must stop the test on failure, as the lines below index the first report. Only that
            // one is examined; the refused row produces one per attempt.
            ASSERT_FALSE(reports.empty());
            EXPECT_EQ(reports[0].Field("errorCode"), c.reportCode);
            EXPECT_EQ(reports[0].Field("path"), platform::Utf16ToUtf8(entry.path));
            EXPECT_EQ(reports[0].Field("un"), "anna");
        }
        EXPECT_EQ(events.fileErrors, c.fileErrors);
        EXPECT_EQ(events.accountProblems, c.accountProblems);
        EXPECT_EQ(events.maintenanceEntered, c.maintenance);
    }
}

// Each file gets a new sender, but the connection is shared, so a single TLS handshake must cover
// all nine questions and transfers after the first as well.
TEST_F(FileSenderTest, OneConnectionServesEveryFileOfADispatcher) {
    FakeUploadService service(certificates);
    service.SetSegmentSize(4);
    const UploadContext context = ContextFor(service);
    auto connection = std::make_shared<PersistentConnection>();
    // Writes the file once just to learn its path; the loop writes it again with the same bytes,
    // so the service recognises it.
    service.Keep(platform::Utf16ToUtf8(WriteFile("held.txt", "held").path), "held");
    for (const auto& [name, bytes] : std::vector<std::pair<std::string, std::string>>{
             {"held.txt", "held"}, {"small.txt", "abc"}, {"large.txt", Bytes(11)}}) {
        UploadEntry entry = WriteFile(name, bytes);
        FileSender sender(context, connection, &events, &counters, RecordedPauses());
        EXPECT_TRUE(sender.SendFile(entry)) << name;
    }
    EXPECT_EQ(service.SecureConnections(), 1);
    // "held" costs one question. The 3 bytes of small.txt fit into one segment size of 4 and go
    // whole. The 11 bytes of large.txt go as 4, 4 and 3, followed by the closing question.
    EXPECT_EQ(Conversation(service), "Q-1 Q-1 T-1 Q-1 Q0 T0 Q1 T1 Q2 T2 Q-1");
    EXPECT_EQ(counters.filesAlreadyHaveit, 1);
    EXPECT_EQ(counters.filesActuallyTransferred, 2);
    // A whole transfer counts as one segment: one for small.txt and three for large.txt.
    EXPECT_EQ(counters.segmentsPhysicallySent, 4);
}

// A prefetching sender stops after the question, and finding out that the service wants the file
// counts as success. With a segment size of 4, the 3-byte file keeps its flags at 0, while the
// 9-byte one is marked so that it is asked about again before its upload.
TEST_F(FileSenderTest, PrefetchingOnlyAsksAndMarksFilesThatNeedSegments) {
    FakeUploadService service(certificates);
    service.SetSegmentSize(4);
    const UploadContext context = ContextFor(service);
    for (const auto& [bytes, flags] :
         std::vector<std::pair<std::string, uint8_t>>{{"abc", 0}, {Bytes(9), NeedsSegments}}) {
        UploadEntry entry = WriteFile("p.txt", bytes);
        FileSender sender(context, nullptr, &events, &counters, RecordedPauses());
        sender.prefetchMode = true;
        EXPECT_TRUE(sender.SendFile(entry));
        EXPECT_EQ(sender.result, ResultCode::Prefetched);
        EXPECT_EQ(entry.flags, flags);
    }
    const auto questions = service.Requests(Kind::Question);
    // Guards the index on the next line.
    ASSERT_EQ(questions.size(), 2u);
    EXPECT_EQ(questions[1].Field("thr"), "p");
    EXPECT_TRUE(service.Requests(Kind::Transfer).empty());
}

// The flag replaces the opening question. Without an answer the second sender learns no segment
// size, so the same 9 bytes that first went as three segments now go as a single T-1.
TEST_F(FileSenderTest, WantedFileIsSentWholeWithoutAQuestion) {
    FakeUploadService service(certificates);
    service.SetSegmentSize(4);
    const UploadContext context = ContextFor(service);
    UploadEntry entry = WriteFile("w.txt", Bytes(9));
    FileSender sender(context, nullptr, &events, &counters, RecordedPauses());
    ASSERT_TRUE(sender.SendFile(entry)); // fills the checksum; the service now holds it
    entry.flags |= WantedByServer;
    FileSender again(context, nullptr, &events, &counters, RecordedPauses());
    EXPECT_TRUE(again.SendFile(entry));
    EXPECT_EQ(Conversation(service), "Q-1 Q0 T0 Q1 T1 Q2 T2 Q-1 T-1");
}

// The three rows separate a value that is readable, one that is not, and zero. A negative delay
// leaves the sender's initial 2000 in place without failing the file, unlike a missing delay line,
// and 0 is taken as a real value.
TEST_F(FileSenderTest, DelayComesFromTheLastReadableAnswer) {
    const struct {
        std::string answer;
        int32_t delay;
    } cases[] = {
        {"resp=1\ndelay=7\r\n", 7}, {"resp=1\ndelay=-5\n", 2000}, {"resp=1\ndelay=0\n", 0}};
    for (const auto& c : cases) {
        FakeUploadService service(certificates);
        service.AnswerQuestions({c.answer});
        const UploadContext context = ContextFor(service);
        UploadEntry entry = WriteFile("d.txt", "abc");
        FileSender sender(context, nullptr, &events, &counters, RecordedPauses());
        EXPECT_TRUE(sender.SendFile(entry)) << c.answer;
        EXPECT_EQ(sender.DelayMs(), c.delay) << c.answer;
    }
}

// The shadow copy is read in place of the file and removed afterwards; a copy
// that fails leaves the file to be read where it is.
TEST_F(FileSenderTest, FileMarkedForShadowCopyIsReadFromItsCopy) {
    const struct {
        const char* what;
        bool copies;
        std::string stored;
    } cases[] = {{"copied", true, "copy"}, {"copy failed", false, "live"}};
    for (const auto& c : cases) {
        FakeUploadService service(certificates);
        const UploadContext context = ContextFor(service);
        UploadEntry entry = WriteFile("outlook.pst", "live");
        entry.flags = UseShadowCopy;
        // Filled by the callback in both rows, so the checks at the end also know the target of a
        // copy that failed.
        std::u16string copiedTo;
        SenderServices services = RecordedPauses();
        services.shadowCopy = [&](const std::u16string& source, const std::u16string& target) {
            EXPECT_EQ(source, entry.path);
            copiedTo = target;
            if (c.copies)
                std::ofstream(platform::ToLinuxPath(target), std::ios::binary) << "copy";
            // On false the sender falls back to the live file, so "live" is what must be stored in
            // the second row.
            return c.copies;
        };
        FileSender sender(context, nullptr, &events, &counters, services);
        EXPECT_TRUE(sender.SendFile(entry)) << c.what;
        // Stored under the original path but with the checksum of the bytes actually read, so path
        // and checksum come from different files when the copy is used.
        EXPECT_EQ(service.Stored(platform::Utf16ToUtf8(entry.path), ChecksumOfBytes(c.stored)),
                  c.stored)
            << c.what;
        const auto copy = platform::ToLinuxPath(copiedTo);
        EXPECT_EQ(copy.parent_path(), std::filesystem::path(context.temporaryFolder)) << c.what;
        // The sender is still in scope, so the copy has to be gone once SendFile returns and not
        // only after the sender is destroyed.
        EXPECT_FALSE(std::filesystem::exists(copy)) << c.what;
    }
}

TEST_F(FileSenderTest, FileProblemsAreClassedByTheirCause) {
    FakeUploadService service(certificates);
    const UploadContext context = ContextFor(service);
    UploadEntry gone;
    gone.path = platform::ToWindowsPath(folder.path() / "files" / "missing.txt");
    UploadEntry locked = WriteFile("locked.txt", "secret");
    std::filesystem::permissions(platform::ToLinuxPath(locked.path), std::filesystem::perms::none);
    // Root reads a file whatever its permission bits say, so for root the unreadable file is
    // simply uploaded.
    const bool runsAsRoot = ::geteuid() == 0;
    UploadEntry folderEntry;
    folderEntry.path = platform::ToWindowsPath(folder.path());
    // Listings never follow links nor read special files; neither does the send.
    const UploadEntry target = WriteFile("target.txt", "elsewhere");
    UploadEntry link;
    link.path = platform::ToWindowsPath(folder.path() / "files" / "link.txt");
    std::filesystem::create_symlink(platform::ToLinuxPath(target.path),
                                    platform::ToLinuxPath(link.path));
    // Opening a FIFO for reading waits for a writer: the dispatcher would hang.
    UploadEntry fifo;
    fifo.path = platform::ToWindowsPath(folder.path() / "files" / "fifo");
    ASSERT_EQ(::mkfifo(platform::ToLinuxPath(fifo.path).c_str(), 0600), 0);
    const struct {
        const char* what;
        UploadEntry entry;
        ResultCode result;
    } cases[] = {
        {"missing file", gone, ResultCode::FileNotFound},
        {"unreadable file", locked,
         runsAsRoot ? ResultCode::Uploaded : ResultCode::UnableToAccessFile},
        {"folder", folderEntry, ResultCode::UnableToAccessFile},
        {"link to a file", link, ResultCode::UnableToAccessFile},
        {"FIFO", fifo, ResultCode::UnableToAccessFile},
    };
    for (const auto& c : cases) {
        UploadEntry entry = c.entry;
        FileSender sender(context, nullptr, &events, &counters, RecordedPauses());
        // The return value is not compared, as the result code already tells the cases apart and
        // one of them may succeed.
        sender.SendFile(entry);
        EXPECT_EQ(sender.result, c.result) << c.what;
    }
    // Trouble with a local file is not a protocol failure, so nothing goes to the service's error
    // log.
    EXPECT_TRUE(service.Requests(Kind::ErrorReport).empty());
}

// The file is swapped for a link to another file between the question and the
// send: the other file's bytes must never be stored under this file's name.
TEST_F(FileSenderTest, AFileReplacedByALinkIsNeverSentThroughIt) {
    for (const int64_t streamAbove : {int64_t{8} << 20, int64_t{1000}}) {
        FakeUploadService service(certificates);
        const UploadContext context = ContextFor(service);
        UploadEntry entry = WriteFile("doc.txt", Bytes(5000, 'A'));
        // The same length as the first file, so the size gives no hint of the swap, but with bytes
        // that would be recognised if stored.
        const UploadEntry other = WriteFile("private.txt", Bytes(5000, 'Z'));
        const auto file = platform::ToLinuxPath(entry.path);
        // Runs while the sender waits for its answer, so the swap is complete before the sender
        // opens the file for its transfer.
        service.OnQuestion([&](const ServiceRequest&) -> std::optional<std::string> {
            std::filesystem::remove(file);
            std::filesystem::create_symlink(platform::ToLinuxPath(other.path), file);
            return std::nullopt;
        });
        SenderServices services = RecordedPauses();
        services.streamAbove = streamAbove;
        FileSender sender(context, nullptr, &events, &counters, services);
        EXPECT_FALSE(sender.SendFile(entry)) << streamAbove;
        EXPECT_EQ(sender.result, ResultCode::UnableToAccessFile) << streamAbove;
        EXPECT_TRUE(service.Requests(Kind::Transfer).empty()) << streamAbove;
        EXPECT_TRUE(service.StoredFiles().empty()) << streamAbove;
    }
}

// Segments are held in memory: a service asking for one of terabytes must not
// make the sender try to hold it (the daemon would end on the allocation).
TEST_F(FileSenderTest, ASegmentSizeBeyondTheBoundSendsNothing) {
    FakeUploadService service(certificates);
    const UploadContext context = ContextFor(service);
    UploadEntry entry = WriteFile("sparse.img", "");
    // 2^42 bytes, that is 4 TiB. Resizing leaves a hole instead of writing data, so the file takes
    // up almost no disk space.
    constexpr int64_t size = int64_t{1} << 42;
    std::filesystem::resize_file(platform::ToLinuxPath(entry.path), size);
    // One byte less than the file: large enough to exceed LargestSegmentBytes, yet still smaller
    // than the file, as otherwise it would be sent whole and the bound would not be reached.
    service.SetSegmentSize(size - 1);
    FileSender sender(context, nullptr, &events, &counters, RecordedPauses());
    EXPECT_FALSE(sender.SendFile(entry));
    EXPECT_EQ(sender.result, ResultCode::ServerInternalError);
    EXPECT_EQ(Conversation(service), "Q-1");
    EXPECT_TRUE(LogHas(u"Segment size out of range"));
}

// Answers may carry a password line (the dumps mask it); the log of a refused
// transfer quotes the answer and must mask it too.
TEST_F(FileSenderTest, ARefusalQuotingThePasswordIsLoggedMasked) {
    FakeUploadService service(certificates);
    const UploadContext context = ContextFor(service);
    UploadEntry entry = WriteFile("a.txt", "abc");
    // One refusal with this text; the second attempt is accepted, so the send succeeds while the
    // log still holds the quoted answer.
    service.RefuseTransfers(1, "resp=0\npw=s3cret\n");
    FileSender sender(context, nullptr, &events, &counters, RecordedPauses());
    EXPECT_TRUE(sender.SendFile(entry));
    EXPECT_TRUE(LogHas(u"Send segment failed with response: resp=0\npw=********"));
    EXPECT_FALSE(LogHas(u"s3cret"));
}

// A listener told of a streamed body's progress cancels the sender from the
// sending thread itself (a skip or stop raised by what the progress showed):
// the cancel must end the transfer, not wait for it to end.
class CancellingEvents : public SenderEventLog {
public:
    // Waits for bytes above zero so that the cancel comes after the body has started. It runs
    // inside the transfer's own callback, so a Cancel that waited for the transfer, or for a lock
    // held by it, would hang here.
    void Progress(const std::u16string& text, float fraction, int64_t bytes,
                  bool isTransfer) override {
        SenderEventLog::Progress(text, fraction, bytes, isTransfer);
        if (sender && bytes > 0)
            sender->Cancel();
    }
    // Set after construction, because the sender needs the listener's address first; until then
    // progress is only recorded.
    FileSender* sender = nullptr;
};

TEST_F(FileSenderTest, ACancelFromAProgressListenerEndsTheStreamedTransfer) {
    FakeUploadService service(certificates);
    const UploadContext context = ContextFor(service);
    UploadEntry entry = WriteFile("big.bin", Bytes(50'000, 'A'));
    SenderServices services = RecordedPauses();
    // With 50,000 bytes the file is above this threshold and takes the streamed path, the one that
    // reports progress during the body.
    services.streamAbove = 1000;
    CancellingEvents cancelling;
    FileSender sender(context, nullptr, &cancelling, &counters, services);
    cancelling.sender = &sender;
    EXPECT_FALSE(sender.SendFile(entry));
    EXPECT_TRUE(service.StoredFiles().empty());
    // A cancel is not a protocol failure, so the broken transfer it causes must not be reported as
    // one.
    EXPECT_TRUE(service.Requests(Kind::ErrorReport).empty());
}

TEST_F(FileSenderTest, LargeWholeFilesAreStreamedFromTheFile) {
    FakeUploadService service(certificates);
    const UploadContext context = ContextFor(service);
    // Past the checksum's tail size, and large enough for the client to wait
    // for leave to send the body.
    const std::string content = Bytes(2'100'000, 'A');
    UploadEntry entry = WriteFile("big.bin", content);
    SenderServices services = RecordedPauses();
    services.streamAbove = 1000;
    FileSender sender(context, nullptr, &events, &counters, services);
    EXPECT_TRUE(sender.SendFile(entry));
    EXPECT_EQ(sender.result, ResultCode::Uploaded);
    // Compares the full content, not just the checksum, since the checksum of a file this large
    // covers only its tail.
    EXPECT_EQ(service.Stored(platform::Utf16ToUtf8(entry.path), ChecksumOfBytes(content)), content);
    EXPECT_FLOAT_EQ(events.lastFraction, 1.0f);
}

// The file changed after its checksum was taken, keeping size and time: the
// bytes read no longer match what the service was told, so the body is never
// completed and the checksum is taken again for the next attempt.
TEST_F(FileSenderTest, StreamedBytesThatDisagreeWithTheQuestionAreNeverCompleted) {
    // A small file, and a large one whose change falls within the bytes its
    // checksum is taken over, read across several reads of the body.
    const struct {
        std::size_t size;
        std::size_t changedAt;
    } cases[] = {{5000, 10}, {2'300'000, 2'299'000}, {2'300'000, 100'000}};
    for (const auto& [size, changedAt] : cases) {
        SCOPED_TRACE(std::to_string(size) + " changed at " + std::to_string(changedAt));
        FakeUploadService service(certificates);
        const UploadContext context = ContextFor(service);
        const std::string before = Bytes(size, 'A');
        UploadEntry entry = WriteFile("changing.bin", before);
        const auto file = platform::ToLinuxPath(entry.path);
        FileProbe probe = ProbeFile(entry.path);
        // Fills the entry as if the checksum had been taken earlier. With size and time matching
        // the file, the sender regards the checksum as current and asks with it instead of reading
        // the file first.
        entry.checksum = ChecksumOfBytes(before);
        entry.lastWriteTime = probe.lastWriteTime;
        entry.size = probe.size;
        struct stat status {};
        ASSERT_EQ(::stat(file.c_str(), &status), 0);
        std::string after = before;
        // The pattern holds only 'A' to 'W', so this always changes the byte.
        after[changedAt] = '!';
        std::ofstream(file, std::ios::binary) << after;
        // Rewriting the file moved its modification time. Putting the old one back, nanoseconds
        // included, leaves the content as the only difference, so a check of size and time cannot
        // notice it.
        const timespec times[2] = {status.st_atim, status.st_mtim};
        ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, 0), 0);

        SenderServices services = RecordedPauses();
        services.streamAbove = 1000;
        FileSender sender(context, nullptr, &events, &counters, services);
        // Decided by comparing checksums instead of by a tail length written into the test. The
        // change at 100,000 of 2,300,000 bytes lies far from the end, while the one at 2,299,000
        // is within the last 1000.
        if (ChecksumOfBytes(after) == ChecksumOfBytes(before)) {
            // Outside the checksum's tail the change is the protocol's blind spot:
            // the body goes, and it holds the bytes as they were read.
            EXPECT_TRUE(sender.SendFile(entry));
            EXPECT_EQ(service.Stored(platform::Utf16ToUtf8(entry.path), ChecksumOfBytes(after)), after);
            continue;
        }
        EXPECT_FALSE(sender.SendFile(entry));
        EXPECT_EQ(sender.result, ResultCode::UnableToAccessFile);
        // The transfer was begun but its body was not finished, so the service recorded the
        // question alone.
        EXPECT_EQ(Conversation(service), "Q-1");
        EXPECT_FALSE(service.Stored(platform::Utf16ToUtf8(entry.path), ChecksumOfBytes(before)));
        EXPECT_FALSE(service.Stored(platform::Utf16ToUtf8(entry.path), ChecksumOfBytes(after)));
        // The entry must carry the new checksum, or the next attempt would ask with the old one
        // and fail in the same way.
        EXPECT_EQ(entry.checksum, ChecksumOfBytes(after));
    }
}

// The file shrinks or grows between its question and its transfer. Whatever
// goes must agree with what it declares (the service refuses nothing), and the
// service holds either the version asked about or the one read, never a mix.
TEST_F(FileSenderTest, AFileResizedAfterItsQuestionIsNeverSentAsSomethingElse) {
    const struct {
        const char* what;
        int64_t streamAbove;
        std::size_t newSize;
        // A file held in memory can be sent as the version just read, described by its new size
        // and checksum. A streamed one has its length declared before the body is read, so a
        // changed size ends the attempt.
        bool sent;
    } cases[] = {
        {"whole, shrank", int64_t{8} << 20, 3000, true},
        {"whole, grew", int64_t{8} << 20, 7000, true},
        {"streamed, shrank", 1000, 3000, false},
        {"streamed, grew", 1000, 7000, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        FakeUploadService service(certificates);
        const UploadContext context = ContextFor(service);
        const std::string before = Bytes(5000, 'A');
        const std::string after = Bytes(c.newSize, 'A');
        UploadEntry entry = WriteFile("log.txt", before);
        const auto file = platform::ToLinuxPath(entry.path);
        // Replaces the content between question and transfer. Running it again would write the
        // same bytes, so a repeated question does not alter the case.
        service.OnQuestion([&](const ServiceRequest&) -> std::optional<std::string> {
            std::ofstream(file, std::ios::binary) << after;
            return std::nullopt;
        });
        SenderServices services = RecordedPauses();
        services.streamAbove = c.streamAbove;
        FileSender sender(context, nullptr, &events, &counters, services);
        EXPECT_EQ(sender.SendFile(entry), c.sent);
        for (const ServiceRequest& transfer : service.Requests(Kind::Transfer))
            EXPECT_EQ(transfer.problem, "");
        for (const auto& [path, bytes] : service.StoredFiles())
            EXPECT_TRUE(bytes == before || bytes == after) << bytes.size();
        // One entry at most: the old and the new version must not both end up stored.
        EXPECT_EQ(service.StoredFiles().size(), c.sent ? 1u : 0u);
        if (!c.sent) {
            EXPECT_EQ(sender.result, ResultCode::UnableToAccessFile);
        }
    }
}

// A file held in memory to be sent whole is rewritten after its question,
// keeping its size and the last bytes its checksum is taken over: the bytes
// read are the new ones, so the transfer must declare the time the file has
// now, not the one it had when asked about.
TEST_F(FileSenderTest, AWholeFileRewrittenAfterItsQuestionIsSentWithItsNewTime) {
    FakeUploadService service(certificates);
    const UploadContext context = ContextFor(service);
    // Below the default streaming threshold of 8 MiB, so it is read into memory, yet long enough
    // that its first bytes lie outside the part the checksum covers.
    const std::string before = Bytes(3'000'000, 'A');
    UploadEntry entry = WriteFile("report.doc", before);
    const auto file = platform::ToLinuxPath(entry.path);
    std::string after = before;
    after.replace(0, 5, "EDIT!");
    service.OnQuestion([&](const ServiceRequest&) -> std::optional<std::string> {
        // Read before the write, so that the new time below is based on the original one and not
        // on the moment of the edit.
        struct stat status {};
        ::stat(file.c_str(), &status);
        // Opening with in as well keeps the existing content; with out alone the file would be cut
        // down to these five bytes.
        std::ofstream(file, std::ios::binary | std::ios::in) << "EDIT!";
        timespec times[2] = {status.st_atim, status.st_mtim};
        // A shift of 100 seconds makes the new time differ clearly, however coarse the file
        // system's clock is. It is the only sign of the edit, as size and checksum stay the same.
        times[1].tv_sec += 100;
        ::utimensat(AT_FDCWD, file.c_str(), times, 0);
        return std::nullopt;
    });
    FileSender sender(context, nullptr, &events, &counters, RecordedPauses());
    EXPECT_TRUE(sender.SendFile(entry));
    const std::vector<ServiceRequest> transfers = service.Requests(Kind::Transfer);
    ASSERT_EQ(transfers.size(), 1u);
    EXPECT_EQ(transfers[0].content, after);
    EXPECT_EQ(transfers[0].Field("lm"),
              platform::Utf16ToUtf8(FileTimeToText(ProbeFile(entry.path).lastWriteTime)));
    // The entry must follow the file too, so that it describes the version that was sent.
    EXPECT_EQ(entry.lastWriteTime, ProbeFile(entry.path).lastWriteTime);
}

// Uses the sender's real pause and a second thread, as a cancel is meant to arrive from outside
// while SendFile is blocked.
TEST_F(FileSenderTest, ACancelEndsTheQuestionAndReportsNothing) {
    FakeUploadService service(certificates);
    std::promise<void> asked;
    service.OnQuestion([&asked](const ServiceRequest&) -> std::optional<std::string> {
        // A promise can be set only once, which fits the single question expected here.
        asked.set_value();
        return std::nullopt;
    });
    service.HangQuestions();
    const UploadContext context = ContextFor(service);
    UploadEntry entry = WriteFile("c.txt", "abc");
    FileSender sender(context, nullptr, &events, &counters);
    auto sending = std::async(std::launch::async, [&] { return sender.SendFile(entry); });
    // Waits until the question has reached the service, so the cancel interrupts a request in
    // flight and not a sender that has yet to start.
    asked.get_future().wait();
    sender.Cancel();
    // If the cancel did not end the request, this would block until the 20-second transport
    // timeout.
    EXPECT_FALSE(sending.get());
    EXPECT_EQ(sender.result, ResultCode::ServerErrorMessage);
    EXPECT_EQ(Conversation(service), "Q-1");
    EXPECT_FALSE(LogHas(u"Sending error report"));
    // The result still says that the exchange failed, but a cancelled file raises no error with
    // the listener.
    EXPECT_TRUE(events.fileErrors.empty());
}

TEST_F(FileSenderTest, ACancelEndsThePauseBetweenSegments) {
    FakeUploadService service(certificates);
    service.SetSegmentSize(4);
    // Ten minutes in milliseconds, so a pause that ignored the cancel would stall the test
    // visibly.
    service.SetDelay("600000");
    std::promise<void> segmentAsked;
    service.OnQuestion(
        [&segmentAsked](const ServiceRequest& question) -> std::optional<std::string> {
            // The opening question has segment -1 and must not trigger the cancel; setting the
            // promise a second time would throw.
            if (question.Field("seg") == "0")
                segmentAsked.set_value();
            return std::nullopt;
        });
    const UploadContext context = ContextFor(service);
    UploadEntry entry = WriteFile("s.txt", Bytes(9));
    FileSender sender(context, nullptr, &events, &counters);
    auto sending = std::async(std::launch::async, [&] { return sender.SendFile(entry); });
    segmentAsked.get_future().wait();
    // May land while the answer is still on its way or once the pause has begun. Either way the
    // conversation must end at Q0, with no transfer of that segment.
    sender.Cancel();
    EXPECT_FALSE(sending.get());
    EXPECT_EQ(Conversation(service), "Q-1 Q0");
}

TEST_F(FileSenderTest, SenderSlotCancelsTheSenderItHolds) {
    FakeUploadService service(certificates);
    const UploadContext context = ContextFor(service);
    SenderSlot slot;
    // A cancel on an empty slot must do nothing.
    slot.Cancel();
    slot.Replace(std::make_unique<FileSender>(context, nullptr, nullptr, nullptr));
    // Valid only until the second Replace, which destroys this sender.
    FileSender* first = slot.Current();
    slot.Cancel();
    EXPECT_TRUE(first->IsCancelled());
    slot.Replace(std::make_unique<FileSender>(context, nullptr, nullptr, nullptr));
    // The cancel belongs to the sender it reached: a replacement starts uncancelled, so stopping
    // one file does not stop the next.
    EXPECT_FALSE(slot.Current()->IsCancelled());
}

// Needs no service or files, since the delay comes from the context and the sender's own state.
// Level 99 stands for a level outside the known range and gives 2000, and the very fast setting
// overrides even level 0, turning 60000 into 0.
TEST(FileSenderDelay, FollowsTheThrottleLevel) {
    const struct {
        int32_t level;
        bool veryFast;
        int32_t delay;
    } cases[] = {{0, false, 60000}, {1, false, 30000}, {2, false, 5000},  {3, false, 2000},
                 {4, false, 2000},  {5, false, 1000},  {99, false, 2000}, {0, true, 0}};
    for (const auto& c : cases) {
        UploadContext context;
        context.throttleLevel = c.level;
        context.veryFast = c.veryFast;
        const FileSender sender(context, nullptr, nullptr, nullptr);
        EXPECT_EQ(sender.GetDelay(), c.delay) << c.level;
    }
}

} // namespace
} // namespace tvn::crawler
