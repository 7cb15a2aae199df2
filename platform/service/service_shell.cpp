/*
 * Turns "install" and "uninstall" into systemctl calls and a unit file in the user's systemd
 * folder, and otherwise runs the service in the calling thread. ServiceFront picks the path; the
 * install and uninstall steps reach systemctl through the runner in the ServiceContext, so a test
 * can put its own there. ServiceMain blocks the stop signals before it starts the worker thread,
 * then polls two descriptors, one for a signal and one for the worker's return. The event log sink
 * is shared by the whole process, and a mutex guards it.
 */
#include "platform/service/service_shell.h"

#include "platform/files/replacing_file.h"
#include "platform/win32/console_control.h"
#include "platform/win32/last_error.h"

#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/eventfd.h>
#include <sys/signalfd.h>
#include <sys/wait.h>
#include <syslog.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <mutex>
#include <ostream>
#include <system_error>
#include <thread>

extern char** environ;

namespace platform {

namespace {

// The Windows codes the service texts report.
constexpr int ServiceExists = 1073;
constexpr int ServiceDoesNotExist = 1060;

// A function-local static exists from its first use, so even a static initialiser elsewhere may
// log.
std::mutex& SinkLock() {
    static std::mutex lock;
    return lock;
}

// To be touched only with SinkLock held. An empty function means that entries go to syslog.
std::function<void(bool, const std::string&)>& EventLogSink() {
    static std::function<void(bool, const std::string&)> sink;
    return sink;
}

// Only `text` is lowered, so `word` must be given in lower case: "INSTALL" matches "install", but
// nothing would match "Install".
bool EqualsIgnoringCase(const std::string& text, std::string_view word) {
    if (text.size() != word.size())
        return false;
    for (std::size_t at = 0; at < text.size(); ++at) {
        if (std::tolower(static_cast<unsigned char>(text[at])) != word[at])
            return false;
    }
    return true;
}

// A value of ExecStart: quoted, with what systemd would expand escaped. Every byte outside
// printable ASCII goes as "\xNN": a newline would end the setting and start another, and
// systemd drops a line that is not UTF-8.
std::string UnitQuoted(const std::string& text) {
    static constexpr char kHex[] = "0123456789abcdef";
    std::string quoted = "\"";
    for (char character : text) {
        // As unsigned, a byte such as 0xc3 compares as 195; as a signed char it would be negative.
        const auto byte = static_cast<unsigned char>(character);
        if (byte < 0x20 || byte >= 0x7f) {
            quoted += "\\x";
            // High half first: a newline, 0x0a, gives '0' and then 'a', so "\x0a".
            quoted += kHex[byte >> 4];
            quoted += kHex[byte & 0xf];
            continue;
        }
        if (character == '"' || character == '\\')
            quoted += '\\';
        if (character == '%' || character == '$')
            quoted += character; // "%%" and "$$" stand for themselves
        quoted += character;
    }
    return quoted + "\"";
}

// Only the report hook may be empty. The other two are called unchecked, requestStop just after a
// stop signal.
void Report(const ServiceHooks& hooks, ServiceState state) {
    if (hooks.report)
        hooks.report(state);
}

// Signals, as a descriptor, that the worker has returned.
class FinishedFlag {
public:
    // The counter starts at 0, so the descriptor is not readable before Set.
    FinishedFlag() : descriptor_(eventfd(0, EFD_CLOEXEC)) {}
    ~FinishedFlag() {
        if (descriptor_ >= 0)
            close(descriptor_);
    }
    FinishedFlag(const FinishedFlag&) = delete;
    FinishedFlag& operator=(const FinishedFlag&) = delete;

    int Descriptor() const { return descriptor_; }
    // An eventfd takes exactly eight bytes. Nobody reads the counter back, so the descriptor stays
    // readable, and a worker that returns before the poll begins is still noticed.
    void Set() const {
        const std::uint64_t one = 1;
        [[maybe_unused]] const auto written = write(descriptor_, &one, sizeof one);
    }

private:
    int descriptor_;
};

// Blocks the stop signals in this thread while it lives and reads them as a descriptor.
class StopSignals {
public:
    // Must be built before the worker thread: a new thread inherits the mask, and a signal sent to
    // the process could otherwise be delivered in the worker.
    StopSignals() {
        sigemptyset(&set_);
        sigaddset(&set_, SIGTERM);
        sigaddset(&set_, SIGINT);
        pthread_sigmask(SIG_BLOCK, &set_, &previous_);
        descriptor_ = signalfd(-1, &set_, SFD_CLOEXEC);
    }
    ~StopSignals() {
        if (descriptor_ >= 0)
            close(descriptor_);
        pthread_sigmask(SIG_SETMASK, &previous_, nullptr);
    }
    StopSignals(const StopSignals&) = delete;
    StopSignals& operator=(const StopSignals&) = delete;

