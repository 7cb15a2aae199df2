// The item store against plain sqlite.
//
// InsertAndList: 10,000 mails with 20 KB bodies, 1,000 of them with one 20 KB
// attachment, written in one transaction and listed back in full. The
// baseline writes the same coded bytes (coded once, before the clock runs)
// into the same two tables through one prepared statement each, with the
// enciphered attachment bytes in a blob column, and reads every column back:
// what remains is the store's own work (coding, the deposit's files, the
// item model, the lists of dependents). A second baseline codes and decodes
// inside the clock, as any writer and reader of this file format must: the
// store's ratio to it is its own logic alone (deposit, items, lists). A third
// also keeps every decoded value until the end, as a list handed to its caller
// holds them: with 10,000 bodies that is 400 MB of fresh memory, a cost of any
// reader that returns what it read, not of the store's logic.
//
// LookupById: one mail found by id among n stored mails; with the id index
// the time stays flat as n grows.
//
// Each benchmark runs in a process of its own and the ratios are printed at
// the end.

#include "tessaro/items/mail_item.h"
#include "tessaro/items/super_item.h"
#include "tessaro/store/sqlite_db.h"
#include "tessaro/toolbox/crypto/aes_crypto_engine.h"
#include "testing/files/temporary_folder.h"

#include "own_process_runs.h"

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <chrono>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace tvnItem;

constexpr int mailCount = 10000;
constexpr int attachmentEvery = 10;
constexpr std::size_t bodySize = 20 * 1024;

std::u16string Id(int number) {
    return u"mail-" + std::u16string(std::to_string(number).begin(),
                                     std::to_string(number).end());
}

std::u16string Body(int number) {
    std::u16string body(bodySize, u'a');
    for (std::size_t index = 0; index < bodySize; ++index)
        body[index] = static_cast<char16_t>(u'a' + (index * 7 + number) % 26);
    return body;
}

