#include "tessaro/toolbox/regular_expression.h"

#include "tessaro/toolbox/regex_tokenizer.h"

#include <algorithm>
#include <map>
#include <stdexcept>
#include <unordered_map>
#include <utility>

namespace {

using Kind = RegexTokenKind;

// Bounds on the automata, so that a pattern whose subset construction
// explodes ("(.*a.*b){20}") is refused instead of exhausting the process.
constexpr std::size_t MaximumStates = 100000;
constexpr std::size_t MaximumSetEntries = 20000000; // summed sizes of the state sets
constexpr std::size_t MaximumTransitions = 5000000;

[[noreturn]] void FailTooLarge() {
    throw std::runtime_error(RegexTooLargeMessage);
}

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

private:
    struct Fragment {
        int start;
        int end;
    };

    int NewState() {
        if (states_.size() >= MaximumStates)
            FailTooLarge();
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
    // The tokenizer bounds the group depth, and with it this recursion.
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

// Every label as runs of interval numbers [first, last]; the intervals were
// cut at every label's ends, so each range of a label is a whole run.
using IntervalRuns = std::vector<std::pair<int, int>>;

std::vector<IntervalRuns> LabelRuns(const std::vector<RegexCharClass>& labels,
                                    const RegexCharRanges& intervals) {
    const auto numberOf = [&intervals](char32_t character) {
        const auto found = std::partition_point(
            intervals.begin(), intervals.end(),
            [character](const RegexCharRange& interval) { return interval.last < character; });
        return static_cast<int>(found - intervals.begin());
    };
    std::vector<IntervalRuns> runs(labels.size());
    for (std::size_t label = 0; label < labels.size(); ++label) {
        for (const RegexCharRange& range : labels[label].Ranges())
            runs[label].push_back({numberOf(range.first), numberOf(range.last)});
    }
    return runs;
}

// The states reachable by empty moves; one marker array serves every call.
class EmptyClosure {
public:
    explicit EmptyClosure(const NondeterministicAutomaton& automaton)
        : states_(automaton.states()), mark_(automaton.states().size(), 0) {}

    std::vector<int> operator()(std::vector<int> set) {
        ++generation_;
        std::vector<int> pending;
        std::size_t kept = 0;
        for (const int state : set) {
            if (mark_[state] == generation_)
                continue;
            mark_[state] = generation_;
            set[kept++] = state;
        }
        set.resize(kept);
        pending = set;
        while (!pending.empty()) {
            const int state = pending.back();
            pending.pop_back();
            for (const int target : states_[state].emptyMoves) {
                if (mark_[target] == generation_)
                    continue;
                mark_[target] = generation_;
                set.push_back(target);
                pending.push_back(target);
            }
        }
        std::sort(set.begin(), set.end());
        return set;
    }

private:
    const std::vector<NondeterministicAutomaton::State>& states_;
    std::vector<unsigned> mark_;
    unsigned generation_ = 0;
};

struct StateSetHash {
    std::size_t operator()(const std::vector<int>& set) const {
        std::size_t hash = set.size();
        for (const int state : set)
            hash = hash * 1000003u ^ static_cast<std::size_t>(state);
        return hash;
    }
};

// The subset construction over the intervals. Rows are sparse: the
// (interval, target) pairs of a state, by interval.
struct DeterministicAutomaton {
    using Row = std::vector<std::pair<int, int>>;
    std::vector<bool> accepting;
    std::vector<Row> transitions;
};

DeterministicAutomaton BuildDeterministic(const NondeterministicAutomaton& automaton,
                                          const RegexCharRanges& intervals) {
    const auto& states = automaton.states();
    const std::vector<IntervalRuns> runs = LabelRuns(automaton.labels(), intervals);
    EmptyClosure closure(automaton);
    DeterministicAutomaton result;
    std::unordered_map<std::vector<int>, int, StateSetHash> numbers;
    std::vector<const std::vector<int>*> sets;
    std::size_t setEntries = 0;
    std::size_t transitionCount = 0;
    const auto numberOf = [&](std::vector<int> set) {
        const auto [position, added] = numbers.emplace(std::move(set), static_cast<int>(sets.size()));
        if (added) {
            setEntries += position->first.size();
            if (sets.size() >= MaximumStates || setEntries > MaximumSetEntries)
                FailTooLarge();
            result.accepting.push_back(std::binary_search(
                position->first.begin(), position->first.end(), automaton.finalState()));
            sets.push_back(&position->first);
        }
        return position->second;
    };
    numberOf(closure({automaton.start()}));
    // The moves of a state set, swept over the interval numbers: the targets
    // change only where a label's run begins or ends, so each stretch between
    // such ends gets one closure, however many intervals it spans.
    struct RunEnd {
        int interval; // where the target joins, or one past where it leaves
        int target;
        bool joins;
        bool operator<(const RunEnd& other) const { return interval < other.interval; }
    };
    std::vector<RunEnd> ends;
    std::vector<int> activeCount(states.size(), 0); // runs of the target that cover the stretch
    std::vector<int> placeInActive(states.size(), 0);
    std::vector<int> active;
    const auto join = [&](int target) {
        if (activeCount[target]++ > 0)
            return;
        placeInActive[target] = static_cast<int>(active.size());
        active.push_back(target);
    };
    const auto leave = [&](int target) {
        if (--activeCount[target] > 0)
            return;
        const int last = active.back();
        active[placeInActive[target]] = last;
        placeInActive[last] = placeInActive[target];
        active.pop_back();
    };
    for (std::size_t current = 0; current < sets.size(); ++current) {
        ends.clear();
        for (const int state : *sets[current]) {
            for (const auto& move : states[state].moves) {
                for (const auto& [first, last] : runs[move.label]) {
                    ends.push_back({first, move.target, true});
                    ends.push_back({last + 1, move.target, false});
                }
            }
        }
        std::stable_sort(ends.begin(), ends.end());
        DeterministicAutomaton::Row row;
        for (std::size_t index = 0; index < ends.size();) {
            const int from = ends[index].interval;
            for (; index < ends.size() && ends[index].interval == from; ++index) {
                if (ends[index].joins)
                    join(ends[index].target);
                else
                    leave(ends[index].target);
            }
            if (active.empty() || index == ends.size())
                continue;
            const int to = ends[index].interval; // past the stretch
            const int number = numberOf(closure(active));
            for (int interval = from; interval < to; ++interval)
                row.push_back({interval, number});
        }
        transitionCount += row.size();
        if (transitionCount > MaximumTransitions)
            FailTooLarge();
        result.transitions.push_back(std::move(row));
    }
    return result;
}

// A partition of 0..size-1 into sets that can be split by marking members
// (Valmari and Lehtinen's refinable partition).
class RefinablePartition {
public:
    explicit RefinablePartition(int size)
        : count_(size > 0 ? 1 : 0), elements_(size), locations_(size), sets_(size, 0),
          firsts_(size, 0), pasts_(size, 0), marked_(size, 0) {
        for (int element = 0; element < size; ++element)
            elements_[element] = locations_[element] = element;
        if (size > 0)
            pasts_[0] = size;
    }

    int count() const { return count_; }
    int setOf(int element) const { return sets_[element]; }
    int first(int set) const { return firsts_[set]; }
    int past(int set) const { return pasts_[set]; }
    int element(int location) const { return elements_[location]; }

    void Mark(int element) {
        const int set = sets_[element];
        const int location = locations_[element];
        const int boundary = firsts_[set] + marked_[set];
        elements_[location] = elements_[boundary];
        locations_[elements_[location]] = location;
        elements_[boundary] = element;
        locations_[element] = boundary;
        if (marked_[set]++ == 0)
            touched_.push_back(set);
    }

    // Every touched set whose members were only partly marked splits; the
    // smaller part becomes a new set.
    void Split() {
        while (!touched_.empty()) {
            const int set = touched_.back();
            touched_.pop_back();
            const int boundary = firsts_[set] + marked_[set];
            if (boundary == pasts_[set]) {
                marked_[set] = 0;
                continue;
            }
            if (marked_[set] <= pasts_[set] - boundary) {
                firsts_[count_] = firsts_[set];
                pasts_[count_] = firsts_[set] = boundary;
            } else {
                pasts_[count_] = pasts_[set];
                firsts_[count_] = pasts_[set] = boundary;
            }
            for (int location = firsts_[count_]; location < pasts_[count_]; ++location)
                sets_[elements_[location]] = count_;
            marked_[set] = marked_[count_] = 0;
            ++count_;
        }
    }

    // Splits the single set into runs of equal keys (keys of all elements).
    void SplitByKey(const std::vector<int>& keys) {
        std::stable_sort(elements_.begin(), elements_.end(),
                         [&keys](int left, int right) { return keys[left] < keys[right]; });
        count_ = 0;
        for (std::size_t location = 0; location < elements_.size(); ++location) {
            const int element = elements_[location];
            if (location == 0 || keys[element] != keys[elements_[location - 1]]) {
                if (count_ > 0)
                    pasts_[count_ - 1] = static_cast<int>(location);
                firsts_[count_++] = static_cast<int>(location);
            }
            sets_[element] = count_ - 1;
            locations_[element] = static_cast<int>(location);
        }
        if (count_ > 0)
            pasts_[count_ - 1] = static_cast<int>(elements_.size());
    }

private:
    int count_;
    std::vector<int> elements_;  // grouped by set
    std::vector<int> locations_; // of each element in elements_
    std::vector<int> sets_;
    std::vector<int> firsts_;
    std::vector<int> pasts_;
    std::vector<int> marked_;
    std::vector<int> touched_;
};

// The coarsest partition of the states that keeps accepting states apart
// from the others and respects every transition, a missing one included
// (Hopcroft's refinement for partial automata after Valmari and Lehtinen,
// O(m log n)). Answers the group of every state.
std::vector<int> MinimalGroups(const DeterministicAutomaton& automaton, int& groupCount) {
    const int stateCount = static_cast<int>(automaton.accepting.size());
    std::vector<int> tails, labels, heads;
    for (int state = 0; state < stateCount; ++state) {
        for (const auto& [interval, target] : automaton.transitions[state]) {
            tails.push_back(state);
            labels.push_back(interval);
            heads.push_back(target);
        }
    }
    const int transitionCount = static_cast<int>(tails.size());

    // Transitions into each state.
    std::vector<int> incomingStart(stateCount + 1, 0);
    for (const int head : heads)
        ++incomingStart[head + 1];
    for (int state = 0; state < stateCount; ++state)
        incomingStart[state + 1] += incomingStart[state];
    std::vector<int> incoming(transitionCount);
    std::vector<int> filled(incomingStart.begin(), incomingStart.end() - 1);
    for (int transition = 0; transition < transitionCount; ++transition)
        incoming[filled[heads[transition]]++] = transition;

    RefinablePartition blocks(stateCount);
    for (int state = 0; state < stateCount; ++state) {
        if (automaton.accepting[state])
            blocks.Mark(state);
    }
    blocks.Split();
    RefinablePartition cords(transitionCount);
    cords.SplitByKey(labels);

    // Block 0 is never used as a splitter: splitting by all blocks but one
    // is enough.
    int block = 1;
    for (int cord = 0; cord < cords.count(); ++cord) {
        for (int location = cords.first(cord); location < cords.past(cord); ++location)
            blocks.Mark(tails[cords.element(location)]);
        blocks.Split();
        for (; block < blocks.count(); ++block) {
            for (int location = blocks.first(block); location < blocks.past(block); ++location) {
                const int state = blocks.element(location);
                for (int index = incomingStart[state]; index < incomingStart[state + 1]; ++index)
                    cords.Mark(incoming[index]);
            }
            cords.Split();
        }
    }
    groupCount = blocks.count();
    std::vector<int> groups(stateCount);
    for (int state = 0; state < stateCount; ++state)
        groups[state] = blocks.setOf(state);
    return groups;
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
        for (const auto& [interval, target] : deterministic.transitions[state])
            AddInterval(byTarget[index[groups[target]]], intervals[interval]);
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
