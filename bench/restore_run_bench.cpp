// Restores a backed-up tree of 100,000 small files ($BENCH_FILES when set) from a plain
// backup store into an empty folder with the restore engine and its copy actions, run on an
// action thread as the application runs it, and copies the same tree with `cp -a` on the
// same file system; prints both times and their ratio. The restore flushes what it wrote
// once at its end (its end says COMPLETE only once the files are on disk); cp flushes
// nothing.

#include "kessaro_adapter/dao/versioned_device_file_dao.h"
#include "kessaro_adapter/live/restore_engines.h"
#include "kessaro_adapter/options/sync_rule.h"
#include "kessaro_adapter/options/targets.h"
#include "kessaro_adapter/properties/properties.h"
#include "kessaro_adapter/tools/native_path.h"
#include "kessaro_adapter/tools/string_conversion.h"
#include "testing/files/temporary_folder.h"

#include "bench/engine_runs.h"
#include "bench/find_peer.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

namespace fs = std::filesystem;
const int kFiles = benchpeer::TreeFileCount();
// How long the last restore took to walk the store and queue its copies.
double walkMilliseconds = 0;

// The store's base, and the backed-up folder in it ("<base>/C/<path of the source>").
struct Store {
    fs::path base;
    fs::path folder;
    std::u16string folderPath;
};

const Store& store() {
    static tvn::testfiles::TemporaryFolder place;
    static const Store laid = [] {
        Store made;
        made.base = place.path() / "store";
        const std::u16string source = tvn::tools::toEnginePath((place.path() / "source").string());
        // "C:/tmp/x/source" is kept at "<base>/C/tmp/x/source".
        made.folder = made.base / "C" / fs::path(tvn::tools::toNativePath(source)).relative_path();
        made.folderPath = source;
        for (int i = 0; i < kFiles; ++i) {
            const auto dir = made.folder / std::to_string(i / 10000) / std::to_string(i / 1000 % 10);
            if (i % 1000 == 0)
                fs::create_directories(dir);
            std::ofstream(dir / ("file" + std::to_string(i))) << "content of file " << i << '\n';
        }
        return made;
    }();
    return laid;
}

// One whole restore of the backed-up folder into `target`.
void restore(const fs::path& target) {
    tvn::options::setBranding(u"HALVORY");
    auto rule = std::make_shared<tvn::options::SyncRule>(
        tvn::options::SyncRule::FILE, std::make_shared<tvn::options::EmptyTargetfactory>(), nullptr,
        tvn::options::SyncRule::LOCAL);
    rule->getTargets()->addInclude(store().folderPath);
    const std::u16string base = tvn::tools::toEnginePath(store().base.string());
    auto dao = std::make_shared<tvn::diskfiledao::VersionnedDeviceFileDao>(
        base, base + u"-revisions", u"SPFS", rule, false, nullptr, 3);
    // The application finds the selection by its id once the store was browsed to it.
    dao->getChildren("");
    dao->getChildren(tvn::filedao::idFromTranslatedPath(u"C:/"));
    const std::u16string folder = store().folderPath;
    for (std::size_t slash = folder.find(u'/', 3); slash != std::u16string::npos;
         slash = folder.find(u'/', slash + 1))
        dao->getChildren(tvn::filedao::idFromTranslatedPath(folder.substr(0, slash)));
    const auto selected = dao->findById(tvn::filedao::idFromTranslatedPath(folder));
    if (!selected)
        throw std::runtime_error("the backed-up folder is not in the store");

    auto events = std::make_shared<tvn::events::EventQueue>();
    auto actions = std::make_shared<tvn::actions::ActionQueue>();
    auto engine = std::make_shared<tvn::restore::basicfs::BasicFsCopyEngine>(
        std::make_shared<tvn::restore::basicfs::FileSystemCopyActionFactory>(), events, actions,
        std::vector<tvn::dao::BusinessObject>{selected},
        tvn::tools::toUtf8(tvn::tools::toEnginePath(target.string())), dao, std::vector<std::string>{});
    const auto start = std::chrono::steady_clock::now();
    benchpeer::RunEngineUntil(engine, events, actions, "copy_end", [start](const std::string& type) {
        if (type == "copy_begin")
            walkMilliseconds =
                std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    });
}

bool copyWithCp(const fs::path& target) {
    return benchpeer::RunQuietly({"cp", "-a", store().folder.string(), target.string()});
}

void Ours(benchmark::State& state) {
    int round = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const fs::path target = store().base.parent_path() / ("ours" + std::to_string(round++));
        state.ResumeTiming();
        restore(target);
        state.PauseTiming();
        if (!fs::exists(target / "source" / "0" / "0" / "file0"))
            state.SkipWithError("the restore left no file");
        fs::remove_all(target);
        state.ResumeTiming();
    }
}

void CpA(benchmark::State& state) {
    int round = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const fs::path target = store().base.parent_path() / ("cp" + std::to_string(round++));
        state.ResumeTiming();
        if (!copyWithCp(target))
            state.SkipWithError("cp failed");
        state.PauseTiming();
        fs::remove_all(target);
        state.ResumeTiming();
    }
}

BENCHMARK(Ours)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(CpA)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

} // namespace

int main(int argc, char** argv) {
    store();
    const std::map<std::string, double> milliseconds = benchpeer::RunBenchmarks(argc, argv);
    const auto ours = milliseconds.find("Ours/iterations:1/real_time");
    const auto peer = milliseconds.find("CpA/iterations:1/real_time");
    if (ours != milliseconds.end() && peer != milliseconds.end())
        std::printf("restore of %d files: ours %.0f ms (walk and queue %.0f ms, then the copies and one "
                    "flush of what they wrote), cp -a %.0f ms (no flush), ours takes %.2f times cp's time\n",
                    kFiles, ours->second, walkMilliseconds, peer->second, ours->second / peer->second);
    return 0;
}
