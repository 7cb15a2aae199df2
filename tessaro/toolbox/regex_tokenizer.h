#pragma once

// Turns a regular-expression pattern into the token list the engine builds
// its automaton from. Every new token is checked against the last one; "+"
// and repetitions are rewritten into copies of the atom before them, so the
// list holds only start, ".", "*", characters, negated sets, "?", "|", "(",
// ")" and end. Pattern errors are thrown as std::runtime_error with the
// program's own message texts.
//
// Bounds keep a hostile pattern from exhausting the process: a repetition
// count above RegexMaximumRepetition, groups nested deeper than
// RegexMaximumDepth (the builder recurses per level) and a rewritten list
// longer than RegexMaximumTokens are refused, and so is a list whose sets
// hold more than RegexMaximumSetMembers members in all (every copy of a set
// holds its members: "[\x01-\uffff]{1000}" would hold 65 million).

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

inline constexpr int RegexMaximumRepetition = 1000;
inline constexpr int RegexMaximumDepth = 1000;
inline constexpr std::size_t RegexMaximumTokens = 200000;
inline constexpr std::size_t RegexMaximumSetMembers = std::size_t(1) << 23;

// The message of every size bound, here and in the automaton builder.
inline constexpr const char* RegexTooLargeMessage = "ERROR: Automaton too large.";

enum class RegexTokenKind {
    Start = 1,
    AnyCharacter = 2,
    Star = 3,
    Characters = 4,
    NegatedCharacters = 5,
    Repetition = 6,
    Plus = 7,
    Optional = 8,
    Alternation = 9,
    OpenGroup = 10,
    CloseGroup = 11,
    End = 12
};

class RegexTokenizer {
public:
    explicit RegexTokenizer(std::u16string_view pattern);

    // Parallel lists. The text of a characters token is its members, sorted
    // and distinct; of start and end it is empty.
    const std::vector<RegexTokenKind>& kinds() const { return kinds_; }
    const std::vector<std::u16string>& texts() const { return texts_; }

private:
    enum class Suffix { None, Star, Optional };

    struct Repeat {
        int minimum = 0;
        int maximum = 0; // -1: no upper bound
        bool hasComma = false;
    };

    bool AtEnd() const { return consumed_ >= pattern_.size(); }
    char16_t Peek(std::size_t ahead = 0) const;
    char16_t Next();

    char16_t ReadEscape();
    char16_t ReadOctal(char16_t first);
    char16_t ReadHex(int digits);
    char16_t ReadControl();
    void ReadSet();
    void ReadRepetition(std::size_t openBrace);
    int ReadDigits();

    void Add(RegexTokenKind kind, std::u16string text);
    void Add(RegexTokenKind kind, std::u16string text, const Repeat& repeat);
    void CheckSuccession(RegexTokenKind kind, const std::u16string& text) const;
    std::size_t LastAtomStart() const;
    // Appends copies of the tokens [atomStart, atomEnd), each with the suffix.
    void AppendCopies(std::size_t atomStart, std::size_t atomEnd, int copies, Suffix suffix);
    void RewritePlus();
    void RewriteRepetition(const Repeat& repeat);
    void Push(RegexTokenKind kind, std::u16string text);

    [[noreturn]] void Fail(const std::string& message) const;
    [[noreturn]] void FailUnexpectedEnd() const;

    std::u16string_view pattern_;
    std::vector<RegexTokenKind> kinds_;
    std::vector<std::u16string> texts_;
    std::size_t consumed_ = 0; // pattern characters read; positions in messages are 1-based
    std::size_t members_ = 0;  // summed sizes of the texts in the list
    int depth_ = 0;
};
