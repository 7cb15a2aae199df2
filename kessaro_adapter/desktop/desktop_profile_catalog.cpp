/*
 * Keeps profile entries as rows of one SQLite table and turns the outcome of each statement into a
 * boolean or an exception. Texts are UTF-16 for callers and UTF-8 in the database: BoundTexts
 * converts them on the way in, entryFromRow on the way out. The constructor opens the one
 * connection that the later operations share, and the destructor closes it. Update and removal run
 * through runChangingOneRow, the lookups by name and uid through selectWhere and selectOne.
 */
#include "kessaro_adapter/desktop/desktop_profile_catalog.h"

#include <filesystem>
#include <optional>
#include <stdexcept>

#include "kessaro_adapter/filedao/sqlite.h"
#include "kessaro_adapter/tools/engine_path.h"
#include "kessaro_adapter/tools/file_system_tools.h"
#include "kessaro_adapter/tools/native_path.h"
#include "kessaro_adapter/tools/string_conversion.h"

namespace tvn::desktop::profile {

namespace sqlite = diskfiledao::sqlite;

namespace {

// SQLite's result code for a broken table constraint; insert compares the connection's error code
// with it.
constexpr int kConstraintViolation = 19;
constexpr int kBusyTimeoutMilliseconds = 3000;

// entryFromRow reads the columns by position, and the VALUES list of insert follows the same
// order, so a change here has to be made in all three places.
const char* const kColumns = "profile_uid, profile_name, disk_serial, backup_path, isDefault";

// The texts of one entry in the form they are bound; they outlive the statement.
struct BoundTexts {
    explicit BoundTexts(const DesktopProfileEntry& entry)
        : uid(tools::toUtf8(entry.getUid())), name(tools::toUtf8(entry.getName())),
          serial(tools::toUtf8(entry.getDiskSerial())),
          path(tools::toUtf8(entry.getBackupPath())), isDefault(entry.isDefault() ? 1 : 0) {}

    // Binding goes by placeholder name, so the INSERT and the UPDATE can share it although they
    // mention the five values in different orders.
    void bindTo(sqlite::statement& statement) const {
        statement.bind(":uID", uid.c_str(), true);
        statement.bind(":profileName", name.c_str(), true);
        statement.bind(":diskSerial", serial.c_str(), true);
        statement.bind(":backupPath", path.c_str(), true);
        statement.bind(":isDefault", isDefault);
    }

