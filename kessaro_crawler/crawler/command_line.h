#pragma once

// The crawler's entry: mode selection, the console options, the usage and
// version texts, the pid file that keeps one console instance, and the data
// folder. The controller that runs the crawler is reached through
// CrawlerController, which the controller implements.

#include "kessaro_crawler/crawler/run_options.h"

#include <functional>
#include <iosfwd>
#include <memory>
#include <string>
#include <vector>

namespace tvn::crawler {

// What the entry needs of the controller (implemented by the controller).
class CrawlerController {
public:
    virtual ~CrawlerController() = default;
    // The console defaults before the options are read: no credentials and
    // these folders to back up.
    virtual void ResetConsoleConfiguration(const std::vector<std::u16string>& folders) = 0;
    virtual void StartNow() = 0;
    // Runs the main loop until it ends (close command, stop request, console key).
    virtual void RunMainLoop() = 0;
    // Asks a running main loop to end (the service's stop); any thread.
    virtual void RequestMainLoopStop() = 0;
};

// Makes the process-wide controller; none while the build has no controller.
using ControllerFactory = std::function<CrawlerController*()>;

// Where the console texts go; tests give string streams.
struct Console {
    std::ostream& out;
    std::ostream& err;
    std::istream& in;
};

// The Windows command-line text of the arguments: a value that is empty,
// holds a blank or tab, or holds a double quote is put between double quotes
// (inner quotes and the backslashes before them escaped).
std::u16string BuildCommandLine(const std::vector<std::u16string>& arguments);
// The arguments of such a text, by the Windows rules for splitting it.
std::vector<std::u16string> SplitCommandLine(std::u16string_view commandLine);

inline constexpr char16_t CustomOption[] = u"--custom";
inline constexpr char PidFileName[] = "kessaro.pid";

// A path as a user types it, in the crawler's form: a Windows path ("C:\\x",
// "\\x") is kept as typed; any other text is a Linux path ("/home/ann/Documents",
// "~/Documents", or relative to the current folder) and becomes its Windows form.
std::u16string CrawlerPathOfTyped(const std::u16string& typed);

// A program argument as UTF-16: bytes that are not UTF-8 keep the reversible
// form of file names, so that a typed path names the folder on disk; a
// backslash stays one (it separates a Windows path).
std::u16string TypedArgument(std::string_view argument);

// The console options into the run options. False when the program must end
// (an unknown argument or a missing value: the usage text was printed).
bool ParseConsoleOptions(const std::vector<std::u16string>& arguments, RunOptions& options,
                         Console& console);

void PrintUsage(std::ostream& out);
void PrintVersion(std::ostream& out);

// The user's application-data folder (Windows form), empty when there is none.
std::u16string GetApplicationDataFolder();
// The data folder: the --dataFolder override, else KESSAROHOME, else the
// application-data folder joined with "Kessaro"; created (one level) before it
// is returned. Empty when none can be found.
std::u16string GetDataFolder();

// The pid in the file, -1 when there is none or the path holds no regular file.
long ReadPidFile(const std::u16string& path);
// Something other than a regular file stands at the path (a FIFO, a folder, a link).
bool IsPidFileRefused(const std::u16string& path);
// This process's id and a newline, replacing the file as a whole.
bool WritePidFile(const std::u16string& path);
// Removes the file when it names this process.
void DeletePidFile(const std::u16string& path);
std::u16string PidFilePath(const std::u16string& homeFolder);

// Single instance: true when this process may run (the pid file names no
// other live process of this user running this program and could be
// written, or names this process). What is not a regular file at the path is
// neither read nor replaced.
bool TakeSingleInstance(const std::u16string& pidFile, Console& console);

// The console start after mode selection; the exit code.
int RunConsole(const std::vector<std::u16string>& arguments, const ControllerFactory& controller,
               Console& console);

// Runs the controller until its main loop ends and deletes the pid file: the
// last step of the console and of the service. 1 when there is no controller.
int RunController(const ControllerFactory& controller, const std::u16string& pidFile,
                  Console& console);

} // namespace tvn::crawler
