/*
 * Reads and writes the time side of calendar items: dates with their zones, durations, alarm
 * triggers, exception dates and recurrence rules. Times are 64-bit counts of seconds, and
 * ReadDateTime is the common way from text to time for start and exception dates. Most classes
 * remember whether they were changed and, if not, write their line as it was read. A trigger
 * borrows the duration parser and a start-date object for its two forms. Recurrence rules come in
 * two notations, which are read into the same members; a changed rule is written in the iCalendar
 * one.
 */
#include "tessaro/adaptors/icalendar/ics_time_properties.h"

#include "tessaro/toolbox/time_zone.h"
#include "tessaro/toolbox/conversions.h"
#include "tessaro/toolbox/iso8601.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <limits>

namespace {

constexpr std::int64_t kSecondsPerDay = 86400;

// A date or date-time text as a time: UTC with a final "Z", else wall-clock
// time in the zone when the zone database knows it, else local time.
std::int64_t ReadDateTime(std::string text, const std::string& tzid,
                          const std::shared_ptr<const TimeZoneRules>& fileZone) {
    // A date alone means midnight: "20240310" becomes "20240310T000000" and is then read like a
    // date-time.
    if (text.find('T') == std::string::npos)
        text += "T000000";
    // Rules passed in by the caller come before a zone of the same name in the database. A final
    // "Z" bypasses both.
    if (!text.empty() && text.back() != 'Z' && fileZone)
        return ParseDateTimeInZone(text, *fileZone);
    if (!text.empty() && text.back() != 'Z' && IsKnownTimeZone(tzid))
        return ParseDateTimeInZone(text, tzid);
    // The common "YYYYMMDDThhmmss[Z]" without the general parser's scans.
    if (text.size() == 16 && text.back() == 'Z') {
        // "20240310T120000Z" has 16 characters; the first 15 are read as wall-clock time in UTC. A
        // result of 0 isn't trusted as a time and goes on to the general parser.
        if (const std::int64_t time = ParseDateTimeInZone(text.substr(0, 15), *UtcTimeZone()); time != 0)
            return time;
    } else if (text.size() == 15 && tzid.empty()) {
        // The text is first read as if it were UTC, which gives the wall-clock seconds, and then
        // shifted by the local offset. A zone name the database doesn't know skips this shortcut.
        if (const std::int64_t wallClock = ParseDateTimeInZone(text, *UtcTimeZone()); wallClock != 0)
            return LocalWallClockToUtc(wallClock);
    }
    return ParseIsoDateTime(text);
}

// "YYYYMMDDThhmmssZ".
std::string BasicUtc(std::int64_t time) {
    // A text such as "2024-03-10T12:00:00Z" loses its dashes and colons and becomes
    // "20240310T120000Z".
    std::string text = TimeISO8601ToStrUTC(time);
    std::string basic;
    for (char c : text) {
        if (c != '-' && c != ':')
            basic += c;
    }
    return basic;
}

// A rule's number; one beyond the range of int is held at its end (atoi
// leaves an out-of-range number undefined).
int RuleNumber(const std::string& text) {
    // Text without a leading number gives 0, and "99999999999" gives 2147483647.
    const long long value = std::strtoll(text.c_str(), nullptr, 10);
    return static_cast<int>(std::clamp<long long>(value, std::numeric_limits<int>::min(),
                                                  std::numeric_limits<int>::max()));
}

// The position is the value of frequency_, from 0 for SECONDLY to 6 for YEARLY. ReadVCalendarRule
// uses these positions as plain numbers, so the order must stay.
const std::array<const char*, 7> kFrequencies = {"SECONDLY", "MINUTELY", "HOURLY", "DAILY",
                                                 "WEEKLY",   "MONTHLY",  "YEARLY"};

// The parts of a rule that are lists (and WKST), in the order of the rule's lists.
constexpr std::array<std::string_view, 10> kListNames = {
    "BYSECOND",  "BYMINUTE", "BYHOUR",  "BYDAY",    "BYMONTHDAY",
    "BYYEARDAY", "BYWEEKNO", "BYMONTH", "BYSETPOS", "WKST"};

} // namespace

// ---- date-time family

