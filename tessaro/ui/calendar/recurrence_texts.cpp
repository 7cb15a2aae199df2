/*
 * Turns times, durations and recurrence patterns into text, reads typed times and durations back,
 * and fills combos with the same names. Times and durations are whole minutes, and both parsers
 * return -1 for text they cannot read. The DayChoices table ties the combo to the pattern: its
 * order gives the combo index, and DayChoiceIndex and DayChoiceMask convert between that index and
 * the day mask. InUserLanguage chooses between written English words and the catalogue, for
 * writing units as well as for reading them.
 */
#include "tessaro/ui/calendar/recurrence_texts.h"

#include "platform/text/format.h"
#include "platform/ui/mfc/control_classes.h"
#include "catalogue/catalogue.h"
#include "tessaro/app_services/localization.h"
#include "tessaro/items/recurrence_pattern.h"
#include "tessaro/ui/calendar/calendar_messages.h"

#include <algorithm>

namespace {

// Position i names instance i + 1. FillInstanceCombo adds the names in this order, so it fixes the
// combo index too.
constexpr int InstanceMessages[5] = {4434, 4435, 4436, 4437, 4438};

struct DayChoice {
    std::uint32_t mask;
    int message;
};
// 127 is all seven bits, 62 is bits 1 to 5 and 65 is bits 0 and 6. The single days follow, so bit
// b stands at index b + 3. The position is the combo index, so moving an entry changes what a
// stored index means.
constexpr DayChoice DayChoices[DayChoiceCount] = {{127, 1536}, {62, 1536}, {65, 1536}, {1, 1557},  {2, 1543},
                                                  {4, 1560},   {8, 1571},  {16, 1559}, {32, 1539}, {64, 1555}};

// The unit words are written in English; another language takes its catalogue's word
// for the unit (one form for one and many).
struct Unit {
    std::int64_t minutes;
    const char16_t* singular;
    const char16_t* plural;
    int message;

    // Only a count of exactly 1 takes the singular; 0 takes the plural, and InUnit passes 2 to get
    // the plural for fractions.
    std::u16string Word(std::int64_t count) const { return InUserLanguage(count == 1 ? singular : plural, message); }
};
constexpr Unit Minutes{1, u"minute", u"minutes", 1366};
constexpr Unit Hours{60, u"hour", u"hours", 592};
constexpr Unit Days{1440, u"day", u"days", 531};
constexpr Unit Weeks{10080, u"week", u"weeks", 855};
// ParseDuration tries the units in this order and takes the first whose word fits.
constexpr const Unit* AllUnits[] = {&Minutes, &Hours, &Days, &Weeks};


std::u16string Text(int id) {
    return GetLocalizedString(id);
}

// The whole and fractional forms of one unit; empty when neither fits.
std::u16string InUnit(std::int64_t minutes, const Unit& unit) {
    const std::int64_t whole = minutes / unit.minutes;
    if (minutes % unit.minutes == 0)
        return platform::Format(u"%I64d %s", whole, unit.Word(whole).c_str());
    // The fraction in ten-thousandths, cut off. 90 minutes in hours give 900000 / 60 = 15000, so
    // the fraction is 5000 and the text "1,5 hours". 100 minutes give 6666, neither one decimal
    // nor a quarter, and the result is empty.
    const std::int64_t fraction = (minutes * 10000 / unit.minutes) % 10000;
    if (fraction > 0 && fraction % 1000 == 0)
        return platform::Format(u"%I64d,%I64d %s", whole, fraction / 1000, unit.Word(2).c_str());
    // Quarters need two decimals: 135 minutes in hours give 22500, and 2500 / 100 makes "2,25
    // hours".
    if (fraction == 2500 || fraction == 7500)
        return platform::Format(u"%I64d,%I64d %s", whole, fraction / 100, unit.Word(2).c_str());
    return {};
}

bool IsBlank(char16_t c) {
    return c == u' ' || c == u'\t';
}

} // namespace

std::u16string FormatTime(std::int64_t minutes) {
    // The remainder of a negative number is negative or 0, so a day is added and the remainder
    // taken again: -30 becomes 1410, or 23:30. 1500 becomes 60, or 01:00.
    const std::int64_t inDay = ((minutes % 1440) + 1440) % 1440;
    return platform::Format(u"%02d:%02d", static_cast<int>(inDay / 60), static_cast<int>(inDay % 60));
}

