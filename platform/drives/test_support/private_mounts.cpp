/*
 * Forks a child, moves it into a mount namespace of its own and passes the body's result back as
 * the exit status.
 */
#include "platform/drives/test_support/private_mounts.h"

#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

namespace platform::testing {

int RunWithPrivateMounts(const std::function<int()>& body) {
    const pid_t child = ::fork();
    if (child < 0)
        return -1;
    if (child == 0) {
        // A new namespace inherits shared propagation, so mounts could still reach the parent's
        // until the whole tree is made private.
        if (::unshare(CLONE_NEWNS) != 0 ||
            ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
            ::_exit(kNoPrivateMounts);
        ::_exit(body());
    }
    int status = 0;
    if (::waitpid(child, &status, 0) != child || !WIFEXITED(status))
        return -1;
    // An exit status carries eight bits: a body that returns 256 reads as 0.
    return WEXITSTATUS(status);
}

} // namespace platform::testing
