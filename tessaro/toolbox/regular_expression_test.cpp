#include "tessaro/toolbox/regular_expression.h"

#include <gtest/gtest.h>

#include <regex>
#include <stdexcept>
#include <string>

namespace {

bool Matches(const RegularExpression& expression, const std::u16string& text) {
    const char16_t* cursor = text.c_str();
    return expression.Match(&cursor);
}

std::string ErrorOf(std::u16string_view pattern) {
    try {
        RegularExpression expression(pattern);
    } catch (const std::exception& error) {
        return error.what();
    }
    return "(no error)";
}

struct MatchCase {
    std::u16string pattern;
    std::vector<std::u16string> accepted;
    std::vector<std::u16string> rejected;
};

template <std::size_t Count> void ExpectMatches(const MatchCase (&cases)[Count]) {
    for (const MatchCase& item : cases) {
        const RegularExpression expression(item.pattern);
        for (const std::u16string& text : item.accepted)
            EXPECT_TRUE(Matches(expression, text)) << "pattern #" << (&item - cases);
        for (const std::u16string& text : item.rejected)
            EXPECT_FALSE(Matches(expression, text)) << "pattern #" << (&item - cases);
    }
}

TEST(RegularExpression, AcceptsAndRejects) {
    const MatchCase cases[] = {
        {u"[0-2][0-9]:[0-5][0-9]( (AM|PM))?",
         {u"09:30", u"09:30 PM", u"23:59 AM", u"00:00"},
         {u"9:30", u"09:30PM", u"09:30 ", u"09:60", u"30:00", u""}},
        {u"a{2,3}", {u"aa", u"aaa"}, {u"a", u"aaaa", u""}},
        {u"a{2,}", {u"aa", u"aaaaaaa"}, {u"a"}},
        {u"a{2}", {u"aa"}, {u"a", u"aaa"}},
        {u"a{0,0}b", {u"b"}, {u"ab"}},
        {u"a{0,2}b", {u"b", u"ab", u"aab"}, {u"aaab"}},
        {u"a{0}b", {u"b", u"aaab"}, {u"c"}},
        {u"(ab){1,2}c", {u"abc", u"ababc"}, {u"c", u"abababc"}},
        {u"(a|b)+c", {u"ac", u"abbac"}, {u"c"}},
        {u"x(y|z)*", {u"x", u"xyzzy"}, {u"y"}},
        {u"\\101B", {u"AB"}, {u"\\101B"}},
        {u"\\x41\\u0042\\cI\\e", {u"AB\t\\"}, {u"AB\u0003\\"}},
        {u"[z-a]+", {u"abcxyz"}, {u"abc1"}},
        {u"[a-z]+", {u"abcxyz"}, {u"abc1"}},
        {u"[-a]", {u"-", u"a"}, {u"b"}},
        {u"[c-ea-ca\\x62x-zd-e]+", {u"abcde", u"xyz"}, {u"f", u"w", u"`"}},
        {u"[\\uffff-\\ufffe]", {u"\uFFFF", u"\uFFFE"}, {u"\uFFFD"}},
        {u"[^a]", {u"b", u"\u00E9", u"\t"}, {u"a", u"\u0001", u"\u001F"}},
        {u".", {u"a", u" ", u"\r", u"\uFFFF"}, {u"\u0001", u"\u0006", u"\u000E", u""}},
        {u"", {u""}, {u"a"}},
        {u"a.c", {u"abc", u"a-c"}, {u"ac"}},
    };
    ExpectMatches(cases);
}

TEST(RegularExpression, MatchStopsWhereTheAutomatonStops) {
    const RegularExpression expression(u"ab");
    const std::u16string text = u"abc";
    const char16_t* cursor = text.c_str();
    EXPECT_FALSE(expression.Match(&cursor));
    EXPECT_EQ(cursor, text.c_str() + 2) << "ab consumed, stopped at c";

    const RegularExpression prefix(u"abcd");
    const std::u16string shorter = u"abc";
    cursor = shorter.c_str();
    EXPECT_FALSE(prefix.Match(&cursor)) << "consumed to the end, but not accepting";
    EXPECT_EQ(*cursor, u'\0');
    EXPECT_FALSE(prefix.Match(nullptr));
}

TEST(RegularExpression, PatternErrorsCarryTheirMessages) {
    const std::pair<std::u16string, std::string> cases[] = {
        {u"*abc", "ERROR: '' against '*' invalid at position 1."},
        {u"a**", "ERROR: '*' against '*' invalid at position 3."},
        {u"a+?", "ERROR: '*' against '?' invalid at position 3."},
        {u"a{2,3}*", "ERROR: '?' against '*' invalid at position 7."},
        {u"(|a)", "ERROR: '(' against '|' invalid at position 2."},
        {u"a|", "ERROR: '|' against '' invalid at position 2."},
        {u"()", "ERROR: '(' against ')' invalid at position 2."},
        {u"[a-c]{x}", "EROR: Invalid char 'x' at position 7."},
        {u"a)", "ERROR: Parenthesis count < 0 at position 2."},
        {u"(a", "ERROR: Parenthesis count != 0."},
        {u"a\\", "ERROR: No chars following escape char ('\\')"},
        {u"a{2", "ERROR: Unexpected end of string at position 3."},
        {u"[ab", "ERROR: Unexpected end of string at position 3."},
        {u"\\x4", "ERROR: Unexpected end of string at position 3."},
        {u"\\12", "ERROR: Unexpected end of string at position 3."},
        {u"\\18", "ERROR: Invalid octal character ('8') at position 3."},
        {u"\\9", "ERROR: Invalid octal character ('9') at position 2."},
        {u"a\\c", "ERROR: No chars following \"\\c\" at position 3."},
        {u"\\c1", "ERROR: Invalid control character ('1') at position 3."},
        {u"\\xG1", "ERROR: Invalid hex character ('G') at position 3."},
        {u"[a-]", "ERROR: end of charset (']') invalid at position 3."},
        {u"a{3,2}", "ERROR: Min is greater than Max at position 6"},
        {u"a{,2}", "EROR: Invalid char ',' at position 3."},
        {u"a{2,x}", "EROR: Invalid char 'x' at position 5."},
        {u"a{2x}", "EROR: Invalid char 'x' at position 4."},
    };
    for (const auto& [pattern, message] : cases)
        EXPECT_EQ(ErrorOf(pattern), message);
}

} // namespace

