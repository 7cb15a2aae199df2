#pragma once

// Starting a program with an argument vector, never through a shell, so that
// no file name or parameter is ever read as a command. Serves the program's
// shell helpers and the engine's process tools alike.

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <vector>

namespace platform {

struct LaunchOptions {
    // Empty: the caller's folder.
    std::filesystem::path workingFolder;
    // A session of its own, so the child outlives its parent's terminal.
    bool ownSession = false;
};

// Starts arguments[0] (looked up in PATH when it holds no slash) with the
// arguments as they are. 0 with the child's id, or the errno of a failed start
// (EINVAL for no arguments).
int LaunchProcess(const std::vector<std::string>& arguments, pid_t& child,
                  const LaunchOptions& options = {});

// Waits for the child to end: its exit code, or -1 when it ended by a signal
// or cannot be waited for.
int WaitForProcess(pid_t child);

} // namespace platform
