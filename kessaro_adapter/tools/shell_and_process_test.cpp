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
#include "kessaro_adapter/tools/test_support/temp_folder.h"

extern char** environ;

namespace tvn::tools {
namespace {

using testing::exists;
using testing::readFile;
using testing::TempFolder;
using testing::writeFile;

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
        writeFile(
            temp.at("bin/xdg-open"),
            "#!/bin/sh\nprintf '%s\\n' \"$@\" > \"$OPENER_LOG\"\nexit \"${OPENER_EXIT:-0}\"\n");
        ::chmod(temp.at("bin/xdg-open").c_str(), 0755);
        const char* path = std::getenv("PATH");
        savedPath = path != nullptr ? path : "";
        ::setenv("PATH", (temp.at("bin") + ":" + savedPath).c_str(), 1);
        ::setenv("OPENER_LOG", temp.at("opener.log").c_str(), 1);
        ::unsetenv("OPENER_EXIT");
        writeFile(temp.at("doc.odt"), "document");
    }
    void TearDown() override { ::setenv("PATH", savedPath.c_str(), 1); }

    TempFolder temp;
    std::string savedPath;
};

TEST_F(ShellTest, OpeningGoesThroughTheDesktopsOpener) {
    EXPECT_EQ(shellOpen(temp.wideAt("doc.odt"), u""), u"");
    EXPECT_EQ(readFile(temp.at("opener.log")), temp.at("doc.odt") + "\n");
    EXPECT_EQ(shellExplore(temp.widePath()), u"");
    EXPECT_EQ(readFile(temp.at("opener.log")), temp.path() + "\n");
}

TEST_F(ShellTest, FailuresAreReportedAsText) {
    ::setenv("OPENER_EXIT", "3", 1);
    EXPECT_EQ(shellOpen(temp.wideAt("doc.odt"), u""),
              u"Can't execute command \"" + temp.wideAt("doc.odt") +
                  u"\": There is no application associated with the given file name extension.");
    EXPECT_EQ(shellEdit(temp.wideAt("gone.txt")), u"Can't open file \"" + temp.wideAt("gone.txt") +
                                                      u"\": The specified file was not found.");
    EXPECT_EQ(shellExplore(temp.wideAt("no/such")), u"Can't explore \"" + temp.wideAt("no/such") +
                                                        u"\": The specified path was not found.");
    ::setenv("PATH", "/nonexistent", 1);
    EXPECT_EQ(shellEdit(temp.wideAt("doc.odt")).substr(0, 16), u"Can't open file ");
}

TEST_F(ShellTest, ProgramsRunWithTheirParametersAsSeparateArguments) {
    writeFile(temp.at("tool.sh"), "#!/bin/sh\nprintf '%s\\n' \"$@\" > \"$OPENER_LOG\"\n");
    ::chmod(temp.at("tool.sh").c_str(), 0755);
    EXPECT_TRUE(shellRun(temp.wideAt("tool.sh"), u"one \"two words\" ;rm", false));
    ASSERT_TRUE(eventually([&] { return exists(temp.at("opener.log")); }));
    EXPECT_TRUE(
        eventually([&] { return readFile(temp.at("opener.log")) == "one\ntwo words\n;rm\n"; }));
    EXPECT_FALSE(shellRun(temp.wideAt("missing.sh"), u"", true));
}

TEST(ShellErrorTextTest, KnownAndUnknownCodes) {
    EXPECT_EQ(shellErrorText(32), u"The specified DLL was not found.");
    EXPECT_EQ(shellErrorText(0), u"The operating system is out of memory or resources.");
    EXPECT_EQ(shellErrorText(33), u"Unknown shell error.");
}

