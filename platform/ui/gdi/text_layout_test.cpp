/*
 * Checks where LayOutText puts text, using font metrics that give the same widths on any machine.
 * A table of cases runs through one parameterised test that compares every line's text but only
 * the first line's origin. Separate tests cover the box DT_CALCRECT answers and the growth of
 * widths with font size. The last two lay out very long texts, one of them with metrics that count
 * what they measure, to keep the search for a line's length from turning quadratic.
 */
#include "platform/ui/gdi/text_layout.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// The default font under fixed metrics: 6 pixels a character, 13-pixel lines.
struct LayoutCase {
    // Becomes part of the test's name through the lambda that ends the table, so it must be unique
    // and hold only letters, digits or underscores.
    const char* name;
    std::u16string text;
    // The width decides the breaks: 48 pixels hold 8 characters, and 40 hold 6 with 4 pixels left
    // over. The height matters only for vertical alignment and for dropping lines under an
    // ellipsis flag: 26 pixels show two lines.
    RECT rect;
    UINT format;
    // The text as drawn, after prefixes, tabs, breaks and ellipses. Spaces at a break belong to
    // neither line, so "one two three" gives "one two" and "three".
    std::vector<std::u16string> lines;
    // Differs from the rectangle's left edge only when aligned: "abc" is 18 pixels wide, so
    // centred in 60 it starts at (60 - 18) / 2 = 21, and right-aligned to 70 at 52.
    LONG firstX;
    // One 13-pixel line centred in 33 starts at (33 - 13) / 2 = 10; at the bottom of a rectangle
    // ending at 38 it starts at 25.
    LONG firstY;
};

class TextLayoutTest : public ::testing::TestWithParam<LayoutCase> {};

// Runs once for each case in the table.
TEST_P(TextLayoutTest, PlacesLinesAsDrawTextDoes) {
    const LayoutCase& example = GetParam();
    const auto result =
        platform::LayOutText(example.text, example.rect, example.format, platform::DefaultGuiFont(),
                             platform::FixedFontMetrics());
    std::vector<std::u16string> lines;
    for (const auto& line : result.lines)
        lines.push_back(line.text);
    EXPECT_EQ(lines, example.lines);
    // Stops the test here when there is no line, since the checks below index the first one.
    ASSERT_FALSE(result.lines.empty());
    EXPECT_EQ(result.lines[0].origin.x, example.firstX);
    EXPECT_EQ(result.lines[0].origin.y, example.firstY);
}

