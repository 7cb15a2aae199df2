#pragma once

// A program that runs as a service: "install" writes a systemd user unit that
// starts it and starts it, "uninstall" stops it and removes the unit, and
// anything else runs the service in the foreground as the unit runs it,
// until SIGTERM (the stop control) or until its work ends by itself. Its event
// log is syslog.
//
// The console texts are those the service manager's callers print; error
// numbers are the Windows codes the texts always carried.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <iosfwd>
#include <string>
#include <vector>

namespace platform {

inline constexpr char ServiceName[] = "Kessaro Crawler";
inline constexpr char ServiceUnitName[] = "kessaro-crawler.service";
inline constexpr char ServiceDescription[] =
    "Kessaro backup service safely and securely saves your data so that you no longer have to "
    "worry about loosing your information";

// Runs "systemctl --user" with the arguments; the exit status (-1 when it
// could not run). Tests give their own.
using SystemctlRunner = std::function<int(const std::vector<std::string>& arguments)>;
int RunSystemctl(const std::vector<std::string>& arguments);

// $XDG_CONFIG_HOME/systemd/user/<unit>, or ~/.config/... without it.
std::filesystem::path UserUnitPath();
// The unit that runs `program` with no argument.
std::string UserUnitText(const std::filesystem::path& program);

// One entry of the event log: the text, or for a failure the text and the
// calling thread's last error.
void WriteEventLogEntry(bool success, const std::string& text);
// Tests: entries go here instead of syslog; an empty function restores syslog.
void SetEventLogForTests(std::function<void(bool success, const std::string& text)> sink);

enum class ServiceState { StartPending, Running, StopPending, Stopped };

struct ServiceHooks {
    // Runs the work until it ends (on a thread of its own).
    std::function<void()> worker;
    // Asks the work to end; the service waits for the worker to return.
    std::function<void()> requestStop;
    // Told each state as the service reports it.
    std::function<void(ServiceState)> report;
};

struct ServiceContext {
    ServiceHooks hooks;
    SystemctlRunner systemctl = RunSystemctl;
    // The program the unit starts.
    std::filesystem::path program;
};

// The front of the service mode: "install", "uninstall" (either case) or run. An
// install that could not write the unit or start the service gives 1.
int ServiceFront(const std::vector<std::string>& arguments, const ServiceContext& context,
                 std::ostream& out);

// True once the unit is written and the service runs.
bool InstallService(const ServiceContext& context, std::ostream& out);
void StopService(const ServiceContext& context, std::ostream& out);
bool DeleteServiceEntry(const ServiceContext& context, std::ostream& out);

// Runs the worker and waits for SIGTERM or SIGINT sent to the process or to
// the calling thread, or for the worker to end by itself; on a stop signal
// asks the work to end and waits for it. The two signals are blocked in the
// calling thread (and so in the worker) while it runs.
int ServiceMain(const ServiceHooks& hooks);

} // namespace platform
