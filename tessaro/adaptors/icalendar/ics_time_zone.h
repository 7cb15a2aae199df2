#pragma once

// Date-times written in a named time zone (a "TZID" the system's zone
// database knows, such as "Europe/Paris"), read and written without regard
// to the process's own zone.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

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

// A zone as a file's own VTIMEZONE defines it: each STANDARD or DAYLIGHT
// observance with its start (wall-clock "YYYYMMDDThhmmss"), the offsets
// before and after it (seconds east of UTC), its yearly rule and its dates.
struct TimeZoneRules;
struct ZoneObservance {
    std::string start;
    std::int32_t offsetFrom = 0;
    std::int32_t offsetTo = 0;
    std::string rule;
    std::vector<std::string> dates;
};
// Nothing when no observance has a readable start.
std::shared_ptr<const TimeZoneRules> MakeTimeZoneRules(const std::vector<ZoneObservance>& observances);
std::int64_t LocalTimeToUtc(std::int64_t wallClock, const TimeZoneRules& zone);
std::int64_t UtcToLocalTime(std::int64_t time, const TimeZoneRules& zone);
std::int64_t ParseDateTimeInZone(const std::string& text, const TimeZoneRules& zone);
std::string FormatDateTimeInZone(std::int64_t time, const TimeZoneRules& zone);