std::u16string FormatDate(const DateValue& date) {
    // The month is padded to two digits but the day is not: 5, 3 and 2021 make "5.03.2021".
    return platform::Format(u"%d.%.2d.%d", date.GetDay(), date.GetMonth(), date.GetYear());
}

std::u16string FormatDuration(std::int64_t minutes) {
    // 0 divides evenly by the first unit tried and would come out as "0 weeks", so it goes
    // straight to minutes.
    if (minutes != 0) {
        // The larger units come first and may take a fraction, so 720 minutes read "0,5 days" and
        // not "12 hours".
        for (const Unit* unit : {&Weeks, &Days}) {
            std::u16string text = InUnit(minutes, *unit);
            if (!text.empty())
                return text;
        }
        // Hours are used from a full one up: 30 minutes stay "30 minutes" and do not become "0,5
        // hours".
        if (minutes >= 60) {
            std::u16string text = InUnit(minutes, Hours);
            if (!text.empty())
                return text;
        }
    }
    return platform::Format(u"%I64d %s", minutes, Minutes.Word(minutes).c_str());
}

std::u16string Trimmed(const std::u16string& text) {
    const auto first = text.find_first_not_of(u" \t\r\n");
    // Text of nothing but blanks and line ends has no first character to cut from.
    if (first == std::u16string::npos)
        return {};
    const auto last = text.find_last_not_of(u" \t\r\n");
    return text.substr(first, last - first + 1);
}

std::u16string InUserLanguage(const char16_t* english, int message) {
    if (GetLocalization().GetLanguage() == EnglishLanguage)
        return english;
    // Trimmed on both sides of the comparison below, so that stray blanks around a catalogue text
    // do not make it pass for a translation.
    std::u16string own = Trimmed(GetLocalizedString(message));
    // A language whose catalogue lacks the text keeps the written words.
    if (own.empty() || own == Trimmed(LoadEnglishCatalogueString(static_cast<std::uint32_t>(message))))
        return english;
    return own;
}

// Separators before the fourth digit are skipped and not recorded: "9:30" and "930" both collect
// 930 from three digits and give 9 * 60 + 30 = 570. A valid result lies between 0 and 1439.
int ParseTime(const std::u16string& text) {
    if (text.empty())
        return -1;
    int value = 0;
    int digits = 0;
    char16_t suffix = 0;
    std::size_t i = 0;
    for (; i < text.size(); ++i) {
        char16_t c = text[i];
        if (c >= u'a' && c <= u'z')
            c = static_cast<char16_t>(c - u'a' + u'A');
        if (c >= u'0' && c <= u'9' && digits < 4) {
            value = value * 10 + (c - u'0');
            ++digits;
            continue;
        }
        if ((c == u':' || c == u' ' || c == u',' || c == u'.') && digits < 4)
            continue;
        // After the fourth digit or at the first other character: the end, "A" or "P".
        for (; i < text.size(); ++i) {
            // The scan starts again at the character that ended the digits. Blanks are passed
            // over, and the first A or P ends it with the rest unread, so "PM" works like "P".
            // Other characters, a fifth digit included, refuse the text.
            char16_t rest = text[i];
            if (rest >= u'a' && rest <= u'z')
                rest = static_cast<char16_t>(rest - u'a' + u'A');
            if (rest == u'A' || rest == u'P') {
                suffix = rest;
                break;
            }
            if (rest != u' ')
                return -1;
        }
        break;
    }
    if (digits == 0)
        return -1;
    int hour = value;
    int minute = 0;
    // One or two digits are an hour alone. The digits are counted and not judged by the value:
    // "0930" has the value 930 and gives hour 9, minute 30.
    if (digits >= 3) {
        hour = value / 100;
        minute = value % 100;
    }
    if (hour > 23 || minute > 59)
        return -1;
    // 12 AM is hour 0 and 12 PM stays 12. An hour from 13 up already counts from midnight and
    // keeps its value with a P.
    if (suffix == u'A' && hour == 12)
        hour = 0;
    else if (suffix == u'P' && hour < 12)
        hour += 12;
    return hour * 60 + minute;
}

