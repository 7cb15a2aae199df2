/*
 * Runs SQL through the sqlite3 program in a shell and returns what it printed; a tool that cannot
 * be started or that ends with an error becomes a std::runtime_error.
 */
#include "kessaro_adapter/desktop/test_support/sqlite_tool.h"

#include <cstdio>
#include <stdexcept>

namespace tvn::desktop::testing {

namespace {

std::string quotedForShell(const std::string& text) {
    std::string quoted = "'";
    for (char c : text) {
        // A quote inside the text closes the string, adds an escaped quote and opens it again:
        // it's becomes 'it'\''s'.
        if (c == '\'')
            quoted += "'\\''";
        else
            quoted += c;
    }
    return quoted + "'";
}

} // namespace

std::string runSqliteTool(const std::string& databasePath, const std::string& sql) {
    const std::string command =
        "sqlite3 -batch " + quotedForShell(databasePath) + " " + quotedForShell(sql) + " 2>&1";
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe)
        throw std::runtime_error("cannot start sqlite3");
    std::string output;
    char buffer[4096];
    while (std::size_t read = std::fread(buffer, 1, sizeof buffer, pipe))
        output.append(buffer, read);
    // Because of 2>&1 the output also holds the tool's error text, which the exception passes on.
    if (::pclose(pipe) != 0)
        throw std::runtime_error("sqlite3 failed: " + output);
    return output;
}

} // namespace tvn::desktop::testing
