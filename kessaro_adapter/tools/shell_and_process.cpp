/*
 * Answers desktop-style requests on Linux with Win32-like shell codes, and handles process
 * control, self-removal and machine facts. Open, edit, explore and run requests all go through
 * shellExecute, which checks the target, starts either the program itself or xdg-open, and turns
 * the outcome into one number. Callers make that number a bool or an error text, with 32 as the
 * dividing line. Stopping processes polls /proc, because the targets need not be children of this
 * process. Self-removal writes a shell script, then starts it without waiting for it.
 */
#include "kessaro_adapter/tools/shell_and_process.h"

#include <fcntl.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netpacket/packet.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <thread>
#include <vector>

#include "kessaro_adapter/tools/engine_path.h"
#include "kessaro_adapter/tools/native_path.h"
#include "kessaro_adapter/tools/string_conversion.h"
#include "platform/places/places.h"
#include "platform/win32/com.h"
#include "platform/win32/process_launch.h"
#include "platform/win32/processes.h"
#include "platform/win32/system_info.h"

namespace tvn::tools {

namespace {

// The shell's numbering: above 32 is success, the rest are the error codes of the table.
constexpr int kShellSuccess = 42;
constexpr int kFileNotFound = 2;
constexpr int kPathNotFound = 3;
constexpr int kAccessDenied = 5;
constexpr int kOutOfMemory = 8;
constexpr int kBadFormat = 11;
constexpr int kNoAssociation = 31;

constexpr const char* kOpener = "xdg-open";
constexpr std::chrono::milliseconds kProgramWait{1000};
constexpr std::chrono::milliseconds kOpenerWait{10000};

// Splits on spaces and tabs outside double quotes and drops the quotes: one "two words" ;rm gives
// the three words one, two words and ;rm. A backslash does not escape a quote, an unclosed quote
// runs to the end of the text, and "" yields an empty word.
std::vector<std::string> splitParameters(const std::string& text) {
    std::vector<std::string> words;
    std::string word;
    bool quoted = false;
    bool inWord = false;
    for (char c : text) {
        if (c == '"') {
            quoted = !quoted;
            inWord = true;
            continue;
        }
        if (!quoted && (c == ' ' || c == '\t')) {
            if (inWord)
                words.push_back(word);
            word.clear();
            inWord = false;
            continue;
        }
        word += c;
        inWord = true;
    }
    if (inWord)
        words.push_back(word);
    return words;
}

// Any other errno becomes 0, which still counts as a failure because it is not above 32;
// shellErrorText words it as a lack of memory or resources.
int spawnErrorCode(int error) {
    switch (error) {
    case ENOENT:
        return kFileNotFound;
    case EACCES:
    case EPERM:
        return kAccessDenied;
    case ENOEXEC:
        return kBadFormat;
    case ENOMEM:
        return kOutOfMemory;
    default:
        return 0;
    }
}

// Waits for the child up to the limit; a child still running is reaped later by a
// detached waiter so that it never lingers as a zombie.
std::optional<int> waitBriefly(pid_t child, std::chrono::milliseconds limit) {
    // The probe comes before the deadline check, so a limit of zero still tests the child once.
    // The answer is the exit code, -1 when a signal ended the child or waitpid failed, and empty
    // when the limit ran out.
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        int status = 0;
        const pid_t done = ::waitpid(child, &status, WNOHANG);
        if (done == child)
            return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        if (done < 0)
            return -1;
        if (std::chrono::steady_clock::now() >= deadline)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    std::thread([child] { platform::WaitForProcess(child); }).detach();
    return std::nullopt;
}

// Starts arguments[0] (searched in PATH) in the root folder; the errno of a failed start.
int spawnProgram(const std::vector<std::string>& arguments, pid_t& child, bool ownSession) {
    platform::LaunchOptions options;
    options.workingFolder = "/";
    options.ownSession = ownSession;
    return platform::LaunchProcess(arguments, child, options);
}

bool isUrl(const std::string& text) {
    return text.find("://") != std::string::npos || text.rfind("mailto:", 0) == 0;
}

// Folders usually carry the execute bit as well, so without the regular-file test shellOpen would
// try to run a folder instead of handing it to the opener.
bool isExecutableFile(const std::string& nativePath) {
    struct stat status {};
    return ::stat(nativePath.c_str(), &status) == 0 && S_ISREG(status.st_mode) &&
           ::access(nativePath.c_str(), X_OK) == 0;
}

// The shell's answer for one request: above 32 on success, else an error code.
int shellExecute(const std::u16string& file, const std::u16string& parameters, bool allowProgram) {
    const ComInitializer com;
    const std::string target = isUrl(toUtf8(file)) ? toUtf8(file) : toNativePath(file);
    if (target.empty())
        return kFileNotFound;
    if (!isUrl(target)) {
        struct stat status {};
        if (::stat(target.c_str(), &status) != 0) {
            // A missing target gives 2 when its parent folder exists or it has no parent, and 3
            // when the parent is missing too: in an existing folder d, d/gone.txt gives 2 and
            // d/no/such gives 3.
            const std::u16string parent = parentPath(genericPath(file));
            return parent.empty() || ::stat(toNativePath(parent).c_str(), &status) == 0
                       ? kFileNotFound
                       : kPathNotFound;
        }
    }
    // shellEdit and shellExplore pass allowProgram as false, so they hand even an executable file
    // to the opener.
    const bool program = allowProgram && !isUrl(target) && isExecutableFile(target);
    std::vector<std::string> arguments{program ? target : std::string(kOpener)};
    if (!program)
        arguments.push_back(target);
    if (program) {
        for (std::string& word : splitParameters(toUtf8(parameters)))
            arguments.push_back(std::move(word));
    }
    pid_t child = 0;
    const int error = spawnProgram(arguments, child, false);
    // With the opener, ENOENT means that xdg-open itself was not found; the target was already
    // checked, so the answer is 31 and not a missing file.
    if (error != 0)
        return program ? spawnErrorCode(error)
                       : (error == ENOENT ? kNoAssociation : spawnErrorCode(error));
    // A program gets the second the shell gives it; the opener is waited for, since only
    // its answer tells whether anything can open the file.
    const std::optional<int> exitCode = waitBriefly(child, program ? kProgramWait : kOpenerWait);
    // A program's exit code is ignored: one that ends with 1 after 200 ms still gives 42. An
    // opener still busy at its limit counts as success too.
    if (program || !exitCode)
        return kShellSuccess;
    // The opener's own answers: 2 the file is not there, 3 and 4 nothing can open it.
    switch (*exitCode) {
    case 0:
        return kShellSuccess;
    case 2:
        return kFileNotFound;
    default:
        return kNoAssociation;
    }
}

// Empty text is the sign of success. Code 2 for a.txt in shellEdit gives: Can't open file "a.txt":
// The specified file was not found.
std::u16string failureText(const std::u16string& lead, const std::u16string& subject, int code) {
    if (code > 32)
        return std::u16string();
    return lead + u"\"" + subject + u"\": " + shellErrorText(code);
}

// Also works for processes that are not children, where waitpid would fail. A stat file that
// cannot be opened is taken as an ended process.
bool processHasEnded(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    if (!stat)
        return true;
    std::string line;
    std::getline(stat, line);
    // The line looks like 123 (name) S 1, and the name may itself hold parentheses or spaces. The
    // last closing one ends it, and the state letter stands two characters on.
    const size_t close = line.rfind(')');
    // A zombie has ended; only its parent's wait is still due.
    return close == std::string::npos || close + 2 >= line.size() || line[close + 2] == 'Z';
}

bool waitForEnd(pid_t pid, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!processHasEnded(pid)) {
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

bool sameNameIgnoringCase(const std::u16string& left, const std::u16string& right) {
    return toLowerAscii(left) == toLowerAscii(right);
}

// The removal script takes the folder as its argument, so no data ever becomes part
// of a command text.
constexpr const char* kUninstallScript = "#!/bin/sh\n"
                                         "attempt=0\n"
                                         "while [ -e \"$1\" ] && [ $attempt -lt 600 ]; do sleep 1; "
                                         "rm -rf -- \"$1\"; attempt=$((attempt + 1)); done\n"
                                         "rm -f -- \"$0\"\n";

// The script sits beside the folder, not inside it, so removing the folder leaves the running
// script in place until its own last line deletes it.
std::u16string uninstallScriptPath(const std::u16string& folder) {
    return joinPath(parentPath(genericPath(folder)), u"_uninsep.sh");
}

} // namespace

// CoInitializeEx also succeeds, with S_FALSE, on a thread already initialised the same way, and
// that call still needs its own CoUninitialize. A failed call must not be balanced, hence the
// flag.
ComInitializer::ComInitializer()
    : initialized(
          SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE))) {}

