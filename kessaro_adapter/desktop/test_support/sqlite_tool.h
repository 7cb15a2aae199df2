#pragma once

#include <string>

namespace tvn::desktop::testing {

// What the sqlite3 command-line tool prints for the statement run on the database
// file (list mode, "|" between columns); how a reader other than ours sees the file.
std::string runSqliteTool(const std::string& databasePath, const std::string& sql);

} // namespace tvn::desktop::testing
