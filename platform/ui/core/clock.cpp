/*
 * Supplies the time that window timers run on and lets it be swapped while the process runs. One
 * atomic pointer holds the clock in use: CurrentClock reads it, while SetClock exchanges it under
 * the message state's mutex and rebases the timers. Both SetClock and ManualClock::Advance wake
 * the queues, since a sleep worked out from the old time may no longer fit.
 */
#include "platform/ui/core/clock.h"

#include "platform/ui/core/internal_state.h"

#include <chrono>

namespace platform {

std::uint64_t MonotonicClock::NowMilliseconds() const {
    const auto sinceStart = std::chrono::steady_clock::now().time_since_epoch();
    return static_cast<std::uint64_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(sinceStart).count());
}

DWORD MonotonicClock::MillisecondsToSleepUntil(std::uint64_t due) const {
    const std::uint64_t now = NowMilliseconds();
    // A due time already reached gives 0, which also keeps the unsigned subtraction below from
    // wrapping, as it would with due 500 and now 700.
    if (due <= now)
        return 0;
    const std::uint64_t left = due - now;
    // Stays below INFINITE, which would mean "no limit".
    return left >= INFINITE ? INFINITE - 1 : static_cast<DWORD>(left);
}

void ManualClock::Advance(std::uint64_t milliseconds) {
    now_.fetch_add(milliseconds);
    messages_internal::WakeAllQueues();
}

namespace {

MonotonicClock& TheMonotonicClock() {
    // Allocated once and never deleted, so the reference stays valid even during static
    // destruction.
    static MonotonicClock* clock = new MonotonicClock;
    return *clock;
}

std::atomic<Clock*>& ClockInUse() {
    static std::atomic<Clock*> clock{&TheMonotonicClock()};
    return clock;
}

} // namespace

Clock& CurrentClock() {
    return *ClockInUse().load();
}

void SetClock(Clock* clock) {
    if (clock == nullptr)
        clock = &TheMonotonicClock();
    {
        // Under the lock, so no timer is set against one clock and rebased from the other.
        auto& state = messages_internal::GlobalState();
        std::lock_guard lock(state.mutex);
        Clock* previous = ClockInUse().exchange(clock);
        messages_internal::RebaseTimersLocked(state, previous->NowMilliseconds(),
                                              clock->NowMilliseconds());
    }
    messages_internal::WakeAllQueues();
}

} // namespace platform