int CICSPropertyDTSTART::LoadIndirect(int& pIterator, const ICSLines& pLines) {
    const int result = CICSProperty::LoadIndirect(pIterator, pLines);
    zones_ = {};
    zones_.Set(kZone, GetParam("TZID"));
    // Only the VALUE parameter decides this; the text of the value isn't looked at.
    hasTime_ = ToUpperA(GetParam("VALUE")) != "DATE";
    read_ = true;
    // The zone and date flag as read are kept beside the current ones, so the save can tell
    // whether either has changed.
    zones_.Set(kReadZone, zones_[kZone]);
    readHasTime_ = hasTime_;
    return result;
}

void CICSPropertyDTSTART::SaveToStrings(ICSLines& out) {
    // Parameters are rebuilt only for a new property or after a change of zone or kind. Otherwise
    // the ones that were read stay as they are, including an explicit VALUE=DATE-TIME.
    if (!read_ || zones_[kZone] != zones_[kReadZone] || hasTime_ != readHasTime_)
        ReplaceModelledParameters({{"VALUE", hasTime_ ? "" : "DATE"}, {"TZID", zones_[kZone]}},
                                  {"VALUE", "TZID"});
    CICSProperty::SaveToStrings(out);
}

// Writes the time as wall-clock text, in the first zone available: the rules attached to the
// property, then the named zone if the database knows it, then local time. This is the order
// ReadDateTime follows, so the text reads back in the same zone.
void CICSPropertyDTSTART::SetDateTime(std::int64_t time, bool withTime) {
    hasTime_ = withTime;
    const std::string text = fileZone_                   ? FormatDateTimeInZone(time, *fileZone_)
                             : IsKnownTimeZone(zones_[kZone]) ? FormatDateTimeInZone(time, zones_[kZone])
                                                          : TimeISO8601ToStrLocal(time);
    value_ = withTime ? text : text.substr(0, 8);
}

// Parsed anew at each call, so it follows later changes of the text or the zone.
std::int64_t CICSPropertyDTSTART::GetDateTime() const { return ReadDateTime(value_, zones_[kZone], fileZone_); }

// A final "Z" in the value wins over the attached rules and the TZID, as in ReadDateTime. Null
// means that no zone was named.
std::shared_ptr<const TimeZoneRules> CICSPropertyDTSTART::GetZone() const {
    if (!value_.empty() && value_.back() == 'Z')
        return UtcTimeZone();
    if (fileZone_)
        return fileZone_;
    return zones_[kZone].empty() ? nullptr : TimeZoneNamed(zones_[kZone]);
}

// Changes the name only; the wall-clock text stays and may then mean another moment. To keep a
// moment, set the zone first and call SetDateTime after it.
void CICSPropertyDTSTART::UseTimeZone(const std::u16string& name) { zones_.Set(kZone, Utf8Text(name)); }

std::u16string CICSPropertyDTSTART::GetTimeZone() const { return WideText(zones_[kZone]); }

// ---- durations

std::int64_t CICSPropertyDURATION::GetDurationValue(const std::string& input) {
    std::string text = input;
    if (!text.empty() && text.front() == '+')
        text.erase(0, 1);
    const bool negative = !text.empty() && text.front() == '-';
    if (text.find('P') == std::string::npos)
        return 0;
    // A scan pattern is assembled from just the units that occur in the text. "-P1DT2H30M" gives
    // the pattern "-P%dDT%dH%dM" and the values 1, 2 and 30, thus 86400 + 7200 + 1800 = 95400,
    // returned as -95400.
    std::string pattern = negative ? "-P" : "P";
    std::array<int*, 5> fields{};
    // Zeroed, so a unit that is absent or that the scan doesn't reach adds nothing.
    std::array<int, 5> values{};
    std::size_t count = 0;
    const auto add = [&](const char* piece, int field) {
        pattern += piece;
        fields[count++] = &values[static_cast<std::size_t>(field)];
    };
    if (text.find('W') != std::string::npos)
        add("%dW", 0);
    if (text.find('D') != std::string::npos)
        add("%dD", 1);
    // Hours, minutes and seconds are looked for only when there is a "T", which has to come before
    // them in the pattern as it does in the text.
    if (text.find('T') != std::string::npos) {
        pattern += "T";
        if (text.find('H') != std::string::npos)
            add("%dH", 2);
        if (text.find('M') != std::string::npos)
            add("%dM", 3);
        if (text.find('S') != std::string::npos)
            add("%dS", 4);
    }
    // The scan call is given five pointers whatever the pattern asks for; the unused places point
    // here instead of being null.
    int scratch = 0;
    for (std::size_t i = count; i < fields.size(); ++i)
        fields[i] = &scratch;
    std::sscanf(text.c_str(), pattern.c_str(), fields[0], fields[1], fields[2], fields[3],
                fields[4]);
    // Widened before multiplying, as a large number of weeks would overflow an int.
    const std::int64_t seconds = std::int64_t{values[0]} * 604800 +
                                 std::int64_t{values[1]} * kSecondsPerDay +
                                 std::int64_t{values[2]} * 3600 + std::int64_t{values[3]} * 60 +
                                 values[4];
    return negative ? -seconds : seconds;
}

