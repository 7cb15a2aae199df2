/*
 * Checks the call tracer from the outside, through the trace text it leaves on disk. Scenarios run
 * in a forked child that works inside the test's temporary folder; once the child has exited, the
 * parent reads the file back as lines and compares them with tables of expected columns. A trace
 * line is a 15-character time and a bar, followed by 31 characters per thread column: 30 of text
 * and a closing bar. Statistics rows come after the trace lines and have a fixed layout of their
 * own.
 */
#include "kessaro_adapter/tools/call_tracer.h"
#include "testing/files/temporary_folder.h"

#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <latch>
#include <set>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace tvn::dbg {
namespace {

using tvn::testfiles::TemporaryFolder;

namespace fs = std::filesystem;

// Thirty characters, exactly one column cell, so it comes out neither padded nor cut. The same
// text names a statistics row.
constexpr char kBanner[] = "\\________ THREAD EXIT _______/";

// Tracing switches on once per process and stays on, so every scenario runs in a child
// process whose current directory is the test's own folder.
class CallTracerTest : public testing::Test {
protected:
    fs::path traceFile() const { return folder / "__LOG__" / "log_KA.txt"; }

    void createTraceFile(const std::string& content) const {
        fs::create_directories(traceFile().parent_path());
        std::ofstream(traceFile()) << content;
    }

    // Failed expectations inside the scenario stay in the child's copy of memory; the parent
    // learns just the exit status, so checks belong after this call. _exit skips static
    // destructors and the flushing of streams, which would otherwise repeat work inherited from
    // the parent. A file the scenario writes must therefore be closed or flushed by the time it
    // returns.
    void runInChild(const std::function<void()>& scenario) const {
        const pid_t child = fork();
        ASSERT_NE(child, -1);
        if (child == 0) {
            if (chdir(folder.c_str()) != 0)
                _exit(3);
            scenario();
            _exit(0);
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status));
        ASSERT_EQ(WEXITSTATUS(status), 0);
    }

    static std::vector<std::string> linesOf(const fs::path& file) {
        std::ifstream in(file);
        std::vector<std::string> lines;
        for (std::string line; std::getline(in, line);)
            lines.push_back(line);
        return lines;
    }

    // Declared before folder, because members are initialized in this order and folder takes its
    // path from here.
    const TemporaryFolder temporary;
    const fs::path folder = temporary.path();
};

// One expected trace line: the thread column that holds the text, how many columns the
// line has, and which of them are freed (filled with "/").
struct ExpectedLine {
    int column;
    std::string text;
    int columns;
    std::set<int> freed;
};

// The exact length is asserted first, so the cell cuts below stay in range: three columns make 16
// + 31 * 3 = 109 characters. Text that overruns its cell fails here.
void expectLayout(const std::string& line, const ExpectedLine& expected, size_t index) {
    SCOPED_TRACE("line " + std::to_string(index) + ": " + line);
    ASSERT_EQ(line.size(), size_t(16 + 31 * expected.columns));
    EXPECT_EQ(line[15], '|');
    for (int column = 0; column < expected.columns; ++column) {
        const std::string cell = line.substr(16 + 31 * column, 30);
        EXPECT_EQ(line[16 + 31 * column + 30], '|');
        if (column == expected.column) {
            std::string wanted = expected.text;
            wanted.resize(30, ' ');
            EXPECT_EQ(cell, wanted);
            continue;
        }
        const char fill = expected.freed.count(column) ? '/' : ' ';
        EXPECT_EQ(cell, std::string(30, fill)) << "column " << column;
    }
}

// Takes "HH:MM:SS", with a dot and six digits when there is a fraction: "00:01:02.000345" gives 62
// * 1000000 + 345 = 62000345.
long long microsecondsOf(const std::string& duration) {
    const long long hours = std::stoll(duration.substr(0, 2));
    const long long minutes = std::stoll(duration.substr(3, 2));
    const long long seconds = std::stoll(duration.substr(6, 2));
    long long micros = ((hours * 60 + minutes) * 60 + seconds) * 1000000;
    if (duration.size() > 8)
        micros += std::stoll(duration.substr(9, 6));
    return micros;
}

// The latches force one order of lines. The second thread starts after the first has finished its
// nested step and is joined before the first goes on, so their columns are 1 and 2; the third
// starts when both are gone. The inner block ends before the statistics are written, so that
// sample::run has its duration counted too.
void runThreeThreadSample() {
    {
        CallTracer run("sample::run");
        std::latch firstStarted(1);
        std::latch secondEnded(1);
        std::thread first([&] {
            CallTracer tracer("sample::first");
            { CallTracer step("sample::first::step"); }
            firstStarted.count_down();
            secondEnded.wait();
            startLogLine("count = ") << 42;
        });
        firstStarted.wait();
        std::thread second([] { CallTracer tracer("sample::second"); });
        second.join();
        secondEnded.count_down();
        first.join();
        std::thread third([] { CallTracer tracer("sample::third"); });
        third.join();
    }
    writeCallStatistics();
}

