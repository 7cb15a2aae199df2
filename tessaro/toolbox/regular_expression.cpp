#include "tessaro/toolbox/regular_expression.h"

#include "tessaro/toolbox/regex_tokenizer.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <memory>
#include <stdexcept>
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

// Appends the characters of an atom (".", a set or a negated set) as sorted
// ranges inside the alphabet. A set's members come sorted and distinct from
// the tokenizer, so its ranges are made without building a set object.
void AppendAtomRanges(RegexTokenKind kind, const std::u16string& text, RegexCharRanges& ranges) {
    if (kind == Kind::AnyCharacter) {
        ranges.insert(ranges.end(), RegexAlphabet().begin(), RegexAlphabet().end());
        return;
    }
    if (kind == Kind::NegatedCharacters) {
        const RegexCharClass set = RegexCharClass::AllExcept(text);
        ranges.insert(ranges.end(), set.Ranges().begin(), set.Ranges().end());
        return;
    }
    const std::size_t first = ranges.size();
    for (const char16_t member : text) {
        if ((member < 7 || member > 13) && member < 32)
            continue; // outside the alphabet
        if (ranges.size() > first && ranges.back().last + 1 == member) {
            ranges.back().last = member;
            continue;
        }
        if (ranges.size() > first && ranges.back().last >= member) {
            ranges.resize(first);
            const RegexCharClass set = RegexCharClass::Characters(text);
            ranges.insert(ranges.end(), set.Ranges().begin(), set.Ranges().end());
            return;
        }
        ranges.push_back({member, member});
    }
}

// A nondeterministic automaton with labelled and empty moves (Thompson's
// construction), kept in flat arrays: a state has at most one labelled move,
// and its empty moves lie together once built.
class NondeterministicAutomaton {
public:
    explicit NondeterministicAutomaton(const RegexTokenizer& tokens)
        : kinds_(tokens.kinds()), texts_(tokens.texts()) {
        // Two states and about one empty move per atom; grown once, not by doubling.
        const std::size_t tokenCount = kinds_.size();
        label_.reserve(2 * tokenCount);
        emptyMoves_.reserve(2 * tokenCount);
        labelFirst_.reserve(tokenCount + 1);
        ranges_.reserve(tokenCount);
        next_ = 1; // after the start token
        const Fragment whole = ParseAlternation();
        if (kinds_[next_] != Kind::End)
            throw std::logic_error("regular expression tokens out of order");
        start_ = whole.start;
        final_ = whole.end;
        GatherEmptyMoves();
        ladderOf_.assign(label_.size(), -1);
        rungOf_.assign(label_.size(), -1);
        for (const Rung& rung : rungs_) {
            ladderOf_[rung.reader] = rung.ladder;
            rungOf_[rung.reader] = rung.rung;
        }
        rungs_.clear();
        optionals_.clear();
    }

    int stateCount() const { return static_cast<int>(label_.size()); }
    int start() const { return start_; }
    int finalState() const { return final_; }
    // The label of the state's labelled move (to the next state), -1 for none.
    int labelOf(int state) const { return label_[state]; }
    // The ladder whose rung the state reads, -1 for none, and which rung.
    int ladderOf(int state) const { return ladderOf_[state]; }
    int rungOf(int state) const { return rungOf_[state]; }
    int ladderCount() const { return ladderCount_; }
    const int* emptyBegin(int state) const { return emptyTargets_.data() + emptyFirst_[state]; }
    const int* emptyEnd(int state) const { return emptyTargets_.data() + emptyFirst_[state + 1]; }
    int labelCount() const { return static_cast<int>(labelFirst_.size()) - 1; }
    // The characters of a label: sorted ranges inside the alphabet.
    const RegexCharRange* rangesBegin(int label) const {
        return ranges_.data() + labelFirst_[label];
    }
    const RegexCharRange* rangesEnd(int label) const {
        return ranges_.data() + labelFirst_[label + 1];
    }

private:
    struct Fragment {
        int start;
        int end;
        int optional = -1; // in optionals_ when the fragment is "Y?"
    };

    // An item "Y?": the empty move that skips Y, Y's tokens, and the state
    // that reads Y when Y is one atom (-1 otherwise).
    struct OptionalItem {
        std::size_t skipMove;
        std::size_t firstToken;
        std::size_t pastToken;
        int reader;
    };

