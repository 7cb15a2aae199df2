/*
 * Checks the process list against the live system and against a made-up proc tree. The live tests
 * look for this process, its parent and a grandchild started through a shell, both in the plain
 * list and in the Toolhelp walk. The FakeProc fixture writes stat and cmdline files by hand, so
 * names, parents and thread counts can be compared with exact values. The live tests expect the
 * test executable to be named platform_win32_test.
 */
#include "platform/win32/handles.h"
#include "platform/win32/last_error.h"
#include "platform/win32/processes.h"
#include "platform/win32/threads.h"
#include "testing/files/child_process.h"
#include "testing/files/temporary_folder.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;

namespace {

using tvn::testfiles::TemporaryFolder;

TEST(Processes, ListHoldsThisProcessWithItsParentAndName) {
    const auto processes = platform::ListProcesses();
    auto self = std::find_if(processes.begin(), processes.end(), [](const auto& process) {
        return process.id == GetCurrentProcessId();
    });
    // Stops here when nothing was found, since the lines below dereference the iterator.
    ASSERT_NE(self, processes.end());
    EXPECT_EQ(self->parentId, static_cast<DWORD>(getppid()));
    EXPECT_EQ(self->executableName, u"platform_win32_test");
    EXPECT_GE(self->threadCount, 1u);
}

TEST(Processes, ToolhelpWalkVisitsThisProcessAndEndsWithNoMoreFiles) {
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    ASSERT_NE(snapshot, INVALID_HANDLE_VALUE);
    PROCESSENTRY32W entry{};
    entry.dwSize = sizeof entry;
    bool foundSelf = false;
    for (BOOL more = Process32FirstW(snapshot, &entry); more;
         more = Process32NextW(snapshot, &entry)) {
        // The loop runs on after a match, so the last error checked below is the one that ended
        // the walk.
        if (entry.th32ProcessID == GetCurrentProcessId())
            foundSelf = std::u16string(entry.szExeFile) == u"platform_win32_test";
    }
    EXPECT_EQ(GetLastError(), ERROR_NO_MORE_FILES);
    EXPECT_TRUE(foundSelf);

    // Its dwSize is 0 while the handle is still open, so the length check is what refuses it.
    // After CloseHandle the properly sized entry reaches the handle check instead.
    PROCESSENTRY32W unsized{};
    EXPECT_FALSE(Process32FirstW(snapshot, &unsized));
    EXPECT_EQ(GetLastError(), ERROR_BAD_LENGTH);
    CloseHandle(snapshot);
    EXPECT_FALSE(Process32FirstW(snapshot, &entry));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
}

// A grandchild is kept, found through its parent; the test's own parent (the runner)
// and every other process of the machine are left out.
TEST(Processes, TheTestsOwnListHoldsOnlyThisProcessAndItsDescendants) {
    // The shell puts sleep in the background, prints its id and waits. It therefore stays alive as
    // the link between this process and the grandchild while the lists are read.
    tvn::testfiles::ChildProcess shell("/bin/sh", {"-c", "sleep 60 & echo $!; wait"});
    const std::string line = shell.ReadLine();
    DWORD grandchild = 0;
    // Only the error code is checked, so characters after the digits would do no harm.
    ASSERT_EQ(std::from_chars(line.data(), line.data() + line.size(), grandchild).ec, std::errc()) << line;
    // Killing the shell leaves its sleep running, and the sleep keeps the runner's output
    // open for its whole minute: end it with the test.
    struct EndedWithTheTest {
        // Declared after the shell object, so it is destroyed before it, also when an assertion
        // leaves the test early. The check above zero matters because kill with 0 would signal the
        // test's whole process group.
        pid_t pid;
        ~EndedWithTheTest() {
            if (pid > 0)
                kill(pid, SIGKILL);
        }
    } const endGrandchild{static_cast<pid_t>(grandchild)};
    const auto ids = [] {
        std::vector<DWORD> ids;
        for (const platform::ProcessInfo& process : platform::ListProcesses())
            ids.push_back(process.id);
        return ids;
    };
    const auto holds = [](const std::vector<DWORD>& ids, DWORD id) {
        return std::find(ids.begin(), ids.end(), id) != ids.end();
    };

    // The switch holds for the whole process, so it is turned off again before the checks.
    platform::ListOnlyOwnProcessesForTests(true);
    const std::vector<DWORD> own = ids();
    platform::ListOnlyOwnProcessesForTests(false);
    const std::vector<DWORD> all = ids();

    for (DWORD id : {GetCurrentProcessId(), static_cast<DWORD>(shell.pid()), grandchild}) {
        EXPECT_TRUE(holds(own, id)) << id;
        EXPECT_TRUE(holds(all, id)) << id;
    }
    // The climb goes only upwards: from the parent it leads away from this process and doesn't
    // meet it.
    EXPECT_FALSE(holds(own, static_cast<DWORD>(getppid())));
    EXPECT_TRUE(holds(all, static_cast<DWORD>(getppid())));
    EXPECT_GT(all.size(), own.size());
}

// Each fake process is a folder without an exe link, so reading the link fails and the name has to
// come from cmdline or from stat.
class FakeProc : public ::testing::Test {
protected:
    void AddProcess(const std::string& id, const std::string& stat,
                    const std::string& commandLine) {
        fs::create_directories(root_ / id);
        std::ofstream(root_ / id / "stat") << stat;
        std::ofstream(root_ / id / "cmdline", std::ios::binary) << commandLine;
    }

    // Must stay above root_, which is initialised from it; members are built in the order they are
    // declared.
    const TemporaryFolder temporary_;
    const fs::path root_ = temporary_.path();
};

// The command line of 200 is given with its length of 24, because its zero bytes would otherwise
// end the string early: 16 for the path, 6 for the option and 2 zeros.
TEST_F(FakeProc, NamesComeFromTheCommandLineOrTheShortNameAndOddEntriesAreSkipped) {
    // A short name with blanks and parentheses must not shift the fields after it.
    AddProcess("200", "200 (odd) name (x)) S 17 200 200 0 -1 0 0 0 0 0 0 0 0 0 20 0 3 0 1 0 0",
               std::string("/opt/app/tessaro\0--stop\0", 24));
    // With an empty command line the name falls back to the text in parentheses.
    AddProcess("31", "31 (kworker/0:1) I 2 0 0 0 -1 0 0 0 0 0 0 0 0 0 20 0 1 0 1 0 0", "");
    AddProcess("40", "garbage", "");
    fs::create_directories(root_ / "self");

    const auto processes = platform::ListProcesses(root_);
    // "garbage" has no parentheses and "self" is no number, so two remain. Ids sort as numbers,
    // which puts 31 before 200; as text "200" would come first.
    ASSERT_EQ(processes.size(), 2u);
    EXPECT_EQ(processes[0].id, 31u);
    EXPECT_EQ(processes[0].parentId, 2u);
    EXPECT_EQ(processes[0].executableName, u"kworker/0:1");
    EXPECT_EQ(processes[1].id, 200u);
    EXPECT_EQ(processes[1].parentId, 17u);
    // Counted from the S as 0, the 3 stands at place 17, where ParseStat takes the thread count.
    EXPECT_EQ(processes[1].threadCount, 3u);
    EXPECT_EQ(processes[1].executableName, u"tessaro");
}

} // namespace
