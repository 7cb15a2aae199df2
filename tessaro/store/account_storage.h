#pragma once

// The two small pieces of mail state a profile keeps in its store beside the
// items: its POP accounts (table tblPOPAccount, face IAccountStorage) and a
// set of ids (table tblIdList, face IIdListStorage), where the POP receiver
// records the internet id of every mail it stored.
//
// `StoreAccountStorage` runs both faces on the tables of an open store. The
// item store derives from it and supplies its connection and its text coding;
// a pointer to either face then reaches the store object.
//
// Results: 0, or a code with StoreFailureBit added: StoreNotOpen on a closed
// store, sqlite result codes otherwise. GetAccountByName's AccountNotFound
// comes without the failure bit.

#include "tessaro/items/pop_account_item.h"

#include <list>
#include <set>
#include <string>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace tvnDB {

constexpr int AccountNotFound = 0x10011;

class IAccountStorage {
public:
    virtual int InsertAccount(const CPOPAccountItem& account) = 0;
    // Removes every account of the account's name; without one, all accounts.
    virtual int RemoveAccount(const CPOPAccountItem* account) = 0;
    // Replaces the accounts of its name by this one.
    virtual int UpdateAccount(const CPOPAccountItem& account) = 0;
    // The list is emptied first.
    virtual int GetListPOPAccount(std::list<CPOPAccountItem>& accounts) = 0;
    // The first account of exactly this name; `account` stays as it was when
    // there is none.
    virtual int GetAccountByName(const std::string& name, CPOPAccountItem& account) = 0;

protected:
    ~IAccountStorage() = default;
};

class IIdListStorage {
public:
    virtual ~IIdListStorage() = default;
    virtual int InsertId(const std::string& id) = 0;
    // Removes every row of the id.
    virtual int RemoveId(const std::string& id) = 0;
    // The set is emptied first.
    virtual int GetIdSet(std::set<std::string>& ids) = 0;
    // False on a closed store or a failed count.
    virtual bool isAlreadyInStorage(const std::string& id) = 0;
};

class StoreAccountStorage : public IAccountStorage, public IIdListStorage {
public:
    int InsertAccount(const CPOPAccountItem& account) override;
    int RemoveAccount(const CPOPAccountItem* account) override;
    int UpdateAccount(const CPOPAccountItem& account) override;
    int GetListPOPAccount(std::list<CPOPAccountItem>& accounts) override;
    int GetAccountByName(const std::string& name, CPOPAccountItem& account) override;
    int InsertId(const std::string& id) override;
    int RemoveId(const std::string& id) override;
    int GetIdSet(std::set<std::string>& ids) override;
    bool isAlreadyInStorage(const std::string& id) override;

    // Fills the account from the row the statement stands on, column by
    // column name, so the columns may come in any order.
    void GetPOPAccountData(CPOPAccountItem& account, sqlite3_stmt* statement);

protected:
    ~StoreAccountStorage() override = default;

    // What the tables use of the store that holds them: its connection (null
    // while the store is closed), its statement runner and its coding of
    // narrow texts.
    virtual sqlite3* GetConnection() = 0;
    // A statement that yields no row, its parameters bound as blobs that keep
    // their terminating zero byte; 0 or a code with StoreFailureBit.
    virtual int ExecuteRequest(const std::string& statement,
                               const std::vector<std::string>* parameters = nullptr) = 0;
    // A one-parameter count: 0, StoreNotOpen or a sqlite code (no failure bit).
    virtual int CountRequest(int* count, const std::string& statement,
                             const std::string& parameter) = 0;
    virtual std::string Encode(const std::string& text) = 0;
    virtual std::string decode_A(const std::string& coded) = 0;
};

// Result codes shared with the item store.
constexpr int StoreNotOpen = 0x10009;
constexpr int StoreFailureBit = 0x40000000;

} // namespace tvnDB
