#pragma once

#include <stdexcept>
#include <string>

struct sqlite3;
struct sqlite3_stmt;

// The engine's thin layer over SQLite. Calls report SQLite's result codes (0 success,
// 100 row, 101 done) except where an exception is stated.
namespace tvn::diskfiledao::sqlite {

class database_error : public std::runtime_error {
public:
    explicit database_error(const std::string& message);
};

// One connection, shared by its users through shared pointers; never copied.
class database {
public:
    database();
    // Opens the file at once; a failure throws database_error "can't connect database".
    explicit database(const std::string& path);
    ~database();
    database(const database&) = delete;
    database& operator=(const database&) = delete;

    // Closes the current handle, then opens the file read-write, creating it when missing.
    int open(const std::string& path);
    // 0 when nothing was open.
    int close();
    // How long a statement waits for a lock held by another connection.
    int set_busy_timeout(int milliseconds);
    int execute(const std::string& sql);
    // The code of the last failed call (19 for a constraint violation).
    int error_code() const;
    std::string error_message() const;

private:
    friend class statement;
    sqlite3* handle = nullptr;
};

// A prepared statement. Preparation uses SQLite's legacy call, so a failing step reports
// the generic error and the specific code arrives with reset or finalisation.
class statement {
public:
    // A preparation failure throws database_error with the connection's message.
    statement(database& connection, const std::string& sql);
    // Finalises; when the last step failed and was not reset, throws database_error with
    // the connection's message, unless another exception is already on its way. Keep
    // statements in scopes: a smart pointer's release may not throw and would terminate.
    virtual ~statement() noexcept(false);
    statement(const statement&) = delete;
    statement& operator=(const statement&) = delete;

    // Binds to a named parameter (":name").
    int bind(const std::string& name, int value);
    // Binds the text up to its NUL; with isStatic the caller keeps it alive until the
    // statement has run, otherwise SQLite copies it.
    int bind(const std::string& name, const char* text, bool isStatic);
    int reset();

protected:
    int step();
    sqlite3_stmt* native() const { return handle; }
    database& connection;

private:
    sqlite3_stmt* handle = nullptr;
    int uncaughtAtStart;
};

// A statement run for its effect.
class sql_command : public statement {
public:
    using statement::statement;
    // One step; "done" is reported as 0, any other code (a row too) unchanged.
    int run();
};

// The current row of a query.
class row {
public:
    explicit row(sqlite3_stmt* handle) : handle(handle) {}
    // NULL gives an empty string.
    std::string get_text(int column) const;
    // SQLite's integer conversion; NULL gives 0.
    int get_int(int column) const;

private:
    sqlite3_stmt* handle;
};

// A statement run for its rows.
class sql_query : public statement {
public:
    using statement::statement;

    // Steps the query; a step that gives neither a row nor "done" throws database_error.
    // Iterators compare by their last step's result, so a walk ends at "done".
    class iterator {
    public:
        iterator(sql_query* query, int lastResult) : query(query), lastResult(lastResult) {}
        row operator*() const;
        iterator& operator++();
        bool operator==(const iterator& other) const { return lastResult == other.lastResult; }

    private:
        sql_query* query;
        int lastResult;
    };

    iterator rows_begin();
    iterator rows_end();

private:
    int checkedStep();
};

} // namespace tvn::diskfiledao::sqlite
