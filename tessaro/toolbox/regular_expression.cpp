#include "tessaro/toolbox/regular_expression.h"

#include "tessaro/toolbox/regex_tokenizer.h"

#include <algorithm>
#include <map>
#include <stdexcept>

namespace {

using Kind = RegexTokenKind;

// A nondeterministic automaton with labelled and empty moves (Thompson's construction).
class NondeterministicAutomaton {
public:
    struct Move {
        int label;
        int target;
    };
    struct State {
        std::vector<int> emptyMoves;
        std::vector<Move> moves;
    };

    explicit NondeterministicAutomaton(const RegexTokenizer& tokens)
        : kinds_(tokens.kinds()), texts_(tokens.texts()) {
        next_ = 1; // after the start token
        const Fragment whole = ParseAlternation();
        if (kinds_[next_] != Kind::End)
            throw std::logic_error("regular expression tokens out of order");
        start_ = whole.start;
        final_ = whole.end;
    }

    const std::vector<State>& states() const { return states_; }
    const std::vector<RegexCharClass>& labels() const { return labels_; }
    int start() const { return start_; }
    int finalState() const { return final_; }

    // The states reachable from `set` by empty moves, sorted.
    std::vector<int> Closure(std::vector<int> set) const {
        std::vector<bool> seen(states_.size(), false);
        std::vector<int> pending = set;
        for (const int state : set)
            seen[state] = true;
        while (!pending.empty()) {
            const int state = pending.back();
            pending.pop_back();
            for (const int target : states_[state].emptyMoves) {
                if (seen[target])
                    continue;
                seen[target] = true;
                set.push_back(target);
                pending.push_back(target);
            }
        }
        std::sort(set.begin(), set.end());
        return set;
    }

private:
    struct Fragment {
        int start;
        int end;
    };

    int NewState() {
        states_.emplace_back();
        return static_cast<int>(states_.size()) - 1;
    }

    void Empty(int from, int to) { states_[from].emptyMoves.push_back(to); }

    Fragment Labelled(RegexCharClass label) {
        labels_.push_back(std::move(label));
        const Fragment fragment{NewState(), NewState()};
        states_[fragment.start].moves.push_back(
            {static_cast<int>(labels_.size()) - 1, fragment.end});
        return fragment;
    }

    static bool StartsAtom(Kind kind) {
        return kind == Kind::AnyCharacter || kind == Kind::Characters ||
               kind == Kind::NegatedCharacters || kind == Kind::OpenGroup;
    }

    // "|" binds loosest, then concatenation, then the postfix "*" and "?".
    Fragment ParseAlternation() {
        Fragment result = ParseConcatenation();
        while (kinds_[next_] == Kind::Alternation) {
            ++next_;
            const Fragment other = ParseConcatenation();
            const Fragment either{NewState(), NewState()};
            Empty(either.start, result.start);
            Empty(either.start, other.start);
            Empty(result.end, either.end);
            Empty(other.end, either.end);
            result = either;
        }
        return result;
    }

    Fragment ParseConcatenation() {
        if (!StartsAtom(kinds_[next_])) {
            const int state = NewState();
            return {state, state};
        }
        Fragment result = ParsePostfix();
        while (StartsAtom(kinds_[next_])) {
            const Fragment following = ParsePostfix();
            Empty(result.end, following.start);
            result.end = following.end;
        }
        return result;
    }

    Fragment ParsePostfix() {
        Fragment atom = ParseAtom();
        while (kinds_[next_] == Kind::Star || kinds_[next_] == Kind::Optional) {
            const bool repeats = kinds_[next_] == Kind::Star;
            ++next_;
            const Fragment wrapped{NewState(), NewState()};
            Empty(wrapped.start, atom.start);
            Empty(wrapped.start, wrapped.end);
            Empty(atom.end, wrapped.end);
            if (repeats)
                Empty(atom.end, atom.start);
            atom = wrapped;
        }
        return atom;
    }

    Fragment ParseAtom() {
        const Kind kind = kinds_[next_];
        const std::u16string& text = texts_[next_];
        ++next_;
        switch (kind) {
        case Kind::AnyCharacter:
            return Labelled(RegexCharClass::Any());
        case Kind::Characters:
            return Labelled(RegexCharClass::Characters(text));
        case Kind::NegatedCharacters:
            return Labelled(RegexCharClass::AllExcept(text));
        case Kind::OpenGroup: {
            const Fragment inner = ParseAlternation();
            if (kinds_[next_] != Kind::CloseGroup)
                throw std::logic_error("regular expression tokens out of order");
            ++next_;
            return inner;
        }
        default:
            throw std::logic_error("regular expression tokens out of order");
        }
    }

