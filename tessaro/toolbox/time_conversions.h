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

// Days from 1970-01-01 to the given day of the proleptic Gregorian calendar;
// a day beyond the month's end carries into the next month.
std::int64_t DaysFromCivil(std::int64_t year, int month, std::int64_t day);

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

// Parses a mail header date ("Tue, 01 Jan 2008 12:00:00 +0100") into
// `time64`, the instant in UTC. Read as real mail writes it: day and month
// names abbreviated or in full, the day name optional, the month before or
// after the day, the asctime order ("Sat Mar 24 21:23:03 EDT 2007") and the
// RFC 850 form ("Friday, 19-Nov-82 16:14:55 EST"); blanks, tabs and line
// breaks separate alike. Seconds are optional; the zone is "+hhmm"/"-hhmm"
// (also "+hh:mm") or a name (EST, EDT, CST, CDT, MST, MDT, PST, PDT with their offsets; UT,
// GMT and unknown names +0000). Text before the day name is skipped. A
// one- or two-digit year is 19xx from 50 on and 20xx below, a three-digit one is
// added to 1900 (the obsolete mail forms).
// Returns 1, `time64` unchanged, when a field is out of range (hour 24 and
// above, minute or second 60 and above, day 0 or past the month's end, a year
// of more than four digits, a zone beyond 23:59) or when a text with a day
// name has no month name; 0 otherwise. `time64` changes only when a whole
// date was read, so callers preset it.
int strToDate(std::string_view text, std::int64_t& time64);
