/*
 * Reads a pattern from left to right in the constructor and leaves two parallel lists, token kinds
 * and their texts. Each character or construct goes through Add, which checks it against the last
 * token and then either stores it through Push or rewrites it as copies of the preceding atom. The
 * readers share the position `consumed_`, which also gives the positions in error messages. The
 * first error throws out of the constructor, so a finished object holds a complete, balanced list.
 */
#include "tessaro/toolbox/regex_tokenizer.h"

#include "platform/text/hex_digits.h"

#include <algorithm>
#include <climits>
#include <stdexcept>
#include <utility>

namespace {

using Kind = RegexTokenKind;

// Message texts carry the pattern's characters cut to 8 bits.
std::string Narrow(std::u16string_view text) {
    std::string narrow;
    for (const char16_t unit : text)
        narrow += static_cast<char>(unit);
    return narrow;
}

bool IsDecimalDigit(char16_t character) {
    return character >= u'0' && character <= u'9';
}

bool IsQuantifier(Kind kind) {
    return kind == Kind::Star || kind == Kind::Repetition || kind == Kind::Plus ||
           kind == Kind::Optional;
}

// The succession table: may `next` follow `last`?
bool MayFollow(Kind last, Kind next) {
    // An atom may be followed by anything. An empty pattern passes, since End may follow Start,
    // but "a|", "()" and "a**" are refused.
    switch (last) {
    case Kind::AnyCharacter:
    case Kind::Characters:
    case Kind::NegatedCharacters:
    case Kind::CloseGroup:
        return true;
    case Kind::Start:
        return !IsQuantifier(next) && next != Kind::Alternation && next != Kind::CloseGroup;
    case Kind::Star:
    case Kind::Optional:
        return !IsQuantifier(next);
    case Kind::Alternation:
    case Kind::OpenGroup:
        return !IsQuantifier(next) && next != Kind::Alternation && next != Kind::CloseGroup &&
               next != Kind::End;
    // Plus and Repetition are rewritten before they are stored and End is stored last, so none of
    // them is ever the last token here.
    default:
        return false;
    }
}

} // namespace

RegexTokenizer::RegexTokenizer(std::u16string_view pattern) : pattern_(pattern) {
    // Most characters make one token: the lists grow once, not by doubling.
    const std::size_t expected = std::min(pattern.size(), RegexMaximumTokens) + 2;
    kinds_.reserve(expected);
    texts_.reserve(expected);
    // Pushed directly, because Add looks at the last token and the list is still empty.
    Push(Kind::Start, u"");
    while (!AtEnd()) {
        // Index of the character about to be read; ReadRepetition needs it to cut out the text
        // from "{" on.
        const std::size_t start = consumed_;
        const char16_t character = Next();
        switch (character) {
        case u'\\':
            Add(Kind::Characters, std::u16string(1, ReadEscape()));
            break;
        case u'[':
            ReadSet();
            break;
        case u'{':
            ReadRepetition(start);
            break;
        case u'.':
            Add(Kind::AnyCharacter, u".");
            break;
        case u'*':
            Add(Kind::Star, u"*");
            break;
        case u'+':
            Add(Kind::Plus, u"+");
            break;
        case u'?':
            Add(Kind::Optional, u"?");
            break;
        case u'|':
            Add(Kind::Alternation, u"|");
            break;
        case u'(':
            Add(Kind::OpenGroup, u"(");
            if (++depth_ > RegexMaximumDepth)
                Fail("ERROR: Parenthesis depth > " + std::to_string(RegexMaximumDepth) +
                     " at position " + std::to_string(consumed_) + ".");
            break;
        case u')':
            // Checked against the last token first: ")" at the very start fails in the succession
            // table, while "a)" passes it and fails on the depth. No unmatched ")" survives this
            // point, which LastAtomStart relies on.
            Add(Kind::CloseGroup, u")");
            if (--depth_ < 0)
                Fail("ERROR: Parenthesis count < 0 at position " + std::to_string(consumed_) + ".");
            break;
        default:
            Add(Kind::Characters, std::u16string(1, character));
            break;
        }
    }
    // Before the depth check, so "(a|" reports the dangling "|" and "(a" the parenthesis count.
    Add(Kind::End, u"");
    if (depth_ != 0)
        Fail("ERROR: Parenthesis count != 0.");
}

char16_t RegexTokenizer::Peek(std::size_t ahead) const {
    // Past the end this gives 0, which a pattern may also contain; callers that must tell the two
    // apart ask AtEnd.
    return consumed_ + ahead < pattern_.size() ? pattern_[consumed_ + ahead] : u'\0';
}

char16_t RegexTokenizer::Next() {
    // No bounds check: the caller must know that a character is left.
    return pattern_[consumed_++];
}