namespace {

TEST(RegularExpression, HostilePatternsAreRefusedWithTheEngineMessages) {
    const std::u16string deepGroups =
        std::u16string(50000, u'(') + u"a" + std::u16string(50000, u')');
    // Every "+" copies its group: 2^30 tokens.
    std::u16string doubling = u"a";
    for (int level = 0; level < 30; ++level)
        doubling = u"(" + doubling + u")+";
    const std::pair<std::u16string, std::string> cases[] = {
        {u"a{1001}", "ERROR: Repetition count > 1000 at position 7."},
        {u"a{0,1555555555}", "ERROR: Repetition count > 1000 at position 15."},
        {u"a{2000,}", "ERROR: Repetition count > 1000 at position 8."},
        {deepGroups, "ERROR: Parenthesis depth > 1000 at position 1001."},
        {u"(a{1000}){1000}", "ERROR: Automaton too large."},
        {doubling, "ERROR: Automaton too large."},
        {u"((a{100}){100}){100}", "ERROR: Automaton too large."},
        // The subset construction doubles per copy: 2^17 states.
        {u"[ab]*a[ab]{16}", "ERROR: Automaton too large."},
        // Few states, but every copy of the set holds 65,535 members: 655 million.
        {u"([\\x01-\\uffff]{1000}){10}", "ERROR: Automaton too large."},
    };
    for (const auto& [pattern, message] : cases)
        EXPECT_EQ(ErrorOf(pattern), message) << pattern.size() << " characters";
}

TEST(RegularExpression, LargePatternsWithinTheBoundsMatchExactly) {
    std::u16string literal;
    for (int index = 0; index < 8000; ++index)
        literal += static_cast<char16_t>(u'a' + index % 26);
    const std::u16string nested = std::u16string(1000, u'(') + u"x" + std::u16string(1000, u')');
    // Every other character from U+1000: 2,000 intervals that each "." crosses.
    std::u16string everyOther = u"[";
    for (char16_t code = 0x1000; code < 0x1000 + 4000; code += 2)
        everyOther += code;
    everyOther += u"]";
    const MatchCase cases[] = {
        {literal, {literal}, {literal.substr(1), literal + u"a", literal.substr(0, 7999) + u"b"}},
        {u"(a{100}){100}", {std::u16string(10000, u'a')},
         {std::u16string(9999, u'a'), std::u16string(10001, u'a')}},
        {u"a{1000}", {std::u16string(1000, u'a')}, {std::u16string(999, u'a')}},
        {u"b{0,1000}c", {u"c", std::u16string(1000, u'b') + u"c"},
         {std::u16string(1001, u'b') + u"c"}},
        {nested, {u"x"}, {u"", u"xx"}},
        {u"[ab]*a[ab]{12}", {u"ba" + std::u16string(12, u'b')}, {u"ab" + std::u16string(12, u'b')}},
        {u"[\\x01-\\uffff]{100}", {std::u16string(100, u'\u4e2d')}, {std::u16string(99, u'z')}},
        {u"a(.?){50}|" + everyOther,
         {u"a", u"a" + std::u16string(50, u'\u1001'), u"\u1000", u"\u1F9E"},
         {u"\u1001", u"\u1FA0", u"a" + std::u16string(51, u'z'), u"b", u""}},
    };
    ExpectMatches(cases);
}

// A pattern of atoms alone is built as a chain of states; what the chain cannot
// hold (an atom without characters, any operator or group) is built the long way.
TEST(RegularExpression, PatternsOfAtomsAloneMatchAsTheLongWayDoes) {
    const MatchCase cases[] = {
        {u"[a-c][^x].\\t",
         {u"a\u00E9\u4e2d\t", u"cz \t"},
         {u"dz \t", u"ax \t", u"a\u0001 \t", u"az ", u"az \t\t"}},
        {u"\\x01b", {}, {u"\u0001b", u"b", u""}},
        {u"a\\x01", {}, {u"a", u"a\u0001"}},
        {u"[\\x01\\x02]a", {}, {u"a", u"\u0001a"}},
        {u"(a)b", {u"ab"}, {u"a", u"b"}},
        {u"ab|c", {u"ab", u"c"}, {u"abc", u"b"}},
        {u"((a)(b[cd]))e", {u"abce", u"abde"}, {u"abe", u"abcde", u"ab"}},
        {u"(a{3}){2}", {u"aaaaaa"}, {u"aaaaa", u"aaaaaaa"}},
        {u"(a)(\\x01)", {}, {u"a", u"a\u0001"}},
        {u"(a)?b", {u"ab", u"b"}, {u"a"}},
        {u"((ab)c)*", {u"", u"abcabc"}, {u"ab"}},
    };
    ExpectMatches(cases);
}

// Groups without an operator change nothing: "(a{100}){100}" is built as the
// chain of its 10,000 characters, without a subset construction.
TEST(RegularExpression, GroupsWithoutOperatorsAreBuiltAsAChain) {
    const RegularExpression nested(u"(a{100}){100}");
    EXPECT_EQ(nested.buildWork().subsetEntries, 0u);
    EXPECT_TRUE(Matches(nested, std::u16string(10000, u'a')));
    EXPECT_FALSE(Matches(nested, std::u16string(9999, u'a')));
    EXPECT_FALSE(Matches(nested, std::u16string(10001, u'a')));
}

TEST(RegularExpression, LongLiteralsKeepTheStateBound) {
    const std::u16string longest(50000, u'q');
    const RegularExpression expression(longest);
    EXPECT_TRUE(Matches(expression, longest));
    EXPECT_FALSE(Matches(expression, longest.substr(1)));
    EXPECT_EQ(ErrorOf(longest + u"q"), "ERROR: Automaton too large.");
}

// Scattered characters beside "." make two classes of characters, not one per
// character: the automaton stays small and exact.
TEST(RegularExpression, ScatteredSetsBesideAnyCharacterMatchExactly) {
    std::u16string everyOther = u"[";
    for (char16_t code = 0x1000; code < 0x1000 + 8000; code += 2)
        everyOther += code;
    everyOther += u"]";
    const MatchCase cases[] = {
        {u"(.?){200}|" + everyOther,
         {u"", std::u16string(200, u'\u1001'), u"\u1000", u"\u2F3E", std::u16string(7, u'z')},
         {std::u16string(201, u'z'), u"\u0001"}},
        {everyOther + u"+x", {u"\u1000\u1002x", u"\u2F3Ex"}, {u"\u1001x", u"x", u"\u1000"}},
    };
    ExpectMatches(cases);
}

} // namespace

