#include "platform/watch/test_support/overflowing_source.h"

#include <sys/inotify.h>

#include <cerrno>
#include <cstring>

namespace platform {

OverflowingSource::OverflowingSource(std::shared_ptr<std::atomic<bool>> overflow)
    : real_(MakeInotifyEventSource()), overflow_(std::move(overflow)) {}

int OverflowingSource::Descriptor() const { return real_->Descriptor(); }

int OverflowingSource::AddWatch(const std::string& directory) { return real_->AddWatch(directory); }

void OverflowingSource::RemoveWatch(int watch) { real_->RemoveWatch(watch); }

long OverflowingSource::Read(char* buffer, std::size_t size) {
    if (!overflow_->exchange(false))
        return real_->Read(buffer, size);
    inotify_event event{};
    event.wd = -1;
    event.mask = IN_Q_OVERFLOW;
    std::memcpy(buffer, &event, sizeof event);
    const long more = real_->Read(buffer + sizeof event, size - sizeof event);
    return static_cast<long>(sizeof event) + (more > 0 ? more : 0);
}

LimitedWatchSource::LimitedWatchSource(int allowed)
    : real_(MakeInotifyEventSource()), allowed_(allowed) {}

int LimitedWatchSource::Descriptor() const { return real_->Descriptor(); }

int LimitedWatchSource::AddWatch(const std::string& directory) {
    if (watches_++ >= allowed_) {
        errno = ENOSPC;
        return -1;
    }
    return real_->AddWatch(directory);
}

void LimitedWatchSource::RemoveWatch(int watch) { real_->RemoveWatch(watch); }

long LimitedWatchSource::Read(char* buffer, std::size_t size) { return real_->Read(buffer, size); }

} // namespace platform
