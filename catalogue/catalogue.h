#pragma once

// The message catalogue: every text the program and the plug-in show, by catalogue id,
// in nineteen languages. The texts are constants of the program, generated at build time
// from catalogue/data (see catalogue/README.md); nothing is read at run time.
//
// Each language has a table (the stored text, placeholders untouched) and a lookup (the
// text after the placeholder pass: "%PRODUCTNAME%", "%KEYNAME%", "%CUSTOMERNAME%",
// "%DATASOURCE%" and "%TOLVANE_CONTACT_LINK%" replaced, in that order, by the current
// values of GetCataloguePlaceholderValue). printf conversions ("%s", "%d", "%%") stay for
// the caller. An id without a text, or above 4692, gives kUnknownCatalogueText.
//
// Every function takes a second argument that some callers pass; it is never read.
// A language whose data file does not exist yet has no table of its own and serves the
// English texts, as the program does for every language without a table.
// All functions are safe to call from any thread.

#include <cstdint>
#include <string>

inline constexpr char16_t kUnknownCatalogueText[] = u"UNKNOWN STRING";

std::u16string EnglishCatalogueTable(std::uint32_t id, std::int32_t reserved = 0);
std::u16string LoadEnglishCatalogueString(std::uint32_t id, std::int32_t reserved = 0);

std::u16string ArabicCatalogueTable(std::uint32_t id, std::int32_t reserved = 0);
std::u16string LoadArabicCatalogueString(std::uint32_t id, std::int32_t reserved = 0);

std::u16string CzechCatalogueTable(std::uint32_t id, std::int32_t reserved = 0);
std::u16string LoadCzechCatalogueString(std::uint32_t id, std::int32_t reserved = 0);

std::u16string GetRawCatalogueText_da(std::uint32_t id, std::int32_t reserved = 0);
std::u16string GetCatalogueText_da(std::uint32_t id, std::int32_t reserved = 0);

std::u16string GetRawCatalogueText_nl(std::uint32_t id, std::int32_t reserved = 0);
std::u16string GetCatalogueText_nl(std::uint32_t id, std::int32_t reserved = 0);

std::u16string GetRawCatalogueText_fr(std::uint32_t id, std::int32_t reserved = 0);
std::u16string GetCatalogueText_fr(std::uint32_t id, std::int32_t reserved = 0);

std::u16string GetRawCatalogueText_de(std::uint32_t id, std::int32_t reserved = 0);
std::u16string GetCatalogueText_de(std::uint32_t id, std::int32_t reserved = 0);

std::u16string GetRawCatalogueText_it(std::uint32_t id, std::int32_t reserved = 0);
std::u16string GetCatalogueText_it(std::uint32_t id, std::int32_t reserved = 0);

std::u16string GetRawCatalogueText_ja(std::uint32_t id, std::int32_t reserved = 0);
std::u16string GetCatalogueText_ja(std::uint32_t id, std::int32_t reserved = 0);

std::u16string GetRawCatalogueText_ko(std::uint32_t id, std::int32_t reserved = 0);
std::u16string GetCatalogueText_ko(std::uint32_t id, std::int32_t reserved = 0);

std::u16string GetRawCatalogueText_no(std::uint32_t id, std::int32_t reserved = 0);
std::u16string GetCatalogueText_no(std::uint32_t id, std::int32_t reserved = 0);

std::u16string LoadPolishRawString(std::uint32_t id, std::int32_t reserved = 0);
std::u16string LoadPolishString(std::uint32_t id, std::int32_t reserved = 0);

std::u16string LoadPortugueseRawString(std::uint32_t id, std::int32_t reserved = 0);
std::u16string LoadPortugueseString(std::uint32_t id, std::int32_t reserved = 0);

std::u16string LoadRussianRawString(std::uint32_t id, std::int32_t reserved = 0);
std::u16string LoadRussianString(std::uint32_t id, std::int32_t reserved = 0);

std::u16string LoadChineseSimplifiedRawString(std::uint32_t id, std::int32_t reserved = 0);
std::u16string LoadChineseSimplifiedString(std::uint32_t id, std::int32_t reserved = 0);

std::u16string GetRawCatalogueText_es(std::uint32_t id, std::int32_t reserved = 0);
std::u16string GetCatalogueText_es(std::uint32_t id, std::int32_t reserved = 0);

std::u16string GetRawCatalogueText_sv(std::uint32_t id, std::int32_t reserved = 0);
std::u16string GetCatalogueText_sv(std::uint32_t id, std::int32_t reserved = 0);

std::u16string GetRawCatalogueText_zh_TW(std::uint32_t id, std::int32_t reserved = 0);
std::u16string GetCatalogueText_zh_TW(std::uint32_t id, std::int32_t reserved = 0);

std::u16string GetRawCatalogueText_tr(std::uint32_t id, std::int32_t reserved = 0);
std::u16string GetCatalogueText_tr(std::uint32_t id, std::int32_t reserved = 0);
