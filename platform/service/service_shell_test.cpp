/*
 * Checks the service shell against a fake systemctl, a temporary configuration folder and a
 * recorded event log, so that the install and uninstall tests leave the user's own units alone.
 * The fixture gathers console text, systemctl calls, log entries and exit code for the tests to
 * compare. The ServiceUnit tests look at the quoting of the unit text, one of them through
 * systemd-analyze where it is installed. The ServiceMain tests that stop the service run it on its
 * own thread and send SIGTERM there once the worker has started.
 */
#include "platform/service/service_shell.h"

#include "platform/win32/console_control.h"
#include "platform/win32/last_error.h"
#include "testing/files/scoped_environment.h"
#include "testing/files/temporary_folder.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <pthread.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <signal.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <fstream>
#include <mutex>
#include <sstream>
#include <thread>

namespace platform {
namespace {

// Stands in for systemctl: records each call and answers what the test set;
// "is-active" answers whether the unit was started and not stopped since.
class FakeSystemctl {
public:
    // Joins the words with single blanks, so {"enable", "x"} is recorded as "enable x". At least
    // one argument is needed, since the first one selects the answer.
    int Run(const std::vector<std::string>& arguments) {
        std::string call;
        for (const std::string& argument : arguments)
            call += (call.empty() ? "" : " ") + argument;
        calls.push_back(call);
        // A start that is set to fail leaves the unit inactive, as it would be in reality.
        if (arguments.front() == "start" && startResult == 0)
            active = true;
        if (arguments.front() == "stop")
            active = false;
        // systemctl gives 3 for an inactive unit; the shell only tells 0 from the rest.
        if (arguments.front() == "is-active")
            return active ? 0 : 3;
        return arguments.front() == "start" ? startResult : 0;
    }
    SystemctlRunner Runner() {
        // The runner points at this object. In the fixture the fake is declared before the context
        // that holds the runner, so it outlives it.
        return [this](const std::vector<std::string>& arguments) { return Run(arguments); };
    }

    std::vector<std::string> calls;
    bool active = false;
    int startResult = 0;
};

class ServiceShell : public ::testing::Test {
protected:
    ServiceShell() {
        // Set before any test body runs, because UserUnitPath reads the variable on each call.
        environment_.Set("XDG_CONFIG_HOME", folder_.Narrow("config"));
        SetEventLogForTests([this](bool success, const std::string& text) {
            events_.push_back((success ? "info: " : "error: ") + text);
        });
        context_.systemctl = systemctl_.Runner();
        // The blank in the folder name makes the unit depend on quoting. The program is never run,
        // so it need not exist.
        context_.program = "/opt/kessaro dir/kessaro_crawler";
    }
    // The sink captures the fixture. It is taken out here, while events_ still exists.
    ~ServiceShell() override { SetEventLogForTests(nullptr); }

    std::filesystem::path Unit() const {
        return folder_.path() / "config" / "systemd" / "user" / ServiceUnitName;
    }
    // Runs the front with one argument, returns the console text and keeps the exit code for the
    // test to check.
    std::string Front(const std::string& argument) {
        std::ostringstream out;
        exitCode_ = ServiceFront({argument}, context_, out);
        return out.str();
    }

