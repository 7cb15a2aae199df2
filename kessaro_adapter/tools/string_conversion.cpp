#include "kessaro_adapter/tools/string_conversion.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "platform/text/encoding.h"
#include "platform/text/unicode_units.h"

namespace tvn::tools {

// The platform converter mends a lone surrogate; the engine reports it as a failure.
namespace {

// Whether every unit is below the surrogates, judged from all units or-ed together four at
// a time: a walk asks it of every listed file's path, which is mostly ASCII. False is only
// "perhaps not" (0x4E00 | 0x9000 reaches the surrogates).
bool allBelowSurrogates(const std::u16string& text) {
    const char16_t* const units = text.data();
    const std::size_t size = text.size();
    std::uint64_t all = 0;
    std::size_t at = 0;
    for (; at + 4 <= size; at += 4) {
        std::uint64_t four;
        std::memcpy(&four, units + at, sizeof four);
        all |= four;
    }
    for (; at < size; ++at)
        all |= units[at];
    all |= all >> 32;
    all |= all >> 16;
    return (all & 0xFFFF) < 0xD800;
}

} // namespace

bool isValidUtf16(const std::u16string& text) {
    if (allBelowSurrogates(text))
        return true;
    // Only surrogates can be ill-formed, and most paths hold none: asked for every listed file.
    const auto surrogate = std::find_if(text.begin(), text.end(), [](char16_t unit) {
        return unit >= 0xD800 && unit <= 0xDFFF;
    });
    for (size_t i = static_cast<size_t>(surrogate - text.begin()); i < text.size();) {
        const platform::unicode::DecodedUnit unit = platform::unicode::DecodeUtf16At(text, i);
        if (!unit.wellFormed)
            return false;
        i += unit.length;
    }
    return true;
}

std::string toUtf8(const std::u16string& text) {
    // Paths and ids are mostly ASCII, and every listed item is converted.
    if (std::all_of(text.begin(), text.end(), [](char16_t unit) { return unit < 0x80; }))
        return std::string(text.begin(), text.end());
    if (!isValidUtf16(text))
        return "???";
    return platform::Utf16ToUtf8(text);
}

std::u16string fromUtf8(const std::string& text) {
    if (std::all_of(text.begin(), text.end(),
                    [](char byte) { return static_cast<unsigned char>(byte) < 0x80; }))
        return std::u16string(text.begin(), text.end());
    if (!platform::IsValidUtf8(text))
        return u"???";
    return platform::Utf8ToUtf16(text);
}

} // namespace tvn::tools
