/*
 * Lays out a Firefox profile below a temporary home and fills or queries its places database
 * through SQLite. The constructor only prepares HOME, profiles.ini and the profile's folder; a
 * test then chooses between the copied database and the one built from the rows here. Execute and
 * Rows each open and close their own connection, so no handle or lock of this class remains
 * between calls while the code under test uses the file.
 */
#include "tessaro/adaptors/browsers/test_support/places_profile.h"

#include "testing/files/source_path.h"

#include <sqlite3.h>

#include <stdexcept>

namespace tvnDB::places_test {
namespace {

// Path is relative to the folder of profiles.ini and must name the same folder as PlacesFile, or
// the database would lie outside the profile that is found.
const char kProfilesIni[] = "[General]\nStartWithLastProfile=1\nVersion=2\n\n"
                            "[Profile0]\nName=default-esr\nIsRelative=1\n"
                            "Path=abcd1234.default-esr\nDefault=1\n";

// Rows 1 to 5 are Firefox's roots; below them a little tree with a tag, a
// URL used twice and folders at two depths. Dates are seconds.
const char kFirefoxThreeRows[] = R"(
PRAGMA user_version = 7;
CREATE TABLE moz_bookmarks (id INTEGER PRIMARY KEY, type INTEGER, fk INTEGER DEFAULT NULL,
  parent INTEGER, position INTEGER, title LONGVARCHAR, keyword_id INTEGER, folder_type TEXT,
  dateAdded INTEGER, lastModified INTEGER);
CREATE TABLE moz_places (id INTEGER PRIMARY KEY, url LONGVARCHAR, title LONGVARCHAR,
  rev_host LONGVARCHAR, visit_count INTEGER DEFAULT 0, hidden INTEGER DEFAULT 0 NOT NULL,
  typed INTEGER DEFAULT 0 NOT NULL, favicon_id INTEGER, frecency INTEGER DEFAULT -1 NOT NULL);
INSERT INTO moz_bookmarks VALUES
  (1, 2, NULL, 0, 0, NULL, NULL, NULL, 1200000000, 1200000000),
  (2, 2, NULL, 1, 0, 'Bookmarks Menu', NULL, NULL, 1200000000, 1200000000),
  (3, 2, NULL, 1, 1, 'Bookmarks Toolbar', NULL, NULL, 1200000000, 1200000000),
  (4, 2, NULL, 1, 2, 'Tags', NULL, NULL, 1200000000, 1200000000),
  (5, 2, NULL, 1, 3, 'Unsorted Bookmarks', NULL, NULL, 1200000000, 1200000000),
  (6, 2, NULL, 2, 0, 'Work', NULL, NULL, 1200000100, 1200000100),
  (7, 1, 1, 6, 0, 'Example', NULL, NULL, 1200000200, 1200000201),
  (8, 2, NULL, 2, 1, 'Empty', NULL, NULL, 1200000300, 1200000300),
  (9, 1, 2, 2, 2, 'Shared in menu', NULL, NULL, 1200000400, 1200000401),
  (10, 1, 2, 3, 0, 'Shared on toolbar', NULL, NULL, 1200000500, 1200000501),
  (11, 2, NULL, 4, 0, 'reading', NULL, NULL, 1200000600, 1200000600),
  (12, 1, 1, 11, 0, NULL, NULL, NULL, 1200000700, 1200000700),
  (13, 2, NULL, 6, 1, 'Deep', NULL, NULL, 1200000800, 1200000800),
  (14, 1, 3, 13, 0, 'Deep link', NULL, NULL, 1200000900, 1200000901),
  (15, 2, NULL, 3, 1, 'Empty on toolbar', NULL, NULL, 1200001000, 1200001000);
INSERT INTO moz_places VALUES
  (1, 'http://example.com/', 'Example', 'moc.elpmaxe.', 0, 0, 0, NULL, 100),
  (2, 'http://shared.example/', 'Shared', 'elpmaxe.derahs.', 0, 0, 0, NULL, 100),
  (3, 'http://deep.example/a', 'Deep', 'elpmaxe.peed.', 0, 0, 0, NULL, 100),
  (4, 'http://visited.example/', 'Visited', 'elpmaxe.detisiv.', 3, 0, 0, NULL, 100);
)";

// Closes the database on every way out of a scope, including the throws in Execute and Rows.
// Opening creates a missing file, though not its folder.
class Connection {
public:
    explicit Connection(const std::filesystem::path& file) {
        if (sqlite3_open(file.c_str(), &db_) != SQLITE_OK)
            throw std::runtime_error("cannot open " + file.string());
    }
    ~Connection() { sqlite3_close(db_); }
    sqlite3* get() const { return db_; }

private:
    sqlite3* db_ = nullptr;
};

} // namespace

