// The main window's mail list on a store of 100,000 mails, 70,000 of them in
// the inbox (the largest folder), against the floor of any such list: sqlite
// reading the same rows' columns the list shows.
//
// FirstPaint: the list filled from the inbox (sender column, as the main
// window shows received mail) and painted once.
// FullScroll: after the fill, the list scrolled page by page to its end,
// painted after every page.
// Peak memory: the process's peak resident size after the fill, as a counter.
// SortBy/From, /Subject, /Date: the filled list sorted on that column as a
// click on its title sorts it, against SqliteOrderBy of the same rows by the
// same column.
//
// The baseline (the named peer) runs one SELECT of the list's columns over the
// same file through sqlite's own C interface and keeps the texts in a vector.

#include "platform/ui/core/message_queue.h"
#include "platform/ui/gdi/window_surfaces.h"
#include "platform/ui/kits/test_support/kit_frame.h"
#include "platform/ui/mfc/test_support/test_driver.h"
#include "tessaro/items/folder.h"
#include "tessaro/items/mail_item.h"
#include "tessaro/items/super_item.h"
#include "tessaro/store/sqlite_db.h"
#include "tessaro/ui/lists/db_list.h"
#include "tessaro/ui/lists/lists_windows_manager.h"
#include "testing/files/temporary_folder.h"

#include "own_process_runs.h"

#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <sys/resource.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr int mailCount = 100000;
constexpr int inboxCount = 70000;

class Manager : public CListsWindowsManager {
public:
    int OpenItem(tvnItem::CSuperItem*) override { return 0; }
    int OpenItemById(const std::u16string&, int) override { return 0; }
    void RefreshMainWindows(int) override {}
};

std::u16string Text(const std::string& text) {
    return std::u16string(text.begin(), text.end());
}

// One store for the whole run, made before any clock runs.
struct Fixture {
    Fixture() {
        store.SetFilePath(folder.Wide("Sync.4.0.db"));
        store.Open(0x42, u"bench");
        const char16_t* folders[] = {u"inbox", u"archive", u"sent"};
        for (const char16_t* id : folders) {
            tvnItem::CSuperItem item(tvnItem::kKindFolder);
            auto* data = dynamic_cast<tvnItem::CFolder*>(item.GetItem());
            data->SetcId(id);
            data->SetcIdParent(u"ROOT");
            data->SetcNom(id);
            data->SetcItemType(tvnItem::kKindMail);
            store.InsertItem(&item);
        }
        store.SetDefaultFolder(u"inbox", 1);
        store.beginTransaction();
        for (int n = 0; n < mailCount; ++n) {
            tvnItem::CSuperItem item(tvnItem::kKindMail);
            auto* mail = dynamic_cast<tvnItem::CMailItem*>(item.GetItem());
            mail->SetcId(u"m" + Text(std::to_string(n)));
            mail->SetcIdParent(n < inboxCount ? u"inbox" : (n % 2 ? u"archive" : u"sent"));
            mail->SetcState(1);
            mail->SetcRead(n % 7 == 0 ? 2 : 1);
            mail->SetcSubject(u"Subject of mail number " + Text(std::to_string(n)));
            mail->SetcFrom(u"Sender " + Text(std::to_string(n % 300)));
            mail->SetcDateReciep(Time64Value(std::int64_t{1700000000} + n * 60));
            mail->SetcBody(u"A short body of some two hundred characters, as mails in a list never show it.");
            store.InsertItem(&item);
        }
        store.CommitTransaction();
        manager.cDB = &store;
        manager.cDisplay = tvnItem::kKindMail;
    }
    tvn::testfiles::TemporaryFolder folder;
    tvnDB::CSQLLiteDB_v40 store;
    Manager manager;
};

Fixture& Shared() {
    static Fixture fixture;
    return fixture;
}

long PeakResidentKilobytes() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

struct ListWindow {
    ListWindow() {
        list.Create(WS_CHILD | WS_VISIBLE | LVS_REPORT, RECT{0, 0, 700, 600}, &frame, 1002);
        list.Initialize(&Shared().store, nullptr, nullptr, &Shared().manager);
        list.SetItemType(tvnItem::kKindMail);
    }
    platform::testing::TestDriver driver;
    platform::testing::KitFrame frame;
    CDBList list;
};

void FirstPaint(benchmark::State& state) {
    Shared();
    for (auto _ : state) {
        ListWindow window;
        window.list.ShowItems(tvnItem::kKindMail, u"inbox", nullptr, u"", true, 2);
        window.list.SortItems(6, 0);
        window.list.UpdateWindow();
        window.driver.RunUntilIdle();
        platform::ForgetWindowCalls(window.list.GetSafeHwnd());
        if (window.list.GetItemCount() < inboxCount)
            state.SkipWithError("rows missing");
    }
    state.counters["peak_rss_MB"] = static_cast<double>(PeakResidentKilobytes()) / 1024.0;
}

