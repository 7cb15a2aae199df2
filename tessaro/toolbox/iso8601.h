#pragma once

// ISO 8601 date-times of calendar files and web-service answers, read into and
// written from 64-bit seconds since 1970-01-01 00:00:00 UTC. No state is kept;
// local time is the process's time zone.

#include <cstdint>
#include <optional>
#include <string>

// The first of these forms whose every field is read wins:
//   "YYYY-MM-DDThh:mm:ss[.f]+hh:mm" and "...-hh:mm"  (the offset is taken off);
//   "YYYYMMDDThhmmss[.f]"          (UTC when the text holds a "Z", else local);
//   "YYYY-MM-DDThh:mm:ss[.f][Z]"   (UTC);
//   "YYYY-MM-DD" or "YYYYMMDD"     (local midnight).
// Fractional seconds are dropped. 0 when no form matches.
std::int64_t ParseIsoDateTime(const std::string& text);

// The extended forms with a zone, offset or none (then UTC); nothing when the text
// is not one of them. Seconds outside 0 to 61 (or not a number) do not match.
std::optional<std::int64_t> ParseIsoExtendedUtc(const char* text);

// A negative value is written as the epoch.
std::string TimeISO8601ToStr(std::int64_t time);              // local "%Y%m%dT%H%M%SZ"
std::string TimeISO8601ToStrExtended(std::int64_t time);      // local "%Y-%m-%dT%H:%M:%SZ"
std::string TimeISO8601ToStrUTC(std::int64_t time);           // UTC "%Y-%m-%dT%H:%M:%SZ"
std::string TimeISO8601ToStrLocal(std::int64_t time);         // local "%Y%m%dT%H%M%S"
std::string TimeISO8601ToStrExtendedLocal(std::int64_t time); // local "%Y-%m-%dT%H:%M:%S"
