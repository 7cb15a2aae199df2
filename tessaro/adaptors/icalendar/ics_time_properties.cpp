#include "tessaro/adaptors/icalendar/ics_time_properties.h"

#include "tessaro/adaptors/icalendar/ics_time_zone.h"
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
std::int64_t ReadDateTime(std::string text, const std::string& tzid) {
    if (text.find('T') == std::string::npos)
        text += "T000000";
    if (!text.empty() && text.back() != 'Z' && IsKnownTimeZone(tzid))
        return ParseDateTimeInZone(text, tzid);
    return ParseIsoDateTime(text);
}

// "YYYYMMDDThhmmssZ".
std::string BasicUtc(std::int64_t time) {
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
    const long long value = std::strtoll(text.c_str(), nullptr, 10);
    return static_cast<int>(std::clamp<long long>(value, std::numeric_limits<int>::min(),
                                                  std::numeric_limits<int>::max()));
}

const std::array<const char*, 7> kFrequencies = {"SECONDLY", "MINUTELY", "HOURLY", "DAILY",
                                                 "WEEKLY",   "MONTHLY",  "YEARLY"};

} // namespace

// ---- date-time family

int CICSPropertyDTSTART::LoadIndirect(int& pIterator, const ICSLines& pLines) {
    const int result = CICSProperty::LoadIndirect(pIterator, pLines);
    timeZone_ = GetParam("TZID");
    hasTime_ = ToUpperA(GetParam("VALUE")) != "DATE";
    return result;
}

void CICSPropertyDTSTART::SaveToStrings(ICSLines& out) {
    ReplaceModelledParameters({{"VALUE", hasTime_ ? "" : "DATE"}, {"TZID", timeZone_}},
                              {"VALUE", "TZID"});
    CICSProperty::SaveToStrings(out);
}

void CICSPropertyDTSTART::SetDateTime(std::int64_t time, bool withTime) {
    hasTime_ = withTime;
    const std::string text = IsKnownTimeZone(timeZone_) ? FormatDateTimeInZone(time, timeZone_)
                                                        : TimeISO8601ToStrLocal(time);
    value_ = withTime ? text : text.substr(0, 8);
}

std::int64_t CICSPropertyDTSTART::GetDateTime() const { return ReadDateTime(value_, timeZone_); }

void CICSPropertyDTSTART::UseTimeZone(const std::u16string& name) { timeZone_ = Utf8Text(name); }

std::u16string CICSPropertyDTSTART::GetTimeZone() const { return WideText(timeZone_); }

// ---- durations

std::int64_t CICSPropertyDURATION::GetDurationValue(const std::string& input) {
    std::string text = input;
    if (!text.empty() && text.front() == '+')
        text.erase(0, 1);
    const bool negative = !text.empty() && text.front() == '-';
    if (text.find('P') == std::string::npos)
        return 0;
    std::string pattern = negative ? "-P" : "P";
    std::array<int*, 5> fields{};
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
    if (text.find('T') != std::string::npos) {
        pattern += "T";
        if (text.find('H') != std::string::npos)
            add("%dH", 2);
        if (text.find('M') != std::string::npos)
            add("%dM", 3);
        if (text.find('S') != std::string::npos)
            add("%dS", 4);
    }
    int scratch = 0;
    for (std::size_t i = count; i < fields.size(); ++i)
        fields[i] = &scratch;
    std::sscanf(text.c_str(), pattern.c_str(), fields[0], fields[1], fields[2], fields[3],
                fields[4]);
    const std::int64_t seconds = std::int64_t{values[0]} * 604800 +
                                 std::int64_t{values[1]} * kSecondsPerDay +
                                 std::int64_t{values[2]} * 3600 + std::int64_t{values[3]} * 60 +
                                 values[4];
    return negative ? -seconds : seconds;
}

std::string CICSPropertyDURATION::FormatTimeToString(std::int64_t seconds) {
    std::string text = seconds < 0 ? "-P" : "P";
    std::int64_t rest = std::llabs(seconds);
    if (rest != 0 && rest % 604800 == 0)
        return text + std::to_string(rest / 604800) + "W";
    if (rest >= kSecondsPerDay) {
        text += std::to_string(rest / kSecondsPerDay) + "D";
        rest %= kSecondsPerDay;
    }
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
    value_ = ToUpperA(value_);
    duration_ = GetDurationValue(value_);
    return result;
}

