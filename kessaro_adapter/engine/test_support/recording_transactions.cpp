/*
 * Stands in for real drivers and transactions by writing each call as text to the test's log. A
 * driver passes its log, name and failure flag on to the transactions it makes, so several drivers
 * can share one log. The log is held by reference and must outlive them.
 */
#include "kessaro_adapter/engine/test_support/recording_transactions.h"

#include <stdexcept>

namespace tvn::filedao::testing {

RecordingTransaction::RecordingTransaction(std::vector<std::string>& log, std::string name,
                                           bool failCommit)
    : log(log), name(std::move(name)), failCommit(failCommit) {}

void RecordingTransaction::begin() { log.push_back("begin " + name); }

void RecordingTransaction::rollback() { log.push_back("rollback " + name); }

void RecordingTransaction::commit() {
    // Thrown before the entry is written: a failed commit leaves no line.
    if (failCommit)
        throw std::runtime_error("commit failed");
    log.push_back("commit " + name);
}

RecordingDriver::RecordingDriver(std::vector<std::string>& log, std::string name,
                                 bool transactional, bool failCommit)
    : log(log), name(std::move(name)), transactional(transactional), failCommit(failCommit) {}

std::shared_ptr<drivers::ITransaction> RecordingDriver::beginTransaction() {
    if (!transactional)
        throw std::logic_error("Transaction not supported, bad driver");
    return std::make_shared<RecordingTransaction>(log, name, failCommit);
}

} // namespace tvn::filedao::testing
