/*
 * Checks the log through real files in a temporary folder: the line format, rotation, byte
 * conversion, console echo, failed writes and concurrent writers. The fixture fixes the clock text
 * and collects console output in a string, so whole file contents can be compared exactly. Tests
 * of rotation and failure use LogFileSystem directly, where no stamp or thread id is added; the
 * others go through a Log of their own rather than the process-wide one.
 */
#include "kessaro_crawler/crawler/crawler_log.h"

#include "kessaro_crawler/crawler/run_options.h"
#include "platform/text/file_names.h"
#include "platform/win32/threads.h"
#include "testing/files/file_size_limit.h"
#include "testing/files/temporary_folder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace tvn::crawler {
namespace {

// Line ends are dropped, blank lines are kept as empty strings, and a last piece without a line
// end still counts.
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream stream(text);
    for (std::string line; std::getline(stream, line);)
        lines.push_back(line);
    return lines;
}

class CrawlerLog : public ::testing::Test {
protected:
    // Run options and hooks belong to the whole process, so they are set here and put back in the
    // destructor to keep tests independent.
    CrawlerLog() {
        RunOptions::Instance().Reset();
        Log::SetTimeStampForTests([] { return std::u16string(u"12/17/26 09:00:00"); });
        Log::SetConsoleForTests([this](const std::string& text) { console_ += text; });
    }
    ~CrawlerLog() override {
        Log::SetTimeStampForTests(nullptr);
        // The console hook captures this fixture and must be gone before console_ is destroyed.
        Log::SetConsoleForTests(nullptr);
        RunOptions::Instance().Reset();
    }
    // Holds for lines written by the calling thread, since the id is taken here.
    std::string Thread() const { return "Thread=" + std::to_string(GetCurrentThreadId()) + ": "; }
    std::string Stamp() const { return "12/17/26 09:00:00 - " + Thread() + "\t"; }
    std::filesystem::path File() const { return folder_.path() / "log.txt"; }
    std::string Content() const { return testfiles::ReadWholeFile(File()); }

    testfiles::TemporaryFolder folder_;
    // Initialized from folder_, which must stay declared above it.
    const std::u16string path_ = folder_.Wide("log.txt");
    std::string console_;
};

TEST_F(CrawlerLog, LinesBeforeAttachmentBecomeOneEntryBeforeTheHeader) {
    Log log;
    log.Write(u"first");
    log.Write(u"second");
    EXPECT_FALSE(std::filesystem::exists(File()));
    log.Attach(path_, u"Kessaro log");
    log.Write(u"third");
    // The two early lines share one stamp. Each already ends in a line end and the entry adds
    // another, hence the blank line before the header.
    EXPECT_EQ(Content(), Stamp() + Thread() + "first\n" + Thread() + "second\n\n" + Stamp() +
                             "Kessaro log\n" + Stamp() + "third\n");
}

TEST_F(CrawlerLog, TheFirstWriteRotatesAnOversizedFile) {
    testfiles::WriteWholeFile(File(), std::string(LogFileSystem::RotationSize + 1, 'x'));
    LogFileSystem writer(path_);
    ASSERT_TRUE(writer.Write(u"line\n"));
    // The 5 bytes of "line\n" are added before the size is checked, so they end up in the old
    // file.
    EXPECT_EQ(std::filesystem::file_size(folder_.path() / "log.txt.old"),
              static_cast<std::uintmax_t>(LogFileSystem::RotationSize + 1 + 5));
    EXPECT_FALSE(std::filesystem::exists(File()));
    EXPECT_FALSE(std::filesystem::exists(folder_.path() / "log.txt.old2"))
        << "without an old file nothing becomes the second old file";

    // The second write skips the size check and starts a new file.
    ASSERT_TRUE(writer.Write(u"next\n"));
    EXPECT_EQ(Content(), "next\n");
}

TEST_F(CrawlerLog, RotationKeepsTwoOldFiles) {
    testfiles::WriteWholeFile(folder_.path() / "log.txt.old2", "oldest");
    testfiles::WriteWholeFile(folder_.path() / "log.txt.old", "older");
    testfiles::WriteWholeFile(File(), std::string(LogFileSystem::RotationSize + 1, 'x'));
    LogFileSystem writer(path_);
    ASSERT_TRUE(writer.Write(u"line\n"));
    // The former ".old" has moved up one place and "oldest" is gone.
    EXPECT_EQ(testfiles::ReadWholeFile(folder_.path() / "log.txt.old2"), "older");
    EXPECT_TRUE(std::filesystem::exists(folder_.path() / "log.txt.old"));
}

TEST_F(CrawlerLog, TheSizeIsCheckedOnlyEveryHundredthWrite) {
    LogFileSystem writer(path_);
    ASSERT_TRUE(writer.Write(u"first\n"));
    // The file outgrows the limit right after the first write's check. Writes 2 to 100 leave it
    // alone, and the 101st rotates it.
    testfiles::WriteWholeFile(File(), std::string(LogFileSystem::RotationSize + 1, 'x'));
    for (int write = 2; write <= 100; ++write)
        ASSERT_TRUE(writer.Write(u"x\n"));
    EXPECT_FALSE(std::filesystem::exists(folder_.path() / "log.txt.old"));
    ASSERT_TRUE(writer.Write(u"101st\n"));
    EXPECT_TRUE(std::filesystem::exists(folder_.path() / "log.txt.old"));
}

