#include "tessaro/controller/store_transaction.h"

#include "tessaro/datasources/cdb.h"

#include <map>
#include <memory>
#include <mutex>

namespace {

struct StoreWriters {
    std::recursive_mutex lock;
    int depth = 0; // touched only by the holder of the lock
};

StoreWriters& WritersOf(tvnDB::CDB* store) {
    static std::mutex registryLock;
    // Leaked on purpose, like the stores' lifetimes are not ours to know.
    static auto* registry = new std::map<tvnDB::CDB*, std::unique_ptr<StoreWriters>>;
    std::lock_guard guard(registryLock);
    auto& writers = (*registry)[store];
    if (!writers)
        writers = std::make_unique<StoreWriters>();
    return *writers;
}

} // namespace

StoreTransaction::StoreTransaction(tvnDB::CDB* store) : cStore(store) {
    if (!cStore)
        return;
    StoreWriters& writers = WritersOf(cStore);
    writers.lock.lock();
    cOutermost = writers.depth++ == 0;
    if (!cOutermost)
        return;
    if (cStore->beginTransaction() == 0) {
        cOwnTransaction = true;
        return;
    }
    // A transaction someone else opened: the store counted this begin, so it is
    // balanced at once and the outer transaction keeps the work.
    cStore->CommitTransaction();
}

StoreTransaction::~StoreTransaction() {
    if (!cStore)
        return;
    if (!cFinished && cOwnTransaction)
        cStore->RollBackTransaction();
    StoreWriters& writers = WritersOf(cStore);
    --writers.depth;
    writers.lock.unlock();
}

int StoreTransaction::Finish(int result) {
    if (!cStore || cFinished)
        return result;
    cFinished = true;
    if (!cOwnTransaction)
        return result;
    if (result != 0) {
        cStore->RollBackTransaction();
        return result;
    }
    return cStore->CommitTransaction();
}

StoreWriterTurn::StoreWriterTurn(tvnDB::CDB* store) : cStore(store) {
    if (cStore)
        WritersOf(cStore).lock.lock();
}

StoreWriterTurn::~StoreWriterTurn() {
    if (cStore)
        WritersOf(cStore).lock.unlock();
}
