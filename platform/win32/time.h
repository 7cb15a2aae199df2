#pragma once

// Clocks and time values in their Windows shapes. Wall-clock readings go
// through one replaceable time source so tests can stand at any instant;
// the tick counts stay on the real monotonic clock.

#include "platform/win32/types.h"

#include <chrono>
#include <cstdint>
#include <functional>

struct SYSTEMTIME {
    WORD wYear;
    WORD wMonth;
    WORD wDayOfWeek;
    WORD wDay;
    WORD wHour;
    WORD wMinute;
    WORD wSecond;
    WORD wMilliseconds;
};
using LPSYSTEMTIME = SYSTEMTIME*;

// 100-nanosecond intervals since 1601-01-01 UTC.
struct FILETIME {
    DWORD dwLowDateTime;
    DWORD dwHighDateTime;
};
using LPFILETIME = FILETIME*;

void Sleep(DWORD milliseconds);
DWORD GetTickCount();
ULONGLONG GetTickCount64();

// Local time follows the C library's time zone (TZ honoured).
void GetLocalTime(LPSYSTEMTIME time);
void GetSystemTime(LPSYSTEMTIME time);
void GetSystemTimeAsFileTime(LPFILETIME time);

namespace platform {

// Current UTC time in milliseconds since 1970, from the time source in use.
std::int64_t CurrentUtcMilliseconds();

// Replaces the time source (UTC milliseconds since 1970); an empty function
// restores the real clock.
using TimeSource = std::function<std::int64_t()>;
void SetTimeSourceForTests(TimeSource source);
// Whether a replaced time source is in use: a reading kept from before may no longer be
// the time, however short ago it was taken.
bool TimeSourceReplaced();

// What is left of a wait of `limit` milliseconds that began at `start`, for
// loops that wait again after a wake-up: INFINITE stays INFINITE, a spent
// wait gives 0.
DWORD MillisecondsLeft(std::chrono::steady_clock::time_point start, DWORD limit);

} // namespace platform