void RegexTokenizer::Fail(const std::string& message) const {
    throw std::runtime_error(message);
}

void RegexTokenizer::FailUnexpectedEnd() const {
    Fail("ERROR: Unexpected end of string at position " + std::to_string(consumed_) + ".");
}

// Called after the backslash.
char16_t RegexTokenizer::ReadEscape() {
    if (AtEnd())
        Fail("ERROR: No chars following escape char ('\\')");
    const char16_t character = Next();
    switch (character) {
    case u'a':
        return 7;
    case u'b':
        return 8;
    case u'e':
        return u'\\';
    case u'f':
        return 12;
    case u'n':
        return 10;
    case u'r':
        return 13;
    case u't':
        return 9;
    case u'v':
        return 11;
    case u'c':
        return ReadControl();
    case u'x':
        return ReadHex(2);
    case u'u':
        return ReadHex(4);
    default:
        break;
    }
    // All ten digits go to the octal reader, so "\8" is an error, not the character 8.
    if (IsDecimalDigit(character))
        return ReadOctal(character);
    // Everything else stands for itself: "\*" is a star, and "\d" is the letter d, not a digit
    // class.
    return character;
}

// Exactly three octal digits, the first already read.
char16_t RegexTokenizer::ReadOctal(char16_t first) {
    int value = 0;
    for (int index = 0; index < 3; ++index) {
        if (index > 0 && AtEnd())
            FailUnexpectedEnd();
        const char16_t digit = index == 0 ? first : Next();
        if (digit < u'0' || digit > u'7')
            Fail("ERROR: Invalid octal character ('" + Narrow(std::u16string(1, digit)) +
                 "') at position " + std::to_string(consumed_) + ".");
        // "\101" gives 1, 8, 65, the letter A. The largest value, "\777", is 511.
        value = value * 8 + (digit - u'0');
    }
    return static_cast<char16_t>(value);
}

char16_t RegexTokenizer::ReadHex(int digits) {
    int value = 0;
    for (int index = 0; index < digits; ++index) {
        if (AtEnd())
            FailUnexpectedEnd();
        const char16_t digit = Next();
        const int digitValue = platform::HexDigitValue(digit);
        if (digitValue < 0)
            Fail("ERROR: Invalid hex character ('" + Narrow(std::u16string(1, digit)) +
                 "') at position " + std::to_string(consumed_) + ".");
        // "\x41" gives 4, then 4 * 16 + 1 = 65. Four digits reach at most 0xFFFF, so the cast
        // loses nothing.
        value = value * 16 + digitValue;
    }
    return static_cast<char16_t>(value);
}

char16_t RegexTokenizer::ReadControl() {
    if (AtEnd())
        Fail("ERROR: No chars following \"\\c\" at position " + std::to_string(consumed_) + ".");
    const char16_t letter = Next();
    if (letter >= u'a' && letter <= u'z')
        return static_cast<char16_t>(letter - 96);
    if (letter >= u'A' && letter <= u'Z')
        return static_cast<char16_t>(letter - 64);
    Fail("ERROR: Invalid control character ('" + Narrow(std::u16string(1, letter)) +
         "') at position " + std::to_string(consumed_) + ".");
}

// Called after "[". The ranges are merged before their members are spelt
// out, so a set that names the same wide range many times costs no more
// than its pattern and its distinct members.
void RegexTokenizer::ReadSet() {
    Kind kind = Kind::Characters;
    // Only directly after "[" does "^" negate; further on it is a member.
    if (!AtEnd() && Peek() == u'^') {
        Next();
        kind = Kind::NegatedCharacters;
    }
    std::vector<std::pair<char16_t, char16_t>> ranges;
    const auto mark = [&ranges](char16_t first, char16_t last) { ranges.push_back({first, last}); };
    while (true) {
        if (AtEnd())
            FailUnexpectedEnd();
        char16_t first = Next();
        // Tested before escapes are resolved, so "\]" is a member and does not close the set. "[]"
        // gives a token with no members.
        if (first == u']')
            break;
        if (first == u'\\')
            first = ReadEscape();
        // A hyphen makes a range only after a first member, so in "[-a]" it is an ordinary
        // character.
        if (AtEnd() || Peek() != u'-') {
            mark(first, first);
            continue;
        }
        if (consumed_ + 1 < pattern_.size() && Peek(1) == u']')
            Fail("ERROR: end of charset (']') invalid at position " +
                 std::to_string(consumed_ + 1) + ".");
        Next(); // the hyphen
        if (AtEnd())
            FailUnexpectedEnd();
        char16_t last = Next();
        if (last == u'\\')
            last = ReadEscape();
        // A range written backwards is accepted: "z-a" means "a-z".
        if (last < first)
            std::swap(first, last);
        mark(first, last);
    }
    // Sets are mostly written in order already; a long one costs no sort then.
    if (!std::is_sorted(ranges.begin(), ranges.end()))
        std::sort(ranges.begin(), ranges.end());
    std::u16string members;
    char32_t next = 0; // the first member not yet spelt out
    // With a-d and c-f, the first range spells abcd and moves `next` to e; the second then starts
    // at e and adds only ef. The ranges must be sorted for this.
    for (const auto& [first, last] : ranges) {
        // The counter is 32 bits wide because a 16-bit one could never pass a `last` of 0xFFFF and
        // the loop would not end.
        for (char32_t code = std::max<char32_t>(first, next); code <= last; ++code)
            members += static_cast<char16_t>(code);
        next = std::max<char32_t>(next, char32_t(last) + 1);
    }
    Add(kind, std::move(members));
}

