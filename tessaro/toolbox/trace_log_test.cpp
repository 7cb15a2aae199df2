/*
 * Drives the trace log against a real file in a temporary folder and checks the bytes that reach
 * the disk. The fixture pins clock and time zone so that the time prefix is predictable; a test
 * then starts the logger at the level it needs, writes lines and reads them back through Messages.
 * The logger and the time source are program-wide, so TearDown resets both, or one test's state
 * would reach the next.
 */
#include "tessaro/toolbox/trace_log.h"

#include "platform/win32/last_error.h"
#include "platform/win32/time.h"
#include "testing/files/scoped_environment.h"
#include "testing/files/temporary_folder.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

namespace {

using tvn::testfiles::ReadWholeFile;
using tvn::testfiles::ScopedEnvironment;
using tvn::testfiles::TemporaryFolder;

// 2024-03-01 13:05:09.007 UTC.
constexpr std::int64_t afternoon = 1709298309007;
// 2024-03-01 23:59:59.900 UTC, a tenth of a second before midnight.
constexpr std::int64_t beforeMidnight = 1709337599900;

// A logger writing into a temporary folder, with the clock and time zone pinned.
class TraceLogTest : public ::testing::Test {
protected:
    // The logger is not started here, since the tests need different levels and one of them needs
    // another path.
    void SetUp() override {
        file_ = folder_.path() / "trace.log";
        environment_.Set("TZ", "UTC0");
        StandAt(afternoon);
    }

    // This also runs after tests that have already ended the logger or never started one, so
    // TraceDestroy has to accept being called without a logger.
    void TearDown() override {
        TraceDestroy();
        platform::SetTimeSourceForTests(nullptr);
    }

    // The time is captured by value and stands still until the next call; tests move it by hand to
    // cross midnight.
    void StandAt(std::int64_t utcMilliseconds) {
        platform::SetTimeSourceForTests([utcMilliseconds] { return utcMilliseconds; });
    }

    // The path is taken from file_ at this moment, so a test that wants another file must change
    // file_ first.
    void StartLogger(int level) {
        const std::string name = file_.string();
        TraceCreate(std::u16string(name.begin(), name.end()));
        TraceSetLevel(level);
    }

    // The lines of the file with their prefix "13:05:09_007 0 : " removed.
    std::vector<std::string> Messages(const fs::path& file) {
        std::vector<std::string> messages;
        const std::string text = ReadWholeFile(file);
        std::size_t start = 0;
        while (start < text.size()) {
            const std::size_t end = text.find("\r\n", start);
            // Text after the last line break is dropped, so a line missing its ending shows up as
            // a missing message.
            if (end == std::string::npos)
                break;
            const std::string line = text.substr(start, end - start);
            // The prefix is 12 characters of time and 5 of " 0 : ", 17 together. Indentation comes
            // after it and stays in the message. A shorter line, such as an empty one, has no
            // prefix to remove and is kept whole.
            messages.push_back(line.size() >= 17 ? line.substr(17) : line);
            start = end + 2;
        }
        return messages;
    }
    std::vector<std::string> Messages() { return Messages(file_); }

