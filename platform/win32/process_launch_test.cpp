/*
 * Checks process launching by running real shell scripts and looking at what they leave behind.
 * RunScript folds the start and the wait into one number, so most tests compare a single result.
 * Output comes back through a file in a temporary folder, whose path the script gets as an
 * argument. The test of failed starts calls LaunchProcess directly, because it needs the errno
 * itself.
 */
#include "platform/win32/process_launch.h"

#include "testing/files/temporary_folder.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cerrno>
#include <string>

namespace {

using tvn::testfiles::ReadWholeFile;
using tvn::testfiles::TemporaryFolder;

// Runs a shell script of the test's own; the script's arguments follow it.
int RunScript(const std::string& script, std::vector<std::string> arguments, const platform::LaunchOptions& options = {}) {
    // In `sh -c script`, the word after the script becomes $0. The second "sh" takes that place,
    // so the caller's first argument is $1.
    arguments.insert(arguments.begin(), {"sh", "-c", script, "sh"});
    pid_t child = 0;
    // A failed start comes back as -100 minus the errno: ENOENT (2) gives -102, which no exit code
    // and no signal's -1 can be mistaken for.
    const int error = platform::LaunchProcess(arguments, child, options);
    if (error != 0)
        return -100 - error;
    return platform::WaitForProcess(child);
}

TEST(LaunchProcess, ArgumentsArriveAsTheyAreWithoutAShell) {
    const TemporaryFolder folder;
    const std::string out = (folder.path() / "out").string();
    // A shell reading this as code would expand, split or run parts of it, so equal text in the
    // file shows it stayed one plain argument.
    const std::string tricky = "a b \"c\" $HOME; `true` | *";
    EXPECT_EQ(RunScript("printf '%s' \"$1\" > \"$2\"", {tricky, out}), 0);
    EXPECT_EQ(ReadWholeFile(out), tricky);
}

TEST(LaunchProcess, ExitCodesAndSignalsAreTold) {
    EXPECT_EQ(RunScript("exit 3", {}), 3);
    // $$ is the shell's own id, so the script ends itself by a signal.
    EXPECT_EQ(RunScript("kill -9 $$", {}), -1);
}

TEST(LaunchProcess, FailedStartsAnswerTheirError) {
    pid_t child = 0;
    EXPECT_EQ(platform::LaunchProcess({"/no/such/program"}, child), ENOENT);
    EXPECT_EQ(platform::LaunchProcess({"no-such-program-anywhere-in-path"}, child), ENOENT);
    EXPECT_EQ(platform::LaunchProcess({}, child), EINVAL);
}

TEST(LaunchProcess, WorkingFolderAndSessionAreTheOptions) {
    const TemporaryFolder folder;
    const std::string out = (folder.path() / "out").string();
    platform::LaunchOptions options;
    options.workingFolder = folder.path();
    options.ownSession = true;
    // The session id is field 6 of the process's stat line; with a session of
    // its own it equals the process id.
    EXPECT_EQ(RunScript("pwd -P > \"$1\"; cut -d' ' -f1,6 /proc/$$/stat >> \"$1\"", {out}, options), 0);
    const std::string text = ReadWholeFile(out);
    const std::size_t lineEnd = text.find('\n');
    ASSERT_NE(lineEnd, std::string::npos);
    // pwd -P prints the path with links resolved, hence the canonical path on the other side.
    EXPECT_EQ(text.substr(0, lineEnd), std::filesystem::canonical(folder.path()).string());
    const std::string ids = text.substr(lineEnd + 1);
    const std::size_t blank = ids.find(' ');
    ASSERT_NE(blank, std::string::npos);
    EXPECT_EQ(std::stol(ids.substr(0, blank)), std::stol(ids.substr(blank + 1)));
}

TEST(LaunchProcess, WithoutOptionsTheChildKeepsTheCallersFolderAndSession) {
    const TemporaryFolder folder;
    const std::string out = (folder.path() / "out").string();
    EXPECT_EQ(RunScript("pwd -P > \"$1\"; cut -d' ' -f6 /proc/$$/stat >> \"$1\"", {out}), 0);
    // getsid(0) is the test's own session, which a child inherits unless it starts another.
    const std::string expected = std::filesystem::canonical(std::filesystem::current_path()).string() + "\n" +
                                 std::to_string(::getsid(0)) + "\n";
    EXPECT_EQ(ReadWholeFile(out), expected);
}

} // namespace
