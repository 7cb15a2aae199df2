#pragma once

// Private to the item store: binding, stepping and column reading as every
// table of the store needs them.

#include "tessaro/store/sqlite_db.h"

#include <sqlite3.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tvnDB {

inline int Failed(int result) {
    return result == 0 ? 0 : result | StoreFailureBit;
}

// Every value is bound as a blob that keeps its terminating zero byte, the
// form in which the store keeps its values.
inline int BindText(sqlite3_stmt* statement, int position, const std::string& value) {
    return sqlite3_bind_blob(statement, position, value.c_str(),
                             static_cast<int>(value.size() + 1), SQLITE_TRANSIENT);
}

// A value a writer binds: a coded text, kept as a blob with its terminating
// zero byte like every text of the store; a number, kept as the integer a
// decimal in the statement's text would give; or a number between quotes,
// kept as text.
struct RowValue {
    enum class Form : std::uint8_t { Coded, Integer, QuotedNumber };

    RowValue(std::string coded) : bytes(std::move(coded)) {}
    static RowValue Integer(std::int64_t value) {
        RowValue integer{std::string()};
        integer.form = Form::Integer;
        integer.number = value;
        return integer;
    }
    static RowValue QuotedNumber(std::string digits) {
        RowValue quoted{std::move(digits)};
        quoted.form = Form::QuotedNumber;
        return quoted;
    }

    // The bytes are not copied: the value outlives the statement's step.
    int Bind(sqlite3_stmt* statement, int position) const {
        switch (form) {
        case Form::Integer:
            return sqlite3_bind_int64(statement, position, number);
        case Form::QuotedNumber:
            return sqlite3_bind_text(statement, position, bytes.c_str(),
                                     static_cast<int>(bytes.size()), SQLITE_STATIC);
        case Form::Coded:
        default:
            return sqlite3_bind_blob(statement, position, bytes.c_str(),
                                     static_cast<int>(bytes.size() + 1), SQLITE_STATIC);
        }
    }

    Form form = Form::Coded;
    std::string bytes;
    std::int64_t number = 0;
};

// The connection waits for other writers itself (its busy time-out); a busy
// answer after that is retried a few times more, not for ever.
inline int StepBounded(sqlite3_stmt* statement) {
    constexpr int busyRetries = 3;
    int result = sqlite3_step(statement);
    for (int retry = 0; result == SQLITE_BUSY && retry < busyRetries; ++retry)
        result = sqlite3_step(statement);
    return result;
}

// A blob column up to its first zero byte; a text column as UTF-8. The view lasts until
// the statement steps or resets.
inline std::string_view BlobView(sqlite3_stmt* statement, int column) {
    const auto* bytes =
        sqlite3_column_type(statement, column) == SQLITE_TEXT
            ? reinterpret_cast<const char*>(sqlite3_column_text(statement, column))
            : static_cast<const char*>(sqlite3_column_blob(statement, column));
    const int size = sqlite3_column_bytes(statement, column);
    if (!bytes || size <= 0)
        return {};
    const std::string_view text(bytes, static_cast<std::size_t>(size));
    return text.substr(0, text.find('\0'));
}

inline std::string BlobText(sqlite3_stmt* statement, int column) {
    return std::string(BlobView(statement, column));
}

// A number column whatever its storage class: integers as they are, decimal
// text in a blob (its bytes, not the UTF-16 text the library would read a
// blob of a UTF-16 database as) or in a text value parsed as 64 bits, and a
// floating-point value beyond the signed range (an unsigned 64-bit value
// written by an earlier program) back to the same 64 bits.
inline std::int64_t ColumnInt64(sqlite3_stmt* statement, int column) {
    switch (sqlite3_column_type(statement, column)) {
    case SQLITE_INTEGER:
        return sqlite3_column_int64(statement, column);
    case SQLITE_FLOAT: {
        // Casting a double outside the target's range is undefined: values
        // past either end read as the nearest end (unsigned above 2^63, as
        // stamps are), NaN as 0.
        const double value = sqlite3_column_double(statement, column);
        if (std::isnan(value))
            return 0;
        if (value >= 18446744073709551616.0)
            return static_cast<std::int64_t>(std::numeric_limits<std::uint64_t>::max());
        if (value >= 9223372036854775808.0)
            return static_cast<std::int64_t>(static_cast<std::uint64_t>(value));
        if (value < -9223372036854775808.0)
            return std::numeric_limits<std::int64_t>::min();
        return static_cast<std::int64_t>(value);
    }
    case SQLITE_BLOB:
    case SQLITE_TEXT: {
        // Unsigned decimals of negative values (a stamp written as text)
        // keep their 64 bits.
        const std::string digits = BlobText(statement, column);
        if (!digits.empty() && digits[0] == '-')
            return std::strtoll(digits.c_str(), nullptr, 10);
        return static_cast<std::int64_t>(std::strtoull(digits.c_str(), nullptr, 10));
    }
    default:
        return 0;
    }
}

// The low 32 bits as a signed number, sign-extended where a 64-bit field
// takes them.
inline std::int32_t ColumnInt32(sqlite3_stmt* statement, int column) {
    return static_cast<std::int32_t>(ColumnInt64(statement, column));
}

// A statement of the store taken from its cache of prepared statements and
// given back, reset, when it goes out of scope.
class CSQLLiteDB_v40::Statement {
public:
    Statement(CSQLLiteDB_v40& store, std::string text);
    ~Statement();
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    int result() const { return result_; }
    sqlite3_stmt* get() const { return statement_; }
    int Bind(const std::vector<std::string>& parameters);
    // The values must outlive the statement's steps.
    int BindValues(const std::vector<RowValue>& values);
    int Step();
    // Hands every row to `onRow` until the rows run out (0) or a step fails
    // (its code); `onRow` ends the walk early by answering a non-zero code.
    template <class OnRow> int EachRow(OnRow onRow) {
        while (result_ == SQLITE_OK) {
            const int step = Step();
            if (step == SQLITE_DONE)
                return 0;
            if (step != SQLITE_ROW)
                return step;
            const int stop = onRow(statement_);
            if (stop != 0)
                return stop;
        }
        return result_;
    }

private:
    CSQLLiteDB_v40& store_;
    std::string text_;
    sqlite3_stmt* statement_ = nullptr;
    int result_ = SQLITE_OK;
};

} // namespace tvnDB
