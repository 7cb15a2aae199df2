/*
 * Runs bodies on threads that stop on request, and drives all timers from one shared thread that
 * sleeps until the earliest due time. Timer::Start and Stop add and remove entries under the timer
 * thread's lock; the loop picks an entry, releases the lock for OnTimer, then retakes it and wakes
 * anyone waiting in Remove. Closing an event handle signals it first.
 */
#include "kessaro_crawler/crawler/crawler_threads.h"

#include "platform/win32/events.h"
#include "platform/win32/handles.h"

#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <system_error>

namespace tvn::crawler {

namespace Quillon::ThreadUtils {

// Derived members are destroyed before this runs, so a body that uses them must be stopped and
// waited for earlier. On the body's own thread a join would deadlock, hence the detach.
ThreadRename::~ThreadRename() {
    if (!thread_.joinable())
        return;
    RequestStop();
    if (thread_.get_id() == std::this_thread::get_id()) {
        thread_.detach();
        return;
    }
    thread_.join();
}

bool ThreadRename::Start() {
    if (running_)
        return false;
    // Assigning to a joinable std::thread calls std::terminate, so the finished run is joined
    // first.
    if (thread_.joinable())
        thread_.join(); // the previous run has returned its body already
    stopRequested_ = false;
    // Set before the thread exists; set later, it could overwrite the false of a body that has
    // already returned.
    running_ = true;
    const bool ownsItself = deleteOnExit;
    std::thread thread;
    try {
        thread = std::thread([this] { Run(); });
    } catch (const std::system_error&) {
        running_ = false;
        return false;
    }
    if (ownsItself) {
        thread.detach(); // the object may be gone already: touch nothing of it
        return true;
    }
    thread_ = std::move(thread);
    return true;
}

void ThreadRename::Wait() {
    if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id())
        thread_.join();
}

void ThreadRename::AfterRun() {
    if (deleteOnExit)
        delete this;
}

void ThreadRename::Run() {
    OnStart();
    Execute();
    // Must precede AfterRun, which may delete the object.
    running_ = false;
    AfterRun();
}

} // namespace Quillon::ThreadUtils

namespace Quillon::Threading {

// The one thread every timer ticks on.
class TimerThread {
public:
    static TimerThread& Instance() {
        // Never deleted, because Loop never returns and destroying a joinable thread would
        // terminate the process.
        static TimerThread* const thread = new TimerThread();
        return *thread;
    }

    void Add(Timer& timer) {
        std::lock_guard guard(lock_);
        const std::uint32_t id = ++lastId_;
        const auto period = std::chrono::milliseconds(timer.periodMs_);
        timers_[id] = Entry{&timer, period, Clock::now() + period};
        timer.timerId_ = id;
        if (!thread_.joinable())
            thread_ = std::thread([this] { Loop(); });
        changed_.notify_all();
    }

    void Remove(Timer& timer) {
        std::unique_lock guard(lock_);
        const std::uint32_t id = timer.timerId_;
        timers_.erase(id);
        timer.timerId_ = 0;
        if (std::this_thread::get_id() == thread_.get_id())
            return; // a tick stopping its own timer: it finishes by itself
        // Waits out a tick in progress, so the caller must not hold a lock that OnTimer needs.
        changed_.wait(guard, [&] { return firing_ != id || id == 0; });
    }

private:
    using Clock = std::chrono::steady_clock;
    struct Entry {
        Timer* timer;
        Clock::duration period;
        Clock::time_point due;
    };

    [[noreturn]] void Loop() {
        std::unique_lock guard(lock_);
        for (;;) {
            if (timers_.empty()) {
                changed_.wait(guard);
                continue;
            }
            auto next = timers_.begin();
            for (auto it = timers_.begin(); it != timers_.end(); ++it) {
                if (it->second.due < next->second.due)
                    next = it;
            }
            // A copy: the entry may go while the thread waits.
            const Clock::time_point due = next->second.due;
            if (Clock::now() < due) {
                changed_.wait_until(guard, due);
                continue;
            }
            Tick(guard, next->first, next->second);
        }
    }

    void Tick(std::unique_lock<std::mutex>& guard, std::uint32_t id, Entry& entry) {
        // The entry is used only before the unlock, since a Stop during the tick erases it. With a
        // 1000 ms period and a due time of 5000, a tick at 5010 is next due at 6000, but one at
        // 7500 at 8500.
        entry.due += entry.period;
        if (entry.due < Clock::now())
            entry.due = Clock::now() + entry.period; // a late tick does not come in bursts
        Timer* const timer = entry.timer;
        firing_ = id;
        guard.unlock();
        timer->OnTimer();
        guard.lock();
        firing_ = 0;
        changed_.notify_all();
    }

    std::mutex lock_;
    std::condition_variable changed_;
    std::map<std::uint32_t, Entry> timers_;
    std::uint32_t lastId_ = 0;
    std::uint32_t firing_ = 0;
    std::thread thread_;
};

Timer::~Timer() { Stop(); }

void Timer::Start(std::uint32_t periodMs) {
    // Without this, the old entry would stay in the map under an id the timer no longer knows.
    Stop();
    periodMs_ = periodMs;
    TimerThread::Instance().Add(*this);
}

void Timer::Stop() {
    if (timerId_ == 0)
        return;
    TimerThread::Instance().Remove(*this);
}

} // namespace Quillon::Threading

void EventHandle::Close() {
    if (handle_ == nullptr)
        return;
    SetEvent(handle_);
    CloseHandle(handle_);
    handle_ = nullptr;
}

} // namespace tvn::crawler
