// A stand-in for "systemctl --user" that runs the units the crawler writes, for the
// tests of its service mode: "start" runs the unit's ExecStart under a small
// supervisor, "stop" sends SIGTERM and waits for the end, "is-active" tells whether
// it runs; the other verbs are only noted. Every call is appended to "calls.txt" in
// the folder named by FAKE_SYSTEMCTL_STATE, beside the service's output, its pid
// and its exit code. Unlike the real manager the service inherits the caller's
// environment, which holds the test's home and runtime folders.

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr auto StopLimit = 120s;

fs::path StateFolder() {
    const char* folder = std::getenv("FAKE_SYSTEMCTL_STATE");
    return folder != nullptr ? fs::path(folder) : fs::path();
}

fs::path UnitFile(const std::string& unit) {
    const char* config = std::getenv("XDG_CONFIG_HOME");
    const fs::path base = config != nullptr && config[0] == '/'
                              ? fs::path(config)
                              : fs::path(std::getenv("HOME")) / ".config";
    return base / "systemd" / "user" / unit;
}

std::string ReadAll(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void WriteWhole(const fs::path& file, const std::string& text) {
    const fs::path temporary = file.string() + ".part";
    std::ofstream(temporary, std::ios::binary) << text;
    fs::rename(temporary, file);
}

// The program of "ExecStart=" as the unit quotes it.
std::optional<std::string> ExecStartProgram(const std::string& unitText) {
    const std::string key = "\nExecStart=\"";
    const std::size_t start = unitText.find(key);
    if (start == std::string::npos)
        return std::nullopt;
    std::string program;
    for (std::size_t at = start + key.size(); at < unitText.size(); ++at) {
        const char character = unitText[at];
        if (character == '"')
            return program;
        // "\xNN" stands for a byte, as systemd reads it; any other escaped character for itself.
        if (character == '\\' && at + 3 < unitText.size() && unitText[at + 1] == 'x') {
            program += static_cast<char>(std::stoi(unitText.substr(at + 2, 2), nullptr, 16));
            at += 3;
            continue;
        }
        if (character == '\\' && at + 1 < unitText.size()) {
            program += unitText[++at];
            continue;
        }
        if ((character == '%' || character == '$') && at + 1 < unitText.size() &&
            unitText[at + 1] == character)
            ++at;
        program += character;
    }
    return std::nullopt;
}

std::optional<pid_t> ServicePid() {
    const std::string text = ReadAll(StateFolder() / "main.pid");
    if (text.empty())
        return std::nullopt;
    return static_cast<pid_t>(std::stol(text));
}

bool IsActive() {
    return ServicePid().has_value() && !fs::exists(StateFolder() / "exit.txt");
}

int Start(const std::string& unit) {
    const std::optional<std::string> program = ExecStartProgram(ReadAll(UnitFile(unit)));
    if (!program)
        return 5; // no such unit
    if (IsActive())
        return 0;
    fs::remove(StateFolder() / "main.pid");
    fs::remove(StateFolder() / "exit.txt");
    const pid_t supervisor = fork();
    if (supervisor < 0)
        return 1;
    if (supervisor == 0) {
        setsid();
        // The caller's output may be a pipe its reader waits to see closed.
        const int quiet = open("/dev/null", O_RDWR);
        for (const int stream : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO})
            dup2(quiet, stream);
        const pid_t service = fork();
        if (service == 0) {
            const int in = open("/dev/null", O_RDONLY);
            const int out = open((StateFolder() / "service-output.txt").c_str(),
                                 O_WRONLY | O_CREAT | O_APPEND, 0600);
            dup2(in, STDIN_FILENO);
            dup2(out, STDOUT_FILENO);
            dup2(out, STDERR_FILENO);
            sigset_t none;
            sigemptyset(&none);
            sigprocmask(SIG_SETMASK, &none, nullptr);
            execl(program->c_str(), program->c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
        WriteWhole(StateFolder() / "main.pid", std::to_string(service));
        int status = 0;
        while (waitpid(service, &status, 0) < 0) {
        }
        const int code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        WriteWhole(StateFolder() / "exit.txt", std::to_string(code));
        _exit(0);
    }
    // The service counts as started once its pid is known.
    while (!fs::exists(StateFolder() / "main.pid"))
        std::this_thread::sleep_for(5ms);
    return 0;
}

int Stop() {
    const std::optional<pid_t> service = ServicePid();
    if (!IsActive() || !service)
        return 0;
    kill(*service, SIGTERM);
    const auto deadline = std::chrono::steady_clock::now() + StopLimit;
    while (!fs::exists(StateFolder() / "exit.txt")) {
        if (std::chrono::steady_clock::now() > deadline)
            return 1;
        std::this_thread::sleep_for(10ms);
    }
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    std::vector<std::string> arguments(argv + 1, argv + argc);
    if (StateFolder().empty() || arguments.empty() || arguments.front() != "--user")
        return 2;
    arguments.erase(arguments.begin());
    {
        std::ofstream calls(StateFolder() / "calls.txt", std::ios::app);
        for (const std::string& argument : arguments)
            calls << argument << (&argument == &arguments.back() ? "\n" : " ");
    }
    if (arguments.empty())
        return 2;
    const std::string& verb = arguments.front();
    const std::string unit = arguments.back();
    if (verb == "start")
        return Start(unit);
    if (verb == "stop")
        return Stop();
    if (verb == "is-active")
        return IsActive() ? 0 : 3;
    return 0;
}
