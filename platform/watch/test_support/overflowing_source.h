#pragma once

#include "platform/watch/tree_watcher.h"

#include <atomic>
#include <memory>

namespace platform {

// The real inotify events, for sources that change one thing about them.
class ForwardingSource : public WatchEventSource {
public:
    ForwardingSource();
    int Descriptor() const override;
    int AddWatch(const std::string& directory) override;
    void RemoveWatch(int watch) override;
    long Read(char* buffer, std::size_t size) override;

protected:
    std::unique_ptr<WatchEventSource> real_;
};

// Hands out the real inotify events, with an overflow record in front of the
// next read whenever the flag is set (the flag is cleared then).
class OverflowingSource : public ForwardingSource {
public:
    explicit OverflowingSource(std::shared_ptr<std::atomic<bool>> overflow);
    long Read(char* buffer, std::size_t size) override;

private:
    std::shared_ptr<std::atomic<bool>> overflow_;
};

// Refuses, as the kernel does at the user's watch limit (ENOSPC), every watch after the
// first `allowed`.
class LimitedWatchSource : public ForwardingSource {
public:
    explicit LimitedWatchSource(int allowed) : allowed_(allowed) {}
    int AddWatch(const std::string& directory) override;

private:
    int allowed_;
    int watches_ = 0;
};

} // namespace platform
