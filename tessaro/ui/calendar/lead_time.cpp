/*
 * Turns reminder lead times into localized texts and back into minutes, and reads a typed time of
 * day. LeadTimeText builds the texts for both the combo box's list and a single value, and
 * ReadComboboxRepeat accepts the same unit words, singular or plural. Both sides take those words
 * from the catalogue and from SingularOf, so a change to the wording has to suit both.
 */
#include "tessaro/ui/calendar/lead_time.h"

#include "platform/text/format.h"
#include "platform/ui/mfc/control_classes.h"
#include "tessaro/app_services/localization.h"
#include "tessaro/toolbox/regular_expression.h"
#include "tessaro/toolbox/trace_log.h"
#include "tessaro/ui/calendar/recurrence_texts.h"

#include <algorithm>
#include <stdexcept>

namespace {

// Both arrays share their index: 592 at index 1 goes with 60 minutes, 855 at index 3 with 10080.
constexpr int UnitMessages[4] = {1366, 592, 531, 855};
constexpr int UnitMinutes[4] = {1, 60, 1440, 10080};
constexpr int DaysMessage = 531;
// The catalogue's only singular among the units: "1 Day".
constexpr int OneDayMessage = 1545;

// The other units have no singular in the catalogue; where the catalogue's word is
// the English plural, the singular is the English word the duration texts use.
struct EnglishUnit {
    int message;
    const char16_t* plural;
    const char16_t* singular;
};
constexpr EnglishUnit EnglishUnits[] = {{1366, u"minutes", u"minute"}, {592, u"hours", u"hour"}, {855, u"weeks", u"week"}};

// The singular of a unit's word; empty where none is given.
std::u16string SingularOf(int unit) {
    for (const EnglishUnit& english : EnglishUnits) {
        // The comparison is exact, so a catalogue in another language gets no English singular and
        // keeps its own word for 1 as well.
        if (english.message == unit && GetLocalizedString(unit) == english.plural)
            return english.singular;
    }
    return {};
}

std::u16string LeadTimeText(int value, int unit) {
    // With the English words, 1 and 531 give the catalogue's own "1 Day", 1 and 592 give "1 hour",
    // and 4 and 592 give "4 hours".
    if (value == 1 && unit == DaysMessage)
        return GetLocalizedString(OneDayMessage);
    if (const std::u16string singular = SingularOf(unit); value == 1 && !singular.empty())
        return u"1 " + singular;
    return platform::Format(u"%d ", value) + GetLocalizedString(unit);
}

std::u16string Lower(std::u16string text) {
    for (char16_t& c : text) {
        if (c >= u'A' && c <= u'Z')
            c = static_cast<char16_t>(c - u'A' + u'a');
        else if (c >= 0xC0 && c <= 0xDE && c != 0xD7)
            c = static_cast<char16_t>(c + 0x20);
    }
    return text;
}

// The whole text matches the pattern; an engine failure counts as a mismatch.
bool WholeMatch(const std::u16string& pattern, const std::u16string& text) {
    try {
        const RegularExpression expression(pattern);
        const char16_t* cursor = text.c_str();
        return expression.Match(&cursor);
    } catch (const std::exception& failure) {
        TraceWrite(20, u"regular expression failed: %s", failure.what());
        return false;
    }
}

// Regular-expression characters of a unit word taken as themselves.
std::u16string Escaped(const std::u16string& word) {
    std::u16string out;
    for (char16_t c : word) {
        if (std::u16string_view(u"\\.[]()*+?{}|^$").find(c) != std::u16string_view::npos)
            out += u'\\';
        out += c;
    }
    return out;
}

} // namespace

void InitRepeatCombobox(CComboBox& combo) {
    combo.ResetContent();
    const struct {
        int count;
        const int values[6];
        int unit;
    } groups[] = {{4, {5, 10, 15, 30}, 1366}, {6, {1, 2, 3, 4, 8, 12}, 592}, {3, {1, 3, 4}, 531}, {2, {1, 2}, 855}};
    // The count is needed because each row has six slots and the shorter ones are filled up with
    // zeros.
    for (const auto& group : groups) {
        for (int i = 0; i < group.count; ++i)
            combo.AddString(LeadTimeText(group.values[i], group.unit).c_str());
    }
    // Index 2 is the third text added, 15 minutes.
    combo.SetCurSel(2);
}

