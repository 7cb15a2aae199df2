#pragma once
// The peer of the walking benchmarks: `find` over the same tree, and a reporter that
// keeps each run's real time so main() can print the ratio; other peers are commands
// run the same way.

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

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

// Runs the command (looked up on PATH) with its output thrown away; false when it could
// not run or failed.
inline bool RunQuietly(std::vector<std::string> arguments) {
    std::vector<char*> argv;
    for (std::string& argument : arguments)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    pid_t child = 0;
    int status = 0;
    const bool ran = posix_spawnp(&child, argv[0], &actions, nullptr, argv.data(), environ) == 0 &&
                     waitpid(child, &status, 0) == child && WIFEXITED(status) &&
                     WEXITSTATUS(status) == 0;
    posix_spawn_file_actions_destroy(&actions);
    return ran;
}

// Runs `find root` with its output thrown away; false when it could not run or failed.
inline bool RunFind(const std::string& root) {
    return RunQuietly({"find", root});
}

// Fills `top` with `files` empty files, 1,000 to a folder, 10 folders to a folder above
// them; each file's name ends with `suffix`.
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
}

class TimingReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            if (!run.error_occurred)
                milliseconds[run.benchmark_name()] = run.GetAdjustedRealTime();
        }
    }
    std::map<std::string, double> milliseconds;
};

} // namespace benchpeer
