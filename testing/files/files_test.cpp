/*
 * Exercises the test helpers themselves: temporary folders and whole-file reads and writes, scoped
 * environment variables, paths into the source tree, polling with a deadline, and child processes.
 * The scoped helpers are checked by letting an object go in an inner block and then looking at
 * what it left behind. The timed cases pair a generous upper bound with a state that cannot change
 * early, so a slow machine does not alter their result.
 */
#include "testing/files/child_process.h"
#include "testing/files/scoped_environment.h"
#include "testing/files/source_path.h"
#include "testing/files/temporary_folder.h"
#include "testing/files/wait_for.h"

#include <gtest/gtest.h>

#include <stdlib.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <thread>

namespace fs = std::filesystem;

namespace tvn::testfiles {
namespace {

TEST(TemporaryFolderTest, EachFolderIsNewAndGoesWithEverythingInIt) {
    fs::path first;
    {
        // Two folders alive at once have to differ; the inner block ends both before the check on
        // `first`.
        TemporaryFolder one;
        TemporaryFolder two;
        first = one.path();
        EXPECT_NE(one.path(), two.path());
        one.Write("locked/deep/file.txt", "x");
        // Without write permission on "locked" its entry "deep" could not be removed by an
        // ordinary user, so the destructor has to give the permission back first.
        fs::permissions(one.path() / "locked", fs::perms::owner_read | fs::perms::owner_exec);
    }
    EXPECT_FALSE(fs::exists(first));
}

TEST(TemporaryFolderTest, PathsAsTextAndFileContents) {
    TemporaryFolder folder;
    EXPECT_EQ(folder.Narrow(), folder.path().string());
    EXPECT_EQ(folder.Narrow("a/b"), (folder.path() / "a/b").string());
    // The bytes C3 A9 are é in UTF-8, so this checks a real conversion to UTF-16 and not a
    // widening byte by byte.
    EXPECT_EQ(folder.Wide("\xC3\xA9t\xC3\xA9"), fs::path(folder.Narrow()).u16string() + u"/été");

    // The explicit length 3 keeps the zero byte and the b after it; a plain literal would end at
    // the zero.
    const fs::path file = folder.Write("sub/data.bin", std::string("a\0b", 3));
    EXPECT_EQ(ReadWholeFile(file), std::string("a\0b", 3));
    WriteWholeFile(file, "new");
    EXPECT_EQ(ReadWholeFile(file), "new");
    // A missing file reads like an empty one; telling them apart takes EntryExists.
    EXPECT_EQ(ReadWholeFile(folder.path() / "missing"), "");
    // The parent here is a regular file, so its folder cannot be created.
    EXPECT_THROW(WriteWholeFile(file / "below-a-file", "x"), std::exception);

    fs::create_symlink(folder.path() / "nowhere", folder.path() / "dangling");
    EXPECT_TRUE(EntryExists(folder.path() / "dangling"));
    EXPECT_TRUE(EntryExists(file));
    EXPECT_FALSE(EntryExists(folder.path() / "nowhere"));
}

TEST(ScopedEnvironmentTest, RestoresSetAndUnsetVariables) {
    ::setenv("TESSARO_FILES_TEST_SET", "before", 1);
    ::unsetenv("TESSARO_FILES_TEST_UNSET");
    {
        ScopedEnvironment environment;
        environment.Set("TESSARO_FILES_TEST_SET", std::nullopt);
        environment.Set("TESSARO_FILES_TEST_UNSET", "one");
        // The second Set saves "one" as the old value; undoing in reverse passes through "one" and
        // ends at unset.
        environment.Set("TESSARO_FILES_TEST_UNSET", "two");
        EXPECT_EQ(::getenv("TESSARO_FILES_TEST_SET"), nullptr);
        EXPECT_STREQ(::getenv("TESSARO_FILES_TEST_UNSET"), "two");
    }
    EXPECT_STREQ(::getenv("TESSARO_FILES_TEST_SET"), "before");
    EXPECT_EQ(::getenv("TESSARO_FILES_TEST_UNSET"), nullptr);
    ::unsetenv("TESSARO_FILES_TEST_SET");
}

TEST(SourcePathTest, NamesTheVariableWhenItIsMissing) {
    // Checked before the loop below takes the variable away.
    EXPECT_TRUE(fs::exists(SourcePath("testing/files/source_path.h")));
    ScopedEnvironment environment;
    // Unset and set but empty are separate cases that have to give the same error.
    for (const char* value : {static_cast<const char*>(nullptr), ""}) {
        environment.Set("TESSARO_SOURCE_DIR",
                        value ? std::optional<std::string>(value) : std::nullopt);
        try {
            SourcePath("x");
            ADD_FAILURE() << "no error without TESSARO_SOURCE_DIR";
        } catch (const std::runtime_error& error) {
            EXPECT_NE(std::string(error.what()).find("TESSARO_SOURCE_DIR"), std::string::npos);
        }
    }
}

TEST(WaitForTest, AnswersAsSoonAsTheCheckHoldsAndFalseAtTheDeadline) {
    using namespace std::chrono;
    std::atomic<bool> changed{false};
    std::thread changer([&] {
        std::this_thread::sleep_for(milliseconds(50));
        changed = true;
    });
    const auto start = steady_clock::now();
    EXPECT_TRUE(WaitFor([&] { return changed.load(); }, seconds(10)));
    // The change comes after about 50 ms, so 5 s tells an early answer from one at the 10 s
    // deadline.
    EXPECT_LT(steady_clock::now() - start, seconds(5));
    changer.join();

    int asked = 0;
    const auto again = steady_clock::now();
    // The count rises from 0, so this check cannot hold; a count above 1 shows it was asked again.
    EXPECT_FALSE(WaitFor([&] { return ++asked < 0; }, milliseconds(100)));
    EXPECT_GE(steady_clock::now() - again, milliseconds(100));
    EXPECT_GT(asked, 1);
}

} // namespace
TEST(ChildProcessTest, ALineNotCompleteByTheDeadlineIsKeptForTheNextRead) {
    // The child writes half a line, then the rest once the test closed its input.
    ChildProcess child("/bin/sh", {"-c", "printf 'half'; cat >/dev/null; printf ' and the rest\\nnext\\n'"});
    std::string line;
    // The child sits in cat until its input closes, so the line cannot be complete yet, however
    // fast the machine.
    EXPECT_FALSE(child.ReadLineWithin(std::chrono::milliseconds(50), line));
    child.CloseInput();
    ASSERT_TRUE(child.ReadLineWithin(std::chrono::seconds(20), line));
    EXPECT_EQ(line, "half and the rest");
    EXPECT_EQ(child.ReadLine(), "next");
    // At the child's end nothing more comes.
    EXPECT_FALSE(child.ReadLineWithin(std::chrono::seconds(20), line));
    EXPECT_EQ(child.Wait(), 0);
}

TEST(ChildProcessTest, AWaitWithinADeadlineLeavesARunningChildRunningAndTakesAnEndedOnesCode) {
    ChildProcess child("/bin/sh", {"-c", "cat >/dev/null; exit 3"});
    int code = 0;
    // Here too cat holds the child until CloseInput.
    EXPECT_FALSE(child.WaitWithin(std::chrono::milliseconds(100), code));
    child.CloseInput();
    ASSERT_TRUE(child.WaitWithin(std::chrono::seconds(20), code));
    EXPECT_EQ(code, 3);
    // Once reaped there is nothing more to wait for.
    EXPECT_TRUE(child.WaitWithin(std::chrono::milliseconds(0), code));
    // The code is handed out once: the second wait replaces the 3 with -1.
    EXPECT_EQ(code, -1);
}

} // namespace tvn::testfiles
