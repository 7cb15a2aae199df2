#pragma once

// The 8-bit texts of the update client are in the ANSI code page (private to
// this folder).

#include "tessaro/toolbox/conversions.h"

#include <string>

namespace update_detail {

inline std::string ToAnsi(const std::u16string& text) {
    std::string narrow;
    WStringToString(text, narrow, 0);
    return narrow;
}

inline std::u16string FromAnsi(const std::string& text) {
    std::u16string wide;
    StringToWString(text, wide, 0);
    return wide;
}

} // namespace update_detail