PlacesProfile::PlacesProfile() {
    environment_.Set("HOME", home_.Narrow());
    home_.Write(".mozilla/firefox/profiles.ini", kProfilesIni);
    // SQLite does not create folders, so without this BuildFirefoxThreeDatabase could not open its
    // file.
    std::filesystem::create_directories(PlacesFile().parent_path());
}

std::filesystem::path PlacesProfile::PlacesFile() const {
    return home_.path() / ".mozilla/firefox/abcd1234.default-esr/places.sqlite";
}

void PlacesProfile::CopyFirefoxEsrDatabase() const {
    std::filesystem::copy_file(
        tvn::testfiles::SourcePath("tessaro/adaptors/browsers/testdata/places/places-esr153.sqlite"),
        PlacesFile(), std::filesystem::copy_options::overwrite_existing);
    // The copy takes over the permissions of its source; if that is read-only, Execute could not
    // change the database.
    std::filesystem::permissions(PlacesFile(), std::filesystem::perms::owner_write,
                                 std::filesystem::perm_options::add);
}

// Meant for a profile without a database: the CREATE TABLE statements fail where the tables exist,
// so a second call throws.
void PlacesProfile::BuildFirefoxThreeDatabase() const {
    Execute(kFirefoxThreeRows);
}

// Takes several statements separated by semicolons. Those before a failing one keep their effect
// unless the text opens a transaction itself.
void PlacesProfile::Execute(const std::string& sql) const {
    Connection connection(PlacesFile());
    char* error = nullptr;
    if (sqlite3_exec(connection.get(), sql.c_str(), nullptr, nullptr, &error) != SQLITE_OK) {
        // The message belongs to SQLite, so it is copied before it is freed and the copy is
        // thrown.
        const std::string text = error != nullptr ? error : "";
        sqlite3_free(error);
        throw std::runtime_error(text);
    }
}

// Only the first statement of the text is run. On the built database, selecting title and fk of
// bookmark 12 gives one row, "NULL" and "1"; a null and the text NULL look the same.
std::vector<std::vector<std::string>> PlacesProfile::Rows(const std::string& sql) const {
    Connection connection(PlacesFile());
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(connection.get(), sql.c_str(), -1, &statement, nullptr) != SQLITE_OK)
        throw std::runtime_error(sqlite3_errmsg(connection.get()));
    std::vector<std::vector<std::string>> rows;
    while (sqlite3_step(statement) == SQLITE_ROW) {
        std::vector<std::string> row;
        for (int column = 0; column < sqlite3_column_count(statement); ++column) {
            const auto* text =
                reinterpret_cast<const char*>(sqlite3_column_text(statement, column));
            // The column's text is valid only until the next step, hence the copy.
            row.emplace_back(text != nullptr ? text : "NULL");
        }
        rows.push_back(std::move(row));
    }
    // Has to come before the connection closes, as sqlite3_close refuses while a statement is
    // still open.
    sqlite3_finalize(statement);
    return rows;
}

// An empty result can mean no row or an empty text, whereas a null comes back as "NULL". Counting
// moz_bookmarks in the built database gives "15".
std::string PlacesProfile::Value(const std::string& sql) const {
    const auto rows = Rows(sql);
    return rows.empty() ? std::string() : rows.front().front();
}

} // namespace tvnDB::places_test
