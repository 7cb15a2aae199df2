/*
 * Keeps a tree of folders and files as rows of two SQLite tables and answers file-system calls
 * from them; the tables describe files but do not hold their content. A path is turned into a uri
 * relative to rootPath, enciphered when a cypher is given, and searched for as a blob to get the
 * row id that the other statements work on. Ids found are cached by path until that path is
 * removed or moved, a transaction is rolled back or another connection commits. Work that must
 * wait for a commit is queued in pending, which a commit runs and a rollback empties.
 */
#include "kessaro_adapter/dao/sql_file_driver.h"

#include <algorithm>
#include <ctime>
#include <stdexcept>
#include <sys/stat.h>

#include "kessaro_adapter/dao/abstract_file_dao.h"
#include "kessaro_adapter/dao/sql_transaction.h"
#include "kessaro_adapter/tools/engine_path.h"
#include "kessaro_adapter/tools/file_system_tools.h"
#include "kessaro_adapter/tools/native_path.h"
#include "kessaro_adapter/tools/path_utilities.h"
#include "kessaro_adapter/tools/string_conversion.h"

namespace tvn::diskfiledao {

namespace {

constexpr const char* kEmptyContentMd5 = "d41d8cd98f00b204e9800998ecf8427e";
constexpr const char* kPathMissing = "Path doesn't exist";

constexpr const char* kCreateFolderTable =
    "CREATE TABLE folder( id INTEGER NOT NULL PRIMARY KEY, name BLOB NOT NULL, uri BLOB NOT "
    "NULL, parentId INTEGER );";
// An INTEGER PRIMARY KEY is SQLite's rowid itself, which is why createFile can take the new id
// from last_insert_rowid. Without AUTOINCREMENT the id of a removed last row can be given out
// again; heldIds exists for that case.
constexpr const char* kCreateFileTable =
    "CREATE TABLE file( id INTEGER NOT NULL PRIMARY KEY, name BLOB NOT NULL, uri BLOB NOT "
    "NULL, dateModifUtc BLOB, dateModifLocale BLOB, fileSize INTEGER, parentFolderId INTEGER "
    "NOT NULL, dateCreationUtc BLOB, dateAccessUtc BLOB, md5 BLOB );";

// A stat that fails for whatever reason, not just a missing file, counts as absent.
bool fileExists(const std::u16string& path) {
    struct stat status {};
    return ::stat(tools::toNativePath(path).c_str(), &status) == 0;
}

// Reads UTC text such as "20090305T140702", which gives 1236262022. Empty text or trailing
// characters throw, so callers test optional dates for emptiness first.
std::int64_t parseDateText(const std::string& text) {
    std::tm parts {};
    const char* end = ::strptime(text.c_str(), "%Y%m%dT%H%M%S", &parts);
    if (end == nullptr || *end != '\0')
        throw std::runtime_error("Bad date text in catalogue: " + text);
    return static_cast<std::int64_t>(::timegm(&parts));
}

// Uris must be bound this way both when stored and when searched for: SQLite never treats a TEXT
// value as equal to a BLOB, so mixing the two would find no row.
void bindBlob(sqlite::statement& statement, const std::string& name, const std::string& bytes) {
    if (statement.bind_blob(name, bytes.data(), static_cast<int>(bytes.size()), false) != 0)
        throw sqlite::database_error("Can't bind " + name);
}

void bindInt64(sqlite::statement& statement, const std::string& name, std::int64_t value) {
    if (statement.bind(name, value) != 0)
        throw sqlite::database_error("Can't bind " + name);
}

void bindText(sqlite::statement& statement, const std::string& name, const std::string& text) {
    if (statement.bind(name, text.c_str(), false) != 0)
        throw sqlite::database_error("Can't bind " + name);
}

// A path without a parent is placed under "/", the folder createTables adds.
std::u16string parentOrSlash(const std::u16string& path) {
    const std::u16string parent = tools::parentPath(path);
    return parent.empty() ? u"/" : parent;
}

} // namespace

SQLFileDriver::SQLFileDriver(const std::u16string& catalogPath, const std::u16string& rootPath,
                             std::shared_ptr<dao::ICypher> cypher)
    : catalogPath(catalogPath), rootPath(rootPath), cypher(std::move(cypher)),
      database(std::make_shared<sqlite::database>()) {
    // This must be asked before the database is opened, because opening creates a missing file and
    // the choice between new tables and an upgrade would be lost.
    const bool existed = fileExists(catalogPath);
    if (!existed)
        tools::FileSystemTools::createDirectories(tools::parentPath(catalogPath));
    openCatalog(existed);
}

SQLFileDriver::~SQLFileDriver() {
    // Transactions handed out may keep the connection alive after the driver is gone.
    database->set_rollback_handler({});
}

void SQLFileDriver::openCatalog(bool existed) {
    if (database->open(tools::toNativePath(catalogPath)) != 0)
        throw std::runtime_error("Can't connect to SQL Database");
    // A statement that meets another connection's lock retries for up to 3000 ms before it fails.
    database->set_busy_timeout(3000);
    // Ids cached during a transaction may belong to rows that a rollback takes away, so the caches
    // have to hear of it.
    database->set_rollback_handler([this] { onRollback(); });
    if (existed) {
        upgradeLayout();
        refuseAnotherKey();
    } else {
        createTables();
    }
    // lookUp searches files by uri, which this index serves. It is created here for new and
    // existing catalogues alike, hence IF NOT EXISTS.
    if (database->execute("CREATE INDEX IF NOT EXISTS uriIndex ON file(uri)") != 0)
        throw std::runtime_error("Can't add index uriIndex on file:uri column");
}

void SQLFileDriver::upgradeLayout() {
    // The layout is not recorded: a probe fails exactly when its column is missing.
    if (database->execute("SELECT dateCreationUtc from file LIMIT 1") != 0) {
        // One probe stands for both date columns, so they are added together. Existing rows hold
        // NULL in them until setFileInfo writes the dates.
        if (database->execute("ALTER TABLE file ADD COLUMN dateCreationUtc") != 0)
            throw std::runtime_error("Can't add column dateCreationUtc to file table");
        if (database->execute("ALTER TABLE file ADD COLUMN dateAccessUtc") != 0)
            throw std::runtime_error("Can't add column dateAccessUtc to file table");
    }
    if (database->execute("SELECT md5 from file LIMIT 1") != 0) {
        if (database->execute("ALTER TABLE file ADD COLUMN md5") != 0)
            throw std::runtime_error("Can't add column md5 to file table");
    }
}

// Every stored uri is enciphered: under another key (or none) the root row is not found,
// and rows written then could never be read under the catalogue's own key.
void SQLFileDriver::refuseAnotherKey() {
    // Both forms of the argument become the uri "/" in toUri. Calling lookUp directly leaves the
    // id caches untouched.
    if (lookUp("folder", rootPath.empty() ? u"/" : rootPath) != -1)
        return;
    // A catalogue without folder rows is accepted, since it has no uri that another key could have
    // written.
    sqlite::sql_query query(*database, "SELECT count(*) FROM folder;");
    if ((*query.rows_begin()).get_int64(0) > 0)
        throw std::invalid_argument("Bad Cypher");
}

void SQLFileDriver::createTables() {
    if (database->execute(kCreateFolderTable) != 0 || database->execute(kCreateFileTable) != 0)
        throw std::runtime_error("Can't create DB tables");
    // The table is still empty, so the search for a parent finds nothing and the root row gets
    // parentId -1. It is therefore not listed as its own child, which would make removeFolder
    // recurse without end.
    createFolder(u"/");
}

std::shared_ptr<drivers::DriverCapabilities> SQLFileDriver::getCapabilities() const {
    return std::make_shared<drivers::DriverCapabilities>(false, false, false, true);
}

bool SQLFileDriver::find(const std::u16string& path) {
    return getFileId(path) != -1 || getFolderId(path) != -1;
}

bool SQLFileDriver::exists(const std::u16string& path) { return find(path); }

// Works for files only; a folder path throws just as an unknown path does.
drivers::FileAttributes SQLFileDriver::getFileInfo(const std::u16string& path) {
    const std::int64_t id = getFileId(path);
    if (id == -1)
        throw std::invalid_argument(kPathMissing);
    sqlite::sql_query query(*database, "SELECT dateModifUtc, fileSize, id, dateCreationUtc, "
                                       "dateAccessUtc, md5  FROM file WHERE id =:id;");
    bindInt64(query, ":id", id);
    auto rows = query.rows_begin();
    // The id may come from the cache, so the row itself is checked again before it is read.
    if (rows == query.rows_end())
        throw std::invalid_argument(kPathMissing);
    const sqlite::row row = *rows;
    drivers::FileAttributes attributes;
    // The indexes follow the SELECT list, not the table: 0 is dateModifUtc, 1 fileSize, 2 id, 3
    // dateCreationUtc, 4 dateAccessUtc and 5 md5. The modification date is required, while the
    // other two are parsed only if they have text.
    attributes.lastModificationTime = parseDateText(row.get_text(0));
    if (const std::string access = row.get_text(4); !access.empty())
        attributes.lastAccessTime = parseDateText(access);
    if (const std::string creation = row.get_text(3); !creation.empty())
        attributes.creationTime = parseDateText(creation);
    attributes.size = static_cast<std::uint64_t>(row.get_int64(1));
    attributes.id = row.get_text(2);
    attributes.md5 = row.get_text(5);
    // The content store names its files after this id: an empty one would address file 0.
    if (attributes.id.empty())
        throw std::runtime_error("Catalogue row without id");
    return attributes;
}

// The row is chosen by path alone and attributes.id is ignored. The caller gets back the
// attributes it passed, not a fresh read of the row.
drivers::FileAttributes SQLFileDriver::setFileInfo(const std::u16string& path,
                                                   const drivers::FileAttributes& attributes) {
    const std::int64_t id = getFileId(path);
    if (id == -1)
        throw std::invalid_argument(kPathMissing);
    sqlite::sql_command command(*database,
                                "UPDATE file SET dateModifUtc=:modif, fileSize=:size, "
                                "dateCreationUtc=:dateCreation, dateAccessUtc=:dateAccess, "
                                "md5=:md5 WHERE id=:fileId;");
    // The text must keep the form parseDateText reads, or the next getFileInfo on this row throws.
    bindBlob(command, ":modif", filedao::dateTimeText(attributes.lastModificationTime, false));
    bindInt64(command, ":size", static_cast<std::int64_t>(attributes.size));
    bindInt64(command, ":fileId", id);
    bindBlob(command, ":dateCreation", filedao::dateTimeText(attributes.creationTime, false));
    bindBlob(command, ":dateAccess", filedao::dateTimeText(attributes.lastAccessTime, false));
    bindBlob(command, ":md5", attributes.md5);
    runChecked(command);
    return attributes;
}

std::vector<drivers::LogicalDrive> SQLFileDriver::getDriverInfo() {
    return {drivers::LogicalDrive(u"/", u"SQL", u"", u"", u"", 0, u"SQL Manager", u"FATSQL",
                                  false)};
}

// An unknown path throws instead of giving false, so false surely means a file.
bool SQLFileDriver::isFolder(const std::u16string& path) {
    if (getFolderId(path) != -1)
        return true;
    if (getFileId(path) != -1)
        return false;
    throw std::invalid_argument(kPathMissing);
}

// Lists direct children as full paths, files before folders. A file has no children and gives an
// empty list, while an unknown path throws.
std::vector<std::u16string> SQLFileDriver::getChildren(const std::u16string& path) {
    const std::int64_t id = getFolderId(path);
    if (id == -1) {
        if (getFileId(path) == -1)
            throw std::invalid_argument(kPathMissing);
        return {};
    }
    // The open connection could still answer after the catalogue file has gone from disk; the list
    // is then empty.
    if (!fileExists(catalogPath))
        return {};
    std::vector<std::u16string> children;
    for (const char* sql : {"SELECT uri FROM file WHERE parentFolderId =:id;",
                            "SELECT uri FROM folder WHERE parentId =:id;"}) {
        sqlite::sql_query query(*database, sql);
        bindInt64(query, ":id", id);
        for (auto row = query.rows_begin(); row != query.rows_end(); ++row) {
            const std::u16string uri = tools::fromUtf8(decodeValue((*row).get_blob(0)));
            children.push_back(toPath(uri));
        }
    }
    return children;
}

// Anything that is not a known folder, be it a file or an unknown path, counts as empty.
bool SQLFileDriver::isEmpty(const std::u16string& path) {
    const std::int64_t id = getFolderId(path);
    if (id == -1)
        return true;
    for (const char* sql : {"SELECT Count(*) AS NbFiles FROM file WHERE parentFolderId = :id;",
                            "SELECT Count(*) AS NbFolders FROM folder WHERE parentId =:id;"}) {
        sqlite::sql_query query(*database, sql);
        bindInt64(query, ":id", id);
        if ((*query.rows_begin()).get_int64(0) > 0)
            return false;
    }
    return true;
}

// Compares exactly, with no folding of case: "/A" and "/a" are two paths here, as they are in
// lookUp.
bool SQLFileDriver::isSamePath(const std::u16string& left, const std::u16string& right) {
    return left == right;
}

// Copies the stored dates, size and md5 from the source row to the target row. Both must already
// be files in the catalogue, otherwise one of the two calls throws; the attributes passed in are
// not used.
void SQLFileDriver::getItemAttributes(const drivers::FileAttributes&,
                                      const std::u16string& source, const std::u16string& target) {
    setFileInfo(target, getFileInfo(source));
}

bool SQLFileDriver::removeFile(const std::u16string& path) {
    const std::int64_t id = getFileId(path);
    if (id == -1)
        return false;
    sqlite::sql_command command(*database, "DELETE FROM file WHERE id=:id;");
    bindInt64(command, ":id", id);
    runChecked(command);
    // With the entry left in the cache, the check at the end would find the old id and report a
    // failure.
    fileIds.erase(path);
    // Until the transaction ends, createFile must not give this id to a new file: steps queued by
    // whenCommitted may still act on content named after it. Outside a transaction such steps run
    // at once, so nothing is held.
    if (database->in_transaction())
        pending->heldIds.insert(id);
    return getFileId(path) == -1;
}

// Removes the content depth first and the folder's own row last. A child that can't be removed
// stops the work with false, and rows already deleted stay deleted unless a surrounding
// transaction is rolled back.
bool SQLFileDriver::removeFolder(const std::u16string& path) {
    const std::int64_t id = getFolderId(path);
    if (id == -1)
        return false;
    for (const std::u16string& child : getChildren(path)) {
        const bool removed = isFolder(child) ? removeFolder(child) : removeFile(child);
        if (!removed)
            return false;
    }
    sqlite::sql_command command(*database, "DELETE FROM folder WHERE id=:id;");
    bindInt64(command, ":id", id);
    runChecked(command);
    folderIds.erase(path);
    return getFolderId(path) == -1;
}

// Does nothing for a folder that exists, and creates missing parents by recursion. For "/a/b/c"
// with only "/a" present, the call for "/a/b" runs first and its id becomes the parentId of "c".
void SQLFileDriver::createFolder(const std::u16string& path) {
    if (path.empty())
        throw std::invalid_argument("Empty path");
    if (getFolderId(path) != -1)
        return;
    const std::u16string parent = parentOrSlash(path);
    std::int64_t parentId = getFolderId(parent);
    // The recursion ends at "/" or at a parent that is itself a root. Such a root is not created
    // when missing, and the new row is then stored with parentId -1.
    if (parentId == -1 && path != u"/" && tools::rootOf(parent) != parent) {
        createFolder(parent);
        parentId = getFolderId(parent);
        if (parentId == -1)
            throw std::invalid_argument("Parent path doesn't exist");
    }
    sqlite::sql_command command(*database,
                                "INSERT INTO folder (name, uri, parentId) VALUES (:name, :uri, "
                                ":parentId);");
    bindBlob(command, ":name", encodeValue(tools::toUtf8(path == u"/" ? path : tools::lastElement(path))));
    bindBlob(command, ":uri", encodeValue(tools::toUtf8(toUri(path))));
    // The number is bound as text, which SQLite turns back into an integer because the column has
    // INTEGER affinity.
    bindText(command, ":parentId", std::to_string(parentId));
    runChecked(command);
}

// An existing file is left as it is, with its size, dates and md5 unchanged. A new row describes
// an empty file: size 0 and the matching md5.
void SQLFileDriver::createFile(const std::u16string& path) {
    if (getFileId(path) != -1)
        return;
    const std::int64_t parentId = folderIdCreatingParents(parentOrSlash(path),
                                                          "Parent path doesn't exist");
    // The clock is read once, so the modification, creation and access dates of a new row agree.
    const std::int64_t now = static_cast<std::int64_t>(std::time(nullptr));
    const std::string utc = filedao::dateTimeText(now, false);
    sqlite::sql_command command(
        *database,
        "INSERT INTO file (name, uri, dateModifUtc, dateModifLocale, fileSize, parentFolderId, "
        "dateCreationUtc, dateAccessUtc, md5 ) VALUES (:name, :uri, :dateModifUtc, "
        ":dateModifLocale, '0', :parentFolderId, :dateCreation, :dateAccess, :md5 );");
    bindBlob(command, ":name", encodeValue(tools::toUtf8(tools::lastElement(path))));
    bindBlob(command, ":uri", encodeValue(tools::toUtf8(toUri(path))));
    bindBlob(command, ":dateModifUtc", utc);
    bindBlob(command, ":dateModifLocale", filedao::dateTimeText(now, true));
    bindText(command, ":parentFolderId", std::to_string(parentId));
    bindBlob(command, ":dateCreation", utc);
    bindBlob(command, ":dateAccess", utc);
    bindBlob(command, ":md5", kEmptyContentMd5);
    runChecked(command);
    // Must follow the INSERT directly, because a later insert on this connection would change
    // last_insert_rowid.
    keepClearOfHeldIds(database->last_insert_rowid());
}

// SQLite gives a new row the highest id plus one, which may be one just removed.
void SQLFileDriver::keepClearOfHeldIds(std::int64_t id) {
    if (!pending->heldIds.contains(id))
        return;
    // Going past the highest held id avoids landing on another held one. If rows 5, 6 and 7 were
    // removed and 4 is left, the new row gets 5; it is moved to 8, as 6 and 7 are held too.
    std::int64_t highest = *pending->heldIds.rbegin();
    sqlite::sql_query query(*database, "SELECT max(id) FROM file;");
    if (auto row = query.rows_begin(); row != query.rows_end())
        highest = std::max(highest, (*row).get_int64(0));
    sqlite::sql_command command(*database, "UPDATE file SET id=:newId WHERE id=:id;");
    bindInt64(command, ":newId", highest + 1);
    bindInt64(command, ":id", id);
    runChecked(command);
}

// The row keeps its id, so content stored under that id still belongs to the file after the move.
// A missing source throws, whereas an existing target is not overwritten and gives false.
bool SQLFileDriver::moveFile(const std::u16string& from, const std::u16string& to) {
    const std::int64_t id = getFileId(from);
    if (id == -1)
        throw std::invalid_argument("Source file doesn't exist");
    // Missing target folders are created before the target is checked, so they remain even when
    // the result is false.
    const std::int64_t folderId =
        folderIdCreatingParents(parentOrSlash(to), "Target folder doesn't exist");
    if (getFileId(to) != -1)
        return false;
    sqlite::sql_command command(*database,
                                "UPDATE file SET parentFolderId=:parentId , uri=:uri WHERE "
                                "id=:fileId;");
    bindBlob(command, ":uri", encodeValue(tools::toUtf8(toUri(to))));
    bindInt64(command, ":parentId", folderId);
    bindInt64(command, ":fileId", id);
    runChecked(command);
    fileIds.erase(from);
    return getFileId(to) == id;
}

// Each row stores its whole uri, so moving a folder means rewriting the rows of everything below
// it. An existing target folder is refused with false, not merged.
bool SQLFileDriver::moveFolder(const std::u16string& from, const std::u16string& to) {
    const std::int64_t id = getFolderId(from);
    if (id == -1)
        throw std::invalid_argument("Source folder doesn't exist");
    const std::int64_t folderId =
        folderIdCreatingParents(parentOrSlash(to), "Target folder doesn't exist");
    if (getFolderId(to) != -1)
        return false;
    // The list must be taken now: once the row has its new uri, getChildren no longer finds the
    // old path.
    const std::vector<std::u16string> children = getChildren(from);
    sqlite::sql_command command(*database,
                                "UPDATE folder SET parentId=:parentId, uri=:uri WHERE "
                                "id=:folderId;");
    bindInt64(command, ":parentId", folderId);
    bindBlob(command, ":uri", encodeValue(tools::toUtf8(toUri(to))));
    bindInt64(command, ":folderId", id);
    // The folder's own row changes before its children's. Each child looks up its new parent by
    // path, and would otherwise create a second folder row for the target.
    runChecked(command);
    folderIds.erase(from);
    for (const std::u16string& child : children) {
        // Moving "/a" to "/b" sends the child "/a/x" to "/b/x", and the recursive call then sends
        // "/a/x/f.txt" to "/b/x/f.txt".
        const std::u16string target = to + u"/" + tools::lastElement(child);
        // The child rows still carry the old uris, so the old paths find them.
        const bool moved =
            getFolderId(child) != -1 ? moveFolder(child, target) : moveFile(child, target);
        if (!moved)
            return false;
    }
    return getFolderId(to) == id;
}

std::shared_ptr<drivers::ITransaction> SQLFileDriver::beginTransaction() {
    // A transaction can outlive the driver. It holds pending only weakly, so a commit after the
    // driver is gone finds nothing to run.
    return std::make_shared<SQLTransaction>(
        database, [weak = std::weak_ptr<Pending>(pending)] {
            if (const auto waiting = weak.lock())
                waiting->committed();
        });
}

// Outside a transaction the step runs at once and its exceptions reach the caller. Inside one it
// waits for the commit, and a rollback discards it unrun.
void SQLFileDriver::whenCommitted(std::function<void()> step) {
    if (!database->in_transaction()) {
        step();
        return;
    }
    pending->steps.push_back(std::move(step));
}

void SQLFileDriver::Pending::committed() {
    // The steps are moved out and the state cleared before the first one runs, so a step that
    // queues another does not change the list being walked.
    const auto ready = std::move(steps);
    clear();
    for (const auto& step : ready) {
        // The removal is stored; a step that fails leaves an unused file, never lost data.
        try {
            step();
        } catch (const std::exception&) {
        }
    }
}

// Commit and rollback both end the reservation of ids along with the queue.
void SQLFileDriver::Pending::clear() {
    steps.clear();
    heldIds.clear();
}

// lookUp compares stored bytes with newly enciphered ones, so the same text must encipher to the
// same bytes under one key. Otherwise no row would be found again.
std::string SQLFileDriver::encodeValue(const std::string& text) {
    if (!cypher)
        return text;
    return dao::encipherEnvelope(*cypher, text);
}

std::string SQLFileDriver::decodeValue(const std::string& stored) {
    if (!cypher)
        return stored;
    return dao::decipherEnvelope(*cypher, stored);
}

// Another connection (another stack over the same profile) may have removed a cached
// row, and its id may be taken again: the caches hold only while nobody else committed.
void SQLFileDriver::forgetIfChangedElsewhere() {
    // With nothing cached there is nothing to drop, and the query is saved. The version remembered
    // may then be old, which at worst clears the caches once too often later.
    if (fileIds.empty() && folderIds.empty())
        return;
    // SQLite changes data_version when another connection commits, not for commits of this one;
    // the driver's own changes are handled where they are made.
    sqlite::sql_query query(*database, "PRAGMA data_version;");
    const std::int64_t version = (*query.rows_begin()).get_int64(0);
    if (version != dataVersion) {
        fileIds.clear();
        folderIds.clear();
        dataVersion = version;
    }
}

std::int64_t SQLFileDriver::getFileId(const std::u16string& path) {
    forgetIfChangedElsewhere();
    if (const auto cached = fileIds.find(path); cached != fileIds.end())
        return cached->second;
    const std::int64_t id = lookUp("file", path);
    // Only ids found are kept. A cached -1 would hide the row that createFile or moveFile adds for
    // this path a moment later.
    if (id >= 1)
        fileIds.emplace(path, id);
    return id;
}

std::int64_t SQLFileDriver::getFolderId(const std::u16string& path) {
    forgetIfChangedElsewhere();
    if (const auto cached = folderIds.find(path); cached != folderIds.end())
        return cached->second;
    const std::int64_t id = lookUp("folder", path);
    // createFolder and folderIdCreatingParents ask again right after an insert, so a miss must not
    // be cached here either.
    if (id >= 1)
        folderIds.emplace(path, id);
    return id;
}

// Gives the row id, or -1 if no row has this uri. The table name is joined into the SQL because
// names can't be bound as parameters; callers pass the literals "file" and "folder".
std::int64_t SQLFileDriver::lookUp(const std::string& table, const std::u16string& path) {
    sqlite::sql_query query(*database, "SELECT id FROM " + table + " WHERE uri =:uri;");
    bindBlob(query, ":uri", encodeValue(tools::toUtf8(toUri(path))));
    // A failing step throws: an unreadable catalogue is not an empty one.
    auto row = query.rows_begin();
    if (row == query.rows_end())
        return -1;
    return (*row).get_int64(0);
}

// createFolder returns no id, so the folder is looked up a second time. The text in missing lets
// each caller name its own error.
std::int64_t SQLFileDriver::folderIdCreatingParents(const std::u16string& folder,
                                                    const char* missing) {
    std::int64_t id = getFolderId(folder);
    if (id != -1)
        return id;
    createFolder(folder);
    id = getFolderId(folder);
    if (id == -1)
        throw std::invalid_argument(missing);
    return id;
}

// Needs a rootPath that is not empty, since back() is undefined on an empty string; both callers
// test for that first.
std::u16string SQLFileDriver::rootPrefix() const {
    return rootPath.back() == u'/' ? rootPath : rootPath + u"/";
}

// With no root set, any path counts as below it. The prefix ends in a slash and must be followed
// by at least one character.
bool SQLFileDriver::isBelowRoot(const std::u16string& path) const {
    if (rootPath.empty() || path == rootPath)
        return true;
    const std::u16string prefix = rootPrefix();
    return path.starts_with(prefix) && path.size() > prefix.size();
}

std::u16string SQLFileDriver::toUri(const std::u16string& path) const {
    if (rootPath.empty())
        return path;
    if (path.empty() || path == rootPath)
        return u"/";
    // The text below the root, taken literally: a one-letter folder ("x/y") is no drive,
    // and a sibling that merely starts with the root's text ("D:/dest2") is not below it.
    if (!isBelowRoot(path))
        return path;
    // One is subtracted to keep the slash: with the root "D:/dest" the prefix has 8 characters, so
    // "D:/dest/a/b.txt" is cut at 7 and gives "/a/b.txt".
    return path.substr(rootPrefix().size() - 1);
}

std::u16string SQLFileDriver::toPath(const std::u16string& uri) const {
    // Checked before the early return, so stored uris go through it even when there is no root to
    // join them to.
    filedao::refusePathLeavingBase(uri);
    if (rootPath.empty() || uri.empty())
        return uri;
    return tools::makeChildUri(rootPath, uri);
}

// run reports failure only through its return value; here it becomes an exception, so a failed
// write can't pass for a finished one.
void SQLFileDriver::runChecked(sqlite::sql_command& command) {
    if (command.run() != 0)
        throw sqlite::database_error(database->error_message());
}

// Both caches go entirely, since they don't record which ids were found during the transaction.
// Queued steps are dropped because the changes they belong to did not happen.
void SQLFileDriver::onRollback() {
    fileIds.clear();
    folderIds.clear();
    pending->clear();
}

} // namespace tvn::diskfiledao
