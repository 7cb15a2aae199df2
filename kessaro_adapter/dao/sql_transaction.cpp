#include "kessaro_adapter/dao/sql_transaction.h"

namespace tvn::diskfiledao {

SQLTransaction::SQLTransaction(std::shared_ptr<sqlite::database> database,
                               std::function<void()> committed)
    : database(std::move(database)), committed(std::move(committed)) {}

SQLTransaction::~SQLTransaction() {
    if (open)
        open->rollback();
}

void SQLTransaction::begin() {
    if (open)
        return;
    open = std::make_shared<sqlite::transaction>(*database, false, false);
}

void SQLTransaction::rollback() {
    if (!open)
        return;
    const auto ending = std::move(open);
    if (ending->rollback() != 0)
        throw sqlite::database_error(database->error_message());
}

void SQLTransaction::commit() {
    if (!open)
        return;
    const auto ending = std::move(open);
    if (ending->commit() == 0) {
        if (committed)
            committed();
        return;
    }
    // A failed COMMIT may leave the transaction open in SQLite; end it so the catalogue
    // is not left locked, and tell the caller that nothing was stored.
    const std::string message = database->error_message();
    database->execute("ROLLBACK");
    throw sqlite::database_error(message);
}

} // namespace tvn::diskfiledao