std::string CICSPropertyDURATION::FormatTimeToString(std::int64_t seconds) {
    std::string text = seconds < 0 ? "-P" : "P";
    std::int64_t rest = std::llabs(seconds);
    // Whole weeks are written as weeks alone: 1209600 becomes "P2W", whereas 691200, eight days,
    // becomes "P8D".
    if (rest != 0 && rest % 604800 == 0)
        return text + std::to_string(rest / 604800) + "W";
    // From here each unit takes its share and leaves the remainder: 95400 gives "1D" with 9000
    // left, then "2H" with 1800 left, then "30M", for "P1DT2H30M".
    if (rest >= kSecondsPerDay) {
        text += std::to_string(rest / kSecondsPerDay) + "D";
        rest %= kSecondsPerDay;
    }
    // Whole days end here, so no "T" is left without a time behind it.
    if (rest == 0)
        return text;
    text += "T";
    if (rest >= 3600) {
        text += std::to_string(rest / 3600) + "H";
        rest %= 3600;
    }
    if (rest >= 60) {
        text += std::to_string(rest / 60) + "M";
        rest %= 60;
    }
    if (rest > 0)
        text += std::to_string(rest) + "S";
    return text;
}

int CICSPropertyDURATION::LoadIndirect(int& pIterator, const ICSLines& pLines) {
    const int result = CICSProperty::LoadIndirect(pIterator, pLines);
    duration_ = GetDurationValue(ToUpperA(value_));
    changed_ = false;
    return result;
}

void CICSPropertyDURATION::SaveToStrings(ICSLines& out) {
    // An untouched duration keeps its spelling: "PT60M" isn't turned into "PT1H".
    if (!changed_) {
        CICSProperty::SaveToStrings(out);
        return;
    }
    parameters_.clear();
    value_ = FormatTimeToString(duration_);
    CICSProperty::SaveToStrings(out);
}

// ---- alarm triggers

int CICSPropertyTRIGGER::LoadIndirect(int& pIterator, const ICSLines& pLines) {
    const int result = CICSProperty::LoadIndirect(pIterator, pLines);
    changed_ = false;
    // A duration is the default; only an explicit VALUE=DATE-TIME makes the trigger a fixed
    // moment.
    isDuration_ = ToUpperA(GetParam("VALUE")) != "DATE-TIME";
    if (isDuration_) {
        duration_ = CICSPropertyDURATION::GetDurationValue(ToUpperA(value_));
        return result;
    }
    // The start-date object supplies the zone handling for the fixed moment. It gets the text and
    // zone directly, without a load of its own.
    DateTime().SetValueText(ToUpperA(value_));
    DateTime().UseTimeZone(WideText(GetParam("TZID")));
    return result;
}

// Created on first use, so triggers that hold a duration don't carry a date object.
CICSPropertyDTSTART& CICSPropertyTRIGGER::DateTime() {
    if (!dateTime_)
        dateTime_ = std::make_unique<CICSPropertyDTSTART>("TRIGGER");
    return *dateTime_;
}

void CICSPropertyTRIGGER::SaveToStrings(ICSLines& out) {
    if (!changed_) {
        CICSProperty::SaveToStrings(out);
        return;
    }
    if (isDuration_) {
        // Only VALUE and TZID are named for removal, as they belong to the fixed form; parameters_
        // isn't cleared as it is for a changed DURATION.
        ReplaceModelledParameters({}, {"VALUE", "TZID"});
        value_ = CICSPropertyDURATION::FormatTimeToString(duration_);
    } else {
        // VALUE has to be written for this form, since LoadIndirect takes a trigger without it for
        // a duration.
        ReplaceModelledParameters({{"VALUE", "DATE-TIME"}, {"TZID", DateTime().GetTimeZoneA()}},
                                  {"VALUE", "TZID"});
        value_ = DateTime().GetValueText();
    }
    CICSProperty::SaveToStrings(out);
}