    std::string uid, name, serial, path;
    int isDefault;
};

DesktopProfileCatalog::EntryPtr entryFromRow(const sqlite::row& row) {
    auto entry = std::make_shared<DesktopProfileEntry>(true);
    entry->setUid(tools::fromUtf8(row.get_text(0)));
    entry->setName(tools::fromUtf8(row.get_text(1)));
    entry->setDiskSerial(tools::fromUtf8(row.get_text(2)));
    entry->setBackupPath(tools::fromUtf8(row.get_text(3)));
    // Any number but 0 counts as the default flag, so a stored 7 reads as true; SQLite converts
    // NULL to 0, which reads as false.
    entry->setDefault(row.get_int(4) != 0);
    return entry;
}

// Rows the last INSERT, UPDATE or DELETE of the connection changed.
int changedRows(sqlite::database& connection) {
    sqlite::sql_query query(connection, "SELECT changes()");
    auto row = query.rows_begin();
    return row == query.rows_end() ? 0 : (*row).get_int(0);
}

} // namespace

DesktopProfileEntry::DesktopProfileEntry(bool isDefault) : defaultFlag(isDefault) {}

DesktopProfileEntry::DesktopProfileEntry(const std::u16string& name, const std::u16string& uid,
                                         const std::u16string& backupPath,
                                         const std::u16string& diskSerial, bool isDefault)
    : name(name), uid(uid), backupPath(backupPath), diskSerial(diskSerial),
      defaultFlag(isDefault) {}

// Backup paths are compared after genericPath has been applied to both sides, so two spellings
// that it maps to one text are equal; the other texts must match exactly.
bool DesktopProfileEntry::operator==(const DesktopProfileEntry& other) const {
    return name == other.name && uid == other.uid &&
           tools::genericPath(backupPath) == tools::genericPath(other.backupPath) &&
           diskSerial == other.diskSerial && defaultFlag == other.defaultFlag;
}

DesktopProfileCatalog::DesktopProfileCatalog(const std::u16string& folder) {
    const std::u16string databasePath = tools::joinPath(folder, u"SessionProfile.db");
    const std::string nativePath = tools::toNativePath(databasePath);
    // An empty file is what a start killed before the table was made leaves: a new
    // database still.
    std::error_code sizeError;
    // On failure file_size returns the largest value, not 0, hence the separate test of sizeError.
    // An unreadable size then counts as a new database, which does no harm to a table already
    // there because of IF NOT EXISTS.
    const bool existed = std::filesystem::exists(nativePath) &&
                         std::filesystem::file_size(nativePath, sizeError) != 0 && !sizeError;
    if (!existed)
        tools::FileSystemTools::createDirectories(folder);
    connection = std::make_shared<sqlite::database>(nativePath);
    const int opened = connection->open(nativePath);
    // Set before the first statement, so that creating the table waits up to 3000 ms for a lock
    // held by another process instead of failing at once.
    connection->set_busy_timeout(kBusyTimeoutMilliseconds);
    if (opened != 0)
        throw std::runtime_error("Can't connect to SQL Database");
    if (existed)
        return;
    // A second process may be making the table at this moment; the stored schema text is
    // the same, "IF NOT EXISTS" is not kept.
    const std::string create = "CREATE TABLE IF NOT EXISTS " + tableName +
                               " (profile_uid VARCHAR(255) NOT NULL PRIMARY KEY, "
                               "profile_name VARCHAR(255) NOT NULL UNIQUE, "
                               "disk_serial VARCHAR(255) NOT NULL, "
                               "backup_path VARCHAR(255) NOT NULL, "
                               "isDefault INT(1))";
    if (connection->execute(create) != 0)
        throw std::runtime_error("Can't create DB tables");
}

DesktopProfileCatalog::~DesktopProfileCatalog() { connection->close(); }

bool DesktopProfileCatalog::insert(const DesktopProfileEntry& entry) {
    // Declared before the command and so destroyed after it, because the command is given pointers
    // into these strings.
    const BoundTexts texts(entry);
    sqlite::sql_command command(*connection, "INSERT INTO " + tableName + " (" + kColumns +
                                                 ") VALUES (:uID, :profileName, :diskSerial, "
                                                 ":backupPath, :isDefault)");
    texts.bindTo(command);
    if (command.run() == 0)
        return true;
    command.reset();
    // A repeated uid and a repeated name both end here with the same code, so the caller cannot
    // tell from the exception which one was taken.
    if (connection->error_code() == kConstraintViolation)
        throw std::runtime_error("sql_constraint_error");
    throw std::runtime_error("sql insert error");
}

// With an entry all five values are bound, with a null entry only the uid. False means that the
// run failed or that no row matched: an UPDATE to a name another row holds breaks UNIQUE and gives
// false, where insert would throw.
bool DesktopProfileCatalog::runChangingOneRow(const std::string& sql,
                                              const DesktopProfileEntry* entry,
                                              const std::string& uid) {
    {
        const std::optional<BoundTexts> texts =
            entry ? std::optional<BoundTexts>(*entry) : std::nullopt;
        sqlite::sql_command command(*connection, sql);
        if (texts)
            texts->bindTo(command);
        else
            command.bind(":uID", uid.c_str(), true);
        if (command.run() != 0)
            return false;
    }
    // SQLite counts the rows an UPDATE matched even if the values stay the same, so saving an
    // unchanged entry still gives true.
    return changedRows(*connection) > 0;
}

// The uid finds the row and is not itself changed, so the name can be replaced like any other
// value.
bool DesktopProfileCatalog::update(const DesktopProfileEntry& entry) {
    return runChangingOneRow("UPDATE " + tableName +
                                 " SET profile_name = :profileName, disk_serial = :diskSerial, "
                                 "backup_path = :backupPath, isDefault = :isDefault "
                                 "WHERE profile_uid = :uID",
                             &entry, std::string());
}

bool DesktopProfileCatalog::removeByUid(const std::u16string& uid) {
    return runChangingOneRow("DELETE FROM " + tableName + " WHERE profile_uid = :uID", nullptr,
                             tools::toUtf8(uid));
}

std::list<DesktopProfileCatalog::EntryPtr> DesktopProfileCatalog::selectAll() {
    try {
        std::list<EntryPtr> entries;
        // Without ORDER BY the sequence is whatever SQLite delivers; callers that take the first
        // entry depend on that.
        sqlite::sql_query query(*connection,
                                std::string("SELECT ") + kColumns + " FROM " + tableName);
        for (auto row = query.rows_begin(); row != query.rows_end(); ++row)
            entries.push_back(entryFromRow(*row));
        return entries;
    } catch (...) {
        throw std::runtime_error("Sql error");
    }
}

DesktopProfileCatalog::EntryPtr DesktopProfileCatalog::selectByName(const std::u16string& name) {
    return selectWhere("profile_name", name);
}

DesktopProfileCatalog::EntryPtr DesktopProfileCatalog::selectByUid(const std::u16string& uid) {
    return selectWhere("profile_uid", uid);
}

// The column name goes into the SQL text as it is, so it must be a fixed name from the code, as
// both callers pass; the value is bound.
DesktopProfileCatalog::EntryPtr DesktopProfileCatalog::selectWhere(const char* column,
                                                                   const std::u16string& value) {
    try {
        const std::string bound = tools::toUtf8(value);
        sqlite::sql_query query(*connection, std::string("SELECT ") + kColumns + " FROM " +
                                                 tableName + " WHERE " + column + " = :value");
        query.bind(":value", bound.c_str(), true);
        return selectOne(query);
    } catch (const std::invalid_argument&) {
        // Lets the "not found" answer through; without this clause the catch-all below would turn
        // it into a database failure.
        throw;
    } catch (...) {
        throw std::runtime_error("Sql Error");
    }
}

DesktopProfileCatalog::EntryPtr DesktopProfileCatalog::selectOne(sqlite::sql_query& query) {
    try {
        auto row = query.rows_begin();
        // Both searched columns are unique in the table made above, so the first row is also the
        // last and no further one is looked for.
        if (row == query.rows_end())
            throw std::invalid_argument("UID not found");
        return entryFromRow(*row);
    } catch (const std::invalid_argument&) {
        throw std::invalid_argument("UID not found");
    } catch (...) {
        throw std::runtime_error("Sql Error");
    }
}

} // namespace tvn::desktop::profile
