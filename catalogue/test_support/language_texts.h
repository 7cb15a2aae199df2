#pragma once

// What every language's text tests ask of its table: which ids hold a given part, and
// the whole texts its description quotes.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <set>
#include <span>
#include <string>
#include <string_view>

#include "catalogue/catalogue.h"
#include "catalogue/placeholders/catalogue_placeholders.h"
#include "catalogue/test_support/text_counts.h"

namespace catalogue_test {

using RawTable = std::u16string (*)(std::uint32_t id, std::int32_t reserved);

inline std::set<std::uint32_t> IdsHolding(RawTable table, std::u16string_view part) {
    std::set<std::uint32_t> ids;
    for (std::uint32_t id = 0; id <= kHighestCatalogueId; ++id) {
        if (table(id, 0).find(part) != std::u16string::npos)
            ids.insert(id);
    }
    return ids;
}

inline std::set<std::uint32_t> AllCatalogueIds() {
    return IdsIn({{0, kHighestCatalogueId}});
}

// The 853 ids that the Spanish, Swedish, Traditional Chinese and Turkish tables define,
// as their descriptions list them.
inline std::set<std::uint32_t> ListedIdsOfFourTables() {
    return IdsIn({
        {0x0, 0x0},       {0x2, 0x41},      {0x43, 0x45},     {0x47, 0x53},     {0x56, 0x69},
        {0x72, 0x75},     {0x78, 0x121},    {0x125, 0x140},   {0x142, 0x223},   {0x226, 0x254},
        {0x264, 0x368},   {0x370, 0x378},   {0x380, 0x394},   {0x397, 0x511},   {0x513, 0x633},
        {0x635, 0x695},   {0x697, 0x705},   {0x707, 0x722},   {0x729, 0x730},   {0x1085, 0x1085},
        {0x1088, 0x1099}, {0x1104, 0x1195}, {0x1198, 0x1198}, {0x1200, 0x1238}, {0x1240, 0x1254},
    });
}

// The catalogue ids that the Danish, Dutch, French and German tables leave without a text,
// as their descriptions list them.
inline std::set<std::uint32_t> IdsWithoutTextInDanishDutchFrenchAndGerman() {
    return IdsIn({
        {0x0001, 0x0001}, {0x0042, 0x0042}, {0x0046, 0x0046}, {0x0054, 0x0055}, {0x0070, 0x0071},
        {0x0076, 0x0077}, {0x0122, 0x0124}, {0x0141, 0x0141}, {0x0224, 0x0225}, {0x0255, 0x0263},
        {0x0369, 0x0369}, {0x0379, 0x0379}, {0x0395, 0x0396}, {0x0512, 0x0512}, {0x0589, 0x0589},
        {0x0634, 0x0634}, {0x0696, 0x0696}, {0x0706, 0x0706}, {0x0723, 0x0728}, {0x0731, 0x0734},
        {0x0736, 0x1084}, {0x1086, 0x1087}, {0x1100, 0x1103}, {0x1196, 0x1197}, {0x1199, 0x1199},
        {0x1239, 0x1239},
    });
}

// The table holds a text for exactly these ids. Every other value, hexadecimal letters and
// values above the range included, gives the unknown text from the table and the lookup.
// The given values are no message: the table and the lookup both give the unknown text.
inline void ExpectUnknownTextFrom(RawTable table, RawTable lookup,
                                  std::initializer_list<std::uint32_t> ids) {
    for (std::uint32_t id : ids) {
        EXPECT_EQ(table(id, 0), kUnknownCatalogueText) << std::hex << id;
        EXPECT_EQ(lookup(id, 0), kUnknownCatalogueText) << std::hex << id;
    }
}

inline void ExpectTextsForExactly(RawTable table, RawTable lookup, const std::set<std::uint32_t>& ids) {
    for (std::uint32_t id = 0; id <= kHighestCatalogueId; ++id)
        EXPECT_EQ(table(id, 0) != kUnknownCatalogueText, ids.contains(id)) << id;
    ExpectUnknownTextFrom(table, lookup,
                          {0xAu, 0x1Au, 0x4Au, 0xA0u, 0x12Au, 0x99Au, 0xFFFu, 0x124Fu, 0x1255u,
                           0x2000u, 0x80000000u, 0xFFFFFFFFu});
}

// The table holds a text for every catalogue id but those left without one, and for no
// other value; gives how many texts it holds.
inline std::size_t ExpectTextsForCatalogueIdsBut(RawTable table,
                                                 const std::set<std::uint32_t>& without = {}) {
    std::size_t defined = 0;
    for (std::uint32_t id = 0; id <= kHighestCatalogueId; ++id) {
        const bool hasText = table(id, 0) != kUnknownCatalogueText;
        EXPECT_EQ(hasText, IsCatalogueId(id) && !without.contains(id)) << std::hex << id;
        defined += hasText ? 1 : 0;
    }
    return defined;
}

// Of the texts the table holds, exactly the listed ones are the English text unchanged.
inline void ExpectSameAsEnglishExactlyFor(RawTable table, const std::set<std::uint32_t>& english) {
    for (std::uint32_t id = 0; id <= kHighestCatalogueId; ++id) {
        const std::u16string text = table(id, 0);
        if (text == kUnknownCatalogueText)
            continue;
        EXPECT_EQ(text == EnglishCatalogueTable(id), english.contains(id)) << std::hex << id;
    }
}

// Whether a text holds a CJK ideograph, the mark of a text written in Chinese.
inline bool HoldsChineseCharacters(std::u16string_view text) {
    for (char16_t c : text) {
        if (c >= 0x4E00 && c <= 0x9FFF)
            return true;
    }
    return false;
}

struct QuotedText {
    std::uint32_t id;
    std::u16string text;
};

// The table gives every quoted text exactly as it is quoted, blanks and breaks included.
inline void ExpectQuotedTexts(RawTable table, std::span<const QuotedText> quoted) {
    for (const QuotedText& each : quoted)
        EXPECT_EQ(table(each.id, 0), each.text) << std::hex << each.id;
}

// The table's text holds every quoted line as one of its lines (between line breaks).
inline void ExpectQuotedLines(RawTable table, std::span<const QuotedText> quoted) {
    for (const QuotedText& each : quoted) {
        const std::u16string text = table(each.id, 0);
        bool found = false;
        for (std::size_t start = 0; !found && start <= text.size();) {
            const std::size_t end = std::min(text.find(u"\r\n", start), text.size());
            found = text.compare(start, end - start, each.text) == 0;
            start = end + 2;
        }
        EXPECT_TRUE(found) << std::hex << each.id;
    }
}

// The placeholder values the lookup tests start from.
class FilledPlaceholders : public testing::Test {
protected:
    void SetUp() override {
        SetCataloguePlaceholderValues(u"Brightel", u"Tessaro Sync", u"Outlook", u"Key Drive");
    }
};

struct FilledValue {
    std::uint32_t id;
    std::u16string_view value;
    std::size_t count;
};

// Each text shows its value as often as it holds the placeholder, and no placeholder or
// stray percent sign is left.
inline void ExpectEveryOccurrenceFilled(RawTable lookup, std::initializer_list<FilledValue> cases) {
    for (const FilledValue& each : cases) {
        const std::u16string text = lookup(each.id, 0);
        EXPECT_EQ(CountOccurrences(text, each.value), each.count) << each.id;
        EXPECT_EQ(text.find(u'%'), std::u16string::npos) << each.id;
    }
}

} // namespace catalogue_test
