/*
 * Finds the bookmarks database of the user's default Firefox profile, opens it through SQLite,
 * works out which table layout it has and runs statements on it. The path is shared by all sources
 * in the process, while the handle, the detected schema and the last error text belong to one
 * source. Open has to succeed first, because the schema it detects decides the unit in which dates
 * are stored. Statements go from Prepare through Bind and Step, and lock failures met there leave
 * a text for the user. PlacesTransaction wraps changes so that nested ones join the outermost,
 * which alone begins, commits or rolls back.
 */
#include "tessaro/adaptors/browsers/places_db.h"

#include "tessaro/adaptors/browsers/places_profiles.h"
#include "tessaro/adaptors/browsers/places_internal.h"
#include "tessaro/toolbox/conversions.h"

#include <sqlite3.h>

#include <chrono>
#include <fstream>
#include <set>
#include <sstream>
#include <thread>

namespace tvnDB {
namespace {

// Stripped before an id is used as a row number and put back before it is handed out, so "FF3_5"
// stands for row 5.
const std::u16string kPrefix = u"FF3_";
constexpr std::int64_t kMicrosecondsPerSecond = 1000000;
// The newest current schema this source was checked against; a newer one may
// have changed what Firefox expects of a row.
constexpr int kNewestKnownSchema = 86;
// Firefox 3 databases are older than every schema with guids and origins.
constexpr int kOldestCurrentSchema = 52;
// The first attempt counts, so a busy handle is retried 10 times with 300 ms between, about 3
// seconds at most.
constexpr int kCloseTries = 11;
constexpr auto kClosePause = std::chrono::milliseconds(300);

const char16_t kCloseFirefoxText[] =
    u"Firefox is using its bookmarks database. Close Firefox and try again.";

// One path for the whole process: changing it affects the next Open of any source, not a
// connection that is already open.
std::u16string& PlacesFilePath() {
    static std::u16string path;
    return path;
}

std::set<std::string> ColumnsOf(sqlite3* db, const std::string& table, int& result) {
    std::set<std::string> columns;
    sqlite3_stmt* statement = nullptr;
    result = sqlite3_prepare_v2(db, ("PRAGMA table_info(" + table + ")").c_str(), -1,
                                &statement, nullptr);
    while (result == SQLITE_OK) {
        const int step = sqlite3_step(statement);
        if (step == SQLITE_DONE)
            break;
        if (step != SQLITE_ROW) {
            result = step;
            break;
        }
        // Column 0 of table_info is the column's number, column 1 its name.
        columns.insert(reinterpret_cast<const char*>(sqlite3_column_text(statement, 1)));
    }
    sqlite3_finalize(statement);
    return columns;
}

// Extra columns do not matter, only missing ones do.
bool HasAll(const std::set<std::string>& columns, std::initializer_list<const char*> wanted) {
    for (const char* name : wanted) {
        if (!columns.contains(name))
            return false;
    }
    return true;
}


} // namespace

// The shared path is replaced only once a profile has been found; on failure it keeps its earlier
// value. The code comes back without kPlacesHighBit.
int CFirefoxDBv3::InitProfiles() {
    const std::filesystem::path folder = FirefoxFolder();
    std::ifstream file(folder / "profiles.ini", std::ios::binary);
    if (!file)
        return kNoFirefoxProfile;
    std::ostringstream text;
    text << file.rdbuf();
    const auto profile = DefaultProfileFolder(text.str(), folder);
    if (!profile)
        return kNoFirefoxProfile;
    PlacesFilePath() = PlacesUtf16((*profile / "places.sqlite").string());
    return 0;
}

bool CFirefoxDBv3::IsPlacesFilePressent() {
    if (InitProfiles() != 0)
        return false;
    std::string path;
    WStringToUtf8(PlacesFilePath(), path);
    // With an error code argument, a path that cannot be examined counts as absent instead of
    // throwing.
    std::error_code error;
    return std::filesystem::exists(std::filesystem::path(path), error);
}

void CFirefoxDBv3::SetDatabaseFile(std::u16string path) {
    PlacesFilePath() = std::move(path);
}

CFirefoxDBv3::CFirefoxDBv3() = default;

CFirefoxDBv3::~CFirefoxDBv3() {
    if (GetOpenFlag())
        Close();
    // A handle the library would not let go of is closed when it can.
    if (db_ != nullptr)
        sqlite3_close_v2(db_);
}

// Does not look for a prefix that is already there: "FF3_5" becomes "FF3_FF3_5". Hand it bare row
// ids only. ROOT and ALL are markers rather than rows and stay as they are.
std::u16string CFirefoxDBv3::AddIdPrefix(const std::u16string& id) {
    if (id.empty() || id == u"ROOT" || id == u"ALL")
        return id;
    return kPrefix + id;
}

// Takes off one prefix at most and lets a bare id such as "7" through, so callers may pass either
// form.
std::u16string CFirefoxDBv3::RemoveIdPrefix(const std::u16string& id) {
    if (id.empty() || id == u"ROOT" || id == u"ALL" || !id.starts_with(kPrefix))
        return id;
    return id.substr(kPrefix.size());
}

void CFirefoxDBv3::AddItemIdPrefix(ISynchronizableItem* item) {
    if (item == nullptr)
        return;
    item->SetcId(AddIdPrefix(item->GetcId()));
    item->SetcIdParent(AddIdPrefix(item->GetcIdParent()));
}

void CFirefoxDBv3::RemoveItemIdPrefix(ISynchronizableItem* item) {
    if (item == nullptr)
        return;
    item->SetcId(RemoveIdPrefix(item->GetcId()));
    item->SetcIdParent(RemoveIdPrefix(item->GetcIdParent()));
}

int CFirefoxDBv3::GetFilePath(std::u16string& path) {
    path = PlacesFilePath();
    return 0;
}

int CFirefoxDBv3::GetSupportMask(DWORD& mask) {
    mask = tvnItem::kKindFolder | tvnItem::kKindBookmark;
    return 0;
}

int CFirefoxDBv3::SearchFolderByName(tvnItem::CFolder*, int&) {
    return 0;
}

// Both arguments are ignored; the file is the one the shared path names. On failure the source
// stays closed and Open may be called again.
int CFirefoxDBv3::Open(DWORD, std::u16string) {
    if (GetOpenFlag())
        return kAlreadyOpen | kPlacesHighBit;
    lastError_.clear();
    // The result is not needed: without a profile the path set earlier stays in use, and with one
    // it is replaced.
    InitProfiles();
    std::string path;
    WStringToUtf8(PlacesFilePath(), path);
    // Never creates the file: an empty database in a profile would only
    // confuse Firefox.
    int result = sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READWRITE, nullptr);
    if (result == SQLITE_OK) {
        // Set before DetectSchema, whose first read is where a lock held by Firefox shows up.
        sqlite3_busy_timeout(db_, busyWaitMs_);
        result = DetectSchema();
    }
    if (result != SQLITE_OK) {
        // SQLite usually hands out a handle even when opening fails, so it is released on this
        // path too.
        sqlite3_close_v2(db_);
        db_ = nullptr;
        return result | kPlacesHighBit;
    }
    SetOpenFlag(true);
    return 0;
}

