// The files step of a synchronisation run by the controller over a home of 3,438 real files
// of mixed sizes (the first ones of /usr/share/doc, copied to the stick at the start), into a
// fresh own store: the first synchronisation and the unchanged one that follows, timed
// together. After them every stored file is written back out of the store and compared
// with its source by `diff -r`.
//
// The peer: `cp -r` of the same tree and `sync`, the least a copy that reaches the disk does.
// Each runs five times, ours and the peer's in turn, in a process of its own; the ratio of
// the medians is printed with the machine's load.

#include "platform/places/places.h"
#include "tessaro/adaptors/files/test_support/stick_tree.h"
#include "tessaro/items/file_item.h"
#include "tessaro/store/sqlite_db.h"
#include "tessaro/sync/test_support/recording_store_rules.h"
#include "testing/files/scoped_environment.h"
#include "testing/files/temporary_folder.h"

#include "controller_profile.h"
#include "own_process_runs.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

constexpr int FileCount = 3438;
const fs::path RealTree = "/usr/share/doc";

double Seconds(std::chrono::steady_clock::time_point since) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

// The first FileCount regular files of the real tree in name order, with their folders.
int CopyRealTree(const fs::path& target) {
    std::vector<fs::path> files;
    for (auto entry = fs::recursive_directory_iterator(RealTree, fs::directory_options::skip_permission_denied);
         entry != fs::recursive_directory_iterator(); ++entry) {
        if (entry->is_regular_file() && !entry->is_symlink())
            files.push_back(entry->path());
    }
    std::sort(files.begin(), files.end());
    files.resize(std::min<std::size_t>(files.size(), FileCount));
    int copied = 0;
    for (const fs::path& file : files) {
        const fs::path to = target / fs::relative(file, RealTree);
        fs::create_directories(to.parent_path());
        std::error_code error;
        if (fs::copy_file(file, to, error))
            ++copied;
    }
    return copied;
}

// A fresh profile and the home on the stick; built before the clock starts.
struct World {
    World() {
        environment.Set("XDG_CONFIG_HOME", folder.Narrow("config"));
        environment.Set("HOME", folder.Narrow("home"));
        fs::create_directories(folder.path() / "profiles");
        copied = CopyRealTree(Home());
        profile = std::make_unique<bench::ProfileController>(folder.Wide("profiles"), rules, false);
        store = profile->store;
        profile->ChooseEveryFileFolder();
    }
    fs::path Home() const { return stick.OnStick("Home"); }

    // Every stored file written out under "Restored" on the stick, at its place below the
    // stick's root, and compared with the home by diff -r; an empty text when they agree.
    std::string DifferenceFromHome() {
        auto* own = dynamic_cast<tvnDB::CSQLLiteDB_v40*>(store);
        if (!own)
            return "the store is not the own store";
        tvnDB::SuperItemList items;
        store->GetItemList(items, u"ALL", tvnDB::kDetailIdentity, tvnItem::kKindFile);
        if (static_cast<int>(items.size()) != copied)
            return std::to_string(items.size()) + " files stored of " + std::to_string(copied);
        for (const tvnItem::CSuperItem& item : items) {
            const std::u16string id = item.GetId();
            if (id.rfind(u"D:\\", 0) != 0)
                return "a stored file outside the stick";
            const std::u16string restored = u"D:\\Restored\\" + id.substr(3);
            fs::create_directories(platform::ToLinuxPath(restored).parent_path());
            if (own->CopyToFileSystem(id, restored, 0, Time64Value(0), Time64Value(0), Time64Value(0)) != 0)
                return "a stored file could not be written out";
        }
        if (bench::RunCommand({"diff", "-r", "-q", Home().string(), stick.OnStick("Restored/Home").string()}) != 0)
            return "the files written out of the store differ from the home";
        return {};
    }

    tvn::testfiles::TemporaryFolder folder;
    tvn::testfiles::ScopedEnvironment environment;
    tvnDB::filetree_test::StickTree stick;
    tvnSync::RecordingStoreRules rules;
    std::unique_ptr<bench::ProfileController> profile;
    tvnDB::CDB* store = nullptr;
    int copied = 0;
};

constexpr int MaskFiles = 4;

// Timed: both passes; the figures of each are counters.
void BothPasses(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        World world;
        if (world.copied != FileCount)
            state.SkipWithError("the real tree has too few files");
        state.ResumeTiming();
        auto started = std::chrono::steady_clock::now();
        const int first = world.profile->controller->SyncWithProgressDialog(MaskFiles, 0, false);
        const double firstPass = Seconds(started);
        started = std::chrono::steady_clock::now();
        const int unchanged = world.profile->controller->SyncWithProgressDialog(MaskFiles, 0, false);
        const double unchangedPass = Seconds(started);
        state.PauseTiming();
        if (first != 0 || unchanged != 0)
            state.SkipWithError("a synchronisation failed");
        const std::string difference = world.DifferenceFromHome();
        if (!difference.empty())
            state.SkipWithError(difference.c_str());
        state.counters["first_s"] = firstPass;
        state.counters["unchanged_s"] = unchangedPass;
        state.SetIterationTime(firstPass + unchangedPass);
        state.ResumeTiming();
    }
}

void CopyAndSync(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        World world;
        const fs::path target = world.folder.path() / "copy";
        state.ResumeTiming();
        const auto started = std::chrono::steady_clock::now();
        if (bench::RunCommand({"cp", "-r", world.Home().string(), target.string()}) != 0 || bench::RunCommand({"sync"}) != 0)
            state.SkipWithError("cp or sync failed");
        state.SetIterationTime(Seconds(started));
    }
}

} // namespace

BENCHMARK(BothPasses)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(CopyAndSync)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    // The stick's fake mount table is copied from the repository.
    setenv("TESSARO_SOURCE_DIR", TESSARO_SOURCE_FOLDER, 0);
    return bench::RunInOwnProcesses(
        argc, argv, {"^BothPasses", "^CopyAndSync"},
        {{"BothPasses/iterations:1/manual_time", "CopyAndSync/iterations:1/manual_time"}}, 1, 5);
}