namespace {

// std::regex, the mature peer, matching the whole text (ECMAScript grammar).
bool PeerMatches(const std::wregex& peer, const std::u16string& text) {
    return std::regex_match(std::wstring(text.begin(), text.end()), peer);
}

// Every text of up to `longest` characters drawn from `letters`.
std::vector<std::u16string> TextsOver(const std::u16string& letters, std::size_t longest) {
    std::vector<std::u16string> texts = {u""};
    for (std::size_t begin = 0, length = 0; length < longest; ++length) {
        const std::size_t end = texts.size();
        for (std::size_t index = begin; index < end; ++index) {
            for (const char16_t letter : letters)
                texts.push_back(texts[index] + letter);
        }
        begin = end;
    }
    return texts;
}

std::u16string ScatteredSet(char16_t first, int members) {
    std::u16string set = u"[";
    for (int member = 0; member < members; ++member)
        set += static_cast<char16_t>(first + 2 * member);
    return set + u"]";
}

struct PeerCase {
    std::u16string pattern;
    std::u16string letters; // the texts are every word over them up to `longest`
    std::size_t longest;
    std::vector<std::u16string> more = {};
};

// Where the two grammars read a pattern alike, both match the same texts. The
// letters stay inside this engine's alphabet and off the line ends, which "."
// of the peer refuses.
TEST(RegularExpression, MatchesAsStdRegexDoes) {
    const std::u16string edges = u"\u0007\u000C ~\u007F\u1000\uFFFE\uFFFF";
    const std::u16string time = u"([0-2][0-9]:[0-5][0-9]( (AM|PM))?";
    const PeerCase cases[] = {
        // The shapes the compile benchmark measures, small.
        {u"abcdefghij", u"aj", 10, {u"abcdefghij", u"abcdefghi", u"abcdefghijj"}},
        {time + u"|" + time.substr(1) + u")", u"0: AM", 5,
         {u"09:30", u"23:59 PM", u"29:59 AM", u"09:60", u"09:30 AP", u"09:30 AM "}},
        {u"[\\x20-\\x7e\\x20-\\x7e\\x20-\\x7e]", edges, 2},
        {u"(.?){6}|" + ScatteredSet(0x1000, 40), u"\u1000\u1001z", 5,
         {u"\u104E", u"\u0FFF", u"\u104F", u"\u1050", u"zzzzzz", u"zzzzzzz", u"\u1000zzzzzz"}},
        {u"(.?){3}|" + ScatteredSet(0x1000, 40), edges, 4},
        // Optional runs that may all be empty, nested, starred.
        {u"(a?)*b", u"ab", 6},
        {u"(a?){3}b?", u"ab", 6},
        {u"((a?)?)?b", u"ab", 4},
        {u"(a?b?)*c", u"abc", 5},
        {u"(a*)*|b", u"ab", 5},
        {u"(a|b?)+c", u"abc", 5},
        {u"(a(b(c)?)?)?d", u"abcd", 5},
        {u"((ab)?c)?d", u"abcd", 5},
        {u"(.?.?)?x{0,2}", u"xy", 6},
        {u"a(.?){4}|b", u"ab", 7},
        {u"(a?)?(a?)?b?", u"ab", 6},
        {u"a?a?b?b?a?(a)?", u"ab", 7},
        {u"(ab|c)?(ab|c)?(ab|c)?d", u"abcd", 6},
        {u"[ab]?[ba]?[ab]?c?", u"abc", 5},
        {u"x{2,5}y{0,3}", u"xy", 9},
        {u"((.?){3}z){2}", u"az", 8},
        {u"((a?){2}){0,3}b", u"ab", 8},
        {u"[ab]+b.{0,6}", u"ab", 10},
        {u"a*.{0,4}a|b?b?b?", u"ab", 9},
        // Sets at the ends of the character range and of the alphabet.
        {u"[\\x07-\\x0d]+", edges + u"\u0009\u000B", 3},
        {u"[^\\uffff]", edges, 2},
        {u"[\\ufffe-\\uffff]*", edges, 3},
        {u"[\\x20]|[\\u0fff-\\u1000]", edges + u"\u0FFF\u1001", 2},
        {u"[^\\x20-\\ufffe]+", edges, 3},
        {u"[\\x07\\uffff].", edges, 2},
        {u".[^a-z\\u1000]?", u"a\u1000\uFFFF\u0007", 3},
        {u"(\\x7f|[\\x80-\\uffff])+", edges, 3},
    };
    for (const PeerCase& item : cases) {
        const RegularExpression expression(item.pattern);
        const std::wregex peer(std::wstring(item.pattern.begin(), item.pattern.end()));
        std::vector<std::u16string> texts = TextsOver(item.letters, item.longest);
        texts.insert(texts.end(), item.more.begin(), item.more.end());
        for (const std::u16string& text : texts) {
            ASSERT_EQ(Matches(expression, text), PeerMatches(peer, text))
                << "pattern #" << (&item - cases) << ", text of " << text.size()
                << " characters, first " << (text.empty() ? 0 : int(text[0]));
        }
    }
}

// What the peer reads otherwise: codes outside the alphabet never match, "."
// takes the line ends too.
TEST(RegularExpression, TheAlphabetBoundsEverySetAndAnyCharacter) {
    const MatchCase cases[] = {
        {u"(.?){3}", {u"\r\n\u2028", u"\u0007\u000D\uFFFF"}, {u"\u0006", u"\u000E", u"\u001F"}},
        {u"[\\x01-\\x20]+", {u"\u0007\u000D "}, {u"\u0006", u"\u000E", u"\u001F", u"\u0001"}},
        {u"[^a]*", {u"\u000D\u0020\uFFFF"}, {u"\u0006\u0007", u"\u001F"}},
        {u"(.?){4}|[\\x00-\\x06\\x0e-\\x1f]", {u"", u"\u0007"}, {u"\u0001", u"\u001F"}},
    };
    ExpectMatches(cases);
}

// A run of N different optional characters: the subset construction keeps
// only the states that read a character (and the accepting one) in each
// set, so the sets hold at most N + 1 states each.
TEST(RegularExpression, SubsetsHoldOnlyStatesThatReadACharacter) {
    for (const std::size_t run : {50u, 200u}) {
        std::u16string pattern;
        for (std::size_t index = 0; index < run; ++index)
            pattern += std::u16string(1, static_cast<char16_t>(0x4E00 + index)) + u"?";
        const RegularExpression expression(pattern + u"|" + ScatteredSet(0x1000, 40));
        EXPECT_LE(expression.buildWork().subsetEntries, (run + 1) * (run + 2) / 2 + 2 * (run + 1))
            << run << " optional characters";
        // A move to a single state is closed once, not once for every state it leaves.
        EXPECT_LE(expression.buildWork().closureSteps, 4 * (run + 1) * (run + 2))
            << run << " optional characters";
        const std::u16string text = {0x4E00, 0x4E02, static_cast<char16_t>(0x4E00 + run - 1)};
        EXPECT_TRUE(Matches(expression, text));
        EXPECT_FALSE(Matches(expression, text + u"\u4E00"));
    }
}

// Moves on the same classes of characters are spelt out once, however many
// states take them: a longer run of optional "." beside the same wide set
// reads no more intervals.
TEST(RegularExpression, MovesOnTheSameClassesAreSpeltOnce) {
    const std::u16string wideSet = ScatteredSet(0x1000, 4000);
    const RegularExpression shortRun(u"(.?){25}|" + wideSet);
    const RegularExpression longRun(u"(.?){200}|" + wideSet);
    EXPECT_LE(longRun.buildWork().intervalsSpelt, shortRun.buildWork().intervalsSpelt * 3 / 2);
    EXPECT_LE(longRun.buildWork().intervalsSpelt, 4u * 8001);
    const char16_t* text = u"\u2F3E";
    EXPECT_TRUE(longRun.Match(&text));
}

} // namespace