    const std::vector<RegexTokenKind>& kinds_;
    const std::vector<std::u16string>& texts_;
    std::size_t next_ = 0;
    std::vector<State> states_;
    std::vector<RegexCharClass> labels_;
    int start_ = 0;
    int final_ = 0;
};

// Splits the alphabet into intervals on which every label answers alike, so
// that the automaton is built per interval instead of per character.
RegexCharRanges CharacterIntervals(const std::vector<RegexCharClass>& labels) {
    std::vector<char32_t> cuts;
    const auto addCuts = [&cuts](const RegexCharRanges& ranges) {
        for (const RegexCharRange& range : ranges) {
            cuts.push_back(range.first);
            cuts.push_back(range.last + 1);
        }
    };
    addCuts(RegexAlphabet());
    for (const RegexCharClass& label : labels)
        addCuts(label.Ranges());
    std::sort(cuts.begin(), cuts.end());
    cuts.erase(std::unique(cuts.begin(), cuts.end()), cuts.end());
    RegexCharRanges intervals;
    const RegexCharClass alphabet = RegexCharClass::Any();
    for (std::size_t index = 0; index + 1 < cuts.size(); ++index) {
        if (alphabet.Admits(cuts[index]))
            intervals.push_back({cuts[index], cuts[index + 1] - 1});
    }
    return intervals;
}

// The subset construction over the intervals: transitions[state][interval]
// is the target state, or -1.
struct DeterministicAutomaton {
    std::vector<bool> accepting;
    std::vector<std::vector<int>> transitions;
};

DeterministicAutomaton BuildDeterministic(const NondeterministicAutomaton& automaton,
                                          const RegexCharRanges& intervals) {
    const auto& states = automaton.states();
    const auto& labels = automaton.labels();
    DeterministicAutomaton result;
    std::map<std::vector<int>, int> numbers;
    std::vector<std::vector<int>> sets;
    const auto numberOf = [&](std::vector<int> set) {
        const auto [position, added] = numbers.emplace(set, static_cast<int>(sets.size()));
        if (added) {
            result.accepting.push_back(
                std::binary_search(set.begin(), set.end(), automaton.finalState()));
            sets.push_back(std::move(set));
        }
        return position->second;
    };
    numberOf(automaton.Closure({automaton.start()}));
    for (std::size_t current = 0; current < sets.size(); ++current) {
        std::vector<int> row(intervals.size(), -1);
        for (std::size_t interval = 0; interval < intervals.size(); ++interval) {
            std::vector<int> reached;
            for (const int state : sets[current]) {
                for (const auto& move : states[state].moves) {
                    if (labels[move.label].Admits(intervals[interval].first))
                        reached.push_back(move.target);
                }
            }
            if (reached.empty())
                continue;
            row[interval] = numberOf(automaton.Closure(std::move(reached)));
        }
        result.transitions.push_back(std::move(row));
    }
    return result;
}

// Refines {accepting, non-accepting} until the number of groups stops
// changing; answers the group of every state.
std::vector<int> MinimalGroups(const DeterministicAutomaton& automaton, int& groupCount) {
    const std::size_t count = automaton.accepting.size();
    std::vector<int> groups(count);
    for (std::size_t state = 0; state < count; ++state)
        groups[state] = automaton.accepting[state] ? 1 : 0;
    groupCount = -1;
    while (true) {
        std::map<std::vector<int>, int> signatures;
        std::vector<int> refined(count);
        for (std::size_t state = 0; state < count; ++state) {
            std::vector<int> signature{groups[state]};
            for (const int target : automaton.transitions[state])
                signature.push_back(target < 0 ? -1 : groups[target]);
            refined[state] =
                signatures.emplace(std::move(signature), static_cast<int>(signatures.size()))
                    .first->second;
        }
        const int refinedCount = static_cast<int>(signatures.size());
        groups = std::move(refined);
        if (refinedCount == groupCount)
            return groups;
        groupCount = refinedCount;
    }
}

void AddInterval(RegexCharRanges& ranges, const RegexCharRange& interval) {
    if (!ranges.empty() && ranges.back().last + 1 == interval.first) {
        ranges.back().last = interval.last;
        return;
    }
    ranges.push_back(interval);
}

} // namespace

RegularExpression::RegularExpression(std::u16string_view pattern) {
    const RegexTokenizer tokens(pattern);
    const NondeterministicAutomaton nondeterministic(tokens);
    const RegexCharRanges intervals = CharacterIntervals(nondeterministic.labels());
    const DeterministicAutomaton deterministic = BuildDeterministic(nondeterministic, intervals);
    int groupCount = 0;
    const std::vector<int> groups = MinimalGroups(deterministic, groupCount);

    // Number the groups by their first state, so the start state's group is 0.
    std::vector<int> index(static_cast<std::size_t>(groupCount), -1);
    std::vector<int> representative;
    for (std::size_t state = 0; state < groups.size(); ++state) {
        if (index[groups[state]] >= 0)
            continue;
        index[groups[state]] = static_cast<int>(representative.size());
        representative.push_back(static_cast<int>(state));
    }
    states_.resize(representative.size());
    for (std::size_t number = 0; number < representative.size(); ++number) {
        const int state = representative[number];
        State& built = states_[number];
        built.accepting = deterministic.accepting[state];
        std::map<int, RegexCharRanges> byTarget;
        const auto& row = deterministic.transitions[state];
        for (std::size_t interval = 0; interval < row.size(); ++interval) {
            if (row[interval] >= 0)
                AddInterval(byTarget[index[groups[row[interval]]]], intervals[interval]);
        }
        for (auto& [target, characters] : byTarget)
            built.transitions.push_back({std::move(characters), target});
    }
}

bool RegularExpression::Match(const char16_t** text) const {
    if (!text || !*text)
        return false;
    std::size_t state = 0;
    for (; **text != 0; ++*text) {
        const auto admits = [character = **text](const Transition& transition) {
            return std::any_of(transition.characters.begin(), transition.characters.end(),
                               [character](const RegexCharRange& range) {
                                   return character >= range.first && character <= range.last;
                               });
        };
        const auto found = std::find_if(states_[state].transitions.begin(),
                                        states_[state].transitions.end(), admits);
        if (found == states_[state].transitions.end())
            break;
        state = static_cast<std::size_t>(found->target);
    }
    return **text == 0 && states_[state].accepting;
}
