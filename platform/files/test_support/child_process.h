#pragma once

// Faults that only a separate process can show: a disk that fills up under a
// writer and a writer killed in the middle of a save.

#include <sys/resource.h>

#include <functional>

namespace platform {

// Runs `body` in a forked child whose files may grow to at most `bytes`; a
// write beyond fails with EFBIG as on a full disk. Answers the body's exit
// code, -1 when the child did not exit normally.
int RunWithFileSizeLimit(rlim_t bytes, const std::function<int()>& body);

// Runs `body` in a forked child and kills it (SIGKILL) when it calls the
// function it is given. True when the child got there and was killed.
// Runs `body` in a forked child that may start no thread (as on a system out of them); the
// child leaves root for the unprivileged user to be held to the limit. Answers the body's
// exit code, kNoThreadLimit when the child could not be so held, -1 when it did not exit
// normally.
constexpr int kNoThreadLimit = 125;
int RunWhereNoThreadStarts(const std::function<int()>& body);

bool KillChildWhenItSignals(const std::function<void(const std::function<void()>& killHere)>& body);

} // namespace platform
