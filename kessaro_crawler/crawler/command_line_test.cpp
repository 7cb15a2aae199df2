/*
 * Tests how the crawler program reads its arguments, picks console or service mode, guards its pid
 * file and drives a controller from start to end. The fixtures build their Console on string
 * streams, so printed text and a typed password stay in memory and can be compared. The pid file
 * tests work in a temporary folder, with a forked child as the second instance. The entry tests
 * pass in a controller that records its calls and a lambda that answers for systemctl.
 * RunOptions::Instance() is shared by the whole process, so that fixture resets it before and
 * after each test.
 */
#include "kessaro_crawler/crawler/command_line.h"

#include "kessaro_crawler/crawler/crawler_entry.h"
#include "platform/places/places.h"
#include "platform/win32/threads.h"
#include "testing/files/scoped_environment.h"
#include "testing/files/temporary_folder.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <future>
#include <sstream>

namespace tvn::crawler {
namespace {

namespace fs = std::filesystem;

using Arguments = std::vector<std::u16string>;

// Narrows one UTF-16 unit to one char, so only ASCII text comes out right; it serves expected
// messages and failure texts.
std::string ArgumentText(const std::u16string& text) { return std::string(text.begin(), text.end()); }

// A new fixture is made for each test, but several Parse calls within one test work on the same
// options_ and streams.
class ConsoleOptions : public ::testing::Test {
protected:
    bool Parse(const Arguments& arguments) { return ParseConsoleOptions(arguments, options_, console_); }