void CICSPropertyDURATION::SaveToStrings(ICSLines& out) {
    parameters_.clear();
    value_ = FormatTimeToString(duration_);
    CICSProperty::SaveToStrings(out);
}

// ---- alarm triggers

int CICSPropertyTRIGGER::LoadIndirect(int& pIterator, const ICSLines& pLines) {
    const int result = CICSProperty::LoadIndirect(pIterator, pLines);
    value_ = ToUpperA(value_);
    isDuration_ = ToUpperA(GetParam("VALUE")) != "DATE-TIME";
    if (isDuration_) {
        duration_.SetDuration(CICSPropertyDURATION::GetDurationValue(value_));
        return result;
    }
    dateTime_.SetValueText(value_);
    dateTime_.UseTimeZone(WideText(GetParam("TZID")));
    return result;
}

void CICSPropertyTRIGGER::SaveToStrings(ICSLines& out) {
    if (isDuration_) {
        ReplaceModelledParameters({}, {"VALUE", "TZID"});
        value_ = CICSPropertyDURATION::FormatTimeToString(duration_.GetDuration());
    } else {
        ReplaceModelledParameters({{"VALUE", "DATE-TIME"}, {"TZID", dateTime_.GetTimeZoneA()}},
                                  {"VALUE", "TZID"});
        value_ = dateTime_.GetValueText();
    }
    CICSProperty::SaveToStrings(out);
}

void CICSPropertyTRIGGER::SetDuration(std::int64_t seconds) {
    isDuration_ = true;
    duration_.SetDuration(seconds);
}

void CICSPropertyTRIGGER::SetDateTime(std::int64_t time) {
    isDuration_ = false;
    dateTime_.SetDateTime(time, true);
}

// ---- exception dates

int CICSPropertyEXDATE::LoadIndirect(int& pIterator, const ICSLines& pLines) {
    const int result = CICSProperty::LoadIndirect(pIterator, pLines);
    dates_.clear();
    std::size_t start = 0;
    while (start < value_.size()) {
        const std::size_t comma = value_.find(',', start);
        if (comma == std::string::npos) {
            dates_.push_back(value_.substr(start));
            break;
        }
        dates_.push_back(value_.substr(start, comma - start));
        start = comma + 1;
    }
    return result;
}

void CICSPropertyEXDATE::SaveToStrings(ICSLines& out) {
    value_.clear();
    for (std::size_t i = 0; i < dates_.size(); ++i)
        value_ += (i == 0 ? "" : ",") + dates_[i];
    CICSProperty::SaveToStrings(out);
}

std::int64_t CICSPropertyEXDATE::GetDateTime(int index) const {
    if (index < 0 || index >= GetCount())
        return 0;
    return ReadDateTime(dates_[static_cast<std::size_t>(index)], GetParam("TZID"));
}

void CICSPropertyEXDATE::AddDateTime(std::int64_t time) { dates_.push_back(BasicUtc(time)); }

// ---- recurrence rules

int CICSPropertyRRULE::LoadIndirect(int& pIterator, const ICSLines& pLines) {
    const int result = CICSProperty::LoadIndirect(pIterator, pLines);
    std::string rest = value_;
    while (!rest.empty()) {
        const std::string part = NextTokenA(rest, ";");
        const std::size_t equals = part.find('=');
        const std::string value = equals == std::string::npos ? part : part.substr(equals + 1);
        const auto has = [&](const char* keyword) { return part.find(keyword) != std::string::npos; };
        if (has("UNTIL")) {
            // A date alone ends the rule after that whole day.
            const bool dateOnly = value.find('T') == std::string::npos;
            until_ = dateOnly ? ParseIsoDateTime(value + "T000000") + kSecondsPerDay - 1
                              : ParseIsoDateTime(value);
            untilAsRead_ = value;
            untilSelected_ = true;
            count_ = 0;
        } else if (has("COUNT")) {
            untilSelected_ = false;
            until_ = 0;
            untilAsRead_.clear();
            count_ = RuleNumber(value);
        } else if (has("INTERVAL")) {
            interval_ = RuleNumber(value);
        } else if (has("BYSECOND")) {
            seconds_ = value;
        } else if (has("BYMINUTE")) {
            minutes_ = value;
        } else if (has("BYHOUR")) {
            hours_ = value;
        } else if (has("BYDAY")) {
            days_ = value;
        } else if (has("BYMONTHDAY")) {
            monthDays_ = value;
        } else if (has("BYYEARDAY")) {
            yearDays_ = value;
        } else if (has("BYWEEKNO")) {
            weeks_ = value;
        } else if (has("BYMONTH")) {
            months_ = value;
        } else if (has("BYSETPOS")) {
            setPositions_ = value;
        } else if (has("WKST")) {
            weekStart_ = value;
        } else if (has("FREQ")) {
            frequency_ = 1;
            for (std::size_t i = 0; i < kFrequencies.size(); ++i) {
                if (value == kFrequencies[i])
                    frequency_ = static_cast<int>(i);
            }
        }
    }
    return result;
}