std::u16string SetComboboxRepeatValue(int minutes) {
    // Days are the default, for 1440 to 10079 minutes. The divisions drop the remainder: 90
    // minutes give 1 hour, 10079 give 6 days.
    int value = minutes / 1440;
    int unit = DaysMessage;
    if (minutes < 60) {
        value = minutes;
        unit = 1366;
    } else if (minutes < 1440) {
        value = minutes / 60;
        unit = 592;
    } else if (minutes > 10079) {
        value = minutes / 10080;
        unit = 855;
    }
    return LeadTimeText(value, unit);
}

int ReadComboboxRepeat(const std::u16string& text, int& minutes) {
    std::u16string units[4];
    std::u16string singulars[4];
    std::u16string pattern = u"([0-9])?[0-9]( ?)+(";
    for (int i = 0; i < 4; ++i) {
        units[i] = Lower(GetLocalizedString(UnitMessages[i]));
        singulars[i] = SingularOf(UnitMessages[i]);
        pattern += Escaped(units[i]) + (singulars[i].empty() ? u"" : u"|" + Escaped(singulars[i])) +
                   (i < 3 ? u"|" : u"");
    }
    pattern += u")";
    pattern = Lower(pattern);
    const std::u16string typed = Lower(Trimmed(text));
    // Tested on its own, because SingularOf knows no word for days and the pattern therefore holds
    // only their plural.
    if (typed == Lower(GetLocalizedString(OneDayMessage))) {
        minutes = 1440;
        return 0;
    }
    if (!WholeMatch(pattern, typed))
        return -1;
    int number = 0;
    // At most two digits are read, as the pattern allows, so the largest result is 99 weeks,
    // 997920 minutes.
    for (std::size_t i = 0; i < 2 && i < typed.size() && typed[i] >= u'0' && typed[i] <= u'9'; ++i)
        number = number * 10 + (typed[i] - u'0');
    for (int i = 0; i < 4; ++i) {
        // The search starts at 1 because the match has made the first character a digit. Empty
        // words are skipped, as find would report them in any text. "2 Hours" is lowered to "2
        // hours", found at index 1 and gives 120.
        const bool found = (!units[i].empty() && typed.find(units[i], 1) != std::u16string::npos) ||
                           (!singulars[i].empty() && typed.find(singulars[i], 1) != std::u16string::npos);
        if (found) {
            minutes = number * UnitMinutes[i];
            return 0;
        }
    }
    return -1;
}

int GetTimeSelection(int& hour, int& minute, const std::u16string& text) {
    // The outcome is kept until the end, so hour and minute are also filled for a text of five or
    // more characters that does not fit: "10:30xx" sets 10 and 30 and returns -1. A shorter text
    // leaves both as the caller had them.
    const int result = WholeMatch(u"[0-2][0-9]:[0-5][0-9]( (AM|PM))?", text) ? 0 : -1;
    std::u16string suffix;
    // In "10:30 PM" the suffix takes up positions 6 and 7, so the text needs at least eight
    // characters.
    if (text.size() > 7)
        suffix = text.substr(6, 2);
    if (text.size() > 4) {
        const auto pair = [&](std::size_t at) {
            int value = 0;
            for (std::size_t i = at; i < at + 2; ++i) {
                if (text[i] < u'0' || text[i] > u'9')
                    break;
                value = value * 10 + (text[i] - u'0');
            }
            return value;
        };
        hour = pair(0);
        minute = pair(3);
    }
    // The form lets 24:00 to 29:59 through; no such time of day exists.
    if (hour > 23 || (!suffix.empty() && hour > 12) || minute > 59)
        return -1;
    // 12 is the special hour on both sides: 10 PM becomes 22 and 12 PM stays 12, while 12 AM
    // becomes 0.
    if (suffix == u"PM" && hour != 12)
        hour = (hour + 12) % 24;
    else if (suffix == u"AM" && hour == 12)
        hour = 0;
    return result;
}
