/*
 * Pins the text, number, path and system-name helpers to exact results for literal inputs, most of
 * them held in small tables that a loop walks. Outputs are often seeded with "stale" or 555, so a
 * helper that leaves its output alone shows up as a mismatch. Several tables run twice, first
 * through the wide function and then, after WStringToString has narrowed the texts, through its
 * narrow twin. The charset tests depend on thread state: a fixture starts and stops the component
 * model around them, and one plain test expects it to be off.
 */
#include "tessaro/toolbox/conversions.h"

#include "platform/win32/com.h"
#include "tessaro/toolbox/test_support/trace_capture.h"
#include "tessaro/toolbox/trace_log.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

namespace {

// Keeps ASCII and turns any other code unit into '~', so failure messages stay readable whatever
// the console's encoding. It counts units, not characters: an emoji stored as a surrogate pair
// gives "~~".
std::string Printable(std::u16string_view text) {
    std::string out;
    for (const char16_t unit : text)
        out += unit < 0x80 ? static_cast<char>(unit) : '~';
    return out;
}

// Code page 0 is expected to give the Windows-1252 bytes, ü as FC, ß as DF and € as 80. The output
// is replaced, not appended to, and is emptied when the code page is unknown.
TEST(ConversionFamily, ConvertsInTheGivenCodePageAndReplacesTheOutput) {
    std::string narrow = "stale";
    std::u16string wide = u"stale";

    EXPECT_EQ(WStringToString(u"Grüße €", narrow, 0), 0);
    // The literal is split because a hex escape takes as many hex digits as follow: written in one
    // piece, the "e" after \xDF would become part of the escape.
    EXPECT_EQ(narrow, "Gr\xFC\xDF"
                      "e \x80");
    WStringToString(u"日本", narrow, 1252);
    EXPECT_EQ(narrow, "??");
    WStringToString(u"", narrow, 0);
    EXPECT_EQ(narrow, "");
    // The assignment inside the call resets the string and passes that same object on as the
    // output, so a leftover "stale" would be seen below.
    WStringToString(u"x", narrow = "stale", 12345);
    EXPECT_EQ(narrow, "") << "an unknown code page gives an empty text";
    // The explicit length 3 is needed, since building the string from the bare pointer would stop
    // at the embedded zero and test only "a".
    WStringToString(std::u16string(u"a\0b", 3), narrow, 0);
    EXPECT_EQ(narrow, std::string("a\0b", 3)) << "the whole string converts, not up to a zero";

    EXPECT_EQ(StringToWString("\xFC\x80", wide, 0), 0);
    EXPECT_EQ(wide, u"ü€");
    // The same kind of bytes read differently by code page: CF F0 E8 are three Cyrillic letters in
    // 1251.
    StringToWString("\xCF\xF0\xE8", wide, 1251);
    EXPECT_EQ(wide, u"При");
    StringToWString("x", wide = u"stale", 12345);
    EXPECT_EQ(wide, u"");

    // The pointer forms take null as an empty text: they return 0 and still clear the output.
    EXPECT_EQ(MultiByteToWString(nullptr, wide = u"stale", 0), 0);
    EXPECT_EQ(wide, u"");
    EXPECT_EQ(WideToMultiByte(nullptr, narrow = "stale", 0), 0);
    EXPECT_EQ(narrow, "");
    // 65001 is UTF-8, so é becomes the two bytes C3 A9, while code page 0 below reads the single
    // byte E9 as the same letter.
    WideToMultiByte(u"é", narrow, 65001);
    EXPECT_EQ(narrow, "\xC3\xA9");
    MultiByteToWString("\xE9", wide, 0);
    EXPECT_EQ(wide, u"é");
}

TEST(ConversionFamily, Utf8FormsRoundTrip) {
    // The text covers UTF-8 sequences of two bytes (é), three (€) and four (the emoji, a surrogate
    // pair in UTF-16), plus plain ASCII. A conversion that treated the two surrogates separately
    // would not give F0 9F 98 80.
    const std::u16string text = u"é€😀 plain";
    std::string utf8;
    std::u16string back;
    EXPECT_EQ(WStringToUtf8(text, utf8), 0);
    EXPECT_EQ(utf8, "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80 plain");
    EXPECT_EQ(Utf8ToWString(utf8, back), 0);
    EXPECT_EQ(back, text);
    WideToUtf8(text.c_str(), utf8);
    Utf8ToWide(utf8.c_str(), back);
    EXPECT_EQ(back, text);
    // FF cannot occur in valid UTF-8. It is replaced by U+FFFD, and the good text before it is
    // kept.
    Utf8ToWString("a\xFF", back);
    EXPECT_EQ(back, u"a\uFFFD");

    std::u16string wideCopy = u"stale";
    std::string narrowCopy = "stale";
    EXPECT_EQ(WStringCopy(u"copy", wideCopy), 0);
    EXPECT_EQ(StringCopy("copy", narrowCopy), 0);
    EXPECT_EQ(wideCopy, u"copy");
    EXPECT_EQ(narrowCopy, "copy");
}

// The charset functions answer only on threads that set up the component model.
class CharsetFunctions : public testing::Test {
protected:
    // SUCCEEDED also accepts S_FALSE, the answer when the thread was already initialised; that
    // call needs its CoUninitialize just the same.
    void SetUp() override { ASSERT_TRUE(SUCCEEDED(CoInitialize(nullptr))); }
    // Balances SetUp, so that the thread is left as it was found. The test below that expects -1
    // without the component model relies on this, as the tests share a thread.
    void TearDown() override { CoUninitialize(); }
};

// An empty input and an unknown code page both leave the output empty; the return value, 0 or -1,
// tells them apart. The 932 case also shows two bytes, 82 A0, joining into one character.
TEST_F(CharsetFunctions, CharsetToWStringConvertsOrFailsWithEmptyOutput) {
    std::u16string out = u"stale";
    EXPECT_EQ(CharsetToWString("caf\xE9", out, 28591), 0);
    EXPECT_EQ(out, u"café");
    EXPECT_EQ(CharsetToWString("\x82\xA0", out, 932), 0);
    EXPECT_EQ(out, u"あ");
    EXPECT_EQ(CharsetToWString("", out, 65001), 0);
    EXPECT_EQ(out, u"");
    EXPECT_EQ(CharsetToWString("abc", out = u"stale", 12345), -1);
    EXPECT_EQ(out, u"");
}

// Names match in any letter case, and -1 stands for both an unknown and an empty name. Windows has
// several code pages for ISO-2022-JP, and callers get 50220.
TEST_F(CharsetFunctions, GetCodePageFromCharsetIgnoresCase) {
    EXPECT_EQ(GetCodePageFromCharset("UTF-8"), 65001);
    EXPECT_EQ(GetCodePageFromCharset("utf-8"), 65001);
    EXPECT_EQ(GetCodePageFromCharset("Windows-1252"), 1252);
    EXPECT_EQ(GetCodePageFromCharset("ISO-2022-JP"), 50220);
    EXPECT_EQ(GetCodePageFromCharset("x-unknown-charset"), -1);
    EXPECT_EQ(GetCodePageFromCharset(""), -1);
}

// Uses plain TEST instead of the fixture so that CoInitialize is not called. The arguments, 65001
// and "utf-8", are ones the fixture tests see accepted, so the -1 comes from the thread's state
// and not from the input.
TEST(CharsetFunctionsWithoutComponentModel, AnswerMinusOne) {
    std::u16string out = u"stale";
    EXPECT_EQ(CharsetToWString("abc", out, 65001), -1);
    EXPECT_EQ(out, u"");
    EXPECT_EQ(GetCodePageFromCharset("utf-8"), -1);
}

struct ParseCase {
    const char16_t* text;
    int expected;
};

// Leading white space and one sign are skipped, then digits are read up to the first other
// character. Without a digit in that place the result is 0, as for "abc" or for "- 5", where a
// blank follows the sign. Numbers out of range stop at INT_MAX or INT_MIN instead of wrapping. The
// wide function returns 0 even for "abc", so its return value does not tell whether a number was
// found.
TEST(Numbers, WStringToIntReadsTheLeadingDecimalNumber) {
    const ParseCase cases[] = {
        {u"123abc", 123},
        {u"abc", 0},
        {u"  -42", -42},
        {u"+7", 7},
        {u"\t\n12", 12},
        {u"12 34", 12},
        {u"- 5", 0},
        {u"007", 7},
        {u"2147483647", INT_MAX},
        {u"99999999999", INT_MAX},
        {u"-2147483648", INT_MIN},
        {u"-99999999999", INT_MIN},
    };
    for (const ParseCase& test : cases) {
        // No case expects 555, so a value that was not written cannot pass.
        int value = 555;
        EXPECT_EQ(WStringToInt(test.text, value), 0);
        EXPECT_EQ(value, test.expected) << Printable(test.text);
        std::string narrow;
        // The texts are pure ASCII, so narrowing loses nothing and StringToInt can be held to the
        // same expected values.
        WStringToString(test.text, narrow, 0);
        StringToInt(narrow.c_str(), value = 555);
        EXPECT_EQ(value, test.expected) << narrow;
    }
}

// The two forms differ on empty text: the wide one leaves the caller's value alone, so it must be
// preset, while the narrow one writes 0, for null as well.
TEST(Numbers, EmptyWideTextLeavesTheValueAndEmptyNarrowTextGivesZero) {
    int value = 555;
    WStringToInt(u"", value);
    EXPECT_EQ(value, 555);
    StringToInt("", value);
    EXPECT_EQ(value, 0);
    StringToInt(nullptr, value = 555);
    EXPECT_EQ(value, 0);
}

// The extremes matter here: the magnitude of INT_MIN does not fit in an int, so a formatter that
// negates first would overflow, and UINT64_MAX needs the full 20 digits.
TEST(Numbers, FormatInDecimal) {
    std::u16string wide;
    EXPECT_EQ(IntToWString(INT_MIN, wide), 0);
    EXPECT_EQ(wide, u"-2147483648");
    IntToWString(0, wide);
    EXPECT_EQ(wide, u"0");
    EXPECT_EQ(IntToString(-5), "-5");
    EXPECT_EQ(UInt64ToString(UINT64_MAX), "18446744073709551615");
}

// Letters outside A to Z and a to z pass through unchanged. The narrow forms work on bytes, so a
// UTF-8 pair such as C3 84 stays intact; its literal is split to keep "BC" out of the hex escape.
TEST(Text, CaseChangesTouchAsciiLettersOnly) {
    EXPECT_EQ(ToUpper(u"straße é àb z"), u"STRAßE é àB Z");
    EXPECT_EQ(ToLower(u"ÀBC Ω"), u"Àbc Ω");
    EXPECT_EQ(ToLowerA("\xC3\x84"
                       "BC"),
              "\xC3\x84"
              "bc");
    EXPECT_EQ(ToUpperA("\xC3\xA4"
                       "bc z"),
              "\xC3\xA4"
              "BC Z");
}

struct ReplaceCase {
    const char16_t* text;
    const char16_t* search;
    const char16_t* replacement;
    const char16_t* expected;
};

// The search goes on behind the inserted text. "aaa" with a to aa therefore ends at six letters,
// and "aaaa" with aa to a gives "aa", which is not reduced again to "a". An empty search text
// changes nothing.
TEST(Text, ReplaceAllNeverSearchesInsertedText) {
    const ReplaceCase cases[] = {
        {u"aaa", u"a", u"aa", u"aaaaaa"}, {u"abcabc", u"bc", u"", u"aa"},
        {u"abc", u"", u"x", u"abc"},      {u"xyz", u"q", u"r", u"xyz"},
        {u"aaaa", u"aa", u"a", u"aa"},    {u"%A%%A%", u"%A%", u"%A%%A%", u"%A%%A%%A%%A%"},
        {u"", u"a", u"b", u""},
    };
    for (const ReplaceCase& test : cases) {
        EXPECT_EQ(ReplaceAll(test.text, test.search, test.replacement), test.expected)
            << Printable(test.text);
        // The same table again for the byte version; its texts are ASCII, so they narrow without
        // loss.
        std::string text, search, replacement, expected;
        WStringToString(test.text, text, 0);
        WStringToString(test.search, search, 0);
        WStringToString(test.replacement, replacement, 0);
        WStringToString(test.expected, expected, 0);
        EXPECT_EQ(ReplaceAllA(text, search, replacement), expected) << text;
    }
}

// The results are exactly -1, 0 or 1, not just a sign. A prefix sorts before the longer text, and
// case is not folded: "Z" (5A) comes before "a" (61).
TEST(Text, CompareWStringsOrdersByCodeUnit) {
    EXPECT_EQ(CompareWStrings(u"a", u"b"), -1);
    EXPECT_EQ(CompareWStrings(u"b", u"a"), 1);
    EXPECT_EQ(CompareWStrings(u"same", u"same"), 0);
    EXPECT_EQ(CompareWStrings(u"a", u"ab"), -1);
    EXPECT_EQ(CompareWStrings(u"", u""), 0);
    EXPECT_EQ(CompareWStrings(u"Z", u"a"), -1);
    // Code-unit order, not code-point order: a surrogate sorts below U+FFFF.
    EXPECT_EQ(CompareWStrings(u"\uFFFF", u"😀"), 1);
}

// Empty text counts as digits only, so a caller that needs a number must test for emptiness
// itself. Blanks and signs, which WStringToInt accepts, are refused here, as are digits of other
// scripts.
TEST(Text, IsDigitsOnlyAcceptsAsciiDigitsAndEmptyText) {
    EXPECT_TRUE(IsDigitsOnly(u""));
    EXPECT_TRUE(IsDigitsOnly(u"0123456789"));
    EXPECT_FALSE(IsDigitsOnly(u"12a"));
    EXPECT_FALSE(IsDigitsOnly(u" 1"));
    EXPECT_FALSE(IsDigitsOnly(u"-1"));
    EXPECT_FALSE(IsDigitsOnly(u"١٢"));
}

// The token is what the call returns; the rest is what it leaves in the text passed in.
struct TokenCase {
    const char* text;
    const char* delimiter;
    const char* token;
    const char* rest;
};

// Just the first character of the delimiter string splits: ",;" cuts "a;b,c" at the comma and
// keeps the semicolon. An empty delimiter takes the whole text. "a," and "a" both leave an empty
// rest, so a trailing empty token cannot be told from the end.
TEST(Text, NextTokenASplitsAtTheFirstDelimiterCharacter) {
    const TokenCase cases[] = {
        {"a,b,c", ",", "a", "b,c"},  {"abc", ",", "abc", ""}, {",x", ",", "", "x"},
        {"a;b,c", ",;", "a;b", "c"}, {"a,b", "", "a,b", ""},  {"", ",", "", ""},
        {"a,", ",", "a", ""},
    };
    for (const TokenCase& test : cases) {
        // A copy is needed because the call cuts the token and its delimiter off the string in
        // place.
        std::string text = test.text;
        EXPECT_EQ(NextTokenA(text, test.delimiter), test.token) << test.text;
        EXPECT_EQ(text, test.rest) << test.text;
    }
}

TEST(Text, BytesToHexWritesTwoLowerCaseDigitsPerByte) {
    const unsigned char bytes[] = {0x00, 0xAB, 0xFF, 0x10};
    EXPECT_EQ(BytesToHex(bytes, sizeof bytes), "00abff10");
    EXPECT_EQ(BytesToHex(bytes, 0), "");
}

// XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX in upper-case hex digits.
bool HasGuidForm(const std::string& text) {
    // 32 digits and four dashes make 36; surrounding braces would make 38 and fail here.
    if (text.size() != 36)
        return false;
    for (std::size_t index = 0; index < text.size(); ++index) {
        const char character = text[index];
        // Groups of 8, 4, 4, 4 and 12 digits put the dashes at 8, 13, 18 and 23.
        const bool dash = index == 8 || index == 13 || index == 18 || index == 23;
        const bool hexDigit =
            (character >= '0' && character <= '9') || (character >= 'A' && character <= 'F');
        if (dash ? character != '-' : !hexDigit)
            return false;
    }
    return true;
}

TEST(SystemTexts, GuidsAreNewUpperCaseAndWithoutBraces) {
    const std::string first = NewGuidString();
    EXPECT_TRUE(HasGuidForm(first)) << first;
    EXPECT_NE(NewGuidString(), first);
    std::string narrow;
    WStringToString(NewGuidWString(), narrow, 0);
    EXPECT_TRUE(HasGuidForm(narrow)) << narrow;
}

TEST(SystemTexts, UserAndComputerNamesAreReadAndTraced) {
    // Has to exist before the two calls below, since their trace lines are looked for in the text
    // it captured.
    TraceCapture trace(40);
    const std::u16string user = GetTolvaneUserName();
    const std::u16string computer = GetTolvaneComputerName();
    std::ostringstream log;
    log << trace.Text();

    EXPECT_FALSE(user.empty());
    // Being non-empty is not enough: this placeholder text would pass that check, so it is ruled
    // out by name.
    EXPECT_NE(user, u"CannotReadUserName");
    EXPECT_FALSE(computer.empty());
    EXPECT_NE(computer, u"CannotReadComputerName");
    std::string userText, computerText;
    // The captured trace is narrow text, so the wide names are narrowed before the expected lines
    // are put together.
    WStringToString(user, userText, 0);
    WStringToString(computer, computerText, 0);
    EXPECT_NE(log.str().find("GetTolvaneUserName return lName = <" + userText + ">"),
              std::string::npos)
        << log.str();
    EXPECT_NE(log.str().find("GetTolvaneComputerName return lName = <" + computerText + ">"),
              std::string::npos);
}

struct PathCase {
    const char16_t* path;
    const char16_t* separator;
    const char16_t* expected;
};

// Runs one path function over a table. The functions share the shape path and separator in, new
// path out, so one loop serves them, and the name given here tells in a failure message which one
// was called.
void ExpectPathTable(
    const char* name,
    const std::function<std::u16string(std::u16string, std::u16string_view)>& function,
    std::initializer_list<PathCase> cases) {
    for (const PathCase& test : cases) {
        EXPECT_EQ(function(test.path, test.separator), test.expected)
            << name << "(" << Printable(test.path) << ", " << Printable(test.separator) << ")";
    }
}

// Nothing is added when the path already ends in the given separator, and an empty path stays
// empty instead of turning into a root. Only the given separator counts: "C:\dir\" asked for "/"
// ends in both.
TEST(Paths, AddTrailingSeparator) {
    ExpectPathTable("AddTrailingSeparator", AddTrailingSeparator,
                    {
                        {u"C:\\dir", u"\\", u"C:\\dir\\"},
                        {u"C:\\dir\\", u"\\", u"C:\\dir\\"},
                        {u"", u"\\", u""},
                        {u"a/b", u"/", u"a/b/"},
                        {u"C:\\dir\\", u"/", u"C:\\dir\\/"},
                        {u"12", u"\\", u"12\\"},
                    });
    EXPECT_EQ(AddTrailingSeparatorA("C:\\dir", "\\"), "C:\\dir\\");
    EXPECT_EQ(AddTrailingSeparatorA("C:\\dir\\", "\\"), "C:\\dir\\");
    EXPECT_EQ(AddTrailingSeparatorA("", "\\"), "");
}

// At most one of the given separators goes, and a path that is just a separator is kept. A final
// slash goes too when the separator is a backslash, but after it: "a/\" loses both characters,
// while "a\/" loses the slash and keeps its backslash.
TEST(Paths, RemoveTrailingSeparator) {
    ExpectPathTable("RemoveTrailingSeparator", RemoveTrailingSeparator,
                    {
                        {u"C:\\dir\\", u"\\", u"C:\\dir"},
                        {u"C:\\dir", u"\\", u"C:\\dir"},
                        {u"\\", u"\\", u"\\"},
                        {u"/", u"/", u"/"},
                        {u"C:\\dir\\\\", u"\\", u"C:\\dir\\"},
                        {u"a/\\", u"\\", u"a"},
                        {u"a\\/", u"\\", u"a\\"},
                        {u"", u"\\", u""},
                    });
}

// A trailing separator is dropped before the split, so "C:\dir\sub\" gives "sub" and not an empty
// name. A separator at the very start does not split: "\file" comes back whole.
TEST(Paths, ExtractFileName) {
    ExpectPathTable("ExtractFileName", ExtractFileName,
                    {
                        {u"C:\\dir\\file.txt", u"\\", u"file.txt"},
                        {u"C:\\dir\\sub\\", u"\\", u"sub"},
                        {u"file.txt", u"\\", u"file.txt"},
                        {u"\\file", u"\\", u"\\file"},
                        {u"a/b/c", u"/", u"c"},
                        {u"a/b/", u"/", u"b"},
                        {u"12\\345", u"\\", u"345"},
                    });
}

// The trailing separator is ignored here too, so "C:\dir\sub\" gives its parent. A path that
// cannot be split is returned whole, not empty, so the result alone does not prove that there was
// a folder.
TEST(Paths, ExtractFolderPath) {
    ExpectPathTable("ExtractFolderPath", ExtractFolderPath,
                    {
                        {u"C:\\dir\\file.txt", u"\\", u"C:\\dir"},
                        {u"C:\\dir\\sub\\", u"\\", u"C:\\dir"},
                        {u"file.txt", u"\\", u"file.txt"},
                        {u"\\file", u"\\", u"\\file"},
                        {u"12\\345", u"\\", u"12"},
                        {u"a/b/c", u"/", u"a/b"},
                    });
}

// Unlike the Extract functions, these change their argument, cut at the last slash or backslash of
// either kind, and give an empty part where nothing is left: "name" has folder "", "dir\" has file
// name "", and "/f" splits into "" and "f".
TEST(Paths, StripPathToFileNameAndFolder) {
    const struct {
        const char16_t* path;
        const char16_t* fileName;
        const char16_t* folder;
    } cases[] = {
        {u"C:/dir\\sub/file.txt", u"file.txt", u"C:/dir\\sub"},
        {u"C:\\dir/file", u"file", u"C:\\dir"},
        {u"name", u"name", u""},
        {u"dir\\", u"", u"dir"},
        {u"/f", u"f", u""},
    };
    for (const auto& test : cases) {
        std::u16string fileName = test.path;
        StripPathToFileName(fileName);
        EXPECT_EQ(fileName, test.fileName) << Printable(test.path);
        // Starts from the path again, as the first call has already cut its own copy down to the
        // file name.
        std::u16string folder = test.path;
        StripPathToFolder(folder);
        EXPECT_EQ(folder, test.folder) << Printable(test.path);
    }
}

} // namespace

namespace {

// Runs of blanks shrink to one and those at the ends go. Blanks include the tab, the no-break
// space U+00A0 and the ideographic space U+3000, so a no-break space followed by a normal one
// still gives a single blank.
TEST(NameFromTextTest, ACatalogueTextBecomesANameOfSingleBlanks) {
    struct Case {
        std::u16string text, name;
    };
    const Case cases[] = {
        {u"MyProfile", u"MyProfile"},
        // The Arabic default profile name as the catalogue holds it.
        {u"\u0645\u0644\u0641  \u0627\u0644\u062a\u0639\u0631\u064a\u0641  \u0627\u0644\u062e\u0627\u0635  "
         u"\u0628\u064a ",
         u"\u0645\u0644\u0641 \u0627\u0644\u062a\u0639\u0631\u064a\u0641 \u0627\u0644\u062e\u0627\u0635 "
         u"\u0628\u064a"},
        {u"\u3000Copied\u00a0 Internet\tFavorites  ", u"Copied Internet Favorites"},
        {u"   ", u""},
        {u"", u""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(NameFromText(c.text), c.name);
}

} // namespace
