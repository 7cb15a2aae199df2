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

int database::open(const std::string& path) {
    close();
    return sqlite3_open_v2(path.c_str(), &handle, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE,
                           nullptr);
}

int database::close() {
    if (handle == nullptr)
        return SQLITE_OK;
    const int result = sqlite3_close(handle);
    handle = nullptr;
    return result;
}

int database::set_busy_timeout(int milliseconds) {
    return sqlite3_busy_timeout(handle, milliseconds);
}

int database::execute(const std::string& sql) {
    return sqlite3_exec(handle, sql.c_str(), nullptr, nullptr, nullptr);
}

int database::error_code() const {
    return sqlite3_errcode(handle);
}

std::string database::error_message() const {
    return sqlite3_errmsg(handle);
}

statement::statement(database& connection, const std::string& sql)
    : connection(connection), uncaughtAtStart(std::uncaught_exceptions()) {
    if (sqlite3_prepare(connection.handle, sql.c_str(), -1, &handle, nullptr) != SQLITE_OK) {
        sqlite3_finalize(handle);
        handle = nullptr;
        throw database_error(connection.error_message());
    }
}

statement::~statement() noexcept(false) {
    if (sqlite3_finalize(handle) == SQLITE_OK)
        return;
    if (std::uncaught_exceptions() > uncaughtAtStart)
        return;
    throw database_error(connection.error_message());
}

int statement::bind(const std::string& name, int value) {
    return sqlite3_bind_int(handle, sqlite3_bind_parameter_index(handle, name.c_str()), value);
}

int statement::bind(const std::string& name, const char* text, bool isStatic) {
    return sqlite3_bind_text(handle, sqlite3_bind_parameter_index(handle, name.c_str()), text, -1,
                             isStatic ? SQLITE_STATIC : SQLITE_TRANSIENT);
}

int statement::reset() {
    return sqlite3_reset(handle);
}

int statement::step() {
    return sqlite3_step(handle);
}

int sql_command::run() {
    const int result = step();
    return result == SQLITE_DONE ? SQLITE_OK : result;
}

std::string row::get_text(int column) const {
    const unsigned char* text = sqlite3_column_text(handle, column);
    if (text == nullptr)
        return std::string();
    return std::string(reinterpret_cast<const char*>(text),
                       static_cast<size_t>(sqlite3_column_bytes(handle, column)));
}

int row::get_int(int column) const {
    return sqlite3_column_int(handle, column);
}

int sql_query::checkedStep() {
    const int result = step();
    if (result != SQLITE_ROW && result != SQLITE_DONE) {
        throw database_error(connection.error_message());
    }
    return result;
}

sql_query::iterator sql_query::rows_begin() {
    return iterator(this, checkedStep());
}

sql_query::iterator sql_query::rows_end() {
    return iterator(this, SQLITE_DONE);
}

row sql_query::iterator::operator*() const {
    return row(query->native());
}

sql_query::iterator& sql_query::iterator::operator++() {
    lastResult = query->checkedStep();
    return *this;
}

} // namespace tvn::diskfiledao::sqlite
