/*
 * Translates in both directions between the texts of the Exchange web service and the numbers,
 * flags and times of the item model. Enumerations go through small name tables searched by Lookup
 * and NameOf, and the tables for days, week indexes and months serve both directions. Unknown text
 * falls back to a default value, while the readers that return bool also write their output when
 * they refuse a text, so a caller never keeps a stale value. The functions hold no state and can
 * be called in any order.
 */
#include "tessaro/adaptors/exchange/ews_conversions.h"

#include "tessaro/toolbox/conversions.h"
#include "tessaro/toolbox/iso8601.h"
#include "tessaro/toolbox/utf_converter.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <utility>

namespace tvnEws {

namespace {

struct Name {
    std::string_view text;
    int value;
};

// Compares the whole text, case included; anything not in the table, the empty text too, gives the
// value passed as other.
template <std::size_t N>
int Lookup(const std::string& text, const Name (&table)[N], int other) {
    for (const Name& name : table) {
        if (text == name.text)
            return name.value;
    }
    return other;
}

template <std::size_t N>
std::string NameOf(int value, const Name (&table)[N]) {
    for (const Name& name : table) {
        if (name.value == value)
            return std::string(name.text);
    }
    return {};
}

// One bit for each day, Sunday lowest. The last three names are unions: Weekday is
// 0x02+0x04+0x08+0x10+0x20 = 0x3E, and WeekendDay is 0x01+0x40 = 0x41. DaysOfWeekToText writes
// days in the order of this table.
constexpr Name DayNames[] = {{"Sunday", 0x01},   {"Monday", 0x02},    {"Tuesday", 0x04},
                             {"Wednesday", 0x08}, {"Thursday", 0x10}, {"Friday", 0x20},
                             {"Saturday", 0x40}, {"Day", 0x7F},       {"Weekday", 0x3E},
                             {"WeekendDay", 0x41}};
constexpr Name WeekIndexNames[] = {{"First", 1}, {"Second", 2}, {"Third", 3}, {"Fourth", 4}, {"Last", 5}};
constexpr Name MonthNames[] = {{"January", 1}, {"February", 2}, {"March", 3},     {"April", 4},
                               {"May", 5},     {"June", 6},     {"July", 7},      {"August", 8},
                               {"September", 9}, {"October", 10}, {"November", 11}, {"December", 12}};

bool IsTrueText(const std::string& text) { return text == "true" || text == "TRUE"; }
bool IsFalseText(const std::string& text) { return text == "false" || text == "FALSE"; }

// The latest time the request texts may carry (late on the last day of year 3000).
constexpr std::int64_t LatestWritableTime = 32535201598;

} // namespace

int ImportanceFromText(const std::string& text) {
    static constexpr Name table[] = {{"Low", 0}, {"High", 2}};
    return Lookup(text, table, 1);
}

// "NotStarted" has no entry because it shares the fallback 0 with unknown texts. The values must
// stay equal to the positions in the array of TaskStatusToText.
int TaskStatusFromText(const std::string& text) {
    static constexpr Name table[] = {
        {"InProgress", 1}, {"Completed", 2}, {"WaitingOnOthers", 3}, {"Deferred", 4}};
    return Lookup(text, table, 0);
}

// The model holds a fraction: "50" becomes 0.5. The result of TextToDouble can be ignored because
// a refused text leaves 0.
double PercentFromText(const std::string& text) {
    double value = 0;
    TextToDouble(text, value);
    return value / 100;
}

// "IPF.Note" takes the fallback 2, and so does a longer class such as "IPF.Contact.Custom", since
// prefixes are not matched.
int ItemTypeFromFolderClass(const std::string& text) {
    static constexpr Name table[] = {{"IPF.Appointment", 64},
                                     {"IPF.Contact", 4},
                                     {"IPF.Task", 128},
                                     {"IPF.StickyNote", 0x4020},
                                     {"IPF.Post", 0x4000}};
    return Lookup(text, table, 2);
}

// Three outcomes: 1 for true, 2 for false, 0 when the text is neither, so that a missing state can
// be told from a false one.
int ReadStateFromText(const std::string& text) {
    if (IsTrueText(text))
        return 1;
    return IsFalseText(text) ? 2 : 0;
}

int EditableFromDraftText(const std::string& text) {
    return ReadStateFromText(text) == 1 ? 0x1000 : 0x2000;
}

int FlagFromText(const std::string& text) { return IsTrueText(text) ? 1 : 0; }

// The return value tells whether the text was a boolean at all, value which one it was; "false"
// returns true with value 0.
bool TextToBool(const std::string& text, unsigned char& value) {
    value = 0;
    if (IsTrueText(text)) {
        value = 1;
        return true;
    }
    return IsFalseText(text);
}

bool TextToTime(const std::string& text, std::int64_t& value) {
    value = ParseIsoDateTime(text);
    // A parsed time of 0 counts as a failure, so only times after the start of 1970 are accepted.
    return value > 0;
}

// A number past 32 bits saturates rather than wrapping into another one.
bool TextToInt(const std::string& text, std::int32_t& value) {
    // strtoll skips leading blanks and stops at the first character that is no digit, so "  42abc"
    // gives 42 and a text without digits gives 0. The result is true in each case. 5000000000 is
    // clamped to 2147483647.
    const long long number = std::strtoll(text.c_str(), nullptr, 10);
    value = static_cast<std::int32_t>(std::clamp<long long>(number, INT32_MIN, INT32_MAX));
    return true;
}

std::int32_t TextToCount(const std::string& text) {
    std::int32_t value = 0;
    TextToInt(text, value);
    return std::max<std::int32_t>(value, 0);
}

// Sizes of 2 GiB and more are real, so the whole 64-bit number is read; a
// size is never negative.
bool TextToSize(const std::string& text, std::uint64_t& value) {
    const long long number = std::strtoll(text.c_str(), nullptr, 10);
    value = number < 0 ? 0 : static_cast<std::uint64_t>(number);
    return true;
}

// Reads digits by hand, so the process locale cannot change which decimal separator is accepted:
// point and comma both are. A plus sign, an exponent, blanks or a second separator refuse the text
// and leave value at 0.
bool TextToDouble(const std::string& text, double& value) {
    value = 0;
    if (text.empty())
        return false;
    std::size_t at = 0;
    const bool negative = text[0] == '-';
    if (negative)
        at = 1;
    double whole = 0;
    for (; at < text.size() && text[at] >= '0' && text[at] <= '9'; ++at)
        whole = whole * 10 + (text[at] - '0');
    double fraction = 0;
    double scale = 1;
    if (at < text.size()) {
        if (text[at] != '.' && text[at] != ',')
            return false;
        for (++at; at < text.size(); ++at) {
            if (text[at] < '0' || text[at] > '9')
                return false;
            // The digits after the separator are gathered as a whole number together with their
            // power of ten: "12.25" gives fraction 25 and scale 100, so 12 + 25/100.
            fraction = fraction * 10 + (text[at] - '0');
            scale *= 10;
        }
    }
    value = whole + fraction / scale;
    if (negative)
        value = -value;
    return true;
}

bool Utf8TextToWide(const std::string& text, std::u16string& value) {
    // Ids, sizes, dates and most names are ASCII: each byte is its unit.
    if (std::all_of(text.begin(), text.end(), [](char byte) { return static_cast<unsigned char>(byte) < 0x80; })) {
        value.assign(text.begin(), text.end());
        return true;
    }
    // Emptied before the conversion, so a refused text leaves no old content behind.
    value.clear();
    // One unit for each byte is always enough: a UTF-8 sequence of one to three bytes becomes one
    // UTF-16 unit, one of four bytes becomes two. The surplus is cut off after the conversion,
    // which moves target past the last unit written.
    std::u16string converted(text.size(), u'\0');
    const char* source = text.data();
    char16_t* target = converted.data();
    if (Utf8RangeToUtf16(source, text.data() + text.size(), target,
                         converted.data() + converted.size(), StrictConversion) != ConversionOk)
        return false;
    converted.resize(static_cast<std::size_t>(target - converted.data()));
    value = std::move(converted);
    return true;
}

int DayOfWeekBitsFromName(const std::string& text) {
    return Lookup(text, DayNames, 0);
}

std::string DaysOfWeekToText(int mask) {
    // The names of single days, so that what is read back gives the same mask.
    std::string text;
    for (const Name& day : DayNames) {
        // value & (value - 1) is 0 only for a single bit, which skips the group names: 0x3E & 0x3D
        // is 0x3C. A mask of 0x3E is therefore written as five days, and 0x0A as "Monday
        // Wednesday".
        if ((day.value & (day.value - 1)) != 0 || (mask & day.value) == 0)
            continue;
        text += (text.empty() ? "" : " ") + std::string(day.text);
    }
    return text;
}

std::string WeekIndexToText(int index) { return NameOf(index, WeekIndexNames); }

std::string MonthToText(int month) { return NameOf(month, MonthNames); }

// Joins the bits of names separated by one blank: "Monday Wednesday" gives 0x02 | 0x08 = 0x0A.
// Unknown names add nothing. Reading ends at the first empty part, which is also how the end of
// the text is recognised.
int DaysOfWeekMaskFromText(const std::string& text) {
    int mask = 0;
    std::string rest = text;
    for (;;) {
        const std::size_t blank = rest.find(' ');
        const std::string part = rest.substr(0, blank);
        if (part.empty())
            return mask;
        mask |= DayOfWeekBitsFromName(part);
        rest = blank == std::string::npos ? std::string() : rest.substr(blank + 1);
    }
}

int WeekIndexFromText(const std::string& text) {
    return Lookup(text, WeekIndexNames, 0);
}

int MonthFromText(const std::string& text) {
    return Lookup(text, MonthNames, 0);
}

std::u16string ImportanceToText(const std::int32_t* value) {
    if (*value == 0)
        return u"Low";
    // Any value other than 0 and 2 is written as "Normal", matching the fallback of
    // ImportanceFromText.
    return *value == 2 ? u"High" : u"Normal";
}

// An unread mail stays unread on the server.
std::u16string ReadStateToText(const std::int32_t* value) { return *value == 2 ? u"false" : u"true"; }

std::u16string BoolToText(const std::int32_t* value) { return *value != 0 ? u"true" : u"false"; }

std::u16string BoolToText(const unsigned char* value) { return *value != 0 ? u"true" : u"false"; }

// Not a plain inverse of ItemTypeFromFolderClass: several types share a class, and 0x4000, read
// from "IPF.Post", is written as "IPF.Note". An unlisted type gives an empty text.
std::u16string FolderClassFromItemType(const std::int32_t* value) {
    switch (*value) {
    case 2:
    case 8:
    case 0x4000:
        return u"IPF.Note";
    case 4:
    case 2048:
        return u"IPF.Contact";
    case 32:
        return u"IPF.StickyNote";
    case 64:
        return u"IPF.Appointment";
    case 128:
        return u"IPF.Task";
    default:
        return {};
    }
}

std::u16string PercentToText(const double* value) {
    const double percent = *value * 100;
    return DoubleToText(&percent);
}

std::u16string TaskStatusToText(const std::int32_t* value) {
    static constexpr std::u16string_view names[] = {u"NotStarted", u"InProgress", u"Completed",
                                                    u"WaitingOnOthers", u"Deferred"};
    // The value is used as an array index below, so the range has to be checked first.
    if (*value < 0 || *value > 4)
        return {};
    return std::u16string(names[*value]);
}

std::u16string DoubleToText(const double* value) {
    // The largest double has 309 digits before the point; with sign, point, six decimals and the
    // terminator that is 318 characters, so no finite value is cut.
    char text[400];
    std::snprintf(text, sizeof text, "%f", *value);
    return std::u16string(text, text + std::char_traits<char>::length(text));
}

std::u16string TimeToText(const std::int64_t* value) {
    // Times before 1970 or past the limit give an empty text instead of a date.
    if (*value < 0 || *value > LatestWritableTime)
        return {};
    const std::string text = TimeISO8601ToStrUTC(*value);
    return std::u16string(text.begin(), text.end());
}

std::u16string IntToText(const std::int32_t* value) {
    std::u16string text;
    IntToWString(*value, text);
    return text;
}

} // namespace tvnEws