void CICSPropertyTRIGGER::SetDuration(std::int64_t seconds) {
    isDuration_ = true;
    changed_ = true;
    duration_ = seconds;
}

void CICSPropertyTRIGGER::SetDateTime(std::int64_t time) {
    isDuration_ = false;
    changed_ = true;
    // Formatted in whatever zone the date object already has, for instance the TZID of the loaded
    // trigger; the save then writes that same zone.
    DateTime().SetDateTime(time, true);
}

// ---- exception dates

// vCalendar 1.0 lists its dates with semicolons, iCalendar with commas (a
// semicolon cannot be part of a date): the list goes back as it came.
int CICSPropertyEXDATE::LoadIndirect(int& pIterator, const ICSLines& pLines) {
    const int result = CICSProperty::LoadIndirect(pIterator, pLines);
    dates_.clear();
    const std::size_t first = value_.find_first_of(",;");
    // The first separator found stands for the whole list; a single date leaves '\0', and the
    // choice waits until the save.
    separator_ = first == std::string::npos ? '\0' : value_[first];
    std::size_t start = 0;
    // "20240101,20240108" gives two entries. A separator at the very end adds no empty entry,
    // since start then equals the size and the loop stops.
    while (start < value_.size()) {
        const std::size_t end = value_.find_first_of(",;", start);
        if (end == std::string::npos) {
            dates_.push_back(value_.substr(start));
            break;
        }
        dates_.push_back(value_.substr(start, end - start));
        start = end + 1;
    }
    return result;
}

void CICSPropertyEXDATE::SaveToStrings(ICSLines& out) {
    // The value is built again from dates_, which is what AddDateTime extends.
    value_.clear();
    // A list that came without one takes its version's separator.
    const char separator = separator_ != '\0' ? separator_ : WritesPlainTexts() ? ';' : ',';
    for (std::size_t i = 0; i < dates_.size(); ++i)
        value_ += (i == 0 ? std::string() : std::string(1, separator)) + dates_[i];
    CICSProperty::SaveToStrings(out);
}

std::int64_t CICSPropertyEXDATE::GetDateTime(int index) const {
    // An index outside the list gives 0 rather than an error, so callers should keep to GetCount.
    if (index < 0 || index >= GetCount())
        return 0;
    return ReadDateTime(dates_[static_cast<std::size_t>(index)], GetParam("TZID"), fileZone_);
}

// Stored in UTC with a final "Z", which makes ReadDateTime ignore the TZID of the line for this
// entry.
void CICSPropertyEXDATE::AddDateTime(std::int64_t time) { dates_.push_back(BasicUtc(time)); }

// ---- recurrence rules

void CICSPropertyRRULE::ReadUntil(const std::string& value) {
    // A date alone ends the rule after that whole day.
    const bool dateOnly = value.find('T') == std::string::npos;
    // "20240105" is read as midnight, and 86399 seconds are added to reach 23:59:59 of that day.
    until_ = dateOnly ? ParseIsoDateTime(value + "T000000") + kSecondsPerDay - 1
                      : ParseIsoDateTime(value);
    // The original text is kept so that changing another part of the rule doesn't turn a plain
    // date into a date-time at the save.
    untilAsRead_ = value;
    untilSelected_ = true;
    // A rule ends by date or by count, not both; whichever is read or set last replaces the other.
    count_ = 0;
}

