/*
 * Converts between UTC seconds and the wall clock of a named zone, the machine's zone or a zone
 * built from calendar observances, and reads and writes such times as text. Zone files, POSIX
 * rules and observances all end up in a TimeZoneRules, whose OffsetAt gives the seconds east of
 * UTC at an instant. UTC to local adds that offset; local to UTC has to find the offset that fits.
 * Zones found by name or through TZ stay cached, behind a mutex, for the life of the process, and
 * a thread can replace the machine's zone for a scope.
 */
#include "tessaro/toolbox/time_zone.h"

#include "tessaro/toolbox/time_conversions.h"

#include <algorithm>
#include <cstdlib>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

// The zone database's files are read here and converted with their own
// rules: the C library converts only in the process's zone, and switching
// that zone for one conversion changes what every other thread sees.

namespace {

const char* const kZoneDatabase = "/usr/share/zoneinfo";
constexpr std::int64_t kDaySeconds = 86400;
// Bounds the number of transitions a zone file's header may claim before memory is spent on them.
constexpr std::size_t kMostChanges = 100000;

struct CivilTime {
    std::int64_t year = 1970;
    int month = 1, day = 1, hour = 0, minute = 0, second = 0;
};

// Splits the time into days and seconds of the day, then finds the date by arithmetic on 400-year
// eras of 146,097 days. Years are counted from 1 March, so that the leap day comes last and does
// not shift the months before it.
CivilTime CivilFromSeconds(std::int64_t time) {
    std::int64_t days = time / kDaySeconds;
    std::int64_t rest = time % kDaySeconds;
    // Division truncates toward zero, so times before 1970 need a step down: -1 gives day 0 and
    // rest -1, corrected to day -1 and 86,399, which is 1969-12-31 23:59:59.
    if (rest < 0) {
        rest += kDaySeconds;
        --days;
    }
    // Moves day 0 from 1970-01-01 to 0000-03-01, the start of an era.
    days += 719468;
    const std::int64_t era = (days >= 0 ? days : days - 146096) / 146097;
    const std::int64_t dayOfEra = days - era * 146097;
    // Takes out the leap days passed so far, so that a plain division by 365 gives the year: day
    // 135,080 of the era, which is 1970-01-01, becomes 134,991 and year 369.
    const std::int64_t yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const std::int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    // The month counted from March as 0. Five months from March on hold 153 days, which gives the
    // factors here and in the day below; day 306 gives month 10, January.
    const std::int64_t shifted = (5 * dayOfYear + 2) / 153;
    CivilTime civil;
    civil.day = static_cast<int>(dayOfYear - (153 * shifted + 2) / 5 + 1);
    civil.month = static_cast<int>(shifted < 10 ? shifted + 3 : shifted - 9);
    // January and February belong to the March-based year before, so they add one: 369 + 4 * 400 +
    // 1 = 1970.
    civil.year = yearOfEra + era * 400 + (civil.month <= 2 ? 1 : 0);
    civil.hour = static_cast<int>(rest / 3600);
    civil.minute = static_cast<int>(rest / 60 % 60);
    civil.second = static_cast<int>(rest % 60);
    return civil;
}

bool IsLeap(std::int64_t year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

// One change of a POSIX rule ("M3.5.0/2", "J60", "59"), as seconds after
// local midnight of 1 January of its year.
struct RuleDate {
    // 'M' month-week-day, 'J' day 1-365 without 29 February, 'N' day 0-365,
    // 'D' a day of the month (a file's own zone)
    char kind = 'M';
    // Week 5 means the last such weekday of the month, and weekday 0 is Sunday. Which of these
    // fields count depends on `kind`.
    int month = 0, week = 0, weekday = 0, day = 0;
    // 02:00, the POSIX default when a date has no "/time"; it may be negative or exceed a day.
    std::int64_t time = 7200;

    // Handles 'J', 'N' and the month-week-day form; 'D' dates are worked out by AddYearlyOnsets
    // itself. The result is local time, and the caller subtracts the offset in force before the
    // change.
    std::int64_t SecondsIntoYear(std::int64_t year) const {
        std::int64_t dayOfYear = 0;
        if (kind == 'J') {
            // 'J' never counts 29 February, so from day 60 on a leap year adds one: J60 is 1 March
            // in either kind of year.
            dayOfYear = day - 1 + (IsLeap(year) && day >= 60 ? 1 : 0);
        } else if (kind == 'N') {
            dayOfYear = day;
        } else {
            const std::int64_t first = DaysFromCivil(year, month, 1);
            // 1970-01-01 was a Thursday.
            const int firstWeekday = static_cast<int>(((first % 7) + 11) % 7);
            // The first such weekday plus whole weeks. For the last Sunday of October 2024 the 1st
            // is a Tuesday: 1 + 5 + 28 = 34, which the loop below brings back to 27.
            int dayOfMonth = 1 + (weekday - firstWeekday + 7) % 7 + (week - 1) * 7;
            static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
            const int length = kDays[month - 1] + (month == 2 && IsLeap(year) ? 1 : 0);
            while (dayOfMonth > length)
                dayOfMonth -= 7;
            dayOfYear = first + dayOfMonth - 1 - DaysFromCivil(year, 1, 1);
        }
        return dayOfYear * kDaySeconds + time;
    }
};

// The footer of a zone file: "CET-1CEST,M3.5.0,M10.5.0/3".
struct PosixRule {
    std::int32_t standardOffset = 0; // seconds east of UTC
    // Empty for a zone without daylight saving time; `start` and `end` then mean nothing.
    std::optional<std::int32_t> daylightOffset;
    RuleDate start, end;

    // Works out both changes of the year that holds `time` and tests which side it is on. For
    // "CET-1CEST,M3.5.0,M10.5.0/3" in 2024 they fall on 31 March and 27 October, both at 01:00
    // UTC.
    std::int32_t OffsetAt(std::int64_t time) const {
        if (!daylightOffset)
            return standardOffset;
        // The rule's year is a local one: 2023-12-31 23:30 UTC is already 2024 at UTC+1.
        const std::int64_t year = CivilFromSeconds(time + standardOffset).year;
        const std::int64_t yearStart = DaysFromCivil(year, 1, 1) * kDaySeconds;
        // The change times are local: the start in standard time, the end in daylight time.
        const std::int64_t begins = yearStart + start.SecondsIntoYear(year) - standardOffset;
        const std::int64_t ends = yearStart + end.SecondsIntoYear(year) - *daylightOffset;
        // South of the equator daylight time starts late in the year and ends early in the next,
        // so `begins` is after `ends` and daylight covers both ends of the year.
        const bool daylight = begins < ends ? (time >= begins && time < ends)
                                            : (time >= begins || time < ends);
        return daylight ? *daylightOffset : standardOffset;
    }
};

// Reads a POSIX zone string from left to right, with `at_` on the next unread character. An object
// serves one Read, and a false from a helper ends the whole parse.
class PosixRuleReader {
public:
    explicit PosixRuleReader(const std::string& text) : text_(text) {}

    std::optional<PosixRule> Read() {
        PosixRule rule;
        std::int32_t offset = 0;
        if (!SkipName() || !ReadTime(offset, true))
            return std::nullopt;
        // POSIX counts hours west of UTC as positive, the opposite of the offsets here: "CET-1"
        // becomes +3600, "EST5" becomes -18000.
        rule.standardOffset = -offset;
        if (AtEnd())
            return rule;
        if (!SkipName())
            return std::nullopt;
        // A daylight name without its own offset means one hour ahead of standard time.
        rule.daylightOffset = rule.standardOffset + 3600;
        if (!AtEnd() && Peek() != ',') {
            if (!ReadTime(offset, true))
                return std::nullopt;
            rule.daylightOffset = -offset;
        }
        // A daylight name must be followed by both change dates; "EST5EDT" alone is refused here.
        if (AtEnd() || Peek() != ',')
            return std::nullopt;
        ++at_;
        if (!ReadDate(rule.start) || AtEnd() || Peek() != ',')
            return std::nullopt;
        ++at_;
        // Characters left over after the second date make the whole rule invalid.
        if (!ReadDate(rule.end) || !AtEnd())
            return std::nullopt;
        return rule;
    }

private:
    bool AtEnd() const { return at_ >= text_.size(); }
    char Peek() const { return text_[at_]; }

    // Skips a zone name, which the conversions never use. The quoted form allows digits and signs,
    // as in "<+03>-3"; a plain name needs at least three letters.
    bool SkipName() {
        if (AtEnd())
            return false;
        if (Peek() == '<') {
            const std::size_t close = text_.find('>', at_);
            if (close == std::string::npos)
                return false;
            at_ = close + 1;
            return true;
        }
        const std::size_t begin = at_;
        while (!AtEnd() && std::isalpha(static_cast<unsigned char>(Peek())))
            ++at_;
        return at_ - begin >= 3;
    }

    // Takes at most four digits, so the products in ReadTime stay far inside 32 bits: 9,999 hours
    // are 35,996,400 seconds.
    bool ReadNumber(int& value) {
        const std::size_t begin = at_;
        value = 0;
        while (!AtEnd() && std::isdigit(static_cast<unsigned char>(Peek())) && at_ - begin < 4)
            value = value * 10 + (text_[at_++] - '0');
        return at_ > begin;
    }

    // "[+-]hh[:mm[:ss]]" in seconds.
    bool ReadTime(std::int32_t& seconds, bool signAllowed) {
        // The sign is kept apart from the hours because it applies to the whole value: "-0:30" is
        // -1800, though its hours are zero.
        int sign = 1;
        if (signAllowed && !AtEnd() && (Peek() == '+' || Peek() == '-'))
            sign = text_[at_++] == '-' ? -1 : 1;
        int hours = 0, minutes = 0, rest = 0;
        if (!ReadNumber(hours))
            return false;
        if (!AtEnd() && Peek() == ':') {
            ++at_;
            if (!ReadNumber(minutes))
                return false;
            if (!AtEnd() && Peek() == ':') {
                ++at_;
                if (!ReadNumber(rest))
                    return false;
            }
        }
        seconds = sign * (hours * 3600 + minutes * 60 + rest);
        return true;
    }

    bool ReadDate(RuleDate& date) {
        if (AtEnd())
            return false;
        if (Peek() == 'M') {
            ++at_;
            date.kind = 'M';
            if (!ReadNumber(date.month) || AtEnd() || Peek() != '.')
                return false;
            ++at_;
            if (!ReadNumber(date.week) || AtEnd() || Peek() != '.')
                return false;
            ++at_;
            if (!ReadNumber(date.weekday))
                return false;
            // SecondsIntoYear indexes its month table with month - 1 and relies on this check.
            if (date.month < 1 || date.month > 12 || date.week < 1 || date.week > 5 || date.weekday > 6)
                return false;
        } else {
            date.kind = Peek() == 'J' ? 'J' : 'N';
            if (Peek() == 'J')
                ++at_;
            if (!ReadNumber(date.day) || date.day > 365 || (date.kind == 'J' && date.day < 1))
                return false;
        }
        if (!AtEnd() && Peek() == '/') {
            ++at_;
            std::int32_t time = 0;
            if (!ReadTime(time, true))
                return false;
            date.time = time;
        }
        return true;
    }

    // A reference, not a copy: the string must outlive the reader. The temporaries passed to it
    // last until the end of the expression that calls Read.
    const std::string& text_;
    std::size_t at_ = 0;
};

} // namespace

// The offsets of one zone over time. `transitions` is sorted and as long as `offsetAfter`; both
// may be empty, and a default-made object is UTC.
struct TimeZoneRules {
    std::vector<std::int64_t> transitions;
    std::vector<std::int32_t> offsetAfter; // the offset from each transition on
    std::int32_t offsetBefore = 0;
    std::optional<PosixRule> footer;

