// Backs up a tree of 100,000 small files ($BENCH_FILES when set) with the transacted sync
// engine and the backup actions, first into an empty backup, then again unchanged, and
// again once 1% of the files changed, and does the same with `rsync -a` on the same file
// system; prints both times (ours until the
// run has ended and its objects are handed off to be freed), their ratio,
// and the peak memory of each per file.

#include "kessaro_adapter/dao/dao_factories.h"
#include "kessaro_adapter/engine/release_thread.h"
#include "kessaro_adapter/options/file_filters.h"
#include "kessaro_adapter/options/options.h"
#include "kessaro_adapter/properties/properties.h"
#include "kessaro_adapter/sync_engine/backup_actions.h"
#include "kessaro_adapter/sync_engine/sync_engines.h"
#include "kessaro_adapter/tools/native_path.h"
#include "testing/files/temporary_folder.h"

#include "bench/engine_runs.h"
#include "bench/find_peer.h"

#include <benchmark/benchmark.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <future>
#include <string>

namespace {

namespace fs = std::filesystem;
const int kFiles = benchpeer::TreeFileCount();

const tvn::testfiles::TemporaryFolder& place() {
    static tvn::testfiles::TemporaryFolder folder;
    static const bool made = [] {
        for (int i = 0; i < kFiles; ++i) {
            const auto dir = folder.path() / "source" / std::to_string(i / 10000) /
                             std::to_string(i / 1000 % 10);
            if (i % 1000 == 0)
                fs::create_directories(dir);
            std::ofstream(dir / ("file" + std::to_string(i))) << "content of file " << i << '\n';
        }
        return true;
    }();
    (void)made;
    return folder;
}

// Frees each run's DAOs and engine off the caller's thread, as the application does once
// the next run replaces them.
tvn::actions::ReleaseThread& releaser() {
    static tvn::actions::ReleaseThread only;
    return only;
}

// One whole backup of the source into `backup`, run on an action thread as the application
// runs it.
void backUp(const fs::path& backup) {
    tvn::options::setBranding(u"HALVORY");
    tvn::options::Options options(std::make_shared<tvn::options::EmptyTargetfactory>(),
                                  std::make_shared<tvn::options::FilterFactory>(), nullptr);
    options.getOrCreateSyncRule(tvn::options::SyncRule::FILE, tvn::options::SyncRule::LOCAL)
        ->getTargets()
        ->addInclude(tvn::tools::toEnginePath((place().path() / "source").string()));
    fs::create_directories(backup / "FILES");
    const std::u16string base = tvn::tools::toEnginePath(backup.string());
    tvn::app::BackupDaoFactory factory;
    auto daos = factory.create(options, base + u"/FILES", base + u"/FILES",
                                     base + u"/.FILES", {}, base, nullptr, false, u"Bench");
    auto events = std::make_shared<tvn::events::EventQueue>();
    auto actions = std::make_shared<tvn::actions::ActionQueue>();
    auto eventFactory = std::make_shared<tvn::sync::SyncEventFactory>();
    auto engine = std::make_shared<tvn::engine::TransactedSyncEngine>(
        events, actions, tvn::engine::SyncDaos{daos[0], daos[2], daos[1]},
        std::make_shared<tvn::backup::BackupActionFactory>(eventFactory, false, 0), eventFactory,
        1000);
    benchpeer::RunEngineUntil(engine, events, actions, "sync_end");
    tvn::actions::ReleaseThread::Objects finished(std::make_move_iterator(daos.begin()),
                                                  std::make_move_iterator(daos.end()));
    finished.push_back(std::move(engine));
    releaser().handOff(std::move(finished));
}

// Rewrites every hundredth file of the source with a longer text, so that both its size and
// its time differ from any earlier copy's.
void changeOnePercent(int round) {
    for (int i = 0; i < kFiles; i += 100) {
        const auto file = place().path() / "source" / std::to_string(i / 10000) /
                          std::to_string(i / 1000 % 10) / ("file" + std::to_string(i));
        std::ofstream(file, std::ios::trunc)
            << "content of file " << i << ", changed in round " << round << '\n';
    }
}

// What a timed run finds in its target: nothing, the same tree, or the tree with 1% changed.
enum class Before { Empty, Same, OnePercentChanged };

bool rsync(const fs::path& target) {
    return benchpeer::RunQuietly(
        {"rsync", "-a", (place().path() / "source").string() + "/", target.string() + "/"});
}

int changes = 0;

void Ours(benchmark::State& state, Before before) {
    int round = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const fs::path backup = place().path() / ("ours" + std::to_string(round++));
        if (before != Before::Empty)
            backUp(backup);
        if (before == Before::OnePercentChanged)
            changeOnePercent(++changes);
        // No freeing of an earlier run overlaps a timed one, ours or the peer's.
        releaser().finish();
        state.ResumeTiming();
        backUp(backup);
        state.PauseTiming();
        releaser().finish();
        fs::remove_all(backup);
        state.ResumeTiming();
    }
}

