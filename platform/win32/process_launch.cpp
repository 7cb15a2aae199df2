/*
 * Starts a child process with posix_spawnp, optionally in another folder or its own session, and
 * waits for its exit code. A child that LaunchProcess starts should be passed to WaitForProcess
 * once, which also reaps it.
 */
#include "platform/win32/process_launch.h"

#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>

extern char** environ;

namespace platform {

int LaunchProcess(const std::vector<std::string>& arguments, pid_t& child, const LaunchOptions& options) {
    if (arguments.empty())
        return EINVAL;
    // Holds pointers into `arguments`, ended by the null that exec needs; the strings must stay
    // unchanged until the spawn returns.
    std::vector<char*> argv;
    for (const std::string& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (!options.workingFolder.empty())
        posix_spawn_file_actions_addchdir_np(&actions, options.workingFolder.c_str());
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    if (options.ownSession)
        posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);
    // Returns the error number itself instead of setting errno; 0 means `child` is valid.
    const int error = ::posix_spawnp(&child, argv[0], &actions, &attributes, argv.data(), environ);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    return error;
}

int WaitForProcess(pid_t child) {
    int status = 0;
    // A signal can interrupt the wait, so EINTR just tries again.
    while (::waitpid(child, &status, 0) < 0) {
        if (errno != EINTR)
            return -1;
    }
    // A child ended by a signal gives -1, the same as a failed wait.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

} // namespace platform
