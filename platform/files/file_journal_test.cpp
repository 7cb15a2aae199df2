#include "platform/files/file_journal.h"

#include "platform/files/replacing_file.h"
#include "platform/files/test_support/file_locks.h"
#include "testing/files/temporary_folder.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <fstream>
#include <functional>
#include <future>
#include <string>
#include <vector>

namespace platform {
namespace {

namespace fs = std::filesystem;
using tvn::testfiles::ReadWholeFile;
using tvn::testfiles::TemporaryFolder;
using tvn::testfiles::WriteWholeFile;
using Blocks = std::vector<std::string>;

class FileJournalTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(ReplaceFileContents(file, "the whole file\n"), ReplacingFile::Outcome::Done); }

    TemporaryFolder folder;
    const fs::path file = folder.path() / "book";
    FileJournal journal{file};
};

TEST_F(FileJournalTest, BlocksComeBackWholeAndInOrderWhateverTheyHold) {
    EXPECT_EQ(journal.Path(), folder.path() / "book-journal");
    EXPECT_EQ(journal.Size(), 0u);
    EXPECT_TRUE(journal.Blocks().empty());
    const Blocks written = {"one\n", "", "block 3\ncommit\n", std::string("\0two\nlines", 10)};
    for (const std::string& block : written)
        EXPECT_GT(journal.Append(block), block.size());
    EXPECT_EQ(journal.Blocks(), written);
    EXPECT_EQ(FileJournal(file).Blocks(), written) << "as another reader finds them";
    EXPECT_EQ(ReadWholeFile(file), "the whole file\n");
    EXPECT_TRUE(journal.Remove());
    EXPECT_TRUE(journal.Blocks().empty());
    EXPECT_TRUE(journal.Remove()) << "no journal is no failure";
}

// A write cut short leaves part of a block: that part is never taken, it is
// cut off at the next reading, and the next block follows the whole ones.
TEST_F(FileJournalTest, ABlockCutShortIsNotTakenAndTheNextOneFollowsTheWholeOnes) {
    ASSERT_GT(journal.Append("first\n"), 0u);
    ASSERT_GT(journal.Append("second\n"), 0u);
    const std::string whole = ReadWholeFile(journal.Path());
    const std::string second = whole.substr(whole.rfind("block "));
    for (std::size_t cut = 1; cut < second.size(); ++cut) {
        SCOPED_TRACE(cut);
        WriteWholeFile(journal.Path(), whole.substr(0, whole.size() - cut));
        EXPECT_EQ(journal.Blocks(), Blocks{"first\n"});
        EXPECT_EQ(ReadWholeFile(journal.Path()), whole.substr(0, whole.size() - second.size()));
    }
    ASSERT_GT(journal.Append("third\n"), 0u);
    EXPECT_EQ(journal.Blocks(), (Blocks{"first\n", "third\n"}));
}

