#include "tessaro/store/sqlite_db.h"
#include "tessaro/store/store_trace.h"

#include "platform/files/replacing_file.h"
#include "platform/places/places.h"
#include "tessaro/datasources/data_source.h"
#include "tessaro/store/file_deposit.h"
#include "tessaro/store/sqlite_statement.h"
#include "tessaro/store/store_columns.h"
#include "tessaro/toolbox/base64.h"
#include "tessaro/toolbox/binary_for_sql.h"
#include "tessaro/toolbox/conversions.h"
#include "tessaro/toolbox/crypto/digests.h"
#include "tessaro/toolbox/file_helpers.h"
#include "tessaro/toolbox/pump_messages.h"
#include "tessaro/toolbox/trace_log.h"

#include <sqlite3.h>

#include <chrono>
#include <algorithm>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <future>
#include <thread>
#include <vector>

namespace tvnDB {

namespace {


constexpr int closeAttempts = 11;
constexpr auto closeRetryPause = std::chrono::milliseconds(300);

// How long the check at open may read: a store of gigabytes is not read whole
// at every start, and what could not be checked in time is used as before.
constexpr auto openCheckBudget = std::chrono::seconds(3);

constexpr DWORD checkPassword = 1;
constexpr DWORD createStore = 2;

// Any ten characters serve: each store keeps its own coding key.
constexpr const char* codingKeyConstant = "TvnStoreK4";
constexpr std::size_t codingRecipeLimit = 999;

// The tables in the order of creation, with the column lists the writers and
// readers use.
const std::pair<const char*, const char*> schema[] = {
    {"tblMail", columns::mail},
    {"tblPost", columns::mail},
    {"tblAttachments", columns::attachment},
    {"tblTo", columns::dest},
    {"tblData", "info"},
    {"tblFolder", columns::folder},
    {"tblFile", columns::file},
    {"tblNotes", columns::notes},
    {"tblBookMark", columns::bookmark},
    {"tblContact", columns::contact},
    {"tblCalendar", columns::calendar},
    {"tblTask", columns::task},
    {"tblDistributionListList", columns::distributionList},
    {"tblDefaultFolders", "id, name"},
    {"tblPOPAccount", "name, serveradress, serverport, sslflag, username, password, inboxname, "
                      "inboxid, leaveonserver, removeaftertrash, removeafterxday"},
    {"tblIdList", "id"},
    {"tblSms", columns::sms},
};

// The tables whose rows are looked up by id and by parent id.
const char* const itemTables[] = {
    "tblMail", "tblPost",     "tblAttachments", "tblTo",   "tblFolder",
    "tblFile", "tblNotes",    "tblBookMark",    "tblContact", "tblCalendar",
    "tblTask", "tblDistributionListList", "tblSms",
};

const char* DefaultFolderKey(int number) {
    switch (number) {
    case 1: return "DEFAULT_INBOX";
    case 2: return "DEFAULT_DRAFT";
    case 3: return "DEFAULT_TRASH";
    case 4: return "DEFAULT_OUTBOX";
    case 5: return "DEFAULT_SENT";
    case 6: return "DEFAULT_NOTE";
    case 7: return "DEFAULT_TASK";
    case 8: return "DEFAULT_CALENDAR";
    case 9: return "DEFAULT_CONTACT";
    case 10: return "DEFAULT_ROOTNAME";
    case 11: return "DEFAULT_BOOKMARK";
    case 12: return "DEFAULT_MYDOC";
    case 18: return "DEFAULT_POST";
    case 100: return "DEFAULT_CCHECKKEY";
    case 101: return "DEFAULT_CSTORABLEKEY";
    default: return nullptr;
    }
}

std::string AnsiBytes(const std::u16string& text) {
    std::string bytes;
    WStringToString(text, bytes, 0);
    return bytes;
}

std::u16string FromAnsi(const std::string& bytes) {
    std::u16string text;
    StringToWString(bytes, text, 0);
    return text;
}

std::string LowerHex(std::uint64_t value) {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%llx", static_cast<unsigned long long>(value));
    return buffer;
}

// The deposit folder: the store path cut before its last "." plus ".deposit\".
std::u16string DepositFolder(const std::u16string& storePath) {
    const auto dot = storePath.rfind(u'.');
    return storePath.substr(0, dot) + u".deposit\\";
}

// The deposit is named after the store without its extension, so a store
// whose name differs only after that dot (or one named by a dot in a folder
// name) keeps its blobs in the same folder: this store's rows do not name
// them all then.
bool DepositMayBeShared(const std::u16string& storePath) {
    namespace fs = std::filesystem;
    const fs::path store = platform::ToLinuxPath(storePath);
    const std::string name = store.filename().string();
    const auto dot = name.rfind('.');
    if (dot == std::string::npos || dot == 0)
        return true;
    const std::string stem = name.substr(0, dot + 1);
    std::error_code error;
    fs::directory_iterator entries(store.parent_path(), error);
    if (error)
        return true;
    for (auto entry = entries; entry != fs::directory_iterator(); entry.increment(error)) {
        if (error)
            return true;
        const std::string other = entry->path().filename().string();
        if (other.compare(0, stem.size(), stem) != 0)
            continue;
        if (other != name && other != name + "-journal" && other != name + "-wal" &&
            other != name + "-shm" && other != stem + "deposit")
            return true;
    }
    return false;
}

} // namespace

const std::u16string& StoreDefaultPassword() {
    static const std::u16string password = [] {
        std::u16string text;
        Utf8ToWString(TESSARO_STORE_DEFAULT_PASSWORD, text);
        return text;
    }();
    return password;
}

// ---- RefreshProgress ------------------------------------------------------

void RefreshProgress::Reset() { PumpMessages(); }
void RefreshProgress::Begin() { PumpMessages(); }
void RefreshProgress::SetMax(LONGLONG) {}
void RefreshProgress::IncrementBar() { PumpMessages(); }
bool RefreshProgress::IsCancelled() { return false; }
bool RefreshProgress::ShouldContinue() { return true; }
void RefreshProgress::RefreshDisplay() { PumpMessages(); }
void RefreshProgress::PleaseWait() {}
void RefreshProgress::SetTitle(std::u16string) {}
bool RefreshProgress::Stop() {
    PumpMessages();
    return true;
}

// ---- Statements -----------------------------------------------------------

sqlite3_stmt* CSQLLiteDB_v40::AcquireStatement(const std::string& text, int& result) {
    result = SQLITE_OK;
    const auto idle = idleStatements_.find(text);
    if (idle != idleStatements_.end()) {
        sqlite3_stmt* statement = idle->second;
        idleStatements_.erase(idle);
        return statement;
    }
    sqlite3_stmt* statement = nullptr;
    result = sqlite3_prepare_v2(connection_, text.c_str(), -1, &statement, nullptr);
    if (result == SQLITE_OK)
        return statement;
    sqlite3_finalize(statement);
    return nullptr;
}

void CSQLLiteDB_v40::ReleaseStatement(const std::string& text, sqlite3_stmt* statement) {
    sqlite3_reset(statement);
    sqlite3_clear_bindings(statement);
    // Transaction control gains nothing from reuse and a kept COMMIT would
    // only hold memory.
    if (!connection_ || text.rfind("CREATE", 0) == 0 || text == "VACUUM;") {
        sqlite3_finalize(statement);
        return;
    }
    idleStatements_.emplace(text, statement);
}

void CSQLLiteDB_v40::FinalizeStatements() {
    for (auto& [text, statement] : idleStatements_)
        sqlite3_finalize(statement);
    idleStatements_.clear();
}

CSQLLiteDB_v40::Statement::Statement(CSQLLiteDB_v40& store, std::string text)
    : store_(store), text_(std::move(text)) {
    if (!store_.connection_) {
        result_ = StoreNotOpen;
        return;
    }
    statement_ = store_.AcquireStatement(text_, result_);
}

CSQLLiteDB_v40::Statement::~Statement() {
    if (statement_)
        store_.ReleaseStatement(text_, statement_);
}

int CSQLLiteDB_v40::Statement::Bind(const std::vector<std::string>& parameters) {
    for (std::size_t index = 0; result_ == SQLITE_OK && index < parameters.size(); ++index)
        result_ = BindText(statement_, static_cast<int>(index + 1), parameters[index]);
    return result_;
}

int CSQLLiteDB_v40::Statement::BindValues(const std::vector<RowValue>& values) {
    for (std::size_t index = 0; result_ == SQLITE_OK && index < values.size(); ++index)
        result_ = values[index].Bind(statement_, static_cast<int>(index + 1));
    return result_;
}

int CSQLLiteDB_v40::Statement::Step() {
    return StepBounded(statement_);
}

// ---- Coding ---------------------------------------------------------------

namespace {

// Working buffers of the coding, kept per thread and grown as needed: bodies
// run to megabytes, and a fresh zero-filled buffer for every value cost more
// than the coding itself.
enum ScratchUse { ClearScratch, CipherScratch, EscapedScratch };

unsigned char* Scratch(ScratchUse use, std::size_t size) {
    thread_local std::vector<unsigned char> buffers[3];
    std::vector<unsigned char>& buffer = buffers[use];
    if (buffer.size() < size)
        buffer.resize(size);
    return buffer.data();
}

} // namespace

std::string CSQLLiteDB_v40::Encode(const std::u16string& text) {
    if (text.empty())
        return {};
    // Bodies run to megabytes and are mostly ASCII, which converts by copy.
    if (!std::all_of(text.begin(), text.end(), [](char16_t unit) { return unit < 0x80; })) {
        std::string utf8;
        WStringToUtf8(text, utf8);
        return Encode(utf8);
    }
    unsigned char* bytes = Scratch(ClearScratch, text.size());
    std::transform(text.begin(), text.end(), bytes,
                   [](char16_t unit) { return static_cast<unsigned char>(unit); });
    return EncodeBytes(bytes, text.size());
}

std::string CSQLLiteDB_v40::Encode(const std::string& bytes) {
    if (bytes.empty())
        return {};
    return EncodeBytes(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
}

std::string CSQLLiteDB_v40::EncodeBytes(const unsigned char* clear, std::size_t size) {
    DWORD cipherLength = 0;
    engine_.Encode(clear, static_cast<DWORD>(size), nullptr, cipherLength);
    unsigned char* cipher = Scratch(CipherScratch, cipherLength);
    if (engine_.Encode(clear, static_cast<DWORD>(size), cipher, cipherLength) != 0)
        return {};
    unsigned char* escaped = Scratch(EscapedScratch, 2 * std::size_t{cipherLength} + 2);
    const int length = EncodeBinaryForSql(cipher, cipherLength, escaped);
    return std::string(reinterpret_cast<const char*>(escaped), static_cast<std::size_t>(length));
}

std::string_view CSQLLiteDB_v40::DecodeToScratch(std::string_view coded) {
    if (coded.empty())
        return {};
    ++decodedTexts_;
    unsigned char* cipher = Scratch(CipherScratch, coded.size() + 1);
    std::memcpy(cipher, coded.data(), coded.size());
    cipher[coded.size()] = 0;
    const int length = DecodeBinaryFromSql(cipher, cipher);
    if (length < 5 || (length - 4) % 16 != 0)
        return {};
    DWORD clearLength = 0;
    unsigned char* clear = Scratch(ClearScratch, static_cast<std::size_t>(length));
    if (engine_.Decode(cipher, static_cast<DWORD>(length), clear, clearLength) != 0)
        return {};
    return {reinterpret_cast<const char*>(clear),
            std::min<std::size_t>(clearLength, static_cast<std::size_t>(length))};
}

std::string CSQLLiteDB_v40::decode_A(const std::string& coded) {
    return std::string(DecodeToScratch(coded));
}

std::u16string CSQLLiteDB_v40::decode(std::string_view coded) {
    // Widened straight from the scratch buffer: bodies run to megabytes.
    const std::string_view bytes = DecodeToScratch(coded);
    std::u16string text;
    if (!std::all_of(bytes.begin(), bytes.end(),
                     [](char byte) { return static_cast<unsigned char>(byte) < 0x80; })) {
        Utf8ToWString(std::string(bytes), text);
        return text;
    }
    // Widened as it is copied: a zero-filled text written over afterwards
    // touched every fresh page twice.
    text.assign(bytes.begin(), bytes.end());
    return text;
}

std::string CSQLLiteDB_v40::Encode_A(int value) {
    return std::to_string(value);
}

std::string CSQLLiteDB_v40::Encode_A(std::uint64_t value) {
    // Written as the signed 64-bit value of the same bits: sqlite keeps
    // integers as signed 64 bits, and a decimal beyond that range would be
    // stored as a floating-point number and lose its low digits.
    return std::to_string(static_cast<std::int64_t>(value));
}

// ---- Life cycle -----------------------------------------------------------

CSQLLiteDB_v40::CSQLLiteDB_v40() {
    kind = kSourceKindOwnStore;
}

CSQLLiteDB_v40::~CSQLLiteDB_v40() {
    if (isOpen())
        Close(2);
    if (connection_)
        closeDB();
}

int CSQLLiteDB_v40::Open(DWORD flags, std::u16string password) {
    if (password.empty())
        password = StoreDefaultPassword();
    int result = OpenCheckParam(flags, password);
    if (filePath_.empty() || password.empty())
        result = StoreBadArgument;
    if (result != 0)
        return Failed(result);

    std::u16string folder = ExtractFolderPath(filePath_, u"\\");
    if (folder == filePath_)
        folder = ExtractFolderPath(filePath_, u"/");
    if (!folder.empty() && folder != filePath_)
        CreatePathW(folder);
    const bool create = (flags & createStore) != 0;
    if (create && doesExist())
        result = deleteDB();
    if (result == 0)
        result = openDB(create);
    // A new store is made in one transaction: one wait for the disk instead
    // of one per table, key and index, and no half-made store after a failure.
    bool making = false;
    if (result == 0 && create) {
        result = ExecuteRequest("BEGIN TRANSACTION;");
        making = result == 0;
    }
    if (result == 0 && create)
        result = createDB();
    if (result == 0)
        open_ = true;
    SetPasswordKey(password);
    if (result == 0 && create) {
        MakeCodingKey(password);
        result = SetPassword(password);
    }
    if (result == 0 && create)
        AddLookupIndexes();
    if (making) {
        if (result == 0)
            result = ExecuteRequest("COMMIT;");
        else
            ExecuteRequest("ROLLBACK;");
    }
    if (result == 0 && create)
        result = PlaceBuiltStore();
    if (result == 0 && !create)
        result = CheckStoreAtOpen();
    if (result == 0 && !create)
        result = ReadCodingKey();
    if (result == 0 && (flags & checkPassword) != 0 && !isPasswordValid(password))
        result = StoreWrongPassword;
    if (result == 0 && create) {
        beginTransaction();
        result = emulateReading(flags);
        CommitTransaction();
    }
    // Only a file that proved to be a store gets our indexes: another
    // program's database is left as it was.
    if (result == 0 && !create)
        AddLookupIndexes();
    if (result == 0)
        SettleDepositAtOpen(isPasswordValid(password));
    if (result != 0) {
        closeDB();
        open_ = false;
    }
    return Failed(result);
}

namespace {

// A new store is built under this name beside its place and takes that place
// only when whole: a process killed while it creates leaves no store that
// every later start refuses. The leading dot keeps it out of the names that
// share the deposit folder.
std::filesystem::path BuildingPath(const std::filesystem::path& store) {
    return store.parent_path() / ("." + store.filename().string() + ".new");
}

std::filesystem::path JournalPath(const std::filesystem::path& database) {
    return database.string() + "-journal";
}

} // namespace

int CSQLLiteDB_v40::openDB(bool create) {
    const std::filesystem::path store = platform::ToLinuxPath(filePath_);
    const std::filesystem::path onDisk = create ? BuildingPath(store) : store;
    if (create) {
        // What a killed build left is no part of the new store.
        std::error_code error;
        std::filesystem::remove(onDisk, error);
        std::filesystem::remove(JournalPath(onDisk), error);
    }
    std::u16string path;
    Utf8ToWString(onDisk.string(), path);
    // A new file takes the store's UTF-16 text encoding from this call; an
    // existing one is opened without creating, so that a missing store is
    // not left behind as an empty file.
    int result = create ? sqlite3_open16(path.c_str(), &connection_)
                        : sqlite3_open_v2(onDisk.c_str(), &connection_, SQLITE_OPEN_READWRITE,
                                          nullptr);
    if (result != SQLITE_OK) {
        sqlite3_close(connection_);
        connection_ = nullptr;
        return Failed(result);
    }
    sqlite3_busy_timeout(connection_, busyTimeoutMilliseconds_);
    // sqlite's default page cache (2 MB) holds the id indexes of a few ten
    // thousand items only: a lookup in a larger store then reads its pages
    // from the file again each time. Pages are taken as they are used.
    sqlite3_exec(connection_, "PRAGMA cache_size = -32768;", nullptr, nullptr, nullptr);
    // A commit is reported only once its journal's removal is on the disk: a
    // drive pulled before that would bring the journal back, and the next
    // open would play it over the committed transaction.
    sqlite3_exec(connection_, "PRAGMA synchronous = EXTRA;", nullptr, nullptr, nullptr);
    // Every item is written in a savepoint of the pass's one transaction: the
    // copies of the pages it touches, kept to undo that item alone, stay in
    // memory instead of being written to a temporary file for every item. A
    // crash loses them with the transaction either way.
    sqlite3_exec(connection_, "PRAGMA temp_store = MEMORY;", nullptr, nullptr, nullptr);
    transactionLost_ = false;
    deposit_ = std::make_unique<CFileDeposit>(DepositFolder(filePath_), engine_, &progress_);
    // A batch of puts then waits for the disk once, just before its commit.
    deposit_->DeferNewBlobFlushes();
    return 0;
}

// A damaged store is refused before anything is read from it or written into
// it. An empty file or one that is no database at all is damaged too: it
// must not be taken for a full or disconnected drive.
int CSQLLiteDB_v40::CheckStoreAtOpen() {
    std::error_code error;
    if (std::filesystem::file_size(platform::ToLinuxPath(filePath_), error) == 0 && !error)
        return SQLITE_CORRUPT;
    using Clock = std::chrono::steady_clock;
    const Clock::time_point deadline = Clock::now() + openCheckBudget;
    sqlite3_progress_handler(
        connection_, 1000,
        [](void* end) { return Clock::now() > *static_cast<const Clock::time_point*>(end) ? 1 : 0; },
        const_cast<Clock::time_point*>(&deadline));
    sqlite3_stmt* statement = nullptr;
    int result = sqlite3_prepare_v2(connection_, "PRAGMA quick_check(1);", -1, &statement, nullptr);
    bool healthy = false;
    if (result == SQLITE_OK) {
        result = sqlite3_step(statement);
        const unsigned char* answer =
            result == SQLITE_ROW ? sqlite3_column_text(statement, 0) : nullptr;
        healthy = answer && std::strcmp(reinterpret_cast<const char*>(answer), "ok") == 0;
    }
    sqlite3_finalize(statement);
    sqlite3_progress_handler(connection_, 0, nullptr, nullptr);
    if (result == SQLITE_INTERRUPT) {
        TraceWriteA(traceSteps, "CSQLLiteDB_v40::Open check not finished in time");
        return 0;
    }
    if (result == SQLITE_ROW)
        return healthy ? 0 : SQLITE_CORRUPT;
    if (result == SQLITE_NOTADB || result == SQLITE_CORRUPT)
        return SQLITE_CORRUPT;
    return result;
}

int CSQLLiteDB_v40::PlaceBuiltStore() {
    closeDB();
    const std::filesystem::path store = platform::ToLinuxPath(filePath_);
    std::error_code error;
    // A journal left by the store this one replaces would be played back over
    // the new one at its first open.
    std::filesystem::remove(JournalPath(store), error);
    std::filesystem::rename(BuildingPath(store), store, error);
    if (error)
        return SQLITE_CANTOPEN;
    // A store named without its folder lies in the working folder.
    const std::filesystem::path folder = store.has_parent_path() ? store.parent_path() : ".";
    if (!platform::FlushToDisk(folder))
        return SQLITE_IOERR;
    return openDB(false);
}

void CSQLLiteDB_v40::SettleDepositAtOpen(bool keyKnown) {
    if (!deposit_)
        return;
    // Blobs of a process killed before its rows were committed are named by
    // no row; they can only be told apart from those of a process still
    // writing when no other process has the store open.
    if (keyKnown && !DepositMayBeShared(filePath_) && deposit_->TakeSoleHold()) {
        std::set<std::string> named;
        if (NamedTickets(named) == 0)
            deposit_->RemoveUnnamedBlobs(named);
    }
    deposit_->KeepSharedHold();
}

int CSQLLiteDB_v40::NamedTickets(std::set<std::string>& named) {
    for (const char* query : {"SELECT data FROM tblAttachments;", "SELECT cData FROM tblFile;"}) {
        Statement statement(*this, query);
        const int result = statement.EachRow([&](sqlite3_stmt* row) {
            if (BlobView(row, 0).empty())
                return 0;
            std::string ticket = decode_A(BlobText(row, 0));
            // A value that is no ticket means the rows are not read as they
            // were written: nothing may be taken for unnamed then.
            if (!ticket.empty() && !IsFileDepositTicket(ticket))
                return StoreNotFound;
            named.insert(std::move(ticket));
            return 0;
        });
        if (result != 0)
            return result;
    }
    return 0;
}

int CSQLLiteDB_v40::createDB() {
    if (!connection_)
        return StoreNotOpen;
    for (const auto& [table, columnList] : schema) {
        const int result =
            ExecuteRequest(std::string("CREATE TABLE ") + table + " (" + columnList + ");");
        if (result != 0)
            return Failed(result);
    }
    return 0;
}

int CSQLLiteDB_v40::AddLookupIndexes() {
    // Lookups by id and by parent would otherwise scan whole tables. A store
    // that lacks a table simply gets no index for it. All in one transaction:
    // one wait for the disk.
    const bool own = connection_ && sqlite3_get_autocommit(connection_) != 0;
    if (own)
        ExecuteRequest("BEGIN TRANSACTION;");
    int result = 0;
    for (const char* table : itemTables) {
        const std::string name = table;
        for (const char* column : {"id", "idParent"}) {
            const std::string statement = "CREATE INDEX IF NOT EXISTS " + name + "_" + column +
                                          " ON " + name + " (" + column + ");";
            const int created = ExecuteRequest(statement);
            if (created != 0)
                result = created;
        }
    }
    if (own && ExecuteRequest("COMMIT;") != 0)
        ExecuteRequest("ROLLBACK;");
    return result;
}

int CSQLLiteDB_v40::closeDB() {
    if (!connection_)
        return StoreNotOpen;
    FinalizeStatements();
    int result = sqlite3_close(connection_);
    for (int attempt = 1; result == SQLITE_BUSY && attempt < closeAttempts; ++attempt) {
        std::this_thread::sleep_for(closeRetryPause);
        result = sqlite3_close(connection_);
    }
    connection_ = nullptr;
    deposit_.reset();
    return result;
}

int CSQLLiteDB_v40::deleteDB() {
    std::error_code error;
    if (!std::filesystem::remove(platform::ToLinuxPath(filePath_), error) || error)
        return StoreDeleteFailed;
    return 0;
}

int CSQLLiteDB_v40::Close(DWORD mode) {
    int result = CDB::Close(mode);
    if (result == 0)
        result = closeDB();
    return Failed(result);
}

int CSQLLiteDB_v40::Clean() {
    int result = CDB::Clean();
    if (isOpen())
        result = Close(2);
    if (result != 0)
        return Failed(result);
    std::error_code error;
    std::filesystem::remove(platform::ToLinuxPath(filePath_), error);
    CFileDeposit(DepositFolder(filePath_), engine_, &progress_).Clean();
    return 0;
}

bool CSQLLiteDB_v40::doesExist() {
    if (isOpen())
        return true;
    std::error_code error;
    return std::filesystem::is_regular_file(platform::ToLinuxPath(filePath_), error);
}

bool CSQLLiteDB_v40::isCorrect() {
    return isOpen();
}

int CSQLLiteDB_v40::ForceSave() {
    return 0;
}

// ---- Keys -----------------------------------------------------------------

void CSQLLiteDB_v40::SetPasswordKey(const std::u16string& password) {
    cPwdKey = Sha1DigestHex(AnsiBytes(password));
}

int CSQLLiteDB_v40::MakeCodingKey(const std::u16string& password) {
    std::string recipe = LowerHex(static_cast<std::uint64_t>(std::time(nullptr))) +
                         codingKeyConstant + AnsiBytes(password);
    // The recipe buffer holds 999 characters; a longer password is cut.
    if (recipe.size() > codingRecipeLimit)
        recipe.resize(codingRecipeLimit);
    cCodingKey = Sha1DigestHex(recipe);
    return engine_.SetcKey(cCodingKey);
}

int CSQLLiteDB_v40::SetPassword(const std::u16string& password) {
    if (!connection_ || !isOpen())
        return Failed(StoreNotOpen);
    cPwdKey = Sha1DigestHex(AnsiBytes(password));
    engine_.SetcKey(cPwdKey);
    DWORD length = 0;
    const auto* clear = reinterpret_cast<const unsigned char*>(cCodingKey.data());
    engine_.Encode(clear, static_cast<DWORD>(cCodingKey.size()), nullptr, length);
    std::vector<unsigned char> cipher(length);
    engine_.Encode(clear, static_cast<DWORD>(cCodingKey.size()), cipher.data(), length);
    engine_.SetcKey(cCodingKey);
    Base64Encode(cipher.data(), cipher.size(), cStorableKey, 76);
    cCheckKey = Sha1DigestHex(cPwdKey);
    int result = SetDefaultFolder(FromAnsi(cCheckKey), 100);
    if (result == 0)
        result = SetDefaultFolder(FromAnsi(cStorableKey), 101);
    return Failed(result);
}

int CSQLLiteDB_v40::ReadCodingKey() {
    std::u16string check;
    int result = GetDefaultFolder(check, 100);
    if (result != 0)
        return result;
    std::u16string storable;
    result = GetDefaultFolder(storable, 101);
    if (result != 0)
        return result;
    cCheckKey = AnsiBytes(check);
    cStorableKey = AnsiBytes(storable);
    engine_.SetcKey(cPwdKey);
    std::size_t count = 0;
    Base64Decode(cStorableKey, nullptr, count);
    std::vector<unsigned char> cipher(count);
    Base64Decode(cStorableKey, cipher.data(), count);
    std::vector<unsigned char> clear(count);
    DWORD clearLength = 0;
    cCodingKey.clear();
    if (count >= 5 &&
        engine_.Decode(cipher.data(), static_cast<DWORD>(count), clear.data(), clearLength) == 0)
        cCodingKey.assign(reinterpret_cast<const char*>(clear.data()),
                          std::min<std::size_t>(clearLength, count));
    // A wrong password gives a wrong key; the check value tells, when asked.
    if (cCodingKey.size() < 16)
        cCodingKey.resize(16, '0');
    engine_.SetcKey(cCodingKey);
    return 0;
}

bool CSQLLiteDB_v40::isPasswordValid(const std::u16string& password) {
    return Sha1DigestHex(Sha1DigestHex(AnsiBytes(password))) == cCheckKey;
}

// ---- Default folders ------------------------------------------------------

int CSQLLiteDB_v40::GetDefaultFolder(std::u16string& id, int number) {
    if (!isOpen())
        return Failed(StoreNotOpen);
    const char* key = DefaultFolderKey(number);
    if (!key)
        return 0;
    return Failed(GetDefaultFolder(std::string(key), id));
}

int CSQLLiteDB_v40::GetDefaultFolder(const std::string& key, std::u16string& id) {
    id.clear();
    Statement statement(*this, "SELECT id FROM tblDefaultFolders WHERE name = ?;");
    statement.Bind({key});
    int result = statement.EachRow([&](sqlite3_stmt* row) {
        id = FromAnsi(BlobText(row, 0));
        return 0;
    });
    if (result == SQLITE_OK && id.empty())
        result = StoreNotFound;
    return Failed(result);
}

int CSQLLiteDB_v40::SetDefaultFolder(const std::u16string& id, int number) {
    if (!isOpen())
        return Failed(StoreNotOpen);
    const char* key = DefaultFolderKey(number);
    const std::string keyText = key ? key : "";
    int result = RemoveDefaultFolder(keyText);
    if (result != 0)
        return Failed(result);
    std::u16string stored;
    tvnItem::CPyxItem::GetSpecialID(id, u"", stored);
    return Failed(InsertDefaultFolder(stored, keyText));
}

int CSQLLiteDB_v40::RemoveDefaultFolder(const std::string& key) {
    const std::vector<std::string> parameters{key};
    return ExecuteRequest("DELETE FROM tblDefaultFolders WHERE name = ?;", &parameters);
}

int CSQLLiteDB_v40::InsertDefaultFolder(const std::u16string& id, const std::string& key) {
    if (!connection_)
        return Failed(StoreNotOpen);
    const std::vector<std::string> parameters{AnsiBytes(id), key};
    return ExecuteRequest(std::string("inSERT inTO tblDefaultFolders (") + "id, name" +
                              ") VALUES (" + "?, " + "?)",
                          &parameters);
}

// ---- Statement runner and transactions ------------------------------------

int CSQLLiteDB_v40::ExecuteRequest(const std::string& text,
                                   const std::vector<std::string>* parameters) {
    return RunStatement(text, [parameters](Statement& statement) {
        return parameters ? statement.Bind(*parameters) : SQLITE_OK;
    });
}

int CSQLLiteDB_v40::RunStatement(const std::string& text,
                                 const std::function<int(Statement&)>& bind) {
    if (text.size() < 200)
        TraceWriteA(traceSteps, "CSQLLiteDB_v40::ExecuteRequest [%s]", text);
    else
        TraceWriteA(traceSteps, "CSQLLiteDB_v40::ExecuteRequest [%s [...] %s]",
                    text.substr(0, 100), text.substr(text.size() - 100));
    // A statement on a closed store must not pass for done.
    if (!connection_)
        return Failed(StoreNotOpen);
    // After sqlite ended the transaction itself, a statement would commit on
    // its own while the caller still counts on a rollback undoing it.
    if (transactionLost_)
        return Failed(SQLITE_ABORT);
    // Outside a transaction this statement may commit a row that names a new blob.
    if (sqlite3_get_autocommit(connection_) != 0) {
        const int flushed = FlushNewBlobs();
        if (flushed != 0)
            return flushed;
    }
    const bool inTransaction = sqlite3_get_autocommit(connection_) == 0;
    Statement statement(*this, text);
    int result = statement.result();
    if (result == SQLITE_OK)
        result = bind(statement);
    TraceWriteA(traceDetails, "CSQLLiteDB_v40::ExecuteRequest sqlite3_bind_blob returned %.08x",
                result);
    if (result == SQLITE_OK)
        result = statement.Step();
    if (result == SQLITE_DONE)
        result = 0;
    // On a full disk, an I/O error or lack of memory sqlite may roll the
    // whole transaction back itself.
    if (result != 0 && inTransaction && sqlite3_get_autocommit(connection_) != 0)
        ForgetRolledBackWork();
    if (result == 0 && sqlite3_get_autocommit(connection_) != 0)
        uncommittedBlobs_.clear();
    TraceWriteA(traceSteps, "CSQLLiteDB_v40::ExecuteRequest OUT %x", Failed(result));
    return Failed(result);
}

int CSQLLiteDB_v40::CountRequest(int* count, const std::string& text,
                                 const std::string& parameter) {
    if (count)
        *count = 0;
    if (!connection_)
        return StoreNotOpen;
    Statement statement(*this, text);
    int result = statement.Bind({parameter});
    if (result != SQLITE_OK)
        return result;
    result = statement.Step();
    if (result != SQLITE_ROW)
        return result;
    if (count)
        *count = sqlite3_column_int(statement.get(), 0);
    return 0;
}

int CSQLLiteDB_v40::beginTransaction() {
    int result = 0;
    if (cTransactionCount != 0) {
        TraceWriteA(traceSteps, "CSQLLiteDB_v40::BeginTransaction cTransactionCount != 0");
        result = StoreTransactionOpen;
    } else {
        result = ExecuteRequest("BEGIN TRANSACTION;");
    }
    ++cTransactionCount;
    if (LowCode(result) == 1)
        result = StoreTransactionOpen;
    return Failed(result);
}

int CSQLLiteDB_v40::CommitTransaction() {
    --cTransactionCount;
    if (cTransactionCount != 0) {
        TraceWriteA(traceSteps, "CSQLLiteDB_v40::CommitTransaction cTransactionCount != 0");
        return Failed(StoreOuterTransactionOpen);
    }
    if (EndLostTransaction())
        return Failed(SQLITE_ABORT);
    const int flushed = FlushNewBlobs();
    if (flushed != 0)
        return RefuseCommit(flushed);
    const int result = EndFailedCommit(ExecuteRequest("COMMIT;"));
    SettleDepositRemovals();
    return result;
}

int CSQLLiteDB_v40::CommitTransactionThreaded() {
    --cTransactionCount;
    if (cTransactionCount != 0) {
        TraceWriteA(traceSteps,
                    "CSQLLiteDB_v40::CommitTransactionThreaded cTransactionCount != 0");
        return 0;
    }
    if (EndLostTransaction())
        return Failed(SQLITE_ABORT);
    const int flushed = FlushNewBlobs();
    if (flushed != 0)
        return RefuseCommit(flushed);
    const auto started = std::chrono::steady_clock::now();
    // The worker owns the connection while the window thread keeps serving
    // its messages; the store is not used from here until the commit ends.
    std::future<int> commit =
        std::async(std::launch::async, [this] { return ExecuteRequest("COMMIT;"); });
    while (commit.wait_for(std::chrono::seconds(1)) != std::future_status::ready)
        PumpMessages();
    const int result = EndFailedCommit(commit.get());
    SettleDepositRemovals();
    const auto elapsed =
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - started);
    TraceWriteA(traceSteps, "CSQLLiteDB_v40::CommitTransactionThreaded TIME %d",
                static_cast<int>(elapsed.count()));
    return result;
}

int CSQLLiteDB_v40::RollBackTransaction() {
    // The rollback the caller asks for has happened already.
    if (EndLostTransaction()) {
        cTransactionCount = 0;
        return 0;
    }
    const std::vector<std::string> placed = std::move(uncommittedBlobs_);
    uncommittedBlobs_.clear();
    const int result = ExecuteRequest("ROLLBACK;");
    if (deposit_) {
        for (const std::string& ticket : placed)
            deposit_->RemoveData(ticket);
    }
    cTransactionCount = 0;
    // The rows that named these blobs are back, and no row names the new ones.
    if (deposit_) {
        deposit_->ForgetPendingRemovals();
        deposit_->ForgetNewData();
    }
    return result;
}

void CSQLLiteDB_v40::ForgetRolledBackWork() {
    // No row names the blobs placed since the transaction began, and the
    // rows whose blobs were queued for removal are back.
    RemoveBlobsPlacedSince(0);
    if (deposit_) {
        deposit_->ForgetPendingRemovals();
        deposit_->ForgetNewData();
    }
    transactionLost_ = cTransactionCount != 0 || savepointDepth_ != 0;
}

bool CSQLLiteDB_v40::EndLostTransaction() {
    if (!transactionLost_)
        return false;
    transactionLost_ = false;
    if (deposit_)
        deposit_->ForgetPendingRemovals();
    return true;
}

int CSQLLiteDB_v40::PlaceBlob(const std::function<int(std::string&)>& put,
                              std::string& ticket) {
    const int result = put(ticket);
    if (result == 0)
        uncommittedBlobs_.push_back(ticket);
    return result;
}

void CSQLLiteDB_v40::RemoveBlobsPlacedSince(std::size_t mark) {
    if (mark >= uncommittedBlobs_.size())
        return;
    for (auto ticket = uncommittedBlobs_.begin() + static_cast<std::ptrdiff_t>(mark);
         ticket != uncommittedBlobs_.end(); ++ticket) {
        if (deposit_)
            deposit_->RemoveData(*ticket);
    }
    uncommittedBlobs_.resize(mark);
}

int CSQLLiteDB_v40::FlushNewBlobs() {
    return deposit_ ? Failed(deposit_->FlushNewData()) : 0;
}

// Rows must never be committed naming blobs that a power failure could lose:
// the transaction is rolled back and the flush failure reported.
int CSQLLiteDB_v40::RefuseCommit(int flushFailure) {
    RollBackTransaction();
    return flushFailure;
}

// A refused COMMIT (a reader holding the file) leaves the transaction open, and
// whatever followed would be lost with it at close while reported written: it
// is ended here instead, and the refusal reported.
int CSQLLiteDB_v40::EndFailedCommit(int commitResult) {
    if (commitResult != 0 && connection_ && sqlite3_get_autocommit(connection_) == 0)
        RollBackTransaction();
    return commitResult;
}

void CSQLLiteDB_v40::SettleDepositRemovals() {
    if (!deposit_ || !connection_ || transactionLost_)
        return;
    if (savepointDepth_ != 0 || sqlite3_get_autocommit(connection_) == 0)
        return;
    deposit_->RemoveCommittedData();
}

int CSQLLiteDB_v40::RunInSavepoint(const std::function<int()>& work) {
    // Outside a transaction the work gets its own, which takes the write lock
    // before anything is read: one that read first could not take it later
    // while another process writes, and would be refused at once instead of
    // waiting its turn.
    const bool outermost = connection_ && sqlite3_get_autocommit(connection_) != 0;
    if (outermost) {
        const int begun = ExecuteRequest("BEGIN IMMEDIATE;");
        if (begun != 0)
            return begun;
    }
    int result = ExecuteRequest("SAVEPOINT StoreItemUpdate;");
    if (result != 0) {
        if (outermost)
            ExecuteRequest("ROLLBACK;");
        return result;
    }
    ++savepointDepth_;
    // The queue only grows while the work runs: a rollback cuts it back here.
    const std::size_t queuedMark = deposit_ ? deposit_->PendingRemovals().size() : 0;
    const std::size_t placedMark = uncommittedBlobs_.size();
    result = work();
    if (result == 0 && outermost)
        result = FlushNewBlobs();
    if (result != 0 && !transactionLost_) {
        ExecuteRequest("ROLLBACK TO StoreItemUpdate;");
        RemoveBlobsPlacedSince(placedMark);
        if (deposit_)
            deposit_->ForgetPendingRemovalsSince(queuedMark);
    }
    int released = ExecuteRequest("RELEASE StoreItemUpdate;");
    if (outermost && released == 0)
        released = ExecuteRequest("COMMIT;");
    --savepointDepth_;
    // The work's own transaction is over: sqlite rolled it back.
    if (transactionLost_ && savepointDepth_ == 0 && cTransactionCount == 0) {
        EndLostTransaction();
        return result != 0 ? result : released;
    }
    // Outside a transaction the commit follows the release. When it fails (a full
    // disk) the transaction stays open, and whatever followed would be lost
    // with it at close while reported written: it is ended here instead.
    if (released != 0 && savepointDepth_ == 0 && cTransactionCount == 0 &&
        sqlite3_get_autocommit(connection_) == 0) {
        RemoveBlobsPlacedSince(0);
        ExecuteRequest("ROLLBACK;");
        if (deposit_)
            deposit_->ForgetPendingRemovals();
    }
    SettleDepositRemovals();
    return result != 0 ? result : released;
}

// ---- Maintenance ----------------------------------------------------------

int CSQLLiteDB_v40::Compress() {
    if (!isOpen())
        return Failed(StoreNotOpen);
    // The copy a vacuum builds is as large as the store: it goes to a
    // temporary file, not into memory.
    ExecuteRequest("PRAGMA temp_store = FILE;");
    const int result = ExecuteRequest("VACUUM;");
    ExecuteRequest("PRAGMA temp_store = MEMORY;");
    return result;
}

int CSQLLiteDB_v40::GetMySize(std::uint64_t& size) {
    int result = 0;
    ULONGLONG fileSize = 0;
    if (GetFileSize64(filePath_, fileSize) == 0)
        size = fileSize;
    else
        result = StoreCannotSize;
    if (deposit_) {
        ULONGLONG depositSize = 0;
        deposit_->GetSize(depositSize);
        size += depositSize;
    }
    return Failed(result);
}

int CSQLLiteDB_v40::GetSupportMask(DWORD& mask) {
    if (!isOpen())
        return StoreNotOpen;
    mask = 0xFFFFFFFF;
    return 0;
}

} // namespace tvnDB
