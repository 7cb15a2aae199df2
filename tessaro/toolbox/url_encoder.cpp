#include "tessaro/toolbox/url_encoder.h"

#include "platform/text/format.h"

CUrlEncoder::CUrlEncoder() {
    reservedCharacters_ = u"%=\"<>\\^[]`+$,@:;/!#?&'";
    for (char16_t code = 0x0001; code <= 0x0020; ++code)
        reservedCharacters_ += code;
    for (char16_t code = 0x007C; code <= 0x007F; ++code)
        reservedCharacters_ += code;
    for (char32_t code = 0xFF80; code <= 0xFFFF; ++code)
        reservedCharacters_ += static_cast<char16_t>(code);
}

// One pass gives what replacing each reserved character in turn, the
// per-cent sign first, gives: an inserted "%XX" holds no later reserved character.
std::u16string CUrlEncoder::Encode(std::u16string_view text) const {
    std::u16string result;
    result.reserve(text.size());
    for (const char16_t character : text) {
        if (reservedCharacters_.find(character) == std::u16string::npos) {
            result += character;
            continue;
        }
        result += platform::Format(u"%%%02X", static_cast<unsigned>(character));
    }
    return result;
}