    std::int32_t OffsetAt(std::int64_t time) const {
        // The footer speaks for the time from the last listed change on, or for all time when none
        // is listed.
        if (footer && (transitions.empty() || time >= transitions.back()))
            return footer->OffsetAt(time);
        // Finds the first change later than `time`, so the one before it is in force. A time equal
        // to a change already has the new offset.
        const auto after = std::upper_bound(transitions.begin(), transitions.end(), time);
        if (after == transitions.begin())
            return offsetBefore;
        return offsetAfter[static_cast<std::size_t>(after - transitions.begin() - 1)];
    }
};

namespace {

std::uint32_t BigEndian32(const unsigned char* bytes) {
    return (std::uint32_t{bytes[0]} << 24) | (std::uint32_t{bytes[1]} << 16) |
           (std::uint32_t{bytes[2]} << 8) | bytes[3];
}

// A TZif file (RFC 8536): the 64-bit block of versions 2 and later with its
// footer, else the 32-bit block of version 1.
std::optional<TimeZoneRules> ReadZoneFile(const std::filesystem::path& path) {
    // Only a regular file of a zone's size: TZ may name a device or a pipe
    // that never ends.
    constexpr std::uintmax_t kLargestZoneFile = 4 * 1024 * 1024;
    std::error_code error;
    if (!std::filesystem::is_regular_file(path, error) ||
        std::filesystem::file_size(path, error) > kLargestZoneFile || error)
        return std::nullopt;
    std::ifstream in(path, std::ios::binary);
    // One byte more than allowed, so that a file that grew since its size was taken is noticed
    // below.
    std::string data(kLargestZoneFile + 1, '\0');
    in.read(data.data(), static_cast<std::streamsize>(data.size()));
    data.resize(static_cast<std::size_t>(in.gcount()));
    if (data.size() > kLargestZoneFile)
        return std::nullopt;
    const auto* bytes = reinterpret_cast<const unsigned char*>(data.data());
    constexpr std::size_t kHeader = 44;
    struct Counts {
        std::size_t isUtc, isStandard, leaps, times, types, chars;
    };
    // Null unless a whole header with its magic fits at `at`. The six counts start 20 bytes in,
    // and their order there matches the fields of Counts.
    const auto countsAt = [&](std::size_t at) -> std::optional<Counts> {
        if (data.size() < at + kHeader || data.compare(at, 4, "TZif") != 0)
            return std::nullopt;
        const unsigned char* c = bytes + at + 20;
        return Counts{BigEndian32(c), BigEndian32(c + 4), BigEndian32(c + 8),
                      BigEndian32(c + 12), BigEndian32(c + 16), BigEndian32(c + 20)};
    };
    // Bytes in a data block: per change a time and a type index, per type 6 bytes, then the names,
    // the leap seconds with a 4-byte correction, and one flag byte per indicator.
    const auto blockSize = [](const Counts& c, std::size_t timeSize) {
        return c.times * timeSize + c.times + c.types * 6 + c.chars + c.leaps * (timeSize + 4) +
               c.isStandard + c.isUtc;
    };
    std::optional<Counts> counts = countsAt(0);
    if (!counts || counts->types == 0 || counts->types > 256 || counts->times > kMostChanges)
        return std::nullopt;
    std::size_t at = kHeader;
    std::size_t timeSize = 4;
    const bool laterVersion = data[4] >= '2';
    // The first block repeats the data with 32-bit times. It is stepped over by its computed size
    // to reach the second header, whose counts must pass the same limits.
    if (laterVersion) {
        at += blockSize(*counts, 4);
        counts = countsAt(at);
        if (!counts || counts->types == 0 || counts->types > 256 || counts->times > kMostChanges)
            return std::nullopt;
        at += kHeader;
        timeSize = 8;
    }
    // From here on the pointers stay inside `data`, so later reads need no length checks of their
    // own.
    if (data.size() < at + blockSize(*counts, timeSize))
        return std::nullopt;
    TimeZoneRules rules;
    const unsigned char* times = bytes + at;
    const unsigned char* indexes = times + counts->times * timeSize;
    const unsigned char* types = indexes + counts->times;
    std::vector<std::int32_t> offsets;
    for (std::size_t i = 0; i < counts->types; ++i)
        offsets.push_back(static_cast<std::int32_t>(BigEndian32(types + i * 6)));
    for (std::size_t i = 0; i < counts->times; ++i) {
        const unsigned char* t = times + i * timeSize;
        const std::int64_t time =
            timeSize == 8 ? static_cast<std::int64_t>((std::uint64_t{BigEndian32(t)} << 32) | BigEndian32(t + 4))
                          : static_cast<std::int32_t>(BigEndian32(t));
        // The index comes from the file and has to be checked before it selects an offset.
        if (indexes[i] >= offsets.size())
            return std::nullopt;
        rules.transitions.push_back(time);
        rules.offsetAfter.push_back(offsets[indexes[i]]);
    }
    // Changes out of order would make every look-up in them meaningless.
    if (!std::is_sorted(rules.transitions.begin(), rules.transitions.end()))
        return std::nullopt;
    // Before the first change the zone keeps its first non-daylight type.
    rules.offsetBefore = offsets[0];
    // Byte 4 of a type is its daylight flag. If every type has it set, the first type chosen above
    // stays.
    for (std::size_t i = 0; i < counts->types; ++i) {
        if (types[i * 6 + 4] == 0) {
            rules.offsetBefore = offsets[i];
            break;
        }
    }
    if (laterVersion) {
        // The footer stands between two line breaks directly after the block. An empty or
        // unreadable one leaves `footer` unset, and the last change's offset then holds for good.
        const std::size_t footerAt = at + blockSize(*counts, timeSize);
        const std::size_t open = data.find('\n', footerAt);
        const std::size_t close = open == std::string::npos ? open : data.find('\n', open + 1);
        if (close != std::string::npos && close > open + 1)
            rules.footer = PosixRuleReader(data.substr(open + 1, close - open - 1)).Read();
    }
    // A file with neither changes nor a usable footer has its first type in force throughout,
    // whatever the daylight flag says.
    if (rules.transitions.empty() && !rules.footer)
        rules.offsetBefore = offsets[0];
    return rules;
}

// Names are appended to kZoneDatabase: an absolute one would replace that path, ".." would climb
// out of it, and a null character would cut it short when the file is opened.
bool IsSafeZoneName(const std::string& tzid) {
    return !tzid.empty() && tzid.front() != '/' && tzid.find("..") == std::string::npos &&
           tzid.find('\0') == std::string::npos;
}

// Zones are read once and shared; a name the database does not hold is
// remembered as such.
std::shared_ptr<const TimeZoneRules> ZoneNamed(const std::string& tzid) {
    static std::mutex mutex;
    static std::map<std::string, std::shared_ptr<const TimeZoneRules>> zones;
    if (!IsSafeZoneName(tzid))
        return nullptr;
    // The lock is held while the file is read, so two threads asking for the same new zone do not
    // both load it.
    std::lock_guard<std::mutex> lock(mutex);
    if (const auto found = zones.find(tzid); found != zones.end())
        return found->second;
    std::shared_ptr<const TimeZoneRules> rules;
    const std::filesystem::path path = std::filesystem::path(kZoneDatabase) / tzid;
    std::error_code error;
    if (std::filesystem::is_regular_file(path, error)) {
        if (std::optional<TimeZoneRules> read = ReadZoneFile(path))
            rules = std::make_shared<const TimeZoneRules>(std::move(*read));
    }
    // A null pointer is stored as well, so an unknown name costs one look at the disk and not one
    // per call.
    zones.emplace(tzid, rules);
    return rules;
}

// Reads exactly `count` digits at `at`, with no sign or blank accepted. On failure `value` may
// hold a partial number.
bool ReadDigits(const std::string& text, std::size_t at, std::size_t count, int& value) {
    if (text.size() < at + count)
        return false;
    value = 0;
    for (std::size_t i = at; i < at + count; ++i) {
        if (text[i] < '0' || text[i] > '9')
            return false;
        value = value * 10 + (text[i] - '0');
    }
    return true;
}

} // namespace

bool IsKnownTimeZone(const std::string& tzid) { return ZoneNamed(tzid) != nullptr; }

std::shared_ptr<const TimeZoneRules> TimeZoneNamed(const std::string& tzid) { return ZoneNamed(tzid); }

std::shared_ptr<const TimeZoneRules> UtcTimeZone() {
    // No changes, no footer and a zero offsetBefore: OffsetAt answers 0 for every instant.
    static const auto utc = std::make_shared<const TimeZoneRules>();
    return utc;
}

namespace {

// The machine's zone for a value of TZ (none: unset), read as the C library reads it.
std::shared_ptr<const TimeZoneRules> MachineZoneFor(const char* tz) {
    std::string name = tz ? tz : "";
    if (!tz) {
        if (std::optional<TimeZoneRules> read = ReadZoneFile("/etc/localtime"))
            return std::make_shared<const TimeZoneRules>(std::move(*read));
        return UtcTimeZone();
    }
    // A leading colon is dropped; ":" alone then counts as empty and gives UTC.
    if (!name.empty() && name.front() == ':')
        name.erase(0, 1);
    if (name.empty())
        return UtcTimeZone();
    if (name.front() == '/') {
        if (std::optional<TimeZoneRules> read = ReadZoneFile(name))
            return std::make_shared<const TimeZoneRules>(std::move(*read));
    } else if (std::shared_ptr<const TimeZoneRules> named = ZoneNamed(name)) {
        return named;
    }
    if (std::optional<PosixRule> rule = PosixRuleReader(name).Read()) {
        auto rules = std::make_shared<TimeZoneRules>();
        // With no transitions the footer decides at every instant.
        rules->offsetBefore = rule->standardOffset;
        rules->footer = *rule;
        return rules;
    }
    return UtcTimeZone();
}

// Each thread remembers the TZ it last saw and its zone, so that a
// conversion costs a look at TZ and no lock; the zones are shared.
struct MachineZoneSeen {
    // `known` marks that a look-up has happened, and `set` tells an unset TZ from an empty one,
    // since `tz` is "" in both cases.
    bool known = false;
    bool set = false;
    std::string tz;
    std::shared_ptr<const TimeZoneRules> zone;
};

thread_local MachineZoneSeen machineZoneSeen;
// Empty while the thread follows the machine's zone; set and restored by ScopedLocalTimeZone.
thread_local std::shared_ptr<const TimeZoneRules> localZoneOverride;

// The override comes first, then the thread's remembered zone, then the shared map. The reference
// stays good because the map never drops an entry; one to the override lasts as long as the
// override does.
const TimeZoneRules& CurrentLocalZone() {
    if (localZoneOverride)
        return *localZoneOverride;
    MachineZoneSeen& seen = machineZoneSeen;
    const char* tz = std::getenv("TZ");
    // Comparing the text each time is what lets a changed TZ take effect without a tzset.
    if (seen.known && seen.set == (tz != nullptr) && (!tz || seen.tz == tz))
        return *seen.zone;
    static std::mutex mutex;
    static std::map<std::pair<bool, std::string>, std::shared_ptr<const TimeZoneRules>> zones;
    const std::pair<bool, std::string> key(tz != nullptr, tz ? tz : "");
    {
        // MachineZoneFor may take ZoneNamed's mutex while this one is held. ZoneNamed never calls
        // back here, and that order must stay so to avoid a deadlock.
        std::lock_guard<std::mutex> lock(mutex);
        auto found = zones.find(key);
        if (found == zones.end())
            found = zones.emplace(key, MachineZoneFor(tz)).first;
        seen.zone = found->second;
    }
    seen.known = true;
    seen.set = key.first;
    seen.tz = key.second;
    return *seen.zone;
}

} // namespace

std::int64_t LocalWallClockToUtc(std::int64_t wallClock) { return LocalTimeToUtc(wallClock, CurrentLocalZone()); }

std::int64_t UtcToLocalWallClock(std::int64_t time) { return UtcToLocalTime(time, CurrentLocalZone()); }

// A null zone keeps whatever was in force, an outer scope's zone included. The override is per
// thread, so the object must be destroyed on the thread that made it, and nested ones in reverse
// order.
ScopedLocalTimeZone::ScopedLocalTimeZone(std::shared_ptr<const TimeZoneRules> zone)
    : previous_(localZoneOverride) {
    if (zone)
        localZoneOverride = std::move(zone);
}

ScopedLocalTimeZone::~ScopedLocalTimeZone() { localZoneOverride = std::move(previous_); }

// With an unknown zone name the wall clock is returned as if it were UTC; UtcToLocalTime does the
// same in the other direction.
std::int64_t LocalTimeToUtc(std::int64_t wallClock, const std::string& tzid) {
    const std::shared_ptr<const TimeZoneRules> zone = ZoneNamed(tzid);
    return zone ? LocalTimeToUtc(wallClock, *zone) : wallClock;
}

std::int64_t UtcToLocalTime(std::int64_t time, const std::string& tzid) {
    const std::shared_ptr<const TimeZoneRules> zone = ZoneNamed(tzid);
    return zone ? time + zone->OffsetAt(time) : time;
}

namespace {

// "YYYYMMDD[Thhmmss]" as seconds of a wall clock counted as if it were UTC.
std::optional<std::int64_t> WallClockSeconds(const std::string& text) {
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
    if (!ReadDigits(text, 0, 4, year) || !ReadDigits(text, 4, 2, month) || !ReadDigits(text, 6, 2, day))
        return std::nullopt;
    if (text.size() > 8 && (text[8] != 'T' || !ReadDigits(text, 9, 2, hour) ||
                            !ReadDigits(text, 11, 2, minute) || !ReadDigits(text, 13, 2, second)))
        return std::nullopt;
    // Days up to 31 pass in every month and DaysFromCivil carries the excess, so 31 February 2023
    // becomes 3 March. Second 60 runs into the next minute.
    if (month < 1 || month > 12 || day < 1 || day > 31 || hour > 23 || minute > 59 || second > 60)
        return std::nullopt;
    return DaysFromCivil(year, month, day) * kDaySeconds + hour * 3600 + minute * 60 + second;
}

// "FREQ=YEARLY;BYMONTH=3;BYDAY=-1SU" and the like: the yearly changes of a
// zone's observance, as wall-clock seconds, from its start up to 2100.
void AddYearlyOnsets(const ZoneObservance& observance, std::int64_t start, std::vector<std::int64_t>& onsets) {
    std::map<std::string, std::string> parts;
    std::string rest = observance.rule;
    while (!rest.empty()) {
        const std::size_t semicolon = rest.find(';');
        const std::string part = rest.substr(0, semicolon);
        rest = semicolon == std::string::npos ? std::string() : rest.substr(semicolon + 1);
        const std::size_t equals = part.find('=');
        if (equals != std::string::npos)
            parts[part.substr(0, equals)] = part.substr(equals + 1);
    }
    if (parts["FREQ"] != "YEARLY" || parts["BYMONTH"].empty())
        return;
    RuleDate date;
    date.month = std::atoi(parts["BYMONTH"].c_str());
    // The rule has no time of its own and takes the start's time of day. The second remainder
    // keeps it positive for starts before 1970.
    date.time = (start % kDaySeconds + kDaySeconds) % kDaySeconds;
    // These references stay valid although parts["UNTIL"] and parts["COUNT"] may insert entries
    // later: a std::map does not move its elements.
    const std::string& byDay = parts["BYDAY"];
    const std::string& byMonthDay = parts["BYMONTHDAY"];
    static constexpr const char* kDays[] = {"SU", "MO", "TU", "WE", "TH", "FR", "SA"};
    // At least three characters means an ordinal before the two-letter day: "2SU" gives 2 and
    // "SU", while a bare "SU" is refused.
    if (byDay.size() >= 3 && byMonthDay.empty()) {
        const int ordinal = std::atoi(byDay.substr(0, byDay.size() - 2).c_str());
        const auto day = std::find(std::begin(kDays), std::end(kDays), byDay.substr(byDay.size() - 2));
        if (day == std::end(kDays) || ordinal == 0 || ordinal < -1 || ordinal > 4)
            return;
        // -1 becomes week 5, which SecondsIntoYear pulls back to the last such weekday of the
        // month.
        date.week = ordinal == -1 ? 5 : ordinal;
        date.weekday = static_cast<int>(day - std::begin(kDays));
    } else if (!byMonthDay.empty() && byDay.empty()) {
        date.kind = 'D';
        date.day = std::atoi(byMonthDay.c_str());
    } else {
        return;
    }
    if (date.month < 1 || date.month > 12)
        return;
    std::optional<std::int64_t> until;
    if (!parts["UNTIL"].empty())
        until = WallClockSeconds(parts["UNTIL"]);
    const int count = parts["COUNT"].empty() ? 0 : std::atoi(parts["COUNT"].c_str());
    int made = 0;
    // Changes before 1900 matter to no calendar: a hostile start in year 1
    // would otherwise make thousands of them per observance.
    for (std::int64_t year = std::max<std::int64_t>(CivilFromSeconds(start).year, 1900); year <= 2100; ++year) {
        const std::int64_t onset =
            date.kind == 'D' ? DaysFromCivil(year, date.month, date.day) * kDaySeconds + date.time
                             : DaysFromCivil(year, 1, 1) * kDaySeconds + date.SecondsIntoYear(year);
        // The first year's onset may fall before the start and is skipped without counting. One
        // equal to the start is kept and counted, although the caller already has it in the list;
        // a repeated change does not alter a look-up.
        if (onset < start)
            continue;
        // UNTIL is UTC; the onset is wall-clock time before the change.
        if (until && onset - observance.offsetFrom > *until)
            break;
        if (count > 0 && made >= count)
            break;
        onsets.push_back(onset);
        ++made;
    }
}

} // namespace

// Merges the observances into one sorted list of UTC changes. The result has no footer, so after
// the last change its offset holds for good. Null when no observance had a readable start.
std::shared_ptr<const TimeZoneRules> MakeTimeZoneRules(const std::vector<ZoneObservance>& observances) {
    std::vector<std::pair<std::int64_t, std::int32_t>> changes;
    std::optional<std::pair<std::int64_t, std::int32_t>> earliest;
    for (const ZoneObservance& observance : observances) {
        const std::optional<std::int64_t> start = WallClockSeconds(observance.start);
        // Without a readable start the whole observance is dropped, its dates and rule included.
        if (!start)
            continue;
        std::vector<std::int64_t> onsets{*start};
        for (const std::string& date : observance.dates) {
            if (const std::optional<std::int64_t> onset = WallClockSeconds(date))
                onsets.push_back(*onset);
        }
        if (!observance.rule.empty())
            AddYearlyOnsets(observance, *start, onsets);
        // An onset is written in the clock that was running before the change, hence offsetFrom:
        // 02:00 at +3600 is 01:00 UTC, and from then on offsetTo holds.
        for (const std::int64_t onset : onsets)
            changes.emplace_back(onset - observance.offsetFrom, observance.offsetTo);
        // As many changes as a zone file may hold: a file of thousands of
        // yearly observances would otherwise take gigabytes.
        if (changes.size() > kMostChanges)
            break;
        if (!earliest || *start - observance.offsetFrom < earliest->first)
            earliest = std::make_pair(*start - observance.offsetFrom, observance.offsetFrom);
    }
    if (changes.empty())
        return nullptr;
    // Orders by time and then by offset, so of two changes at the same instant the larger offset
    // comes last and wins the look-up.
    std::sort(changes.begin(), changes.end());
    auto rules = std::make_shared<TimeZoneRules>();
    rules->offsetBefore = earliest->second;
    for (const auto& [time, offset] : changes) {
        rules->transitions.push_back(time);
        rules->offsetAfter.push_back(offset);
    }
    return rules;
}

// In Central Europe 02:30 on 27 October 2024 fits both +7200 and +3600, and the smaller instant,
// 00:30 UTC, is returned. On 31 March 2024 02:30 fits neither, so the offset before the change
// gives 01:30 UTC, which reads 03:30 on the clock.
std::int64_t LocalTimeToUtc(std::int64_t wallClock, const TimeZoneRules& zone) {
    // The offsets in force a day either side: a wall-clock time is valid
    // with an offset that holds at the instant it names. In a repeated hour
    // the first (daylight) instant wins; in a skipped hour the offset from
    // before the change, which moves the time forward.
    const std::int32_t before = zone.OffsetAt(wallClock - kDaySeconds);
    const std::int32_t after = zone.OffsetAt(wallClock + kDaySeconds);
    std::optional<std::int64_t> best;
    for (const std::int32_t offset : {before, after}) {
        const std::int64_t candidate = wallClock - offset;
        // A candidate counts when the zone really has this offset at that instant.
        if (zone.OffsetAt(candidate) == offset && (!best || candidate < *best))
            best = candidate;
    }
    return best ? *best : wallClock - before;
}

std::int64_t UtcToLocalTime(std::int64_t time, const TimeZoneRules& zone) { return time + zone.OffsetAt(time); }

// Unreadable text gives 0, the same value as 1970-01-01 00:00:00 UTC.
std::int64_t ParseDateTimeInZone(const std::string& text, const TimeZoneRules& zone) {
    const std::optional<std::int64_t> wallClock = WallClockSeconds(text);
    return wallClock ? LocalTimeToUtc(*wallClock, zone) : 0;
}

// The inverse of ParseDateTimeInZone, except in a repeated hour: both instants print the same
// text, and reading it back gives the first.
std::string FormatDateTimeInZone(std::int64_t time, const TimeZoneRules& zone) {
    const CivilTime civil = CivilFromSeconds(UtcToLocalTime(time, zone));
    char text[32];
    std::snprintf(text, sizeof text, "%04lld%02d%02dT%02d%02d%02d", static_cast<long long>(civil.year),
                  civil.month, civil.day, civil.hour, civil.minute, civil.second);
    return text;
}

// The zone is looked up even for unreadable text, but the text alone decides about the 0; an
// unknown zone name reads the time as UTC.
std::int64_t ParseDateTimeInZone(const std::string& text, const std::string& tzid) {
    const std::shared_ptr<const TimeZoneRules> zone = ZoneNamed(tzid);
    const std::optional<std::int64_t> wallClock = WallClockSeconds(text);
    if (!wallClock)
        return 0;
    return zone ? LocalTimeToUtc(*wallClock, *zone) : *wallClock;
}

std::string FormatDateTimeInZone(std::int64_t time, const std::string& tzid) {
    const std::shared_ptr<const TimeZoneRules> zone = ZoneNamed(tzid);
    // For an unknown name a default TimeZoneRules stands in, so the time is written in UTC.
    return zone ? FormatDateTimeInZone(time, *zone) : FormatDateTimeInZone(time, TimeZoneRules{});
}
