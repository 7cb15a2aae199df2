#include "tessaro/store/account_storage.h"

#include "tessaro/toolbox/trace_log.h"

#include <sqlite3.h>

#include <functional>

namespace tvnDB {

namespace {

constexpr int traceDetails = 40;
constexpr int traceSteps = 30;
// The connection waits for other writers itself (its busy time-out); a busy
// answer after that is retried only a few times more.
constexpr int busyRetries = 3;

const std::string accountColumns =
    "name, serveradress, serverport, sslflag, username, password, inboxname, inboxid, "
    "leaveonserver, removeaftertrash, removeafterxday";

int Failed(int result) { return result == 0 ? 0 : result | StoreFailureBit; }

int Step(sqlite3_stmt* statement) {
    int result = sqlite3_step(statement);
    for (int retry = 0; result == SQLITE_BUSY && retry < busyRetries; ++retry)
        result = sqlite3_step(statement);
    return result;
}

// A statement prepared for one call, with its parameters bound as blobs that
// keep their terminating zero byte, as every value of the store is kept.
class PreparedStatement {
public:
    PreparedStatement(sqlite3* connection, const std::string& text,
                      const std::vector<std::string>& parameters) {
        result_ = sqlite3_prepare_v2(connection, text.c_str(), -1, &statement_, nullptr);
        for (std::size_t index = 0; result_ == SQLITE_OK && index < parameters.size(); ++index)
            result_ = sqlite3_bind_blob(statement_, static_cast<int>(index + 1),
                                        parameters[index].c_str(),
                                        static_cast<int>(parameters[index].size() + 1),
                                        SQLITE_TRANSIENT);
    }
    ~PreparedStatement() { sqlite3_finalize(statement_); }
    PreparedStatement(const PreparedStatement&) = delete;
    PreparedStatement& operator=(const PreparedStatement&) = delete;

