#pragma once
// The peer of the walking benchmarks: `find` over the same tree, and a reporter that
// keeps each run's real time so main() can print the ratio; other peers are commands
// run the same way.

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

extern char** environ;

namespace benchpeer {

// How many files the walking benchmarks lay out: 100,000, or $BENCH_FILES (to show how
// the cost grows, at 1,000,000 say).
inline int TreeFileCount() {
    static const int count = [] {
        const char* given = std::getenv("BENCH_FILES");
        const int value = given != nullptr ? std::atoi(given) : 0;
        return value > 0 ? value : 100000;
    }();
    return count;
}

// One run of a command: its wall time, its peak resident size (which counts the caller's
// peak too, as the two share memory until the exec: call it from a small process, or take
// PeakKiBOf), and whether it ran and succeeded.
struct CommandRun {
    double seconds = 0;
    long peakKiB = 0;
    bool ran = false;
};

// Starts the command (looked up on PATH) with its output thrown away and, when `errors`
// names a file, its standard error written there; false when it could not start.
inline bool SpawnQuietly(std::vector<std::string> arguments, pid_t& child,
                         const std::string& errors = {}) {
    std::vector<char*> argv;
    for (std::string& argument : arguments)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    if (!errors.empty())
        posix_spawn_file_actions_addopen(&actions, 2, errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const bool started = posix_spawnp(&child, argv[0], &actions, nullptr, argv.data(), environ) == 0;
    posix_spawn_file_actions_destroy(&actions);
    return started;
}

// Runs the command as SpawnQuietly starts it and waits for it.
inline CommandRun RunMeasured(std::vector<std::string> arguments, const std::string& errors = {}) {
    CommandRun run;
    const auto start = std::chrono::steady_clock::now();
    pid_t child = 0;
    int status = 0;
    rusage usage{};
    run.ran = SpawnQuietly(std::move(arguments), child, errors) &&
              wait4(child, &status, 0, &usage) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    run.peakKiB = usage.ru_maxrss;
    return run;
}

// The peak resident size (KiB) of one run of the command, taken by /usr/bin/time: a child
// of this process would count this process's own peak (see CommandRun), a child of that
// small process counts only its own. 0 when it could not be measured.
inline long PeakKiBOf(const std::vector<std::string>& arguments) {
    char report[] = "/tmp/find_peer_peak-XXXXXX";
    const int descriptor = ::mkstemp(report);
    if (descriptor < 0)
        return 0;
    ::close(descriptor);
    std::vector<std::string> timed = {"/usr/bin/time", "-f", "%M", "-o", report};
    timed.insert(timed.end(), arguments.begin(), arguments.end());
    long peakKiB = 0;
    if (RunMeasured(std::move(timed)).ran) {
        if (std::FILE* file = std::fopen(report, "r")) {
            if (std::fscanf(file, "%ld", &peakKiB) != 1)
                peakKiB = 0;
            std::fclose(file);
        }
    }
    ::unlink(report);
    return peakKiB;
}

// Runs the command (looked up on PATH) with its output thrown away; false when it could
// not run or failed.
inline bool RunQuietly(std::vector<std::string> arguments) {
    return RunMeasured(std::move(arguments)).ran;
}

// Runs `find root` with its output thrown away; false when it could not run or failed.
inline bool RunFind(const std::string& root) {
    return RunQuietly({"find", root});
}

// Fills `top` with `files` empty files, 1,000 to a folder, 10 folders to a folder above
// them; each file's name ends with `suffix`. Everything written before is flushed too.
inline void MakeFileTree(const std::filesystem::path& top, int files, const std::string& suffix) {
    for (int i = 0; i < files; ++i) {
        const auto dir = top / std::to_string(i / 10000) / std::to_string(i / 1000 % 10);
        if (i % 1000 == 0)
            std::filesystem::create_directories(dir);
        const auto file = dir / ("file" + std::to_string(i) + suffix);
        const int descriptor = ::open(file.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
        if (descriptor >= 0)
            ::close(descriptor);
    }
    // Written back now, not by the kernel's flusher in the middle of the timed runs.
    ::sync();
}

class TimingReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            if (run.error_occurred)
                continue;
            if (run.run_type != Run::RT_Aggregate)
                milliseconds[run.benchmark_name()] = run.GetAdjustedRealTime();
            else if (run.aggregate_name == "median")
                medians[run.run_name.str()] = run.GetAdjustedRealTime();
        }
    }
    // Each benchmark's median over its repetitions where it was repeated, else its run.
    std::map<std::string, double> Times() const {
        std::map<std::string, double> times = milliseconds;
        for (const auto& [name, median] : medians)
            times[name] = median;
        return times;
    }

private:
    std::map<std::string, double> milliseconds;
    std::map<std::string, double> medians;
};

// Runs the benchmarks the command line selects, printing each, and returns each run's
// real time in milliseconds by its name. With `repetitions` above one (and no repetitions
// on the command line), each benchmark runs that many times in a random order among the
// others and its median is returned: ours and the peer's then see the same swings of a
// shared machine's load, which a block of runs of one after a block of the other does not.
inline std::map<std::string, double> RunBenchmarks(int argc, char** argv, int repetitions = 1) {
    std::vector<char*> arguments(argv, argv + argc);
    bool repeatedByCaller = false;
    for (const char* argument : arguments)
        repeatedByCaller = repeatedByCaller ||
                           std::string(argument).starts_with("--benchmark_repetitions");
    std::string repeat = "--benchmark_repetitions=" + std::to_string(repetitions);
    std::string interleave = "--benchmark_enable_random_interleaving=true";
    std::string aggregatesOnly = "--benchmark_display_aggregates_only=true";
    if (repetitions > 1 && !repeatedByCaller) {
        arguments.push_back(repeat.data());
        arguments.push_back(interleave.data());
        arguments.push_back(aggregatesOnly.data());
    }
    int count = static_cast<int>(arguments.size());
    arguments.push_back(nullptr);
    benchmark::Initialize(&count, arguments.data());
    TimingReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return reporter.Times();
}

} // namespace benchpeer