    int NewState() {
        if (label_.size() >= MaximumStates)
            FailTooLarge();
        label_.push_back(-1);
        return static_cast<int>(label_.size()) - 1;
    }

    void Empty(int from, int to) { emptyMoves_.push_back({from, to}); }

    Fragment Labelled(Kind kind, const std::u16string& text) {
        AppendAtomRanges(kind, text, ranges_);
        labelFirst_.push_back(static_cast<int>(ranges_.size()));
        const Fragment fragment{NewState(), NewState()};
        label_[fragment.start] = labelCount() - 1;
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

    // A run of the same optional atom, "Y?Y?Y?" (as "(.?){200}" or "b{0,9}"
    // are written out), is built as the ladder "(Y(Y(Y)?)?)?" with every
    // skip going to the run's end: the same texts, but a state inside the
    // run no longer reaches every later copy of Y through empty moves, which
    // made each set of the subset construction as long as the rest of the
    // run. The readers of Y are its rungs: a set that holds two rungs of one
    // ladder accepts what it accepts with the lower one alone (see
    // SubsetConstruction), so the sets stay as few as the chain made them.
    Fragment ParseConcatenation() {
        if (!StartsAtom(kinds_[next_])) {
            const int state = NewState();
            return {state, state};
        }
        Fragment result = ParsePostfix();
        std::vector<Fragment> run = {result}; // of the same optional atom
        while (StartsAtom(kinds_[next_])) {
            const Fragment following = ParsePostfix();
            if (!SameOptionalAtoms(run.back(), following))
                BuildLadder(run);
            run.push_back(following);
            Empty(result.end, following.start);
            result.end = following.end;
            result.optional = -1;
        }
        BuildLadder(run);
        return result;
    }

    void BuildLadder(std::vector<Fragment>& run) {
        if (run.size() >= 2) {
            const int ladder = ladderCount_++;
            for (std::size_t rung = 0; rung < run.size(); ++rung) {
                const OptionalItem& item = optionals_[run[rung].optional];
                emptyMoves_[item.skipMove].second = run.back().end;
                rungs_.push_back({item.reader, ladder, static_cast<int>(rung)});
            }
        }
        run.clear();
    }

    bool SameOptionalAtoms(const Fragment& first, const Fragment& second) const {
        if (first.optional < 0 || second.optional < 0 || optionals_[first.optional].reader < 0)
            return false;
        const OptionalItem& one = optionals_[first.optional];
        const OptionalItem& other = optionals_[second.optional];
        if (one.pastToken - one.firstToken != other.pastToken - other.firstToken)
            return false;
        for (std::size_t token = 0; token < one.pastToken - one.firstToken; ++token) {
            if (kinds_[one.firstToken + token] != kinds_[other.firstToken + token] ||
                texts_[one.firstToken + token] != texts_[other.firstToken + token])
                return false;
        }
        return true;
    }

    Fragment ParsePostfix() {
        const std::size_t firstToken = next_;
        Fragment atom = ParseAtom();
        while (kinds_[next_] == Kind::Star || kinds_[next_] == Kind::Optional) {
            const bool repeats = kinds_[next_] == Kind::Star;
            const std::size_t suffixToken = next_++;
            Fragment wrapped{NewState(), NewState()};
            Empty(wrapped.start, atom.start);
            if (!repeats) {
                wrapped.optional = static_cast<int>(optionals_.size());
                const bool oneAtom = suffixToken - firstToken == 1;
                optionals_.push_back(
                    {emptyMoves_.size(), firstToken, suffixToken, oneAtom ? atom.start : -1});
            }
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
        case Kind::Characters:
        case Kind::NegatedCharacters:
            return Labelled(kind, text);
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

    // The empty moves by their source state, each state's in the order made.
    void GatherEmptyMoves() {
        emptyFirst_.assign(label_.size() + 1, 0);
        for (const auto& [from, to] : emptyMoves_)
            ++emptyFirst_[from + 1];
        for (std::size_t state = 0; state < label_.size(); ++state)
            emptyFirst_[state + 1] += emptyFirst_[state];
        emptyTargets_.resize(emptyMoves_.size());
        std::vector<int> filled(emptyFirst_.begin(), emptyFirst_.end() - 1);
        for (const auto& [from, to] : emptyMoves_)
            emptyTargets_[filled[from]++] = to;
        emptyMoves_.clear();
        emptyMoves_.shrink_to_fit();
    }

    const std::vector<RegexTokenKind>& kinds_;
    const std::vector<std::u16string>& texts_;
    std::size_t next_ = 0;
    std::vector<int> label_;
    std::vector<std::pair<int, int>> emptyMoves_; // while parsing
    std::vector<OptionalItem> optionals_;        // while parsing
    struct Rung {
        int reader;
        int ladder;
        int rung;
    };
    std::vector<Rung> rungs_;                    // while parsing
    int ladderCount_ = 0;
    std::vector<int> ladderOf_;                  // by state, -1 off ladders
    std::vector<int> rungOf_;
    std::vector<int> emptyFirst_;
    std::vector<int> emptyTargets_;
    std::vector<int> labelFirst_{0};
    RegexCharRanges ranges_;
    int start_ = 0;
    int final_ = 0;
};

// The alphabet cut into intervals on which every label answers alike, and
// the intervals grouped into classes of characters that no label tells
// apart (a set of scattered characters beside "." makes two classes, not
// one per character). The automaton is built per class.
class CharacterClasses {
public:
    explicit CharacterClasses(const NondeterministicAutomaton& automaton) {
        CutIntervals(automaton);
        FindRuns(automaton);
        Refine();
        ListLabelClasses();
    }

    int count() const { return classCount_; }
    int intervalCount() const { return static_cast<int>(intervals_.size()); }
    const RegexCharRange& interval(int number) const { return intervals_[number]; }
    int classOf(int interval) const { return classOf_[interval]; }
    const int* labelBegin(int label) const {
        return labelClasses_.data() + labelClassFirst_[label];
    }
    const int* labelEnd(int label) const {
        return labelClasses_.data() + labelClassFirst_[label + 1];
    }
    int sizeOf(int characterClass) const { return classSizes_[characterClass]; }
    // The intervals of a class, in order; listed when first asked for, as a
    // pattern whose classes are all wide never needs them.
    const int* intervalsBegin(int characterClass) {
        ListClassIntervals();
        return classIntervals_.data() + classIntervalFirst_[characterClass];
    }
    const int* intervalsEnd(int characterClass) {
        ListClassIntervals();
        return classIntervals_.data() + classIntervalFirst_[characterClass + 1];
    }

private:
    struct Run {
        int first;
        int past;
    };

    // Characters are 16-bit, so the cuts are marked in a bitmap and read
    // back sorted: no sort of one cut per label end. Each cut keeps the
    // count of intervals that start before it, so a set of thousands of
    // ranges finds its intervals without a search for each end.
    void CutIntervals(const NondeterministicAutomaton& automaton) {
        constexpr std::size_t codes = 0x10001;
        std::vector<std::uint64_t> cut((codes + 63) / 64, 0);
        const auto mark = [&cut](const RegexCharRange& range) {
            cut[range.first / 64] |= std::uint64_t(1) << (range.first % 64);
            cut[(range.last + 1) / 64] |= std::uint64_t(1) << ((range.last + 1) % 64);
        };
        const RegexCharRanges& alphabet = RegexAlphabet();
        std::for_each(alphabet.begin(), alphabet.end(), mark);
        for (int label = 0; label < automaton.labelCount(); ++label)
            std::for_each(automaton.rangesBegin(label), automaton.rangesEnd(label), mark);
        // Only cuts are ever looked up, and every cut is written below.
        startsBefore_ = std::make_unique_for_overwrite<int[]>(codes);
        std::size_t segment = 0; // of the alphabet, at or after the previous cut
        bool cutBefore = false;
        char32_t previous = 0;
        for (std::size_t word = 0; word < cut.size(); ++word) {
            for (std::uint64_t bits = cut[word]; bits != 0; bits &= bits - 1) {
                const auto code = static_cast<char32_t>(word * 64 + std::countr_zero(bits));
                // The alphabet's own ends are cuts: an interval lies wholly inside or outside.
                while (segment < alphabet.size() && alphabet[segment].last < previous)
                    ++segment;
                if (cutBefore && segment < alphabet.size() && alphabet[segment].first <= previous)
                    intervals_.push_back({previous, code - 1});
                startsBefore_[code] = static_cast<int>(intervals_.size());
                cutBefore = true;
                previous = code;
            }
        }
    }

    // The number of intervals that start before the cut.
    int StartsBefore(char32_t cut) const { return startsBefore_[cut]; }

    // Every label as runs of interval numbers; the intervals were cut at
    // every label's ends, so each range of a label is a whole run.
    void FindRuns(const NondeterministicAutomaton& automaton) {
        runFirst_.reserve(automaton.labelCount() + 1);
        runFirst_.push_back(0);
        for (int label = 0; label < automaton.labelCount(); ++label) {
            for (auto range = automaton.rangesBegin(label); range != automaton.rangesEnd(label);
                 ++range)
                runs_.push_back({StartsBefore(range->first), StartsBefore(range->last + 1)});
            runFirst_.push_back(static_cast<int>(runs_.size()));
        }
    }

    // The intervals a label covers, or those it leaves out when they are
    // fewer: either side splits the classes alike.
    template <typename Visit> bool VisitSmallerSide(int label, Visit visit) const {
        const Run* begin = runs_.data() + runFirst_[label];
        const Run* end = runs_.data() + runFirst_[label + 1];
        int covered = 0;
        for (const Run* run = begin; run != end; ++run)
            covered += run->past - run->first;
        const int total = intervalCount();
        if (2 * covered <= total) {
            for (const Run* run = begin; run != end; ++run) {
                for (int interval = run->first; interval < run->past; ++interval)
                    visit(interval);
            }
            return true;
        }
        int from = 0;
        for (const Run* run = begin; run != end; ++run) {
            for (int interval = from; interval < run->first; ++interval)
                visit(interval);
            from = run->past;
        }
        for (int interval = from; interval < total; ++interval)
            visit(interval);
        return false;
    }

    // Each label splits every class it cuts through into the part it covers
    // and the rest (a class is never empty, so there are at most as many
    // classes as intervals).
    void Refine() {
        const int total = intervalCount();
        classOf_.assign(intervals_.size(), 0);
        classCount_ = total > 0 ? 1 : 0;
        std::vector<int>& size = classSizes_;
        size.assign(intervals_.size() + 1, 0);
        std::vector<int> moved(intervals_.size() + 1, 0);
        std::vector<int> movedTo(intervals_.size() + 1, -1);
        size[0] = total;
        std::vector<int> chosen;
        std::vector<int> touched;
        for (int label = 0; label + 1 < static_cast<int>(runFirst_.size()); ++label) {
            chosen.clear();
            touched.clear();
            VisitSmallerSide(label, [&chosen](int interval) { chosen.push_back(interval); });
            for (const int interval : chosen) {
                if (moved[classOf_[interval]]++ == 0)
                    touched.push_back(classOf_[interval]);
            }
            for (const int split : touched) {
                if (moved[split] == size[split])
                    continue; // the whole class: nothing to split
                movedTo[split] = classCount_++;
                size[movedTo[split]] = moved[split];
                size[split] -= moved[split];
            }
            for (const int interval : chosen) {
                if (movedTo[classOf_[interval]] >= 0)
                    classOf_[interval] = movedTo[classOf_[interval]];
            }
            for (const int split : touched) {
                moved[split] = 0;
                movedTo[split] = -1;
            }
        }
    }

    // The classes of every label, sorted.
    void ListLabelClasses() {
        labelClassFirst_.assign(1, 0);
        std::vector<int> stamp(static_cast<std::size_t>(classCount_), -1);
        std::vector<int> seen;
        for (int label = 0; label + 1 < static_cast<int>(runFirst_.size()); ++label) {
            seen.clear();
            const bool covered = VisitSmallerSide(label, [&](int interval) {
                const int characterClass = classOf_[interval];
                if (stamp[characterClass] == label)
                    return;
                stamp[characterClass] = label;
                seen.push_back(characterClass);
            });
            if (covered) {
                std::sort(seen.begin(), seen.end());
                labelClasses_.insert(labelClasses_.end(), seen.begin(), seen.end());
            } else {
                for (int characterClass = 0; characterClass < classCount_; ++characterClass) {
                    if (stamp[characterClass] != label)
                        labelClasses_.push_back(characterClass);
                }
            }
            labelClassFirst_.push_back(static_cast<int>(labelClasses_.size()));
        }
    }

    void ListClassIntervals() {
        if (!classIntervalFirst_.empty())
            return;
        classIntervalFirst_.assign(static_cast<std::size_t>(classCount_) + 1, 0);
        for (const int characterClass : classOf_)
            ++classIntervalFirst_[characterClass + 1];
        for (int characterClass = 0; characterClass < classCount_; ++characterClass)
            classIntervalFirst_[characterClass + 1] += classIntervalFirst_[characterClass];
        classIntervals_.resize(classOf_.size());
        std::vector<int> filled(classIntervalFirst_.begin(), classIntervalFirst_.end() - 1);
        for (int interval = 0; interval < intervalCount(); ++interval)
            classIntervals_[filled[classOf_[interval]]++] = interval;
    }

    RegexCharRanges intervals_;
    std::unique_ptr<int[]> startsBefore_; // by cut
    std::vector<Run> runs_;
    std::vector<int> runFirst_;
    std::vector<int> classOf_;
    int classCount_ = 0;
    std::vector<int> classSizes_; // in intervals
    std::vector<int> labelClassFirst_;
    std::vector<int> labelClasses_;
    std::vector<int> classIntervalFirst_;
    std::vector<int> classIntervals_;
};

// Sets of numbers stored one after another, and found again through an
// open-addressing table.
class StateSets {
public:
    // The number of the sequence, adding it when new.
    int NumberOf(const std::vector<int>& set, bool& added) {
        std::size_t hash = set.size();
        for (const int state : set)
            hash = (hash ^ static_cast<std::size_t>(state)) * 0x100000001B3u;
        return NumberOf(set, hash, [this, &set](int number) { return Equal(number, set); }, added);
    }

    // The number of the set whose hash is given, adding it when new;
    // `same(number)` tells whether the stored set `number` is this one.
    template <typename Same>
    int NumberOf(const std::vector<int>& set, std::size_t hash, Same same, bool& added) {
        if (2 * (first_.size() + 1) > slots_.size())
            Grow();
        const std::size_t mask = slots_.size() - 1;
        for (std::size_t slot = hash & mask;; slot = (slot + 1) & mask) {
            const int number = slots_[slot];
            if (number < 0) {
                slots_[slot] = count();
                hashes_.push_back(hash);
                first_.push_back(members_.size());
                members_.insert(members_.end(), set.begin(), set.end());
                added = true;
                return count() - 1;
            }
            if (hashes_[number] == hash && same(number)) {
                added = false;
                return number;
            }
        }
    }

    int count() const { return static_cast<int>(first_.size()); }
    std::size_t entries() const { return members_.size(); }
    const int* begin(int number) const { return members_.data() + first_[number]; }
    const int* end(int number) const {
        return members_.data() + (number + 1 < count() ? first_[number + 1] : members_.size());
    }
    std::size_t size(int number) const { return static_cast<std::size_t>(end(number) - begin(number)); }

private:
    bool Equal(int number, const std::vector<int>& set) const {
        return size(number) == set.size() && std::equal(set.begin(), set.end(), begin(number));
    }

    void Grow() {
        slots_.assign(std::max<std::size_t>(64, slots_.size() * 2), -1);
        const std::size_t mask = slots_.size() - 1;
        for (int number = 0; number < count(); ++number) {
            std::size_t slot = hashes_[number] & mask;
            while (slots_[slot] >= 0)
                slot = (slot + 1) & mask;
            slots_[slot] = number;
        }
    }

    std::vector<int> members_;
    std::vector<std::size_t> first_;
    std::vector<std::size_t> hashes_;
    std::vector<int> slots_;
};

// The subset construction over the character classes. Rows are sparse and
// stored one after another: the (class, target) pairs of each state.
struct DeterministicAutomaton {
    std::vector<bool> accepting;
    std::vector<std::pair<int, int>> moves;
    std::vector<int> rowFirst{0};

    int stateCount() const { return static_cast<int>(accepting.size()); }
};

class SubsetConstruction {
public:
    SubsetConstruction(const NondeterministicAutomaton& automaton, const CharacterClasses& classes)
        : automaton_(automaton), classes_(classes),
          mark_(static_cast<std::size_t>(automaton.stateCount()), 0),
          buckets_(static_cast<std::size_t>(classes.count())),
          numberAfter_(static_cast<std::size_t>(automaton.stateCount()), -1),
          kept_(static_cast<std::size_t>(automaton.stateCount()), 0),
          lowest_(static_cast<std::size_t>(automaton.ladderCount()), 0),
          lowestSeen_(static_cast<std::size_t>(automaton.ladderCount()), 0) {}

    DeterministicAutomaton Build() {
        // A pattern without repetition makes about one state per label.
        const std::size_t expected = static_cast<std::size_t>(automaton_.labelCount()) + 1;
        result_.moves.reserve(expected);
        result_.rowFirst.reserve(expected + 1);
        result_.accepting.reserve(expected);
        set_.assign(1, automaton_.start());
        Number();
        for (int current = 0; current < sets_.count(); ++current) {
            touched_.clear();
            for (const int* state = sets_.begin(current); state != sets_.end(current); ++state) {
                const int label = automaton_.labelOf(*state);
                if (label < 0)
                    continue;
                for (const int* characterClass = classes_.labelBegin(label);
                     characterClass != classes_.labelEnd(label); ++characterClass) {
                    std::vector<int>& bucket = buckets_[*characterClass];
                    if (bucket.empty())
                        touched_.push_back(*characterClass);
                    bucket.push_back(*state + 1);
                }
            }
            std::sort(touched_.begin(), touched_.end());
            for (const int characterClass : touched_) {
                std::vector<int>& bucket = buckets_[characterClass];
                // A move to one state leads where every move to it leads:
                // "a?b?c?..." moves so from each state on each later letter.
                if (bucket.size() == 1 && numberAfter_[bucket[0]] >= 0) {
                    result_.moves.push_back({characterClass, numberAfter_[bucket[0]]});
                    bucket.clear();
                    continue;
                }
                const int single = bucket.size() == 1 ? bucket[0] : -1;
                set_.swap(bucket);
                bucket.clear();
                const int number = Number();
                if (single >= 0)
                    numberAfter_[single] = number;
                result_.moves.push_back({characterClass, number});
            }
            if (result_.moves.size() > MaximumTransitions)
                FailTooLarge();
            result_.rowFirst.push_back(static_cast<int>(result_.moves.size()));
        }
        return std::move(result_);
    }

    std::size_t closureSteps() const { return closureSteps_; }
    std::size_t entries() const { return sets_.entries(); }

private:
    // Closes set_ under the empty moves and answers the number of its state.
    // A state is known by the states of its closure that read a character,
    // and the final one: the others lead nowhere by themselves, and leaving
    // them out keeps the sets (and their comparison) small. Of the rungs of
    // one ladder only the lowest stays: what a higher rung accepts, a lower
    // one accepts too. The members stay in the order found; the hash does
    // not depend on it, and a stored set is this one when it is as large
    // and all its members are kept.
    int Number() {
        ++generation_;
        kernel_.clear();
        const auto reach = [this](int state) {
            if (mark_[state] == generation_)
                return false;
            mark_[state] = generation_;
            if (automaton_.labelOf(state) >= 0 || state == automaton_.finalState())
                kernel_.push_back(state);
            return true;
        };
        std::size_t kept = 0;
        for (const int state : set_) {
            if (reach(state))
                set_[kept++] = state;
        }
        set_.resize(kept);
        for (std::size_t index = 0; index < set_.size(); ++index) {
            const int state = set_[index];
            for (const int* target = automaton_.emptyBegin(state);
                 target != automaton_.emptyEnd(state); ++target) {
                ++closureSteps_;
                if (reach(*target))
                    set_.push_back(*target);
            }
        }
        KeepLowestRungs();
        std::size_t hash = kernel_.size();
        for (const int state : kernel_) {
            kept_[state] = generation_;
            hash += Mixed(static_cast<std::size_t>(state));
        }
        bool added = false;
        const int number = sets_.NumberOf(
            kernel_, hash,
            [this](int stored) {
                return sets_.size(stored) == kernel_.size() &&
                       std::all_of(sets_.begin(stored), sets_.end(stored),
                                   [this](int state) { return kept_[state] == generation_; });
            },
            added);
        if (!added)
            return number;
        if (sets_.count() > static_cast<int>(MaximumStates) || sets_.entries() > MaximumSetEntries)
            FailTooLarge();
        result_.accepting.push_back(mark_[automaton_.finalState()] == generation_);
        return number;
    }

    void KeepLowestRungs() {
        if (automaton_.ladderCount() == 0)
            return;
        for (const int state : kernel_) {
            const int ladder = automaton_.ladderOf(state);
            if (ladder < 0)
                continue;
            if (lowestSeen_[ladder] != generation_ || automaton_.rungOf(state) < lowest_[ladder]) {
                lowestSeen_[ladder] = generation_;
                lowest_[ladder] = automaton_.rungOf(state);
            }
        }
        std::erase_if(kernel_, [this](int state) {
            const int ladder = automaton_.ladderOf(state);
            return ladder >= 0 && automaton_.rungOf(state) != lowest_[ladder];
        });
    }

    // A state's share of an order-free hash (the finaliser of splitmix64).
    static std::size_t Mixed(std::size_t value) {
        value = (value ^ (value >> 30)) * 0xBF58476D1CE4E5B9u;
        value = (value ^ (value >> 27)) * 0x94D049BB133111EBu;
        return value ^ (value >> 31);
    }

    const NondeterministicAutomaton& automaton_;
    const CharacterClasses& classes_;
    std::vector<unsigned> mark_;
    unsigned generation_ = 0;
    std::vector<std::vector<int>> buckets_;
    std::vector<int> touched_;
    std::vector<int> set_;
    std::vector<int> kernel_;
    std::vector<int> numberAfter_; // of the set that a move to this one state closes to
    std::vector<unsigned> kept_;   // generation whose set keeps the state
    std::vector<int> lowest_;      // rung of each ladder in the set
    std::vector<unsigned> lowestSeen_;
    StateSets sets_;
    DeterministicAutomaton result_;
    std::size_t closureSteps_ = 0;
};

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
    const int stateCount = automaton.stateCount();
    const int transitionCount = static_cast<int>(automaton.moves.size());
    std::vector<int> tails(automaton.moves.size());
    std::vector<int> labels(automaton.moves.size());
    std::vector<int> heads(automaton.moves.size());
    for (int state = 0; state < stateCount; ++state) {
        for (int move = automaton.rowFirst[state]; move < automaton.rowFirst[state + 1]; ++move) {
            tails[move] = state;
            labels[move] = automaton.moves[move].first;
            heads[move] = automaton.moves[move].second;
        }
    }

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

// Appends the characters of the classes (sorted numbers) to `characters` as
// sorted ranges: their intervals in order, joined where they touch. Classes
// that cover much of the alphabet are read off the interval list instead of
// sorting their intervals.
std::pair<std::uint32_t, std::uint32_t> SpellOut(CharacterClasses& classes,
                                                 const std::vector<int>& chosen,
                                                 RegexCharRanges& characters,
                                                 std::size_t& intervalsRead) {
    std::size_t intervalCount = 0;
    for (const int characterClass : chosen)
        intervalCount += classes.sizeOf(characterClass);
    const auto firstRange = static_cast<std::uint32_t>(characters.size());
    const auto add = [&characters, firstRange](const RegexCharRange& interval) {
        if (characters.size() > firstRange && characters.back().last + 1 == interval.first) {
            characters.back().last = interval.last;
            return;
        }
        characters.push_back(interval);
    };
    if (intervalCount * 8 >= static_cast<std::size_t>(classes.intervalCount())) {
        intervalsRead += classes.intervalCount();
        std::vector<bool> taken(static_cast<std::size_t>(classes.count()), false);
        for (const int characterClass : chosen)
            taken[characterClass] = true;
        for (int interval = 0; interval < classes.intervalCount(); ++interval) {
            if (taken[classes.classOf(interval)])
                add(classes.interval(interval));
        }
    } else {
        intervalsRead += intervalCount;
        std::vector<int> intervals;
        intervals.reserve(intervalCount);
        for (const int characterClass : chosen)
            intervals.insert(intervals.end(), classes.intervalsBegin(characterClass),
                             classes.intervalsEnd(characterClass));
        std::sort(intervals.begin(), intervals.end());
        for (const int interval : intervals)
            add(classes.interval(interval));
    }
    return {firstRange, static_cast<std::uint32_t>(characters.size())};
}

} // namespace

RegularExpression::RegularExpression(std::u16string_view pattern) {
    const RegexTokenizer tokens(pattern);
    if (BuildChain(tokens))
        return;
    const NondeterministicAutomaton nondeterministic(tokens);
    CharacterClasses classes(nondeterministic);
    SubsetConstruction construction(nondeterministic, classes);
    const DeterministicAutomaton deterministic = construction.Build();
    work_.subsetEntries = construction.entries();
    work_.closureSteps = construction.closureSteps();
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

    // Each state's moves become character ranges by target: the intervals
    // of the classes that lead there, joined where they touch. Many states
    // move on the same classes (every state of "(.?){200}" on all of them),
    // so the ranges of each set of classes are spelt out once and shared.
    StateSets spelt;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> speltRanges; // by spelt number
    std::vector<int> slotOfTarget(representative.size(), -1);
    std::vector<int> targets;
    std::vector<std::vector<int>> classesBySlot;
    states_.resize(representative.size());
    for (std::size_t number = 0; number < representative.size(); ++number) {
        const int state = representative[number];
        targets.clear();
        for (int move = deterministic.rowFirst[state]; move < deterministic.rowFirst[state + 1];
             ++move) {
            const auto [characterClass, next] = deterministic.moves[move];
            const int target = index[groups[next]];
            if (slotOfTarget[target] < 0) {
                slotOfTarget[target] = static_cast<int>(targets.size());
                targets.push_back(target);
                if (classesBySlot.size() < targets.size())
                    classesBySlot.emplace_back();
            }
            classesBySlot[slotOfTarget[target]].push_back(characterClass); // rows run by class
        }
        std::sort(targets.begin(), targets.end());
        State& built = states_[number];
        built.accepting = deterministic.accepting[state];
        built.firstTransition = static_cast<std::uint32_t>(transitions_.size());
        for (const int target : targets) {
            std::vector<int>& leading = classesBySlot[slotOfTarget[target]];
            bool added = false;
            const int ranges = spelt.NumberOf(leading, added);
            if (added)
                speltRanges.push_back(SpellOut(classes, leading, characters_, work_.intervalsSpelt));
            transitions_.push_back({speltRanges[ranges].first, speltRanges[ranges].second, target});
            leading.clear();
            slotOfTarget[target] = -1;
        }
        built.pastTransition = static_cast<std::uint32_t>(transitions_.size());
    }
}

// A pattern of atoms alone (a literal, say) is its own minimal automaton: a
// chain of states, each moving on its atom's characters to the next (each
// state accepts texts of one length only, so no two are alike). Groups
// without an operator in or after them ("(a{100}){100}" written out) change
// nothing and are passed over. An atom without characters would leave
// states that nothing reaches; such a pattern goes the long way.
bool RegularExpression::BuildChain(const RegexTokenizer& tokens) {
    const auto& kinds = tokens.kinds();
    const auto& texts = tokens.texts();
    const std::size_t past = kinds.size() - 1; // the end token
    std::size_t atoms = 0;
    for (std::size_t token = 1; token < past; ++token) {
        if (kinds[token] == Kind::OpenGroup || kinds[token] == Kind::CloseGroup)
            continue;
        if (kinds[token] != Kind::Characters && kinds[token] != Kind::NegatedCharacters &&
            kinds[token] != Kind::AnyCharacter)
            return false;
        ++atoms;
    }
    // The same bound as the long way, which makes two states per atom.
    if (2 * atoms > MaximumStates)
        FailTooLarge();
    std::vector<State> states(atoms + 1);
    std::vector<Transition> transitions;
    RegexCharRanges characters;
    transitions.reserve(atoms);
    characters.reserve(atoms);
    for (std::size_t token = 1; token < past; ++token) {
        if (kinds[token] == Kind::OpenGroup || kinds[token] == Kind::CloseGroup)
            continue;
        const auto firstRange = static_cast<std::uint32_t>(characters.size());
        AppendAtomRanges(kinds[token], texts[token], characters);
        if (characters.size() == firstRange)
            return false;
        State& state = states[transitions.size()];
        state.firstTransition = static_cast<std::uint32_t>(transitions.size());
        transitions.push_back({firstRange, static_cast<std::uint32_t>(characters.size()),
                               static_cast<int>(transitions.size()) + 1});
        state.pastTransition = static_cast<std::uint32_t>(transitions.size());
    }
    states.back().accepting = true;
    states_ = std::move(states);
    transitions_ = std::move(transitions);
    characters_ = std::move(characters);
    return true;
}

bool RegularExpression::Match(const char16_t** text) const {
    if (!text || !*text)
        return false;
    std::size_t state = 0;
    for (; **text != 0; ++*text) {
        const char16_t character = **text;
        const auto admits = [this, character](const Transition& transition) {
            return std::any_of(characters_.begin() + transition.firstRange,
                               characters_.begin() + transition.pastRange,
                               [character](const RegexCharRange& range) {
                                   return character >= range.first && character <= range.last;
                               });
        };
        const auto begin = transitions_.begin() + states_[state].firstTransition;
        const auto end = transitions_.begin() + states_[state].pastTransition;
        const auto found = std::find_if(begin, end, admits);
        if (found == end)
            break;
        state = static_cast<std::size_t>(found->target);
    }
    return **text == 0 && states_[state].accepting;
}