    int result() const { return result_; }
    sqlite3_stmt* get() const { return statement_; }

private:
    sqlite3_stmt* statement_ = nullptr;
    int result_ = SQLITE_OK;
};

// The blob of a column up to its zero byte.
std::string TextColumn(sqlite3_stmt* statement, int column) {
    const auto* bytes = static_cast<const char*>(sqlite3_column_blob(statement, column));
    const int size = sqlite3_column_bytes(statement, column);
    if (!bytes)
        return {};
    const std::string text(bytes, static_cast<std::size_t>(size));
    return text.substr(0, text.find('\0'));
}

// Runs a query and hands every row to `onRow`; 0 once the rows are exhausted.
int ForEachRow(sqlite3* connection, const std::string& text,
               const std::function<void(sqlite3_stmt*)>& onRow) {
    PreparedStatement statement(connection, text, {});
    if (statement.result() != SQLITE_OK)
        return statement.result();
    for (;;) {
        const int result = Step(statement.get());
        if (result == SQLITE_DONE)
            return 0;
        if (result != SQLITE_ROW)
            return result;
        onRow(statement.get());
    }
}

} // namespace

int StoreAccountStorage::Run(const std::string& text, const std::vector<std::string>& parameters) {
    TraceWriteA(traceSteps, "CSQLLiteDB_v40::ExecuteRequest [%s]", text);
    sqlite3* connection = GetConnection();
    if (!connection)
        return Failed(StoreNotOpen);
    PreparedStatement statement(connection, text, parameters);
    int result = statement.result();
    if (result == SQLITE_OK)
        result = Step(statement.get());
    if (result == SQLITE_DONE)
        result = 0;
    TraceWriteA(traceSteps, "CSQLLiteDB_v40::ExecuteRequest OUT %x", Failed(result));
    return Failed(result);
}

int StoreAccountStorage::InsertAccount(const CPOPAccountItem& given) {
    if (!GetConnection())
        return Failed(StoreNotOpen);
    CPOPAccountItem account = given;
    const std::string statement =
        "inSERT inTO tblPOPAccount (" + accountColumns + ") VALUES (" + "?, " + "?, " +
        std::to_string(account.GetcPort()) + ", " + std::to_string(account.GetcSSL()) + ", " +
        "?, " + "?, " + "?, " + "?, " + std::to_string(account.GetLeaveOnServer()) + ", " +
        std::to_string(account.GetRemoveAfterTrash()) + ", " +
        std::to_string(account.GetRemoveAfterXDay()) + ")";
    return Run(statement, {Encode(account.GetcAccountName()), Encode(account.GetcServerName()),
                           Encode(account.GetcUserName()), Encode(account.GetcPassword()),
                           Encode(account.GetInboxName()), Encode(account.GetInboxId())});
}

int StoreAccountStorage::RemoveAccount(const CPOPAccountItem* account) {
    if (!GetConnection())
        return Failed(StoreNotOpen);
    if (!account)
        return Run("DELETE FROM tblPOPAccount", {});
    CPOPAccountItem named = *account;
    return Run("DELETE FROM tblPOPAccount WHERE name = ?", {Encode(named.GetcAccountName())});
}

int StoreAccountStorage::UpdateAccount(const CPOPAccountItem& account) {
    if (!GetConnection())
        return Failed(StoreNotOpen);
    // The account must not be lost when its new row cannot be written.
    int result = Run("SAVEPOINT UpdateAccount", {});
    if (result != 0)
        return result;
    result = RemoveAccount(&account);
    if (result == 0)
        result = InsertAccount(account);
    if (result != 0)
        Run("ROLLBACK TO UpdateAccount", {});
    const int released = Run("RELEASE UpdateAccount", {});
    return result != 0 ? result : released;
}

void StoreAccountStorage::GetPOPAccountData(CPOPAccountItem& account, sqlite3_stmt* statement) {
    const int columns = sqlite3_column_count(statement);
    for (int column = 0; column < columns; ++column) {
        const std::string name = sqlite3_column_name(statement, column);
        // Names only: the values hold the password.
        TraceWriteA(traceDetails, "CSQLLiteDB_v40::GetPOPAccountData je suis dans le while! %s - %d",
                    name, sqlite3_column_type(statement, column));
        const auto text = [&] { return decode_A(TextColumn(statement, column)); };
        const auto number = [&] { return sqlite3_column_int(statement, column); };
        if (name == "name")
            account.SetcAccountName(text());
        else if (name == "serveradress")
            account.SetcServerName(text());
        else if (name == "username")
            account.SetcUserName(text());
        else if (name == "password")
            account.SetcPassword(text());
        else if (name == "inboxname")
            account.SetInboxName(text());
        else if (name == "inboxid")
            account.SetInboxId(text());
        else if (name == "serverport")
            account.SetcPort(number());
        else if (name == "sslflag")
            account.SetcSSLFlag(number());
        else if (name == "leaveonserver")
            account.SetLeaveOnServer(number());
        else if (name == "removeaftertrash")
            account.SetRemoveAfterTrash(number());
        else if (name == "removeafterxday")
            account.SetRemoveAfterXDay(number());
    }
}

int StoreAccountStorage::GetListPOPAccount(std::list<CPOPAccountItem>& accounts) {
    sqlite3* connection = GetConnection();
    if (!connection)
        return Failed(StoreNotOpen);
    accounts.clear();
    return Failed(ForEachRow(connection, "SELECT * FROM tblPOPAccount;", [&](sqlite3_stmt* row) {
        CPOPAccountItem account;
        GetPOPAccountData(account, row);
        TraceWriteA(traceSteps, "CSQLLiteDB_v40::GetListPOPAccount Found one POP account");
        accounts.push_back(account);
    }));
}

int StoreAccountStorage::GetAccountByName(const std::string& name, CPOPAccountItem& account) {
    std::list<CPOPAccountItem> accounts;
    const int result = GetListPOPAccount(accounts);
    if (result != 0)
        return result;
    for (CPOPAccountItem& candidate : accounts) {
        if (candidate.GetcAccountName() != name)
            continue;
        account = candidate;
        return 0;
    }
    return AccountNotFound;
}

int StoreAccountStorage::InsertId(const std::string& id) {
    return Run("InSERT InTO tblIdList (id) VALUES (?)", {id});
}

int StoreAccountStorage::RemoveId(const std::string& id) {
    return Run("DELETE FROM tblIdList WHERE id =?", {id});
}

int StoreAccountStorage::GetIdSet(std::set<std::string>& ids) {
    sqlite3* connection = GetConnection();
    if (!connection)
        return Failed(StoreNotOpen);
    ids.clear();
    return Failed(ForEachRow(connection, "SELECT id FROM tblIdList;",
                             [&](sqlite3_stmt* row) { ids.insert(TextColumn(row, 0)); }));
}

bool StoreAccountStorage::isAlreadyInStorage(const std::string& id) {
    sqlite3* connection = GetConnection();
    if (!connection)
        return false;
    PreparedStatement count(connection, "SELECT count(*) FROM tblIdList WHERE id =?", {id});
    if (count.result() != SQLITE_OK || Step(count.get()) != SQLITE_ROW)
        return false;
    return sqlite3_column_int(count.get(), 0) != 0;
}

} // namespace tvnDB
