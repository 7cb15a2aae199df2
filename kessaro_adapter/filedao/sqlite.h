#pragma once

#include <cstdint>
#include <functional>
#include <memory>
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
    std::int64_t last_insert_rowid() const;
    // True between BEGIN and the end of that transaction.
    bool in_transaction() const;
    int connect(const std::string& path) { return open(path); }
    int disconnect() { return close(); }

    // SQLite's hooks; an empty callable unregisters the hook. The rollback handler may be
    // replaced while it runs: SQLite makes a replacement from another thread wait for the
    // running statement, and a run on this thread ends on the handler it began with.
    using busy_handler = std::function<int(int)>;
    using commit_handler = std::function<int()>;
    using rollback_handler = std::function<void()>;
    using update_handler = std::function<void(int, const char*, const char*, std::int64_t)>;
    using authorize_handler =
        std::function<int(int, const char*, const char*, const char*, const char*)>;
    void set_busy_handler(busy_handler handler);
    void set_commit_handler(commit_handler handler);
    void set_rollback_handler(rollback_handler handler);
    void set_update_handler(update_handler handler);
    void set_authorize_handler(authorize_handler handler);

private:
    friend class statement;
    friend class sql_command;
    sqlite3* handle = nullptr;
    busy_handler busy;
    commit_handler commitHook;
    std::shared_ptr<rollback_handler> rollbackHook;
    update_handler update;
    authorize_handler authorize;
};

// A prepared statement. Preparation uses SQLite's legacy call, so a failing step reports
// the generic error and the specific code arrives with reset or finalisation. A statement
// that another connection's schema change expired is prepared again and run again.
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
    int bind(const std::string& name, std::int64_t value);
    int bind(const std::string& name, double value);
    int bind_blob(const std::string& name, const void* data, int size, bool isStatic);
    int bind_null(const std::string& name);
    // By 1-based index.
    int bind(int index, int value);
    int bind(int index, std::int64_t value);
    int bind(int index, double value);
    int bind(int index, const char* text, bool isStatic);
    int bind_blob(int index, const void* data, int size, bool isStatic);
    int bind_null(int index);
    // After a failed step, the specific code of the failure.
    int reset();

protected:
    int step();
    sqlite3_stmt* native() const { return handle; }
    database& connection;

private:
    void prepare(const std::string& sql);
    bool prepareAgain();

    sqlite3_stmt* handle = nullptr;
    int uncaughtAtStart;
    // The running statement's own text, to prepare it again after a schema change.
    std::string text;
    // The text after the first complete statement.
    std::string tail;
    // A failure whose code a step had to read (with a reset) and the caller has not yet.
    int pendingError = 0;
    std::string pendingMessage;
    friend class sql_command;
};

// A statement run for its effect.
class sql_command : public statement {
public:
    using statement::statement;
    // One step; "done" is reported as 0, any other code (a row too) unchanged.
    int run();
    // run, then each further statement of the text with the same bindings, up to the
    // first failure.
    int run_all();
};

// The current row of a query.
class row {
public:
    explicit row(sqlite3_stmt* handle) : handle(handle) {}
    // NULL gives an empty string.
    std::string get_text(int column) const;
    // SQLite's integer conversion; NULL gives 0.
    int get_int(int column) const;
    std::int64_t get_int64(int column) const;
    double get_double(int column) const;
    // The bytes of a blob (or text) column; NULL gives an empty string.
    std::string get_blob(int column) const;
    int column_type(int column) const;
    int column_bytes(int column) const;
    int data_count() const;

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
    int column_count() const;
    std::string column_name(int column) const;

private:
    int checkedStep();
};

// "BEGIN" (or "BEGIN IMMEDIATE") at construction; a transaction that could not begin
// throws database_error. Ended by commit or rollback, or by the destructor (commit when
// commitOnEnd, else rollback) without throwing.
class transaction {
public:
    transaction(database& connection, bool commitOnEnd, bool immediate);
    ~transaction();
    transaction(const transaction&) = delete;
    transaction& operator=(const transaction&) = delete;
    int commit();
    int rollback();

private:
    int end(const char* sql);

    database* connection;
    bool commitOnEnd;
};

} // namespace tvn::diskfiledao::sqlite
