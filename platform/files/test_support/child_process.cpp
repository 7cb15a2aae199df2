/*
 * Runs a body in a forked child under a chosen fault and tells the parent how it ended. The two
 * limit runners set the resource limit inside the child, so the parent keeps its own, and pass the
 * body's result back as an exit status. The third waits on a pipe for the child's signal, then
 * kills it.
 */
#include "platform/files/test_support/child_process.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <system_error>
#include <thread>

namespace platform {

// Only the low eight bits of the body's result survive the exit status: 256 comes back as 0. 126
// also means the limit could not be set.
int RunWithFileSizeLimit(rlim_t bytes, const std::function<int()>& body) {
    const pid_t child = ::fork();
    if (child < 0)
        return -1;
    if (child == 0) {
        ::signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{bytes, bytes};
        if (::setrlimit(RLIMIT_FSIZE, &limit) != 0)
            ::_exit(126);
        ::_exit(body());
    }
    int status = 0;
    while (::waitpid(child, &status, 0) < 0) {
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

int RunWhereNoThreadStarts(const std::function<int()>& body) {
    const pid_t child = ::fork();
    if (child < 0)
        return -1;
    if (child == 0) {
        // Root is not held to the count of processes: the child becomes nobody.
        constexpr uid_t Nobody = 65534;
        // The group goes first: once the user id is given up, setgid would no longer be permitted.
        if (::geteuid() == 0 && (::setgid(Nobody) != 0 || ::setuid(Nobody) != 0))
            ::_exit(kNoThreadLimit);
        const rlimit none{0, 0};
        if (::setrlimit(RLIMIT_NPROC, &none) != 0)
            ::_exit(kNoThreadLimit);
        try {
            // A probe: if this thread starts, the limit does not bind and the body is not run.
            std::thread([] {}).join();
            ::_exit(kNoThreadLimit);
        } catch (const std::system_error&) {
        }
        ::_exit(body());
    }
    int status = 0;
    while (::waitpid(child, &status, 0) < 0) {
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool KillChildWhenItSignals(const std::function<void(const std::function<void()>& killHere)>& body) {
    int channel[2];
    if (::pipe(channel) != 0)
        return false;
    const pid_t child = ::fork();
    if (child < 0)
        return false;
    if (child == 0) {
        ::close(channel[0]);
        body([&] {
            const char reached = 1;
            (void)!::write(channel[1], &reached, 1);
            for (;;)
                ::pause();
        });
        ::_exit(0);
    }
    ::close(channel[1]);
    // A child that ends without signalling closes the last write end, so the read returns 0
    // instead of blocking.
    char reached = 0;
    const bool gotThere = ::read(channel[0], &reached, 1) == 1;
    ::close(channel[0]);
    ::kill(child, SIGKILL);
    int status = 0;
    while (::waitpid(child, &status, 0) < 0) {
    }
    return gotThere;
}

} // namespace platform