    RunOptions options_;
    std::ostringstream out_;
    std::ostringstream err_;
    std::istringstream in_;
    // Declared after the streams because members are built in declaration order; the tests read
    // from out_ and err_ what was written through console_.
    Console console_{out_, err_, in_};
};

TEST_F(ConsoleOptions, EachOptionSetsItsField) {
    ASSERT_TRUE(Parse({u"--custom", u"-u", u"user@example.org", u"--caCertPath", u"default", u"--dumpRequests",
                       u"--dumpResponses", u"--dumpCrawler", u"--veryFast", u"--verbose", u"--daemon",
                       u"--noStatus", u"--noLogging", u"--dataFolder", u"C:\\data", u"--backupFolder",
                       u"C:\\one", u"--backupFolder", u"C:\\two"}));
    EXPECT_EQ(options_.userName, u"user@example.org");
    EXPECT_EQ(options_.caCertPath, u"default");
    EXPECT_TRUE(options_.dumpRequests && options_.dumpResponses && options_.dumpCrawler);
    // A number rather than a flag: CrawlThread::ShouldRestart compares it with 0 and then asks for
    // 2 quiet seconds instead of 900.
    EXPECT_EQ(options_.veryFast, 1);
    EXPECT_TRUE(options_.verbose && options_.daemon);
    EXPECT_EQ(options_.statusDisplayModeOverride, 0);
    EXPECT_FALSE(options_.loggingEnabled);
    EXPECT_EQ(options_.dataFolder, u"C:\\data");
    // A repeated --backupFolder adds to the list, in the order given, where a second value could
    // have replaced the first.
    EXPECT_EQ(options_.backupFolders, (Arguments{u"C:\\one", u"C:\\two"}));
    EXPECT_EQ(out_.str(), "");
}

TEST_F(ConsoleOptions, ValueRulesOfTheOptions) {
    // An option with a value takes the next argument whatever it looks like: "--serverPrefix
    // --verbose" gives the prefix "--verbose" and leaves verbose false. At the end of the line
    // these two options may lack their value and the parse still succeeds: --serverPrefix then
    // yields "nullresettozero", and --dataFolder leaves the folder empty.
    const struct {
        Arguments arguments;
        const char16_t* serverPrefix;
        bool verbose;
        std::u16string dataFolder;
    } cases[] = {
        {{u"--custom", u"--serverPrefix", u"--verbose"}, u"--verbose", false, u""},
        {{u"--custom", u"--serverPrefix"}, u"nullresettozero", false, u""},
        {{u"--custom", u"--verbose", u"--dataFolder"}, u"", true, u""},
        {{u"--custom", u"--statusCls", u"--dataFolder", u"-u"}, u"", false,
         // a relative folder, from the current one
         platform::ToWindowsPath(std::filesystem::current_path() / "-u")},
    };
    for (const auto& item : cases) {
        // Each row expects defaults for what it does not name: the third wants an empty prefix
        // right after the second has set one.
        options_.Reset();
        ASSERT_TRUE(Parse(item.arguments));
        EXPECT_EQ(options_.serverPrefix, item.serverPrefix);
        EXPECT_EQ(options_.verbose, item.verbose);
        EXPECT_EQ(options_.dataFolder, item.dataFolder);
    }
}

TEST_F(ConsoleOptions, AnUnknownArgumentOrAMissingValueEndsWithTheUsage) {
    // The expected text comes from PrintUsage itself, so rewording the help breaks only the check
    // of its opening lines further down.
    std::ostringstream usage;
    PrintUsage(usage);
    // Switches are case-sensitive here, and -h is no help request once --custom leads. A missing
    // value for -u, --caCertPath or -p fails too, but prints the usage without an "Unknown
    // parameter" line.
    const struct {
        Arguments arguments;
        std::string out;
    } cases[] = {
        {{u"--custom", u"-h"}, "Unknown parameter: -h\n\n" + usage.str()},
        {{u"--custom", u"--Verbose"}, "Unknown parameter: --Verbose\n\n" + usage.str()},
        {{u"--custom", u"-u"}, usage.str()},
        {{u"--custom", u"--caCertPath"}, usage.str()},
        {{u"--custom", u"-p"}, usage.str()},
    };
    for (const auto& item : cases) {
        out_.str("");
        // The last argument is the one at fault in each row, so it names the row when a check
        // fails.
        EXPECT_FALSE(Parse(item.arguments)) << ArgumentText(item.arguments.back());
        EXPECT_EQ(out_.str(), item.out);
    }
    EXPECT_NE(usage.str().find("Usage: Kessaro [-u username] [-p password]\n\t[--serverPrefix [Server Prefix]]\n"),
              std::string::npos);
    // --veryFast is accepted by the parser but kept out of the printed usage.
    EXPECT_EQ(usage.str().find("veryFast"), std::string::npos);
}

TEST_F(ConsoleOptions, APasswordIsBestReadFromStandardInput) {
    // A lone "-" as the password makes the parser read it from in_; the line's end is dropped and
    // the blank inside is kept.
    in_.str("s3cret word\n");
    ASSERT_TRUE(Parse({u"--custom", u"-p", u"-"}));
    EXPECT_EQ(options_.password, u"s3cret word");
    EXPECT_EQ(err_.str(), "");

    // A password given in the open is still accepted; the warning goes to err_, so out_ is not
    // mixed with it.
    ASSERT_TRUE(Parse({u"--custom", u"-p", u"visible"}));
    EXPECT_EQ(options_.password, u"visible");
    EXPECT_NE(err_.str().find("Warning: a password on the command line"), std::string::npos);
}

// The folder a typed path names, in either form and from where it was typed.
TEST(CommandLine, ATypedPathNamesTheFolderOnDisk) {
    testfiles::TemporaryFolder folder;
    // The byte 0xFC alone is not valid UTF-8, so this name comes back intact only if the way to
    // UTF-16 and back keeps such bytes.
    const std::filesystem::path latin1 = folder.path() / "Fotos_M\xfcnchen";
    std::filesystem::create_directories(latin1 / "sub");
    const std::filesystem::path before = std::filesystem::current_path();
    // The relative rows are resolved against the current folder, which belongs to the whole
    // process and is therefore put back after the loop.
    std::filesystem::current_path(latin1);
    const auto typed = [](std::string_view argument) {
        return platform::ToLinuxPath(CrawlerPathOfTyped(TypedArgument(argument)));
    };
    // A trailing slash must be gone from the result, since std::filesystem compares "sub/" and
    // "sub" as different paths; the root alone keeps its slash.
    const struct {
        std::string argument;
        std::filesystem::path folder;
    } cases[] = {
        {latin1.string(), latin1},
        {latin1.string() + "/", latin1},
        {".", latin1},
        {"./sub/", latin1 / "sub"},
        {"sub", latin1 / "sub"},
        {"..", folder.path()},
        {"/", "/"},
    };
    for (const auto& item : cases)
        EXPECT_EQ(typed(item.argument), item.folder) << item.argument;
    // The checks in the loop are EXPECT, not ASSERT, so a failed row does not skip this and leave
    // later tests in the temporary folder.
    std::filesystem::current_path(before);
    // A path with a drive letter is already in the crawler's form and passes unchanged, not joined
    // to the current folder.
    EXPECT_EQ(CrawlerPathOfTyped(u"C:\\one\\two"), u"C:\\one\\two");
    EXPECT_EQ(TypedArgument("C:\\one"), u"C:\\one");
}

TEST(CommandLine, TheRebuiltTextSplitsIntoTheSameArguments) {
    const struct {
        Arguments arguments;
        const char16_t* line;
    } cases[] = {
        {{u"--custom", u"--verbose"}, u"--custom --verbose"},
        {{u"--backupFolder", u"C:\\My Documents"}, u"--backupFolder \"C:\\My Documents\""},
        {{u"--dataFolder", u"C:\\dir with blank\\"}, u"--dataFolder \"C:\\dir with blank\\\\\""},
        {{u"say \"hi\"", u""}, u"\"say \\\"hi\\\"\" \"\""},
        {{u"C:\\plain\\path\\", u"a\\\\b"}, u"C:\\plain\\path\\ a\\\\b"},
    };
    for (const auto& item : cases) {
        EXPECT_EQ(BuildCommandLine(item.arguments), item.line);
        EXPECT_EQ(SplitCommandLine(BuildCommandLine(item.arguments)), item.arguments);
    }
    // Blanks and tabs separate arguments, and runs of them at either end add none. Inside quotes a
    // doubled quote stands for one literal quote, so the third quote after c is the one that
    // closes the argument.
    EXPECT_EQ(SplitCommandLine(u"  a\t\"b \"\"c\"\"\"  "), (Arguments{u"a", u"b \"c\""}));
}

// A live process of this user that runs this program (a second instance), until the end of its scope.
struct Sibling {
    // The child is a copy made by fork without exec, so it runs the same program file as the test.
    // It never leaves this constructor: should a signal handler end the pause, _exit stops it
    // without running the test's own cleanup.
    Sibling() : pid(fork()) {
        if (pid == 0) {
            pause();
            _exit(0);
        }
    }
    ~Sibling() {
        // A failed fork leaves -1, and kill with -1 would signal every process this user may
        // signal. The waitpid reaps the child, so no zombie keeps its id in use.
        if (pid > 0) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
    }
    // A copy would kill the same id a second time, perhaps after the system had given it to
    // another process.
    Sibling(const Sibling&) = delete;
    Sibling& operator=(const Sibling&) = delete;
    pid_t pid;
};

class PidFile : public ::testing::Test {
protected:
    std::u16string Path() const { return folder_.Wide("kessaro.pid"); }
    std::string Content() const { return testfiles::ReadWholeFile(folder_.path() / "kessaro.pid"); }
    std::string Own() const { return std::to_string(GetCurrentProcessId()) + "\n"; }

