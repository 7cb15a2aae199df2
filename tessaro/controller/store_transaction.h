#pragma once

// One user action on the own store is one transaction, and the writers of one store
// take turns: the user-interface thread's item actions and the mail reception's worker
// write through here. Nested actions (a send that files the mail, a report that saves
// a mail) join the outermost one.

namespace tvnDB {
class CDB;
}

class StoreTransaction {
public:
    // Waits for the store's other writers, then begins the transaction (unless this
    // thread is inside one of this store already).
    explicit StoreTransaction(tvnDB::CDB* store);
    // Rolls back what was not finished.
    ~StoreTransaction();
    StoreTransaction(const StoreTransaction&) = delete;
    StoreTransaction& operator=(const StoreTransaction&) = delete;

    // Commits when `result` is 0 and this is the outermost action, rolls back
    // otherwise; answers `result`, or the commit's failure.
    int Finish(int result);

private:
    tvnDB::CDB* cStore;
    bool cOutermost = false;
    bool cOwnTransaction = false;
    bool cFinished = false;
};

// The turn of one writer of the store without a transaction of its own: for work that
// opens and commits the store's transactions itself.
class StoreWriterTurn {
public:
    explicit StoreWriterTurn(tvnDB::CDB* store);
    ~StoreWriterTurn();
    StoreWriterTurn(const StoreWriterTurn&) = delete;
    StoreWriterTurn& operator=(const StoreWriterTurn&) = delete;

private:
    tvnDB::CDB* cStore;
};
