// The synchronisation pass between a PC source in memory and the own store.
//
// UnchangedPass: n contacts in 100 folders on the PC, copied to an empty
// drive whose folders are selected (the first pass, a counter), then the pass
// that follows, finding nothing to do (timed); it should grow linearly with n.
// Each runs in a process of its own, and the ratios are printed at the end. The peer is the floor of
// any two-way sync: both sides listed folder by folder at the same detail
// and matched by id in an ordered map, with no decision and no writes.

#include "tessaro/datasources/cdb_adaptor.h"
#include "tessaro/datasources/test_support/memory_source.h"
#include "tessaro/items/contact_item.h"
#include "tessaro/store/sqlite_db.h"
#include "tessaro/sync/cache_sync_option.h"
#include "tessaro/sync/sync_pass.h"
#include "testing/files/temporary_folder.h"

#include "own_process_runs.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr int folderCount = 100;

struct Pair {
    explicit Pair(int items) {
        for (int index = 0; index < folderCount; ++index)
            folders.push_back(pc.AddFolder(u"F", u"", tvnItem::kKindContact));
        for (int index = 0; index < items; ++index) {
            tvnItem::CContactItem contact;
            contact.SetcIdParent(folders[index % folderCount]);
            contact.SetcFirstName(u"Contact");
            contact.SetcState(1);
            contact.SetcDateModif(Time64Value(std::int64_t{1000} + index));
            pc.AddItem(contact);
        }
        pc.Open(tvnDB::FORCE_READ, u"pc");
        store.SetFilePath(folder.Wide("Sync.4.0.db"));
        store.Open(0x42, u"secret");
        tvnSync::FillWithDefaultRoot(&store, &source);
    }

    int Pass() {
        int changes = 0;
        tvnSync::AIGlobal(&store, &source, nullptr, &changes, nullptr, nullptr, &option, 0,
                          nullptr);
        return changes;
    }

    tvn::testfiles::TemporaryFolder folder;
    tvnDB::MemorySource pc;
    tvnDB::IDB* reference = &pc;
    tvnDB::CDBAdaptor source{&reference};
    tvnDB::CSQLLiteDB_v40 store;
    tvnSync::CAllTrueOption option;
    std::vector<std::u16string> folders;
};

double Seconds(std::chrono::steady_clock::time_point since) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

// Timed: the unchanged pass; the first pass is a counter.
void UnchangedPass(benchmark::State& state) {
    const int items = static_cast<int>(state.range(0));
    for (auto _ : state) {
        state.PauseTiming();
        Pair pair(items);
        state.ResumeTiming();
        auto started = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(pair.Pass());
        const double first = Seconds(started);
        started = std::chrono::steady_clock::now();
        const int changes = pair.Pass();
        const double unchanged = Seconds(started);
        if (changes != 0)
            state.SkipWithError("the unchanged pass made changes");
        state.counters["first_pass_items_per_s"] = items / first;
        state.counters["unchanged_pass_items_per_s"] = items / unchanged;
        state.counters["unchanged_pass_s"] = unchanged;
        state.counters["first_pass_s"] = first;
        state.SetIterationTime(unchanged);
    }
}

// The peer: list both sides per folder and match ids, nothing more.
void ListAndMatch(benchmark::State& state) {
    const int items = static_cast<int>(state.range(0));
    Pair pair(items);
    pair.Pass();
    for (auto _ : state) {
        std::size_t matched = 0;
        for (const std::u16string& folder : pair.folders) {
            tvnDB::SuperItemList drive;
            tvnDB::SuperItemList pc;
            pair.store.GetItemList(drive, folder, 3, tvnItem::kKindContact | tvnItem::kKindFolder);
            pair.source.GetItemList(pc, folder, 3, tvnItem::kKindContact | tvnItem::kKindFolder);
            std::map<std::u16string, const tvnItem::CSuperItem*> byId;
            for (const tvnItem::CSuperItem& item : pc)
                byId[item.GetId()] = &item;
            for (const tvnItem::CSuperItem& item : drive)
                matched += byId.count(item.GetId());
        }
        benchmark::DoNotOptimize(matched);
        state.counters["items_per_s"] =
            benchmark::Counter(static_cast<double>(items), benchmark::Counter::kIsIterationInvariantRate);
    }
}

} // namespace

BENCHMARK(UnchangedPass)
    ->Arg(10000)
    ->Arg(100000)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(ListAndMatch)->Arg(10000)->Arg(100000)->Iterations(1)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    return bench::RunInOwnProcesses(
        argc, argv,
        {"^UnchangedPass/10000/", "^UnchangedPass/100000/", "^ListAndMatch/10000/",
         "^ListAndMatch/100000/"},
        {{"UnchangedPass/10000/iterations:1/manual_time", "ListAndMatch/10000/iterations:1"},
         {"UnchangedPass/100000/iterations:1/manual_time", "ListAndMatch/100000/iterations:1"}});
}