// Returns codes without kPlacesHighBit, which Open adds. The version number alone is not trusted:
// the columns must fit as well. A version 30 database with guids, for instance, matches neither
// branch, as the guid column rules out the first and 30 is below 52 for the second.
int CFirefoxDBv3::DetectSchema() {
    schema_ = PlacesSchema::None;
    std::vector<std::string> version;
    int result = ExecuteRequest("PRAGMA user_version", nullptr, &version);
    if (result != 0)
        return result & ~kPlacesHighBit;
    const int schemaVersion = version.empty() ? 0 : std::atoi(version.front().c_str());
    const auto bookmarks = ColumnsOf(db_, "moz_bookmarks", result);
    const auto places = ColumnsOf(db_, "moz_places", result);
    const auto origins = ColumnsOf(db_, "moz_origins", result);
    if (result != SQLITE_OK)
        return NoteFailure(result);
    // The columns both layouts have in common.
    const bool readable =
        HasAll(bookmarks, {"id", "type", "fk", "parent", "position", "title", "keyword_id",
                           "folder_type", "dateAdded", "lastModified"}) &&
        HasAll(places, {"id", "url", "title", "rev_host", "visit_count", "hidden", "typed",
                        "frecency"});
    if (readable && !bookmarks.contains("guid") && places.contains("favicon_id") &&
        schemaVersion < kOldestCurrentSchema) {
        schema_ = PlacesSchema::FirefoxThree;
        return 0;
    }
    if (readable && schemaVersion >= kOldestCurrentSchema && schemaVersion <= kNewestKnownSchema &&
        HasAll(bookmarks, {"guid", "syncStatus", "syncChangeCounter"}) &&
        HasAll(places, {"guid", "url_hash", "foreign_count", "origin_id", "recalc_frecency",
                        "recalc_alt_frecency"}) &&
        HasAll(origins, {"prefix", "host", "frecency", "recalc_frecency", "recalc_alt_frecency"})) {
        schema_ = PlacesSchema::Current;
        return 0;
    }
    lastError_ = u"The Firefox bookmarks database has schema version " +
                 PlacesUtf16(std::to_string(schemaVersion)) +
                 u", which this program does not know. Nothing was read or changed.";
    return kUnknownPlacesSchema;
}