    tvn::testfiles::TemporaryFolder folder_;
    tvn::testfiles::ScopedEnvironment environment_;
    FakeSystemctl systemctl_;
    ServiceContext context_;
    std::vector<std::string> events_;
    // ServiceFront does not return -1 for "install" or "uninstall", so this value shows that Front
    // was not called.
    int exitCode_ = -1;
};

TEST_F(ServiceShell, InstallWritesTheUserUnitAndStartsIt) {
    // Upper case on purpose: the command word is matched in either case.
    EXPECT_EQ(Front("INSTALL"), "Service installed successfully\n"
                                "Service description updated successfully.\n"
                                "Service start pending...\n"
                                "Service started successfully.\n"
                                "Service started.\n"
                                "Ending installation\n"
                                "Ended installation\n");
    EXPECT_EQ(tvn::testfiles::ReadWholeFile(Unit()), UserUnitText(context_.program));
    // The order counts: systemd has to reload before it can enable or start a unit it has not
    // seen.
    EXPECT_EQ(systemctl_.calls, (std::vector<std::string>{"daemon-reload", "enable kessaro-crawler.service",
                                                          "start kessaro-crawler.service"}));
    EXPECT_EQ(events_, (std::vector<std::string>{"info: Kessaro Service installed"}));
    EXPECT_EQ(exitCode_, 0);
}

TEST_F(ServiceShell, InstallingOverAnInstalledServiceFailsButStillLogs) {
    // Different from any text the installer writes, so an overwritten file would show below.
    tvn::testfiles::WriteWholeFile(Unit(), "mine");
    EXPECT_EQ(Front("install"), "CreateService failed (1073)\nEnding installation\nEnded installation\n");
    EXPECT_EQ(tvn::testfiles::ReadWholeFile(Unit()), "mine");
    // The refusal comes before the first systemctl call.
    EXPECT_TRUE(systemctl_.calls.empty());
    EXPECT_EQ(events_, (std::vector<std::string>{"info: Kessaro Service installed"}));
    EXPECT_EQ(exitCode_, 1);
}

TEST_F(ServiceShell, AServiceThatWillNotStartIsReported) {
    // Only "start" fails; reload and enable still succeed, so the unit gets written and enabled
    // first.
    systemctl_.startResult = 5;
    const std::string out = Front("install");
    EXPECT_NE(out.find("StartService failed (5)\nError starting service\n"), std::string::npos) << out;
    // Without a user bus the unit is written but nothing runs: the shell must hear so.
    EXPECT_EQ(exitCode_, 1);
    EXPECT_TRUE(std::filesystem::exists(Unit()));
}

TEST_F(ServiceShell, UninstallStopsAndRemovesTheUnit) {
    Front("install");
    // Drops the three calls of the install, so that only those of the uninstall are compared.
    systemctl_.calls.clear();
    EXPECT_EQ(Front("Uninstall"), "Service stopped successfully\nService deleted successfully\n");
    EXPECT_FALSE(std::filesystem::exists(Unit()));
    // The install left the fake active, so "is-active" answers 0 and the stop is really sent.
    EXPECT_EQ(systemctl_.calls,
              (std::vector<std::string>{"is-active --quiet kessaro-crawler.service", "stop kessaro-crawler.service",
                                        "disable kessaro-crawler.service", "daemon-reload"}));
    EXPECT_EQ(events_.back(), "info: Kessaro Service uninstalled");
}

TEST_F(ServiceShell, UninstallOfAStoppedOrMissingService) {
    // The file is written by hand and the fake was never started, so "is-active" answers 3 and no
    // stop is sent.
    tvn::testfiles::WriteWholeFile(Unit(), "unit");
    EXPECT_EQ(Front("uninstall"), "Service is already stopped.\nService deleted successfully\n");
    // The first uninstall removed the file, so this one finds no unit and reports 1060.
    EXPECT_EQ(Front("uninstall"), "Service is already stopped.\nOpenService failed (1060)\n");
}

// A unit standing as a link whose file is gone is still the unit: uninstall removes the
// link, and nothing it led to.
TEST_F(ServiceShell, UninstallRemovesAUnitThatIsADanglingLink) {
    std::filesystem::create_directories(Unit().parent_path());
    // The target is never created, so a check that follows the link would find no unit.
    std::filesystem::create_symlink(folder_.path() / "gone.service", Unit());
    EXPECT_EQ(Front("uninstall"), "Service is already stopped.\nService deleted successfully\n");
    // Asks about the link itself; following it would give false even if the link were still there.
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(Unit())));
    EXPECT_EQ(systemctl_.calls.back(), "daemon-reload");
}

TEST(ServiceUnit, QuotesTheProgramForSystemd) {
    const std::string unit = UserUnitText("/opt/a \"b\"/100%/$HOME\\x");
    // Without the C++ escapes the value reads "/opt/a \"b\"/100%%/$$HOME\\x": quote and backslash
    // get a backslash, percent and dollar are doubled.
    EXPECT_NE(unit.find("ExecStart=\"/opt/a \\\"b\\\"/100%%/$$HOME\\\\x\"\n"), std::string::npos) << unit;
    EXPECT_NE(unit.find(std::string("Description=") + ServiceDescription + "\n"), std::string::npos);
}

