// The main window's mail list on a store of 100,000 mails, in folders of
// 70,000 (the inbox), 7,000 and 700, against the floor of any such list:
// sqlite reading the same rows' columns the list shows.
//
// FirstPaint/N: a folder of N mails filled into the list (sender column, as the
// main window shows received mail), sorted newest first and painted once: the first screen,
// against SqliteFirstScreen/N, the SELECT of the shown columns of the rows of
// that screen (the folder's newest, as many as the list shows).
// WholeFill/N: the same, and then every row's texts read, against SqliteSelect/N,
// the SELECT of the shown columns of the whole folder.
// FullScroll: after the fill, the list scrolled page by page to its end,
// painted after every page.
// Peak memory: the process's peak resident size after the fill, as a counter.
// SortBy/From, /Subject, /Date: the filled list sorted on that column as a
// click on its title sorts it, against SqliteOrderBy of the same rows by the
// same column.
//
// The peers run their SELECT over the same file through sqlite's own C
// interface and keep the texts in a vector. Each benchmark runs five times in
// a process of its own; the ratios are of the medians, the load printed beside.
// With $BENCH_PAINT_DUMP naming a file, the first screen's drawing calls of each
// folder are written there (the size appended), so that the paints of two builds
// of the list can be compared.

#include "platform/ui/core/message_queue.h"
#include "platform/ui/gdi/draw_call.h"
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
#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr int mailCount = 100000;
constexpr int inboxCount = 70000;
// The folders the first screen is measured on, by their number of mails.
struct SizedFolder {
    int mails;
    const char16_t* id;
};
constexpr SizedFolder sizedFolders[] = {{700, u"sent"}, {7000, u"archive"}, {inboxCount, u"inbox"}};
// The rows a list of the benchmark's height shows.
constexpr int screenRows = 36;

const char16_t* FolderOf(int mails) {
    for (const SizedFolder& folder : sizedFolders)
        if (folder.mails == mails)
            return folder.id;
    return u"inbox";
}

// Mail n's folder: the first 70,000 in the inbox, 7,000 in the archive, 700 sent, the rest old.
const char16_t* FolderOfMail(int n) {
    int first = 0;
    for (const SizedFolder& folder : {sizedFolders[2], sizedFolders[1], sizedFolders[0]}) {
        if (n < first + folder.mails)
            return folder.id;
        first += folder.mails;
    }
    return u"old";
}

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
        const char16_t* folders[] = {u"inbox", u"archive", u"sent", u"old"};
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
            mail->SetcIdParent(FolderOfMail(n));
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
        for (const SizedFolder& sized : sizedFolders)
            storedFolderIds[sized.id] = store.Encode(std::u16string(sized.id));
    }
    // Each folder's id as the store keeps it, for the peers (which close the store).
    std::map<std::u16string, std::string> storedFolderIds;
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

// The list filled from a folder, sorted newest first as the main window shows mail, and painted.
void ShowFolder(ListWindow& window, int mails) {
    window.list.ShowItems(tvnItem::kKindMail, FolderOf(mails), nullptr, u"", true, 2);
    window.list.SortItems(6, 0);
    window.list.UpdateWindow();
    window.driver.RunUntilIdle();
}

// Each call with what it drew where and how, one a line.
void DumpPaint(HWND list, const std::string& path) {
    std::ofstream out(path);
    for (const platform::DrawCall& call : *platform::RecordedWindowCalls(list)) {
        out << call.function << ' ' << call.rect.left << ',' << call.rect.top << ',' << call.rect.right << ','
            << call.rect.bottom << " colour " << call.color << " fill " << call.fill << " background "
            << call.background << " flags " << call.flags << " font " << call.font.lfWeight << '/'
            << static_cast<int>(call.font.lfStrikeOut) << " clip";
        for (const RECT& clip : call.clip)
            out << ' ' << clip.left << ',' << clip.top << ',' << clip.right << ',' << clip.bottom;
        out << " text ";
        for (const char16_t c : call.text)
            out << (c < 128 ? static_cast<char>(c) : '?');
        out << '\n';
    }
}