    testfiles::TemporaryFolder folder_;
    std::ostringstream out_;
    std::ostringstream err_;
    std::istringstream in_;
    Console console_{out_, err_, in_};
};

// Goes from files that do not block a start (none, no number, an id of no process, empty) to one
// that does. After each start that is let through, the file must hold this process's id.
TEST_F(PidFile, OneConsoleInstanceAtATime) {
    // A process id that no process has (beyond the kernel's largest).
    const struct {
        const char* content; // null: no file
        bool runs;
    } cases[] = {
        {nullptr, true},
        {"garbage", true},
        {"4194305\n", true},
        {"", true},
    };
    for (const auto& item : cases) {
        // A successful start leaves its file behind, so the row without a file needs it removed
        // first.
        std::filesystem::remove(folder_.path() / "kessaro.pid");
        if (item.content != nullptr)
            folder_.Write("kessaro.pid", item.content);
        EXPECT_EQ(TakeSingleInstance(Path(), console_), item.runs);
        EXPECT_EQ(Content(), Own());
    }
    folder_.Write("kessaro.pid", Own());
    EXPECT_TRUE(TakeSingleInstance(Path(), console_)) << "its own id, after the id came round again";

    // A live process of this user that runs another program took the id: no instance.
    folder_.Write("kessaro.pid", std::to_string(getppid()) + "\n");
    // This rests on the test's parent, such as a shell or a test runner, being a different program
    // from the test.
    EXPECT_TRUE(TakeSingleInstance(Path(), console_)) << "a reused id";
    EXPECT_EQ(Content(), Own());
    EXPECT_EQ(out_.str(), "");

    // A live process of this user that runs this program is another instance.
    const Sibling sibling;
    // Stops here on a failed fork, before -1 is written to the file as an id.
    ASSERT_GT(sibling.pid, 0);
    const std::string other = std::to_string(sibling.pid) + "\n";
    folder_.Write("kessaro.pid", other);
    EXPECT_FALSE(TakeSingleInstance(Path(), console_));
    EXPECT_EQ(out_.str(), "Another instance is already running, closing...\n");
    EXPECT_EQ(Content(), other) << "the other instance's file stays";
}

TEST_F(PidFile, AFileThatCannotBeWrittenEndsTheProgram) {
    const std::u16string inMissingFolder = folder_.Wide("absent/kessaro.pid");
    // The missing folder is not created. The caller gets the same false as for a live instance;
    // only the first printed line tells the two apart.
    EXPECT_FALSE(TakeSingleInstance(inMissingFolder, console_));
    EXPECT_EQ(out_.str(), "Error writing to pid file in" + ArgumentText(inMissingFolder) +
                              "\nAnother instance is already running, closing...\n");
}

TEST_F(PidFile, WhatIsNotARegularFileIsRefusedWithoutWaiting) {
    const std::filesystem::path fifo = folder_.path() / "kessaro.pid";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    // A plain open of a FIFO for reading blocks until a writer comes, so the call runs on its own
    // thread where the test can time it.
    auto taken = std::async(std::launch::async, [this] { return TakeSingleInstance(Path(), console_); });
    if (taken.wait_for(std::chrono::seconds(5)) != std::future_status::ready) {
        // Free the blocked open (a writer that comes and goes) so that the test ends.
        while (taken.wait_for(std::chrono::milliseconds(10)) != std::future_status::ready) {
            // A non-blocking open for writing fails while nobody has the FIFO open for reading, so
            // it is tried again until it meets the blocked reader. Without this, the destructor of
            // the future from std::async would wait forever.
            if (const int writer = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK); writer >= 0)
                ::close(writer);
        }
        FAIL() << "the start waited on the FIFO";
    }
    EXPECT_FALSE(taken.get());
    EXPECT_EQ(out_.str(), "The pid file " + ArgumentText(Path()) + " is not a regular file, closing...\n");
    EXPECT_EQ(ReadPidFile(Path()), -1);
    EXPECT_EQ(std::filesystem::status(fifo).type(), std::filesystem::file_type::fifo) << "left as it was";
}

// The controller as the entry sees it: records the calls.
class FakeController : public CrawlerController {
public:
    void ResetConsoleConfiguration(const std::vector<std::u16string>& folders) override {
        calls.push_back("Reset(" + std::to_string(folders.size()) + ")");
    }
    void StartNow() override { calls.push_back("StartNow"); }
    // Returns at once, so the entry runs to its end within the test. The pid file is read here
    // because a normal run has removed it by the time the entry returns; whileRunning lets a test
    // change the disk in between.
    void RunMainLoop() override {
        calls.push_back("RunMainLoop");
        pidFileWhileRunning = pidFile.empty() ? "" : testfiles::ReadWholeFile(pidFile);
        if (whileRunning)
            whileRunning();
    }
    void RequestMainLoopStop() override { calls.push_back("RequestMainLoopStop"); }