TEST(ProcessTest, CountsAndStopsTheProcessesOfAProgram) {
    TempFolder temp;
    const std::string name = "slp" + std::to_string(::getpid());
    std::filesystem::copy_file("/bin/sleep", temp.at(name));
    ::chmod(temp.at(name).c_str(), 0755);
    const std::string program = temp.at(name);
    char* argv[] = {const_cast<char*>(program.c_str()), const_cast<char*>("120"), nullptr};
    pid_t child = 0;
    ASSERT_EQ(::posix_spawn(&child, program.c_str(), nullptr, nullptr, argv, environ), 0);

    const std::u16string wide = fromUtf8(name);
    ASSERT_TRUE(eventually([&] { return countProcesses(wide) == 1; }));
    EXPECT_EQ(countProcesses(fromUtf8("SLP" + std::to_string(::getpid()))), 1); // any case
    EXPECT_TRUE(stopProcesses(wide));
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(countProcesses(wide), 0);

    EXPECT_EQ(countProcesses(u"no-such-program-anywhere"), 0);
    EXPECT_GE(countProcesses(u"kessaro_tools_test"), 1);
}

TEST(UninstallTest, TheScriptRemovesTheFolderAndItself) {
    TempFolder temp;
    writeFile(temp.at("apps/Tool/bin/tool"), "x");
    writeFile(temp.at("apps/Other/keep"), "y");
    const std::u16string script = writeUninstallBatch(temp.wideAt("apps/Tool"));
    EXPECT_EQ(script, temp.wideAt("apps/_uninsep.sh"));
    const std::string text = readFile(temp.at("apps/_uninsep.sh"));
    EXPECT_EQ(text.find(temp.path()), std::string::npos); // no data inside the script
    EXPECT_NE(text.find("rm -rf -- \"$1\""), std::string::npos);

    EXPECT_TRUE(runUninstallBatch(temp.wideAt("apps/Tool")));
    EXPECT_TRUE(eventually(
        [&] { return !exists(temp.at("apps/Tool")) && !exists(temp.at("apps/_uninsep.sh")); }));
    EXPECT_EQ(readFile(temp.at("apps/Other/keep")), "y");
}

TEST(UninstallTest, RootsAndRelativeFoldersAreRefused) {
    TempFolder temp;
    const std::filesystem::path previous = std::filesystem::current_path();
    std::filesystem::current_path(temp.path());
    EXPECT_TRUE(runUninstallBatch(u"/"));
    EXPECT_TRUE(runUninstallBatch(u"C:/"));
    EXPECT_TRUE(runUninstallBatch(u"relative"));
    EXPECT_TRUE(runUninstallBatch(u""));
    EXPECT_FALSE(exists("/_uninsep.sh"));
    EXPECT_FALSE(exists(temp.at("_uninsep.sh")));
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
            if (i % 3 == 2) {
                EXPECT_EQ(mac[i], '-');
            } else {
                EXPECT_NE(std::string("0123456789ABCDEF").find(mac[i]), std::string::npos) << mac;
            }
        }
    }

    EXPECT_TRUE(setEnvironmentVariable(u"ENGINE_TEST_VARIABLE", u"\u00e9t\u00e9"));
    EXPECT_EQ(getEnvironmentVariable(u"ENGINE_TEST_VARIABLE"), u"\u00e9t\u00e9");
    EXPECT_TRUE(setEnvironmentVariable(u"ENGINE_TEST_VARIABLE", std::u16string(1024, u'x')));
    EXPECT_EQ(getEnvironmentVariable(u"ENGINE_TEST_VARIABLE"), u""); // does not fit
    EXPECT_TRUE(unsetEnvironmentVariable(u"ENGINE_TEST_VARIABLE"));
    EXPECT_EQ(getEnvironmentVariable(u"ENGINE_TEST_VARIABLE"), u"");
    EXPECT_FALSE(setEnvironmentVariable(u"BAD=NAME", u"x"));

    ::setenv("XDG_CONFIG_HOME", "/srv/config", 1);
    EXPECT_EQ(getAppDataPath(), u"C:/srv/config");
    ::unsetenv("XDG_CONFIG_HOME");
}

} // namespace
} // namespace tvn::tools
