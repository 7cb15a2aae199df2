#pragma once

// Runs each benchmark of a list in a process of its own (forked before any of
// them ran), so that none inherits the heap, page cache state of its files or
// threads another left behind, then prints the ratios asked for from the
// times the children reported. With a --benchmark_filter of the caller's own
// every benchmark runs in this process instead, as with BENCHMARK_MAIN.

#include <benchmark/benchmark.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace bench {

// Passes every run on to the console and writes "name time" lines (time in
// the run's unit) to a pipe.
class TimeForwardingReporter : public benchmark::ConsoleReporter {
public:
    explicit TimeForwardingReporter(int pipe) : pipe_(pipe) {}
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            if (run.error_occurred || run.run_type != Run::RT_Iteration)
                continue;
            const std::string line = run.benchmark_name() + " " +
                                     std::to_string(run.GetAdjustedRealTime()) + "\n";
            (void)!::write(pipe_, line.data(), line.size());
        }
        ConsoleReporter::ReportRuns(runs);
    }

private:
    int pipe_;
};

inline double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t middle = values.size() / 2;
    return values.size() % 2 != 0 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

// The machine's load averages over 1, 5 and 15 minutes, as /proc/loadavg has them.
inline std::string LoadAverages() {
    std::string text;
    if (std::FILE* file = std::fopen("/proc/loadavg", "r")) {
        char buffer[128] = {};
        if (std::fgets(buffer, sizeof buffer, file))
            text = buffer;
        std::fclose(file);
    }
    const std::size_t third = text.find(' ', text.find(' ', text.find(' ') + 1) + 1);
    return text.substr(0, third);
}

// `filters`: one regular expression per process. `ratios`: pairs of benchmark
// names (ours, peer) whose time ratio is printed at the end, of their medians,
// with the machine's load at the start and at the end beside them. Each benchmark
// runs `repetitions` times in its process (unless the command line says how many);
// with `rounds` above one the whole list runs that many times, ours and the peer's
// in turn, so that a change of load falls on both.
inline int RunInOwnProcesses(int argc, char** argv, const std::vector<std::string>& filters,
                             const std::vector<std::pair<std::string, std::string>>& ratios,
                             int repetitions = 1, int rounds = 1) {
    bool ownFilter = false;
    bool repeatedByCaller = false;
    for (int index = 1; index < argc; ++index) {
        ownFilter = ownFilter || std::strncmp(argv[index], "--benchmark_filter", 18) == 0;
        repeatedByCaller = repeatedByCaller || std::strncmp(argv[index], "--benchmark_repetitions", 23) == 0;
    }
    std::vector<char*> arguments(argv, argv + argc);
    std::string repeat = "--benchmark_repetitions=" + std::to_string(repetitions);
    if (repetitions > 1 && !repeatedByCaller)
        arguments.push_back(repeat.data());
    argc = static_cast<int>(arguments.size());
    arguments.push_back(nullptr);
    argv = arguments.data();
    const std::string loadAtStart = LoadAverages();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    if (ownFilter) {
        benchmark::RunSpecifiedBenchmarks();
        benchmark::Shutdown();
        return 0;
    }
    std::map<std::string, std::vector<double>> times;
    std::vector<std::string> runs;
    for (int round = 0; round < std::max(rounds, 1); ++round)
        runs.insert(runs.end(), filters.begin(), filters.end());
    for (const std::string& filter : runs) {
        int channel[2];
        if (::pipe(channel) != 0)
            return 1;
        std::fflush(stdout);
        const pid_t child = ::fork();
        if (child == 0) {
            ::close(channel[0]);
            TimeForwardingReporter reporter(channel[1]);
            benchmark::RunSpecifiedBenchmarks(&reporter, filter);
            std::fflush(stdout);
            ::_exit(0);
        }
        ::close(channel[1]);
        std::string lines;
        char buffer[4096];
        for (ssize_t count; (count = ::read(channel[0], buffer, sizeof buffer)) > 0;)
            lines.append(buffer, static_cast<std::size_t>(count));
        ::close(channel[0]);
        int status = 0;
        ::waitpid(child, &status, 0);
        for (std::size_t start = 0, end; (end = lines.find('\n', start)) != std::string::npos;
             start = end + 1) {
            const std::string line = lines.substr(start, end - start);
            const std::size_t space = line.rfind(' ');
            times[line.substr(0, space)].push_back(std::stod(line.substr(space + 1)));
        }
    }
    std::printf("load average at the start %s, at the end %s\n", loadAtStart.c_str(), LoadAverages().c_str());
    for (const auto& [ours, peer] : ratios) {
        if (times.count(ours) == 0 || times.count(peer) == 0 || Median(times[peer]) <= 0)
            continue;
        std::printf("ratio %s / %s = %.2f (medians of %zu and %zu runs)\n", ours.c_str(), peer.c_str(),
                    Median(times[ours]) / Median(times[peer]), times[ours].size(), times[peer].size());
    }
    benchmark::Shutdown();
    return 0;
}

} // namespace bench
