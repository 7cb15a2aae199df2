#include "platform/text/hex_digits.h"

#include <gtest/gtest.h>

namespace {

TEST(HexDigitValue, DigitsOfBothCasesAndTheirNeighbours) {
    struct Case {
        char32_t unit;
        int value;
    };
    const Case cases[] = {
        {U'0', 0},  {U'9', 9},  {U'a', 10}, {U'f', 15}, {U'A', 10}, {U'F', 15},
        // The units right beside each range.
        {U'/', -1}, {U':', -1}, {U'`', -1}, {U'g', -1}, {U'@', -1}, {U'G', -1},
        {U'\0', -1},
        // Full-width digits and letters are not hexadecimal digits.
        {U'\uFF10', -1}, {U'\uFF21', -1},
        // A unit whose low byte is a digit.
        {U'\u0130', -1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(platform::HexDigitValue(c.unit), c.value) << static_cast<unsigned>(c.unit);
}

TEST(HexDigitValue, NarrowAndWideUnitsConvertWithoutSurprises) {
    EXPECT_EQ(platform::HexDigitValue('b'), 11);
    EXPECT_EQ(platform::HexDigitValue(u'C'), 12);
    // A byte above 0x7F in a signed char is negative, never a digit.
    EXPECT_EQ(platform::HexDigitValue(static_cast<char>(0xB1)), -1);
    EXPECT_EQ(platform::HexDigitValue(static_cast<char>(0xC6)), -1);
}

} // namespace
