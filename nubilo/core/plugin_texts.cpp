/*
 * Looks up catalogue texts in the language that the shared localization object holds at that
 * moment, and spells a language code as the string given to the engine. No language is kept here,
 * so a change made elsewhere shows in the next lookup.
 */
#include "nubilo/core/plugin_texts.h"

#include "nubilo/core/facade_calls.h"
#include "tessaro/app_services/localization.h"

#include <array>
#include <cctype>

namespace nubilo {

namespace {

// A code indexes this table at code - 1, so the order must stay: 7 reads entry 6, "DE".
constexpr std::array<const char*, 20> LanguageLetters = {
    "EN", "FR", "ES", "IT", "SC", "JP", "DE", "TC", "AR", "HB",
    "DA", "KR", "RU", "PT", "NL", "NO", "PL", "SE", "TR", "CZ"};

} // namespace

std::u16string Text(int id) {
    return LoadCatalogueString(GetLocalization().GetLanguage(), id);
}

std::u16string UserLanguageString(int code) {
    const char* letters = code >= 1 && code <= 20 ? LanguageLetters[code - 1] : LanguageLetters[0];
    std::u16string text;
    for (const char* letter = letters; *letter != 0; ++letter)
        text += static_cast<char16_t>(std::tolower(static_cast<unsigned char>(*letter)));
    text += u'-';
    for (const char* letter = letters; *letter != 0; ++letter)
        text += static_cast<char16_t>(*letter);
    return text;
}

void ChangeLanguage(int code) {
    if (code == GetLocalization().GetLanguage())
        return;
    GetLocalization().SetLanguage(code);
    Facade().SetUserLanguage(UserLanguageString(code).c_str());
}

} // namespace nubilo
