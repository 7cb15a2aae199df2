#pragma once

// The value of one hexadecimal digit, for every reader of "%XX" escapes, hex
// dumps and "\x" sequences. Takes narrow, wide and 32-bit units alike; a
// negative char converts to a large unit and so is no digit.

namespace platform {

// 0-15 for "0"-"9", "a"-"f" and "A"-"F"; -1 for any other unit.
constexpr int HexDigitValue(char32_t unit) {
    if (unit >= U'0' && unit <= U'9')
        return static_cast<int>(unit - U'0');
    if (unit >= U'a' && unit <= U'f')
        return static_cast<int>(unit - U'a') + 10;
    if (unit >= U'A' && unit <= U'F')
        return static_cast<int>(unit - U'A') + 10;
    return -1;
}

} // namespace platform
