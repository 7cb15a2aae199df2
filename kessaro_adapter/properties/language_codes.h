#pragma once

#include <string>

// The desktop program speaks two-letter language codes ("GE"), the translators five-letter
// locale codes ("de_DE"), and web pages locale tags ("de-DE") with three-letter codes.
namespace tvn::options {

// Upper-cases the code (ASCII) and maps it; a code outside the table comes back as passed.
std::u16string languageToLocale(const std::u16string& languageCode);
// Exact, case-sensitive reverse lookup; a code outside the table comes back unchanged.
std::u16string localeToLanguage(const std::u16string& localeCode);
// "en-US" to "ENG"; a tag outside the table comes back unchanged.
std::u16string localeTagToLanguageCode(const std::u16string& localeTag);

} // namespace tvn::options
