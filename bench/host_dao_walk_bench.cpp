// Walks one folder of 100,000 files and a tree of 100,000 files ($BENCH_FILES when set)
// through the host DAO, and the same trees with the find command, and prints how long ours
// takes against find's time.

#include "kessaro_adapter/dao/disk_file_dao.h"
#include "kessaro_adapter/options/sync_rule.h"
#include "kessaro_adapter/properties/properties.h"
#include "kessaro_adapter/tools/native_path.h"
#include "testing/files/temporary_folder.h"

#include "bench/find_peer.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace {

// Read once at start-up, so the layout of both trees and the line printed at the end use the same
// number.
const int kFiles = benchpeer::TreeFileCount();

void touch(const std::filesystem::path& path) {
    const int descriptor = ::open(path.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
    if (descriptor >= 0)
        ::close(descriptor);
}

// The two trees, made once: "flat" holds every file in one folder; "tree" spreads them over
// 10 x 10 folders of 1,000 files.
const tvn::testfiles::TemporaryFolder& trees() {
    // Both statics live until the program exits, and the folder is set up before `made` fills it.
    // The first benchmark to call this lays out both trees; later calls only return the folder.
    static tvn::testfiles::TemporaryFolder folder;
    static const bool made = [] {
        std::filesystem::create_directories(folder.path() / "flat");
        for (int i = 0; i < kFiles; ++i)
            touch(folder.path() / "flat" / ("file" + std::to_string(i)));
        // Made after the flat folder, because MakeFileTree ends with a sync that then writes back
        // the files of both.
        benchpeer::MakeFileTree(folder.path() / "tree", kFiles, "");
        return true;
    }();
    (void)made;
    return folder;
}

void HostDao(benchmark::State& state, const char* which) {
    tvn::options::setBranding(u"HALVORY");
    // Calling trees() here, ahead of the loop, keeps the making of the files out of the timed
    // part.
    const std::u16string target = tvn::tools::toEnginePath((trees().path() / which).string());
    std::size_t items = 0;
    for (auto _ : state) {
        // The rule and the DAO are built again for each iteration, so their set-up is part of the
        // measured time, as the start of the process is for find.
        auto rule = std::make_shared<tvn::options::SyncRule>(
            tvn::options::SyncRule::FILE, std::make_shared<tvn::options::EmptyTargetfactory>(),
            nullptr, tvn::options::SyncRule::LOCAL);
        rule->getTargets()->addInclude(target);
        tvn::diskfiledao::HostFileDao host(u"HPFS", rule, false, false);
        // Starts again at zero so that the counter shows the files of one walk, not the sum over
        // the iterations.
        items = 0;
        for (auto at = host.begin(), end = host.end(); at != end; ++at)
            ++items;
    }
    state.counters["items"] = static_cast<double>(items);
}

void FindCommand(benchmark::State& state, const char* which) {
    const std::string root = (trees().path() / which).string();
    for (auto _ : state) {
        if (!benchpeer::RunFind(root))
            state.SkipWithError("find failed");
    }
    // One more run of find, after the timed loop, so measuring the memory adds nothing to the
    // time.
    state.counters["peak_KiB"] = static_cast<double>(benchpeer::PeakKiBOf({"find", root}));
}

// Real time is needed because find works in a child process, whose CPU time is not this thread's.
// It also adds "/real_time" to the name, which main() relies on for its lookup.
BENCHMARK_CAPTURE(HostDao, flat, "flat")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(FindCommand, flat, "flat")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(HostDao, tree, "tree")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(FindCommand, tree, "tree")->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char** argv) {
    const std::map<std::string, double> milliseconds = benchpeer::RunBenchmarks(argc, argv, 5);
    for (const char* which : {"flat", "tree"}) {
        // The key is the function, the capture's name and the suffix, as in
        // "HostDao/flat/real_time"; renaming a benchmark or dropping UseRealTime() would make the
        // lookup miss.
        const auto ours = milliseconds.find(std::string("HostDao/") + which + "/real_time");
        const auto find =
            milliseconds.find(std::string("FindCommand/") + which + "/real_time");
        // A filter on the command line may have left out one side; without both there is no ratio
        // to print.
        if (ours == milliseconds.end() || find == milliseconds.end())
            continue;
        std::printf("%s, %d files: host DAO %.1f ms, find %.1f ms, ours takes %.2f times find's "
                    "time\n",
                    which, kFiles, ours->second, find->second, ours->second / find->second);
    }
    return 0;
}