// Takes NAME=VALUE parts in any order. "FREQ=WEEKLY;INTERVAL=2;BYDAY=MO,WE" sets frequency_ to 4,
// interval_ to 2 and the BYDAY list to "MO,WE". List values are stored as text without a check.
void CICSPropertyRRULE::ReadRfcRule(const std::string& text) {
    std::string rest = text;
    bool frequencySeen = false;
    while (!rest.empty()) {
        const std::string part = NextTokenA(rest, ";");
        const std::size_t equals = part.find('=');
        const std::string name = ToUpperA(part.substr(0, equals));
        const std::string value = equals == std::string::npos ? std::string() : part.substr(equals + 1);
        const auto list = std::find(kListNames.begin(), kListNames.end(), name);
        if (list != kListNames.end()) {
            // The position in kListNames is used directly as the slot in lists_, so the names must
            // stay in step with the list constants of the class.
            lists_.Set(static_cast<std::size_t>(list - kListNames.begin()), value);
        } else if (name == "UNTIL") {
            ReadUntil(value);
        } else if (name == "COUNT") {
            untilSelected_ = false;
            until_ = 0;
            untilAsRead_.clear();
            count_ = RuleNumber(value);
        } else if (name == "INTERVAL") {
            interval_ = RuleNumber(value);
        } else if (name == "FREQ") {
            const auto known = std::find(kFrequencies.begin(), kFrequencies.end(), ToUpperA(value));
            frequencySeen = known != kFrequencies.end();
            // An unknown frequency is held as 1, but understood_ becomes false below, so check
            // that before relying on the number.
            frequency_ = frequencySeen ? static_cast<int>(known - kFrequencies.begin()) : 1;
        } else if (!name.starts_with("X-") && !part.empty()) {
            // An unknown part could restrict the rule in ways not modelled here, so the rule
            // counts as not understood. Parts starting with "X-" and empty parts, as after a final
            // semicolon, are let through.
            understood_ = false;
        }
    }
    understood_ = understood_ && frequencySeen;
}

namespace {

// "2-" is the second from the end, "3+" or "3" the third.
bool VCalendarOrdinal(const std::string& word, std::string& ordinal) {
    // At most three characters, the first a digit: "15", "2-" and "366" pass, while a time of day
    // such as "0900" is refused.
    if (word.empty() || word.size() > 3 || word[0] < '0' || word[0] > '9')
        return false;
    const char sign = word.back();
    const std::string digits = (sign == '+' || sign == '-') ? word.substr(0, word.size() - 1) : word;
    if (digits.empty() || digits.find_first_not_of("0123456789") != std::string::npos)
        return false;
    // The trailing minus moves to the front, as iCalendar writes it: "2-" becomes "-2". The output
    // is left untouched when the word is refused.
    ordinal = (sign == '-' ? "-" : "") + digits;
    return true;
}

bool IsDayCode(const std::string& word) {
    static constexpr std::array<const char*, 7> kDays = {"SU", "MO", "TU", "WE", "TH", "FR", "SA"};
    return std::find(kDays.begin(), kDays.end(), word) != kDays.end();
}

// Appends with a comma only when something is there already: "" and "MO" give "MO", then "WE"
// gives "MO,WE". Repeated items are kept.
std::string WithListItem(std::string list, const std::string& item) {
    return list + (list.empty() ? "" : ",") + item;
}

} // namespace