// One or more decimal digits; the value saturates instead of overflowing.
int RegexTokenizer::ReadDigits() {
    long long value = 0;
    int count = 0;
    while (true) {
        if (AtEnd())
            FailUnexpectedEnd();
        // The loop stops only on a waiting non-digit, since the end of the pattern throws.
        // ReadRepetition may therefore call Next straight after this method.
        if (!IsDecimalDigit(Peek()))
            break;
        // Capped at every step, so value * 10 + 9 fits in 64 bits for any number of digits. The
        // capped value still exceeds RegexMaximumRepetition and is refused later.
        value = std::min<long long>(value * 10 + (Next() - u'0'), INT_MAX);
        ++count;
    }
    // Reached by "{a}" and "{,5}": the lower bound cannot be left out.
    if (count == 0) {
        const char16_t offending = Next();
        Fail("EROR: Invalid char '" + Narrow(std::u16string(1, offending)) + "' at position " +
             std::to_string(consumed_) + ".");
    }
    return static_cast<int>(value);
}

// Called after "{" (at `openBrace`).
void RegexTokenizer::ReadRepetition(std::size_t openBrace) {
    Repeat repeat;
    repeat.minimum = ReadDigits();
    // "{3}" has equal bounds; "{3,}" sets the upper one to -1 and "{3,5}" to 5.
    repeat.maximum = repeat.minimum;
    char16_t character = Next();
    if (character == u',') {
        repeat.hasComma = true;
        if (AtEnd())
            FailUnexpectedEnd();
        if (Peek() == u'}') {
            repeat.maximum = -1;
        } else {
            repeat.maximum = ReadDigits();
        }
        character = Next();
    }
    if (character != u'}')
        Fail("EROR: Invalid char '" + Narrow(std::u16string(1, character)) + "' at position " +
             std::to_string(consumed_) + ".");
    // The -1 of an open upper bound must not be compared with the minimum.
    if (repeat.maximum >= 0 && repeat.maximum < repeat.minimum)
        Fail("ERROR: Min is greater than Max at position " + std::to_string(consumed_));
    // Each count is spelt out as copies of the atom, so a large one would
    // grow the automaton without limit.
    if (repeat.minimum > RegexMaximumRepetition || repeat.maximum > RegexMaximumRepetition)
        Fail("ERROR: Repetition count > " + std::to_string(RegexMaximumRepetition) +
             " at position " + std::to_string(consumed_) + ".");
    // The text, such as "{2,3}", serves only the message of a failed succession check; the
    // rewriting works from `repeat`.
    Add(Kind::Repetition, std::u16string(pattern_.substr(openBrace, consumed_ - openBrace)),
        repeat);
}

void RegexTokenizer::Add(RegexTokenKind kind, std::u16string text) {
    Add(kind, std::move(text), Repeat{});
}

void RegexTokenizer::Add(RegexTokenKind kind, std::u16string text, const Repeat& repeat) {
    // Must come before any rewriting, which takes the last token for the end of an atom. After "("
    // or "|" there is none to copy.
    CheckSuccession(kind, text);
    if (kind == Kind::Plus) {
        RewritePlus();
        return;
    }
    if (kind == Kind::Repetition) {
        RewriteRepetition(repeat);
        return;
    }
    Push(kind, std::move(text));
}

void RegexTokenizer::CheckSuccession(RegexTokenKind kind, const std::u16string& text) const {
    if (MayFollow(kinds_.back(), kind))
        return;
    Fail("ERROR: '" + Narrow(texts_.back()) + "' against '" + Narrow(text) +
         "' invalid at position " + std::to_string(consumed_) + ".");
}

void RegexTokenizer::Push(RegexTokenKind kind, std::u16string text) {
    // Written as a subtraction so that the sum cannot overflow; `members_` never exceeds the
    // maximum. The text of every token counts, so "(" and "*" add one each.
    if (text.size() > RegexMaximumSetMembers - members_)
        Fail(RegexTooLargeMessage);
    members_ += text.size();
    kinds_.push_back(kind);
    texts_.push_back(std::move(text));
}