ComInitializer::~ComInitializer() {
    if (initialized)
        CoUninitialize();
}

bool shellRun(const std::u16string& file, const std::u16string& parameters,
              bool /*show: no windows to hide*/) {
    return shellExecute(file, parameters, true) > 32;
}

std::u16string shellOpen(const std::u16string& command, const std::u16string& parameters) {
    return failureText(u"Can't execute command ", command, shellExecute(command, parameters, true));
}

std::u16string shellEdit(const std::u16string& file) {
    return failureText(u"Can't open file ", file, shellExecute(file, u"", false));
}

std::u16string shellExplore(const std::u16string& folder) {
    return failureText(u"Can't explore ", folder, shellExecute(folder, u"", false));
}

std::u16string shellErrorText(int code) {
    switch (code) {
    case 0:
        return u"The operating system is out of memory or resources.";
    case 2:
        return u"The specified file was not found.";
    case 3:
        return u"The specified path was not found.";
    case 5:
        return u"The operating system denied access to the specified file.";
    case 8:
        return u"There was not enough memory to complete the operation.";
    case 11:
        return u"The .exe file is invalid (non-Microsoft Win32 .exe or error in .exe image).";
    case 26:
        return u"A sharing violation occurred.";
    case 27:
        return u"The file name association is incomplete or invalid.";
    case 28:
        return u"The DDE transaction could not be completed because the request timed out.";
    case 29:
        return u"The DDE transaction failed.";
    case 30:
        return u"The Dynamic Data Exchange (DDE) transaction could not be completed because other "
               u"DDE transactions were being processed.";
    case 31:
        return u"There is no application associated with the given file name extension.";
    case 32:
        return u"The specified DLL was not found.";
    default:
        return u"Unknown shell error.";
    }
}