TEST_F(CrawlerLog, ALineIsCutAtItsFirstCharacterAboveOneByte) {
    LogFileSystem writer(path_);
    writer.Write(u"caf\u00e9 \u65e5 rest\n");
    // U+00E9 fits into one byte and is kept; U+65E5 does not, and everything from there on is
    // dropped, the line end included.
    EXPECT_EQ(Content(), "caf\xe9 ");
}

TEST_F(CrawlerLog, AFileNameThatIsNotUtf8IsLoggedAsItsBytesWithTheRestOfTheLine) {
    Log log;
    log.Attach(path_, u"");
    const std::string onDisk = "C:\\Fotos_M\xfcnchen\\a\x5c\x81.jpg";
    // Three lines show that the line end survives the odd bytes, as each entry starts on a row of
    // its own.
    for (int file = 0; file < 3; ++file)
        log.Write(u"Queued " + platform::FileNameToUtf16(onDisk) + u" done");
    EXPECT_EQ(Lines(Content()), std::vector<std::string>(3, Stamp() + "Queued " + onDisk + " done"));
}

TEST_F(CrawlerLog, VerboseShowsTheLineOnTheConsoleCutShort) {
    RunOptions::Instance().verbose = true;
    Log log;
    log.Attach(path_, u"");
    const std::u16string text(2000, u'a');
    log.Write(text);
    EXPECT_EQ(Content(), Stamp() + std::string(2000, 'a') + "\n");
    // The stamp with its colon and blank takes 19 characters, which leaves 988 of the 2000
    // letters. The file gets them all.
    EXPECT_EQ(console_, "12/17/26 09:00:00: " + std::string(Log::ConsoleLineLimit - 19, 'a') + "\n");
}

TEST_F(CrawlerLog, WithoutLoggingNoFileAndNothingHeld) {
    RunOptions::Instance().loggingEnabled = false;
    Log log;
    log.Write(u"before");
    // The pending line and the header go to a writer with an empty path, which drops them and
    // reports success.
    log.Attach(path_, u"Kessaro log");
    EXPECT_TRUE(log.Write(u"after"));
    EXPECT_FALSE(std::filesystem::exists(File()));
}

TEST_F(CrawlerLog, AFailedWriteIsReportedAndTheNextOneTriesAgain) {
    // Opening a file does not create its folder, so this write fails at the open.
    LogFileSystem missingFolder(folder_.Wide("absent/log.txt"));
    EXPECT_FALSE(missingFolder.Write(u"lost\n"));

    LogFileSystem writer(path_);
    ASSERT_TRUE(writer.Write(u"kept\n"));
    {
        // The file already holds 5 bytes, and 23 more would pass the limit. The limit ends with
        // this block, so the last write succeeds.
        testfiles::FileSizeLimit limit(8);
        EXPECT_FALSE(writer.Write(u"too long for the limit\n"));
    }
    EXPECT_TRUE(writer.Write(u"again\n"));
}

TEST_F(CrawlerLog, AWholeFileReplacementThatFailsLeavesTheOldFile) {
    testfiles::WriteWholeFile(File(), "old line\n");
    LogFileSystem writer(path_, LogFileWriting::ReplaceWhole);
    {
        // Old and new text together come to 38 bytes, more than the temporary file may hold, so
        // the rename is never reached.
        testfiles::FileSizeLimit limit(12);
        EXPECT_FALSE(writer.Write(u"a new line that does not fit\n"));
    }
    EXPECT_EQ(Content(), "old line\n");
    ASSERT_TRUE(writer.Write(u"new line\n"));
    EXPECT_EQ(Content(), "old line\nnew line\n");
    for (const auto& entry : std::filesystem::directory_iterator(folder_.path()))
        EXPECT_EQ(entry.path().filename(), "log.txt") << "no temporary file stays behind";
}

TEST_F(CrawlerLog, LinesOfManyThreadsStayWhole) {
    Log log;
    log.Attach(path_, u"");
    constexpr int Threads = 4;
    constexpr int LinesEach = 200;
    std::vector<std::thread> writers;
    for (int thread = 0; thread < Threads; ++thread) {
        writers.emplace_back([&log, thread] {
            // Each thread repeats a letter of its own, so a line mixed from two threads would not
            // consist of one letter.
            const std::u16string text(100, static_cast<char16_t>(u'a' + thread));
            for (int line = 0; line < LinesEach; ++line)
                log.Write(text);
        });
    }
    for (auto& writer : writers)
        writer.join();
    const auto lines = Lines(Content());
    // 4 threads with 200 lines each must give 800; a lost or split line changes the count.
    ASSERT_EQ(lines.size(), static_cast<std::size_t>(Threads * LinesEach));
    for (const std::string& line : lines) {
        const auto tab = line.find('\t');
        ASSERT_NE(tab, std::string::npos);
        const std::string text = line.substr(tab + 1);
        EXPECT_EQ(text, std::string(100, text[0]));
    }
}

} // namespace
} // namespace tvn::crawler