// A name the unit cannot carry as it is stays on its one line, in the escapes systemd
// reads back: a newline in the program's folder must not end the line and start another
// setting, and bytes that are not UTF-8 must not have systemd drop the setting.
TEST(ServiceUnit, NamesWithControlOrNonUtf8BytesStayOnTheirLine) {
    const struct {
        std::string program;
        std::string execStart;
    } cases[] = {
        {"/opt/x\nExecStartPre=/bin/sh -c evil\n/k", "\"/opt/x\\x0aExecStartPre=/bin/sh -c evil\\x0a/k\""},
        {"/opt/a\rb\tc\x7f/k", "\"/opt/a\\x0db\\x09c\\x7f/k\""},
        {"/opt/d \xff\xfe/k", "\"/opt/d \\xff\\xfe/k\""},
        {"/opt/caf\xc3\xa9/k", "\"/opt/caf\\xc3\\xa9/k\""},
    };
    // A unit with a plain name gives the expected number of lines; one newline let through would
    // raise the count.
    const std::string plain = UserUnitText("/k");
    const auto lines = [](const std::string& text) { return std::count(text.begin(), text.end(), '\n'); };
    for (const auto& one : cases) {
        const std::string unit = UserUnitText(one.program);
        EXPECT_EQ(lines(unit), lines(plain)) << unit;
        // The newlines on both sides of the searched text make it match the whole line, not a part
        // of one.
        EXPECT_NE(unit.find("\nExecStart=" + one.execStart + "\n"), std::string::npos) << unit;
    }
}

