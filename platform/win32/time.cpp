/*
 * Implements the wall-clock, tick-count and sleep calls on the C++ clocks and the C library's
 * calendar functions. The wall-clock calls read CurrentUtcMilliseconds, which asks the replaceable
 * source kept in a locked slot or, when that is empty, the system clock; the instant is then split
 * into calendar fields or scaled to a FILETIME. Tick counts and MillisecondsLeft use the steady
 * clock, so a replaced source does not move them.
 */
#include "platform/win32/time.h"

#include <atomic>
#include <chrono>
#include <ctime>
#include <mutex>
#include <thread>

namespace {

struct TimeSourceSlot {
    std::mutex lock;
    platform::TimeSource source;
    std::atomic<bool> replaced{false};
};

TimeSourceSlot& Slot() {
    // Allocated once and never freed, so a thread that reads the clock while static objects are
    // being destroyed at exit still finds a live mutex.
    static TimeSourceSlot* slot = new TimeSourceSlot;
    return *slot;
}

std::int64_t RealUtcMilliseconds() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

// Floor division, so instants before 1970 keep a non-negative millisecond part.
void SplitMilliseconds(std::int64_t utcMilliseconds, std::time_t& seconds, int& milliseconds) {
    std::int64_t wholeSeconds = utcMilliseconds / 1000;
    std::int64_t rest = utcMilliseconds % 1000;
    // Division truncates toward zero: -1 gives 0 seconds and a rest of -1, which becomes second -1
    // and 999 ms.
    if (rest < 0) {
        rest += 1000;
        --wholeSeconds;
    }
    seconds = static_cast<std::time_t>(wholeSeconds);
    milliseconds = static_cast<int>(rest);
}

void FillSystemTime(const std::tm& fields, int milliseconds, LPSYSTEMTIME time) {
    time->wYear = static_cast<WORD>(fields.tm_year + 1900);
    time->wMonth = static_cast<WORD>(fields.tm_mon + 1);
    time->wDayOfWeek = static_cast<WORD>(fields.tm_wday);
    time->wDay = static_cast<WORD>(fields.tm_mday);
    time->wHour = static_cast<WORD>(fields.tm_hour);
    time->wMinute = static_cast<WORD>(fields.tm_min);
    time->wSecond = static_cast<WORD>(fields.tm_sec);
    time->wMilliseconds = static_cast<WORD>(milliseconds);
}

// The time source's instant in the calendar fields that `toFields` gives.
void FillCurrentTime(LPSYSTEMTIME time, std::tm* (*toFields)(const std::time_t*, std::tm*)) {
    std::time_t seconds = 0;
    int milliseconds = 0;
    SplitMilliseconds(platform::CurrentUtcMilliseconds(), seconds, milliseconds);
    std::tm fields{};
    toFields(&seconds, &fields);
    FillSystemTime(fields, milliseconds, time);
}

} // namespace

void Sleep(DWORD milliseconds) {
    if (milliseconds == 0) {
        std::this_thread::yield();
        return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

ULONGLONG GetTickCount64() {
    using namespace std::chrono;
    return static_cast<ULONGLONG>(
        duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

DWORD GetTickCount() {
    // Keeps the low 32 bits, so the count starts again from 0 every 2^32 ms, about 49.7 days.
    return static_cast<DWORD>(GetTickCount64());
}

void GetLocalTime(LPSYSTEMTIME time) {
    // localtime_r need not look at TZ again; tzset makes a changed TZ count.
    tzset();
    FillCurrentTime(time, localtime_r);
}

void GetSystemTime(LPSYSTEMTIME time) {
    FillCurrentTime(time, gmtime_r);
}

void GetSystemTimeAsFileTime(LPFILETIME time) {
    // 1601-01-01 to 1970-01-01 in 100-nanosecond intervals.
    constexpr std::int64_t epochDifference = 116444736000000000LL;
    // One millisecond is 10000 intervals: 1709251199987 ms becomes 17092511999870000, and with the
    // offset 133537247999870000.
    const auto value =
        static_cast<std::uint64_t>(platform::CurrentUtcMilliseconds() * 10000 + epochDifference);
    time->dwLowDateTime = static_cast<DWORD>(value);
    time->dwHighDateTime = static_cast<DWORD>(value >> 32);
}

namespace platform {

std::int64_t CurrentUtcMilliseconds() {
    TimeSource source;
    {
        std::lock_guard guard(Slot().lock);
        // Copied under the lock but called after its release, so a slow source holds up nobody and
        // a replacement cannot destroy it in mid-call.
        source = Slot().source;
    }
    return source ? source() : RealUtcMilliseconds();
}

void SetTimeSourceForTests(TimeSource source) {
    std::lock_guard guard(Slot().lock);
    // Must come before the move below, which may empty `source`. The atomic flag lets
    // TimeSourceReplaced answer without the lock.
    Slot().replaced.store(static_cast<bool>(source), std::memory_order_release);
    Slot().source = std::move(source);
}

bool TimeSourceReplaced() { return Slot().replaced.load(std::memory_order_acquire); }

DWORD MillisecondsLeft(std::chrono::steady_clock::time_point start, DWORD limit) {
    if (limit == INFINITE)
        return INFINITE;
    const auto spent = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now() - start);
    // Also keeps the unsigned subtraction below from wrapping: 2000 ms spent of 10000 leave 8000,
    // but 5000 spent of 1000 give 0.
    if (spent.count() >= static_cast<long long>(limit))
        return 0;
    return limit - static_cast<DWORD>(spent.count());
}

} // namespace platform