void Fill(benchmark::State& state, bool whole) {
    Shared();
    const int mails = static_cast<int>(state.range(0));
    for (auto _ : state) {
        // The list is there before its folder is chosen, and stays after.
        state.PauseTiming();
        auto window = std::make_unique<ListWindow>();
        state.ResumeTiming();
        ShowFolder(*window, mails);
        if (whole)
            window->list.ReadAllTexts();
        state.PauseTiming();
        if (const char* dump = std::getenv("BENCH_PAINT_DUMP"); dump && !whole)
            DumpPaint(window->list.GetSafeHwnd(), std::string(dump) + "." + std::to_string(mails));
        platform::ForgetWindowCalls(window->list.GetSafeHwnd());
        if (window->list.GetRowCount() != mails)
            state.SkipWithError("rows missing");
        window.reset();
        state.ResumeTiming();
    }
    state.counters["peak_rss_MB"] = static_cast<double>(PeakResidentKilobytes()) / 1024.0;
}

void FirstPaint(benchmark::State& state) {
    Fill(state, false);
}

void WholeFill(benchmark::State& state) {
    Fill(state, true);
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
void SelectFolder(benchmark::State& state, const std::u16string& folderId, const std::string& tail) {
    Shared().store.Close(0);
    const std::string path = Shared().folder.Narrow("Sync.4.0.db");
    // The store codes its values: the folder's id as its mails keep it.
    const std::string parent = Shared().storedFolderIds.at(folderId);
    for (auto _ : state) {
        sqlite3* db = nullptr;
        sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
        sqlite3_stmt* statement = nullptr;
        sqlite3_prepare_v2(db,
                           ("SELECT id, read, subject, dateRecept, dateSend, fromName, nbattached FROM tblMail "
                            "WHERE idParent = ?" +
                            tail)
                               .c_str(),
                           -1, &statement, nullptr);
        // Bound as the store binds its values, with their ending zero.
        sqlite3_bind_blob(statement, 1, parent.c_str(), static_cast<int>(parent.size() + 1), SQLITE_STATIC);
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
    SelectFolder(state, FolderOf(static_cast<int>(state.range(0))), "");
}

void SqliteFirstScreen(benchmark::State& state) {
    SelectFolder(state, FolderOf(static_cast<int>(state.range(0))),
                 " ORDER BY dateRecept DESC LIMIT " + std::to_string(screenRows));
}

void SqliteOrderBy(benchmark::State& state, SortColumn column) {
    SelectFolder(state, u"inbox", std::string(" ORDER BY ") + column.store);
}

void SizedFolders(benchmark::internal::Benchmark* benchmark) {
    for (const SizedFolder& folder : sizedFolders)
        benchmark->Arg(folder.mails);
    benchmark->Unit(benchmark::kMillisecond);
}

BENCHMARK(FirstPaint)->Apply(SizedFolders);
BENCHMARK(WholeFill)->Apply(SizedFolders);
BENCHMARK(FullScroll)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(SortBy, From, From)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(SortBy, Subject, Subject)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(SortBy, Date, Date)->Unit(benchmark::kMillisecond);
// The peers close the store: run in one process, they come after the list's runs.
BENCHMARK(SqliteFirstScreen)->Apply(SizedFolders);
BENCHMARK(SqliteSelect)->Apply(SizedFolders);
BENCHMARK_CAPTURE(SqliteOrderBy, From, From)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(SqliteOrderBy, Subject, Subject)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(SqliteOrderBy, Date, Date)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    std::vector<std::string> filters{"^FullScroll$",  "^SortBy/From$",        "^SortBy/Subject$",
                                     "^SortBy/Date$", "^SqliteOrderBy/From$", "^SqliteOrderBy/Subject$",
                                     "^SqliteOrderBy/Date$"};
    std::vector<std::pair<std::string, std::string>> ratios;
    for (const SizedFolder& folder : sizedFolders) {
        const std::string size = std::to_string(folder.mails);
        for (const char* name : {"FirstPaint/", "WholeFill/", "SqliteFirstScreen/", "SqliteSelect/"})
            filters.push_back("^" + std::string(name) + size + "$");
        ratios.emplace_back("FirstPaint/" + size, "SqliteFirstScreen/" + size);
        ratios.emplace_back("WholeFill/" + size, "SqliteSelect/" + size);
    }
    for (const char* column : {"From", "Subject", "Date"})
        ratios.emplace_back(std::string("SortBy/") + column, std::string("SqliteOrderBy/") + column);
    return bench::RunInOwnProcesses(argc, argv, filters, ratios, 5);
}