// The digits are collected as one whole number and the decimals only counted: "1,5 h" gives the
// value 15 with one decimal, then 15 * 60 = 900 and 900 / 10 = 90.
std::int64_t ParseDuration(const std::u16string& text) {
    if (text.empty())
        return -1;
    std::int64_t value = 0;
    int digits = 0;
    int decimals = 0;
    bool separator = false;
    std::size_t i = 0;
    for (; i < text.size(); ++i) {
        const char16_t c = text[i];
        if (c >= u'0' && c <= u'9') {
            // The limit of five covers the decimals as well and keeps the product below small: at
            // most 99999 * 10080.
            if (++digits > 5)
                return -1;
            value = value * 10 + (c - u'0');
            if (separator)
                ++decimals;
        } else if (c == u',' || c == u'.') {
            if (separator)
                return -1;
            separator = true;
        } else {
            break;
        }
    }
    if (digits == 0)
        return -1;
    while (i < text.size() && IsBlank(text[i]))
        ++i;
    std::int64_t unit = 1;
    const std::u16string_view rest = std::u16string_view(text).substr(i);
    // The user's own unit words are tried before the English initials, since in another language a
    // word may start with the initial of a different unit. Only the beginning has to fit, so text
    // after the word is ignored. An empty word is left out because it would fit whatever was
    // typed.
    const auto own = std::find_if(std::begin(AllUnits), std::end(AllUnits), [&rest](const Unit* candidate) {
        const std::u16string word = candidate->Word(2);
        return !word.empty() && rest.starts_with(word);
    });
    if (own != std::end(AllUnits)) {
        unit = (*own)->minutes;
    } else if (i < text.size()) {
        // "hour" does not begin with the plural "hours" and is recognised here by its initial. A
        // number with nothing after it counts as minutes.
        switch (text[i]) {
        case u'M': case u'm': unit = 1; break;
        case u'H': case u'h': unit = 60; break;
        case u'D': case u'd': unit = 1440; break;
        case u'W': case u'w': unit = 10080; break;
        default: return -1;
        }
    }
    // Multiplying first keeps the decimals in play; the divisions then drop what is less than a
    // minute: "0,33 h" is 1980 / 100 = 19.
    std::int64_t minutes = value * unit;
    for (int d = 0; d < decimals; ++d)
        minutes /= 10;
    return minutes;
}

// Names follow in bit order, so 42 lists bits 1, 3 and 5. A mask of 0 appends nothing.
void AppendWeekdayList(std::u16string& text, std::uint32_t mask) {
    bool first = true;
    for (int bit = 0; bit < 7; ++bit) {
        if (!(mask & (1u << bit)))
            continue;
        if (!first)
            text += u", ";
        text += Text(WeekdayNameMessages[bit]);
        first = false;
    }
}

// The month counts from 1 here, unlike the combo index. A number out of range is shown in
// brackets, 13 as "[13]", and does not reach the table.
void AppendMonthName(std::u16string& text, int month) {
    if (month >= 1 && month <= 12)
        text += Text(MonthNameMessages[month - 1]);
    else
        text += platform::Format(u"[%d]", month);
}

void AppendInstanceName(std::u16string& text, int instance) {
    if (instance >= 1 && instance <= 5)
        text += Text(InstanceMessages[instance - 1]);
    else
        text += platform::Format(u"[%d]", instance);
}

// A mask without an entry in DayChoices adds nothing to the text.
void AppendDayChoiceName(std::u16string& text, std::uint32_t mask) {
    const int index = DayChoiceIndex(mask);
    if (index >= 0)
        text += Text(DayChoices[index].message);
}

// The whole mask has to match an entry: 62 gives 1, while 3 gives -1, which a combo takes as no
// selection.
int DayChoiceIndex(std::uint32_t mask) {
    for (int i = 0; i < DayChoiceCount; ++i) {
        if (DayChoices[i].mask == mask)
            return i;
    }
    return -1;
}

// Undoes DayChoiceIndex. An index out of range, -1 included, gives 0, a mask that no entry has.
std::uint32_t DayChoiceMask(int index) {
    return index >= 0 && index < DayChoiceCount ? DayChoices[index].mask : 0;
}

