/*
 * Runs Launch against a level file in a temporary folder with a pinned clock, then compares the
 * log's name, text and permissions with exact values. Level file and clock must be in place before
 * Launch, which reads both. The logger and the time source are process-wide, so each test has to
 * give them back.
 */
#include "tessaro/app/ihmdll_app.h"

#include "platform/win32/time.h"
#include "tessaro/toolbox/trace_log.h"
#include "testing/files/scoped_environment.h"
#include "testing/files/temporary_folder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace fs = std::filesystem;

namespace {

using tvn::testfiles::ReadWholeFile;
using tvn::testfiles::ScopedEnvironment;
using tvn::testfiles::TemporaryFolder;

// 2024-03-01 13:05:09.007 UTC.
constexpr std::int64_t afternoon = 1709298309007;
// 2024-03-01 23:59:59.900 UTC.
constexpr std::int64_t beforeMidnight = 1709337599900;

// The program folder and the log place redirected into a temporary folder, the
// clock and the time zone pinned.
class LaunchTest : public ::testing::Test {
protected:
    void SetUp() override {
        fs::create_directories(root_ / "program");
        SetVariable("TESSARO_PROGRAM_DIR", (root_ / "program").string());
        SetVariable("XDG_STATE_HOME", (root_ / "state").string());
        SetVariable("TZ", "UTC0");
        StandAt(afternoon);
    }

    // Some tests have already ended the trace themselves, so EndTrace must bear a second call.
    void TearDown() override {
        app_.EndTrace();
        platform::SetTimeSourceForTests(nullptr);
    }

    void SetVariable(const std::string& name, const std::string& value) {
        environment_.Set(name, value);
    }

    static void StandAt(std::int64_t utcMilliseconds) {
        // Captured by value, as the function outlives this call.
        platform::SetTimeSourceForTests([utcMilliseconds] { return utcMilliseconds; });
    }

    void WriteLevelFile(const std::string& text) {
        // The temporary stream truncates the old text and closes at the end of the statement, so
        // the next Launch reads exactly this text.
        std::ofstream(root_ / "program" / "tvnsync.traced", std::ios::binary) << text;
    }

    fs::path LogFolder() const { return root_ / "state" / "tessaro" / "Log"; }

    // Declared first because root_ is initialised from it; being destroyed last, the folder
    // outlives app_ and the environment.
    const TemporaryFolder temporary_;
    const fs::path root_ = temporary_.path();
    ScopedEnvironment environment_;
    CIHMDLLApp app_;
};

TEST_F(LaunchTest, LevelFileSetsTheLevelByItsWholeText) {
    const struct {
        std::string text;
        int level;
    } cases[] = {
        {"INFO", 20}, {"error", 10}, {"Debug", 30}, {"info\r\n", 40}, {"", 40}, {"verbose", 40},
    };
    for (const auto& c : cases) {
        WriteLevelFile(c.text);
        EXPECT_EQ(app_.Launch(), c.level) << '"' << c.text << '"';
        app_.EndTrace();
    }
}

TEST_F(LaunchTest, LogIsNamedAfterStartAndLevelAndTracesFromItsFirstLine) {
    WriteLevelFile("info");
    ASSERT_EQ(app_.Launch(), 20);
    // At level 20 the lines of 20 and 10 pass and the one of 40 is dropped. The expected text also
    // fixes the indentation: two blanks more after an IN line, two fewer from its OUT line on.
    TraceWrite(20, u"CDB::Open IN");
    TraceWrite(40, u"CDB::Open detail");
    TraceWrite(10, u"CDB::Open failed");
    TraceWrite(20, u"CDB::Open OUT");

    const fs::path log = LogFolder() / "KRV_20240301_130509_TraceInfo.log";
    ASSERT_TRUE(fs::exists(log));
    EXPECT_EQ(ReadWholeFile(log),
              "13:05:09_007 0 : CIHMDLLApp::Launch() IN TraceLevel = TraceInfo\r\n"
              "13:05:09_007 0 :   CDB::Open IN\r\n"
              "13:05:09_007 0 :     CDB::Open failed\r\n"
              "13:05:09_007 0 :   CDB::Open OUT\r\n");
    EXPECT_EQ(fs::status(LogFolder()).permissions() & fs::perms::all, fs::perms::owner_all);
    EXPECT_EQ(fs::status(log).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);
}

TEST_F(LaunchTest, WithoutLevelFileNothingIsCreated) {
    EXPECT_EQ(app_.Launch(), 0);
    // Level 0 passes every tracing level, so a missing file here shows that tracing is off, not
    // that the line was filtered.
    TraceWrite(0, u"never written");
    TraceWriteA(0, "never written");
    EXPECT_FALSE(fs::exists(root_ / "state"));
}

TEST_F(LaunchTest, FirstLineAfterLocalMidnightGoesToTheReopenedFile) {
    WriteLevelFile("debug");
    StandAt(beforeMidnight);
    ASSERT_EQ(app_.Launch(), 30);
    const fs::path log = LogFolder() / "KRV_20240301_235959_TraceDebug.log";
    const fs::path moved = LogFolder() / "yesterday.log";
    // An open file follows its rename, so only a logger that reopens by name creates the original
    // name again.
    fs::rename(log, moved);

    // 23:59:59.900 plus 200 ms is 00:00:00.100 of the next day. The reopened file keeps the
    // start's date in its name, and the indentation carries over.
    StandAt(beforeMidnight + 200);
    TraceWrite(30, u"after midnight");
    EXPECT_EQ(ReadWholeFile(moved),
              "23:59:59_900 0 : CIHMDLLApp::Launch() IN TraceLevel = TraceDebug\r\n");
    EXPECT_EQ(ReadWholeFile(log), "00:00:00_100 0 :   after midnight\r\n");
}

TEST_F(LaunchTest, EndOfRunClosesTheLog) {
    WriteLevelFile("error");
    ASSERT_EQ(app_.Launch(), 10);
    app_.EndTrace();
    TraceWrite(0, u"after the end");
    EXPECT_EQ(ReadWholeFile(LogFolder() / "KRV_20240301_130509_TraceError.log"),
              "13:05:09_007 0 : CIHMDLLApp::Launch() IN TraceLevel = TraceError\r\n");
}

} // namespace
