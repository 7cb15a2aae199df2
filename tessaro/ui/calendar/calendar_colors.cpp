/*
 * Supplies the calendar controls with their colours, with month and weekday names, and with a
 * reader for typed dates. A name comes from the C library's locale data for the language, or from
 * the message catalogue when that lookup gives no text. LocalizedDateNames keeps the names it
 * loaded, so a later change of language shows only after its load methods run again. Date reading
 * picks fixed character places, orders day and month by the current language and then checks the
 * result against the calendar.
 */
#include "tessaro/ui/calendar/calendar_colors.h"

#include "platform/text/encoding.h"
#include "platform/ui/kits/skin_kit.h"
#include "tessaro/app_services/localization.h"
#include "tessaro/ui/calendar/calendar_messages.h"
#include "tessaro/toolbox/trace_log.h"

#include <langinfo.h>
#include <locale.h>

namespace {


const char* LocaleNameOf(int language) {
    static const char* const names[] = {"en_US", "en_US", "fr_FR", "es_ES", "it_IT", "zh_CN", "ja_JP",
                                        "de_DE", "zh_TW", "ar_SA", "he_IL", "da_DK", "ko_KR", "ru_RU",
                                        "pt_PT", "nl_NL", "nb_NO", "pl_PL", "sv_SE", "tr_TR", "cs_CZ"};
    // Codes outside 1..20 fall back to 1, which keeps the index inside the 21 names.
    if (language < 1 || language > 20)
        language = 1;
    return names[language];
}

// The text of one item of the language's locale; empty when the locale is not installed.
std::u16string LocaleText(int language, nl_item item) {
    const std::string name = std::string(LocaleNameOf(language)) + ".UTF-8";
    locale_t locale = newlocale(LC_TIME_MASK, name.c_str(), nullptr);
    if (!locale)
        return {};
    std::u16string text;
    // nl_langinfo_l returns a pointer into the locale's own data, so the text is copied before
    // freelocale.
    if (const char* value = nl_langinfo_l(item, locale))
        text = platform::Utf8ToUtf16(value);
    freelocale(locale);
    return text;
}

bool ValidDate(int year, int month, int day) {
    // The month has to be within 1..12 before it indexes the lengths below.
    if (year < 100 || year > 9999 || month < 1 || month > 12 || day < 1)
        return false;
    static constexpr int lengths[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // Century years are leap only when divisible by 400: 2000 has a 29 February, 1900 does not.
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return day <= lengths[month - 1] + (month == 2 && leap ? 1 : 0);
}

// The decimal value of a pair of characters; leading non-digits make it 0.
int PairValue(const std::u16string& text, std::size_t from) {
    int value = 0;
    // Stops at the end of the text or at the first non-digit: "25" gives 25, "1/" gives 1 and "x5"
    // gives 0.
    for (std::size_t i = from; i < from + 2 && i < text.size(); ++i) {
        if (text[i] < u'0' || text[i] > u'9')
            break;
        value = value * 10 + (text[i] - u'0');
    }
    return value;
}

} // namespace

void CColorTolvane::Initialize(int skinLoaded) {
    if (skinLoaded <= 0) {
        cHighlight = 0xFAFAFA;
        cBackground = 0xEBD5CA;
        cText = 0x000000;
        cHeader = 0xEBD5CA;
    } else if (HSKINOBJECT object = SkinOpenObject(u"TolvaneColor")) {
        SkinGetColour(object, u"HILITE", &cHighlight);
        SkinGetColour(object, u"CALHEADER", &cHeader);
        SkinGetBackgroundColour(object, &cBackground);
        SkinGetTextColour(object, &cText);
        SkinCloseObject(object);
    }
    TraceWrite(20, u"CColorTolvane::Initialize OUT");
}

CColorTolvane& GetCalendarColors() {
    // Built on the first call with the default colours of the class, so a caller that comes before
    // Initialize still gets the built-in set.
    static CColorTolvane colors;
    return colors;
}

std::u16string LocaleMonthName(int language, int month) {
    if (month < 1 || month > 12)
        return {};
#ifdef ALTMON_1
    // The name standing alone ("MMMM"), not the one inside a date.
    std::u16string name = LocaleText(language, static_cast<nl_item>(ALTMON_1 + month - 1));
#else
    std::u16string name = LocaleText(language, static_cast<nl_item>(MON_1 + month - 1));
#endif
    return name.empty() ? LoadCatalogueString(language, MonthNameMessages[month - 1]) : name;
}

std::u16string LocaleDayName(int language, int weekday) {
    if (weekday < 0 || weekday > 6)
        return {};
    // DAY_1 is Sunday and the items follow each other, so weekday 0..6 can be added directly.
    std::u16string name = LocaleText(language, static_cast<nl_item>(DAY_1 + weekday));
    return name.empty() ? LoadCatalogueString(language, WeekdayNameMessages[weekday]) : name;
}

LocalizedDateNames::LocalizedDateNames() : LocalizedDateNames(2) {}

LocalizedDateNames::LocalizedDateNames(int firstDay) {
    LoadMonthNames();
    LoadDayNames(firstDay);
}

void LocalizedDateNames::LoadMonthNames() {
    const int language = GetLocalization().GetLanguage();
    for (int month = 1; month <= 12; ++month)
        cMonths[month - 1] = LocaleMonthName(language, month);
}

void LocalizedDateNames::LoadDayNames(int firstDay) {
    // An out-of-range day leaves the array as it is: empty strings in a new object, the former
    // names in a loaded one.
    if (firstDay < 1 || firstDay > 7)
        return;
    const int language = GetLocalization().GetLanguage();
    // With firstDay 2 the weekdays run 1, 2 .. 6, 0, that is Monday to Sunday.
    for (int i = 0; i < 7; ++i)
        cDays[i] = LocaleDayName(language, (firstDay - 1 + i) % 7);
}

std::u16string LocalizedDateNames::GetMonthName(int month) const {
    return month >= 1 && month <= 12 ? cMonths[month - 1] : std::u16string();
}

std::u16string LocalizedDateNames::GetDayName(int index) const {
    return index >= 1 && index <= 7 ? cDays[index - 1] : std::u16string();
}

void ParseLocalizedDayMonth(const std::u16string& text, double* day, double* month) {
    const int language = GetLocalization().GetLanguage();
    const bool dayFirst = language == 2 || language == 3 || language == 4 || language == 7;
    // The two numbers sit at places 0-1 and 3-4; the separator between them is not looked at.
    // "25.12.2009" gives 25 and 12, which language 7 takes as day and month.
    const int first = PairValue(text, 0);
    const int second = PairValue(text, 3);
    if (day)
        *day = dayFirst ? first : second;
    if (month)
        *month = dayFirst ? second : first;
}

LocalDateTime ParseLocalizedDate(const std::u16string& text) {
    LocalDateTime date;
    if (text.size() < 10)
        return date;
    double day = 0;
    double month = 0;
    ParseLocalizedDayMonth(text, &day, &month);
    int year = 0;
    // The year must be four digits at places 6..9; characters after them are ignored.
    for (std::size_t i = 6; i < 10; ++i) {
        if (text[i] < u'0' || text[i] > u'9')
            return date;
        year = year * 10 + (text[i] - u'0');
    }
    date.year = year;
    date.month = static_cast<int>(month);
    date.day = static_cast<int>(day);
    // The fields are filled even when this check fails: 02/30/2009 comes back with its numbers and
    // valid false, so callers must look at valid first.
    date.valid = ValidDate(date.year, date.month, date.day);
    return date;
}