    int Descriptor() const { return descriptor_; }
    // Takes the signal off the pending ones. Left there, it would be delivered as soon as the
    // destructor restores the mask.
    void Consume() const {
        signalfd_siginfo information{};
        [[maybe_unused]] const auto got = read(descriptor_, &information, sizeof information);
    }

private:
    sigset_t set_{};
    sigset_t previous_{};
    int descriptor_ = -1;
};

// True when the stop signal came first, false when the worker ended by itself.
bool WaitForStopOrEnd(const StopSignals& signals, const FinishedFlag& finished) {
    pollfd waits[2] = {{signals.Descriptor(), POLLIN, 0}, {finished.Descriptor(), POLLIN, 0}};
    for (;;) {
        if (poll(waits, 2, -1) < 0) {
            // Some other signal's handler ran; the wait simply starts again.
            if (errno == EINTR)
                continue;
            return false;
        }
        // The signal is looked at first, so when both are ready the stop wins and requestStop is
        // called although the worker has already returned.
        if (waits[0].revents & POLLIN) {
            signals.Consume();
            return true;
        }
        if (waits[1].revents & POLLIN)
            return false;
    }
}

} // namespace

int RunSystemctl(const std::vector<std::string>& arguments) {
    // Copied because argv needs writable strings; the pointers below stay good only while this
    // vector is left unchanged.
    std::vector<std::string> all = {"systemctl", "--user"};
    all.insert(all.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& argument : all)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    pid_t child = 0;
    if (posix_spawnp(&child, "systemctl", nullptr, nullptr, argv.data(), environ) != 0)
        return -1;
    int status = 0;
    // An interrupted wait is repeated, so the child is still reaped and its status is not lost.
    while (waitpid(child, &status, 0) < 0) {
        if (errno != EINTR)
            return -1;
    }
    // A child ended by a signal has no exit status and gives -1 too.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::filesystem::path UserUnitPath() {
    const char* config = std::getenv("XDG_CONFIG_HOME");
    std::filesystem::path base;
    // A relative or empty XDG_CONFIG_HOME counts as unset, and HOME is tried next.
    if (config != nullptr && config[0] == '/')
        base = config;
    else if (const char* home = std::getenv("HOME"); home != nullptr && *home != 0)
        base = std::filesystem::path(home) / ".config";
    // With neither variable usable the result is empty; installing and deleting both test for
    // that.
    if (base.empty())
        return {};
    return base / "systemd" / "user" / ServiceUnitName;
}

// The [Install] section is what "systemctl enable" acts on. A program "/opt/my app/k" gives the
// line ExecStart="/opt/my app/k".
std::string UserUnitText(const std::filesystem::path& program) {
    return std::string("[Unit]\nDescription=") + ServiceDescription +
           "\n\n[Service]\nType=simple\nExecStart=" + UnitQuoted(program.string()) +
           "\nRestart=no\n\n[Install]\nWantedBy=default.target\n";
}

void WriteEventLogEntry(bool success, const std::string& text) {
    // The last error is read first, before the lock and the sink can change it.
    const std::string message =
        success ? text : text + " failed with error " + std::to_string(GetLastError());
    std::lock_guard guard(SinkLock());
    if (EventLogSink()) {
        // The sink runs with the lock held, so it must not write an entry or replace the sink
        // itself.
        EventLogSink()(success, message);
        return;
    }
    openlog(ServiceName, LOG_PID, LOG_DAEMON);
    // The text goes through "%s", so a percent sign in it is not taken for a format.
    syslog(success ? LOG_INFO : LOG_ERR, "%s", message.c_str());
    closelog();
}

void SetEventLogForTests(std::function<void(bool, const std::string&)> sink) {
    std::lock_guard guard(SinkLock());
    EventLogSink() = std::move(sink);
}

bool InstallService(const ServiceContext& context, std::ostream& out) {
    const std::filesystem::path unit = UserUnitPath();
    if (context.program.empty() || unit.empty()) {
        out << "Cannot install service (" << ERROR_FILE_NOT_FOUND << ")\n";
        return false;
    }
    std::error_code error;
    // An installed unit is left as it is, and systemctl is not called at all.
    if (std::filesystem::exists(unit, error)) {
        out << "CreateService failed (" << ServiceExists << ")\n";
        return false;
    }
    std::filesystem::create_directories(unit.parent_path(), error);
    if (ReplaceFileContents(unit, UserUnitText(context.program)) != ReplacingFile::Outcome::Done) {
        out << "CreateService failed (" << errno << ")\n";
        return false;
    }
    out << "Service installed successfully\n";
    // The reload comes first so that systemd knows the new file; if it fails, "enable" is skipped.
    // Either failure changes only the text, and the start is still tried.
    if (context.systemctl({"daemon-reload"}) == 0 &&
        context.systemctl({"enable", ServiceUnitName}) == 0)
        out << "Service description updated successfully.\n";
    else
        out << "ChangeServiceConfig2 failed\n";
    const int started = context.systemctl({"start", ServiceUnitName});
    if (started != 0) {
        out << "StartService failed (" << started << ")\n";
        out << "Error starting service\n";
        // The unit stays written, so a later start can bring the service up; the
        // caller still hears that it is not running.
        return false;
    }
    out << "Service start pending...\n";
    out << "Service started successfully.\n";
    out << "Service started.\n";
    return true;
}

void StopService(const ServiceContext& context, std::ostream& out) {
    // Any status but 0 counts as stopped, and so does the -1 of a systemctl that could not run.
    if (context.systemctl({"is-active", "--quiet", ServiceUnitName}) != 0) {
        out << "Service is already stopped.\n";
        return;
    }
    const int stopped = context.systemctl({"stop", ServiceUnitName});
    if (stopped != 0) {
        out << "ControlService failed (" << stopped << ")\n";
        return;
    }
    out << "Service stopped successfully\n";
}

bool DeleteServiceEntry(const ServiceContext& context, std::ostream& out) {
    const std::filesystem::path unit = UserUnitPath();
    std::error_code error;
    // A link whose file is gone is the unit all the same: it goes too.
    if (unit.empty() || !std::filesystem::exists(std::filesystem::symlink_status(unit, error))) {
        out << "OpenService failed (" << ServiceDoesNotExist << ")\n";
        return false;
    }
    // Disabled while the unit file still exists. The result is ignored: the file is removed even
    // where systemctl does not work.
    context.systemctl({"disable", ServiceUnitName});
    // Removes a link itself and leaves its target alone.
    if (!std::filesystem::remove(unit, error)) {
        out << "DeleteService failed (" << error.value() << ")\n";
        return false;
    }
    // The folder is passed, not the file, because a removal changes the folder's entries.
    FlushToDisk(unit.parent_path());
    context.systemctl({"daemon-reload"});
    out << "Service deleted successfully\n";
    return true;
}

int ServiceMain(const ServiceHooks& hooks) {
    Report(hooks, ServiceState::StartPending);
    // Declared before the thread and destroyed after the join, so the worker can use `finished` by
    // reference for its whole life.
    const StopSignals signals;
    const FinishedFlag finished;
    if (signals.Descriptor() < 0 || finished.Descriptor() < 0) {
        Report(hooks, ServiceState::Stopped);
        return 1;
    }
    Report(hooks, ServiceState::Running);
    std::thread worker([&] {
        // The hook must not throw: an exception that leaves a thread's function ends the program.
        hooks.worker();
        finished.Set();
    });
    if (WaitForStopOrEnd(signals, finished)) {
        Report(hooks, ServiceState::StopPending);
        // Work in progress (a snapshot copy) hears of the stop as a console
        // event; whatever its handler answers, the service stops.
        RaiseConsoleControlEvent(CTRL_SHUTDOWN_EVENT);
        // Called in this thread while the worker may still be running, so the hook has to be
        // thread-safe towards the work.
        hooks.requestStop();
    }
    // There is no time limit: StopPending lasts until the worker returns. Work that ends by itself
    // goes from Running straight to Stopped.
    worker.join();
    Report(hooks, ServiceState::Stopped);
    return 0;
}

int ServiceFront(const std::vector<std::string>& arguments, const ServiceContext& context,
                 std::ostream& out) {
    // The unit starts the program without arguments, which gives an empty word here and leads to
    // ServiceMain.
    const std::string first = arguments.empty() ? std::string() : arguments.front();
    if (EqualsIgnoringCase(first, "install")) {
        const bool installed = InstallService(context, out);
        out << "Ending installation\n";
        WriteEventLogEntry(true, "Kessaro Service installed");
        out << "Ended installation\n";
        return installed ? 0 : 1;
    }
    if (EqualsIgnoringCase(first, "uninstall")) {
        // Stopped before its unit goes. The exit code is 0 even if nothing was installed; only the
        // text tells.
        StopService(context, out);
        DeleteServiceEntry(context, out);
        WriteEventLogEntry(true, "Kessaro Service uninstalled");
        return 0;
    }
    return ServiceMain(context.hooks);
}

} // namespace platform
