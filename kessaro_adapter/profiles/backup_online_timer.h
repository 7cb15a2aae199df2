#pragma once

#include <cstdint>
#include <functional>
#include <memory>

namespace boost {
class thread;
}

namespace tvn::app {

// Makes one call, once, after a delay, on a thread of its own; destroying the timer
// before then cancels the call.
class BackupOnlineTimer {
public:
    BackupOnlineTimer(const std::function<void()>& call, std::uint32_t delay);
    // Interrupts the wait (or the call, at its next interruption point) and waits for the
    // thread. On the timer's own thread (the call released the timer) the thread is left
    // to end on its own: it keeps its own copy of the call.
    ~BackupOnlineTimer();
    BackupOnlineTimer(const BackupOnlineTimer&) = delete;
    BackupOnlineTimer& operator=(const BackupOnlineTimer&) = delete;

    // Starts the thread unless one exists already.
    void start();

private:
    std::shared_ptr<boost::thread> thread;
    std::function<void()> call;
    std::uint32_t delay;
};

} // namespace tvn::app
