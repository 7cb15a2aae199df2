/*
 * Converts between wall-clock text and instants in a named zone by pointing the process's TZ at
 * that zone around one call to a local-time routine, then putting the old value back. A separate
 * check tells whether a name is a regular file in the zone database; the conversions do not make
 * that check themselves.
 */
#include "tessaro/adaptors/icalendar/ics_time_zone.h"

#include "tessaro/toolbox/iso8601.h"

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <mutex>
#include <optional>

namespace {

const char* const kZoneDatabase = "/usr/share/zoneinfo";

// The C library converts only in the process's zone, so the zone is switched
// for the one conversion and switched back; the lock keeps two conversions
// from interleaving.
class ScopedTimeZone {
public:
    explicit ScopedTimeZone(const std::string& tzid) : lock_(Mutex()) {
        if (const char* current = std::getenv("TZ"))
            saved_ = current;
        setenv("TZ", (":" + tzid).c_str(), 1);
        tzset();
    }
    ~ScopedTimeZone() {
        if (saved_)
            setenv("TZ", saved_->c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }
    ScopedTimeZone(const ScopedTimeZone&) = delete;
    ScopedTimeZone& operator=(const ScopedTimeZone&) = delete;

private:
    static std::mutex& Mutex() {
        static std::mutex mutex;
        return mutex;
    }
    // Being a member, the lock is taken before the constructor's body reads TZ and released after
    // the destructor's body has restored it.
    std::lock_guard<std::mutex> lock_;
    std::optional<std::string> saved_;
};

} // namespace

bool IsKnownTimeZone(const std::string& tzid) {
    // Joining a name that starts with '/' would replace the database path, and ".." would climb
    // out of it.
    if (tzid.empty() || tzid.front() == '/' || tzid.find("..") != std::string::npos)
        return false;
    std::error_code error;
    return std::filesystem::is_regular_file(std::filesystem::path(kZoneDatabase) / tzid, error);
}

std::int64_t ParseDateTimeInZone(const std::string& text, const std::string& tzid) {
    ScopedTimeZone zone(tzid);
    return ParseIsoDateTime(text);
}

std::string FormatDateTimeInZone(std::int64_t time, const std::string& tzid) {
    ScopedTimeZone zone(tzid);
    return TimeISO8601ToStrLocal(time);
}
