#pragma once

// The conversions the Windows Mail source makes between its ids, the store's
// ANSI texts and the file system.

#include "platform/text/encoding.h"
#include "tessaro/toolbox/conversions.h"

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <string>

namespace tvnDB::winmail_text {

inline std::u16string Decimal(std::uint64_t value) {
    std::u16string text;
    IntToWString(static_cast<int>(value), text);
    return text;
}

// Text that is no number reads as 0.
inline int Number(const std::u16string& text) {
    int value = 0;
    WStringToInt(text, value);
    return value;
}

inline std::u16string FromAnsi(const char* text) {
    std::u16string out;
    if (text != nullptr)
        MultiByteToWString(text, out, 0);
    return out;
}

inline std::string ToAnsi(const std::u16string& text) {
    std::string out;
    WStringToString(text, out, 0);
    return out;
}

// Backslashes of a store path become slashes where the path meets the file
// system; a trailing separator goes.
inline std::filesystem::path OnDisk(const std::u16string& path) {
    std::string text = platform::Utf16ToUtf8(path);
    std::replace(text.begin(), text.end(), '\\', '/');
    while (text.size() > 1 && text.back() == '/')
        text.pop_back();
    return text;
}

} // namespace tvnDB::winmail_text
