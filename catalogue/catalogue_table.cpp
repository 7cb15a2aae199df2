#include "catalogue/catalogue_table.h"

#include <array>
#include <string_view>

#include "catalogue/catalogue.h"
#include "catalogue/placeholders/catalogue_placeholders.h"
#include "tessaro/toolbox/conversions.h"

namespace catalogue_detail {
namespace {

// The order is part of the contract: a value is never scanned for the tokens after it.
constexpr std::array<std::u16string_view, 5> kPassOrder = {
    u"%PRODUCTNAME%", u"%KEYNAME%", u"%CUSTOMERNAME%", u"%DATASOURCE%", u"%TOLVANE_CONTACT_LINK%",
};

const CatalogueEntry* FindEntry(const CatalogueTable& table, std::uint32_t id) {
    if (id > kHighestId)
        return nullptr;
    const std::uint16_t slot = table.slots[id];
    if (slot == 0)
        return nullptr;
    return &table.entries[slot - 1];
}

} // namespace

std::u16string RawText(const CatalogueTable& table, std::uint32_t id) {
    const CatalogueEntry* entry = FindEntry(table, id);
    if (entry == nullptr)
        return kUnknownCatalogueText;
    return std::u16string(entry->text, entry->length);
}

std::u16string TextWithPlaceholders(const CatalogueTable& table, std::uint32_t id) {
    const CatalogueEntry* entry = FindEntry(table, id);
    if (entry == nullptr)
        return kUnknownCatalogueText;
    std::u16string text(entry->text, entry->length);
    for (std::size_t bit = 0; bit < kPassOrder.size(); ++bit) {
        if ((entry->placeholders & (1u << bit)) == 0)
            continue;
        const std::u16string token(kPassOrder[bit]);
        // Fetched afresh every time, so a changed value shows in the next text.
        text = ReplaceAll(text, token, GetCataloguePlaceholderValue(token));
    }
    return text;
}

} // namespace catalogue_detail