namespace {

// A run of the same optional item ("(.?){200}", "b{0,200}") costs the subset
// construction the same for every copy, however long the run: its sets do
// not hold every later copy.
TEST(RegularExpression, EveryCopyOfAnOptionalRunCostsTheSame) {
    const std::pair<std::u16string, std::u16string> runs[] = {
        {u"(.?){50}", u"(.?){200}"},
        {u"b{0,50}c", u"b{0,200}c"},
        {u"x[ab]{2,52}y", u"x[ab]{2,202}y"},
        {u"([0-9]?){50}|[a-f]", u"([0-9]?){200}|[a-f]"},
        // Entered after every "x": a set holds several rungs of the run at once.
        {u"x*.{0,50}y", u"x*.{0,200}y"},
        {u"[\\ufffe-\\uffff]+\\uffff.{0,50}", u"[\\ufffe-\\uffff]+\\uffff.{0,200}"},
    };
    for (const auto& [shorter, longer] : runs) {
        const RegularExpression::BuildWork few = RegularExpression(shorter).buildWork();
        const RegularExpression::BuildWork many = RegularExpression(longer).buildWork();
        // Four times the copies: at most six times the work.
        EXPECT_LE(many.subsetEntries, 6 * few.subsetEntries) << std::string(longer.begin(), longer.end());
        EXPECT_LE(many.closureSteps, 6 * few.closureSteps) << std::string(longer.begin(), longer.end());
    }
}

} // namespace
