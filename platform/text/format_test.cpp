#include "platform/text/format.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <locale.h>

#ifdef __SANITIZE_ADDRESS__
#include <sanitizer/lsan_interface.h>
#endif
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
        {u"%f|%.2f|%.0f|%#.0f", {3.14159, 2.675, 2.5, 3.0}, u"3.141590|2.67|3|3."},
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
        {u"%y|%5y|%-", {1}, u"y|y|%-"},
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
        {"%S|%s", {std::u16string_view(u"a\xD800z"), "bytes\xE9"}, "a\xEF\xBF\xBDz|bytes\xC3\xA9"},
        {"%.1s|%.2s|%.1S|%.0s",
         {"\xC3\xA9"
          "b",
          "\xC3\xA9"
          "b",
          u"😀a", "x"},
         "\xC3\xA9|\xC3\xA9"
         "b|😀|"},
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

// The current Windows C runtime's answers (as its documentation and
// conformance tests give them) beside ours.
TEST(FormatNarrow, AgreesWithTheWindowsRuntime) {
    const NarrowCase cases[] = {
        // Exact halves round away from zero, in every form and precision.
        {"%.0f|%.0f|%.0f|%.0f|%.0f", {0.5, 1.5, 2.5, -2.5, 0.4999999999999999}, "1|2|3|-3|0"},
        {"%.1f|%.2f|%.0e|%.1g|%.2f", {0.25, 1.125, 2.5, 0.25, 2.675}, "0.3|1.13|3e+00|0.3|2.67"},
        {"%.30f", {1.0 / 3.0}, "0.333333333333333314829616256247"},
        {"%.14f|%.15f",
         {37.866261574537077, 37.866261574537077},
         "37.86626157453708|37.866261574537077"},
        {"%.0g|%g|%g|%.15g|%.15g",
         {9.8949714229143402e-05, 9.999999999999999e-5, 0.00005, 999999999999999.0, 1e15},
         "0.0001|0.0001|5e-05|999999999999999|1e+15"},
        {"%#.20g|%#.20g|%.20e",
         {123.0, 0.0, -765.0},
         "123.00000000000000000|0.0000000000000000000|-7.65000000000000000000e+02"},
        // Hexadecimal floating point.
        {"%a|%A|%a|%a|%a",
         {0.0, 0.0, 0.5, 20.0, -1.0},
         "0x0.0000000000000p+0|0X0.0000000000000P+0|0x1.0000000000000p-1|0x1.4000000000000p+4|"
         "-0x1.0000000000000p+0"},
        {"%a|%24a|%024a|%.2a|%.20a",
         {0.1, 0.1, 0.1, 0.1, 0.1},
         "0x1.999999999999ap-4|    0x1.999999999999ap-4|0x00001.999999999999ap-4|0x1.9ap-4|"
         "0x1.999999999999a0000000p-4"},
        {"%.a|%a|%A",
         {0.1e-20, 4.9406564584124654e-324, 0.1},
         "0x1p-70|0x0.0000000000001p-1022|0X1.999999999999AP-4"},
        {"%.0a|%.0a|%.0a|%.0a|%.0a",
         {-1.5, 0.5, 1.99, 2.0, 9.5},
         "-0x2p+0|0x1p-1|0x2p+0|0x1p+1|0x1p+3"},
        {"%#.0a|%#.1a|%#.1a|%#.1a",
         {0.5, 1.03125, 1.09375, 1.15625},
         "0x1.p-1|0x1.1p+0|0x1.2p+0|0x1.3p+0"},
        {"%a|%A|%a|%+a", {INFINITY, NAN, -INFINITY, 1.0}, "inf|NAN|-inf|+0x1.0000000000000p+0"},
        // Digits after "*" replace the width it read; the argument is used up.
        {"%0*2d|%*0d|% *2d", {1, 3, 1, 2, 0, 7}, "03|2| 7"},
        // Unknown conversions and bad size prefixes print their letter and use an argument.
        {"%z|%y %d", {1, 2, 3}, "z|y 3"},
        {"%I64D|%I0d|%_1I64d|%I", {1, 2, 3, 4}, "D|I0d|_1I64d|I"},
        // "I" is a size prefix only before 32, 64 or an integer conversion; else it is
        // plain text and takes no argument.
        {"%Iq|%Ihd|%Is|%5Ix|%d", {1, 2}, "Iq|Ihd|Is|    1|2"},
        {"%Iu|%Ii|%Io|%IX|%I", {7, -7, 8, 255, 3}, "7|-7|10|FF|I"},
        {"%zx %d|%tx|%jd",
         {SIZE_MAX, 1, std::ptrdiff_t(-1), INT64_MIN},
         "ffffffffffffffff 1|ffffffffffffffff|-9223372036854775808"},
        // A size prefix at the end prints nothing; before "%" it is no "%%".
        {"a%l", {1}, "a"},
        {"b%5h", {}, "b"},
        {"%l%|%d", {1, 2}, "%|2"},
        {"%%|%d", {2}, "%|2"},
        // Stacked prefixes: the last one decides; "T" is the output's own width.
        {"%hls|%lhs|%hlc|%lhc",
         {u"wide", "narrow", 0x263A, 0x1E9},
         "wide|narrow|\xE2\x98\xBA|\xC3\xA9"},
        {"%s %Ts|%Tc", {"abcd", "abcd", 0x1E9}, "abcd abcd|\xC3\xA9"},
        // %c with an integer takes its low byte as an ANSI character.
        {"%c|%c|%c|%hc|%C",
         {0x1E9, 0x80, 0x41, 0x92, 0x263A},
         "\xC3\xA9|\xE2\x82\xAC|A|\xE2\x80\x99|\xE2\x98\xBA"},
        // Width and precision count characters; non-UTF-8 text is ANSI.
        {"%5s|%-4s|%.3s|%3.1s",
         {"\xC3\xA9", "\xC3\xBC",
          "Gr\xC3\xBC\xC3\x9F"
          "e",
          "\xE2\x82\xAC"},
         "    \xC3\xA9|\xC3\xBC   |Gr\xC3\xBC|  \xE2\x82\xAC"},
        {"%s|%.3s|%5s",
         {"Gr\xFC\xDF", "Gr\xFC\xDF", "\x80"},
         "Gr\xC3\xBC\xC3\x9F|Gr\xC3\xBC|    \xE2\x82\xAC"},
        {"%3c|%-3c|", {0xE9, 0xE9}, "  \xC3\xA9|\xC3\xA9  |"},
    };
    for (const NarrowCase& test : cases)
        EXPECT_EQ(FormatNarrow(test.format, test.args), test.expected) << test.format;
}