// A journal follows the file as it stood when it began: beside a file replaced
// or changed since, it gives nothing, and the next block begins it anew.
TEST_F(FileJournalTest, AJournalBesideAFileChangedSinceGivesNothing) {
    const struct {
        const char* name;
        void (*change)(const fs::path&);
    } cases[] = {
        {"replaced", [](const fs::path& file) { ReplaceFileContents(file, "a newer whole file\n"); }},
        {"appended to in place", [](const fs::path& file) { WriteWholeFile(file, ReadWholeFile(file) + "x"); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_GT(journal.Append("before\n"), 0u);
        c.change(file);
        EXPECT_TRUE(journal.Blocks().empty());
        ASSERT_GT(journal.Append("after\n"), 0u);
        EXPECT_EQ(journal.Blocks(), Blocks{"after\n"});
        ASSERT_TRUE(journal.Remove());
    }
    // Kept by a copy that keeps the file's time, as a restored backup does.
    ASSERT_GT(journal.Append("kept\n"), 0u);
    const fs::path copy = folder.path() / "copy";
    fs::copy_file(file, copy);
    fs::last_write_time(copy, fs::last_write_time(file));
    fs::copy_file(journal.Path(), folder.path() / "copy-journal");
    EXPECT_EQ(FileJournal(copy).Blocks(), Blocks{"kept\n"});
}

TEST_F(FileJournalTest, ALinkAtTheJournalsNameIsNeitherReadNorWrittenThrough) {
    const fs::path elsewhere = folder.path() / "elsewhere";
    WriteWholeFile(elsewhere, "not a journal\n");
    fs::create_symlink(elsewhere, journal.Path());
    EXPECT_TRUE(journal.Blocks().empty());
    EXPECT_GT(journal.Append("change\n"), 0u) << "the link goes, a journal takes its name";
    EXPECT_FALSE(fs::is_symlink(fs::symlink_status(journal.Path())));
    EXPECT_EQ(ReadWholeFile(elsewhere), "not a journal\n");
    EXPECT_EQ(journal.Blocks(), Blocks{"change\n"});
}

// Runs `body` in a child that is stopped after a few seconds: true when it
// came back by itself.
bool ReturnsInAChild(const std::function<void()>& body) {
    const pid_t child = ::fork();
    if (child == 0) {
        ::alarm(5);
        body();
        ::_exit(0);
    }
    int status = 0;
    while (child > 0 && ::waitpid(child, &status, 0) < 0) {
    }
    return child > 0 && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Whatever stands at the journal's name, reading and appending come back: a
// pipe nobody writes to is not waited on, and is replaced as a link is.
TEST_F(FileJournalTest, APipeOrAFolderAtTheJournalsNameIsNotWaitedOn) {
    ASSERT_EQ(::mkfifo(journal.Path().c_str(), 0600), 0);
    EXPECT_TRUE(ReturnsInAChild([this] {
        if (!journal.Blocks().empty() || journal.Size() != 0 || journal.Append("change\n") == 0 ||
            journal.Blocks() != Blocks{"change\n"})
            ::_exit(1);
    }));
    ASSERT_TRUE(journal.Remove());
    fs::create_directories(journal.Path() / "inside");
    EXPECT_TRUE(journal.Blocks().empty());
    EXPECT_EQ(journal.Append("change\n"), 0u) << "a folder with something in it stays";
    EXPECT_TRUE(fs::is_directory(journal.Path() / "inside"));
}

// A block's length comes from the journal: one larger than what follows it
// is a block cut short, and costs no memory of its claimed size.
TEST_F(FileJournalTest, ABlockClaimingMoreThanTheJournalHoldsIsCutOff) {
    ASSERT_GT(journal.Append("first\n"), 0u);
    const std::string whole = ReadWholeFile(journal.Path());
    for (const char* length : {"18446744073709551615", "-1", "4294967296", "2147483648", "65536", "8"}) {
        SCOPED_TRACE(length);
        WriteWholeFile(journal.Path(), whole + "block " + length + "\nsecond\ncommit\n");
        Blocks blocks;
        EXPECT_NO_THROW(blocks = journal.Blocks());
        EXPECT_EQ(blocks, Blocks{"first\n"});
        EXPECT_EQ(ReadWholeFile(journal.Path()), whole);
    }
}

// Another process appending while this one reads: the block it is writing
// is waited for, not taken for one cut short and cut off under it.
TEST_F(FileJournalTest, ABlockAnotherProcessIsWritingIsWaitedForAndNotCutOff) {
    ASSERT_GT(journal.Append("first\n"), 0u);
    const std::string second = "block 7\nsecond\ncommit\n";
    int reached[2], go[2];
    ASSERT_EQ(::pipe(reached), 0);
    ASSERT_EQ(::pipe(go), 0);
    const pid_t child = ::fork();
    if (child == 0) {
        const int descriptor = ::open(journal.Path().c_str(), O_WRONLY | O_APPEND);
        char byte = 0;
        const bool half = descriptor >= 0 && ::flock(descriptor, LOCK_EX) == 0 &&
                          ::write(descriptor, second.data(), 10) == 10 && ::write(reached[1], &byte, 1) == 1;
        const bool rest = half && ::read(go[0], &byte, 1) == 1 &&
                          ::write(descriptor, second.data() + 10, second.size() - 10) ==
                              static_cast<ssize_t>(second.size() - 10);
        ::_exit(rest ? 0 : 1);
    }
    ASSERT_GT(child, 0);
    char byte = 0;
    ASSERT_EQ(::read(reached[0], &byte, 1), 1);
    struct stat status {};
    ASSERT_EQ(::stat(journal.Path().c_str(), &status), 0);
    auto reading = std::async(std::launch::async, [this] { return journal.Blocks(); });
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!platform::testing::WaitsForLock(status.st_ino) &&
           reading.wait_for(std::chrono::milliseconds(1)) != std::future_status::ready &&
           std::chrono::steady_clock::now() < deadline) {
    }
    const bool returnedMidWrite = reading.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
    ASSERT_EQ(::write(go[1], &byte, 1), 1);
    int exit = 0;
    ASSERT_EQ(::waitpid(child, &exit, 0), child);
    EXPECT_TRUE(WIFEXITED(exit) && WEXITSTATUS(exit) == 0);
    EXPECT_FALSE(returnedMidWrite) << "the reader did not wait for the writer";
    EXPECT_EQ(reading.get(), (Blocks{"first\n", "second\n"}));
    EXPECT_EQ(journal.Blocks(), (Blocks{"first\n", "second\n"}));
    for (int descriptor : {reached[0], reached[1], go[0], go[1]})
        ::close(descriptor);
}

TEST_F(FileJournalTest, NoFileNoJournal) {
    FileJournal missing(folder.path() / "missing");
    EXPECT_EQ(missing.Append("change\n"), 0u);
    EXPECT_FALSE(fs::exists(missing.Path()));
}

} // namespace
} // namespace platform
