#include "tessaro/store/account_storage.h"

#include "tessaro/toolbox/binary_for_sql.h"
#include "tessaro/toolbox/crypto/aes_crypto_engine.h"
#include "tessaro/toolbox/test_support/trace_capture.h"
#include "testing/files/temporary_folder.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cstdio>
#include <memory>
#include <vector>

namespace {

using namespace tvnDB;
using tvn::testfiles::ReadWholeFile;
using tvn::testfiles::TemporaryFolder;

const char* const popAccountTable =
    "CREATE TABLE tblPOPAccount (name, serveradress, serverport, sslflag, username, password, "
    "inboxname, inboxid, leaveonserver, removeaftertrash, removeafterxday);";
const char* const idListTable = "CREATE TABLE tblIdList (id);";

// The store's side of the tables: a UTF-16 sqlite file and the store's text
// coding (the AES engine, then the binary-to-text escape).
class FileStore : public StoreAccountStorage {
public:
    explicit FileStore(std::filesystem::path file) : file_(std::move(file)) {
        engine_.SetcKey(std::string("0123456789ABCDEF"));
    }
    ~FileStore() override { Close(); }

    void Open(const char* accountTable = popAccountTable) {
        const bool created = !std::filesystem::exists(file_);
        ASSERT_EQ(sqlite3_open16(file_.u16string().c_str(), &connection_), SQLITE_OK);
        if (!created)
            return;
        ASSERT_EQ(sqlite3_exec(connection_, accountTable, nullptr, nullptr, nullptr), SQLITE_OK);
        ASSERT_EQ(sqlite3_exec(connection_, idListTable, nullptr, nullptr, nullptr), SQLITE_OK);
    }
    void Close() {
        sqlite3_close(connection_);
        connection_ = nullptr;
    }
    void Exec(const char* sql) {
        ASSERT_EQ(sqlite3_exec(connection_, sql, nullptr, nullptr, nullptr), SQLITE_OK) << sql;
    }

protected:
    sqlite3* GetConnection() override { return connection_; }
    std::string Encode(const std::string& text) override {
        if (text.empty())
            return {};
        DWORD length = 0;
        engine_.EncodeAES(text, nullptr, length);
        std::vector<unsigned char> cipher(length);
        engine_.EncodeAES(text, cipher.data(), length);
        std::vector<unsigned char> coded(2 * cipher.size() + 2);
        const int size = EncodeBinaryForSql(cipher.data(), cipher.size(), coded.data());
        return std::string(coded.begin(), coded.begin() + size);
    }
    std::string decode_A(const std::string& coded) override {
        if (coded.empty())
            return {};
        std::vector<unsigned char> bytes(coded.begin(), coded.end());
        bytes.push_back(0);
        const int size = DecodeBinaryFromSql(bytes.data(), bytes.data());
        std::string clear;
        if (size > 0)
            engine_.DecodeAES(bytes.data(), static_cast<DWORD>(size), clear);
        return clear;
    }

private:
    std::filesystem::path file_;
    sqlite3* connection_ = nullptr;
    tvnFeature::CAESCryptoEngine engine_;
};

std::string SqliteShell(const std::filesystem::path& file, const std::string& sql) {
    const std::string command = "sqlite3 '" + file.string() + "' \"" + sql + "\"";
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(::popen(command.c_str(), "r"), ::pclose);
    std::string output;
    char buffer[256];
    while (pipe && std::fgets(buffer, sizeof buffer, pipe.get()))
        output += buffer;
    return output;
}

CPOPAccountItem Account(const std::string& name, int seed) {
    CPOPAccountItem account;
    account.SetDefaultValue(seed);
    account.SetcAccountName(name);
    account.SetcPassword("s3cret-" + name);
    return account;
}

class AccountStorage : public ::testing::Test {
protected:
    void SetUp() override { store.Open(); }
    std::filesystem::path File() const { return folder.path() / "Sync.4.0.db"; }
    std::list<CPOPAccountItem> List() {
        std::list<CPOPAccountItem> accounts;
        EXPECT_EQ(store.GetListPOPAccount(accounts), 0);
        return accounts;
    }

