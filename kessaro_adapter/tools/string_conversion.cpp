#include "kessaro_adapter/tools/string_conversion.h"

#include "platform/text/encoding.h"
#include "platform/text/unicode_units.h"

namespace tvn::tools {

namespace {

// The platform converter mends a lone surrogate; the engine reports it as a failure.
bool isValidUtf16(const std::u16string& text) {
    for (size_t i = 0; i < text.size();) {
        const platform::unicode::DecodedUnit unit = platform::unicode::DecodeUtf16At(text, i);
        if (!unit.wellFormed)
            return false;
        i += unit.length;
    }
    return true;
}

} // namespace

std::string toUtf8(const std::u16string& text) {
    if (!isValidUtf16(text))
        return "???";
    return platform::Utf16ToUtf8(text);
}

std::u16string fromUtf8(const std::string& text) {
    if (!platform::IsValidUtf8(text))
        return u"???";
    return platform::Utf8ToUtf16(text);
}

} // namespace tvn::tools
