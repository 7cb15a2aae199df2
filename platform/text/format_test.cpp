#include "platform/text/format.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

namespace platform {
namespace {

struct WideCase {
    const char16_t* format;
    std::vector<FormatArg> args;
    const char16_t* expected;
};

std::string Printable(std::u16string_view text) {
    std::string out;
    for (const char16_t unit : text)
        out += unit < 0x80 ? static_cast<char>(unit) : '~';
    return out;
}

constexpr std::int64_t Low5High1 = 0x1'0000'0005;
const void* const SomePointer = reinterpret_cast<const void*>(std::uintptr_t(0x1234ABCD));

TEST(FormatWide, FollowsTheWindowsRules) {
    const WideCase cases[] = {
        // Integers, flags, width, precision.
        {u"%d|%i|%u", {42, -42, 42u}, u"42|-42|42"},
        {u"%5d|%-5d|%05d", {42, 42, 42}, u"   42|42   |00042"},
        {u"%+d|% d|%+d", {5, 5, -5}, u"+5| 5|-5"},
        {u"%.3d|%.0d|%5.3d|%05.2d", {7, 0, -7, 3}, u"007|| -007|   03"},
        {u"%x %X %#x %#X %o %#o %#x", {255, 255, 255, 255, 8, 8, 0}, u"ff FF 0xff 0XFF 10 010 0"},
        {u"%u|%x", {-1, -1}, u"4294967295|ffffffff"},
        {u"%+u", {7u}, u"7"},
        // Integers are cut to the size the conversion asks for.
        {u"%d|%ld|%I32d", {Low5High1, Low5High1, std::int64_t(0x1'FFFF'FFFF)}, u"5|5|-1"},
        {u"%I64d|%lld|%Id|%zd",
         {INT64_MIN, Low5High1, Low5High1, Low5High1},
         u"-9223372036854775808|4294967301|4294967301|4294967301"},
        {u"%I64u|%I64x|%I64X",
         {UINT64_MAX, std::uint64_t(0x123456789ab), std::uint64_t(0xabcdef0123)},
         u"18446744073709551615|123456789ab|ABCDEF0123"},
        {u"%hd|%hu|%hhd|%hhx", {70000, -1, 200, 0x1FF}, u"4464|65535|-56|ff"},
        {u"%d|%d|%u", {(unsigned char)0xAB, (signed char)-3, true}, u"171|-3|1"},
        // Width and precision from arguments.
        {u"%*d|%-*d|%*d|%.*d|%.*s",
         {5, 42, 4, 1, -4, 1, 3, 5, 2, u"abcdef"},
         u"   42|1   |1   |005|ab"},
        {u"%.*d", {-1, 5}, u"5"},
        // Text: %s is wide in a wide format, %S narrow; every form prints.
        {u"%s|%S|%ls|%hs|%ws", {u"wide", "narrow", u"l", "h", u"w"}, u"wide|narrow|l|h|w"},
        {u"%s|%S", {"Gr\xC3\xBC\xC3\x9F", "Gr\xFC\xDF"}, u"Grüß|Grüß"},
        {u"%10s|%-6s|%.2s|%05s", {u"abc", u"abc", u"abc", u"ab"}, u"       abc|abc   |ab|000ab"},
        {u"%.1s|", {u"😀"}, u"|"},
        {u"%s|%S|%5s",
         {(const char16_t*)nullptr, (const char*)nullptr, (const char*)nullptr},
         u"(null)|(null)|(null)"},
        // Characters.
        {u"%c%c%c%C", {u'A', 'b', 0x263A, 'x'}, u"Ab☺x"},
        {u"%c|%3c|%-3c|", {'\xE9', u'z', u'z'}, u"é|  z|z  |"},
        {u"%c", {0x1F600}, u"😀"},
        // Pointers print as 16 upper-case hex digits.
        {u"%p|%p", {SomePointer, nullptr}, u"000000001234ABCD|0000000000000000"},
        // Floating point in the C99 forms of the current Windows runtime.
        {u"%f|%.2f|%.0f|%#.0f", {3.14159, 2.675, 2.5, 3.0}, u"3.141590|2.67|2|3."},
        {u"%e|%E|%.2e", {1.0, 12345.678, -0.000123}, u"1.000000e+00|1.234568E+04|-1.23e-04"},
        {u"%g|%g|%G|%g|%#g",
         {0.0001, 1e-5, 1e20, 100000.0, 1.0},
         u"0.0001|1e-05|1E+20|100000|1.00000"},
        {u"%08.3f|%+.1f|% .1f|%-8.2f|%8.2e",
         {-3.14159, 2.0, 2.0, 1.5, 1234.5},
         u"-003.142|+2.0| 2.0|1.50    |1.23e+03"},
        {u"%lf|%Lf", {1.5, 1.5f}, u"1.500000|1.500000"},
        {u"%f|%F|%f|%5f|%+f",
         {INFINITY, -INFINITY, NAN, INFINITY, INFINITY},
         u"inf|-INF|nan|  inf|+inf"},
        {u"%f|%E",
         {-std::numeric_limits<double>::quiet_NaN(), -std::numeric_limits<double>::quiet_NaN()},
         u"-nan(ind)|-NAN(IND)"},
        // Escapes and malformed conversions.
        {u"100%%|%5%|%", {}, u"100%|%|%"},
        {u"%y|%5y|%-", {1}, u"%y|%5y|%-"},
        // Missing arguments print as nothing.
        {u"[%d][%s][%c][%f][%p]", {}, u"[][][][][]"},
        {u"%d %d %*d", {1}, u"1  "},
        // Arguments of the wrong kind print as what they are.
        {u"%d|%s|%s|%d|%x|%f|%s|%c",
         {u"text", 42, -1.5, 3.9, 'A', 2, SomePointer, "str"},
         u"text|42|-1.5|3|41|2.000000|000000001234ABCD|str"},
        {u"%5d|%-5d|", {"ab", u"cd"}, u"   ab|cd   |"},
        {u"%d|%x", {-1e300, NAN}, u"0|0"},
        {u"%n%d", {SomePointer, 9}, u"9"},
    };
    for (const WideCase& test : cases) {
        const std::u16string result = FormatWide(test.format, test.args);
        EXPECT_EQ(result, test.expected) << Printable(test.format) << " gave " << Printable(result);
    }
}

struct NarrowCase {
    const char* format;
    std::vector<FormatArg> args;
    const char* expected;
};

TEST(FormatNarrow, FollowsTheWindowsRulesWithUtf8Output) {
    const NarrowCase cases[] = {
        {"%s|%S|%ls|%hs|%ws",
         {"narrow", u"wide€", u"l", "h", u"w"},
         "narrow|wide\xE2\x82\xAC|l|h|w"},
        {"%c|%c|%C|%lc", {'x', u'€', u'y', 0x263A}, "x|\xE2\x82\xAC|y|\xE2\x98\xBA"},
        {"%S|%s", {std::u16string_view(u"a\xD800z"), "bytes\xE9"}, "a\xEF\xBF\xBDz|bytes\xE9"},
        {"%.1s|%.2s|%.4S", {"\xC3\xA9", "\xC3\xA9", u"a😀"}, "|\xC3\xA9|a"},
        {"%d|%5.2f|%-4x|%I64d",
         {-12, 3.14159, 255, INT64_MAX},
         "-12| 3.14|ff  |9223372036854775807"},
        {"%s|%S", {(const char*)nullptr, (const char16_t*)nullptr}, "(null)|(null)"},
        {"%08X-%04X-%04X-%02X%02X",
         {0x1234ABCDu, std::uint16_t(0xBEEF), std::uint16_t(0x12), std::uint8_t(0xA),
          std::uint8_t(0xFF)},
         "1234ABCD-BEEF-0012-0AFF"},
        {"%s %d", {"only"}, "only "},
    };
    for (const NarrowCase& test : cases)
        EXPECT_EQ(FormatNarrow(test.format, test.args), test.expected) << test.format;
}

enum class Colour { Red = 3 };

TEST(Format, TemplatesTakeEveryArgumentTypeByItsRealType) {
    const std::string narrow = "n";
    const std::u16string wide = u"w";
    const std::string_view narrowView = "nv";
    const std::u16string_view wideView = u"wv";
    char buffer[] = "buf";
    EXPECT_EQ(Format(u"%s%s%s%s%s%s", narrow, wide, narrowView, wideView, buffer, "lit"),
              u"nwnvwvbuflit");
    EXPECT_EQ(Format("%s%s%s%s", narrow, wide, narrowView, wideView), "nwnvwv");
    EXPECT_EQ(Format(u"%d %d %u %d %g", short(-2), long(-3), 4ull, Colour::Red, 0.5f),
              u"-2 -3 4 3 0.5");
    EXPECT_EQ(Format(u"plain"), u"plain");
    EXPECT_EQ(Format("%s", nullptr), "(null)");
    const int value = 7;
    EXPECT_EQ(Format("%d %p", value, &value).substr(0, 2), "7 ");
}

} // namespace
} // namespace platform
