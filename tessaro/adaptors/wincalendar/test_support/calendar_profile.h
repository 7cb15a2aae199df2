#pragma once

// A user profile in a temporary folder for the Windows Calendar source: the
// environment points USERPROFILE and USERNAME at it and pins the time zone.

#include "testing/files/scoped_environment.h"
#include "testing/files/temporary_folder.h"

#include <filesystem>
#include <string>

namespace wincal_test {

class CalendarProfile {
public:
    CalendarProfile() {
        environment.Set("TZ", "Europe/Berlin");
        environment.Set("USERPROFILE", profile.Narrow());
        environment.Set("USERNAME", "Ann");
    }

    std::filesystem::path Calendars() const {
        return profile.path() / "AppData/Local/Microsoft/Windows Calendar/Calendars";
    }
    std::filesystem::path File(const std::string& calendar) const {
        return Calendars() / (calendar + ".ics");
    }
    void WriteCalendar(const std::string& calendar, const std::string& events) const {
        tvn::testfiles::WriteWholeFile(File(calendar), Text(events));
    }
    std::string Read(const std::string& calendar) const {
        return tvn::testfiles::ReadWholeFile(File(calendar));
    }

    // A calendar as Windows Calendar writes one.
    static std::string Text(const std::string& events) {
        return "BEGIN:VCALENDAR\r\nPRODID:-//Microsoft Corporation//Windows Calendar 1.0//EN\r\n"
               "VERSION:2.0\r\nMETHOD:PUBLISH\r\n" +
               events + "END:VCALENDAR\r\n";
    }

    tvn::testfiles::ScopedEnvironment environment;
    tvn::testfiles::TemporaryFolder profile;
};

// Two ordinary events and a weekly series with a moved and a deleted
// occurrence, an attendee and an attachment, as Windows Calendar keeps them.
inline const char* const kWorkEvents =
    "BEGIN:VEVENT\r\nCREATED:20240110T090000Z\r\nLAST-MODIFIED:20240110T090000Z\r\n"
    "DTSTAMP:20240110T090000Z\r\nUID:{5F1C1A20-0000-4000-8000-000000000001}\r\n"
    "SEQUENCE:0\r\nSUMMARY:Budget review\r\nLOCATION:Room 4\r\n"
    "DESCRIPTION:Bring the figures.\\nAnd the charts.\r\nPRIORITY:5\r\n"
    "DTSTART:20240115T100000\r\nDTEND:20240115T113000\r\nTRANSP:OPAQUE\r\n"
    "ATTENDEE;CN=Bob Stone;PARTSTAT=ACCEPTED;X-NUM=2:mailto:bob@example.com\r\n"
    "ATTACH;ENCODING=BASE64;VALUE=BINARY;X-FILENAME=notes.txt:aGVsbG8gd29ybGQ=\r\n"
    "BEGIN:VALARM\r\nTRIGGER:-PT15M\r\nACTION:DISPLAY\r\nDESCRIPTION:Reminder\r\nEND:VALARM\r\n"
    "END:VEVENT\r\n"
    "BEGIN:VEVENT\r\nUID:{5F1C1A20-0000-4000-8000-000000000002}\r\n"
    "RECURRENCE-ID:20240124T083000\r\nDTSTART:20240124T093000\r\nDTEND:20240124T100000\r\n"
    "SUMMARY:Stand-up (moved)\r\nSEQUENCE:1\r\nEND:VEVENT\r\n"
    "BEGIN:VEVENT\r\nUID:{5F1C1A20-0000-4000-8000-000000000002}\r\n"
    "DTSTART:20240117T083000\r\nDTEND:20240117T090000\r\nSUMMARY:Stand-up\r\n"
    "RRULE:FREQ=WEEKLY;UNTIL=20240327T073000Z;BYDAY=WE\r\nEXDATE:20240131T083000\r\n"
    "CATEGORIES:Team\r\nEND:VEVENT\r\n"
    "BEGIN:VEVENT\r\nUID:{5F1C1A20-0000-4000-8000-000000000003}\r\n"
    "DTSTART;VALUE=DATE:20240301\r\nDTEND;VALUE=DATE:20240302\r\nSUMMARY:Holiday\r\n"
    "END:VEVENT\r\n"
    "BEGIN:VEVENT\r\nSUMMARY:No identity\r\nDTSTART:20240301T100000\r\nEND:VEVENT\r\n";

} // namespace wincal_test
