#pragma once

#include <functional>
#include <memory>

#include "kessaro_adapter/engine/operator_registry.h"
#include "kessaro_adapter/filedao/sqlite.h"

namespace tvn::diskfiledao {

// A catalogue driver's transaction, offered to the engine's transaction markers. "BEGIN",
// "COMMIT" and "ROLLBACK" are checked: a commit that did not happen is a database_error
// (and the transaction is gone, as SQLite rolls back what it could not commit).
class SQLTransaction : public drivers::ITransaction {
public:
    // committed runs after each commit that went through.
    explicit SQLTransaction(std::shared_ptr<sqlite::database> database,
                            std::function<void()> committed = {});
    // Rolls back a transaction still open.
    ~SQLTransaction() override;
    void begin() override;
    void rollback() override;
    void commit() override;
    bool isOpen() const { return open != nullptr; }

private:
    std::shared_ptr<sqlite::database> database;
    std::shared_ptr<sqlite::transaction> open;
    std::function<void()> committed;
};

} // namespace tvn::diskfiledao