    TemporaryFolder folder;
    FileStore store{File()};
};

TEST_F(AccountStorage, AccountsRoundTripThroughTheFileEnciphered) {
    const CPOPAccountItem home = Account("Home", 1);
    CPOPAccountItem work = Account("home", 0x1FF);
    work.SetInboxId("");
    work.SetcSSLFlag(3);
    ASSERT_EQ(store.InsertAccount(home), 0);
    ASSERT_EQ(store.InsertAccount(work), 0);
    store.Close();

    EXPECT_EQ(SqliteShell(File(), "PRAGMA encoding;"), "UTF-16le\n");
    EXPECT_EQ(SqliteShell(File(), "SELECT typeof(name), typeof(serverport), typeof(password), "
                                  "typeof(inboxid), typeof(removeafterxday) FROM tblPOPAccount;"),
              "blob|integer|blob|blob|integer\nblob|integer|blob|blob|integer\n")
        << "an empty text is an empty coded blob";
    EXPECT_EQ(ReadWholeFile(File()).find("s3cret"), std::string::npos)
        << "passwords are kept enciphered";

    store.Open();
    const std::list<CPOPAccountItem> accounts = List();
    ASSERT_EQ(accounts.size(), 2u);
    EXPECT_TRUE(accounts.front() == home);
    EXPECT_TRUE(accounts.back() == work) << "Home and home are two accounts";

    CPOPAccountItem found;
    ASSERT_EQ(store.GetAccountByName("home", found), 0);
    EXPECT_TRUE(found == work);
}

TEST_F(AccountStorage, RemovalGoesByExactNameOrTakesEverything) {
    store.InsertAccount(Account("Home", 1));
    store.InsertAccount(Account("Home", 2));
    store.InsertAccount(Account("Office", 3));
    const CPOPAccountItem home = Account("Home", 9);
    ASSERT_EQ(store.RemoveAccount(&home), 0);
    const auto left = List();
    ASSERT_EQ(left.size(), 1u);
    CPOPAccountItem office = left.front();
    EXPECT_EQ(office.GetcAccountName(), "Office");
    ASSERT_EQ(store.RemoveAccount(nullptr), 0);
    EXPECT_TRUE(List().empty());
}

TEST_F(AccountStorage, UpdateReplacesOrInsertsAndNeverLosesTheAccount) {
    const CPOPAccountItem first = Account("Home", 1);
    ASSERT_EQ(store.UpdateAccount(first), 0) << "an account not stored yet is inserted";
    CPOPAccountItem changed = Account("Home", 2);
    ASSERT_EQ(store.UpdateAccount(changed), 0);
    ASSERT_EQ(List().size(), 1u);
    EXPECT_TRUE(List().front() == changed);

    // A new row that cannot be written leaves the stored account as it was.
    store.Exec("CREATE TRIGGER refuse BEFORE INSERT ON tblPOPAccount WHEN NEW.serverport = 666 "
               "BEGIN SELECT RAISE(ABORT, 'refused'); END;");
    CPOPAccountItem refused = changed;
    refused.SetcPort(666);
    EXPECT_EQ(store.UpdateAccount(refused), StoreFailureBit | SQLITE_CONSTRAINT);
    ASSERT_EQ(List().size(), 1u);
    EXPECT_TRUE(List().front() == changed);
}

TEST_F(AccountStorage, AMissingNameIsNotFoundWithoutTheFailureBit) {
    store.InsertAccount(Account("Home", 1));
    CPOPAccountItem untouched = Account("untouched", 5);
    const CPOPAccountItem before = untouched;
    EXPECT_EQ(store.GetAccountByName("HOME", untouched), AccountNotFound);
    EXPECT_TRUE(untouched == before);
}

TEST_F(AccountStorage, ColumnsAreReadByNameInAnyOrder) {
    TemporaryFolder other;
    FileStore shuffled(other.path() / "shuffled.db");
    shuffled.Open("CREATE TABLE tblPOPAccount (removeafterxday, password, extra, inboxid, name, "
                  "sslflag, serverport, leaveonserver, username, removeaftertrash, inboxname, "
                  "serveradress);");
    const CPOPAccountItem account = Account("Home", 0x42);
    ASSERT_EQ(shuffled.InsertAccount(account), 0);
    std::list<CPOPAccountItem> accounts;
    ASSERT_EQ(shuffled.GetListPOPAccount(accounts), 0);
    ASSERT_EQ(accounts.size(), 1u);
    EXPECT_TRUE(accounts.front() == account);
}

TEST_F(AccountStorage, PasswordsAreNeverTraced) {
    TraceCapture trace(100);
    CPOPAccountItem account = Account("Home", 1);
    store.InsertAccount(account);
    store.UpdateAccount(account);
    CPOPAccountItem found;
    store.GetAccountByName("Home", found);
    const std::string text = trace.Text();
    EXPECT_NE(text.find("GetPOPAccountData"), std::string::npos) << "the trace ran";
    EXPECT_EQ(text.find("s3cret"), std::string::npos) << text;
}

TEST_F(AccountStorage, IdsAreASetOverRowsThatMayRepeat) {
    const std::string id = "<20261217.0815@mail.example.org>";
    ASSERT_EQ(store.InsertId(id), 0);
    ASSERT_EQ(store.InsertId(id), 0);
    ASSERT_EQ(store.InsertId("other"), 0);
    EXPECT_EQ(SqliteShell(File(), "SELECT count(*), typeof(id), hex(id) FROM tblIdList "
                                  "WHERE id = X'6F7468657200';"),
              "1|blob|6F7468657200\n")
        << "ids are blobs with their zero byte, not coded";
    std::set<std::string> ids;
    ASSERT_EQ(store.GetIdSet(ids), 0);
    EXPECT_EQ(ids, (std::set<std::string>{id, "other"}));
    EXPECT_TRUE(store.isAlreadyInStorage(id));
    ASSERT_EQ(store.RemoveId(id), 0);
    EXPECT_FALSE(store.isAlreadyInStorage(id)) << "one removal takes both rows";
    EXPECT_TRUE(store.isAlreadyInStorage("other"));
}

TEST_F(AccountStorage, AClosedStoreRefusesEveryOperation) {
    store.Close();
    std::list<CPOPAccountItem> accounts{CPOPAccountItem()};
    std::set<std::string> ids{"kept"};
    CPOPAccountItem account;
    const int notOpen = StoreFailureBit | StoreNotOpen;
    EXPECT_EQ(store.InsertAccount(account), notOpen);
    EXPECT_EQ(store.RemoveAccount(nullptr), notOpen);
    EXPECT_EQ(store.UpdateAccount(account), notOpen);
    EXPECT_EQ(store.GetListPOPAccount(accounts), notOpen);
    EXPECT_EQ(store.GetAccountByName("x", account), notOpen);
    EXPECT_EQ(store.InsertId("x"), notOpen) << "nothing written is no success";
    EXPECT_EQ(store.RemoveId("x"), notOpen);
    EXPECT_EQ(store.GetIdSet(ids), notOpen);
    EXPECT_FALSE(store.isAlreadyInStorage("x"));
}

} // namespace
