/*
 * Works out how long ago the user last gave input and reports it as a tick count. GetLastInputInfo
 * takes the idle time from the test source if one is set, else from SystemInputIdleMilliseconds.
 * That reads the wall clock once and takes the smaller of two answers: one from the access times
 * of the user's terminals, one from the idle hint that a spawned loginctl prints. A source that
 * knows nothing is passed over.
 */
#include "platform/win32/user_input.h"

#include "platform/win32/last_error.h"
#include "platform/win32/time.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <mutex>
#include <string>
#include <system_error>
#include <vector>

extern char** environ;

namespace platform {

namespace {

// A login manager that does not answer must not hold the caller's timer thread.
constexpr int SessionQueryLimitMs = 2000;
// An answer that reaches this size ends the reading before end of file, so it counts as incomplete
// and is dropped.
constexpr std::size_t SessionAnswerLimit = 4096;

std::mutex& SourceLock() {
    static std::mutex lock;
    return lock;
}

InputIdleSource& TestSource() {
    static InputIdleSource source;
    return source;
}

// At least one digit must follow the prefix, and nothing but digits: with "tty", "tty2" passes
// while "tty" and "ttyS0" do not. An empty prefix accepts plain numbers such as "7".
bool IsTerminalName(std::string_view name, std::string_view prefix) {
    if (name.size() <= prefix.size() || name.substr(0, prefix.size()) != prefix)
        return false;
    return std::all_of(
        name.begin() + static_cast<std::ptrdiff_t>(prefix.size()), name.end(),
        [](char character) { return std::isdigit(static_cast<unsigned char>(character)) != 0; });
}

// The newest access time (UTC milliseconds) of the user's terminals in one folder.
std::optional<std::int64_t> NewestTerminalAccess(const std::filesystem::path& folder,
                                                 std::string_view prefix, uid_t user) {
    std::optional<std::int64_t> newest;
    std::error_code error;
    // If the folder is missing or cannot be opened, the error code form yields an end iterator, so
    // the loop does not run and the answer is none.
    for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
        if (!IsTerminalName(entry.path().filename().string(), prefix))
            continue;
        struct stat status {};
        // lstat looks at the entry itself, so a symbolic link counts by its own owner and not its
        // target's. An entry that vanished after the listing fails here and is skipped.
        if (::lstat(entry.path().c_str(), &status) != 0 || status.st_uid != user)
            continue;
        const std::int64_t accessed = static_cast<std::int64_t>(status.st_atim.tv_sec) * 1000 +
                                      status.st_atim.tv_nsec / 1'000'000;
        newest = std::max(newest.value_or(accessed), accessed);
    }
    return newest;
}

std::optional<std::uint64_t> Elapsed(std::int64_t sinceMs, std::int64_t nowMs) {
    // A time a little ahead of the clock is input just now.
    return static_cast<std::uint64_t>(std::max<std::int64_t>(0, nowMs - sinceMs));
}

// "loginctl show-user <uid> ..." with its output, waited for a short while only.
std::optional<std::string> AskLoginManager() {
    int pipeEnds[2];
    // Close-on-exec keeps both ends out of programs started meanwhile by other threads; a stray
    // write end there would hold back the end of file. The copy that adddup2 places on the child's
    // standard output does not carry the flag and stays open.
    if (::pipe2(pipeEnds, O_CLOEXEC) != 0)
        return std::nullopt;
    const std::string user = std::to_string(::getuid());
    std::vector<std::string> arguments = {"loginctl", "show-user", user, "--property=IdleHint",
                                          "--property=IdleSinceHint"};
    // posix_spawnp wants a null-terminated array of writable strings. These pointers lead into
    // `arguments`, which must stay alive and unchanged until the spawn is done.
    std::vector<char*> argv;
    for (std::string& argument : arguments)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    // The caller may block stop signals; the child is stoppable all the same.
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attributes, &none);
    // Without this flag the signal mask set above would be ignored.
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK);
    pid_t child = 0;
    const int started =
        posix_spawnp(&child, "loginctl", &actions, &attributes, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    ::close(pipeEnds[1]);
    // posix_spawnp returns the error number itself. On failure there is no child to wait for, only
    // the read end to close.
    if (started != 0) {
        ::close(pipeEnds[0]);
        return std::nullopt;
    }
    std::string answer;
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(SessionQueryLimitMs);
    // Becomes true only at end of file, which comes once every write end is closed; that is why
    // the parent closes its own right after the spawn.
    bool whole = false;
    while (answer.size() < SessionAnswerLimit) {
        // Worked out anew for each round, so interrupted calls and output in small pieces cannot
        // stretch the total beyond SessionQueryLimitMs.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            break;
        pollfd wait{pipeEnds[0], POLLIN, 0};
        const int ready = ::poll(&wait, 1, static_cast<int>(left.count()));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0)
            break;
        char buffer[512];
        // poll also returns when the writer hangs up, though only POLLIN was asked for; read then
        // gives 0, the end of file.
        const ssize_t got = ::read(pipeEnds[0], buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0) {
            whole = got == 0;
            break;
        }
        answer.append(buffer, static_cast<std::size_t>(got));
    }
    ::close(pipeEnds[0]);
    // After a timeout, an error or an overlong answer the child may still be running, and the wait
    // below would last as long as it does.
    if (!whole)
        ::kill(child, SIGKILL);
    int status = 0;
    // Reaps the child in either case, so that no zombie is left behind; a signal only restarts the
    // wait.
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    if (!whole || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return std::nullopt;
    return answer;
}

} // namespace

