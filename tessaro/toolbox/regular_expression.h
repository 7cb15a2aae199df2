#pragma once

// A small regular-expression engine that checks the form of texts typed into
// the calendar windows ("[0-2][0-9]:[0-5][0-9]( (AM|PM))?"). A pattern is
// compiled once into a minimal deterministic automaton; a text matches when
// the automaton consumes all of it and ends in an accepting state.
//
// Syntax: literal characters; "." (any character of the alphabet, see
// regex_char_class.h); sets "[a-z]" and "[^a-z]"; postfix "*", "+", "?" and
// "{m}", "{m,}", "{m,n}"; "|"; groups "( )"; escapes \a \b \e (backslash)
// \f \n \r \t \v, \cX, \xHH, \uHHHH, \ooo (three octal digits).

#include "tessaro/toolbox/regex_char_class.h"

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

class RegexTokenizer;

class RegularExpression {
public:
    // Throws std::runtime_error with the engine's message text on a pattern
    // error, and on a pattern beyond the engine's bounds (regex_tokenizer.h;
    // automata of more than 100,000 states): building is near-linear in the
    // size of the automaton, so what stays inside the bounds compiles fast.
    explicit RegularExpression(std::u16string_view pattern);

    // Advances *text over every character the automaton consumed. True only
    // when the zero-terminated text was consumed to its end in an accepting
    // state; callers log the rest of the text otherwise.
    bool Match(const char16_t** text) const;

    // What building the automaton cost, in steps no machine's speed moves:
    // tests hold the construction to its bounds with them.
    struct BuildWork {
        std::size_t subsetEntries = 0;  // states kept in the sets of the subset construction
        std::size_t closureSteps = 0;   // states visited while closing those sets
        std::size_t intervalsSpelt = 0; // character intervals read while spelling moves out
    };
    const BuildWork& buildWork() const { return work_; }

private:
    bool BuildChain(const RegexTokenizer& tokens);

    // The transitions of all states and their characters lie one after
    // another: a pattern of 32,000 characters makes as many states, and a
    // small allocation for each would cost more than building them.
    struct Transition {
        std::uint32_t firstRange;
        std::uint32_t pastRange; // characters_[firstRange, pastRange), sorted
        int target;
    };
    struct State {
        bool accepting = false;
        std::uint32_t firstTransition = 0;
        std::uint32_t pastTransition = 0;
    };

    // State 0 is the start state.
    std::vector<State> states_;
    std::vector<Transition> transitions_;
    RegexCharRanges characters_;
    BuildWork work_;
};