int CFirefoxDBv3::Close() {
    if (!GetOpenFlag())
        return kNotOpen | kPlacesHighBit;
    const int result = CloseDB();
    if (result != 0)
        return result | kPlacesHighBit;
    SetOpenFlag(false);
    schema_ = PlacesSchema::None;
    return 0;
}

// May be called before Open, which then applies the stored value to the new connection.
void CFirefoxDBv3::SetBusyWaitMilliseconds(int milliseconds) {
    busyWaitMs_ = milliseconds;
    if (db_ != nullptr)
        sqlite3_busy_timeout(db_, busyWaitMs_);
}

// sqlite3_close answers SQLITE_BUSY while statements are still unfinalized, which is why only that
// answer is worth another try.
int CFirefoxDBv3::CloseDB() {
    if (db_ == nullptr)
        return kNotOpen;
    int result = sqlite3_close(db_);
    for (int tries = 1; result == SQLITE_BUSY && tries < kCloseTries; ++tries) {
        std::this_thread::sleep_for(kClosePause);
        result = sqlite3_close(db_);
    }
    // The handle is forgotten whatever the answer; the library frees it once
    // its last statement is gone.
    if (result != SQLITE_OK)
        sqlite3_close_v2(db_);
    db_ = nullptr;
    return result;
}

int CFirefoxDBv3::NoteFailure(int code) {
    // Extended codes keep the primary one in the low byte: SQLITE_BUSY_SNAPSHOT is 517, or 0x205,
    // and gives 5, SQLITE_BUSY. Other failures leave the text as it was, and the code is returned
    // unchanged so calls can be wrapped.
    const int primary = code & 0xFF;
    if (primary == SQLITE_BUSY || primary == SQLITE_LOCKED)
        lastError_ = kCloseFirefoxText;
    return code;
}

int CFirefoxDBv3::Prepare(const std::string& sql, sqlite3_stmt*& statement) {
    // Cleared first so that callers can finalize it whatever the outcome; finalizing null does
    // nothing.
    statement = nullptr;
    if (db_ == nullptr)
        return SQLITE_MISUSE;
    return NoteFailure(sqlite3_prepare_v2(db_, sql.c_str(), static_cast<int>(sql.size()),
                                          &statement, nullptr));
}

// The connection itself waits for Firefox's lock up to the busy bound; after
// that the statement gives up rather than wait for ever.
int CFirefoxDBv3::Step(sqlite3_stmt* statement) {
    const int result = sqlite3_step(statement);
    if (result != SQLITE_ROW && result != SQLITE_DONE)
        NoteFailure(result);
    return result;
}

