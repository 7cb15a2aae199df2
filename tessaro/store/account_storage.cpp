/*
 * Keeps POP accounts and an id list in two SQLite tables, on top of the connection, statement
 * runner and text coding that a derived store supplies. Account texts pass through Encode on the
 * way in and decode_A on the way out, while ids are bound as they are. Changes go through
 * ExecuteRequest; whole-table reads go through ForEachRow, which calls back once per row.
 */
#include "tessaro/store/account_storage.h"
#include "tessaro/store/store_trace.h"

#include "tessaro/store/sqlite_statement.h"
#include "tessaro/toolbox/trace_log.h"

#include <sqlite3.h>

#include <functional>
#include <memory>

namespace tvnDB {

namespace {


// The order must match the value list in InsertAccount, which binds the six texts as parameters
// and writes the five numbers into the statement itself.
const std::string accountColumns =
    "name, serveradress, serverport, sslflag, username, password, inboxname, inboxid, "
    "leaveonserver, removeaftertrash, removeafterxday";

// Runs a query and hands every row to `onRow`; 0 once the rows are exhausted.
int ForEachRow(sqlite3* connection, const std::string& text,
               const std::function<void(sqlite3_stmt*)>& onRow) {
    sqlite3_stmt* prepared = nullptr;
    int result = sqlite3_prepare_v2(connection, text.c_str(), -1, &prepared, nullptr);
    // Finalizes the statement on every way out, also when onRow throws. A failed prepare leaves
    // null, and then there is nothing to finalize.
    const std::unique_ptr<sqlite3_stmt, int (*)(sqlite3_stmt*)> statement(prepared,
                                                                          sqlite3_finalize);
    // A failed prepare skips the loop and returns its own code. Two rows take three steps: ROW,
    // ROW, then DONE, which becomes 0.
    while (result == SQLITE_OK) {
        result = StepBounded(statement.get());
        if (result == SQLITE_DONE)
            return 0;
        if (result != SQLITE_ROW)
            return result;
        onRow(statement.get());
        result = SQLITE_OK;
    }
    return result;
}

} // namespace

int StoreAccountStorage::InsertAccount(const CPOPAccountItem& given) {
    if (!GetConnection())
        return Failed(StoreNotOpen);
    CPOPAccountItem account = given;
    const std::string statement = "inSERT inTO tblPOPAccount (" + accountColumns + ") VALUES (" +
                                  "?, " + "?, " + std::to_string(account.GetcPort()) + ", " +
                                  std::to_string(account.GetcSSL()) + ", " + "?, " + "?, " + "?, " +
                                  "?, " + std::to_string(account.GetLeaveOnServer()) + ", " +
                                  std::to_string(account.GetRemoveAfterTrash()) + ", " +
                                  std::to_string(account.GetRemoveAfterXDay()) + ")";
    // Bound by position, so this order must follow the question marks: name, server, user,
    // password, inbox name, inbox id.
    const std::vector<std::string> parameters = {
        Encode(account.GetcAccountName()), Encode(account.GetcServerName()),
        Encode(account.GetcUserName()),    Encode(account.GetcPassword()),
        Encode(account.GetInboxName()),    Encode(account.GetInboxId())};
    return ExecuteRequest(statement, &parameters);
}

int StoreAccountStorage::RemoveAccount(const CPOPAccountItem* account) {
    if (!GetConnection())
        return Failed(StoreNotOpen);
    if (!account)
        return ExecuteRequest("DELETE FROM tblPOPAccount");
    CPOPAccountItem named = *account;
    // The table holds the coded name, so the search value is coded as well. The match relies on
    // Encode giving the same output for the same name each time.
    const std::vector<std::string> name = {Encode(named.GetcAccountName())};
    return ExecuteRequest("DELETE FROM tblPOPAccount WHERE name = ?", &name);
}

int StoreAccountStorage::UpdateAccount(const CPOPAccountItem& account) {
    if (!GetConnection())
        return Failed(StoreNotOpen);
    // The account must not be lost when its new row cannot be written.
    int result = ExecuteRequest("SAVEPOINT UpdateAccount");
    // Nothing has been changed and no savepoint is open, so there is nothing to undo.
    if (result != 0)
        return result;
    result = RemoveAccount(&account);
    if (result == 0)
        result = InsertAccount(account);
    // ROLLBACK TO brings the deleted rows back but leaves the savepoint open, so the RELEASE below
    // must run in both cases. A savepoint also nests inside a transaction that is already running,
    // where BEGIN would fail.
    if (result != 0)
        ExecuteRequest("ROLLBACK TO UpdateAccount");
    const int released = ExecuteRequest("RELEASE UpdateAccount");
    // The earlier failure wins; the code of the release counts only when the replacement itself
    // succeeded.
    return result != 0 ? result : released;
}

void StoreAccountStorage::GetPOPAccountData(CPOPAccountItem& account, sqlite3_stmt* statement) {
    const int columns = sqlite3_column_count(statement);
    for (int column = 0; column < columns; ++column) {
        const std::string name = sqlite3_column_name(statement, column);
        // Names only: the values hold the password.
        TraceWriteA(traceDetails,
                    "CSQLLiteDB_v40::GetPOPAccountData je suis dans le while! %s - %d", name,
                    sqlite3_column_type(statement, column));
        const auto text = [&] { return decode_A(BlobText(statement, column)); };
        // Decimal text in a blob is read as its bytes, not as UTF-16.
        const auto number = [&] { return ColumnInt32(statement, column); };
        // A column with another name is skipped, and a field whose column is missing keeps the
        // value the account came with. The two lambdas run only in the branch that matches, so a
        // number never goes through decode_A.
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
    // Cleared only after the connection check, so a closed store leaves the caller's list alone.
    // An error in the middle of the read leaves the rows found so far in it.
    accounts.clear();
    return Failed(ForEachRow(connection, "SELECT * FROM tblPOPAccount;", [&](sqlite3_stmt* row) {
        CPOPAccountItem account;
        GetPOPAccountData(account, row);
        TraceWriteA(traceSteps, "CSQLLiteDB_v40::GetListPOPAccount Found one POP account");
        accounts.push_back(account);
    }));
}

// Reads and decodes all accounts and compares the plain names here, byte for byte, so HOME does
// not find Home. Among accounts of one name the first row read wins.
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
    // The id is bound without Encode, as in RemoveId and isAlreadyInStorage, so the three agree on
    // what is stored. No check for an existing row is made here.
    const std::vector<std::string> parameters = {id};
    return ExecuteRequest("InSERT InTO tblIdList (id) VALUES (?)", &parameters);
}

int StoreAccountStorage::RemoveId(const std::string& id) {
    const std::vector<std::string> parameters = {id};
    return ExecuteRequest("DELETE FROM tblIdList WHERE id =?", &parameters);
}

int StoreAccountStorage::GetIdSet(std::set<std::string>& ids) {
    sqlite3* connection = GetConnection();
    if (!connection)
        return Failed(StoreNotOpen);
    ids.clear();
    // Rows that repeat an id fall together in the set.
    return Failed(ForEachRow(connection, "SELECT id FROM tblIdList;",
                             [&](sqlite3_stmt* row) { ids.insert(BlobText(row, 0)); }));
}

bool StoreAccountStorage::isAlreadyInStorage(const std::string& id) {
    int count = 0;
    if (CountRequest(&count, "SELECT count(*) FROM tblIdList WHERE id =?", id) != 0)
        return false;
    // An id may have several rows, so any count other than zero means it is stored.
    return count != 0;
}

} // namespace tvnDB