    // TearDown runs before the members are destroyed, so the log is closed before the folder
    // object goes.
    TemporaryFolder folder_;
    fs::path file_;

private:
    ScopedEnvironment environment_;
};

TEST_F(TraceLogTest, LineCarriesTheTimePrefixAndEndsInCarriageReturnLineFeed) {
    StartLogger(40);
    EXPECT_FALSE(fs::exists(file_)) << "nothing is opened before the first line";
    TraceWrite(10, u"CItem::Compare values %d and %s", 7, u"seven");
    EXPECT_EQ(ReadWholeFile(file_), "13:05:09_007 0 : CItem::Compare values 7 and seven\r\n");
    // The mode must be exactly read and write for the owner, with nothing for group or others.
    EXPECT_EQ(fs::status(file_).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);
}

TEST_F(TraceLogTest, InAndOutLinesIndentTheLinesBetweenThem) {
    StartLogger(40);
    // An IN line is written at the old depth and indents what follows; an OUT line steps back
    // before it is written. An OUT without its IN stays at the margin. "Level INFO" contains " IN"
    // and so indents the next line, while "Start RESET" stands at the margin again without any
    // OUT.
    const char16_t* lines[] = {
        u"CDB::Open IN",      u"CDB::Open path", u"CItem::Get IN",       u"CItem::Get value",
        u"CItem::Get OUT",    u"CDB::Open OUT",  u"CDB::Close OUT",      u"Level INFO",
        u"after the IN word", u"Start RESET",    u"CDB::Open no marker",
    };
    for (const char16_t* line : lines)
        TraceWrite(20, u"%s", line);
    const std::vector<std::string> expected = {
        "CDB::Open IN",        "  CDB::Open path", "  CItem::Get IN",     "    CItem::Get value",
        "  CItem::Get OUT",    "CDB::Open OUT",    "CDB::Close OUT",      "Level INFO",
        "  after the IN word", "Start RESET",      "CDB::Open no marker",
    };
    EXPECT_EQ(Messages(), expected);
}

TEST_F(TraceLogTest, LevelFiltersLinesAndZeroWritesNothing) {
    StartLogger(10);
    // At level 10 the lines at 0 and 10 pass, because a line's level may equal the logger's.
    for (int level : {0, 10, 20, 30, 40, 50})
        TraceWrite(level, u"line at %d", level);
    EXPECT_EQ(Messages(), (std::vector<std::string>{"line at 0", "line at 10"}));

    // -5 is stored as 0, which stops even lines at level 0. The logger itself lives on, so raising
    // the level resumes the same file without a new TraceCreate.
    TraceSetLevel(-5);
    TraceWrite(0, u"off");
    TraceSetLevel(40);
    TraceWrite(40, u"on again");
    TraceDestroy();
    TraceWrite(0, u"after the end");
    EXPECT_EQ(Messages(), (std::vector<std::string>{"line at 0", "line at 10", "on again"}));
}

TEST_F(TraceLogTest, WithoutLoggerOrLevelNoFileIsCreated) {
    TraceWrite(0, u"no logger");
    TraceWriteA(0, "no logger");
    StartLogger(0);
    // Level 0 passes the comparison with the current level, but a current level of 0 means off and
    // is tested first.
    TraceWrite(0, u"level zero");
    EXPECT_FALSE(fs::exists(file_));
}

TEST_F(TraceLogTest, LonePercentSignsBecomeBlanks) {
    StartLogger(40);
    // Formatting turns "%%" into one sign, and the finished line then has that sign blanked: "50%"
    // becomes "50 ".
    TraceWrite(20, u"progress %d%%", 50);
    // Signs inside an argument are treated too. In "a%%b%c%" the first sign of the pair stays and
    // the second becomes a blank, as do the two single ones, giving "a% b c ".
    TraceWrite(20, u"text %s", u"a%%b%c%");
    TraceWriteA(20, "narrow %d%% done", 75);
    EXPECT_EQ(Messages(),
              (std::vector<std::string>{"progress 50 ", "text a% b c ", "narrow 75  done"}));
}

TEST_F(TraceLogTest, TextIsWrittenInTheAnsiCodePage) {
    StartLogger(40);
    // The euro sign has the single byte 0x80 in this code page; the Chinese character has none and
    // becomes "?".
    TraceWrite(20, u"wide \u00E9\u20AC \u4ECA");
    TraceWriteA(20, "narrow %s", "\xC3\xA9");
    // A narrow format also accepts a wide argument.
    TraceWriteA(20, "mixed %s", u"\u00FC");
    EXPECT_EQ(Messages(),
              (std::vector<std::string>{"wide \xE9\x80 ?", "narrow \xE9", "mixed \xFC"}));
}

TEST_F(TraceLogTest, OverlongMessageIsCutAndTheLineStillEnds) {
    StartLogger(40);
    TraceWrite(20, u"%s IN", std::u16string(40000, u'x'));
    TraceWrite(20, u"next");
    const std::string text = ReadWholeFile(file_);
    const std::size_t firstEnd = text.find("\r\n");
    // The limit of 32767 bytes covers the whole line: 17 of prefix, 32748 of text and 2 of line
    // ending.
    EXPECT_EQ(firstEnd + 2, 32767u);
    EXPECT_EQ(text.substr(firstEnd + 2), "13:05:09_007 0 : next\r\n")
        << "the cut-off IN marker does not count";
}

TEST_F(TraceLogTest, MissingFolderLosesTheLineAndALaterLineTriesAgain) {
    // The folder "later" does not exist yet, so the first write cannot open the file. Its line is
    // lost, not queued, but the logger stays usable.
    file_ = folder_.path() / "later" / "trace.log";
    StartLogger(40);
    TraceWrite(20, u"lost");
    fs::create_directories(file_.parent_path());
    TraceWrite(20, u"kept");
    EXPECT_EQ(Messages(), (std::vector<std::string>{"kept"}));
}

TEST_F(TraceLogTest, FirstLineOfANewDayReopensTheFileAndKeepsTheEarlierLines) {
    StartLogger(40);
    StandAt(beforeMidnight);
    TraceWrite(20, u"evening");
    // A file moved away while open keeps receiving lines until the date changes.
    const fs::path moved = folder_.path() / "moved.log";
    fs::rename(file_, moved);
    TraceWrite(20, u"still evening");
    // 23:59:59.900 plus 200 ms is 00:00:00.100 on the next date, which makes the log open its name
    // afresh.
    StandAt(beforeMidnight + 200);
    TraceWrite(20, u"morning");
    EXPECT_EQ(Messages(moved), (std::vector<std::string>{"evening", "still evening"}));
    EXPECT_EQ(ReadWholeFile(file_), "00:00:00_100 0 : morning\r\n");

    // Reopening on the same name continues after what is already there.
    fs::remove(file_);
    fs::rename(moved, file_);
    // A full day more is needed because the log still holds the removed file and looks at the name
    // again only when the date changes.
    StandAt(beforeMidnight + 200 + 24 * 3600 * 1000);
    TraceWrite(20, u"next evening");
    EXPECT_EQ(Messages(), (std::vector<std::string>{"evening", "still evening", "next evening"}));
}

TEST_F(TraceLogTest, LastErrorIsTracedWithItsSystemTextAndReturned) {
    StartLogger(20);
    SetLastError(ERROR_ACCESS_DENIED);
    EXPECT_EQ(TraceLastError(), ERROR_ACCESS_DENIED);
    // Writing the line must leave the thread's last error as it was, so callers can still read it
    // afterwards.
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    // This code has no system text, so the line ends after "because ".
    SetLastError(0xDEAD);
    EXPECT_EQ(TraceLastError(), 0xDEADu);
    // The system text brings its own line break, and with the log's ending that leaves an empty
    // second entry.
    EXPECT_EQ(Messages(),
              (std::vector<std::string>{"The last operation failed because Access is denied.", "",
                                        "The last operation failed because "}));
}

TEST_F(TraceLogTest, LinesOfManyThreadsDoNotMix) {
    StartLogger(40);
    constexpr int threadCount = 8;
    constexpr int linesPerThread = 200;
    std::vector<std::thread> threads;
    for (int t = 0; t < threadCount; ++t) {
        threads.emplace_back([t] {
            for (int i = 0; i < linesPerThread; ++i)
                TraceWriteA(30, "thread %d line %d of a longer text", t, i);
        });
    }
    for (auto& thread : threads)
        thread.join();
    const auto messages = Messages();
    ASSERT_EQ(messages.size(), static_cast<std::size_t>(threadCount * linesPerThread));
    // Lines of different threads may interleave, but each thread's own lines must appear in the
    // order written, counted here per thread.
    std::vector<int> nextLine(threadCount, 0);
    for (const std::string& message : messages) {
        int t = -1, i = -1;
        ASSERT_EQ(std::sscanf(message.c_str(), "thread %d line %d of a longer text", &t, &i), 2)
            << message;
        ASSERT_TRUE(t >= 0 && t < threadCount);
        EXPECT_EQ(i, nextLine[static_cast<std::size_t>(t)]++);
    }
}

// The index is level / 10, so 50 gives 5, past the last name, and the answer is empty.
TEST(TraceLevelNames, FollowTheLevelTable) {
    EXPECT_EQ(TraceLevelName(0), u"TraceNone");
    EXPECT_EQ(TraceLevelName(20), u"TraceInfo");
    EXPECT_EQ(TraceLevelName(40), u"TraceDetail");
    EXPECT_EQ(TraceLevelName(50), u"");
}

} // namespace