int CFirefoxDBv3::Bind(sqlite3_stmt* statement, const SqlBindValues& values) {
    int position = 0;
    for (const SqlBindValue& value : values) {
        // SQLite numbers its placeholders from 1.
        ++position;
        int result = SQLITE_OK;
        switch (value.kind) {
        case SqlBindValue::Text:
            result = sqlite3_bind_text(statement, position, value.text.data(),
                                       static_cast<int>(value.text.size()), SQLITE_TRANSIENT);
            break;
        case SqlBindValue::Int32:
            result = sqlite3_bind_int(statement, position, value.int32);
            break;
        case SqlBindValue::Int64:
            result = sqlite3_bind_int64(statement, position, value.int64);
            break;
        // Nothing is bound, so the placeholder reads as NULL, yet it still uses up its position.
        case SqlBindValue::None:
            break;
        }
        if (result != SQLITE_OK)
            return result;
    }
    return SQLITE_OK;
}

// Pass rows for a statement that yields any: without it SQLITE_ROW ends the loop and is returned
// as a failure. A NULL in the first column adds nothing to rows, so its size can be smaller than
// the number of rows read.
int CFirefoxDBv3::ExecuteRequest(const std::string& sql, const SqlBindValues* values,
                                 std::vector<std::string>* rows) {
    sqlite3_stmt* statement = nullptr;
    int result = Prepare(sql, statement);
    if (result == SQLITE_OK && values != nullptr)
        result = Bind(statement, *values);
    while (result == SQLITE_OK) {
        const int step = Step(statement);
        if (step == SQLITE_ROW && rows != nullptr) {
            const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement, 0));
            if (text != nullptr)
                rows->emplace_back(text);
            continue;
        }
        result = step == SQLITE_DONE ? SQLITE_OK : step;
        break;
    }
    sqlite3_finalize(statement);
    return result == SQLITE_OK ? 0 : result | kPlacesHighBit;
}

// Binds the value only when it is an Int32. No row leaves count at 0, and failures come back
// without kPlacesHighBit, unlike those of ExecuteRequest.
int CFirefoxDBv3::CountSQLDB(int& count, const std::string& sql, const SqlBindValue& value) {
    count = 0;
    sqlite3_stmt* statement = nullptr;
    int result = Prepare(sql, statement);
    if (result == SQLITE_OK && value.kind == SqlBindValue::Int32)
        result = sqlite3_bind_int(statement, 1, value.int32);
    if (result == SQLITE_OK) {
        const int step = Step(statement);
        if (step == SQLITE_ROW)
            count = sqlite3_column_int(statement, 0);
        else if (step != SQLITE_DONE)
            result = step;
    }
    sqlite3_finalize(statement);
    return result;
}

// In the current schema 1300000000 seconds become 1300000000000000 microseconds; the Firefox 3
// tables get the number unchanged.
std::int64_t CFirefoxDBv3::ToStoredTime(std::int64_t seconds) const {
    return schema_ == PlacesSchema::Current ? seconds * kMicrosecondsPerSecond : seconds;
}

// Whole division drops the fraction, so 1300000000999999 reads as 1300000000 and writing it back
// loses the rest.
std::int64_t CFirefoxDBv3::FromStoredTime(std::int64_t stored) const {
    return schema_ == PlacesSchema::Current ? stored / kMicrosecondsPerSecond : stored;
}

std::int64_t CFirefoxDBv3::StoredNow() const {
    const auto now = std::chrono::system_clock::now().time_since_epoch();
    if (schema_ == PlacesSchema::Current)
        return std::chrono::duration_cast<std::chrono::microseconds>(now).count();
    return std::chrono::duration_cast<std::chrono::seconds>(now).count();
}

int CFirefoxDBv3::GetDefaultFolder(std::u16string& id, int kind) {
    if (!GetOpenFlag())
        return kNotOpen | kPlacesHighBit;
    id.clear();
    if (kind != kDefaultRoot && kind != kDefaultFavourites && kind != kDefaultMain)
        return kSearchNotFound | kPlacesHighBit;
    int result = 0;
    if (kind == kDefaultRoot) {
        id = u"2";
    } else if (kind == kDefaultFavourites) {
        id = u"1";
    } else {
        std::vector<std::string> rows;
        // The initial "DEFAULT_FOLDER" converts to 0, so row 0 is looked up until SetDefaultFolder
        // has stored a number.
        const SqlBindValues values{SqlBindValue::Of(std::atoi(defaultFolder13_.c_str()))};
        result = ExecuteRequest("SELECT id FROM moz_bookmarks WHERE id = ?", &values, &rows);
        if (result == 0 && rows.empty())
            result = kSearchNotFound;
        if (!rows.empty())
            id = PlacesUtf16(rows.front());
    }
    id = kPrefix + id;
    return result == 0 ? 0 : result | kPlacesHighBit;
}

