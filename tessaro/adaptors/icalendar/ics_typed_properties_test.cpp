/*
 * Checks the typed iCalendar properties by building one from a content line through the property
 * factory, reading its typed value and writing it out again for comparison. Loaded does the first
 * step and FirstLine the last, so most tests are a load, a few getters, perhaps a setter, and a
 * second write. The fixture sets the local zone to Europe/Paris first, which gives floating times
 * and bare dates a definite instant. Several tests compare two outputs: the text kept from
 * reading, and the text rebuilt once a setter has been called.
 */
#include "tessaro/adaptors/icalendar/ics_components.h"
#include "tessaro/adaptors/icalendar/ics_policies.h"

#include "tessaro/toolbox/iso8601.h"
#include "testing/files/scoped_environment.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using tvn::testfiles::ScopedEnvironment;

// Loads one content line into the property the factory makes for its name.
template <typename Typed>
std::unique_ptr<Typed> Loaded(const std::string& line) {
    std::unique_ptr<CICSProperty> property =
        CICSPropertyPolicy::GetInstance().CreateNewProperty(ContentLineName(line));
    int position = 0;
    EXPECT_EQ(property->LoadIndirect(position, {line}), 1);
    auto* typed = dynamic_cast<Typed*>(property.get());
    EXPECT_NE(typed, nullptr) << line;
    // The cast leaves property as the owner, so it has to let go before the returned pointer takes
    // the same object; otherwise both would delete it.
    property.release();
    return std::unique_ptr<Typed>(typed);
}

// Lines after the first are not looked at, and an item that writes nothing gives an empty string
// instead of an index into an empty list.
std::string FirstLine(CICSLineItem& item) {
    ICSLines lines;
    item.SaveToStrings(lines);
    return lines.empty() ? std::string() : lines[0];
}

class IcsTypedPropertyTest : public testing::Test {
protected:
    // Paris is an hour ahead of UTC in winter, so a floating time mistaken for UTC shows up as a
    // wrong instant; with a local zone of UTC the two readings would agree.
    IcsTypedPropertyTest() { environment.Set("TZ", "Europe/Paris"); }
    ScopedEnvironment environment;
};

