#pragma once

// The crawler's threads, periodic timers and typed signals.
//
// Threads are never killed: an owner asks its thread to stop and waits for it.
// A thread that deletes itself when its body returns owns its object from its
// start on; nobody else may touch it then.

#include "kessaro_crawler/crawler/crawler_utilities.h"
#include "platform/win32/types.h"

#include <atomic>
#include <cstdint>
#include <list>
#include <thread>

namespace tvn::crawler {

namespace Quillon::ThreadUtils {

class ThreadRename {
public:
    ThreadRename() = default;
    // Asks a still running body to stop and waits for it.
    virtual ~ThreadRename();
    ThreadRename(const ThreadRename&) = delete;
    ThreadRename& operator=(const ThreadRename&) = delete;

    // Starts the body on a new thread; false when no thread could be made or
    // the previous run has not been waited for. A thread that deletes itself
    // is not waited for: it runs on its own.
    bool Start();
    // Asks the body to return; the body reads StopRequested.
    void RequestStop() { stopRequested_ = true; }
    // Waits until the body has returned (never from the body itself).
    void Wait();

    bool IsRunning() const { return running_; }
    bool StopRequested() const { return stopRequested_; }

    bool deleteOnExit = false;

protected:
    virtual void OnStart() {}
    virtual void AfterRun();
    virtual void Execute() = 0;

private:
    void Run();

    std::thread thread_;
    std::atomic<bool> running_{false};
    std::atomic<bool> stopRequested_{false};
};

} // namespace Quillon::ThreadUtils

namespace Quillon::Threading {

// A periodic timer. Every timer of the process ticks on one shared timer
// thread, so a slow OnTimer delays the others.
class Timer {
public:
    Timer() = default;
    // Stops first, so that no tick reaches a destroyed object.
    virtual ~Timer();
    Timer(const Timer&) = delete;
    Timer& operator=(const Timer&) = delete;

    // Ticks every periodMs from now on; restarts a running timer.
    void Start(std::uint32_t periodMs);
    // After it returns no tick runs any more, unless it was called from a tick
    // of this timer (that tick finishes).
    void Stop();

    std::uint32_t TimerId() const { return timerId_; }
    std::uint32_t PeriodMs() const { return periodMs_; }

protected:
    virtual void OnTimer() = 0;

private:
    friend class TimerThread;
    std::atomic<std::uint32_t> timerId_{0};
    std::uint32_t periodMs_ = 1000;
};

} // namespace Quillon::Threading

namespace Quillon {

class SignalEventNotification {
public:
    virtual ~SignalEventNotification() = default;
};

// Tags that only tell one signal from another.
struct OnAccountProblemTag {};
struct OnUIAppearingTag {};
struct RequestProgramCloseTag {};
struct OnActiveStatusChangedTag {};
struct SignalEventNotificationTagOnEnterMaintainance {};
struct SignalEventNotificationTagOnExitMaintainance {};

class SignalEventNotification0 : public SignalEventNotification {
public:
    virtual void Notify() = 0;
};

template <typename T>
class SignalEventNotification1 : public SignalEventNotification {
public:
    virtual void Notify(T value) = 0;
};

template <typename A, typename B>
class SignalEventNotification2 : public SignalEventNotification {
public:
    virtual void Notify(A first, B second) = 0;
};

template <typename A, typename B, typename C>
class SignalEventNotification3 : public SignalEventNotification {
public:
    virtual void Notify(A first, B second, C third) = 0;
};

template <typename A, typename B, typename C, typename D>
class SignalEventNotification4 : public SignalEventNotification {
public:
    virtual void Notify(A first, B second, C third, D fourth) = 0;
};

template <typename... Arguments>
struct NotificationOf;
template <>
struct NotificationOf<> {
    using type = SignalEventNotification0;
};
template <typename T>
struct NotificationOf<T> {
    using type = SignalEventNotification1<T>;
};
template <typename A, typename B>
struct NotificationOf<A, B> {
    using type = SignalEventNotification2<A, B>;
};
template <typename A, typename B, typename C>
struct NotificationOf<A, B, C> {
    using type = SignalEventNotification3<A, B, C>;
};
template <typename A, typename B, typename C, typename D>
struct NotificationOf<A, B, C, D> {
    using type = SignalEventNotification4<A, B, C, D>;
};

} // namespace Quillon

// A typed signal: its subscribers, in subscription order, are notified under
// the signal's lock on the thread that fires. The lock is re-entrant: a
// handler may fire or subscribe on the same thread, and a subscriber appended
// during a walk is notified in that walk. There is no unsubscribe: a handler
// lives as long as the signal. The signal never owns its handlers. A signal
// nobody subscribed to is fired without its lock: the queues fire one for
// every file they store. A signal may pass every firing on to another one first, without
// its own lock (the other signal's lock orders that signal's handlers).
template <typename... Arguments>
class SignalEvent {
public:
    using Handler = typename Quillon::NotificationOf<Arguments...>::type;

    // From now on every firing fires `target` first, then this signal's subscribers. The
    // target outlives this signal and never passes its firings back to it (they would
    // go round for ever); null ends the passing on.
    void ForwardTo(SignalEvent* target) { forward_.store(target, std::memory_order_release); }

    void Subscribe(Handler* handler) {
        CriticalSectionLock lock(lock_);
        subscribers_.push_back(handler);
        subscribed_.store(true, std::memory_order_release);
    }

    // A handler's exception leaves the lock and reaches the caller; the
    // handlers after it are not called.
    template <typename... Given>
    void Fire(Given&&... arguments) {
        if (SignalEvent* const target = forward_.load(std::memory_order_acquire))
            target->Fire(arguments...);
        if (!subscribed_.load(std::memory_order_acquire))
            return;
        CriticalSectionLock lock(lock_);
        for (auto it = subscribers_.begin(); it != subscribers_.end(); ++it)
            (*it)->Notify(arguments...);
    }

    std::size_t SubscriberCount() {
        CriticalSectionLock lock(lock_);
        return subscribers_.size();
    }

private:
    CriticalSection lock_;
    std::list<Handler*> subscribers_;
    std::atomic<bool> subscribed_{false};
    std::atomic<SignalEvent*> forward_{nullptr};
};

// One event handle; Close wakes every waiter before it lets the handle go.
class EventHandle {
public:
    explicit EventHandle(HANDLE event = nullptr) : handle_(event) {}
    ~EventHandle() { Close(); }
    EventHandle(const EventHandle&) = delete;
    EventHandle& operator=(const EventHandle&) = delete;

    HANDLE Get() const { return handle_; }
    void Close();

private:
    HANDLE handle_;
};

} // namespace tvn::crawler
