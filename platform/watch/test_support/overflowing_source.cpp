/*
 * Wraps the real inotify source and overrides one call per class, faking a lost-events record or a
 * spent watch limit, while the rest passes through to the kernel.
 */
#include "platform/watch/test_support/overflowing_source.h"

#include <sys/inotify.h>

#include <cerrno>
#include <cstring>

namespace platform {

ForwardingSource::ForwardingSource() : real_(MakeInotifyEventSource()) {}

int ForwardingSource::Descriptor() const { return real_->Descriptor(); }

int ForwardingSource::AddWatch(const std::string& directory) { return real_->AddWatch(directory); }

void ForwardingSource::RemoveWatch(int watch) { real_->RemoveWatch(watch); }

long ForwardingSource::Read(char* buffer, std::size_t size) { return real_->Read(buffer, size); }

OverflowingSource::OverflowingSource(std::shared_ptr<std::atomic<bool>> overflow)
    : overflow_(std::move(overflow)) {}

long OverflowingSource::Read(char* buffer, std::size_t size) {
    if (!overflow_->exchange(false))
        return real_->Read(buffer, size);
    inotify_event event{};
    event.wd = -1;
    event.mask = IN_Q_OVERFLOW;
    std::memcpy(buffer, &event, sizeof event);
    const long more = real_->Read(buffer + sizeof event, size - sizeof event);
    // A failed real read, such as -1 with nothing queued, counts as 0, so the overflow record is
    // still delivered alone.
    return static_cast<long>(sizeof event) + (more > 0 ? more : 0);
}

int LimitedWatchSource::AddWatch(const std::string& directory) {
    // With allowed_ at 2, the third call is refused; removing a watch gives nothing back.
    if (watches_++ >= allowed_) {
        errno = ENOSPC;
        return -1;
    }
    return real_->AddWatch(directory);
}

} // namespace platform
