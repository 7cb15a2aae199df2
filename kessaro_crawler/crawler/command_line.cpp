/*
 * Takes the console client from its arguments to a running controller. RunConsole parses the
 * options into the shared RunOptions, finds the data folder, claims the pid file in it and hands
 * over to RunController, which runs the main loop and releases the pid file. The options must be
 * parsed before the data folder is looked up, because --dataFolder decides where the pid file
 * lies. Paths are kept in Windows form and turned into Linux paths only at the system calls.
 * BuildCommandLine and SplitCommandLine convert between an argument list and a single line of
 * text.
 */
#include "kessaro_crawler/crawler/command_line.h"

#include "kessaro_crawler/crawler/crawler_log.h"
#include "kessaro_crawler/crawler/drive_probes.h"
#include "platform/files/replacing_file.h"
#include "platform/places/places.h"
#include "platform/text/encoding.h"
#include "platform/text/file_names.h"
#include "platform/win32/threads.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <istream>
#include <sstream>
#include <ostream>
#include <string>
#include <string_view>
#include <system_error>

namespace tvn::crawler {

namespace {

std::string Narrow(std::u16string_view text) { return platform::Utf16ToUtf8(text); }

// Without quotes an empty argument would vanish from the line, and a blank would split one
// argument into two.
bool NeedsQuotes(std::u16string_view argument) {
    return argument.empty() || argument.find_first_of(u" \t\"") != std::u16string_view::npos;
}

// Backslashes are copied as they come and counted, because they need escaping only when a quote
// follows. One backslash before a quote is written as three and the quote: the one already copied,
// plus count + 1 = 2 more.
void AppendQuoted(std::u16string& line, std::u16string_view argument) {
    line += u'"';
    std::size_t backslashes = 0;
    for (char16_t character : argument) {
        if (character == u'\\') {
            ++backslashes;
            line += character;
            continue;
        }
        if (character == u'"')
            line.append(backslashes + 1, u'\\');
        backslashes = 0;
        line += character;
    }
    // A trailing run is doubled: an argument ending in one backslash gets two, or the last one
    // would escape the closing quote and the argument would run on into the next.
    line.append(backslashes, u'\\'); // before the closing quote
    line += u'"';
}

// The options that take the next argument as their value.
enum class ValueRule { None, Required, WhenOneFollows, AnyOrReset };

// One row of the option table. The parser acts on the rule alone and leaves the effect to apply,
// so a new option usually needs only a new row; apply is a plain function pointer, so its lambda
// cannot capture.
struct ConsoleOption {
    std::u16string_view name;
    ValueRule rule;
    void (*apply)(RunOptions&, const std::u16string&);
};

// An option given twice takes its last value, except --backupFolder, which adds a folder each
// time. --noStatus and --statusCls write the same field, so the later one wins. CustomOption is
// accepted without changing anything, where an unlisted name would end the program.
const ConsoleOption ConsoleOptions[] = {
    {u"-u", ValueRule::Required, [](RunOptions& o, const std::u16string& v) { o.userName = v; }},
    {u"-p", ValueRule::Required, [](RunOptions& o, const std::u16string& v) { o.password = v; }},
    {u"--caCertPath", ValueRule::Required,
     [](RunOptions& o, const std::u16string& v) { o.caCertPath = v; }},
    {u"--serverPrefix", ValueRule::AnyOrReset,
     [](RunOptions& o, const std::u16string& v) { o.serverPrefix = v; }},
    {u"--dumpRequests", ValueRule::None, [](RunOptions& o, const std::u16string&) { o.dumpRequests = true; }},
    {u"--dumpResponses", ValueRule::None,
     [](RunOptions& o, const std::u16string&) { o.dumpResponses = true; }},
    {u"--dumpCrawler", ValueRule::None, [](RunOptions& o, const std::u16string&) { o.dumpCrawler = true; }},
    {u"--veryFast", ValueRule::None, [](RunOptions& o, const std::u16string&) { o.veryFast = 1; }},
    {u"--verbose", ValueRule::None, [](RunOptions& o, const std::u16string&) { o.verbose = true; }},
    {u"--daemon", ValueRule::None, [](RunOptions& o, const std::u16string&) { o.daemon = true; }},
    {u"--noStatus", ValueRule::None,
     [](RunOptions& o, const std::u16string&) { o.statusDisplayModeOverride = 0; }},
    {u"--statusCls", ValueRule::None,
     [](RunOptions& o, const std::u16string&) { o.statusDisplayModeOverride = 2; }},
    {u"--noLogging", ValueRule::None,
     [](RunOptions& o, const std::u16string&) { o.loggingEnabled = false; }},
    {u"--dataFolder", ValueRule::WhenOneFollows,
     [](RunOptions& o, const std::u16string& v) { o.dataFolder = CrawlerPathOfTyped(v); }},
    {u"--backupFolder", ValueRule::WhenOneFollows,
     [](RunOptions& o, const std::u16string& v) { o.backupFolders.push_back(CrawlerPathOfTyped(v)); }},
    {CustomOption, ValueRule::None, [](RunOptions&, const std::u16string&) {}},
};

// The whole name must match, including case: "--Verbose" is not found. The result points into the
// static table, so it stays valid and is not to be freed.
const ConsoleOption* FindOption(const std::u16string& argument) {
    for (const ConsoleOption& option : ConsoleOptions) {
        if (option.name == argument)
            return &option;
    }
    return nullptr;
}

// "-p -" reads the password from standard input, so that it is not on the
// command line where every user of the machine can read it.
constexpr char16_t PasswordFromInput[] = u"-";

void ReadPasswordFromInput(RunOptions& options, Console& console) {
    std::string line;
    // At the end of input the line stays empty and so does the password. A carriage return left by
    // a CRLF line ending is cut off, since it would otherwise become part of the password.
    std::getline(console.in, line);
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    options.password = platform::Utf8ToUtf16(line);
}

// The program a process runs; a binary replaced since it started still names
// the same path.
std::string ProgramOf(const std::string& process) {
    // An unreadable link, for instance of a process that has ended, gives an empty name, which
    // IsOtherInstance counts as no match.
    std::error_code error;
    std::string program = std::filesystem::read_symlink("/proc/" + process + "/exe", error).string();
    if (error)
        return {};
    // Linux adds this suffix to the link's target once the binary has been unlinked. Without
    // cutting it, an instance still running after an update would not be recognized.
    constexpr std::string_view deleted = " (deleted)";
    if (program.ends_with(deleted))
        program.erase(program.size() - deleted.size());
    return program;
}

// A live process of this user that runs this program. A pid file left by a
// crash may name a process that took the id since: that one is no instance.
bool IsOtherInstance(long pid) {
    // Signal 0 delivers nothing and only tests whether the process can be signalled. Ids of 0 and
    // below are ruled out first, because kill would take them as process groups.
    if (pid <= 0 || kill(static_cast<pid_t>(pid), 0) != 0)
        return false;
    const std::string process = std::to_string(pid);
    struct stat status {};
    if (::stat(("/proc/" + process).c_str(), &status) != 0 || status.st_uid != ::getuid())
        return false;
    const std::string program = ProgramOf(process);
    // The check for an empty name matters when neither link can be read: two empty names would
    // compare equal and pass for the same program.
    return !program.empty() && program == ProgramOf("self");
}

std::u16string FromLinuxPath(const std::filesystem::path& path) {
    return platform::ToWindowsPath(path);
}

} // namespace

std::u16string CrawlerPathOfTyped(const std::u16string& typed) {
    // A letter and a colon are enough to count as a Windows path, so "C:notes" is returned as
    // typed and not looked up in the current folder.
    const bool windowsForm = typed.starts_with(u"\\") ||
                             (typed.size() >= 2 && typed[1] == u':' &&
                              ((typed[0] >= u'A' && typed[0] <= u'Z') || (typed[0] >= u'a' && typed[0] <= u'z')));
    if (typed.empty() || windowsForm)
        return typed;
    std::filesystem::path onDisk;
    if (typed == u"~" || typed.starts_with(u"~/")) {
        const char* home = std::getenv("HOME");
        if (home == nullptr || *home == 0)
            return typed;
        // For "~" alone, min(2, 1) leaves an empty rest, where substr(2) would throw. For
        // "~/Music" the rest is "Music". A form such as "~name/x" does not come here and is
        // treated as a relative path.
        onDisk = std::filesystem::path(home) /
                 platform::Utf16ToFileName(typed.substr(std::min<std::size_t>(2, typed.size())));
    } else {
        // A relative path names a folder from where it was typed, not from
        // wherever the crawler runs.
        std::error_code error;
        onDisk = std::filesystem::path(platform::Utf16ToFileName(typed));
        if (onDisk.is_relative())
            onDisk = std::filesystem::current_path(error) / onDisk;
        if (error)
            return typed;
    }
    // Dots are resolved by text alone, without following links: "/srv/a/../b" becomes "/srv/b".
    // The step after it drops a trailing slash, which "~" alone also produces, but leaves "/" as
    // it is, since the root has no relative part.
    onDisk = onDisk.lexically_normal();
    // "/home/ann/" names the folder "/home/ann".
    if (onDisk.has_relative_path() && !onDisk.has_filename())
        onDisk = onDisk.parent_path();
    return FromLinuxPath(onDisk);
}

std::u16string TypedArgument(std::string_view argument) {
    // An escaped backslash in the converted name is turned back into a plain one, or a typed
    // Windows path would lose its separators.
    std::u16string text = platform::FileNameToUtf16(argument);
    std::replace(text.begin(), text.end(), static_cast<char16_t>(platform::kFileNameEscapeBase + u'\\'),
                 u'\\');
    return text;
}

RunOptions& RunOptions::Instance() {
    // Created on first use and deliberately not destroyed, so the options can still be read while
    // other static objects are torn down at exit.
    static RunOptions* const options = new RunOptions();
    return *options;
}

void RunOptions::Reset() {
    serviceMode = false;
    userName.clear();
    password.clear();
    serverPrefix.clear();
    caCertPath.clear();
    dataFolder.clear();
    // Has to be emptied, because parsing appends to this list; folders from an earlier run would
    // otherwise stay in it.
    backupFolders.clear();
    statusDisplayModeOverride = -1;
    statusDisplayMode = 1;
    dumpRequests = false;
    dumpResponses = false;
    dumpCrawler = false;
    veryFast = 0;
    verbose = false;
    daemon = false;
    loggingEnabled = true;
}

std::u16string BuildCommandLine(const std::vector<std::u16string>& arguments) {
    std::u16string line;
    for (const std::u16string& argument : arguments) {
        // Testing the line for emptiness is enough even when the first argument is empty, since
        // that one has already added a pair of quotes.
        if (!line.empty())
            line += u' ';
        if (NeedsQuotes(argument)) {
            AppendQuoted(line, argument);
            continue;
        }
        line += argument;
    }
    return line;
}

// Undoes BuildCommandLine. Quotes may open and close within an argument, so a"b c"d gives the
// single argument ab cd. A quote that is not closed runs to the end of the line.
std::vector<std::u16string> SplitCommandLine(std::u16string_view line) {
    std::vector<std::u16string> arguments;
    std::size_t at = 0;
    while (at < line.size()) {
        while (at < line.size() && (line[at] == u' ' || line[at] == u'\t'))
            ++at;
        if (at == line.size())
            break;
        std::u16string argument;
        bool quoted = false;
        for (; at < line.size(); ++at) {
            const char16_t character = line[at];
            if (!quoted && (character == u' ' || character == u'\t'))
                break;
            if (character == u'\\') {
                std::size_t count = 0;
                while (at < line.size() && line[at] == u'\\') {
                    ++count;
                    ++at;
                }
                if (at < line.size() && line[at] == u'"') {
                    // Before a quote, each pair of backslashes stands for one. Three and a quote
                    // give one backslash and a literal quote (3 / 2 = 1, remainder 1); two and a
                    // quote give one backslash, and the quote opens or closes quoting. The loop's
                    // own step then passes the quote.
                    argument.append(count / 2, u'\\');
                    if (count % 2 == 1)
                        argument += u'"';
                    else
                        quoted = !quoted;
                    continue;
                }
                argument.append(count, u'\\');
                // Backslashes not followed by a quote are literal. The run has already moved past
                // its end, so this goes back one place; the loop's step would otherwise skip the
                // next character.
                --at;
                continue;
            }
            if (character == u'"') {
                if (quoted && at + 1 < line.size() && line[at + 1] == u'"') {
                    argument += u'"'; // "" inside quotes is one quote
                    ++at;
                    continue;
                }
                quoted = !quoted;
                continue;
            }
            argument += character;
        }
        // Added even when empty, so that a bare pair of quotes comes back as an empty argument.
        arguments.push_back(std::move(argument));
    }
    return arguments;
}

void PrintUsage(std::ostream& out) {
    out << "Kessaro backup crawler, console client\n"
        << "Usage: Kessaro [-u username] [-p password]\n"
        << "\t[--serverPrefix [Server Prefix]]\n"
        << "\t[--noStatus]\n"
        << "\t[--statusCls]\n"
        << "\t[--verbose]\n"
        << "\t[--noLogging]\n"
        << "\t[--dumpRequests]\n"
        << "\t[--dumpResponses]\n"
        << "\t[--dumpCrawler]\n"
        << "\t[--dataFolder path-to-data-folder]\n"
        << "\t[--backupFolder [backup folder(s)]]\n"
        << "\t[--caCertPath path|default]\n"
        << "\t[--daemon]\n";
}

void PrintVersion(std::ostream& out) { out << "v" << "0.9.8" << " Build " << 1111 << "\n"; }

// Options take effect as they are read, from left to right, so when parsing fails the ones before
// the bad argument have already been applied.
bool ParseConsoleOptions(const std::vector<std::u16string>& arguments, RunOptions& options,
                         Console& console) {
    for (std::size_t at = 0; at < arguments.size(); ++at) {
        const ConsoleOption* option = FindOption(arguments[at]);
        if (option == nullptr) {
            console.out << "Unknown parameter: " << Narrow(arguments[at]) << "\n\n";
            PrintUsage(console.out);
            return false;
        }
        const bool valueFollows = at + 1 < arguments.size();
        // Inside the switch, continue moves on to the next argument, while break goes on to the
        // shared code below that consumes a value.
        switch (option->rule) {
        case ValueRule::None:
            option->apply(options, {});
            continue;
        case ValueRule::Required:
            if (!valueFollows) {
                PrintUsage(console.out);
                return false;
            }
            break;
        case ValueRule::WhenOneFollows:
            // As the last argument, such an option is skipped silently and parsing still succeeds.
            if (!valueFollows)
                continue;
            break;
        case ValueRule::AnyOrReset:
            if (!valueFollows) {
                // Without a value, this fixed word is stored through the same apply function,
                // replacing whatever was set before.
                option->apply(options, u"nullresettozero");
                continue;
            }
            break;
        }
        // The next argument is taken as the value whatever it looks like: "-u --verbose" sets the
        // user name to "--verbose" and does not turn on verbose output.
        const std::u16string& value = arguments[++at];
        option->apply(options, value);
        if (option->name != u"-p")
            continue;
        // At this point apply has already stored "-" as the password; the line read from input
        // replaces it.
        if (value == PasswordFromInput) {
            ReadPasswordFromInput(options, console);
            continue;
        }
        console.err << "Warning: a password on the command line can be read by every user of "
                       "this machine; give \"-p -\" and type it on standard input instead.\n";
    }
    return true;
}

std::u16string GetApplicationDataFolder() {
    const auto folder = platform::KnownPlacePath(platform::KnownPlace::RoamingData);
    // A relative path is refused because it would move the data folder with the current directory.
    // The empty result makes GetDataFolder return empty too.
    if (folder.empty() || !folder.is_absolute())
        return {};
    return FromLinuxPath(folder);
}

std::u16string GetDataFolder() {
    std::u16string folder = RunOptions::Instance().dataFolder;
    const char* home = std::getenv("KESSAROHOME");
    // The variable holds a Linux path and is converted here, while the --dataFolder value was
    // already converted by CrawlerPathOfTyped during parsing. An empty variable counts as unset.
    if (folder.empty() && home != nullptr && *home != 0)
        folder = FromLinuxPath(home);
    if (folder.empty()) {
        const std::u16string base = GetApplicationDataFolder();
        if (base.empty())
            return {};
        folder = base + u"\\Kessaro";
    }
    std::error_code error;
    // A folder that already exists is no error. Other failures are not reported here either; the
    // path is returned all the same, so a caller cannot take it as proof that the folder exists.
    std::filesystem::create_directory(platform::ToLinuxPath(folder), error);
    return folder;
}

std::u16string PidFilePath(const std::u16string& homeFolder) {
    return homeFolder + u"\\" + platform::Utf8ToUtf16(PidFileName);
}

long ReadPidFile(const std::u16string& path) {
    // Without blocking: a FIFO at the path would hold the start in open() for ever.
    const int descriptor =
        ::open(platform::ToLinuxPath(path).c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (descriptor < 0)
        return -1;
    struct stat status {};
    std::string text;
    // The type is checked on the open descriptor and not on the path, so the file checked is the
    // file read.
    if (::fstat(descriptor, &status) == 0 && S_ISREG(status.st_mode)) {
        char buffer[64];
        // One short read is enough, as only the leading number counts: "4242" and a newline give
        // 4242. An empty file or one starting with text gives -1.
        const ssize_t got = ::read(descriptor, buffer, sizeof buffer);
        if (got > 0)
            text.assign(buffer, static_cast<std::size_t>(got));
    }
    ::close(descriptor);
    std::istringstream stream(text);
    long pid = -1;
    if (!(stream >> pid))
        return -1;
    return pid;
}

bool IsPidFileRefused(const std::u16string& path) {
    struct stat status {};
    // lstat does not follow links, so a link is refused even when it leads to a regular file. A
    // path where nothing exists is not refused, which lets a first start create the file.
    return ::lstat(platform::ToLinuxPath(path).c_str(), &status) == 0 && !S_ISREG(status.st_mode);
}

bool WritePidFile(const std::u16string& path) {
    const std::string content = std::to_string(GetCurrentProcessId()) + "\n";
    return platform::ReplaceFileContents(platform::ToLinuxPath(path), content) ==
           platform::ReplacingFile::Outcome::Done;
}

void DeletePidFile(const std::u16string& path) {
    // Another instance may have written its id there meanwhile, and what is no pid file
    // (a folder, a pipe) was never this process's to remove.
    if (ReadPidFile(path) != static_cast<long>(GetCurrentProcessId()))
        return;
    std::error_code error;
    std::filesystem::remove(platform::ToLinuxPath(path), error);
}

bool TakeSingleInstance(const std::u16string& pidFile, Console& console) {
    // Has to come first: ReadPidFile gives -1 both for a missing file and for something irregular,
    // so without this check the start would go on to write at that path.
    if (IsPidFileRefused(pidFile)) {
        console.out << "The pid file " << Narrow(pidFile) << " is not a regular file, closing...\n";
        return false;
    }
    const long pid = ReadPidFile(pidFile);
    if (pid != -1 && IsOtherInstance(pid)) {
        // IsOtherInstance is also true for this very process, as it is alive, has the same user
        // and runs the same program. Reading the file again tells that case apart, so claiming the
        // pid file twice succeeds.
        if (ReadPidFile(pidFile) == static_cast<long>(GetCurrentProcessId()))
            return true;
        console.out << "Another instance is already running, closing...\n";
        return false;
    }
    // Reached when there is no usable pid or the one found belongs to no other instance; the stale
    // file is simply replaced.
    if (WritePidFile(pidFile))
        return true;
    console.out << "Error writing to pid file in" << Narrow(pidFile) << "\n";
    console.out << "Another instance is already running, closing...\n";
    return false;
}

int RunController(const ControllerFactory& controller, const std::u16string& pidFile,
                  Console& console) {
    // Both an empty factory and one that returns null count as no controller. The pid file is
    // deleted on that path as well, because RunConsole has claimed it by then.
    CrawlerController* running = controller ? controller() : nullptr;
    if (running == nullptr) {
        console.err << "kessaro_crawler: the crawler service is not available in this build\n";
        DeletePidFile(pidFile);
        return 1;
    }
    running->StartNow();
    console.out << "Running.....\n";
    running->RunMainLoop();
    // Only after the main loop has ended, so that the file keeps a second instance out for as long
    // as this one works.
    DeletePidFile(pidFile);
    return 0;
}

int RunConsole(const std::vector<std::u16string>& arguments, const ControllerFactory& controller,
               Console& console) {
    RunOptions& options = RunOptions::Instance();
    options.serviceMode = false;
    console.out << "Kessaro Client\n";
    PrintVersion(console.out);
    // A missing controller does not stop the start here; RunController reports it later with exit
    // code 1. The factory is called again there, so it must return the same controller both times
    // for this configuration to reach the one that runs.
    CrawlerController* configured = controller ? controller() : nullptr;
    if (configured != nullptr)
        configured->ResetConsoleConfiguration(GetLocalDrives(false));
    if (!ParseConsoleOptions(arguments, options, console))
        return 1;
    Log::Instance().Write(u"Kessaro service started");
    const std::u16string home = GetDataFolder();
    const std::u16string pidFile = PidFilePath(home);
    // The pid file is claimed only with a known data folder; from an empty one, PidFilePath would
    // build a path at the root.
    if (!home.empty() && !TakeSingleInstance(pidFile, console))
        return 1;
    if (home.empty()) {
        console.err << "HOME or KESSAROHOME not defined, aborting";
        return 1;
    }
    return RunController(controller, pidFile, console);
}

} // namespace tvn::crawler