// systemd itself reads the unit of a program in a folder whose name is not UTF-8.
TEST(ServiceUnit, SystemdLoadsTheUnitOfAProgramWithANonUtf8Name) {
    tvn::testfiles::TemporaryFolder folder;
    const std::filesystem::path verifier = "/usr/bin/systemd-analyze";
    if (!std::filesystem::exists(verifier))
        GTEST_SKIP() << "systemd-analyze is not installed";
    // The byte 0xff occurs in no valid UTF-8 text.
    const std::filesystem::path programFolder = folder.path() / "d \xff";
    std::filesystem::create_directories(programFolder);
    // The verifier also checks that the program exists and can be executed, so a real one is put
    // there.
    std::filesystem::copy_file("/bin/true", programFolder / "k");
    std::filesystem::permissions(programFolder / "k", std::filesystem::perms::owner_all);
    const std::filesystem::path unit = folder.path() / ServiceUnitName;
    {
        // The inner block closes the file, and so flushes it, before the verifier reads it.
        std::ofstream file(unit, std::ios::binary);
        file << UserUnitText(programFolder / "k");
    }
    // User mode wants a runtime folder; this one belongs to the test and is open to its owner
    // only.
    std::filesystem::create_directory(folder.path() / "run");
    std::filesystem::permissions(folder.path() / "run", std::filesystem::perms::owner_all);
    tvn::testfiles::ScopedEnvironment environment;
    environment.Set("XDG_RUNTIME_DIR", folder.Narrow("run"));
    // posix_spawn takes pointers to writable characters, so each argument needs a string of its
    // own that outlives the call.
    std::string verifierPath = verifier.string(), verb = "verify", user = "--user",
                unitPath = unit.string();
    char* arguments[] = {verifierPath.data(), verb.data(), user.data(), unitPath.data(), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The verifier's messages are thrown away; its exit status alone decides.
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t child = 0;
    ASSERT_EQ(posix_spawn(&child, verifierPath.c_str(), &actions, nullptr, arguments, environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << UserUnitText(programFolder / "k");
}

// A worker that runs until it is asked to stop.
class Work {
public:
    // The wait lets go of the lock, so Stop and WaitStarted can get in. A Stop that came before
    // Run is not lost, because the flag is tested before sleeping.
    void Run() {
        std::unique_lock guard(lock_);
        started_ = true;
        // Both flags share one condition variable, so all waiters are woken and each tests its own
        // flag.
        changed_.notify_all();
        changed_.wait(guard, [this] { return stop_; });
    }
    void Stop() {
        std::lock_guard guard(lock_);
        stop_ = true;
        changed_.notify_all();
    }
    // ServiceMain blocks the stop signals before it starts the worker. Once this returns, a
    // SIGTERM sent to the service's thread is therefore held for the descriptor and does not kill
    // the test.
    void WaitStarted() {
        std::unique_lock guard(lock_);
        changed_.wait(guard, [this] { return started_; });
    }

private:
    std::mutex lock_;
    std::condition_variable changed_;
    bool started_ = false;
    bool stop_ = false;
};

TEST(ServiceMain, TheStopSignalAsksTheWorkToEndAndWaitsForIt) {
    Work work;
    std::vector<ServiceState> states;
    std::mutex statesLock;
    ServiceHooks hooks;
    hooks.worker = [&] { work.Run(); };
    hooks.requestStop = [&] { work.Stop(); };
    // Called in the service's thread, while the vector belongs to the test's.
    hooks.report = [&](ServiceState state) {
        std::lock_guard guard(statesLock);
        states.push_back(state);
    };
    std::thread service([&] { EXPECT_EQ(ServiceMain(hooks), 0); });
    work.WaitStarted();
    // The stop control, aimed at the service's thread alone: the signal is
    // blocked there, any other thread would die of it.
    pthread_kill(service.native_handle(), SIGTERM);
    // After the join nobody writes to the states any more, so they are read without the lock.
    service.join();
    EXPECT_EQ(states, (std::vector<ServiceState>{ServiceState::StartPending, ServiceState::Running,
                                                 ServiceState::StopPending, ServiceState::Stopped}));
}

// Atomic because the handler runs outside the test's own thread. It is not reset, so the exact
// count below relies on a single use.
std::atomic<int> consoleEventsSeen{0};

// TRUE claims the event as handled, which is the answer the service must not take as a reason to
// stay.
BOOL SwallowingConsoleHandler(DWORD) {
    ++consoleEventsSeen;
    return TRUE;
}

TEST(ServiceMain, AConsoleHandlerIsToldOfTheStopButCannotSwallowIt) {
    Work work;
    ServiceHooks hooks;
    hooks.worker = [&] { work.Run(); };
    hooks.requestStop = [&] { work.Stop(); };
    hooks.report = [](ServiceState) {};
    ASSERT_TRUE(SetConsoleCtrlHandler(SwallowingConsoleHandler, TRUE));
    std::thread service([&] { EXPECT_EQ(ServiceMain(hooks), 0); });
    work.WaitStarted();
    pthread_kill(service.native_handle(), SIGTERM);
    // The join returns only if the service stopped in spite of the handler's answer.
    service.join();
    // Handlers belong to the whole process, so this one is removed before other tests run.
    SetConsoleCtrlHandler(SwallowingConsoleHandler, FALSE);
    EXPECT_EQ(consoleEventsSeen, 1);
}

TEST(ServiceMain, WorkThatEndsByItselfEndsTheService) {
    std::vector<ServiceState> states;
    bool stopAsked = false;
    ServiceHooks hooks;
    hooks.worker = [] {};
    hooks.requestStop = [&] { stopAsked = true; };
    // No lock is needed: ServiceMain runs in the test's thread here and reports from that same
    // thread.
    hooks.report = [&](ServiceState state) { states.push_back(state); };
    EXPECT_EQ(ServiceMain(hooks), 0);
    // With no signal sent there is nothing to ask for; the worker's return alone ends the wait.
    EXPECT_FALSE(stopAsked);
    EXPECT_EQ(states.back(), ServiceState::Stopped);
}

TEST(EventLog, AFailureCarriesTheLastError) {
    std::vector<std::string> entries;
    SetEventLogForTests([&](bool success, const std::string& text) {
        entries.push_back((success ? "info: " : "error: ") + text);
    });
    // Set in the same thread that writes the entry, because the last error is kept for each
    // thread.
    SetLastError(1063);
    WriteEventLogEntry(false, "StartServiceCtrlDispatcher");
    // The sink refers to the local vector, so it must be gone before the test returns.
    SetEventLogForTests(nullptr);
    EXPECT_EQ(entries, (std::vector<std::string>{"error: StartServiceCtrlDispatcher failed with error 1063"}));
}

} // namespace
} // namespace platform
