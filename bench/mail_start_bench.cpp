// The start of the program on a home of n mails in a Windows Mail store, the
// source bridged as the controller bridges it, into the own store.
//
// FirstStart/n: the first pass into an empty drive (timed); it should grow
// linearly with n. Its peer is the least any such copy does with the same
// data: `cp -r` of the mail folder plus a sqlite3 insert of the same rows.
// LaterStart/n: the pass that follows, nothing changed (timed). Its peer is
// the sync bench's floor of any two-way sync: both sides listed folder by
// folder at the same detail and matched by id, no decision and no writes.
// Each runs in a process of its own, five rounds in turn (or $BENCH_ROUNDS);
// the ratios of the median times are printed at the end with the load. The
// sizes are 10,000, 20,000 and 100,000 mails, or those $BENCH_MAIL_COUNTS
// names ("10000,20000"). With $BENCH_STORE_DUMP naming a file, the first start
// writes every row of the store there (per size, the size appended), so the
// store that two builds of the program make of the same home can be compared.

#include "platform/registry/registry_fixture.h"
#include "platform/winmail/test_support/winmail_store_builder.h"
#include "tessaro/adaptors/winmail/windows_mail_db.h"
#include "tessaro/datasources/cdb_adaptor.h"
#include "tessaro/store/sqlite_db.h"
#include "tessaro/sync/cache_sync_option.h"
#include "tessaro/sync/sync_pass.h"
#include "testing/files/temporary_folder.h"

#include "find_peer.h"
#include "own_process_runs.h"

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace platform::winmail;

constexpr int FolderCount = 10;

// With $BENCH_MAIL_SHAPE "multipart" the mails are as most real mail is: text
// and HTML, every fourth with a file beside them.
std::string MailNumber(std::size_t index) {
    const std::string number = std::to_string(index);
    const std::string fields = "From: \"Ann Example\" <ann@example.org>\r\nTo: bob@example.org\r\n"
                               "Subject: Mail number " + number + "\r\n"
                               "Date: Tue, 10 Mar 2009 10:00:00 +0000\r\n"
                               "Received: from mx.example.org by here; Tue, 10 Mar 2009 10:05:00 +0000\r\n"
                               "Message-ID: <" + number + "@example.org>\r\nMIME-Version: 1.0\r\n";
    const std::string text = "Hello, this is mail " + number + ".\r\nIt has a few lines of text.\r\n";
    static const bool multipart = [] {
        const char* shape = std::getenv("BENCH_MAIL_SHAPE");
        return shape != nullptr && std::string(shape) == "multipart";
    }();
    if (!multipart)
        return fields + "Content-Type: text/plain; charset=utf-8\r\n\r\n" + text;
    const std::string alternative =
        "--alt\r\nContent-Type: text/plain; charset=utf-8\r\n\r\n" + text +
        "--alt\r\nContent-Type: text/html; charset=utf-8\r\n\r\n<p>" + text + "</p>\r\n--alt--\r\n";
    if (index % 4 != 0)
        return fields + "Content-Type: multipart/alternative; boundary=\"alt\"\r\n\r\n" + alternative;
    return fields + "Content-Type: multipart/mixed; boundary=\"mixed\"\r\n\r\n--mixed\r\n"
                    "Content-Type: multipart/alternative; boundary=\"alt\"\r\n\r\n" + alternative +
           "--mixed\r\nContent-Type: application/pdf; name=\"n" + number + ".pdf\"\r\n"
           "Content-Transfer-Encoding: base64\r\n\r\nJVBERi0xLjQKJcfsj6IK\r\n--mixed--\r\n";
}

class StartOption : public tvnSync::CAllTrueOption {
public:
    bool isSourcePC() override { return true; }
    int SaveModifications() override { return 0; }
};

// A home of n mails over FolderCount folders, and an empty drive.
struct Home {
    explicit Home(int mails) {
        platform::UseRegistryFile(folder.path() / "registry.reg");
        WinMailStoreBuilder builder(mailFolder);
        for (int index = 0; index < FolderCount; ++index) {
            const STOREFOLDERID made = builder.AddFolder(FOLDERID_LOCAL_STORE, "Folder " + std::to_string(index));
            builder.AddMessages(made, MailNumber, static_cast<std::size_t>(mails / FolderCount));
        }
        builder.Finish();
        store.SetFilePath(folder.Wide("Data/Sync.4.0.db"));
        fs::create_directories(folder.path() / "Data");
        store.Open(0x42, u"secret");
        pc.Open(tvnDB::FORCE_READ, u"");
        tvnSync::FillWithDefaultRoot(&store, &pc);
    }
    ~Home() {
        pc.Close(0);
        store.Close(0);
        platform::UseRegistryFile({});
    }

