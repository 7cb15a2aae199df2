#pragma once

#include "kessaro_adapter/engine/operator_registry.h"

#include <memory>
#include <string>
#include <vector>

namespace tvn::filedao::testing {

// A driver's transaction that writes "begin NAME", "commit NAME" and "rollback NAME" to a
// log shared with whatever else the test records, so the order shows.
class RecordingTransaction : public drivers::ITransaction {
public:
    RecordingTransaction(std::vector<std::string>& log, std::string name, bool failCommit);
    void begin() override;
    void rollback() override;
    // Throws std::runtime_error when made to fail.
    void commit() override;

private:
    std::vector<std::string>& log;
    std::string name;
    bool failCommit;
};

class RecordingDriver : public drivers::ITransactionalDriver {
public:
    RecordingDriver(std::vector<std::string>& log, std::string name, bool transactional,
                    bool failCommit = false);
    bool isTransactional() const override { return transactional; }
    // The disk driver refuses transactions (std::logic_error); only a transactional one answers.
    std::shared_ptr<drivers::ITransaction> beginTransaction() override;

private:
    std::vector<std::string>& log;
    std::string name;
    bool transactional;
    bool failCommit;
};

} // namespace tvn::filedao::testing
