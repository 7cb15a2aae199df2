#pragma once

// Conversions the mail code shares (private to this folder): header bytes
// read and written in the ANSI code page, and mail dates that may not parse.

#include "tessaro/toolbox/conversions.h"
#include "tessaro/toolbox/time_conversions.h"

#include <cstdint>
#include <limits>
#include <optional>
#include <string>

namespace internet_detail {

inline std::u16string FromAnsi(std::string text) {
    std::u16string out;
    StringToWString(std::move(text), out, 0);
    return out;
}

inline std::string ToAnsi(std::u16string text) {
    std::string out;
    WStringToString(std::move(text), out, 0);
    return out;
}

// The instant of a mail date; none when the parser does not read a whole date.
inline std::optional<std::int64_t> ReadMailDate(const std::string& text) {
    constexpr std::int64_t unread = std::numeric_limits<std::int64_t>::min();
    std::int64_t time64 = unread;
    if (strToDate(text, time64) != 0 || time64 == unread)
        return std::nullopt;
    return time64;
}

// "Attachment_3", "Dest_1".
inline std::u16string Numbered(std::u16string_view prefix, int number) {
    std::u16string digits;
    IntToWString(number, digits);
    return std::u16string(prefix) + digits;
}

} // namespace internet_detail