// Only kDefaultMain is remembered, and only in this object. kDefaultRoot is accepted without a
// lookup, and kDefaultFavourites merely checks that the row exists.
int CFirefoxDBv3::SetDefaultFolder(std::u16string id, int kind) {
    if (!GetOpenFlag())
        return kNotOpen | kPlacesHighBit;
    id = RemoveIdPrefix(id);
    std::string narrow;
    WStringToUtf8(id, narrow);
    if (kind == kDefaultRoot)
        return 0;
    if (kind == kDefaultMain)
        defaultFolder13_ = narrow;
    else if (kind != kDefaultFavourites)
        return kMissingArgument | kPlacesHighBit;
    std::vector<std::string> rows;
    const SqlBindValues values{SqlBindValue::Of(std::atoi(narrow.c_str()))};
    int result = ExecuteRequest("SELECT id FROM moz_bookmarks WHERE id = ?", &values, &rows);
    if (result == 0 && rows.empty())
        result = kMissingArgument;
    return result == 0 ? 0 : result | kPlacesHighBit;
}

int CFirefoxDBv3::GetClonedItemsList(ItemList&, std::int64_t, std::int64_t) {
    return GetOpenFlag() ? 0 : kNotOpen;
}

int CFirefoxDBv3::GetInternetIdList(std::set<std::u16string>&) {
    return GetOpenFlag() ? 0 : kNotOpen | kPlacesHighBit;
}

int CFirefoxDBv3::GetInternetIdCount(std::u16string, std::uint32_t&) {
    return GetOpenFlag() ? 0 : kNotOpen | kPlacesHighBit;
}

int CFirefoxDBv3::ResolvePath(std::u16string, std::u16string&) {
    return 0;
}

int CFirefoxDBv3::GetDefaultFolderByItem(ISynchronizableItem*, int&, std::u16string&) {
    return 0;
}

int CFirefoxDBv3::fGetTypedList(ItemList&, std::u16string, int, DWORD) {
    return 0;
}

PlacesTransaction::PlacesTransaction(CFirefoxDBv3& source) : source_(source) {
    // The old depth decides: the first object sees 0 and owns the transaction, one made inside it
    // sees 1 and only counts.
    outermost_ = source_.transactionDepth_++ == 0;
    if (!outermost_)
        return;
    source_.lastError_.clear();
    // IMMEDIATE takes the write lock at once, so a database held by Firefox fails here, before any
    // row has changed.
    begin_ = source_.ExecuteRequest("BEGIN IMMEDIATE");
}

// Undoes a change whose scope is left without Finish, such as by an early return or an exception.
// The depth drops even if BEGIN failed, matching the constructor.
PlacesTransaction::~PlacesTransaction() {
    if (outermost_ && begin_ == 0 && !finished_)
        source_.ExecuteRequest("ROLLBACK");
    --source_.transactionDepth_;
}

// An inner transaction just passes the outcome back, so its caller must hand a failure on until
// the outermost Finish sees it and rolls back.
int PlacesTransaction::Finish(int outcome) {
    if (!outermost_ || begin_ != 0 || finished_)
        return outcome;
    finished_ = true;
    if (outcome != 0) {
        source_.ExecuteRequest("ROLLBACK");
        return outcome;
    }
    // A COMMIT refused as busy leaves the transaction open, hence the rollback. The commit's own
    // code is returned, not the rollback's.
    const int commit = source_.ExecuteRequest("COMMIT");
    if (commit != 0)
        source_.ExecuteRequest("ROLLBACK");
    return commit;
}

} // namespace tvnDB