CSuperItem Mail(int number, bool attachment) {
    CSuperItem wrapper(kKindMail);
    auto* mail = dynamic_cast<CMailItem*>(wrapper.GetItem());
    mail->SetcId(Id(number));
    mail->SetcIdParent(u"inbox");
    mail->SetcState(1);
    mail->SetcSubject(u"Subject " + Id(number));
    mail->SetcFrom(u"Sender");
    mail->SetcFromAdress(u"sender@example.org");
    mail->SetcBody(Body(number));
    if (attachment) {
        CAttachedItem item;
        item.SetcId(u"a");
        item.SetcIdParent(Id(number));
        item.SetcName(u"file.bin");
        const std::string bytes(bodySize, 'z');
        item.SetcRawData(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
        mail->AddcAttachedFiles(item);
    }
    return wrapper;
}

void ItemStore(benchmark::State& state) {
    std::vector<CSuperItem> mails;
    for (int number = 0; number < mailCount; ++number)
        mails.push_back(Mail(number, number % attachmentEvery == 0));
    using Ms = std::chrono::duration<double, std::milli>;
    for (auto _ : state) {
        auto folder = std::make_unique<tvn::testfiles::TemporaryFolder>();
        const auto begun = std::chrono::steady_clock::now();
        tvnDB::CSQLLiteDB_v40 store;
        store.SetFilePath(folder->Wide("Sync.4.0.db"));
        store.Open(0x42, u"secret");
        const auto started = std::chrono::steady_clock::now();
        store.beginTransaction();
        for (CSuperItem& mail : mails)
            store.InsertItem(&mail);
        const auto inserted = std::chrono::steady_clock::now();
        store.CommitTransaction();
        const auto written = std::chrono::steady_clock::now();
        tvnDB::SuperItemList list;
        store.GetMailList(list, u"inbox", 1);
        benchmark::DoNotOptimize(list.size());
        const auto listed = std::chrono::steady_clock::now();
        list.clear();
        const auto freed = std::chrono::steady_clock::now();
        store.Close(0);
        const auto closed = std::chrono::steady_clock::now();
        folder.reset();
        const auto removed = std::chrono::steady_clock::now();
        state.SetIterationTime(std::chrono::duration<double>(closed - begun).count());
        state.counters["open_ms"] = Ms(started - begun).count();
        state.counters["insert_ms"] = Ms(written - started).count();
        state.counters["commit_ms"] = Ms(written - inserted).count();
        state.counters["list_ms"] = Ms(listed - written).count();
        state.counters["free_ms"] = Ms(freed - listed).count();
        state.counters["close_ms"] = Ms(closed - freed).count();
        state.counters["rm_ms"] = Ms(removed - closed).count();
    }
    state.SetItemsProcessed(state.iterations() * mailCount);
}

struct CodedMail {
    std::vector<std::string> texts;
    std::string attachmentRow[3];
    std::string attachmentCipher;
};

// The coded bytes of one mail, as the store's coding gives them.
CodedMail CodeMail(tvnDB::CSQLLiteDB_v40& coder, tvnFeature::CAESCryptoEngine& engine,
                   int number, const std::u16string& body) {
    CodedMail each;
    each.texts = {coder.Encode(Id(number)), coder.Encode(std::u16string(u"inbox")),
                  coder.Encode(u"Subject " + Id(number)),
                  coder.Encode(std::u16string(u"Sender")), coder.Encode(std::u16string()),
                  coder.Encode(body),
                  coder.Encode(std::u16string(u"sender@example.org")),
                  coder.Encode(std::u16string())};
    if (number % attachmentEvery != 0)
        return each;
    each.attachmentRow[0] = coder.Encode(std::u16string(u"a"));
    each.attachmentRow[1] = coder.Encode(std::u16string(u"file.bin"));
    const std::string bytes(bodySize, 'z');
    DWORD length = 0;
    engine.EncodeAES(bytes, nullptr, length);
    each.attachmentCipher.resize(length);
    engine.EncodeAES(bytes, reinterpret_cast<unsigned char*>(each.attachmentCipher.data()),
                     length);
    return each;
}

void BindText(sqlite3_stmt* statement, int position, const std::string& value) {
    sqlite3_bind_blob(statement, position, value.c_str(), static_cast<int>(value.size() + 1),
                      SQLITE_STATIC);
}

enum class Coding { BeforeTheClock, InTheClock, InTheClockKept };

// What a reader keeps of the rows: every decoded text and content.
struct KeptValues {
    std::vector<std::u16string> texts;
    std::vector<std::string> contents;
};

// Reading back means decoding what was coded: texts end with their NUL,
// the attachment's content is the enciphered blob.
std::size_t DecodedSize(tvnDB::CSQLLiteDB_v40& coder, tvnFeature::CAESCryptoEngine& engine,
                        sqlite3_stmt* select, int column, const std::string& value,
                        KeptValues* kept) {
    if (sqlite3_column_count(select) == 8 && column == 7) {
        std::string clear;
        engine.DecodeAES(reinterpret_cast<const unsigned char*>(value.data()),
                         static_cast<DWORD>(value.size()), clear);
        const std::size_t size = clear.size();
        if (kept)
            kept->contents.push_back(std::move(clear));
        return size;
    }
    if (value.empty() || value.back() != '\0')
        return value.size();
    std::u16string text = coder.decode(value.c_str());
    const std::size_t size = text.size();
    if (kept)
        kept->texts.push_back(std::move(text));
    return size;
}

// Plain sqlite writing the coded mails into the store's two tables through
// one prepared statement each, then reading every column back. Coded in the
// clock, the values are coded as they are written and decoded as they are
// read, as any writer and reader of this file format must; otherwise they
// were coded before the clock ran and are read back as they are.
void PlainSqliteRun(benchmark::State& state, Coding coding) {
    const bool codeInClock = coding != Coding::BeforeTheClock;
    tvn::testfiles::TemporaryFolder codingFolder;
    tvnDB::CSQLLiteDB_v40 coder;
    coder.SetFilePath(codingFolder.Wide("coder.db"));
    coder.Open(0x42, u"secret");
    tvnFeature::CAESCryptoEngine engine;
    engine.SetcKey(std::string("0123456789ABCDEF"));
    std::vector<std::u16string> bodies;
    std::vector<CodedMail> coded;
    for (int number = 0; number < mailCount; ++number) {
        if (codeInClock)
            bodies.push_back(Body(number));
        else
            coded.push_back(CodeMail(coder, engine, number, Body(number)));
    }
    for (auto _ : state) {
        auto folder = std::make_unique<tvn::testfiles::TemporaryFolder>();
        const auto begun = std::chrono::steady_clock::now();
        KeptValues kept;
        sqlite3* db = nullptr;
        sqlite3_open(folder->Narrow("plain.db").c_str(), &db);
        sqlite3_exec(db,
                     "CREATE TABLE tblMail (id, state, dateModif, idParent, read, subject, "
                     "dateRecept, dateSend, fromName, nbattached, internetid, body, fromAdress, "
                     "importance, relayState, HTMLbody);"
                     "CREATE TABLE tblAttachments (id, state, idParent, displayName, name, size, "
                     "truesize, data);"
                     "BEGIN;",
                     nullptr, nullptr, nullptr);
        sqlite3_stmt* mailInsert = nullptr;
        sqlite3_prepare_v2(db,
                           "INSERT INTO tblMail VALUES (?, 1, 0, ?, 0, ?, 0, 0, ?, 0, ?, ?, ?, 0, "
                           "0, ?)",
                           -1, &mailInsert, nullptr);
        sqlite3_stmt* attachmentInsert = nullptr;
        sqlite3_prepare_v2(db, "INSERT INTO tblAttachments VALUES (?, 1, ?, ?, ?, 20480, 20480, ?)",
                           -1, &attachmentInsert, nullptr);
        for (int number = 0; number < mailCount; ++number) {
            CodedMail codedNow;
            if (codeInClock)
                codedNow = CodeMail(coder, engine, number, bodies[number]);
            const CodedMail& each = codeInClock ? codedNow : coded[number];
            for (int index = 0; index < 8; ++index)
                BindText(mailInsert, index + 1, each.texts[index]);
            sqlite3_step(mailInsert);
            sqlite3_reset(mailInsert);
            if (each.attachmentCipher.empty())
                continue;
            BindText(attachmentInsert, 1, each.attachmentRow[0]);
            BindText(attachmentInsert, 2, each.texts[0]);
            BindText(attachmentInsert, 3, each.attachmentRow[1]);
            BindText(attachmentInsert, 4, each.attachmentRow[1]);
            sqlite3_bind_blob(attachmentInsert, 5, each.attachmentCipher.data(),
                              static_cast<int>(each.attachmentCipher.size()), SQLITE_STATIC);
            sqlite3_step(attachmentInsert);
            sqlite3_reset(attachmentInsert);
        }
        sqlite3_finalize(mailInsert);
        sqlite3_finalize(attachmentInsert);
        sqlite3_exec(db, "COMMIT;", nullptr, nullptr, nullptr);
        const auto written = std::chrono::steady_clock::now();
        std::size_t bytes = 0;
        for (const char* query : {"SELECT * FROM tblMail", "SELECT * FROM tblAttachments"}) {
            sqlite3_stmt* select = nullptr;
            sqlite3_prepare_v2(db, query, -1, &select, nullptr);
            while (sqlite3_step(select) == SQLITE_ROW) {
                for (int column = 0; column < sqlite3_column_count(select); ++column) {
                    const auto* blob = static_cast<const char*>(sqlite3_column_blob(select, column));
                    const std::string value(blob ? blob : "",
                                            static_cast<std::size_t>(
                                                sqlite3_column_bytes(select, column)));
                    bytes += codeInClock
                                 ? DecodedSize(coder, engine, select, column, value,
                                               coding == Coding::InTheClockKept ? &kept : nullptr)
                                 : value.size();
                }
            }
            sqlite3_finalize(select);
        }
        benchmark::DoNotOptimize(bytes);
        const auto listed = std::chrono::steady_clock::now();
        kept = {};
        sqlite3_close(db);
        const auto closed = std::chrono::steady_clock::now();
        folder.reset();
        const auto removed = std::chrono::steady_clock::now();
        state.SetIterationTime(std::chrono::duration<double>(closed - begun).count());
        using Ms = std::chrono::duration<double, std::milli>;
        state.counters["insert_ms"] = Ms(written - begun).count();
        state.counters["list_ms"] = Ms(listed - written).count();
        state.counters["rm_ms"] = Ms(removed - closed).count();
    }
    state.SetItemsProcessed(state.iterations() * mailCount);
}

void PlainSqlite(benchmark::State& state) {
    PlainSqliteRun(state, Coding::BeforeTheClock);
}

void PlainSqliteCodingInClock(benchmark::State& state) {
    PlainSqliteRun(state, Coding::InTheClock);
}

void PlainSqliteCodingInClockKeepingValues(benchmark::State& state) {
    PlainSqliteRun(state, Coding::InTheClockKept);
}

// One store per size, filled once.
tvnDB::CSQLLiteDB_v40& FilledStore(int count) {
    static std::map<int, std::pair<std::unique_ptr<tvn::testfiles::TemporaryFolder>,
                                   std::unique_ptr<tvnDB::CSQLLiteDB_v40>>>
        stores;
    auto& entry = stores[count];
    if (entry.second)
        return *entry.second;
    entry.first = std::make_unique<tvn::testfiles::TemporaryFolder>();
    entry.second = std::make_unique<tvnDB::CSQLLiteDB_v40>();
    entry.second->SetFilePath(entry.first->Wide("Sync.4.0.db"));
    entry.second->Open(0x42, u"secret");
    entry.second->beginTransaction();
    for (int number = 0; number < count; ++number) {
        CSuperItem wrapper(kKindMail);
        wrapper.SetcId(Id(number));
        wrapper.SetcIdParent(u"inbox");
        entry.second->InsertItem(&wrapper);
    }
    entry.second->CommitTransaction();
    return *entry.second;
}

void LookupById(benchmark::State& state) {
    const int count = static_cast<int>(state.range(0));
    tvnDB::CSQLLiteDB_v40& store = FilledStore(count);
    int number = 0;
    for (auto _ : state) {
        CSuperItem found(kKindMail);
        int outcome = 0;
        store.SearchItem(Id(number), &found, &outcome, 2);
        benchmark::DoNotOptimize(outcome);
        number = (number + 7919) % count;
    }
}

// Timed from opening to closing: making and removing the temporary folder
// (for the store, a thousand blob files) is the harness's work, shown as rm_ms.
BENCHMARK(ItemStore)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(PlainSqlite)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(PlainSqliteCodingInClock)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(PlainSqliteCodingInClockKeepingValues)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(LookupById)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMicrosecond);

} // namespace

// Each in its own process: a peer run after another reuses the heap the other
// freed and looks faster than it is.
int main(int argc, char** argv) {
    const std::string manual = "/iterations:1/manual_time";
    return bench::RunInOwnProcesses(
        argc, argv,
        {"^ItemStore/", "^PlainSqlite/", "^PlainSqliteCodingInClock/",
         "^PlainSqliteCodingInClockKeepingValues/", "^LookupById/"},
        {{"ItemStore" + manual, "PlainSqliteCodingInClockKeepingValues" + manual},
         {"ItemStore" + manual, "PlainSqliteCodingInClock" + manual},
         {"ItemStore" + manual, "PlainSqlite" + manual},
         {"LookupById/100000", "LookupById/10000"},
         {"LookupById/100000", "LookupById/1000"}});
}
