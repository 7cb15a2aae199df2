/*
 * Translates between the spellings of a language by scanning one constant table, in which each row
 * ties a language code, a locale code, a locale tag and a three-letter code together. The three
 * lookups share that table and no mutable state; each returns the first matching row's
 * counterpart, or its own argument when no row matches. Only the lookup by language code folds
 * case first.
 */
#include "kessaro_adapter/properties/language_codes.h"

#include <array>
#include <string_view>

namespace tvn::options {

namespace {

struct Language {
    std::u16string_view languageCode;
    std::u16string_view localeCode;
    std::u16string_view localeTag;
    std::u16string_view threeLetterCode;
};

// The codes are the ones profiles and the account service store, odd ones included
// ("GE" for German, "SC"/"ZH" for the two Chinese scripts, "cs_CS", "CSE").
constexpr std::array<Language, 19> languages{{
    {u"EN", u"en_US", u"en-US", u"ENG"}, {u"GE", u"de_DE", u"de-DE", u"GER"},
    {u"ES", u"es_ES", u"es-ES", u"SPA"}, {u"FR", u"fr_FR", u"fr-FR", u"FRE"},
    {u"IT", u"it_IT", u"it-IT", u"ITA"}, {u"JP", u"ja_JP", u"ja-JP", u"JPN"},
    {u"KO", u"ko_KR", u"ko-KR", u"KOR"}, {u"PT", u"pt_PT", u"pt-PT", u"POR"},
    {u"RU", u"ru_RU", u"ru-RU", u"RUS"}, {u"SC", u"zh_CN", u"zh-CN", u"CHI"},
    {u"ZH", u"zh_TW", u"zh-TW", u"ZHO"}, {u"AR", u"ar_AR", u"ar-AR", u"ARA"},
    {u"DA", u"da_DK", u"da-DK", u"DAN"}, {u"NL", u"nl_NL", u"nl-NL", u"NLD"},
    {u"NO", u"no_NO", u"no-NO", u"NOR"}, {u"PL", u"pl_PL", u"pl-PL", u"POL"},
    {u"SV", u"sv_SV", u"sv-SV", u"SWE"}, {u"TR", u"tr_TR", u"tr-TR", u"TUR"},
    {u"CS", u"cs_CS", u"cs-CS", u"CSE"},
}};

// Works on a copy and changes just a to z, so digits, "_" and accented letters stay as they are
// and the result does not depend on the C locale.
std::u16string upperAscii(std::u16string text) {
    for (char16_t& unit : text) {
        if (unit >= u'a' && unit <= u'z')
            unit = static_cast<char16_t>(unit - u'a' + u'A');
    }
    return text;
}

} // namespace

std::u16string languageToLocale(const std::u16string& languageCode) {
    const std::u16string wanted = upperAscii(languageCode);
    for (const Language& language : languages) {
        if (language.languageCode == wanted)
            return std::u16string(language.localeCode);
    }
    // Returns the caller's spelling, not the upper-cased copy: "de_DE" must stay usable as a
    // locale code, while wanted holds "DE_DE" here.
    return languageCode;
}

std::u16string localeToLanguage(const std::u16string& localeCode) {
    for (const Language& language : languages) {
        if (language.localeCode == localeCode)
            return std::u16string(language.languageCode);
    }
    return localeCode;
}

// Tags use a hyphen: "de-DE" gives "GER", but the locale code "de_DE" matches no tag.
std::u16string localeTagToLanguageCode(const std::u16string& localeTag) {
    for (const Language& language : languages) {
        if (language.localeTag == localeTag)
            return std::u16string(language.threeLetterCode);
    }
    return localeTag;
}

} // namespace tvn::options