void CICSPropertyRRULE::SaveToStrings(ICSLines& out) {
    parameters_.clear();
    std::string rule = "FREQ=";
    if (frequency_ >= 0 && frequency_ < static_cast<int>(kFrequencies.size()))
        rule += kFrequencies[static_cast<std::size_t>(frequency_)];
    if (untilSelected_ && !untilAsRead_.empty())
        rule += ";UNTIL=" + untilAsRead_;
    else if (untilSelected_ && until_ != 0)
        rule += ";UNTIL=" + BasicUtc(until_);
    if (!untilSelected_ && count_ > 0)
        rule += ";COUNT=" + std::to_string(count_);
    if (interval_ != 0)
        rule += ";INTERVAL=" + std::to_string(interval_);
    const std::array<std::pair<const char*, const std::string*>, 10> lists = {{
        {";BYSECOND=", &seconds_}, {";BYMINUTE=", &minutes_}, {";BYHOUR=", &hours_},
        {";BYDAY=", &days_}, {";BYMONTHDAY=", &monthDays_}, {";BYYEARDAY=", &yearDays_},
        {";BYWEEKNO=", &weeks_}, {";BYMONTH=", &months_}, {";BYSETPOS=", &setPositions_},
        {";WKST=", &weekStart_},
    }};
    for (const auto& [keyword, text] : lists) {
        if (!text->empty())
            rule += keyword + *text;
    }
    value_ = rule;
    CICSProperty::SaveToStrings(out);
}

void CICSPropertyRRULE::SetUntil(std::int64_t time) {
    until_ = time;
    untilAsRead_.clear();
    count_ = 0;
    untilSelected_ = true;
}

void CICSPropertyRRULE::SetCount(int count) {
    until_ = 0;
    untilAsRead_.clear();
    count_ = count;
    untilSelected_ = false;
}

void CICSPropertyRRULE::SetSeconds(const std::u16string& text) { seconds_ = Utf8Text(text); }
void CICSPropertyRRULE::SetMinutes(const std::u16string& text) { minutes_ = Utf8Text(text); }
void CICSPropertyRRULE::SetHours(const std::u16string& text) { hours_ = Utf8Text(text); }
void CICSPropertyRRULE::SetDays(const std::u16string& text) { days_ = Utf8Text(text); }
void CICSPropertyRRULE::SetYearDays(const std::u16string& text) { yearDays_ = Utf8Text(text); }
void CICSPropertyRRULE::SetWeeks(const std::u16string& text) { weeks_ = Utf8Text(text); }
void CICSPropertyRRULE::SetMonths(const std::u16string& text) { months_ = Utf8Text(text); }
void CICSPropertyRRULE::SetMonthDays(const std::u16string& text) { monthDays_ = Utf8Text(text); }
void CICSPropertyRRULE::SetTheSetPosList(const std::u16string& text) { setPositions_ = Utf8Text(text); }
void CICSPropertyRRULE::SetWeekDays(const std::u16string& text) { weekStart_ = Utf8Text(text); }
std::u16string CICSPropertyRRULE::GetSeconds() const { return WideText(seconds_); }
std::u16string CICSPropertyRRULE::GetMinutes() const { return WideText(minutes_); }
std::u16string CICSPropertyRRULE::GetHours() const { return WideText(hours_); }
std::u16string CICSPropertyRRULE::GetDays() const { return WideText(days_); }
std::u16string CICSPropertyRRULE::GetYearDays() const { return WideText(yearDays_); }
std::u16string CICSPropertyRRULE::GetWeeks() const { return WideText(weeks_); }
std::u16string CICSPropertyRRULE::GetMonths() const { return WideText(months_); }
std::u16string CICSPropertyRRULE::GetMonthDays() const { return WideText(monthDays_); }
std::u16string CICSPropertyRRULE::GetTheSetPosList() const { return WideText(setPositions_); }
std::u16string CICSPropertyRRULE::GetWeekDays() const { return WideText(weekStart_); }
