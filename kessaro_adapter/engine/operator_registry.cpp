/*
 * Keeps a list of drivers and the transactions opened on them, and ties their ends to the
 * platform's flush group. beginAll fills the open list in the order the drivers were added and
 * endAll empties it from the front, so commits and rollbacks run in the order of the begins.
 * Commit, rollback and the commit between groups all go through endAll. The mutex is recursive
 * because clearAll and commitBetweenGroups reach endAll while holding it.
 */
#include "kessaro_adapter/engine/operator_registry.h"

#include "kessaro_adapter/tools/file_exception.h"
#include "kessaro_adapter/tools/native_path.h"
#include "platform/files/replacing_file.h"

#include <algorithm>
#include <cerrno>

namespace tvn::filedao {

void OperatorRegistry::add(const std::shared_ptr<drivers::ITransactionalDriver>& driver) {
    if (!driver || !driver->isTransactional())
        return;
    std::lock_guard guard(lock);
    drivers.push_back(driver);
}

void OperatorRegistry::remove(const std::shared_ptr<drivers::ITransactionalDriver>& driver) {
    if (!driver || !driver->isTransactional())
        return;
    std::lock_guard guard(lock);
    std::erase(drivers, driver);
}

void OperatorRegistry::release(const std::shared_ptr<drivers::ITransactionalDriver>& driver) {
    std::lock_guard guard(lock);
    // Only the first match goes, so two adds need two releases; a driver that is not listed is
    // left alone.
    const auto found = std::find(drivers.begin(), drivers.end(), driver);
    if (found != drivers.end())
        drivers.erase(found);
}

void OperatorRegistry::beginAll() {
    std::lock_guard guard(lock);
    platform::BeginFlushGroup();
    if (!open.empty())
        return;
    std::vector<drivers::ITransactionalDriver*> begun;
    for (const auto& driver : drivers) {
        if (std::find(begun.begin(), begun.end(), driver.get()) != begun.end())
            continue;
        begun.push_back(driver.get());
        std::shared_ptr<drivers::ITransaction> transaction = driver->beginTransaction();
        if (!transaction)
            continue;
        // Listed before begin() runs: if that throws, the transaction is already in the open list
        // and a rollback reaches it.
        open.push_back(transaction);
        transaction->begin();
    }
}

void OperatorRegistry::endAll(Ending ending) {
    std::lock_guard guard(lock);
    std::filesystem::path failed;
    if (!platform::FlushGroup(&failed) && ending == Ending::Commit) {
        // Saved at once, since building the message and path below may change errno.
        const int error = errno;
        throw tools::FileException("Failed to write to destination",
                                   tools::toEnginePath(failed.string()),
                                   tools::failureCodeOf(error));
    }
    // A failing end leaves the transactions not yet ended open, so a later rollback
    // still reaches them.
    while (!open.empty()) {
        // A copy of the pointer; the entry itself goes only after the commit or rollback has
        // returned.
        const std::shared_ptr<drivers::ITransaction> transaction = open.front();
        if (ending == Ending::Commit)
            transaction->commit();
        else
            transaction->rollback();
        open.erase(open.begin());
    }
    platform::EndFlushGroup();
}

void OperatorRegistry::commitAll() { endAll(Ending::Commit); }

void OperatorRegistry::commitBetweenGroups() {
    std::lock_guard guard(lock);
    // With no transaction open, 999 files in the group return here and 1000 go on to the flush.
    if (open.empty() && platform::FlushGroupOpen() &&
        platform::FilesInFlushGroups() < kFilesFlushedTogether)
        return;
    endAll(Ending::Commit);
}

void OperatorRegistry::rollbackAll() { endAll(Ending::Rollback); }

void OperatorRegistry::clearAll() {
    std::lock_guard guard(lock);
    // First the rollback: should it throw, the drivers stay listed.
    rollbackAll();
    drivers.clear();
}

std::size_t OperatorRegistry::driverCount() const {
    std::lock_guard guard(lock);
    return drivers.size();
}

std::size_t OperatorRegistry::openCount() const {
    std::lock_guard guard(lock);
    return open.size();
}

OperatorRegistry& getOperatorRegistry() {
    static OperatorRegistry registry;
    return registry;
}

} // namespace tvn::filedao
