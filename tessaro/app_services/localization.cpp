/*
 * Turns a numeric language code into the locale id, file code, message catalogue and date layout
 * that go with it. One table, indexed by the code minus one, supplies the first three, and a code
 * outside it falls back to the English row. The program-wide Localization object starts from the
 * locale in the environment; SetLanguage stores a new code and then notifies the observers.
 * Catalogue lookups without a language argument and the date picker read that shared object, while
 * LocalizeDateFormat uses the code of the object it is called on.
 */
#include "tessaro/app_services/localization.h"

#include "catalogue/catalogue.h"
#include "catalogue/placeholders/catalogue_placeholders.h"

#include "platform/text/format.h"
#include "platform/ui/controls/calendar_messages.h"
#include "platform/ui/core/message_queue.h"

#include <array>
#include <cstdlib>

namespace {

using CatalogueLookup = std::u16string (*)(std::uint32_t, std::int32_t);

// The position of a row in the table, not a field, is its language code, so moving or removing a
// row changes what the codes after it mean.
struct Language {
    int lcid;
    const char16_t* fileCode;
    CatalogueLookup catalogue;
};

// Codes 1 to 20; Hebrew (10) has no catalogue of its own and reads English.
const std::array<Language, 20> Languages = {{
    {1033, u"EN", LoadEnglishCatalogueString},
    {1036, u"FR", GetCatalogueText_fr},
    {1034, u"ES", GetCatalogueText_es},
    {1040, u"IT", GetCatalogueText_it},
    {2052, u"SC", LoadChineseSimplifiedString},
    {1041, u"JP", GetCatalogueText_ja},
    {1031, u"DE", GetCatalogueText_de},
    {1028, u"TC", GetCatalogueText_zh_TW},
    {6145, u"AR", LoadArabicCatalogueString},
    {1037, u"HB", LoadEnglishCatalogueString},
    {1030, u"DA", GetCatalogueText_da},
    {1042, u"KR", GetCatalogueText_ko},
    {1049, u"RU", LoadRussianString},
    {2070, u"PT", LoadPortugueseString},
    {1043, u"NL", GetCatalogueText_nl},
    {1044, u"NO", GetCatalogueText_no},
    {1045, u"PL", LoadPolishString},
    {1053, u"SE", GetCatalogueText_sv},
    {1055, u"TR", GetCatalogueText_tr},
    {1029, u"CZ", LoadCzechCatalogueString},
}};

// Code 20 reads Languages[19]; 0, 21 and negative codes get row 0. The range test has to come
// before the cast, since 0 - 1 as a size_t would index far past the end.
const Language& LanguageOf(int code) {
    if (code < 1 || code > static_cast<int>(Languages.size()))
        return Languages[0];
    return Languages[static_cast<std::size_t>(code - 1)];
}

// The highest id handed to a catalogue, itself included: 4692 is looked up, 4693 gives the unknown
// text.
constexpr int LastCatalogueId = 4692;
constexpr int NoneMessage = 832;

// The month is tested before it indexes days[], and the table lets February have 29 days, so that
// only the leap-year test is left for the end.
bool IsValidDate(const LocalDateTime& date) {
    static constexpr int days[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (!date.valid || date.month < 1 || date.month > 12 || date.day < 1 ||
        date.day > days[date.month - 1] || date.hour < 0 || date.hour > 23 || date.minute < 0 ||
        date.minute > 59 || date.second < 0 || date.second > 59)
        return false;
    // 2000 is a leap year and 1900 is not; 29 February 2015 fails here because neither the day
    // test nor the leap test holds.
    const bool leap = (date.year % 4 == 0 && date.year % 100 != 0) || date.year % 400 == 0;
    return date.month != 2 || date.day < 29 || leap;
}

} // namespace

int LanguageFromLocaleName(std::string_view name) {
    // Windows names first, in the order the program has always searched them.
    static constexpr std::pair<std::string_view, int> windowsNames[] = {
        {"English", 1}, {"French", 2},   {"Spanish", 3}, {"Chinese_Taiwan", 8}, {"Chinese", 5},
        {"Japanese", 6}, {"Italian", 4}, {"German", 7},  {"Russian", 13}};
    // The text may stand anywhere in the name. "Chinese_Taiwan" has to precede "Chinese", which
    // would otherwise match the Taiwan names too and give 5 instead of 8.
    for (const auto& [text, code] : windowsNames) {
        if (name.find(text) != std::string_view::npos)
            return code;
    }
    // Linux names: language, then "_" and the territory.
    static constexpr std::pair<std::string_view, int> linuxNames[] = {
        {"zh_TW", 8}, {"zh_HK", 8}, {"zh_MO", 8}, {"zh", 5}, {"en", 1}, {"fr", 2}, {"es", 3},
        {"ja", 6},    {"it", 4},    {"de", 7},    {"ru", 13}};
    for (const auto& [prefix, code] : linuxNames) {
        // The prefix must end at the end of the name or at a separator, so "frr_DE" is not taken
        // for French. The size test comes first to keep the index in range, and "zh_TW" is listed
        // before "zh" because "zh" also matches it.
        if (name.starts_with(prefix) &&
            (name.size() == prefix.size() || name[prefix.size()] == '_' ||
             name[prefix.size()] == '.' || name[prefix.size()] == '@'))
            return code;
    }
    // Languages with a catalogue but no entry above, such as Danish, also end here and start in
    // English.
    return 1;
}

int DetectLanguageFromLocale() {
    // The first variable that is not empty decides, even when its name is not recognised: LC_ALL=C
    // gives English whatever LANG holds.
    for (const char* variable : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* value = std::getenv(variable);
        if (value && *value)
            return LanguageFromLocaleName(value);
    }
    return 1;
}

int LanguageLCID(int code) {
    return LanguageOf(code).lcid;
}

std::u16string LanguageFileCode(int code) {
    return LanguageOf(code).fileCode;
}

Localization::Localization() : cLanguage(DetectLanguageFromLocale()) {}

void Localization::SetLanguage(int code) {
    // Read before the code is replaced, as IsRightToLeft answers for the current language.
    const bool wasRightToLeft = IsRightToLeft();
    cLanguage = code;
    // The new code is already stored, so an observer that asks for the language during the call
    // gets the new one. The notification is a local object: its pointer must not be kept after the
    // update.
    CLocalizationNotification notification(EVENT_LANGUAGE_CHANGED, code,
                                           wasRightToLeft != IsRightToLeft());
    SetChanged();
    NotifyObservers(&notification);
}

int Localization::GetLCID(int& lcid) const {
    lcid = LanguageLCID(cLanguage);
    return lcid;
}

void Localization::GetFileCode(std::u16string& code) const {
    code = LanguageFileCode(cLanguage);
}

// No language of the program is laid out right to left.
bool Localization::IsRightToLeftLanguage(int) {
    return false;
}

std::u16string Localization::LocalizeDateFormat(const LocalDateTime& date, bool dateOnly) const {
    if (!IsValidDate(date) || date.year <= 1980)
        return {};
    if (date.year >= 2030)
        return LoadCatalogueString(cLanguage, NoneMessage);
    // French, Spanish, Italian and German put the day first: 4 March 2015 is 04/03/2015 in these
    // and 03/04/2015 in the others.
    const bool dayFirst = cLanguage == 2 || cLanguage == 3 || cLanguage == 4 || cLanguage == 7;
    // "%02d/%02d/%04d", then " %02d:%02d" and " AM" or " PM", written digit by digit: a list
    // gives every row its date, and a valid date's fields have exactly these widths.
    std::u16string text;
    // The longest text has 10 characters of date, 6 of time and 3 for the AM or PM mark.
    text.reserve(19);
    // Takes the digits from the highest unit down, keeping leading zeros: 5 with width 2 gives
    // "05". The year limits above guarantee four digits.
    const auto digits = [&text](int value, int width) {
        for (int unit = width == 4 ? 1000 : 10; unit > 0; unit /= 10)
            text += static_cast<char16_t>(u'0' + value / unit % 10);
    };
    digits(dayFirst ? date.day : date.month, 2);
    text += u'/';
    digits(dayFirst ? date.month : date.day, 2);
    text += u'/';
    digits(date.year, 4);
    if (dateOnly)
        return text;
    text += u' ';
    // Hours 0 and 12 both show as 12, and 23 shows as 11; only English uses this value.
    const int hour12 = date.hour % 12 == 0 ? 12 : date.hour % 12;
    digits(cLanguage != 1 ? date.hour : hour12, 2);
    text += u':';
    digits(date.minute, 2);
    if (cLanguage == 1)
        text += date.hour < 12 ? u" AM" : u" PM";
    return text;
}

Localization& GetLocalization() {
    static Localization localization;
    return localization;
}

std::u16string LoadCatalogueString(int language, int id) {
    // A negative id must be caught before the cast to unsigned, which would turn -1 into a huge
    // id.
    if (id < 0 || id > LastCatalogueId)
        return kUnknownCatalogueText;
    return LanguageOf(language).catalogue(static_cast<std::uint32_t>(id), 0);
}

std::u16string LoadCatalogueString(int id) {
    return LoadCatalogueString(GetLocalization().GetLanguage(), id);
}

std::u16string GetLocalizedString(int id) {
    return LoadCatalogueString(id);
}

void SetCataloguePlaceholders(const std::u16string& customerName,
                              const std::u16string& productName,
                              const std::u16string& dataSourceName,
                              const std::u16string& keyName) {
    SetCataloguePlaceholderValues(customerName, productName, dataSourceName, keyName);
}

std::u16string GetDataSourceName() {
    return GetCataloguePlaceholderValue(u"%DATASOURCE%");
}

std::u16string GetPlaceholderValue(const std::u16string& placeholder) {
    return GetCataloguePlaceholderValue(placeholder);
}

// Only French reads day first here; the trailing blanks are the program's own.
void SetDateTimePickerFormat(HWND control) {
    if (!control)
        return;
    const int language = GetLocalization().GetLanguage();
    // The formats are string literals, so the pointer sent in the message stays valid after this
    // function returns.
    const char16_t* format = language == 1   ? u"MM/dd/yyyy "
                             : language == 2 ? u"dd/MM/yyyy "
                                             : u"MM/dd/yyyy";
    SendMessageW(control, DTM_SETFORMATW, 0, reinterpret_cast<LPARAM>(format));
}