void FullScroll(benchmark::State& state) {
    Shared();
    ListWindow window;
    window.list.ShowItems(tvnItem::kKindMail, u"inbox", nullptr, u"", true, 2);
    window.driver.RunUntilIdle();
    int pages = 0;
    state.counters["rss_after_fill_MB"] = static_cast<double>(PeakResidentKilobytes()) / 1024.0;
    for (auto _ : state) {
        pages = 0;
        const int perPage = std::max(1, window.list.GetCountPerPage());
        for (int row = 0; row < window.list.GetItemCount(); row += perPage) {
            window.list.EnsureVisible(std::min(row + perPage - 1, window.list.GetItemCount() - 1), FALSE);
            window.list.UpdateWindow();
            window.driver.RunUntilIdle();
            // Headless, the layer keeps every drawing call for tests; the program's presenter does not.
            platform::ForgetWindowCalls(window.list.GetSafeHwnd());
            ++pages;
        }
        window.list.EnsureVisible(0, FALSE);
    }
    state.counters["pages"] = pages;
    state.counters["peak_rss_MB"] = static_cast<double>(PeakResidentKilobytes()) / 1024.0;
}

// The list's columns of From, Subject and Date, and the store's.
struct SortColumn {
    int list;
    const char* store;
};
constexpr SortColumn From{4, "fromName"};
constexpr SortColumn Subject{5, "subject"};
constexpr SortColumn Date{6, "dateRecept"};

void SortBy(benchmark::State& state, SortColumn column) {
    Shared();
    ListWindow window;
    window.list.ShowItems(tvnItem::kKindMail, u"inbox", nullptr, u"", true, 2);
    window.driver.RunUntilIdle();
    // Each sort starts from the rows in another column's order.
    const int other = column.list == From.list ? Subject.list : From.list;
    for (auto _ : state) {
        state.PauseTiming();
        window.list.SortItems(other, 0);
        state.ResumeTiming();
        window.list.SortItems(column.list, 1);
    }
    if (window.list.GetItemCount() < inboxCount)
        state.SkipWithError("rows missing");
}

// The peer: the same columns of the same rows through sqlite, texts kept.
void SelectInbox(benchmark::State& state, const std::string& orderBy) {
    Shared().store.Close(0);
    const std::string path = Shared().folder.Narrow("Sync.4.0.db");
    for (auto _ : state) {
        sqlite3* db = nullptr;
        sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
        // The store codes its values: the inbox's parent id as stored is that of the first mail.
        sqlite3_stmt* first = nullptr;
        sqlite3_prepare_v2(db, "SELECT idParent FROM tblMail ORDER BY rowid LIMIT 1", -1, &first, nullptr);
        std::string inbox;
        if (sqlite3_step(first) == SQLITE_ROW)
            inbox.assign(static_cast<const char*>(sqlite3_column_blob(first, 0)),
                         static_cast<std::size_t>(sqlite3_column_bytes(first, 0)));
        sqlite3_finalize(first);
        sqlite3_stmt* statement = nullptr;
        sqlite3_prepare_v2(db,
                           ("SELECT id, read, subject, dateRecept, dateSend, fromName, nbattached FROM tblMail "
                            "WHERE idParent = ?" +
                            orderBy)
                               .c_str(),
                           -1, &statement, nullptr);
        sqlite3_bind_blob(statement, 1, inbox.data(), static_cast<int>(inbox.size()), SQLITE_STATIC);
        std::vector<std::vector<std::string>> rows;
        while (sqlite3_step(statement) == SQLITE_ROW) {
            std::vector<std::string>& row = rows.emplace_back();
            for (int column = 0; column < 7; ++column) {
                const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement, column));
                row.emplace_back(text ? text : "");
            }
        }
        sqlite3_finalize(statement);
        sqlite3_close(db);
        benchmark::DoNotOptimize(rows.size());
        state.counters["rows"] = static_cast<double>(rows.size());
    }
    state.counters["peak_rss_MB"] = static_cast<double>(PeakResidentKilobytes()) / 1024.0;
}

void SqliteSelect(benchmark::State& state) {
    SelectInbox(state, "");
}

void SqliteOrderBy(benchmark::State& state, SortColumn column) {
    SelectInbox(state, std::string(" ORDER BY ") + column.store);
}

BENCHMARK(FirstPaint)->Unit(benchmark::kMillisecond);
BENCHMARK(FullScroll)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(SortBy, From, From)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(SortBy, Subject, Subject)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(SortBy, Date, Date)->Unit(benchmark::kMillisecond);
// The peers close the store: run in one process, they come after the list's runs.
BENCHMARK(SqliteSelect)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(SqliteOrderBy, From, From)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(SqliteOrderBy, Subject, Subject)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(SqliteOrderBy, Date, Date)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    return bench::RunInOwnProcesses(argc, argv,
                                    {"^FirstPaint$", "^FullScroll$", "^SqliteSelect$", "^SortBy/From$",
                                     "^SortBy/Subject$", "^SortBy/Date$", "^SqliteOrderBy/From$",
                                     "^SqliteOrderBy/Subject$", "^SqliteOrderBy/Date$"},
                                    {{"FirstPaint", "SqliteSelect"},
                                     {"SortBy/From", "SqliteOrderBy/From"},
                                     {"SortBy/Subject", "SqliteOrderBy/Subject"},
                                     {"SortBy/Date", "SqliteOrderBy/Date"}});
}
