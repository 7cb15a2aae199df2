/*
 * Counts system calls with a perf event on the kernel's trace point for system call entry. The
 * event is opened disabled, enabled just around the work, then read and closed.
 */
#include "testing/files/system_call_tally.h"

#include <linux/perf_event.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <fstream>

namespace tvn::testfiles {

namespace {

std::optional<std::uint64_t> TracePointId() {
    // The id belongs to the running kernel, so it is read from the trace file system, at its own
    // mount or below debugfs.
    for (const char* file : {"/sys/kernel/tracing/events/raw_syscalls/sys_enter/id",
                             "/sys/kernel/debug/tracing/events/raw_syscalls/sys_enter/id"}) {
        std::ifstream text(file);
        std::uint64_t id = 0;
        if (text >> id)
            return id;
    }
    return std::nullopt;
}

} // namespace

std::optional<std::uint64_t> SystemCallsDuring(const std::function<void()>& work) {
    const std::optional<std::uint64_t> id = TracePointId();
    if (!id)
        return std::nullopt;
    perf_event_attr attributes{};
    attributes.type = PERF_TYPE_TRACEPOINT;
    attributes.size = sizeof attributes;
    attributes.config = *id;
    attributes.disabled = 1;
    // Threads started while counting are counted too.
    attributes.inherit = 1;
    // Process 0 and CPU -1 mean the caller, on whichever CPU it runs.
    const long counter =
        ::syscall(SYS_perf_event_open, &attributes, 0, -1, -1, PERF_FLAG_FD_CLOEXEC);
    if (counter < 0)
        return std::nullopt;
    const int descriptor = static_cast<int>(counter);
    ::ioctl(descriptor, PERF_EVENT_IOC_RESET, 0);
    ::ioctl(descriptor, PERF_EVENT_IOC_ENABLE, 0);
    work();
    ::ioctl(descriptor, PERF_EVENT_IOC_DISABLE, 0);
    // With no read format set, the kernel returns one 64-bit count.
    std::uint64_t count = 0;
    const bool read = ::read(descriptor, &count, sizeof count) == sizeof count;
    ::close(descriptor);
    if (!read)
        return std::nullopt;
    return count;
}

} // namespace tvn::testfiles
