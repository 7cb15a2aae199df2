#pragma once

// Conversions between the three time values that meet in Tessaro, and the
// parser for mail dates:
// - time64: signed 64-bit seconds since 1970-01-01 00:00 UTC;
// - file time: unsigned 64-bit count of 100-nanosecond intervals since
//   1601-01-01 00:00 UTC, as one value or as its low and high halves;
// - the signed 32-bit seconds since 1970 of the older C time value.
// Divisions truncate toward zero unless a comment says otherwise.

#include "platform/win32/time.h"
#include "platform/win32/types.h"

#include <cstdint>
#include <string>
#include <string_view>

// (seconds + 11,644,473,600) * 10,000,000 + nanoseconds / 100.
FILETIME UnixTimeToFileTime(std::int64_t seconds, LONG nanoseconds);

// The seconds since 1970; `nanoseconds`, when given, receives the rest of
// the division in nanoseconds with the sign of the time (before 1970 negative).
std::int64_t FileTimeToUnixTime(DWORD low, DWORD high, LONG* nanoseconds = nullptr);

// (file time - 116,444,736,000,000,000) / 10,000,000.
void FileTimeToTime64(ULONGLONG fileTime, std::int64_t& time64);

// file time / 10,000,000 - 11,644,473,600: the division comes first, so
// before 1970 this rounds down where FileTimeToTime64 truncates toward zero.
void FileTimePartsToTime64(DWORD low, DWORD high, std::int64_t& time64);

// seconds * 10,000,000 + 116,444,736,000,000,000.
void TimeToFileTime(LONG seconds, FILETIME* fileTime);

// True from 0 to 32,535,201,598 (3000-12-31 19:59:58 UTC), the values every
// local-time conversion here accepts in any time zone.
bool IsValidTime64(std::int64_t time64);

// The local "hh:mm:ss" of a valid time64.
std::string FormatTimeOfDay(std::int64_t time64);

// Local midnight of the day, daylight saving time as the C library decides;
// -1 when the result lies outside 1970-01-01 00:00:00 to 3000-12-31 23:59:59
// UTC, the range of the Windows C library.
std::int64_t MakeLocalMidnight(int year, int month, int day);

// Parses a mail header date ("Tue, 01 Jan 2008 12:00:00 +0100": day name,
// day, month name, year, hours, minutes and optional seconds, numeric zone or
// zone name) into `time64`, the instant in UTC. Text before the day name is
// skipped; without a day name nothing is parsed. A two-digit year is 19xx
// from 50 on and 20xx below, a three-digit one is added to 1900 (the obsolete
// mail forms). Returns 1 when the month name is not one of the twelve, else
// 0; `time64` changes only when day, month, year, hours and minutes were read
// and the month was recognised, so callers preset it.
int strToDate(std::string_view text, std::int64_t& time64);
