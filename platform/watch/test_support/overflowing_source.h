#pragma once

#include "platform/watch/tree_watcher.h"

#include <atomic>
#include <memory>

namespace platform {

// Hands out the real inotify events, with an overflow record in front of the
// next read whenever the flag is set (the flag is cleared then).
class OverflowingSource : public WatchEventSource {
public:
    explicit OverflowingSource(std::shared_ptr<std::atomic<bool>> overflow);
    int Descriptor() const override;
    int AddWatch(const std::string& directory) override;
    void RemoveWatch(int watch) override;
    long Read(char* buffer, std::size_t size) override;

private:
    std::unique_ptr<WatchEventSource> real_;
    std::shared_ptr<std::atomic<bool>> overflow_;
};

// Hands out the real inotify events but refuses, as the kernel does at the user's watch
// limit (ENOSPC), every watch after the first `allowed`.
class LimitedWatchSource : public WatchEventSource {
public:
    explicit LimitedWatchSource(int allowed);
    int Descriptor() const override;
    int AddWatch(const std::string& directory) override;
    void RemoveWatch(int watch) override;
    long Read(char* buffer, std::size_t size) override;

private:
    std::unique_ptr<WatchEventSource> real_;
    int allowed_;
    int watches_ = 0;
};

} // namespace platform
