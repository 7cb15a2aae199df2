// A whole synchronisation run by the controller (the steps of mail and files behind the
// headless progress window) into a fresh own store: 10,000 mails of 1 KiB in 100 folders
// from the in-memory source and 10,000 files of 1 KiB in 100 folders of a real tree on a
// stick (the files source), then the unchanged synchronisation that follows.
//
// The peer does the least any such copy must do with the same data: `cp -r` of the same
// tree and the sqlite3 library inserting the same 10,000 mails as rows (id, folder,
// subject, body) in one transaction. Ours and the peer run in turn, five rounds; the medians
// of both passes, the peer's, their ratios and the load are printed at the end.

#include "tessaro/adaptors/files/test_support/stick_tree.h"
#include "tessaro/datasources/cdb_adaptor.h"
#include "tessaro/datasources/test_support/memory_source.h"
#include "tessaro/items/mail_item.h"
#include "tessaro/sync/test_support/recording_store_rules.h"
#include "testing/files/scoped_environment.h"
#include "testing/files/temporary_folder.h"

#include "controller_profile.h"
#include "own_process_runs.h"

#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

constexpr int ItemCount = 10000;
constexpr int FolderCount = 100;
const std::string Body(1024, 'x');

double Seconds(std::chrono::steady_clock::time_point since) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

// The PC and a fresh profile; built before the clock starts.
struct World {
    World() {
        environment.Set("XDG_CONFIG_HOME", folder.Narrow("config"));
        environment.Set("HOME", folder.Narrow("home"));
        fs::create_directories(folder.path() / "profiles");
        for (int index = 0; index < ItemCount; ++index)
            std::ofstream(FilesFolder(index) / ("file" + std::to_string(index) + ".txt"), std::ios::binary) << Body;
        std::vector<std::u16string> folders;
        for (int index = 0; index < FolderCount; ++index)
            folders.push_back(mails.AddFolder(u"Mail " + std::u16string(1, u'A' + index % 26), u"", tvnItem::kKindMail));
        for (int index = 0; index < ItemCount; ++index) {
            tvnItem::CMailItem mail;
            mail.SetcIdParent(folders[index % FolderCount]);
            mail.SetcSubject(u"Mail number " + std::u16string(std::to_string(index).begin(), std::to_string(index).end()));
            mail.SetcBody(std::u16string(Body.begin(), Body.end()));
            mail.SetcState(1);
            mail.SetcDateModif(Time64Value(std::int64_t{1000} + index));
            mails.AddItem(mail);
        }
        profile = std::make_unique<bench::ProfileController>(folder.Wide("profiles"), rules, true);
        store = profile->store;
        controller = profile->controller.get();
        mails.Open(tvnDB::FORCE_READ, u"pc");
        controller->SetMailDB(&mailBridge);
        // Every folder of both sources chosen, as the options' folder tree leaves them.
        profile->ChooseEveryFolder(&mailBridge);
        profile->ChooseEveryFileFolder();
    }
    fs::path FilesFolder(int index) const {
        const fs::path folder = stick.OnStick("Data") / ("folder" + std::to_string(index % FolderCount));
        fs::create_directories(folder);
        return folder;
    }
    int Stored(int kind) const {
        tvnDB::SuperItemList items;
        store->GetItemList(items, u"ALL", tvnDB::kDetailIdentity, kind);
        return static_cast<int>(items.size());
    }

    tvn::testfiles::TemporaryFolder folder;
    tvn::testfiles::ScopedEnvironment environment;
    tvnDB::filetree_test::StickTree stick;
    tvnSync::RecordingStoreRules rules;
    tvnDB::MemorySource mails;
    tvnDB::IDB* mailSlot = &mails;
    tvnDB::CDBAdaptor mailBridge{&mailSlot};
    std::unique_ptr<bench::ProfileController> profile;
    tvnDB::CDB* store = nullptr;
    ActionManager* controller = nullptr;
};

constexpr int Rounds = 5;

// One entry a round.
struct Figures {
    std::vector<double> first;
    std::vector<double> unchanged;
    std::vector<double> copyTree;
    std::vector<double> insertRows;
    std::vector<double> peer;
};
Figures& Measured() {
    static Figures figures;
    return figures;
}

void WholeSynchronisation(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        World world;
        state.ResumeTiming();
        auto started = std::chrono::steady_clock::now();
        const int first = world.controller->SyncWithProgressDialog(5, 0, false);
        const double firstSeconds = Seconds(started);
        Measured().first.push_back(firstSeconds);
        if (world.Stored(tvnItem::kKindMail) != ItemCount || world.Stored(tvnItem::kKindFile) != ItemCount)
            state.SkipWithError("the first synchronisation did not bring every item");
        started = std::chrono::steady_clock::now();
        const int unchanged = world.controller->SyncWithProgressDialog(5, 0, false);
        const double unchangedSeconds = Seconds(started);
        Measured().unchanged.push_back(unchangedSeconds);
        if (first != 0 || unchanged != 0)
            state.SkipWithError("a synchronisation failed");
        state.counters["first_items_per_s"] = 2 * ItemCount / firstSeconds;
        state.counters["unchanged_items_per_s"] = 2 * ItemCount / unchangedSeconds;
        state.SetIterationTime(firstSeconds);
    }
}

