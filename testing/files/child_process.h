#pragma once

// A program run as a child process by a test, its standard input and output piped
// to the test; killed and reaped when the object goes, unless already waited for.

#include <sys/types.h>

#include <chrono>
#include <string>
#include <vector>

namespace tvn::testfiles {

class ChildProcess {
public:
    // Starts `program` with the arguments; with `runAs` set, the child first becomes
    // that user (and group of the same number), which needs root.
    ChildProcess(const std::string& program, std::vector<std::string> arguments,
                 uid_t runAs = static_cast<uid_t>(-1));
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    // The next line the child prints, without its line end; what is left at its end.
    std::string ReadLine();
    // The same once the line is complete within `deadline`; false when it is not (what
    // came of it is kept for the next read) or the child's output ended first.
    bool ReadLineWithin(std::chrono::milliseconds deadline, std::string& line);
    void CloseInput();
    // SIGKILL, then waits.
    void KillHard();
    // Its exit code; -1 when a signal ended it.
    int Wait();
    // The same once it ends within `deadline`; false (the child left running) when it does not.
    bool WaitWithin(std::chrono::milliseconds deadline, int& code);
    pid_t pid() const { return pid_; }

private:
    pid_t pid_ = -1;
    int input_ = -1;
    int output_ = -1;
    bool reaped_ = false;
    // A line begun when a deadline passed.
    std::string pending_;
};

} // namespace tvn::testfiles
