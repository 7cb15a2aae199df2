/*
 * Wraps the SQLite C interface in objects that own a connection, a prepared statement or an open
 * transaction. Statements are compiled on a database, bound, then stepped, either by a command
 * that wants no rows or by a query whose iterator steps once for each row. Most calls hand back
 * SQLite's result code, while constructors, row iteration and the statement destructor throw
 * database_error. Statements and transactions refer to their database, which has to outlive them.
 * Statements use SQLite's older prepare call, and step and reset work together to handle its way
 * of reporting errors.
 */
#include "kessaro_adapter/filedao/sqlite.h"

#include <exception>

#include <sqlite3.h>

namespace tvn::diskfiledao::sqlite {

database_error::database_error(const std::string& message) : std::runtime_error(message) {}

database::database() = default;

database::database(const std::string& path) {
    if (open(path) == SQLITE_OK)
        return;
    // SQLite hands out a handle even when opening fails; no destructor will close it.
    close();
    throw database_error("can't connect database");
}

database::~database() {
    close();
}

// Handlers set earlier were registered on the old connection, so they have to be set again after
// reopening. After a failure the handle may still be there, which lets error_message tell the
// reason.
int database::open(const std::string& path) {
    close();
    return sqlite3_open_v2(path.c_str(), &handle, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE,
                           nullptr);
}

int database::close() {
    if (handle == nullptr)
        return SQLITE_OK;
    // Statements must be finalized before this, or sqlite3_close answers SQLITE_BUSY.
    const int result = sqlite3_close(handle);
    handle = nullptr;
    return result;
}

// SQLite keeps one busy handler for each connection, so this replaces the one from
// set_busy_handler, and the other way round.
int database::set_busy_timeout(int milliseconds) {
    return sqlite3_busy_timeout(handle, milliseconds);
}

// Runs each statement in the text up to the first error; without a callback, result rows are
// discarded.
int database::execute(const std::string& sql) {
    return sqlite3_exec(handle, sql.c_str(), nullptr, nullptr, nullptr);
}

int database::error_code() const {
    return sqlite3_errcode(handle);
}

std::string database::error_message() const {
    return sqlite3_errmsg(handle);
}

// SQLite leaves autocommit mode between BEGIN and the COMMIT or ROLLBACK that ends it, so 0 means
// that a transaction is open. A closed database answers false.
bool database::in_transaction() const {
    return handle != nullptr && sqlite3_get_autocommit(handle) == 0;
}

std::int64_t database::last_insert_rowid() const {
    return sqlite3_last_insert_rowid(handle);
}

namespace {

// A nonzero answer makes SQLite try the lock again; 0 gives up, and the waiting call gets
// SQLITE_BUSY.
int forwardBusy(void* context, int count) {
    return (*static_cast<database::busy_handler*>(context))(count);
}

// A nonzero answer turns the commit into a rollback.
int forwardCommit(void* context) {
    return (*static_cast<database::commit_handler*>(context))();
}

void forwardRollback(void* context) {
    // Held for the call: the handler may replace itself.
    const std::shared_ptr<database::rollback_handler> running =
        *static_cast<std::shared_ptr<database::rollback_handler>*>(context);
    (*running)();
}

void forwardUpdate(void* context, int operation, const char* databaseName, const char* table,
                   sqlite3_int64 row) {
    (*static_cast<database::update_handler*>(context))(operation, databaseName, table, row);
}

int forwardAuthorize(void* context, int action, const char* first, const char* second,
                     const char* third, const char* fourth) {
    return (*static_cast<database::authorize_handler*>(context))(action, first, second, third,
                                                                 fourth);
}

// The name includes its prefix, as in ":id". An unknown name gives 0, which is no valid position,
// so the bind that follows returns SQLITE_RANGE.
int indexOf(sqlite3_stmt* handle, const std::string& name) {
    return sqlite3_bind_parameter_index(handle, name.c_str());
}

} // namespace

void database::set_busy_handler(busy_handler handler) {
    // Stored before it is registered, because SQLite keeps only the address of this member and
    // calls through it later. The database object must therefore stay where it is while the
    // handler is set. An empty handler removes the registration.
    busy = std::move(handler);
    sqlite3_busy_handler(handle, busy ? forwardBusy : nullptr, busy ? &busy : nullptr);
}

void database::set_commit_handler(commit_handler handler) {
    commitHook = std::move(handler);
    sqlite3_commit_hook(handle, commitHook ? forwardCommit : nullptr,
                        commitHook ? &commitHook : nullptr);
}

void database::set_rollback_handler(rollback_handler handler) {
    // Unhooked before the handler changes: SQLite's connection lock waits for a rollback
    // running on another thread, whose handler may reach an owner that is going.
    sqlite3_rollback_hook(handle, nullptr, nullptr);
    // Shared ownership lets forwardRollback keep the running handler alive while this line
    // replaces it.
    rollbackHook = handler ? std::make_shared<rollback_handler>(std::move(handler)) : nullptr;
    if (rollbackHook)
        sqlite3_rollback_hook(handle, forwardRollback, &rollbackHook);
}

void database::set_update_handler(update_handler handler) {
    update = std::move(handler);
    sqlite3_update_hook(handle, update ? forwardUpdate : nullptr, update ? &update : nullptr);
}

void database::set_authorize_handler(authorize_handler handler) {
    authorize = std::move(handler);
    sqlite3_set_authorizer(handle, authorize ? forwardAuthorize : nullptr,
                           authorize ? &authorize : nullptr);
}

namespace {

// As many times as SQLite itself tries when its own statements meet a schema change.
constexpr int kSchemaRetries = 50;

} // namespace

// The count of exceptions in flight is noted here so that the destructor can tell whether a newer
// one is unwinding the stack.
statement::statement(database& connection, const std::string& sql)
    : connection(connection), uncaughtAtStart(std::uncaught_exceptions()) {
    prepare(sql);
}

void statement::prepare(const std::string& sql) {
    const char* rest = nullptr;
    // Statements from sqlite3_prepare, unlike those from the v2 call, report most failures of a
    // step as plain SQLITE_ERROR and do not recompile themselves after a schema change. The loop
    // in step depends on this.
    if (sqlite3_prepare(connection.handle, sql.c_str(), -1, &handle, &rest) != SQLITE_OK) {
        // When the constructor throws, the destructor does not run, so the handle is released
        // here.
        sqlite3_finalize(handle);
        handle = nullptr;
        throw database_error(connection.error_message());
    }
    // SQLite compiles one statement and points rest just past it: "SELECT 1; SELECT 2" gives a
    // used of 9, leaving "SELECT 1;" in text and " SELECT 2" in tail.
    const std::size_t used = rest != nullptr ? static_cast<std::size_t>(rest - sql.c_str()) : sql.size();
    text = sql.substr(0, used);
    tail = sql.substr(used);
}

statement::~statement() noexcept(false) {
    // Finalized first, so that the handle is released on each path below. SQLite repeats the last
    // step's error here, unless step has already taken it with its own reset; pendingError covers
    // that case.
    const bool finalized = sqlite3_finalize(handle) == SQLITE_OK;
    if (finalized && pendingError == 0)
        return;
    // A second exception during unwinding would end the program, so the error is dropped in favour
    // of the one in flight.
    if (std::uncaught_exceptions() > uncaughtAtStart)
        return;
    throw database_error(pendingError != 0 ? pendingMessage : connection.error_message());
}

// Compiles the current statement anew and moves its bound values over. The old handle is given up
// only once the new one exists, so after false the statement is still usable for reporting.
bool statement::prepareAgain() {
    sqlite3_stmt* fresh = nullptr;
    if (sqlite3_prepare(connection.handle, text.c_str(), -1, &fresh, nullptr) != SQLITE_OK ||
        fresh == nullptr) {
        sqlite3_finalize(fresh);
        return false;
    }
    sqlite3_transfer_bindings(handle, fresh);
    sqlite3_finalize(handle);
    handle = fresh;
    return true;
}

// SQLite refuses to bind while a statement is partway through its rows; reset it first.
int statement::bind(const std::string& name, int value) {
    return sqlite3_bind_int(handle, sqlite3_bind_parameter_index(handle, name.c_str()), value);
}

// With isStatic, SQLite keeps the pointer, so the text must stay alive and unchanged while it is
// bound; otherwise SQLite copies it. The length of -1 reads up to the first zero byte.
int statement::bind(const std::string& name, const char* text, bool isStatic) {
    return sqlite3_bind_text(handle, sqlite3_bind_parameter_index(handle, name.c_str()), text, -1,
                             isStatic ? SQLITE_STATIC : SQLITE_TRANSIENT);
}

int statement::bind(const std::string& name, std::int64_t value) {
    return bind(indexOf(handle, name), value);
}

int statement::bind(const std::string& name, double value) {
    return bind(indexOf(handle, name), value);
}

// The size is given explicitly, so zero bytes in the data are kept.
int statement::bind_blob(const std::string& name, const void* data, int size, bool isStatic) {
    return bind_blob(indexOf(handle, name), data, size, isStatic);
}

int statement::bind_null(const std::string& name) {
    return bind_null(indexOf(handle, name));
}

// Positions count from 1.
int statement::bind(int index, int value) {
    return sqlite3_bind_int(handle, index, value);
}

int statement::bind(int index, std::int64_t value) {
    return sqlite3_bind_int64(handle, index, value);
}

int statement::bind(int index, double value) {
    return sqlite3_bind_double(handle, index, value);
}

int statement::bind(int index, const char* text, bool isStatic) {
    return sqlite3_bind_text(handle, index, text, -1, isStatic ? SQLITE_STATIC : SQLITE_TRANSIENT);
}

int statement::bind_blob(int index, const void* data, int size, bool isStatic) {
    return sqlite3_bind_blob(handle, index, data, size, isStatic ? SQLITE_STATIC : SQLITE_TRANSIENT);
}

int statement::bind_null(int index) {
    return sqlite3_bind_null(handle, index);
}

// Hands out, once, the error that step has already taken from SQLite. After a broken constraint,
// step returns SQLITE_ERROR and this returns SQLITE_CONSTRAINT, although SQLite's own second reset
// reports success. Bound values are kept.
int statement::reset() {
    const int result = sqlite3_reset(handle);
    if (pendingError == 0)
        return result;
    const int pending = pendingError;
    pendingError = 0;
    return pending;
}

int statement::step() {
    pendingError = 0;
    for (int attempt = 0;; ++attempt) {
        const int result = sqlite3_step(handle);
        // Rows, completion and codes such as SQLITE_BUSY go straight to the caller; only the
        // general error needs a closer look.
        if (result != SQLITE_ERROR)
            return result;
        // Only a reset tells a schema change from other failures; their code is kept for
        // the caller's own reset, so the legacy reporting stays as it was.
        const int specific = sqlite3_reset(handle);
        // prepareAgain stands last because it replaces the handle, which must happen only for a
        // schema change with tries left.
        if (specific == SQLITE_SCHEMA && attempt < kSchemaRetries && prepareAgain())
            continue;
        pendingError = specific;
        // Copied now, as later calls on the connection overwrite its message.
        pendingMessage = connection.error_message();
        return result;
    }
}

// Steps once only, so a statement that yields a row returns SQLITE_ROW, and run_all stops there.
int sql_command::run() {
    const int result = step();
    return result == SQLITE_DONE ? SQLITE_OK : result;
}

int sql_command::run_all() {
    int result = run();
    while (result == SQLITE_OK && tail.find_first_not_of(" \t\r\n;") != std::string::npos) {
        sqlite3_stmt* next = nullptr;
        const char* rest = nullptr;
        // A copy, because rest points into this text and is still needed when tail is overwritten.
        const std::string following = tail;
        result = sqlite3_prepare(connection.handle, following.c_str(), -1, &next, &rest);
        if (result != SQLITE_OK) {
            sqlite3_finalize(next);
            return result;
        }
        if (next == nullptr) // only a comment was left
            return SQLITE_OK;
        // Bound values pass to the next statement by position, not by name, and only if both have
        // the same number of parameters.
        sqlite3_transfer_bindings(handle, next);
        sqlite3_finalize(handle);
        handle = next;
        const std::size_t used =
            rest != nullptr ? static_cast<std::size_t>(rest - following.c_str()) : following.size();
        // Kept in step with the handle, since prepareAgain compiles from text.
        text = following.substr(0, used);
        tail = following.substr(used);
        result = run();
    }
    return result;
}

std::string row::get_text(int column) const {
    // Read before the byte count, because this call may convert the value and so change its
    // length. NULL comes back as an empty string; column_type tells the two apart.
    const unsigned char* text = sqlite3_column_text(handle, column);
    if (text == nullptr)
        return std::string();
    return std::string(reinterpret_cast<const char*>(text),
                       static_cast<size_t>(sqlite3_column_bytes(handle, column)));
}

int row::get_int(int column) const {
    return sqlite3_column_int(handle, column);
}

std::int64_t row::get_int64(int column) const {
    return sqlite3_column_int64(handle, column);
}

double row::get_double(int column) const {
    return sqlite3_column_double(handle, column);
}

std::string row::get_blob(int column) const {
    const void* data = sqlite3_column_blob(handle, column);
    if (data == nullptr)
        return std::string();
    return std::string(static_cast<const char*>(data),
                       static_cast<size_t>(sqlite3_column_bytes(handle, column)));
}

// Ask before reading the value in another type, since a conversion leaves the reported type
// undefined.
int row::column_type(int column) const {
    return sqlite3_column_type(handle, column);
}

int row::column_bytes(int column) const {
    return sqlite3_column_bytes(handle, column);
}

int row::data_count() const {
    return sqlite3_data_count(handle);
}

int sql_query::column_count() const {
    return sqlite3_column_count(native());
}

std::string sql_query::column_name(int column) const {
    const char* name = sqlite3_column_name(native(), column);
    return name == nullptr ? std::string() : name;
}

int sql_query::checkedStep() {
    const int result = step();
    // If the exception is caught while the query lives on, reset the query, or its destructor
    // throws the error again.
    if (result != SQLITE_ROW && result != SQLITE_DONE) {
        throw database_error(connection.error_message());
    }
    return result;
}

// Takes a step without a reset, so a second call goes on from the current position instead of the
// first row.
sql_query::iterator sql_query::rows_begin() {
    return iterator(this, checkedStep());
}

// Made with SQLITE_DONE, the result checkedStep gives once the rows run out.
sql_query::iterator sql_query::rows_end() {
    return iterator(this, SQLITE_DONE);
}

// The row refers to the statement and holds no values of its own, so read it before the iterator
// advances.
row sql_query::iterator::operator*() const {
    return row(query->native());
}

sql_query::iterator& sql_query::iterator::operator++() {
    lastResult = query->checkedStep();
    return *this;
}

transaction::transaction(database& connection, bool commitOnEnd, bool immediate)
    : connection(&connection), commitOnEnd(commitOnEnd) {
    // BEGIN IMMEDIATE takes the write lock at once, so a busy database shows here and not at the
    // first write. SQLite does not nest BEGIN, so a transaction already open makes this throw.
    if (connection.execute(immediate ? "BEGIN IMMEDIATE" : "BEGIN") != SQLITE_OK)
        throw database_error(connection.error_message());
}

transaction::~transaction() {
    if (connection == nullptr)
        return;
    // Nothing may leave a destructor; the users of the layer end their transactions
    // themselves and see the result there.
    end(commitOnEnd ? "COMMIT" : "ROLLBACK");
}

int transaction::end(const char* sql) {
    database* ending = connection;
    // Cleared before the statement runs, so a transaction is ended through this object once at
    // most: a later call gets SQLITE_MISUSE and the destructor does nothing. A failed COMMIT is
    // not tried again, so callers must act on the returned code.
    connection = nullptr;
    return ending == nullptr ? SQLITE_MISUSE : ending->execute(sql);
}

int transaction::commit() {
    return end("COMMIT");
}

int transaction::rollback() {
    return end("ROLLBACK");
}

} // namespace tvn::diskfiledao::sqlite
