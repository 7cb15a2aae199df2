#pragma once

// Date-times written in a named time zone (a "TZID" the system's zone
// database knows, such as "Europe/Paris"), read and written without regard
// to the process's own zone.

#include <cstdint>
#include <string>

// True when the zone database holds the name.
bool IsKnownTimeZone(const std::string& tzid);
// Seconds of a wall-clock time (as if it were UTC) to the instant in the
// zone and back; unchanged for a zone the database does not hold. No
// process-wide state is read or changed, so threads convert side by side.
std::int64_t LocalTimeToUtc(std::int64_t wallClock, const std::string& tzid);
std::int64_t UtcToLocalTime(std::int64_t time, const std::string& tzid);
// "YYYYMMDDThhmmss" read as wall-clock time in the zone; 0 when unreadable.
std::int64_t ParseDateTimeInZone(const std::string& text, const std::string& tzid);
// The time as "YYYYMMDDThhmmss" wall-clock time in the zone.
std::string FormatDateTimeInZone(std::int64_t time, const std::string& tzid);