    int Pass() {
        int changes = 0;
        tvnSync::AIGlobal(&store, &pc, nullptr, &changes, nullptr, nullptr, &option, tvnSync::PassAll,
                          nullptr);
        return changes;
    }

    tvn::testfiles::TemporaryFolder folder;
    fs::path mailFolder = folder.path() / "Windows Mail";
    tvnDB::IDB* source = new tvnDB::CWindowsMailDB();
    tvnDB::CDBAdaptor pc{&source};
    tvnDB::CSQLLiteDB_v40 store;
    StartOption option;
};

// Every table of the store, its rows in order, each value as its type and its
// bytes, coded values decoded: their coding differs from store to store.
void DumpStore(tvnDB::CSQLLiteDB_v40& store, const fs::path& database, const fs::path& dump) {
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(database.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
        sqlite3_close(db);
        return;
    }
    std::ofstream out(dump, std::ios::binary);
    std::vector<std::string> tables;
    sqlite3_stmt* list = nullptr;
    sqlite3_prepare_v2(db, "SELECT name, sql FROM sqlite_master ORDER BY type, name", -1, &list, nullptr);
    while (sqlite3_step(list) == SQLITE_ROW) {
        const auto* name = reinterpret_cast<const char*>(sqlite3_column_text(list, 0));
        const auto* sql = reinterpret_cast<const char*>(sqlite3_column_text(list, 1));
        out << "schema " << name << ": " << (sql != nullptr ? sql : "") << '\n';
        if (sql != nullptr && std::string(sql).rfind("CREATE TABLE", 0) == 0)
            tables.push_back(name);
    }
    sqlite3_finalize(list);
    for (const std::string& table : tables) {
        sqlite3_stmt* rows = nullptr;
        sqlite3_prepare_v2(db, ("SELECT * FROM \"" + table + "\" ORDER BY rowid").c_str(), -1, &rows, nullptr);
        while (sqlite3_step(rows) == SQLITE_ROW) {
            out << table;
            for (int column = 0; column < sqlite3_column_count(rows); ++column) {
                const auto* bytes = static_cast<const char*>(sqlite3_column_blob(rows, column));
                const std::string value(bytes != nullptr ? bytes : "",
                                        static_cast<std::size_t>(sqlite3_column_bytes(rows, column)));
                const int type = sqlite3_column_type(rows, column);
                out << " | " << type << ':' << (type == SQLITE_BLOB ? store.decode_A(value.c_str()) : value);
            }
            out << '\n';
        }
        sqlite3_finalize(rows);
    }
    sqlite3_close(db);
}

double Seconds(std::chrono::steady_clock::time_point since) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