// Reads the vCalendar 1.0 form, such as "W2 MO WE #10": every second week on Monday and Wednesday,
// ten times. It returns false at the first word that doesn't fit, when some members may already be
// set; LoadIndirect clears up after that.
bool CICSPropertyRRULE::ReadVCalendarRule(const std::string& text) {
    std::vector<std::string> words;
    std::string rest = ToUpperA(text);
    while (!rest.empty()) {
        const std::string word = NextTokenA(rest, " ");
        if (!word.empty())
            words.push_back(word);
    }
    if (words.empty())
        return false;
    const std::string& head = words.front();
    const std::size_t digits = head.find_first_of("0123456789");
    // The first word must be letters followed by digits up to its end: "MP1" splits into the kind
    // "MP" and the interval 1.
    if (digits == std::string::npos || head.find_first_not_of("0123456789", digits) != std::string::npos)
        return false;
    const std::string kind = head.substr(0, digits);
    // The numbers are positions in kFrequencies. Two kinds may share one, so the modifiers below
    // are told apart by the kind and not by the frequency.
    const std::array<std::pair<const char*, int>, 6> kinds = {
        {{"D", 3}, {"W", 4}, {"MP", 5}, {"MD", 5}, {"YM", 6}, {"YD", 6}}};
    const auto known = std::find_if(kinds.begin(), kinds.end(),
                                    [&](const auto& entry) { return kind == entry.first; });
    if (known == kinds.end())
        return false;
    frequency_ = known->second;
    interval_ = RuleNumber(head.substr(digits));
    // Without an end the rule repeats twice.
    count_ = 2;
    untilSelected_ = false;
    // Ordinals wait here for the weekdays they apply to. "MP1 1+ 2+ MO TU" collects 1 and 2, then
    // adds "1MO,2MO" and "1TU,2TU" to the day list.
    std::vector<std::string> pendingOrdinals;
    bool dayOrdinalsUsed = true;
    for (std::size_t i = 1; i < words.size(); ++i) {
        const std::string& word = words[i];
        std::string ordinal;
        // A count is accepted only as the last word; anywhere else it falls through to the refusal
        // at the end of the chain.
        if (word.front() == '#' && i + 1 == words.size()) {
            count_ = RuleNumber(word.substr(1));
            continue;
        }
        // Eight or more characters of digits, "T" and "Z" in last place are the end date. Ordinals
        // have three at most, so the two can't be confused.
        if (i + 1 == words.size() && word.size() >= 8 && word.find_first_not_of("0123456789TZ") == std::string::npos) {
            ReadUntil(word);
            continue;
        }
        if (kind == "W" && IsDayCode(word)) {
            lists_.Set(kDays, WithListItem(lists_[kDays], word));
        } else if (kind == "MP" && VCalendarOrdinal(word, ordinal)) {
            // The first ordinal after a weekday opens a new group: in "1+ MO 2+ TU" the 1 is
            // dropped before the 2 is added, giving "1MO,2TU".
            if (dayOrdinalsUsed)
                pendingOrdinals.clear();
            pendingOrdinals.push_back(ordinal);
            dayOrdinalsUsed = false;
        } else if (kind == "MP" && IsDayCode(word) && !pendingOrdinals.empty()) {
            for (const std::string& pending : pendingOrdinals)
                lists_.Set(kDays, WithListItem(lists_[kDays], pending + word));
            dayOrdinalsUsed = true;
        } else if (kind == "MD" && word == "LD") {
            // "LD" is the last day of the month, which iCalendar writes as -1.
            lists_.Set(kMonthDays, WithListItem(lists_[kMonthDays], "-1"));
        } else if (kind == "MD" && VCalendarOrdinal(word, ordinal)) {
            lists_.Set(kMonthDays, WithListItem(lists_[kMonthDays], ordinal));
        } else if (kind == "YM" && VCalendarOrdinal(word, ordinal) && ordinal[0] != '-') {
            // Months can't be counted from the end, so a negative ordinal is refused here, unlike
            // for days.
            lists_.Set(kMonths, WithListItem(lists_[kMonths], ordinal));
        } else if (kind == "YD" && VCalendarOrdinal(word, ordinal)) {
            lists_.Set(kYearDays, WithListItem(lists_[kYearDays], ordinal));
        } else {
            return false;
        }
    }
    // "#0" repeats for ever.
    return true;
}

int CICSPropertyRRULE::LoadIndirect(int& pIterator, const ICSLines& pLines) {
    const int result = CICSProperty::LoadIndirect(pIterator, pLines);
    changed_ = false;
    understood_ = true;
    // An equals sign marks the iCalendar form; only a text without one is tried as vCalendar.
    if (value_.find('=') != std::string::npos || !ReadVCalendarRule(value_)) {
        if (value_.find('=') == std::string::npos) {
            // Neither form: nothing of it is taken for a rule of another kind.
            understood_ = false;
            frequency_ = -1;
            // These are the lists that ReadVCalendarRule can fill before it gives up halfway.
            // value_ keeps the text, so an unchanged rule is still written as read.
            for (const auto list : {kDays, kMonthDays, kMonths, kYearDays})
                lists_.Set(list, std::string());
            count_ = 0;
            untilSelected_ = false;
            return result;
        }
        ReadRfcRule(value_);
    }
    return result;
}

void CICSPropertyRRULE::SaveToStrings(ICSLines& out) {
    // An unchanged rule goes out in the notation it came in. After a change it is always written
    // in the iCalendar form, even if it was read as vCalendar.
    if (!changed_) {
        CICSProperty::SaveToStrings(out);
        return;
    }
    parameters_.clear();
    std::string rule = "FREQ=";
    if (frequency_ >= 0 && frequency_ < static_cast<int>(kFrequencies.size()))
        rule += kFrequencies[static_cast<std::size_t>(frequency_)];
    // The end as read is preferred to the one computed from until_, which for a plain date would
    // be the last second of the day.
    if (untilSelected_ && !untilAsRead_.empty())
        rule += ";UNTIL=" + untilAsRead_;
    else if (untilSelected_ && until_ != 0)
        rule += ";UNTIL=" + BasicUtc(until_);
    // A count of 0 writes no part, which leaves the rule without an end.
    if (!untilSelected_ && count_ > 0)
        rule += ";COUNT=" + std::to_string(count_);
    // An interval of 0 means that none was given, and the part is left out.
    if (interval_ != 0)
        rule += ";INTERVAL=" + std::to_string(interval_);
    // Lists follow the order of kListNames whatever the order was when read; an empty list is
    // skipped.
    for (std::size_t list = 0; list < kListNames.size(); ++list) {
        if (const std::string& text = lists_[list]; !text.empty())
            rule.append(1, ';').append(kListNames[list]).append(1, '=').append(text);
    }
    value_ = rule;
    CICSProperty::SaveToStrings(out);
}

