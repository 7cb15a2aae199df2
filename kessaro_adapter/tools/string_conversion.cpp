#include "kessaro_adapter/tools/string_conversion.h"

#include "platform/text/encoding.h"

namespace tvn::tools {

namespace {

bool isHighSurrogate(char16_t unit) {
    return unit >= 0xD800 && unit <= 0xDBFF;
}
bool isLowSurrogate(char16_t unit) {
    return unit >= 0xDC00 && unit <= 0xDFFF;
}

// The platform converter mends a lone surrogate; the engine reports it as a failure.
bool isValidUtf16(const std::u16string& text) {
    for (size_t i = 0; i < text.size(); ++i) {
        if (isLowSurrogate(text[i]))
            return false;
        if (!isHighSurrogate(text[i]))
            continue;
        if (i + 1 >= text.size() || !isLowSurrogate(text[i + 1]))
            return false;
        ++i;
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
