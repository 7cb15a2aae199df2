// Compile time of the toolbox regular-expression engine against pattern
// length, beside std::regex (ECMAScript grammar) compiling the same pattern.
// Both build their automaton up front; std::regex backtracks at match time,
// ours builds a minimal deterministic automaton. Times are in nanoseconds,
// each the median of five runs; the ratios close the output.

#include "find_peer.h"
#include "tessaro/toolbox/regular_expression.h"

#include <benchmark/benchmark.h>

#include <malloc.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <regex>
#include <string>

namespace {

std::string LiteralPattern(int length) {
    std::string pattern;
    for (int index = 0; index < length; ++index)
        pattern += static_cast<char>('a' + index % 26);
    return pattern;
}

// A realistic shape repeated: the time form the calendar windows check.
std::string AlternationPattern(int length) {
    std::string pattern = "([0-2][0-9]:[0-5][0-9]( (AM|PM))?";
    while (static_cast<int>(pattern.size()) < length)
        pattern += "|[0-2][0-9]:[0-5][0-9]( (AM|PM))?";
    return pattern + ")";
}

// One set naming the same wide range over and over.
std::string RepeatedRangeSet(int length) {
    std::string pattern = "[";
    while (static_cast<int>(pattern.size()) < length)
        pattern += "\\x20-\\x7e";
    return pattern + "]";
}

// A run of optional "." beside a set of every other character: each "."
// crosses every interval the set cuts the alphabet into.
std::u16string OptionalRunBesideWideSet(int length) {
    std::u16string pattern = u"(.?){200}|[";
    for (char16_t code = 0x1000; static_cast<int>(pattern.size()) < length; code += 2)
        pattern += code;
    return pattern + u"]";
}

std::u16string Wide(const std::string& narrow) {
    return std::u16string(narrow.begin(), narrow.end());
}

void OursLiteral(benchmark::State& state) {
    const std::u16string pattern = Wide(LiteralPattern(static_cast<int>(state.range(0))));
    for (auto _ : state)
        benchmark::DoNotOptimize(RegularExpression(pattern));
    state.SetComplexityN(state.range(0));
}

void StdRegexLiteral(benchmark::State& state) {
    const std::string pattern = LiteralPattern(static_cast<int>(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(std::regex(pattern));
    state.SetComplexityN(state.range(0));
}

void OursAlternation(benchmark::State& state) {
    const std::u16string pattern = Wide(AlternationPattern(static_cast<int>(state.range(0))));
    for (auto _ : state)
        benchmark::DoNotOptimize(RegularExpression(pattern));
    state.SetComplexityN(state.range(0));
}

void StdRegexAlternation(benchmark::State& state) {
    const std::string pattern = AlternationPattern(static_cast<int>(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(std::regex(pattern));
    state.SetComplexityN(state.range(0));
}

void OursRepeatedRangeSet(benchmark::State& state) {
    const std::u16string pattern = Wide(RepeatedRangeSet(static_cast<int>(state.range(0))));
    for (auto _ : state)
        benchmark::DoNotOptimize(RegularExpression(pattern));
    state.SetComplexityN(state.range(0));
}

void StdRegexRepeatedRangeSet(benchmark::State& state) {
    const std::string pattern = RepeatedRangeSet(static_cast<int>(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(std::regex(pattern));
    state.SetComplexityN(state.range(0));
}

void OursOptionalRunBesideWideSet(benchmark::State& state) {
    const std::u16string pattern = OptionalRunBesideWideSet(static_cast<int>(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(RegularExpression(pattern));
    state.SetComplexityN(state.range(0));
}

void StdRegexOptionalRunBesideWideSet(benchmark::State& state) {
    const std::u16string wide = OptionalRunBesideWideSet(static_cast<int>(state.range(0)));
    const std::wstring pattern(wide.begin(), wide.end());
    for (auto _ : state)
        benchmark::DoNotOptimize(std::wregex(pattern));
    state.SetComplexityN(state.range(0));
}

void OursNestedRepetition(benchmark::State& state) {
    for (auto _ : state)
        benchmark::DoNotOptimize(RegularExpression(u"(a{100}){100}"));
}

void StdRegexNestedRepetition(benchmark::State& state) {
    for (auto _ : state)
        benchmark::DoNotOptimize(std::regex("(a{100}){100}"));
}

BENCHMARK(OursLiteral)->RangeMultiplier(4)->Range(125, 32000)->Complexity();
BENCHMARK(StdRegexLiteral)->RangeMultiplier(4)->Range(125, 32000)->Complexity();
BENCHMARK(OursAlternation)->RangeMultiplier(4)->Range(125, 8000)->Complexity();
BENCHMARK(StdRegexAlternation)->RangeMultiplier(4)->Range(125, 8000)->Complexity();
BENCHMARK(OursRepeatedRangeSet)->RangeMultiplier(4)->Range(125, 32000)->Complexity();
BENCHMARK(StdRegexRepeatedRangeSet)->RangeMultiplier(4)->Range(125, 32000)->Complexity();
BENCHMARK(OursOptionalRunBesideWideSet)->RangeMultiplier(4)->Range(125, 8000)->Complexity();
BENCHMARK(StdRegexOptionalRunBesideWideSet)->RangeMultiplier(4)->Range(125, 8000)->Complexity();
BENCHMARK(OursNestedRepetition);
BENCHMARK(StdRegexNestedRepetition);

} // namespace

int main(int argc, char** argv) {
    // Freed memory stays with the process: otherwise whichever engine runs
    // after the other inherits its heap (trimmed, or grown and kept) and pays
    // or saves the page faults of its large vectors, which moves the times
    // tenfold on a virtual machine.
    mallopt(M_TRIM_THRESHOLD, 1 << 30);
    mallopt(M_MMAP_THRESHOLD, 1 << 30);
    // Each case five times, interleaved with the others: ours and the peer's
    // see the same swings of a shared machine's load, which is shown beside.
    double loadBefore[1] = {0};
    double loadAfter[1] = {0};
    getloadavg(loadBefore, 1);
    const std::map<std::string, double> nanoseconds = benchpeer::RunBenchmarks(argc, argv, 5);
    getloadavg(loadAfter, 1);
    std::printf("load average %.2f before, %.2f after, on %ld cores\n", loadBefore[0], loadAfter[0],
                sysconf(_SC_NPROCESSORS_ONLN));
    for (const auto& [name, ours] : nanoseconds) {
        if (!name.starts_with("Ours"))
            continue;
        const std::string form = name.substr(4);
        const auto peer = nanoseconds.find("StdRegex" + form);
        if (peer == nanoseconds.end() || peer->second <= 0)
            continue;
        std::printf("%s: ours %.3f ms, std::regex %.3f ms, ours takes %.2f times its time\n",
                    form.c_str(), ours / 1e6, peer->second / 1e6, ours / peer->second);
    }
    return 0;
}