// The peer: the same tree copied by cp, the same mails inserted by sqlite3.
void CopyAndInsertPeer(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        World world;
        const fs::path target = world.folder.path() / "copy";
        const fs::path database = world.folder.path() / "peer.db";
        state.ResumeTiming();
        auto started = std::chrono::steady_clock::now();
        if (bench::RunCommand({"cp", "-r", world.stick.OnStick("Data").string(), target.string()}) != 0)
            state.SkipWithError("cp failed");
        const double copySeconds = Seconds(started);
        started = std::chrono::steady_clock::now();
        sqlite3* db = nullptr;
        sqlite3_open(database.c_str(), &db);
        sqlite3_exec(db, "CREATE TABLE mail(id TEXT PRIMARY KEY, folder TEXT, subject TEXT, body BLOB)", nullptr,
                     nullptr, nullptr);
        sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
        sqlite3_stmt* insert = nullptr;
        sqlite3_prepare_v2(db, "INSERT INTO mail VALUES(?1, ?2, ?3, ?4)", -1, &insert, nullptr);
        for (int index = 0; index < ItemCount; ++index) {
            const std::string id = "mail" + std::to_string(index);
            const std::string folder = "folder" + std::to_string(index % FolderCount);
            const std::string subject = "Mail number " + std::to_string(index);
            sqlite3_bind_text(insert, 1, id.c_str(), -1, SQLITE_TRANSIENT);
            sqlite3_bind_text(insert, 2, folder.c_str(), -1, SQLITE_TRANSIENT);
            sqlite3_bind_text(insert, 3, subject.c_str(), -1, SQLITE_TRANSIENT);
            sqlite3_bind_blob(insert, 4, Body.data(), static_cast<int>(Body.size()), SQLITE_STATIC);
            sqlite3_step(insert);
            sqlite3_reset(insert);
        }
        sqlite3_finalize(insert);
        sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
        sqlite3_close(db);
        const double insertSeconds = Seconds(started);
        Measured().copyTree.push_back(copySeconds);
        Measured().insertRows.push_back(insertSeconds);
        Measured().peer.push_back(copySeconds + insertSeconds);
        state.counters["items_per_s"] = 2 * ItemCount / (copySeconds + insertSeconds);
        state.SetIterationTime(copySeconds + insertSeconds);
    }
}

} // namespace

BENCHMARK(WholeSynchronisation)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(CopyAndInsertPeer)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    // The stick's fake mount table is copied from the repository.
    setenv("TESSARO_SOURCE_DIR", TESSARO_SOURCE_FOLDER, 0);
    const std::string loadAtStart = bench::LoadAverages();
    benchmark::Initialize(&argc, argv);
    // Ours and the peer in turn, so that a change of load falls on both.
    // A reporter of our own: the library's default one does not outlive a run.
    benchmark::ConsoleReporter reporter(::isatty(STDOUT_FILENO) ? benchmark::ConsoleReporter::OO_Defaults
                                                                : benchmark::ConsoleReporter::OO_Tabular);
    for (int round = 0; round < Rounds; ++round) {
        benchmark::RunSpecifiedBenchmarks(&reporter, "WholeSynchronisation");
        benchmark::RunSpecifiedBenchmarks(&reporter, "CopyAndInsertPeer");
    }
    benchmark::Shutdown();
    const Figures& figures = Measured();
    if (figures.first.empty() || figures.unchanged.empty() || figures.peer.empty())
        return 0;
    const double first = bench::Median(figures.first);
    const double unchanged = bench::Median(figures.unchanged);
    const double peer = bench::Median(figures.peer);
    if (first <= 0 || unchanged <= 0 || peer <= 0)
        return 0;
    std::printf("\nMedians of %zu and %zu runs; load average at the start %s, at the end %s\n",
                figures.first.size(), figures.peer.size(), loadAtStart.c_str(), bench::LoadAverages().c_str());
    std::printf("Whole synchronisation of %d items: %.0f items/s; unchanged pass: %.0f items/s\n", 2 * ItemCount,
                2 * ItemCount / first, 2 * ItemCount / unchanged);
    std::printf("Peer (cp -r of the files %.3f s + sqlite3 insert of the mails %.3f s): %.0f items/s\n",
                bench::Median(figures.copyTree), bench::Median(figures.insertRows), 2 * ItemCount / peer);
    std::printf("Ratio ours/peer in time: first %.2fx, unchanged %.2fx\n", first / peer, unchanged / peer);
    return 0;
}
