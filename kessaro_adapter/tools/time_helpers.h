#pragma once

#include <cstdint>
#include <ctime>
#include <string>

namespace boost::posix_time {
class ptime;
}

namespace tvn::tools {

// Suspends the calling thread; an interruption point of the thread library, so an
// interrupted thread leaves by its interruption exception.
void sleep(unsigned int milliseconds);

// The broken-down UTC calendar time of seconds since 1970.
std::tm toUtcCalendarTime(std::int64_t seconds);

// Seconds from 1970-01-01 00:00:00 to the (UTC) date-time, fractions cut; 64-bit all
// the way, so dates after 2038 convert correctly.
std::int64_t toTimeT(const boost::posix_time::ptime& dateTime);
// "20090315T143000" (a fraction may follow); text that does not parse raises.
std::int64_t isoStringToTimeT(const std::string& text);

} // namespace tvn::tools
