#pragma once

#include <map>
#include <span>
#include <string>
#include <string_view>

namespace tvn::translator {

// Keys and texts compare code unit by code unit, so lookups are case-sensitive.
using TextMap = std::map<std::u16string, std::u16string>;

// The one process-wide "@@__UNKNOWN__@@" object: every translator hands out a reference
// to it for a missing key, so callers may compare by value or by address.
const std::u16string& unknownTextMarker();

class ITranslator {
public:
    virtual ~ITranslator() = default;
    // The raw text of key (references left unexpanded), or the missing-key marker.
    virtual const std::u16string& translate(const std::u16string& key) const = 0;
    virtual const std::u16string& getUnknownText() const = 0;
};

// One row of a catalogue compiled into the library.
struct CatalogueRow {
    std::u16string_view key;
    std::u16string_view text;
};

class AbstractTranslator : public ITranslator {
public:
    // Copies base first, so a base entry wins over a catalogue row of the same key.
    AbstractTranslator(const std::u16string& locale, const TextMap& base);
    ~AbstractTranslator() override = default;

    const std::u16string& translate(const std::u16string& key) const override;
    const std::u16string& getUnknownText() const override;
    virtual const std::u16string& getLocale() const;
    // Inserts only when key is absent: the first text stays.
    virtual void add(const std::u16string& key, const std::u16string& text);

protected:
    // Adds every row in order, as the catalogue constructors do.
    void addRows(std::span<const CatalogueRow> rows);

private:
    std::u16string locale;
    TextMap texts;
};

} // namespace tvn::translator
