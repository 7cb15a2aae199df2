#include "kessaro_adapter/translations/translator.h"

namespace tvn::translator {

const std::u16string& unknownTextMarker() {
    static const std::u16string marker = u"@@__UNKNOWN__@@";
    return marker;
}

namespace {
// Built during static initialisation, as the marker is meant to outlive every translator.
[[maybe_unused]] const std::u16string& markerAtStart = unknownTextMarker();
} // namespace

AbstractTranslator::AbstractTranslator(const std::u16string& locale, const TextMap& base)
    : locale(locale), texts(base) {}

const std::u16string& AbstractTranslator::translate(const std::u16string& key) const {
    auto found = texts.find(key);
    if (found == texts.end())
        return unknownTextMarker();
    return found->second;
}

const std::u16string& AbstractTranslator::getUnknownText() const {
    return unknownTextMarker();
}

const std::u16string& AbstractTranslator::getLocale() const {
    return locale;
}

void AbstractTranslator::add(const std::u16string& key, const std::u16string& text) {
    texts.try_emplace(key, text);
}

void AbstractTranslator::addRows(std::span<const CatalogueRow> rows) {
    // In place, as add does but without copying each text twice.
    for (const CatalogueRow& row : rows)
        texts.try_emplace(std::u16string(row.key), row.text);
}

} // namespace tvn::translator