// The framing words are fixed English, while the names and some of the phrases come from the
// catalogue, so the text can mix two languages. An interval of 1 is not mentioned.
std::u16string DescribeRecurrence(const RecurrencePattern& p) {
    std::u16string text = u"Recurrence: Occurs ";
    const std::uint32_t interval = p.GetInterval();
    switch (p.GetRecurrenceType()) {
    case 1:
        text += Text(4376);
        // The mask goes before the interval, the same order of tests as in
        // CRecPatEditDaily::SetFromPattern.
        if (p.GetDayOfWeekMask() != 0)
            text += u" " + Text(4387);
        else if (interval != 1)
            text += u" " + platform::Format(Text(4386), interval);
        break;
    case 2:
        text += Text(4377);
        // The catalogue text is itself the format string, with the interval as its one argument,
        // so its placeholder has to match.
        if (interval != 1)
            text += u" " + platform::Format(Text(4388), interval);
        text += u" on ";
        AppendWeekdayList(text, p.GetDayOfWeekMask());
        break;
    case 3:
        text += Text(4384);
        if (interval != 1)
            text += platform::Format(u" every %d months", interval);
        text += platform::Format(u" on day %d", p.GetDayOfMonth());
        break;
    case 4:
        text += Text(4384);
        if (interval != 1)
            text += platform::Format(u" every %d months", interval);
        text += u" on ";
        AppendInstanceName(text, static_cast<int>(p.GetInstance()));
        text += u" ";
        AppendDayChoiceName(text, p.GetDayOfWeekMask());
        break;
    case 5:
        text += Text(4385);
        text += u" on ";
        AppendMonthName(text, static_cast<int>(p.GetMonthOfYear()));
        text += platform::Format(u" %d", p.GetDayOfMonth());
        break;
    case 6:
        text += Text(4385);
        text += u" on ";
        AppendInstanceName(text, static_cast<int>(p.GetInstance()));
        text += u" ";
        AppendDayChoiceName(text, p.GetDayOfWeekMask());
        text += u" of ";
        AppendMonthName(text, static_cast<int>(p.GetMonthOfYear()));
        break;
    default:
        text += u"*** UNKNOWN ***";
        break;
    }
    text += u" effective " + FormatDate(p.GetPatternStartDate());
    if (!p.HasNoEnd()) {
        // A number of occurrences, when set, is named in place of the end date.
        if (p.GetOccurrences() != 0)
            text += platform::Format(u", %d events", p.GetOccurrences());
        else
            text += u" until " + FormatDate(p.GetPatternEndDate());
    }
    const int start = p.GetStartTime().ToMinutes();
    // From 23:00 to 01:00 this is 60 - 1380 = -1320, which the correction below makes 120. The end
    // is then FormatTime(1500), which wraps to 01:00.
    std::int64_t length = static_cast<std::int64_t>(p.GetEndTime().ToMinutes()) - start;
    // An end earlier in the day than the start falls on the next day.
    if (length < 0)
        length += 1440;
    text += u" from " + FormatTime(start);
    // From 1440 minutes up a clock time would hide the full days, so the length is given: 2880
    // reads "2 days".
    if (length > 1439)
        text += u" for " + FormatDuration(length);
    else
        text += u" to " + FormatTime(start + length);
    return text;
}

// The entry's index has to be the month less 1, as the yearly page expects, so the combo must not
// sort its entries.
void FillMonthCombo(CComboBox& combo) {
    ClearCombo(combo);
    for (int id : MonthNameMessages)
        combo.AddString(Text(id).c_str());
}

void FillInstanceCombo(CComboBox& combo) {
    ClearCombo(combo);
    for (int id : InstanceMessages)
        combo.AddString(Text(id).c_str());
}

// Keeps the order of DayChoices, so that the selected index can go straight to DayChoiceMask.
void FillDayChoiceCombo(CComboBox& combo) {
    ClearCombo(combo);
    for (const DayChoice& choice : DayChoices)
        combo.AddString(Text(choice.message).c_str());
}

// Compares exactly, upper and lower case included, and takes the first match. Without one the
// selection stays as it was.
int SelectComboText(CComboBox& combo, const std::u16string& text) {
    const int count = combo.GetCount();
    for (int i = 0; i < count; ++i) {
        std::u16string entry;
        combo.GetLBText(i, entry);
        if (entry == text) {
            combo.SetCurSel(i);
            return i;
        }
    }
    return -1;
}

// The height is held between 1 and 7 entries: a request for 12 shows 7 and the list scrolls.
void SetComboDropHeight(CComboBox& combo, int entries) {
    combo.SetMinVisibleItems(std::clamp(entries, 1, 7));
}

// The selection goes with the entries, so it has to be set again after filling, as the pages do
// with their second UpdateData(FALSE).
void ClearCombo(CComboBox& combo) {
    combo.ResetContent();
}