TEST_F(IcsTypedPropertyTest, DurationsReadAndWrite) {
    struct Case {
        const char* text;
        std::int64_t seconds;
        const char* written;
    };
    // P1DT2H is 86400 + 7200 = 93600 seconds. On rewriting, 1209600 seconds are exactly two weeks
    // and become P2W, while 691200 are eight days, no whole number of weeks, and stay P8D. A
    // leading plus is dropped and lower case is raised.
    const Case cases[] = {
        {"-PT15M", -900, "-PT15M"},   {"P1DT2H", 93600, "P1DT2H"}, {"P2W", 1209600, "P2W"},
        {"P8D", 691200, "P8D"},       {"PT1H1M1S", 3661, "PT1H1M1S"}, {"P1D", 86400, "P1D"},
        {"+PT5M", 300, "PT5M"},       {"15M", 0, "P"},             {"pt10m", 600, "PT10M"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        auto duration = Loaded<CICSPropertyDURATION>(std::string("DURATION;X-A=1:") + c.text);
        EXPECT_EQ(duration->GetDuration(), c.seconds);
        // Another program's text goes back as it came until it is changed.
        EXPECT_EQ(FirstLine(*duration), std::string("DURATION;X-A=1:") + c.text);
        // Storing the same number still marks the property as changed, so the text is rebuilt from
        // the seconds and the X-A parameter goes with the old text.
        duration->SetDuration(duration->GetDuration());
        EXPECT_EQ(FirstLine(*duration), std::string("DURATION:") + c.written);
    }
}

TEST_F(IcsTypedPropertyTest, DatesAndTimesReadInTheirZone) {
    struct Case {
        const char* line;
        const char* utc; // the instant, as "date -u" would write it
    };
    // In January a floating 10:00 in Paris is 09:00Z, and a bare date starts at 23:00Z the day
    // before. New York is five hours behind UTC in January and four in July, hence 15:00Z and
    // 14:00Z for the same 10:00. A TZID that IsKnownTimeZone turns down falls back to local time.
    const Case cases[] = {
        {"DTSTART:20240115T100000Z", "2024-01-15T10:00:00Z"},
        {"DTSTART:20240115T100000", "2024-01-15T09:00:00Z"},
        {"DTSTART;VALUE=DATE:20240115", "2024-01-14T23:00:00Z"},
        {"DTSTART:20240115", "2024-01-14T23:00:00Z"},
        {"DTSTART;TZID=America/New_York:20240115T100000", "2024-01-15T15:00:00Z"},
        {"DTSTART;TZID=\"America/New_York\":20240715T100000", "2024-07-15T14:00:00Z"},
        {"DTSTART;TZID=Unknown Zone:20240115T100000", "2024-01-15T09:00:00Z"},
        {"DTSTART;TZID=../../etc/passwd:20240115T100000", "2024-01-15T09:00:00Z"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        auto start = Loaded<CICSPropertyDTSTART>(c.line);
        EXPECT_EQ(TimeISO8601ToStrUTC(start->GetDateTime()), c.utc);
    }

    auto zoned = Loaded<CICSPropertyDTSTART>("DTSTART;TZID=America/New_York:20240115T100000");
    // The new instant is 16:00Z; it must come out as 11:00 with the TZID still there, neither in
    // UTC nor in Paris time.
    zoned->SetDateTime(zoned->GetDateTime() + 3600, true);
    EXPECT_EQ(FirstLine(*zoned), "DTSTART;TZID=America/New_York:20240115T110000");

    CICSPropertyDTSTART date;
    date.SetDateTime(ParseIsoDateTime("20240115T100000"), false);
    EXPECT_EQ(FirstLine(date), "DTSTART;VALUE=DATE:20240115");
    EXPECT_EQ(date.HasOnlyDate(), 1);
}

TEST_F(IcsTypedPropertyTest, TriggersKeepTheirForm) {
    // The value is minus 5 * 60 seconds. RELATED=END has no getter here, so only the written line
    // shows that it was kept.
    auto relative = Loaded<CICSPropertyTRIGGER>("TRIGGER;RELATED=END:-PT5M");
    EXPECT_EQ(relative->IsDuration(), 1);
    EXPECT_EQ(relative->GetDuration(), -300);
    EXPECT_EQ(FirstLine(*relative), "TRIGGER;RELATED=END:-PT5M");

    auto absolute = Loaded<CICSPropertyTRIGGER>("TRIGGER;VALUE=DATE-TIME:20240115T090000Z");
    EXPECT_EQ(absolute->IsDateTime(), 1);
    EXPECT_EQ(TimeISO8601ToStrUTC(absolute->GetDateTime()), "2024-01-15T09:00:00Z");
    EXPECT_EQ(FirstLine(*absolute), "TRIGGER;VALUE=DATE-TIME:20240115T090000Z");
}

TEST_F(IcsTypedPropertyTest, ExceptionDatesAreListed) {
    auto dates = Loaded<CICSPropertyEXDATE>("EXDATE:20240101T100000Z,20240108T100000Z,20240115");
    EXPECT_EQ(dates->GetCount(), 3);
    // Index 3 is one past the last of three entries and has to give 0.
    EXPECT_EQ(dates->GetDateTime(3), 0);
    EXPECT_EQ(TimeISO8601ToStrUTC(dates->GetDateTime(1)), "2024-01-08T10:00:00Z");
    // The new entry goes to the end in UTC form, and the bare date before it keeps its own form.
    dates->AddDateTime(ParseIsoDateTime("20240122T100000Z"));
    EXPECT_EQ(FirstLine(*dates), "EXDATE:20240101T100000Z,20240108T100000Z,20240115,20240122T100000Z");
}

TEST_F(IcsTypedPropertyTest, RecurrenceRulesRoundTrip) {
    const char* const rules[] = {
        "RRULE:FREQ=WEEKLY;COUNT=10;BYDAY=MO,WE",
        "RRULE:FREQ=MONTHLY;UNTIL=20241231T230000Z;INTERVAL=2;BYDAY=-1FR",
        "RRULE:FREQ=YEARLY;BYMONTHDAY=1;BYMONTH=1",
        "RRULE:FREQ=MONTHLY;BYDAY=MO,TU,WE,TH,FR;BYSETPOS=-1;WKST=SU",
        "RRULE:FREQ=DAILY;UNTIL=20240105",
    };
    // Among these are lower-case names, unknown parts and a vCalendar 1.0 rule, details that a
    // rule rebuilt from its parsed fields would lose.
    for (const char* rule : {"RRULE:FREQ=HOURLY;INTERVAL=4;COUNT=6", "RRULE:FREQ=YEARLY",
                             "RRULE;X-P=1:freq=weekly;byday=MO;X-OTHER=2", "RRULE:MP3 2- FR #17",
                             "RRULE:FREQ=YEARLY;COUNT=2;UNKNOWN=1"}) {
        SCOPED_TRACE(rule);
        EXPECT_EQ(FirstLine(*Loaded<CICSPropertyRRULE>(rule)), rule) << "kept as it was read";
    }
    for (const char* rule : rules) {
        ScopedEnvironment elsewhere;
        auto loaded = Loaded<CICSPropertyRRULE>(rule);
        // The zone changes between reading and writing, so an UNTIL that depended on local time at
        // the moment of saving could come out different.
        elsewhere.Set("TZ", "America/Los_Angeles");
        EXPECT_EQ(FirstLine(*loaded), rule);
    }
    auto weekly = Loaded<CICSPropertyRRULE>("RRULE:FREQ=WEEKLY;COUNT=10;BYDAY=MO,WE");
    EXPECT_EQ(weekly->GetFrequency(), 4);
    EXPECT_EQ(weekly->GetCount(), 10);
    EXPECT_EQ(weekly->IsCountSelected(), 1);
    EXPECT_EQ(weekly->GetDaysA(), "MO,WE");
    // An unknown word reads as 1, not as the field's initial 3, so GetFrequency alone does not
    // reveal it; IsUnderstood does.
    EXPECT_EQ(Loaded<CICSPropertyRRULE>("RRULE:FREQ=FORTNIGHTLY")->GetFrequency(), 1);

    // A date alone ends the rule after that day, not at its first second.
    auto dated = Loaded<CICSPropertyRRULE>("RRULE:FREQ=DAILY;UNTIL=20240105");
    // The last second of 5 January in Paris, 23:59:59, is 22:59:59Z.
    EXPECT_EQ(TimeISO8601ToStrUTC(dated->GetUntil()), "2024-01-05T22:59:59Z");

    // 10:00 in Paris is written as 09:00Z, and UNTIL takes the place of COUNT=10: RFC 5545 does
    // not allow both in one rule. SetCount below swaps them back and must also clear the stored
    // end.
    weekly->SetUntil(ParseIsoDateTime("20240301T100000"));
    EXPECT_EQ(FirstLine(*weekly), "RRULE:FREQ=WEEKLY;UNTIL=20240301T090000Z;BYDAY=MO,WE");
    weekly->SetCount(3);
    EXPECT_EQ(weekly->GetUntil(), 0);
    EXPECT_EQ(FirstLine(*weekly), "RRULE:FREQ=WEEKLY;COUNT=3;BYDAY=MO,WE");
}

TEST_F(IcsTypedPropertyTest, TextIsHeldUnescaped) {
    auto description = Loaded<CICSPropertyDESCRIPTION>(
        "DESCRIPTION;LANGUAGE=fr;ALTREP=\"cid:x@y\":a\\nb\\, c");
    EXPECT_EQ(description->GetValue(), u"a\nb, c");
    EXPECT_EQ(description->GetAlternate(), u"cid:x@y");
    const std::string once = FirstLine(*description);
    EXPECT_EQ(once, "DESCRIPTION;LANGUAGE=fr;ALTREP=\"cid:x@y\":a\\nb\\, c");
    // A second write must match the first, which would fail if saving escaped the held text in
    // place.
    EXPECT_EQ(FirstLine(*description), once);

    CICSPropertyACTION action;
    EXPECT_EQ(FirstLine(action), "ACTION:DISPLAY");
    action.ToggleEmail();
    EXPECT_EQ(action.GetActionType(), 2);
}

// Texts go back as they came while they read the same, whether their
// escapes are the ones escaping makes or another writer's; a changed one is
// escaped anew.
TEST_F(IcsTypedPropertyTest, TextsGoBackWithTheirOwnEscapes) {
    // Backslashes are doubled for C++, so "\\n" here is the two-character escape in the file.
    // Unknown escapes and a backslash at the end are read literally, and \N reads like \n.
    const struct {
        const char* value;
        const char16_t* read;
    } cases[] = {
        {"plain", u"plain"},
        {"a\\,b\\;c\\\\d\\ne\\tf\\rg", u"a,b;c\\d\ne\tf\rg"},
        {"a bare, comma", u"a bare, comma"},
        {"bare;semicolon", u"bare;semicolon"},
        {"upper \\N escape", u"upper \n escape"},
        {"unknown \\q escape", u"unknown \\q escape"},
        {"a backslash at the end\\", u"a backslash at the end\\"},
        {"a\ttab", u"a\ttab"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        auto summary = Loaded<CICSPropertySUMMARY>(std::string("SUMMARY:") + c.value);
        EXPECT_EQ(summary->GetValue(), c.read);
        EXPECT_EQ(FirstLine(*summary), std::string("SUMMARY:") + c.value);
        // The added comma makes the text differ from what was read, so all of it is escaped again
        // and ends in a backslash and a comma. Loading that result shows that the new escapes
        // still give the same text.
        summary->SetValue(summary->GetValue() + u",");
        const std::string changed = FirstLine(*summary);
        EXPECT_EQ(changed.substr(changed.size() - 2), "\\,");
        EXPECT_EQ(Loaded<CICSPropertySUMMARY>(changed)->GetValue(), std::u16string(c.read) + u",");
    }
}

TEST_F(IcsTypedPropertyTest, AttendeesKeepWhatTheyDoNotModel) {
    struct Case {
        const char* line;
        const char* written;
    };
    // Attendee lines are normalized even when nothing was set: REQ_PARTICIPANT gets its hyphen,
    // PARTSTAT goes to upper case, and CN moves ahead of ROLE. X-NUM-GUESTS and EMAIL follow the
    // known parameters in the order read, while a ROLE of unknown value is left out.
    const Case cases[] = {
        {"ATTENDEE:MAILTO:ann@example.com", "ATTENDEE:MAILTO:ann@example.com"},
        {"ATTENDEE;ROLE=REQ_PARTICIPANT;cn=ann:MAILTO:ann@example.com",
         "ATTENDEE;CN=ann;ROLE=REQ-PARTICIPANT:MAILTO:ann@example.com"},
        {"ATTENDEE;CN=\"Smith, Ann\";PARTSTAT=accepted;RSVP=TRUE;X-NUM-GUESTS=2;EMAIL=a@b.c:"
         "mailto:a@b.c",
         "ATTENDEE;CN=\"Smith, Ann\";RSVP=TRUE;PARTSTAT=ACCEPTED;X-NUM-GUESTS=2;EMAIL=a@b.c:"
         "mailto:a@b.c"},
        {"ATTENDEE;ROLE=BOSS:x", "ATTENDEE:x"},
    };
    for (const Case& c : cases) {
        auto attendee = Loaded<CICSPropertyATTENDEE>(c.line);
        EXPECT_EQ(FirstLine(*attendee), c.written);
    }
    // Pins the numbers the getters return for CHAIR and ROOM, so renumbering either one fails
    // here.
    auto chair = Loaded<CICSPropertyATTENDEE>("ATTENDEE;ROLE=CHAIR;CUTYPE=ROOM:x");
    EXPECT_EQ(chair->GetRole(), 1);
    EXPECT_EQ(chair->GetCalendarUserType(), 4);
}

TEST_F(IcsTypedPropertyTest, AttachmentsAndNumbers) {
    CICSPropertyATTACH attach;
    attach.SetFormatType(u"image/png");
    // Setting the data is enough to bring in ENCODING and VALUE=BINARY, and such an attachment
    // reports an empty URL.
    attach.SetBinaryData("aGVsbG8=");
    EXPECT_EQ(FirstLine(attach), "ATTACH;FMTTYPE=image/png;ENCODING=BASE64;VALUE=BINARY:aGVsbG8=");
    EXPECT_EQ(attach.GetURL(), "");
    auto url = Loaded<CICSPropertyATTACH>("ATTACH;X-LABEL=plan:http://host/plan.pdf");
    EXPECT_EQ(url->GetURL(), "http://host/plan.pdf");
    EXPECT_EQ(FirstLine(*url), "ATTACH;X-LABEL=plan:http://host/plan.pdf");

    // Text that is not a number reads as priority 0.
    EXPECT_EQ(Loaded<CICSPropertyPRIORITY>("PRIORITY:high")->GetPriority(), 0);
    EXPECT_EQ(Loaded<CICSPropertyREPEAT>("REPEAT:4")->GetRepeat(), 4);
    auto sequence = Loaded<CICSPropertySEQUENCE>("SEQUENCE:7");
    sequence->SetNumber(8);
    EXPECT_EQ(FirstLine(*sequence), "SEQUENCE:8");
}

} // namespace
