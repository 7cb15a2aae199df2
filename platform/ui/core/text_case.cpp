/*
 * Folds a copy one UTF-16 unit at a time by fixed offsets, so the length stays the same and
 * characters outside the handled ranges pass unchanged.
 */
#include "platform/ui/core/text_case.h"

namespace platform {

std::u16string FoldCase(std::u16string_view text) {
    std::u16string folded(text);
    for (char16_t& c : folded) {
        if (c >= u'a' && c <= u'z') {
            c = static_cast<char16_t>(c - 0x20);
        } else if (c >= 0xE0 && c <= 0xFE && c != 0xF7) {
            // U+00F7 is the division sign, which has no capital.
            c = static_cast<char16_t>(c - 0x20);
        } else if (c >= 0x3B1 && c <= 0x3C9 && c != 0x3C2) { // Greek
            c = static_cast<char16_t>(c - 0x20);
        } else if (c >= 0x430 && c <= 0x44F) { // Cyrillic
            c = static_cast<char16_t>(c - 0x20);
        } else if (c >= 0x450 && c <= 0x45F) {
            c = static_cast<char16_t>(c - 0x50);
        }
    }
    return folded;
}

} // namespace platform