// Counts the calling process too when its name matches, unlike stopProcesses.
int countProcesses(const std::u16string& executableName) {
    int count = 0;
    for (const platform::ProcessInfo& process : platform::ListProcesses()) {
        if (sameNameIgnoringCase(process.executableName, executableName))
            ++count;
    }
    return count;
}

bool stopProcesses(const std::u16string& executableName) {
    const pid_t self = ::getpid();
    bool allEnded = true;
    for (const platform::ProcessInfo& process : platform::ListProcesses()) {
        const pid_t pid = static_cast<pid_t>(process.id);
        if (pid == self || !sameNameIgnoringCase(process.executableName, executableName))
            continue;
        // The polite request first: the program may save its state and close.
        if (::kill(pid, SIGTERM) != 0)
            continue;
        if (waitForEnd(pid, std::chrono::milliseconds(500)))
            continue;
        // kill has to stand first: with allEnded in front, one earlier failure would short-circuit
        // the expression and later processes would not get SIGKILL.
        allEnded = ::kill(pid, SIGKILL) == 0 && allEnded;
    }
    return allEnded;
}

std::u16string writeUninstallBatch(const std::u16string& folder) {
    const std::u16string path = uninstallScriptPath(folder);
    const std::string nativePath = toNativePath(path);
    std::ofstream script(nativePath, std::ios::out | std::ios::trunc | std::ios::binary);
    script << kUninstallScript;
    // Buffered output may fail only when it is flushed, so the stream is closed before its state
    // is tested. A failed write removes the partial script.
    script.close();
    if (!script) {
        ::unlink(nativePath.c_str());
        return path;
    }
    ::chmod(nativePath.c_str(), 0700);
    return path;
}