// The last token, or the whole group back to its "(" when it is ")".
std::size_t RegexTokenizer::LastAtomStart() const {
    std::size_t index = kinds_.size() - 1;
    if (kinds_[index] != Kind::CloseGroup)
        return index;
    // Counts nesting on the way back: in "(a(b)c)" it goes 1, 2, 1 and reaches 0 at the outer "(".
    // There is no lower bound on the index because every ")" in the list has its "(".
    int open = 0;
    for (;; --index) {
        if (kinds_[index] == Kind::CloseGroup)
            ++open;
        if (kinds_[index] == Kind::OpenGroup && --open == 0)
            return index;
    }
}

void RegexTokenizer::AppendCopies(std::size_t atomStart, std::size_t atomEnd, int copies,
                                  Suffix suffix) {
    // The suffix is a token of its own, so a starred copy of one character takes two places.
    const std::size_t perCopy = atomEnd - atomStart + (suffix == Suffix::None ? 0 : 1);
    if (copies > 0 && kinds_.size() + perCopy * static_cast<std::size_t>(copies) > RegexMaximumTokens)
        Fail(RegexTooLargeMessage);
    // Copied out first: inserting into a vector from its own elements is not allowed, and growth
    // would invalidate the iterators.
    const std::vector<RegexTokenKind> kinds(kinds_.begin() + atomStart, kinds_.begin() + atomEnd);
    const std::vector<std::u16string> texts(texts_.begin() + atomStart, texts_.begin() + atomEnd);
    std::size_t membersPerCopy = 0;
    for (const std::u16string& text : texts)
        membersPerCopy += text.size();
    // Dividing avoids an overflowing product. The test on `copies` guards the division, since
    // "{1}" and "{2,2}" ask for zero copies.
    if (copies > 0 && membersPerCopy > (RegexMaximumSetMembers - members_) / copies)
        Fail(RegexTooLargeMessage);
    // The copied texts bypass Push, so they are counted here; the suffixes are counted by Push.
    // Two more copies of "[a-c]" add 6.
    members_ += membersPerCopy * static_cast<std::size_t>(copies);
    for (int copy = 0; copy < copies; ++copy) {
        kinds_.insert(kinds_.end(), kinds.begin(), kinds.end());
        texts_.insert(texts_.end(), texts.begin(), texts.end());
        if (suffix == Suffix::Star)
            Push(Kind::Star, u"*");
        if (suffix == Suffix::Optional)
            Push(Kind::Optional, u"?");
    }
}

// X+ becomes X X*.
void RegexTokenizer::RewritePlus() {
    // For "(ab)+" the atom is the whole group, giving "(ab)(ab)*".
    const std::size_t start = LastAtomStart();
    AppendCopies(start, kinds_.size(), 1, Suffix::Star);
}

// The atom stands once in the list already.
void RegexTokenizer::RewriteRepetition(const Repeat& repeat) {
    // Both bounds are taken before anything is appended. They keep marking the first atom, without
    // suffix, however many copies follow.
    const std::size_t start = LastAtomStart();
    const std::size_t end = kinds_.size();
    const int minimum = repeat.minimum;
    const int maximum = repeat.maximum;
    // {0} and {0,}: X*.
    if (minimum == 0 && (!repeat.hasComma || maximum < 0)) {
        Push(Kind::Star, u"*");
        return;
    }
    // {m}: m copies.
    if (!repeat.hasComma) {
        // "a{3}" appends two copies to the one already there; "a{1}" appends none.
        AppendCopies(start, end, minimum - 1, Suffix::None);
        return;
    }
    // {m,}: m copies and one more with a star.
    if (maximum < 0) {
        AppendCopies(start, end, minimum - 1, Suffix::None);
        // "a{2,}" ends as "aaa*": two required and one starred.
        AppendCopies(start, end, 1, Suffix::Star);
        return;
    }
    // {0,n}: n optional copies; {0,0} removes the atom.
    if (minimum == 0) {
        AppendCopies(start, end, maximum, Suffix::Optional);
        // The original goes last because the copies are made from it: "a{0,2}" is first "aa?a?",
        // then "a?a?". After "{0,0}" the next token is checked against what stood before the atom,
        // so "(a{0,0})" is refused like "()".
        kinds_.erase(kinds_.begin() + start, kinds_.begin() + end);
        texts_.erase(texts_.begin() + start, texts_.begin() + end);
        return;
    }
    // {m,n}: m copies, then n - m optional ones.
    AppendCopies(start, end, minimum - 1, Suffix::None);
    // "a{2,4}" becomes "aaa?a?".
    AppendCopies(start, end, maximum - minimum, Suffix::Optional);
}
