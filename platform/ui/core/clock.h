#pragma once

// The time base of window timers and message times. Tests put a ManualClock
// in place so that timers fire only when the test moves time on.

#include "platform/win32/types.h"

#include <atomic>
#include <cstdint>

namespace platform {

class Clock {
public:
    virtual ~Clock() = default;
    virtual std::uint64_t NowMilliseconds() const = 0;
    // How long a waiting queue may sleep in real time before `due` comes;
    // INFINITE when only a change of this clock can bring it.
    virtual DWORD MillisecondsToSleepUntil(std::uint64_t due) const = 0;
};

// The real monotonic clock; the one in use unless a test sets another.
class MonotonicClock final : public Clock {
public:
    std::uint64_t NowMilliseconds() const override;
    DWORD MillisecondsToSleepUntil(std::uint64_t due) const override;
};

class ManualClock final : public Clock {
public:
    explicit ManualClock(std::uint64_t startMilliseconds = 0) : now_(startMilliseconds) {}

    std::uint64_t NowMilliseconds() const override { return now_.load(); }
    DWORD MillisecondsToSleepUntil(std::uint64_t) const override { return INFINITE; }

    // Moves time on and wakes every waiting queue, so timers now due fire.
    void Advance(std::uint64_t milliseconds);

private:
    std::atomic<std::uint64_t> now_;
};

// The process-wide clock in use.
Clock& CurrentClock();

// Replaces the process-wide clock; nullptr restores the monotonic one. Timers
// already set keep the time they had left. The caller keeps `clock` alive while it is in use.
void SetClock(Clock* clock);

// Sets a clock for the life of a scope (a test), then restores the monotonic one.
class ScopedClock {
public:
    explicit ScopedClock(Clock& clock) { SetClock(&clock); }
    ~ScopedClock() { SetClock(nullptr); }
    ScopedClock(const ScopedClock&) = delete;
    ScopedClock& operator=(const ScopedClock&) = delete;
};

} // namespace platform