bool runUninstallBatch(const std::u16string& folder) {
    const std::u16string generic = genericPath(folder);
    // Removing a drive or a relative place would take far more than the program's folder.
    if (rootOf(generic).empty() || lastElement(generic).empty())
        return true;
    // Checked again after conversion, because the script runs rm -rf on exactly this native path.
    const std::string nativeFolder = toNativePath(generic);
    if (nativeFolder.empty() || nativeFolder == "/")
        return true;
    const std::u16string script = writeUninstallBatch(generic);
    pid_t child = 0;
    // The shell takes the script path as $0 and the folder as $1, so spaces or quotes in the
    // folder's name need no escaping. The script sleeps a second before each attempt and gives up
    // after 600.
    if (spawnProgram({"/bin/sh", toNativePath(script), nativeFolder}, child, true) == 0) {
        // A zero limit probes once and leaves the reaping to the detached thread, so the caller is
        // not held up.
        waitBriefly(child, std::chrono::milliseconds(0));
    }
    return true;
}

std::u16string getComputerName() {
    char16_t buffer[1024];
    DWORD size = 1024;
    if (!GetComputerNameW(buffer, &size))
        return std::u16string();
    // On success GetComputerNameW sets size without the terminating null, while GetUserNameW
    // counts it: a four-letter name gives 4 here and 5 there, hence the size - 1 in getUserName
    // and its guard against zero.
    return std::u16string(buffer, size);
}

std::u16string getUserName() {
    char16_t buffer[1024];
    DWORD size = 1024;
    if (!GetUserNameW(buffer, &size) || size == 0)
        return std::u16string();
    return std::u16string(buffer, size - 1);
}

std::u16string getPlatformName() {
    return u"win32";
}

std::u16string getAppDataPath() {
    return toEnginePath(platform::KnownPlacePath(platform::KnownPlace::RoamingData).string());
}

std::u16string getAppDataFolder() {
    return getAppDataPath();
}

std::string getMacAddress() {
    ifaddrs* addresses = nullptr;
    if (::getifaddrs(&addresses) != 0)
        return std::string();
    std::string text;
    for (ifaddrs* entry = addresses; entry != nullptr; entry = entry->ifa_next) {
        // Only AF_PACKET entries hold a sockaddr_ll, so the cast below depends on this test. An
        // entry may also have no address at all.
        if (entry->ifa_addr == nullptr || entry->ifa_addr->sa_family != AF_PACKET)
            continue;
        if ((entry->ifa_flags & IFF_LOOPBACK) != 0)
            continue;
        const auto* link = reinterpret_cast<const sockaddr_ll*>(entry->ifa_addr);
        if (link->sll_halen != 6)
            continue;
        // Six pairs of digits, five hyphens and the terminator: 12 + 5 + 1 = 18.
        char formatted[18];
        std::snprintf(formatted, sizeof formatted, "%02X-%02X-%02X-%02X-%02X-%02X",
                      link->sll_addr[0], link->sll_addr[1], link->sll_addr[2], link->sll_addr[3],
                      link->sll_addr[4], link->sll_addr[5]);
        text = formatted;
        break;
    }
    ::freeifaddrs(addresses);
    return text;
}

std::u16string getEnvironmentVariable(const std::u16string& name) {
    const char* value = std::getenv(toUtf8(name).c_str());
    if (value == nullptr)
        return std::u16string();
    const std::u16string text = fromUtf8(value);
    // The length is counted in UTF-16 units after conversion: 1023 pass, 1024 give empty text,
    // which callers cannot tell from an unset variable.
    return text.size() < 1024 ? text : std::u16string();
}

bool setEnvironmentVariable(const std::u16string& name, const std::u16string& value) {
    return ::setenv(toUtf8(name).c_str(), toUtf8(value).c_str(), 1) == 0;
}

bool unsetEnvironmentVariable(const std::u16string& name) {
    return ::unsetenv(toUtf8(name).c_str()) == 0;
}

} // namespace tvn::tools