TEST_F(CallTracerTest, ThreeThreadsWriteColumnsAndStatistics) {
    createTraceFile("left from an earlier run\n");
    runInChild(runThreeThreadSample);

    const std::vector<ExpectedLine> expected = {
        {0, "sample::run(){", 1, {}},
        {1, "sample::first(){", 2, {}},
        {1, ".sample::first::step(){", 2, {}},
        {1, ".} ", 2, {}},
        {2, "sample::second(){", 3, {}},
        {2, "} ", 3, {}},
        {2, "", 3, {}},
        {2, kBanner, 3, {}},
        {1, ".count = 42", 3, {2}},
        {1, "} ", 3, {2}},
        {1, "", 3, {2}},
        {1, kBanner, 3, {2}},
        // The third thread takes the lowest freed column.
        {1, "sample::third(){", 3, {2}},
        {1, "} ", 3, {2}},
        {1, "", 3, {2}},
        {1, kBanner, 3, {2}},
        {0, "} ", 3, {1, 2}},
    };
    const std::vector<std::string> lines = linesOf(traceFile());
    // Seventeen trace lines, then six statistics rows: five traced names and the exit banner.
    ASSERT_EQ(lines.size(), expected.size() + 6);
    EXPECT_EQ(lines[0].substr(0, 8), "00:00:00");
    for (size_t i = 0; i < expected.size(); ++i)
        expectLayout(lines[i], expected[i], i);

    std::map<std::string, std::string> counts;
    long long previousTotal = -1;
    for (size_t i = expected.size(); i < lines.size(); ++i) {
        const std::string& row = lines[i];
        SCOPED_TRACE(row);
        // Row layout: the name padded to 40, ": ", the count from 42, " * " at 48, the average
        // from 51, " = " at 66 and the total from 69 on.
        ASSERT_GT(row.size(), 69u);
        EXPECT_EQ(row.substr(40, 2), ": ");
        EXPECT_EQ(row.substr(48, 3), " * ");
        EXPECT_EQ(row.substr(66, 3), " = ");
        const std::string name = row.substr(0, row.find_last_not_of(' ', 39) + 1);
        counts[name] = row.substr(42, row.find(' ', 42) - 42);
        const long long total = microsecondsOf(row.substr(69));
        if (previousTotal >= 0) {
            EXPECT_LE(total, previousTotal) << "longest total first";
        }
        previousTotal = total;
    }
    const std::map<std::string, std::string> expectedCounts = {
        {"sample::run", "1"},    {"sample::first", "1"}, {"sample::first::step", "1"},
        {"sample::second", "1"}, {"sample::third", "1"}, {kBanner, "3"},
    };
    EXPECT_EQ(counts, expectedCounts);
}

TEST_F(CallTracerTest, WithoutTheTraceFileNothingIsCreated) {
    runInChild(runThreeThreadSample);
    EXPECT_TRUE(fs::is_empty(folder));
}

TEST_F(CallTracerTest, SwitchesOnWhenTheFileAppearsAndTruncatesIt) {
    const std::string longName(40, 'n');
    runInChild([&] {
        // Made while tracing is off, so it writes no closing line and adds no indentation to the
        // line traced later: two lines are expected, not three.
        CallTracer builtWhileOff("outer");
        { CallTracer before("before"); }
        createTraceFile("stale\n");
        { CallTracer after(longName); }
    });
    const std::vector<std::string> lines = linesOf(traceFile());
    ASSERT_EQ(lines.size(), 2u);
    // A name longer than its column runs on past it.
    EXPECT_EQ(lines[0].substr(15), "|" + longName + "(){");
    EXPECT_EQ(lines[0].substr(0, 8), "00:00:00");
    expectLayout(lines[1], {0, "} ", 1, {}}, 1);
}

TEST_F(CallTracerTest, DeepLinesAreDroppedButStillCounted) {
    createTraceFile("");
    runInChild([] {
        // Depth counts from 0: levels 1 to 3 run at depths 0 to 2 and are written, level 4 at
        // depth 3 is dropped. That leaves six trace lines and four statistics rows.
        setMaxTraceDepth(2);
        std::function<void(int)> descend = [&](int level) {
            CallTracer tracer("level" + std::to_string(level));
            if (level < 4)
                descend(level + 1);
        };
        descend(1);
        writeCallStatistics();
    });
    const std::vector<ExpectedLine> expected = {
        {0, "level1(){", 1, {}}, {0, ".level2(){", 1, {}}, {0, "..level3(){", 1, {}},
        {0, "..} ", 1, {}},      {0, ".} ", 1, {}},        {0, "} ", 1, {}},
    };
    const std::vector<std::string> lines = linesOf(traceFile());
    ASSERT_EQ(lines.size(), expected.size() + 4);
    for (size_t i = 0; i < expected.size(); ++i)
        expectLayout(lines[i], expected[i], i);
    int level4Rows = 0;
    for (size_t i = expected.size(); i < lines.size(); ++i) {
        if (lines[i].rfind("level4 ", 0) == 0)
            ++level4Rows;
    }
    EXPECT_EQ(level4Rows, 1);
}

TEST_F(CallTracerTest, AttachedStreamTakesEveryValueKindUntilDetached) {
    runInChild([&] {
        std::ofstream out(folder / "attached.txt");
        setTraceStream(&out);
        startLogLine("v=") << 7 << -8LL << 9ULL << true << std::u16string(u"\u00e9") << false;
        // Detached while out is still alive; the tracer would otherwise hold a pointer to a dead
        // stream once the lambda returns.
        setTraceStream(nullptr);
        startLogLine("gone");
    });
    const std::vector<std::string> lines = linesOf(folder / "attached.txt");
    ASSERT_EQ(lines.size(), 1u);
    // No traced call has set the start time yet.
    EXPECT_EQ(lines[0].substr(0, 16), "not-a-date-time|");
    // Sixteen bytes: seven for "v=7-891", two for the accented letter, one for "0" and six blanks.
    // The literal is split because the hex escape would swallow the 0 after it.
    EXPECT_EQ(lines[0].substr(16, 16), "v=7-891\xc3\xa9"
                                       "0      ");
    EXPECT_FALSE(fs::exists(traceFile()));
}

} // namespace
} // namespace tvn::dbg