    std::vector<std::string> calls;
    std::filesystem::path pidFile;
    std::string pidFileWhileRunning;
    std::function<void()> whileRunning;
};

class CrawlerEntry : public ::testing::Test {
protected:
    // With KESSAROHOME unset and XDG_CONFIG_HOME inside the temporary folder, the data folder and
    // the unit file do not land in the user's real ones. The pid file path fits only runs whose
    // data folder is "home".
    CrawlerEntry() {
        RunOptions::Instance().Reset();
        environment_.Set("KESSAROHOME", std::nullopt);
        environment_.Set("XDG_CONFIG_HOME", folder_.Narrow("config"));
        controller_.pidFile = folder_.path() / "home" / "kessaro.pid";
        std::filesystem::create_directories(folder_.path() / "config");
    }
    ~CrawlerEntry() override { RunOptions::Instance().Reset(); }

    int Main(const Arguments& arguments) {
        return CrawlerMain(arguments, [this] { return &controller_; }, console_,
                           [this](const std::vector<std::string>& call) {
                               systemctlCalls_.push_back(call.front());
                               // systemctl is-active exits with 3 for a unit that is not running;
                               // the other commands are answered as successful.
                               return call.front() == "is-active" ? 3 : 0;
                           });
    }

    testfiles::TemporaryFolder folder_;
    testfiles::ScopedEnvironment environment_;
    FakeController controller_;
    std::vector<std::string> systemctlCalls_;
    std::ostringstream out_;
    std::ostringstream err_;
    std::istringstream in_;
    Console console_{out_, err_, in_};
};

TEST_F(CrawlerEntry, TheConsoleRunsTheControllerAndRemovesItsPidFile) {
    EXPECT_EQ(Main({u"--custom", u"--dataFolder", folder_.Wide("home"), u"--noLogging"}), 0);
    ASSERT_EQ(controller_.calls.size(), 3u);
    // Checks only how the entry begins, as the number of folders depends on the drives of the
    // machine.
    EXPECT_EQ(controller_.calls[0].rfind("Reset(", 0), 0u) << "the local drives, and no credentials";
    EXPECT_EQ(controller_.calls[1], "StartNow");
    EXPECT_EQ(controller_.calls[2], "RunMainLoop");
    EXPECT_EQ(controller_.pidFileWhileRunning, std::to_string(GetCurrentProcessId()) + "\n");
    EXPECT_FALSE(std::filesystem::exists(controller_.pidFile));
    EXPECT_EQ(out_.str(), "Kessaro Client\nv0.9.8 Build 1111\nRunning.....\n");
    EXPECT_FALSE(RunOptions::Instance().serviceMode);
}

// An instance that ends removes its own pid file only: what another instance wrote there
// meanwhile, or what is no pid file at all, stays for the next start to see.
TEST_F(CrawlerEntry, TheEndOfARunLeavesAPidFileThatIsNotItsOwn) {
    const Sibling sibling;
    ASSERT_GT(sibling.pid, 0);
    const std::string other = std::to_string(sibling.pid) + "\n";
    const fs::path pidFile = controller_.pidFile;
    const struct {
        const char* what;
        bool service;
        std::function<void()> meanwhile;
        std::function<bool()> kept;
    } cases[] = {
        {"another instance's id, written while this one ran", false,
         [&] { testfiles::WriteWholeFile(pidFile, other); },
         [&] { return testfiles::ReadWholeFile(pidFile) == other; }},
        {"a folder that stood there before the service started", true, {},
         [&] { return fs::is_directory(pidFile); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The first row leaves a foreign file at this path, where the second needs to make a
        // folder.
        fs::remove_all(pidFile);
        fs::create_directories(pidFile.parent_path());
        controller_.whileRunning = c.meanwhile;
        if (c.service) {
            fs::create_directory(pidFile);
            // ServiceWorker takes no arguments, so the data folder reaches it through the shared
            // options and is cleared again afterwards.
            RunOptions::Instance().dataFolder = folder_.Wide("home");
            ServiceWorker([this] { return &controller_; }, console_);
            RunOptions::Instance().dataFolder.clear();
        } else {
            EXPECT_EQ(Main({u"--custom", u"--dataFolder", folder_.Wide("home"), u"--noLogging"}), 0);
        }
        EXPECT_TRUE(c.kept());
    }
}

TEST_F(CrawlerEntry, TheDataFolderComesFromTheOptionTheHomeVariableOrTheUsersFolder) {
    environment_.Set("KESSAROHOME", folder_.Narrow("kessarohome"));
    EXPECT_EQ(GetDataFolder(), platform::ToWindowsPath(folder_.path() / "kessarohome"));
    EXPECT_TRUE(std::filesystem::is_directory(folder_.path() / "kessarohome"));
    // KESSAROHOME is still set at this point, so the result shows that the option wins over the
    // variable.
    RunOptions::Instance().dataFolder = folder_.Wide("option");
    EXPECT_EQ(GetDataFolder(), folder_.Wide("option"));
    RunOptions::Instance().dataFolder.clear();
    environment_.Set("KESSAROHOME", std::nullopt);
    // With both gone, the folder is Kessaro below XDG_CONFIG_HOME, and asking for it also creates
    // it.
    EXPECT_EQ(GetDataFolder(), platform::ToWindowsPath(folder_.path() / "config") + u"\\Kessaro");
    EXPECT_TRUE(std::filesystem::is_directory(folder_.path() / "config" / "Kessaro"));
}

TEST_F(CrawlerEntry, WithoutAControllerTheRunStepSaysSo) {
    // An empty function stands for a build without a controller: the run ends with 1 and leaves no
    // pid file.
    EXPECT_EQ(CrawlerMain({u"--custom", u"--dataFolder", folder_.Wide("home"), u"--noLogging"}, {}, console_), 1);
    EXPECT_NE(err_.str().find("not available in this build"), std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(controller_.pidFile));
}

TEST_F(CrawlerEntry, HelpVersionAndUnknownSwitchesAreAnsweredWithoutStartingTheService) {
    const struct {
        std::u16string argument;
        int code;
        const char* start; // of the output
        bool onError;
    } cases[] = {
        {u"--help", 0, "Usage: kessaro_crawler install | uninstall | --custom", false},
        {u"-h", 0, "Usage: kessaro_crawler install | uninstall | --custom", false},
        {u"-?", 0, "Usage: kessaro_crawler install | uninstall | --custom", false},
        {u"--version", 0, "v0.9.8 Build 1111\n", false},
        {u"--bogus", 1, "Unknown parameter: --bogus\n\nKessaro backup crawler", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(ArgumentText(c.argument));
        out_.str("");
        err_.str("");
        EXPECT_EQ(Main({c.argument}), c.code);
        // Help and version are answers and go to out_ with code 0; an unknown switch is an error
        // and goes to err_ with code 1.
        const std::string shown = c.onError ? err_.str() : out_.str();
        EXPECT_EQ(shown.rfind(c.start, 0), 0u) << shown;
        EXPECT_TRUE(controller_.calls.empty());
        EXPECT_TRUE(systemctlCalls_.empty());
        EXPECT_FALSE(RunOptions::Instance().serviceMode);
    }
}

TEST_F(CrawlerEntry, EveryOtherFirstArgumentIsTheServiceMode) {
    // The command is matched without regard to case, unlike the switches after --custom.
    EXPECT_EQ(Main({u"Install"}), 0);
    EXPECT_TRUE(RunOptions::Instance().serviceMode);
    EXPECT_TRUE(std::filesystem::exists(folder_.path() / "config" / "systemd" / "user" / "kessaro-crawler.service"));
    // The order matters: systemd must reload to see the new unit file before it can be enabled and
    // started by name.
    EXPECT_EQ(systemctlCalls_, (std::vector<std::string>{"daemon-reload", "enable", "start"}));
    EXPECT_TRUE(controller_.calls.empty());

    // "--custom" later on does not make a console; the service runs the
    // controller until its main loop ends.
    RunOptions::Instance().dataFolder = folder_.Wide("home");
    EXPECT_EQ(Main({u"run", u"--custom"}), 0);
    // There is no Reset call as in a console run: the service starts the controller without a
    // console configuration.
    EXPECT_EQ(controller_.calls, (std::vector<std::string>{"StartNow", "RunMainLoop"}));
    EXPECT_EQ(controller_.pidFileWhileRunning, std::to_string(GetCurrentProcessId()) + "\n");
    EXPECT_FALSE(std::filesystem::exists(controller_.pidFile));
}

} // namespace
} // namespace tvn::crawler