// Two groups of cases need their arithmetic spelled out. In 40 pixels "新しい メー" would fit, but the
// line would then end inside a spaced word of kana, so it falls back to the space; in 30 pixels
// "メールアドレスを" is wider than a whole line and is cut after five characters. A surrogate pair is
// measured as two characters: 36 pixels leave room for three units before the dots, which would
// split the second pair, so only the first pair stays.
INSTANTIATE_TEST_SUITE_P(
    Formats, TextLayoutTest,
    ::testing::Values(
        LayoutCase{"BreaksBetweenWords",
                   u"one two three",
                   {0, 0, 48, 100},
                   DT_WORDBREAK,
                   {u"one two", u"three"},
                   0,
                   0},
        LayoutCase{"KeepsALongWordWhole",
                   u"a verylongword b",
                   {0, 0, 30, 100},
                   DT_WORDBREAK,
                   {u"a", u"verylongword", u"b"},
                   0,
                   0},
        LayoutCase{"AJapaneseLineBreaksAtTheSpaceBeforeAWordOfKana",
                   u"新しい メール",
                   {0, 0, 40, 100},
                   DT_WORDBREAK,
                   {u"新しい", u"メール"},
                   0,
                   0},
        LayoutCase{"AWordOfKanaWiderThanTheLineStillBreaksInside",
                   u"新しい メールアドレスを",
                   {0, 0, 30, 100},
                   DT_WORDBREAK,
                   {u"新しい", u"メールアド", u"レスを"},
                   0,
                   0},
        LayoutCase{"JapaneseBreaksBetweenCharacters",
                   u"データを保存するフォルダーを選んでください。",
                   {0, 0, 60, 100},
                   DT_WORDBREAK,
                   {u"データを保存するフォ", u"ルダーを選んでくださ", u"い。"},
                   0,
                   0},
        LayoutCase{"ClosingPunctuationStaysOnItsLine",
                   u"あいう。",
                   {0, 0, 18, 100},
                   DT_WORDBREAK,
                   {u"あい", u"う。"},
                   0,
                   0},
        LayoutCase{"LengthMarksAndSmallKanaNeverBeginALine",
                   u"データフォ",
                   {0, 0, 6, 100},
                   DT_WORDBREAK,
                   {u"デー", u"タ", u"フォ"},
                   0,
                   0},
        LayoutCase{"OpeningBracketStaysWithWhatFollows",
                   u"は「はい」！",
                   {0, 0, 12, 100},
                   DT_WORDBREAK,
                   {u"は", u"「は", u"い」！"},
                   0,
                   0},
        LayoutCase{"LatinNextToJapaneseStaysWhole",
                   u"USBメモリーにコピーします",
                   {0, 0, 48, 100},
                   DT_WORDBREAK,
                   {u"USBメモリーに", u"コピーします"},
                   0,
                   0},
        LayoutCase{"LatinAndJapaneseWithSpaces",
                   u"Open 設定 now",
                   {0, 0, 36, 100},
                   DT_WORDBREAK,
                   {u"Open 設", u"定 now"},
                   0,
                   0},
        LayoutCase{"ArabicBreaksOnlyAtSpaces",
                   u"هذا نص عربي طويل",
                   {0, 0, 48, 100},
                   DT_WORDBREAK,
                   {u"هذا نص", u"عربي", u"طويل"},
                   0,
                   0},
        LayoutCase{"LongLatinWordBetweenIdeographsStaysWhole",
                   u"あsupercalifragilisticい",
                   {0, 0, 30, 100},
                   DT_WORDBREAK,
                   {u"あ", u"supercalifragilistic", u"い"},
                   0,
                   0},
        LayoutCase{"SurrogatePairsNeverSplit",
                   u"\U0002000B\U0002000B\U0002000B",
                   {0, 0, 6, 100},
                   DT_WORDBREAK,
                   {u"\U0002000B", u"\U0002000B", u"\U0002000B"},
                   0,
                   0},
        LayoutCase{"HangulSyllablesBreak",
                   u"안녕하세요",
                   {0, 0, 18, 100},
                   DT_WORDBREAK,
                   {u"안녕하", u"세요"},
                   0,
                   0},
        LayoutCase{"FullWidthLettersBreak",
                   u"ＡＢＣ",
                   {0, 0, 12, 100},
                   DT_WORDBREAK,
                   {u"ＡＢ", u"Ｃ"},
                   0,
                   0},
        LayoutCase{"WithoutWordBreakJapaneseStaysOnOneLine",
                   u"データを保存",
                   {0, 0, 12, 100},
                   0,
                   {u"データを保存"},
                   0,
                   0},
        LayoutCase{"BreaksAtLineEnds", u"a\r\nb\nc", {0, 0, 100, 100}, 0, {u"a", u"b", u"c"}, 0, 0},
        LayoutCase{
            "SingleLineIgnoresLineEnds", u"a\r\nb", {0, 0, 100, 100}, DT_SINGLELINE, {u"ab"}, 0, 0},
        LayoutCase{"EndEllipsisOnOneLine",
                   u"abcdefghij",
                   {0, 0, 36, 13},
                   DT_SINGLELINE | DT_END_ELLIPSIS,
                   {u"abc..."},
                   0,
                   0},
        LayoutCase{"TextThatFitsKeepsNoEllipsis",
                   u"abcdef",
                   {0, 0, 36, 13},
                   DT_SINGLELINE | DT_END_ELLIPSIS,
                   {u"abcdef"},
                   0,
                   0},
        LayoutCase{"LastVisibleLineEndsInEllipsis",
                   u"one two three four",
                   {0, 0, 48, 26},
                   DT_WORDBREAK | DT_END_ELLIPSIS,
                   {u"one two", u"three..."},
                   0,
                   0},
        LayoutCase{"EllipsisNeverSplitsASurrogatePair",
                   u"\U0002000B\U0002000B\U0002000B\U0002000B",
                   {0, 0, 36, 13},
                   DT_SINGLELINE | DT_END_ELLIPSIS,
                   {u"\U0002000B..."},
                   0,
                   0},
        LayoutCase{"PathEllipsisNeverSplitsASurrogatePair",
                   u"\U0002000B\U0002000B\U0002000B\U0002000B/a",
                   {0, 0, 48, 13},
                   DT_SINGLELINE | DT_PATH_ELLIPSIS,
                   {u"\U0002000B.../a"},
                   0,
                   0},
        LayoutCase{"PathEllipsisKeepsTheFileName",
                   u"C:\\folder\\sub\\file.txt",
                   {0, 0, 78, 13},
                   DT_SINGLELINE | DT_PATH_ELLIPSIS,
                   {u"C...\\file.txt"},
                   0,
                   0},
        LayoutCase{"CentredHorizontally",
                   u"abc",
                   {0, 0, 60, 13},
                   DT_SINGLELINE | DT_CENTER,
                   {u"abc"},
                   21,
                   0},
        LayoutCase{
            "RightAligned", u"abc", {10, 0, 70, 13}, DT_SINGLELINE | DT_RIGHT, {u"abc"}, 52, 0},
        LayoutCase{"CentredVertically",
                   u"abc",
                   {0, 0, 60, 33},
                   DT_SINGLELINE | DT_VCENTER,
                   {u"abc"},
                   0,
                   10},
        LayoutCase{
            "AtTheBottom", u"abc", {0, 5, 60, 38}, DT_SINGLELINE | DT_BOTTOM, {u"abc"}, 0, 25},
        LayoutCase{"PrefixesHidden",
                   u"&File && Edit&",
                   {0, 0, 200, 13},
                   DT_SINGLELINE,
                   {u"File & Edit"},
                   0,
                   0},
        LayoutCase{"PrefixesKept",
                   u"&File",
                   {0, 0, 200, 13},
                   DT_SINGLELINE | DT_NOPREFIX,
                   {u"&File"},
                   0,
                   0},
        LayoutCase{"TabsExpandToEightColumns",
                   u"ab\tc",
                   {0, 0, 200, 13},
                   DT_SINGLELINE | DT_EXPANDTABS,
                   {u"ab      c"},
                   0,
                   0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(TextLayoutCalcRectTest, AnswersTheBoxOfAllLinesWithoutDroppingAny) {
    // The box is 48 wide and 13 high, room for a single line. DT_CALCRECT skips the fitting to
    // height, so "one two", "three" and "four" all stay; without it the result would be the one
    // line "one t...".
    const auto result = platform::LayOutText(
        u"one two three four", RECT{5, 7, 53, 20}, DT_WORDBREAK | DT_END_ELLIPSIS | DT_CALCRECT,
        platform::DefaultGuiFont(), platform::FixedFontMetrics());
    ASSERT_EQ(result.lines.size(), 3u);
    EXPECT_EQ(result.bounds.left, 5);
    EXPECT_EQ(result.bounds.top, 7);
    // The widest line, "one two", has 7 characters of 6 pixels; the bottom below comes from three
    // lines of 13.
    EXPECT_EQ(result.bounds.right, 5 + 42);
    EXPECT_EQ(result.bounds.bottom, 7 + 39);
    EXPECT_EQ(result.height, 39);
}

TEST(TextLayoutCalcRectTest, LargerFontsMeasureWiderAndTaller) {
    LOGFONTW font = platform::DefaultGuiFont();
    font.lfHeight = -22;
    const platform::FixedFontMetrics metrics;
    const auto tall = metrics.Metrics(font);
    const auto normal = metrics.Metrics(platform::DefaultGuiFont());
    // The rectangles and expected lines of the other tests are worked out from these two numbers,
    // so a change to the fixed metrics shows up here first.
    EXPECT_EQ(normal.tmHeight, 13);
    EXPECT_EQ(normal.tmAveCharWidth, 6);
    EXPECT_GT(tall.tmHeight, normal.tmHeight);
    EXPECT_GT(metrics.TextWidth(font, u"abc"),
              metrics.TextWidth(platform::DefaultGuiFont(), u"abc"));
    font.lfWeight = FW_BOLD;
    EXPECT_GT(metrics.TextWidth(font, u"abc"),
              metrics.TextWidth(platform::DefaultGuiFont(), u"abc"));
}

// A long line shortened to a narrow box: the ellipsis search must not
// measure the line once per character it drops.
TEST(TextLayoutEllipsisTest, VeryLongLinesShortenWithoutMeasuringEveryPrefix) {
    const std::u16string longLine(400000, u'x');
    const std::u16string longPath = longLine + u"/name";
    struct Case {
        // A reference, so the long strings are not copied; both outlive the array.
        const std::u16string& text;
        UINT format;
        std::u16string shown;
    };
    // The box holds 10 characters: 7 and the dots, or 2, the dots and "/name". For the first line
    // the search tries prefixes of 0, 1, 3, 7 and 15, then 11, 9 and 8, and settles on 7, so it
    // never measures more than 18 of the 400000 characters at once.
    const Case cases[] = {
        {longLine, DT_SINGLELINE | DT_END_ELLIPSIS, u"xxxxxxx..."},
        {longPath, DT_SINGLELINE | DT_PATH_ELLIPSIS, u"xx.../name"},
    };
    for (const Case& c : cases) {
        const auto result =
            platform::LayOutText(c.text, RECT{0, 0, 60, 13}, c.format, platform::DefaultGuiFont(),
                                 platform::FixedFontMetrics());
        ASSERT_EQ(result.lines.size(), 1u);
        EXPECT_EQ(result.lines[0].text, c.shown);
    }
}

// Counts the characters measured, to show how often a line is measured again.
class CountingFontMetrics : public platform::FixedFontMetrics {
public:
    // LayOutText measures through a const reference to FontMetrics, so this override sees each
    // width it asks for, including the final one that places a line. The counter is mutable
    // because the method is const.
    int TextWidth(const LOGFONTW& font, std::u16string_view text) const override {
        measured += text.size();
        return FixedFontMetrics::TextWidth(font, text);
    }
    mutable std::size_t measured = 0;
};

// A long paragraph in a wide box: laying out a line must not measure the
// line again for every character or word it takes.
TEST(TextLayoutWrapTest, LongParagraphsWrapWithoutMeasuringEveryPrefix) {
    // 6668 words of three characters each, 20004 in all, the last one a space that no line keeps.
    std::u16string words;
    for (int index = 0; index < 4 * 1667; ++index)
        words += u"ab ";
    struct Case {
        std::u16string text;
        std::u16string firstLine;
    };
    // A line holds 30000 / 6 = 5000 characters. The ideographs may break anywhere and fill four
    // such lines exactly. 1667 words take 3 * 1667 - 1 = 5000 characters once the space at the
    // break is dropped, so they fill a line exactly too.
    const Case cases[] = {
        {std::u16string(20000, u'\u6F22'), std::u16string(5000, u'\u6F22')},
        {words, words.substr(0, 3 * 1667 - 1)},
    };
    for (const Case& c : cases) {
        // Made anew for each case, so the count starts at zero.
        const CountingFontMetrics metrics;
        const auto result =
            platform::LayOutText(c.text, RECT{0, 0, 30000, 13}, DT_WORDBREAK | DT_CALCRECT,
                                 platform::DefaultGuiFont(), metrics);
        // No ellipsis flag is set, so the 13-pixel height drops none of the four lines.
        ASSERT_EQ(result.lines.size(), 4u);
        EXPECT_EQ(result.lines[0].text, c.firstLine);
        // The limit is about 800000 characters. Measuring every prefix of just one 5000-character
        // line would take 5000 * 5001 / 2, some 12.5 million, while doubling and halving needs
        // only a few dozen measurements a line.
        EXPECT_LT(metrics.measured, 40 * c.text.size());
    }
}

} // namespace