void Rsync(benchmark::State& state, Before before) {
    int round = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const fs::path target = place().path() / ("rsync" + std::to_string(round++));
        if (before != Before::Empty && !rsync(target))
            state.SkipWithError("rsync failed");
        if (before == Before::OnePercentChanged)
            changeOnePercent(++changes);
        state.ResumeTiming();
        if (!rsync(target))
            state.SkipWithError("rsync failed");
        state.PauseTiming();
        fs::remove_all(target);
        state.ResumeTiming();
    }
}

BENCHMARK_CAPTURE(Ours, first, Before::Empty)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK_CAPTURE(Rsync, first, Before::Empty)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK_CAPTURE(Ours, rerun, Before::Same)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK_CAPTURE(Rsync, rerun, Before::Same)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK_CAPTURE(Ours, changed, Before::OnePercentChanged)
    ->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK_CAPTURE(Rsync, changed, Before::OnePercentChanged)
    ->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

// Peak resident memory (KiB) of a child process doing one first backup or one rsync.
long peakKib(bool ours) {
    const fs::path target = place().path() / (ours ? "peak-ours" : "peak-rsync");
    const pid_t child = ::fork();
    if (child == 0) {
        if (ours) {
            backUp(target);
            ::_exit(0);
        }
        const std::string source = (place().path() / "source").string() + "/";
        const std::string to = target.string() + "/";
        ::execlp("rsync", "rsync", "-a", source.c_str(), to.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    int status = 0;
    rusage usage{};
    ::wait4(child, &status, 0, &usage);
    fs::remove_all(target);
    return usage.ru_maxrss;
}

} // namespace

int main(int argc, char** argv) {
    place();
    // Measured before the timed runs: a forked child's peak counts what the parent held at
    // the fork, and after the runs the parent holds the heap they left behind. rsync's
    // figure is its first process only (it forks a receiver).
    const long ours = peakKib(true);
    const long peer = peakKib(false);
    const std::map<std::string, double> milliseconds = benchpeer::RunBenchmarks(argc, argv);
    for (const char* run : {"first", "rerun", "changed"}) {
        const auto ours = milliseconds.find(std::string("Ours/") + run +
                                                     "/iterations:1/real_time");
        const auto peer = milliseconds.find(std::string("Rsync/") + run +
                                                     "/iterations:1/real_time");
        if (ours == milliseconds.end() || peer == milliseconds.end())
            continue;
        std::printf("%s run%s, %d files: ours %.0f ms, rsync -a %.0f ms, ours takes %.2f times "
                    "rsync's time\n",
                    run, std::string(run) == "changed" ? " (1% of the files changed)" : "",
                    kFiles, ours->second, peer->second, ours->second / peer->second);
    }
    std::printf("peak memory: ours %ld KiB (%.0f bytes per file), rsync %ld KiB (%.0f bytes per "
                "file)\n",
                ours, 1024.0 * ours / kFiles, peer, 1024.0 * peer / kFiles);
    return 0;
}