TEST(FormatWide, AgreesWithTheWindowsRuntime) {
    const WideCase cases[] = {
        {u"%Ts|%hc|%C|%c", {u"wide", 0x80, 0x1E9, 0x263A}, u"wide|€|é|☺"},
        {u"%z|%d", {1, 2}, u"z|2"},
        {u"%.0f|%a", {2.5, 1.0}, u"3|0x1.0000000000000p+0"},
        {u"%\u00E9|%d", {1, 2}, u"\u00E9|2"},
    };
    for (const WideCase& test : cases) {
        const std::u16string result = FormatWide(test.format, test.args);
        EXPECT_EQ(result, test.expected) << Printable(test.format) << " gave " << Printable(result);
    }
}

// A locale with a decimal comma, made for the test when the system has none.
class FormatUnderCommaLocale : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        locale_ = newlocale(LC_ALL_MASK, "de_DE.UTF-8", locale_t(0));
        if (locale_)
            return;
        char folder[] = "/tmp/format-locale-XXXXXX";
        if (!mkdtemp(folder))
            return;
        folder_ = folder;
        const std::string command =
            "localedef -i de_DE -f UTF-8 " + folder_ + "/de_DE.UTF-8 >/dev/null 2>&1";
        if (std::system(command.c_str()) != 0)
            return;
        const char* saved = std::getenv("LOCPATH");
        const std::string savedPath = saved ? saved : "";
        setenv("LOCPATH", folder_.c_str(), 1);
        {
#ifdef __SANITIZE_ADDRESS__
            // glibc keeps the search path of a locale loaded through LOCPATH
            // for the life of the process.
            __lsan::ScopedDisabler keptByTheCLibrary;
#endif
            locale_ = newlocale(LC_ALL_MASK, "de_DE.UTF-8", locale_t(0));
        }
        if (saved)
            setenv("LOCPATH", savedPath.c_str(), 1);
        else
            unsetenv("LOCPATH");
    }
    static void TearDownTestSuite() {
        if (locale_)
            freelocale(locale_);
        locale_ = locale_t(0);
        if (!folder_.empty())
            std::filesystem::remove_all(folder_);
    }
    static locale_t locale_;
    static std::string folder_;
};

locale_t FormatUnderCommaLocale::locale_ = locale_t(0);
std::string FormatUnderCommaLocale::folder_;

TEST_F(FormatUnderCommaLocale, FloatingPointKeepsTheDecimalPoint) {
    if (!locale_)
        GTEST_SKIP() << "no locale with a decimal comma could be made (localedef or de_DE missing)";
    const locale_t previous = uselocale(locale_);
    char check[16];
    std::snprintf(check, sizeof check, "%.1f", 1.5);
    const std::string cLibrary = check;
    const std::string narrow = Format("%.2f|%e|%g|%a|%s", 1.5, 1234.5, 0.25, 1.5, 2.5);
    const std::u16string wide = Format(u"%.1f", 1.5);
    uselocale(previous);
    ASSERT_EQ(cLibrary, "1,5") << "the test locale is not in effect";
    EXPECT_EQ(narrow, "1.50|1.234500e+03|0.25|0x1.8000000000000p+0|2.5");
    EXPECT_EQ(wide, u"1.5");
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
    // Byte and UTF-8 text print as text, not as pointers.
    const unsigned char bytes[] = "b\xE9";
    const std::u8string utf8 = u8"\u00E9";
    EXPECT_EQ(Format("%s|%s|%s|%s", bytes, u8"\u00FC", utf8, std::u8string_view(utf8)),
              "b\xC3\xA9|\xC3\xBC|\xC3\xA9|\xC3\xA9");
    EXPECT_EQ(Format(u"%s", static_cast<const unsigned char*>(bytes)), u"bé");
    // A byte buffer printed as a pointer is not read (it need not end in a zero).
    const unsigned char raw[2] = {0xAB, 0xCD};
    EXPECT_EQ(Format("%p", raw), Format("%p", static_cast<const void*>(raw)));
    EXPECT_EQ(Format("%s", nullptr), "(null)");
    const int value = 7;
    EXPECT_EQ(Format("%d %p", value, &value).substr(0, 2), "7 ");
}

} // namespace
} // namespace platform