std::optional<std::uint64_t> TerminalIdleMilliseconds(const std::filesystem::path& devices,
                                                      uid_t user, std::int64_t nowMs) {
    // Entries in "pts" are bare numbers, hence the empty prefix; the consoles lie directly in
    // `devices` as "ttyN".
    std::optional<std::int64_t> newest = NewestTerminalAccess(devices / "pts", "", user);
    if (const std::optional<std::int64_t> consoles = NewestTerminalAccess(devices, "tty", user))
        newest = std::max(newest.value_or(*consoles), *consoles);
    if (!newest)
        return std::nullopt;
    return Elapsed(*newest, nowMs);
}

std::optional<std::uint64_t> ParseSessionIdleHint(std::string_view answer, std::int64_t nowMs) {
    // The two lines may come in either order, so nothing is decided until the whole answer is
    // read. A later valid line replaces an earlier one.
    std::optional<bool> idle;
    std::optional<std::int64_t> sinceMicroseconds;
    while (!answer.empty()) {
        const std::size_t end = answer.find('\n');
        const std::string_view line = answer.substr(0, end);
        answer = end == std::string_view::npos ? std::string_view() : answer.substr(end + 1);
        if (line == "IdleHint=yes" || line == "IdleHint=no") {
            idle = line == "IdleHint=yes";
            continue;
        }
        constexpr std::string_view since = "IdleSinceHint=";
        if (line.substr(0, since.size()) != since)
            continue;
        try {
            std::size_t used = 0;
            const std::string digits(line.substr(since.size()));
            const long long value = std::stoll(digits, &used);
            // stoll stops at the first character that is no digit: "12ab" gives 12 with 2 of 4
            // characters used and is refused. Text without a number, or one too large, throws and
            // leaves the time unknown; 0 is no time either.
            if (used == digits.size() && value > 0)
                sinceMicroseconds = value;
        } catch (const std::exception&) {
        }
    }
    if (!idle)
        return std::nullopt;
    if (!*idle)
        return 0;
    if (!sinceMicroseconds)
        return std::nullopt;
    return Elapsed(*sinceMicroseconds / 1000, nowMs);
}

std::optional<std::uint64_t> SystemInputIdleMilliseconds() {
    // One reading serves both sources, so the time that loginctl takes does not count as idle
    // time.
    const std::int64_t now = CurrentUtcMilliseconds();
    std::optional<std::uint64_t> idle = TerminalIdleMilliseconds("/dev", ::getuid(), now);
    if (const std::optional<std::string> answer = AskLoginManager()) {
        // The smaller idle time is the more recent input: 90000 from a terminal and 420000 from
        // the session give 90000. Without a terminal the session's value stands alone.
        if (const std::optional<std::uint64_t> session = ParseSessionIdleHint(*answer, now))
            idle = std::min(idle.value_or(*session), *session);
    }
    return idle;
}

void SetInputIdleSourceForTests(InputIdleSource source) {
    const std::lock_guard guard(SourceLock());
    TestSource() = std::move(source);
}

} // namespace platform

BOOL GetLastInputInfo(PLASTINPUTINFO info) {
    if (info == nullptr || info->cbSize != sizeof(LASTINPUTINFO)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    platform::InputIdleSource source;
    {
        const std::lock_guard guard(platform::SourceLock());
        // Copied so that the lock is free while the source runs and a replacement cannot destroy
        // the function being called.
        source = platform::TestSource();
    }
    const std::optional<std::uint64_t> idle =
        source ? source() : platform::SystemInputIdleMilliseconds();
    if (!idle) {
        SetLastError(ERROR_NOT_FOUND);
        return FALSE;
    }
    // Cut to 32 bits like GetTickCount, so a caller's unsigned 32-bit subtraction gives the idle
    // time even across a wrap. With the tick count at 10000 and 65000 idle, dwTime is 2^32 -
    // 55000, and 10000 minus that is 65000 again.
    info->dwTime = static_cast<DWORD>(GetTickCount64() - *idle);
    return TRUE;
}
