/*
 * Checks the shell, process, removal and machine functions against the real system, with real
 * child processes, files in a temporary folder and environment variables. Only the desktop's
 * opener is replaced, by a small script that the fixture puts first in PATH, so what it received
 * and what it answers are under the test's control. Effects that may outlast a call, such as the
 * removal script's work, are awaited by polling with eventually.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "kessaro_adapter/tools/shell_and_process.h"
#include "kessaro_adapter/tools/string_conversion.h"
#include "testing/files/scoped_environment.h"
#include "testing/files/temporary_folder.h"

extern char** environ;

namespace tvn::tools {
namespace {

using tvn::testfiles::EntryExists;
using tvn::testfiles::ReadWholeFile;
using tvn::testfiles::ScopedEnvironment;
using tvn::testfiles::TemporaryFolder;
using tvn::testfiles::WriteWholeFile;

// Polls a condition for up to half a minute; the machine may be slow, never this slow.
bool eventually(const std::function<bool()>& condition) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

// Puts a stand-in for the desktop's opener first in PATH: it logs its arguments and
// answers with the exit code the test chooses.
class ShellTest : public ::testing::Test {
protected:
    void SetUp() override {
        WriteWholeFile(
            temp.Narrow("bin/xdg-open"),
            "#!/bin/sh\nprintf '%s\\n' \"$@\" > \"$OPENER_LOG\"\nexit \"${OPENER_EXIT:-0}\"\n");
        ::chmod(temp.Narrow("bin/xdg-open").c_str(), 0755);
        const char* path = std::getenv("PATH");
        environment.Set("PATH", temp.Narrow("bin") + ":" + (path != nullptr ? path : ""));
        environment.Set("OPENER_LOG", temp.Narrow("opener.log"));
        environment.Set("OPENER_EXIT", std::nullopt);
        WriteWholeFile(temp.Narrow("doc.odt"), "document");
    }

    TemporaryFolder temp;
    ScopedEnvironment environment;
};

TEST_F(ShellTest, OpeningGoesThroughTheDesktopsOpener) {
    EXPECT_EQ(shellOpen(temp.Wide("doc.odt"), u""), u"");
    // Needs no polling, because shellOpen waits for the opener, up to ten seconds, before it
    // answers. The script's > starts the log afresh each time, so the second check sees only the
    // folder.
    EXPECT_EQ(ReadWholeFile(temp.Narrow("opener.log")), temp.Narrow("doc.odt") + "\n");
    EXPECT_EQ(shellExplore(temp.Wide()), u"");
    EXPECT_EQ(ReadWholeFile(temp.Narrow("opener.log")), temp.Narrow() + "\n");
}

TEST_F(ShellTest, FailuresAreReportedAsText) {
    // Exit code 3 from the opener falls into shellExecute's default case and becomes 31.
    environment.Set("OPENER_EXIT", "3");
    EXPECT_EQ(shellOpen(temp.Wide("doc.odt"), u""),
              u"Can't execute command \"" + temp.Wide("doc.odt") +
                  u"\": There is no application associated with the given file name extension.");
    // The parent of gone.txt exists, so the code is 2; for no/such the folder no is missing too,
    // so it is 3. Neither request reaches the opener.
    EXPECT_EQ(shellEdit(temp.Wide("gone.txt")), u"Can't open file \"" + temp.Wide("gone.txt") +
                                                    u"\": The specified file was not found.");
    EXPECT_EQ(shellExplore(temp.Wide("no/such")), u"Can't explore \"" + temp.Wide("no/such") +
                                                      u"\": The specified path was not found.");
    // With no opener to find, the request still has to fail; only the 16 characters of the lead
    // are compared, so the cause is left open.
    environment.Set("PATH", "/nonexistent");
    EXPECT_EQ(shellEdit(temp.Wide("doc.odt")).substr(0, 16), u"Can't open file ");
}

TEST_F(ShellTest, ProgramsRunWithTheirParametersAsSeparateArguments) {
    WriteWholeFile(temp.Narrow("tool.sh"), "#!/bin/sh\nprintf '%s\\n' \"$@\" > \"$OPENER_LOG\"\n");
    ::chmod(temp.Narrow("tool.sh").c_str(), 0755);
    EXPECT_TRUE(shellRun(temp.Wide("tool.sh"), u"one \"two words\" ;rm", false));
    // The shell creates the log before printf fills it, so existence is awaited first and the full
    // content after that.
    ASSERT_TRUE(eventually([&] { return EntryExists(temp.Narrow("opener.log")); }));
    EXPECT_TRUE(eventually(
        [&] { return ReadWholeFile(temp.Narrow("opener.log")) == "one\ntwo words\n;rm\n"; }));
    EXPECT_FALSE(shellRun(temp.Wide("missing.sh"), u"", true));
}

TEST(ShellErrorTextTest, KnownAndUnknownCodes) {
    EXPECT_EQ(shellErrorText(32), u"The specified DLL was not found.");
    EXPECT_EQ(shellErrorText(0), u"The operating system is out of memory or resources.");
    EXPECT_EQ(shellErrorText(33), u"Unknown shell error.");
}

TEST(ProcessTest, CountsAndStopsTheProcessesOfAProgram) {
    TemporaryFolder temp;
    // The pid in the name keeps other sleep processes out of the count and out of reach of
    // stopProcesses.
    const std::string name = "slp" + std::to_string(::getpid());
    std::filesystem::copy_file("/bin/sleep", temp.Narrow(name));
    ::chmod(temp.Narrow(name).c_str(), 0755);
    const std::string program = temp.Narrow(name);
    char* argv[] = {const_cast<char*>(program.c_str()), const_cast<char*>("120"), nullptr};
    pid_t child = 0;
    ASSERT_EQ(::posix_spawn(&child, program.c_str(), nullptr, nullptr, argv, environ), 0);

    const std::u16string wide = fromUtf8(name);
    ASSERT_TRUE(eventually([&] { return countProcesses(wide) == 1; }));
    EXPECT_EQ(countProcesses(fromUtf8("SLP" + std::to_string(::getpid()))), 1); // any case
    // The child stays a zombie until waitpid below, because this test is its parent.
    // processHasEnded accepts the state Z, so stopProcesses does not wait for the reaping.
    EXPECT_TRUE(stopProcesses(wide));
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(countProcesses(wide), 0);

    EXPECT_EQ(countProcesses(u"no-such-program-anywhere"), 0);
    // countProcesses includes the caller, so the running test program finds itself.
    EXPECT_GE(countProcesses(u"kessaro_tools_test"), 1);
}

TEST(UninstallTest, TheScriptRemovesTheFolderAndItself) {
    TemporaryFolder temp;
    WriteWholeFile(temp.Narrow("apps/Tool/bin/tool"), "x");
    WriteWholeFile(temp.Narrow("apps/Other/keep"), "y");
    const std::u16string script = writeUninstallBatch(temp.Wide("apps/Tool"));
    EXPECT_EQ(script, temp.Wide("apps/_uninsep.sh"));
    const std::string text = ReadWholeFile(temp.Narrow("apps/_uninsep.sh"));
    EXPECT_EQ(text.find(temp.Narrow()), std::string::npos); // no data inside the script
    EXPECT_NE(text.find("rm -rf -- \"$1\""), std::string::npos);

    // Writes the script again over the first one, then returns without waiting; the script sleeps
    // a second before its first attempt, hence the polling.
    EXPECT_TRUE(runUninstallBatch(temp.Wide("apps/Tool")));
    EXPECT_TRUE(eventually([&] {
        return !EntryExists(temp.Narrow("apps/Tool")) &&
               !EntryExists(temp.Narrow("apps/_uninsep.sh"));
    }));
    EXPECT_EQ(ReadWholeFile(temp.Narrow("apps/Other/keep")), "y");
}

TEST(UninstallTest, RootsAndRelativeFoldersAreRefused) {
    TemporaryFolder temp;
    const std::filesystem::path previous = std::filesystem::current_path();
    // A script for the folder "relative" would land in the current folder, so moving into the
    // temporary one lets the check below find it. All four calls return true, so only the absent
    // files show the refusal.
    std::filesystem::current_path(temp.Narrow());
    EXPECT_TRUE(runUninstallBatch(u"/"));
    EXPECT_TRUE(runUninstallBatch(u"C:/"));
    EXPECT_TRUE(runUninstallBatch(u"relative"));
    EXPECT_TRUE(runUninstallBatch(u""));
    EXPECT_FALSE(EntryExists("/_uninsep.sh"));
    EXPECT_FALSE(EntryExists(temp.Narrow("_uninsep.sh")));
    std::filesystem::current_path(previous);
}

TEST(MachineFactsTest, NamesAddressAndEnvironment) {
    EXPECT_EQ(getPlatformName(), u"win32");
    EXPECT_FALSE(getComputerName().empty());
    EXPECT_FALSE(getUserName().empty());
    const std::string mac = getMacAddress();
    if (!mac.empty()) {
        ASSERT_EQ(mac.size(), 17u);
        for (size_t i = 0; i < mac.size(); ++i) {
            // In 17 characters the hyphens stand at 2, 5, 8, 11 and 14.
            if (i % 3 == 2) {
                EXPECT_EQ(mac[i], '-');
            } else {
                EXPECT_NE(std::string("0123456789ABCDEF").find(mac[i]), std::string::npos) << mac;
            }
        }
    }

    EXPECT_TRUE(setEnvironmentVariable(u"ENGINE_TEST_VARIABLE", u"\u00e9t\u00e9"));
    EXPECT_EQ(getEnvironmentVariable(u"ENGINE_TEST_VARIABLE"), u"\u00e9t\u00e9");
    // Setting has no length limit of its own; the getter refuses 1024 units, one more than it
    // returns at most.
    EXPECT_TRUE(setEnvironmentVariable(u"ENGINE_TEST_VARIABLE", std::u16string(1024, u'x')));
    EXPECT_EQ(getEnvironmentVariable(u"ENGINE_TEST_VARIABLE"), u""); // does not fit
    EXPECT_TRUE(unsetEnvironmentVariable(u"ENGINE_TEST_VARIABLE"));
    EXPECT_EQ(getEnvironmentVariable(u"ENGINE_TEST_VARIABLE"), u"");
    EXPECT_FALSE(setEnvironmentVariable(u"BAD=NAME", u"x"));

    ScopedEnvironment environment;
    environment.Set("XDG_CONFIG_HOME", "/srv/config");
    EXPECT_EQ(getAppDataPath(), u"C:/srv/config");
}

} // namespace
} // namespace tvn::tools