// The processor time of the whole process so far: a pass whose time runs far
// ahead of it waited on the disk or for a core.
double ProcessorSeconds() {
    timespec now{};
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

void FirstStart(benchmark::State& state) {
    const int mails = static_cast<int>(state.range(0));
    for (auto _ : state) {
        Home home(mails);
        const double processor = ProcessorSeconds();
        const auto started = std::chrono::steady_clock::now();
        const int changes = home.Pass();
        const double seconds = Seconds(started);
        if (changes < mails)
            state.SkipWithError("the first pass did not bring every mail");
        state.counters["mails_per_s"] = mails / seconds;
        state.counters["busy"] = (ProcessorSeconds() - processor) / seconds;
        state.SetIterationTime(seconds);
        if (const char* dump = std::getenv("BENCH_STORE_DUMP"))
            DumpStore(home.store, home.folder.path() / "Data/Sync.4.0.db", std::string(dump) + "." + std::to_string(mails));
    }
}

void LaterStart(benchmark::State& state) {
    const int mails = static_cast<int>(state.range(0));
    for (auto _ : state) {
        Home home(mails);
        home.Pass();
        const auto started = std::chrono::steady_clock::now();
        const int changes = home.Pass();
        const double seconds = Seconds(started);
        if (changes != 0)
            state.SkipWithError("the unchanged pass made changes");
        state.counters["mails_per_s"] = mails / seconds;
        state.SetIterationTime(seconds);
    }
}

// The peer of the first start: the mail folder copied by cp, its mails inserted by sqlite3.
void CopyAndInsert(benchmark::State& state) {
    const int mails = static_cast<int>(state.range(0));
    for (auto _ : state) {
        Home home(mails);
        const fs::path database = home.folder.path() / "peer.db";
        const auto started = std::chrono::steady_clock::now();
        if (!benchpeer::RunQuietly({"cp", "-r", home.mailFolder.string(), (home.folder.path() / "copy").string()}))
            state.SkipWithError("cp failed");
        sqlite3* db = nullptr;
        sqlite3_open(database.c_str(), &db);
        sqlite3_exec(db, "CREATE TABLE mail(id TEXT PRIMARY KEY, folder TEXT, subject TEXT, body BLOB)",
                     nullptr, nullptr, nullptr);
        sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
        sqlite3_stmt* insert = nullptr;
        sqlite3_prepare_v2(db, "INSERT INTO mail VALUES(?1, ?2, ?3, ?4)", -1, &insert, nullptr);
        for (int index = 0; index < mails; ++index) {
            const std::string id = "mail" + std::to_string(index);
            const std::string folder = "Folder " + std::to_string(index % FolderCount);
            const std::string subject = "Mail number " + std::to_string(index);
            const std::string body = MailNumber(static_cast<std::size_t>(index));
            sqlite3_bind_text(insert, 1, id.c_str(), -1, SQLITE_TRANSIENT);
            sqlite3_bind_text(insert, 2, folder.c_str(), -1, SQLITE_TRANSIENT);
            sqlite3_bind_text(insert, 3, subject.c_str(), -1, SQLITE_TRANSIENT);
            sqlite3_bind_blob(insert, 4, body.data(), static_cast<int>(body.size()), SQLITE_TRANSIENT);
            sqlite3_step(insert);
            sqlite3_reset(insert);
        }
        sqlite3_finalize(insert);
        sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
        sqlite3_close(db);
        const double seconds = Seconds(started);
        state.counters["mails_per_s"] = mails / seconds;
        state.SetIterationTime(seconds);
    }
}

// The peer of the later start: both sides listed per folder and matched by id.
void ListAndMatch(benchmark::State& state) {
    const int mails = static_cast<int>(state.range(0));
    for (auto _ : state) {
        Home home(mails);
        home.Pass();
        tvnDB::SuperItemList folders;
        home.store.GetItemList(folders, u"ALL", tvnDB::kDetailFull, tvnItem::kKindFolder);
        const auto started = std::chrono::steady_clock::now();
        std::size_t matched = 0;
        for (const tvnItem::CSuperItem& folder : folders) {
            tvnDB::SuperItemList drive;
            tvnDB::SuperItemList pc;
            home.store.GetItemList(drive, folder.GetId(), tvnDB::kDetailIdentity, tvnItem::kKindMail);
            home.pc.GetItemList(pc, folder.GetId(), tvnDB::kDetailIdentity, tvnItem::kKindMail);
            std::map<std::u16string, const tvnItem::CSuperItem*> byId;
            for (const tvnItem::CSuperItem& item : pc)
                byId[item.GetId()] = &item;
            for (const tvnItem::CSuperItem& item : drive)
                matched += byId.count(item.GetId());
        }
        const double seconds = Seconds(started);
        if (matched < static_cast<std::size_t>(mails))
            state.SkipWithError("the listing did not match every mail");
        state.counters["mails_per_s"] = mails / seconds;
        state.SetIterationTime(seconds);
    }
}

std::vector<int> Sizes() {
    std::vector<int> sizes;
    const char* given = std::getenv("BENCH_MAIL_COUNTS");
    std::istringstream list(given != nullptr ? given : "10000,20000,100000");
    for (std::string item; std::getline(list, item, ',');)
        if (const int size = std::atoi(item.c_str()); size >= FolderCount)
            sizes.push_back(size);
    return sizes;
}

} // namespace

int main(int argc, char** argv) {
    std::vector<std::string> filters;
    std::vector<std::pair<std::string, std::string>> ratios;
    for (const int size : Sizes()) {
        const std::string n = std::to_string(size);
        for (auto [name, function] : {std::pair{"FirstStart", &FirstStart}, std::pair{"CopyAndInsert", &CopyAndInsert},
                                      std::pair{"LaterStart", &LaterStart}, std::pair{"ListAndMatch", &ListAndMatch}}) {
            benchmark::RegisterBenchmark(name, function)
                ->Arg(size)
                ->Iterations(1)
                ->UseManualTime()
                ->Unit(benchmark::kMillisecond);
            filters.push_back(std::string("^") + name + "/" + n + "/");
        }
        ratios.push_back({"FirstStart/" + n + "/iterations:1/manual_time",
                          "CopyAndInsert/" + n + "/iterations:1/manual_time"});
        ratios.push_back({"LaterStart/" + n + "/iterations:1/manual_time",
                          "ListAndMatch/" + n + "/iterations:1/manual_time"});
    }
    const char* rounds = std::getenv("BENCH_ROUNDS");
    return bench::RunInOwnProcesses(argc, argv, filters, ratios, 1, rounds != nullptr ? std::atoi(rounds) : 5);
}
