/*
 * Converts between UTC calendar times and seconds since 1970, and pauses threads. isoStringToTimeT
 * parses its text and leaves the counting to toTimeT.
 */
#include "kessaro_adapter/tools/time_helpers.h"

#include <boost/date_time/posix_time/posix_time.hpp>
#include <boost/thread/thread.hpp>
#include <stdexcept>

namespace tvn::tools {

void sleep(unsigned int milliseconds) {
    boost::this_thread::sleep(boost::posix_time::milliseconds(milliseconds));
}

std::tm toUtcCalendarTime(std::int64_t seconds) {
    const std::time_t time = static_cast<std::time_t>(seconds);
    std::tm calendar{};
    gmtime_r(&time, &calendar);
    return calendar;
}

std::int64_t toTimeT(const boost::posix_time::ptime& dateTime) {
    static const boost::posix_time::ptime epoch(boost::gregorian::date(1970, 1, 1));
    const boost::posix_time::time_duration elapsed = dateTime - epoch;
    // total_seconds() is 32-bit on some builds; count in ticks to keep the full range.
    const std::int64_t ticks = elapsed.ticks();
    // Integer division cuts toward zero: 1.9 s gives 1, and half a second before 1970 gives 0, not
    // -1.
    return ticks / boost::posix_time::time_duration::ticks_per_second();
}

std::int64_t isoStringToTimeT(const std::string& text) {
    const boost::posix_time::ptime dateTime = boost::posix_time::from_iso_string(text);
    // A special value such as not-a-date-time has no count of seconds, so it must not reach
    // toTimeT.
    if (dateTime.is_special())
        throw std::invalid_argument("Not an ISO date-time: " + text);
    return toTimeT(dateTime);
}

} // namespace tvn::tools
