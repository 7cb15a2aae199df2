/*
 * Runs a program as a child process with its standard input and output tied to pipes. The
 * constructor forks and executes, the read methods take lines from the output, and the wait
 * methods collect the exit code. pending_ carries an unfinished line between reads, and reaped_
 * stops a process id from being waited for or killed after it was collected.
 */
#include "testing/files/child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

namespace tvn::testfiles {

ChildProcess::ChildProcess(const std::string& program, std::vector<std::string> arguments, uid_t runAs) {
    int toChild[2];
    int fromChild[2];
    // Close-on-exec keeps the raw pipe ends out of the program; the copies made by dup2 do not
    // carry the flag and survive.
    if (pipe2(toChild, O_CLOEXEC) != 0)
        return;
    if (pipe2(fromChild, O_CLOEXEC) != 0) {
        close(toChild[0]);
        close(toChild[1]);
        return;
    }
    // Everything the child needs is built before the fork.
    std::vector<char*> argv;
    std::string path = program;
    argv.push_back(path.data());
    for (auto& argument : arguments)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    pid_ = fork();
    if (pid_ == 0) {
        dup2(toChild[0], STDIN_FILENO);
        dup2(fromChild[1], STDOUT_FILENO);
        // The group changes first, because giving up root by setuid would take away the right to
        // change it. _exit skips the parent's exit handlers and buffered output.
        if (runAs != static_cast<uid_t>(-1) && (setgid(runAs) != 0 || setuid(runAs) != 0))
            _exit(70);
        execv(path.c_str(), argv.data());
        _exit(71);
    }
    // If the parent kept the write end of the output pipe, its reads would not see the end of
    // output.
    close(toChild[0]);
    close(fromChild[1]);
    input_ = toChild[1];
    output_ = fromChild[0];
}

ChildProcess::~ChildProcess() {
    CloseInput();
    if (output_ >= 0)
        close(output_);
    if (pid_ > 0 && !reaped_) {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
}

// Continues a line that ReadLineWithin left unfinished. At the end of output it returns what it
// has, possibly nothing.
std::string ChildProcess::ReadLine() {
    std::string line = std::move(pending_);
    pending_.clear();
    char c = 0;
    while (output_ >= 0 && read(output_, &c, 1) == 1) {
        if (c == '\n')
            return line;
        line.push_back(c);
    }
    return line;
}

// The deadline covers the whole line, not each byte. After a timeout the bytes stay in pending_:
// if "ab" came in time, the next call goes on from "ab".
bool ChildProcess::ReadLineWithin(std::chrono::milliseconds deadline, std::string& line) {
    const auto end = std::chrono::steady_clock::now() + deadline;
    char c = 0;
    while (output_ >= 0) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now()).count();
        pollfd ready{output_, POLLIN, 0};
        if (left <= 0 || poll(&ready, 1, static_cast<int>(left)) <= 0)
            return false;
        if (read(output_, &c, 1) != 1)
            break;
        if (c == '\n') {
            line = std::move(pending_);
            pending_.clear();
            return true;
        }
        pending_.push_back(c);
    }
    return false;
}

void ChildProcess::CloseInput() {
    if (input_ >= 0)
        close(input_);
    // Marks the pipe as closed, so the destructor can call this again.
    input_ = -1;
}

void ChildProcess::KillHard() {
    if (pid_ > 0 && !reaped_)
        kill(pid_, SIGKILL);
    Wait();
}

bool ChildProcess::WaitWithin(std::chrono::milliseconds deadline, int& code) {
    if (pid_ <= 0 || reaped_) {
        code = -1;
        return true;
    }
    const auto end = std::chrono::steady_clock::now() + deadline;
    for (;;) {
        int status = 0;
        const pid_t ended = waitpid(pid_, &status, WNOHANG);
        // 0 means still running. An error also counts as finished, with code -1, as does death by
        // a signal.
        if (ended == pid_ || ended < 0) {
            reaped_ = true;
            code = ended == pid_ && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            return true;
        }
        // Tested after the check, so even a zero deadline looks once.
        if (std::chrono::steady_clock::now() >= end)
            return false;
        usleep(20000);
    }
}

int ChildProcess::Wait() {
    if (pid_ <= 0 || reaped_)
        return -1;
    int status = 0;
    waitpid(pid_, &status, 0);
    reaped_ = true;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

} // namespace tvn::testfiles
