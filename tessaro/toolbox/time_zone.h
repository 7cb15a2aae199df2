#pragma once

// Time zones read from the system's zone database (a name such as
// "Europe/Paris"), from the machine's own zone, or from the observances a
// calendar file defines, converted without regard to the process's own zone
// and without the C library, which looks its zone up again on every
// conversion.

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

struct TimeZoneRules;
// The database's zone of that name, read once and shared; nothing when the
// database does not hold it.
std::shared_ptr<const TimeZoneRules> TimeZoneNamed(const std::string& tzid);
std::shared_ptr<const TimeZoneRules> UtcTimeZone();

// Wall-clock seconds (as if they were UTC) of the local zone to the instant
// and back. The local zone: on this thread the one the innermost
// ScopedLocalTimeZone gives, else the machine's, as the C library finds it:
// TZ ("" is UTC; ":name"; a file's path; a database name; a rule such as
// "CET-1CEST,M3.5.0,M10.5.0/3"; else UTC), without TZ /etc/localtime. Each
// is read once; a changed TZ is seen at the next call.
std::int64_t LocalWallClockToUtc(std::int64_t wallClock);
std::int64_t UtcToLocalWallClock(std::int64_t time);

// While it lives, local time on this thread is kept in the given zone (none:
// unchanged), so a calendar's series is laid out on its own zone's wall
// clock; other threads are not affected.
class ScopedLocalTimeZone {
public:
    explicit ScopedLocalTimeZone(std::shared_ptr<const TimeZoneRules> zone);
    ~ScopedLocalTimeZone();
    ScopedLocalTimeZone(const ScopedLocalTimeZone&) = delete;
    ScopedLocalTimeZone& operator=(const ScopedLocalTimeZone&) = delete;

private:
    std::shared_ptr<const TimeZoneRules> previous_;
};

// A zone as a file's own VTIMEZONE defines it: each STANDARD or DAYLIGHT
// observance with its start (wall-clock "YYYYMMDDThhmmss"), the offsets
// before and after it (seconds east of UTC), its yearly rule and its dates.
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