void CICSPropertyRRULE::SetUntil(std::int64_t time) {
    until_ = time;
    // The text as read has to go, because SaveToStrings would otherwise prefer it to the new time.
    untilAsRead_.clear();
    count_ = 0;
    untilSelected_ = true;
    changed_ = true;
}

// Mirrors SetUntil: clears the end date and its text, so the count is the only end left.
void CICSPropertyRRULE::SetCount(int count) {
    until_ = 0;
    untilAsRead_.clear();
    count_ = count;
    untilSelected_ = false;
    changed_ = true;
}

// The list setters store the text as it will appear in the rule, so SetDays with "MO,WE" gives
// ";BYDAY=MO,WE" and an empty text removes the part. Each sets changed_, without which the save
// would write the old rule.
void CICSPropertyRRULE::SetSeconds(const std::u16string& text) { lists_.Set(kSeconds, Utf8Text(text)); changed_ = true; }
void CICSPropertyRRULE::SetMinutes(const std::u16string& text) { lists_.Set(kMinutes, Utf8Text(text)); changed_ = true; }
void CICSPropertyRRULE::SetHours(const std::u16string& text) { lists_.Set(kHours, Utf8Text(text)); changed_ = true; }
void CICSPropertyRRULE::SetDays(const std::u16string& text) { lists_.Set(kDays, Utf8Text(text)); changed_ = true; }
void CICSPropertyRRULE::SetYearDays(const std::u16string& text) { lists_.Set(kYearDays, Utf8Text(text)); changed_ = true; }
void CICSPropertyRRULE::SetWeeks(const std::u16string& text) { lists_.Set(kWeeks, Utf8Text(text)); changed_ = true; }
void CICSPropertyRRULE::SetMonths(const std::u16string& text) { lists_.Set(kMonths, Utf8Text(text)); changed_ = true; }
void CICSPropertyRRULE::SetMonthDays(const std::u16string& text) { lists_.Set(kMonthDays, Utf8Text(text)); changed_ = true; }
void CICSPropertyRRULE::SetTheSetPosList(const std::u16string& text) { lists_.Set(kSetPositions, Utf8Text(text)); changed_ = true; }
// Sets the WKST part, the day a week starts on; the weekdays on which the rule repeats belong to
// SetDays.
void CICSPropertyRRULE::SetWeekDays(const std::u16string& text) { lists_.Set(kWeekStart, Utf8Text(text)); changed_ = true; }
// The list getters return the iCalendar spelling even for a rule read as vCalendar, so "LD" comes
// back from GetMonthDays as "-1".
std::u16string CICSPropertyRRULE::GetSeconds() const { return WideText(lists_[kSeconds]); }
std::u16string CICSPropertyRRULE::GetMinutes() const { return WideText(lists_[kMinutes]); }
std::u16string CICSPropertyRRULE::GetHours() const { return WideText(lists_[kHours]); }
std::u16string CICSPropertyRRULE::GetDays() const { return WideText(lists_[kDays]); }
std::u16string CICSPropertyRRULE::GetYearDays() const { return WideText(lists_[kYearDays]); }
std::u16string CICSPropertyRRULE::GetWeeks() const { return WideText(lists_[kWeeks]); }
std::u16string CICSPropertyRRULE::GetMonths() const { return WideText(lists_[kMonths]); }
std::u16string CICSPropertyRRULE::GetMonthDays() const { return WideText(lists_[kMonthDays]); }
std::u16string CICSPropertyRRULE::GetTheSetPosList() const { return WideText(lists_[kSetPositions]); }
std::u16string CICSPropertyRRULE::GetWeekDays() const { return WideText(lists_[kWeekStart]); }
