#pragma once

// The item store of a profile: one sqlite file ("Sync.4.0.db") with one table
// per item kind, every text coded (AES under the store's coding key, then the
// binary escape), and a blob deposit folder beside it for attachment and file
// contents. A data source of the older interface CDB.
//
// Results are 0 or a code with StoreFailureBit added, as the CDB interface
// says per operation.
//
// Beyond the table layout the store keeps indexes on the id and parent-id
// columns (a store without them gets them at open), reuses its prepared
// statements, and waits a bounded time for another connection's lock.

#include "tessaro/datasources/cdb.h"
#include "tessaro/interfaces/progress.h"
#include "tessaro/store/account_storage.h"
#include "tessaro/toolbox/crypto/aes_crypto_engine.h"

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace tvnItem {
class CMailItem;
class CPostItem;
class CFolder;
class CAttachedItem;
class CNotesItem;
class CBookMarkItem;
class CContactItem;
class CCalendarItem;
class CTaskItem;
class CDestItem;
class CSMSItem;
class CFileItem;
class CDistributionList;
} // namespace tvnItem

namespace tvnDB {

class CFileDeposit;
// One value a writer binds: a coded text or a number.
struct RowValue;
// The fields a listing statement's columns fill, resolved from its first row.
struct RowLayout;

// Result codes of the store, before StoreFailureBit is added.
constexpr int StoreBadArgument = 0x10004;
constexpr int StoreAlreadyOpen = 0x10008;
constexpr int StoreWrongPassword = 0x1000E;
constexpr int StoreFolderNotEmpty = 0x1000F;
constexpr int StoreNotFound = 0x10011;
constexpr int StoreLibraryThrew = 0x10013;
constexpr int StoreTransactionOpen = 0x10014;
constexpr int StoreUnknownKind = 0x10006;
constexpr int StoreCannotSize = 0x10010;
constexpr int StoreCancelled = 0x1006A;
constexpr int StoreOuterTransactionOpen = 0x100CA;
constexpr int StoreDeleteFailed = 0x40000001;

// The password a store is opened with when the caller gives none; a build
// setting whose default is the program's historic value.
const std::u16string& StoreDefaultPassword();

// Hands waiting window messages through while the deposit works for long.
class RefreshProgress : public IProgress {
public:
    using IProgress::SetMax;
    void Reset() override;
    void Begin() override;
    void SetMax(LONGLONG maximum) override;
    void IncrementBar() override;
    bool IsCancelled() override;
    bool ShouldContinue() override;
    void RefreshDisplay() override;
    void PleaseWait() override;
    void SetTitle(std::u16string title) override;
    bool Stop() override;
};

class CSQLLiteDB_v40 : public CDB, public StoreAccountStorage {
public:
    CSQLLiteDB_v40();
    ~CSQLLiteDB_v40() override;

    // Opening and keys.
    int Open(DWORD flags, std::u16string password) override;
    int Close(DWORD mode) override;
    bool isPasswordValid(const std::u16string& password) override;
    int SetPassword(const std::u16string& password) override;
    bool doesExist() override;
    int Clean() override;
    int GetSupportMask(DWORD& mask) override;

    // Lists.
    int GetMailList(SuperItemList& list, const std::u16string& parentId, int detail) override;
    int GetFolderList(SuperItemList& list, const std::u16string& parentId, int detail) override;
    int GetFileList(SuperItemList& list, const std::u16string& parentId, int detail) override;
    int GetBookMarkList(SuperItemList& list, const std::u16string& parentId, int detail) override;
    int GetContactList(SuperItemList& list, const std::u16string& parentId, int detail) override;
    int GetNotesList(SuperItemList& list, const std::u16string& parentId, int detail) override;
    int GetAttachedList(SuperItemList& list, const std::u16string& parentId, int detail) override;
    int GetDestList(SuperItemList& list, const std::u16string& parentId, int detail) override;
    int GetCalendarList(SuperItemList& list, const std::u16string& parentId, int detail) override;
    int GetTaskList(SuperItemList& list, const std::u16string& parentId, int detail) override;
    int GetSMSList(SuperItemList& list, const std::u16string& parentId, int detail) override;
    int GetPostList(SuperItemList& list, const std::u16string& parentId, int detail) override;

    int InsertItem(tvnItem::CSuperItem* item) override;
    int MoveTo(tvnItem::CSuperItem* item, const std::u16string& targetParentId) override;
    using CDB::SearchItem;
    int SearchItem(tvnItem::CSuperItem* item, int* state, int detail) override;
    using CDB::RemoveItem;
    int RemoveItem(tvnItem::CSuperItem* item, DWORD folderMode) override;
    int UpdateItem_ExtraLight(tvnItem::CSuperItem* item, const std::u16string& storedId) override;
    int UpdateItem(tvnItem::CPyxItem* item) override;
    int UpdateItem(tvnItem::CSuperItem* item, const std::u16string& storedId,
                   DWORD mode) override;
    using CDB::UpdateItem;
    int UpdateFileSystemId(const std::u16string& oldId, const std::u16string& newId) override;
    int ForceSave() override;
    int beginTransaction() override;
    int CommitTransaction() override;
    int CommitTransactionThreaded() override;
    int RollBackTransaction() override;
    int GetActiveRoot(IdList ids, SuperItemList& list) override;
    int GetAllRoot(SuperItemList& list) override;
    int GetDefaultFolder(std::u16string& id, int number) override;
    int SetDefaultFolder(const std::u16string& id, int number) override;
    int RemoveAllItem(DWORD kindMask, const std::u16string& parentId) override;
    int RemoveAllFolders(DWORD kindMask) override;
    int Compress() override;
    int GetDistributionListList(SuperItemList& list, const std::u16string& parentId,
                                int detail) override;
    int GetMySize(std::uint64_t& size) override;
    int GetInternetIdCount(const std::u16string& id, DWORD& count) override;
    // The set of the store's own form, as wide texts.
    int GetInternetIdList(std::vector<std::u16string>& ids) override;
    int TransferItem(tvnItem::CSuperItem* item, CDB* target, DWORD word,
                     int transferType) override;

    // The store's own operations.
    using CDB::FindSMTPAddress;
    bool isCorrect();
    int GetInternetIdList(std::set<std::string>& ids);
    int FindSMTPAddress(const std::u16string& address, std::u16string& smtpAddress);
    // Blobs named by the rows the query yields are removed once the deletion
    // of those rows is committed.
    int DeleteItemFromDeposit(const std::string& query, const std::vector<std::string>& parameters);
    int InsertFromFileSystem(const std::u16string& id, const std::u16string& parentId,
                             const std::u16string& name, DWORD state, Time64Value modified,
                             const std::u16string& path, IProgress* progress);
    int CopyToFileSystem(const std::u16string& id, const std::u16string& path,
                         std::uint64_t size, Time64Value created, Time64Value written,
                         Time64Value accessed);
    int UpdateFileItem(tvnItem::CSuperItem* item, const std::u16string& storedId);

    // Statement runner: statements that yield no row, parameters bound as
    // blobs that keep their terminating zero byte.
    int ExecuteRequest(const std::string& statement,
                       const std::vector<std::string>* parameters = nullptr) override;
    int CountRequest(int* count, const std::string& statement,
                     const std::string& parameter) override;
    int GetSQLList(SuperItemList& list, const std::string& statement, int kind, int detail,
                   const std::u16string& first, const std::u16string& second);

    // Value coding.
    std::string Encode(const std::u16string& text);
    std::string Encode(const std::string& text) override;
    std::string decode_A(const std::string& coded) override;
    std::u16string decode(std::string_view coded);
    static std::string Encode_A(int value);
    static std::string Encode_A(std::uint64_t value);

    // Writers.
    int insertMailDB(tvnItem::CMailItem* mail);
    int InsertPostDB(tvnItem::CPostItem* post);
    int insertFolderDB(tvnItem::CFolder* folder);
    int insertAttachmentsDB(tvnItem::CAttachedItem* attachment, int mode);
    int insertNotesDB(tvnItem::CNotesItem* note);
    int InsertBookMarkDB(tvnItem::CBookMarkItem* bookmark);
    int insertContactDB(tvnItem::CContactItem* contact);
    int insertCalendarDB(tvnItem::CCalendarItem* entry);
    int insertTaskDB(tvnItem::CTaskItem* task);
    int insertDestDB(tvnItem::CDestItem* recipient);
    int InsertSMSDB(tvnItem::CSMSItem* sms);
    int InsertFileDB(tvnItem::CFileItem* file);
    int InsertDistributionListDB(tvnItem::CDistributionList* list);

    // How long a statement waits for another connection's lock before it
    // answers busy; taken at the next open.
    void SetBusyTimeout(int milliseconds) { busyTimeoutMilliseconds_ = milliseconds; }

    // A mail list's rows without their texts, which a row reads only when it is
    // shown: each mail's id as stored, its state, read mark, dates and
    // attachment count, in the order of the listing.
    struct MailListEntry {
        std::string storedId;
        DWORD state = 0;
        int read = 0;
        Time64Value received;
        Time64Value sent;
        int attached = 0;
    };
    // The id is the stored one deciphered (decode).
    struct MailListTexts {
        std::u16string subject;
        std::u16string from;
    };
    int GetMailListEntries(std::vector<MailListEntry>& entries, const std::u16string& parentId);
    // The texts of the mail of a stored id; StoreNotFound when it has gone.
    int ReadMailListTexts(const std::string& storedId, MailListTexts& texts);
    // The texts of every mail of a folder, with each one's stored id.
    int ReadMailListTexts(
        const std::u16string& parentId,
        const std::function<void(const std::string& storedId, MailListTexts&& texts)>& take);
    // The texts of the mails of the stored ids given, with each one's stored id, read in
    // few statements; a mail gone from the store is left out.
    int ReadMailListTexts(
        const std::vector<std::string>& storedIds,
        const std::function<void(const std::string& storedId, MailListTexts&& texts)>& take);
    // How many texts the store has deciphered since it was made.
    std::uint64_t DecodedTexts() const { return decodedTexts_; }

    // Fill a given item from the store.
    int GetToData(tvnItem::CMailItem* mail, const std::u16string& id);
    int GetDestData(tvnItem::CDistributionList* list, const std::u16string& id);
    int GetAttachmentsData(tvnItem::CMailItem* mail, const std::u16string& id, int detail);

    CFileDeposit* GetDeposit() { return deposit_.get(); }
    int TransactionCount() const { return cTransactionCount; }

protected:
    sqlite3* GetConnection() override { return connection_; }

private:
    class Statement;
    friend class Statement;

    // Deciphers into a scratch buffer that the next coding call reuses; empty on a
    // malformed value.
    std::string_view DecodeToScratch(std::string_view coded);

    int openDB(bool create);
    // Closes the store built under its temporary name, puts it in its place
    // and opens it there.
    int PlaceBuiltStore();
    int CheckStoreAtOpen();
    int closeDB();
    int createDB();
    int deleteDB();
    int AddLookupIndexes();
    // Removes the blobs no row names when the store is the only one open on
    // its deposit, then holds the deposit shared while open.
    void SettleDepositAtOpen(bool keyKnown);
    int NamedTickets(std::set<std::string>& named);
    int GetDefaultFolder(const std::string& key, std::u16string& id);
    int RemoveDefaultFolder(const std::string& key);
    int InsertDefaultFolder(const std::u16string& id, const std::string& key);
    int ReadCodingKey();
    int MakeCodingKey(const std::u16string& password);
    void SetPasswordKey(const std::u16string& password);

    sqlite3_stmt* AcquireStatement(const std::string& text, int& result);
    void ReleaseStatement(const std::string& text, sqlite3_stmt* statement);
    void FinalizeStatements();
    // Removes the queued deposit blobs once no transaction is open.
    void SettleDepositRemovals();
    int RunInSavepoint(const std::function<int()>& work);
    std::string EncodeBytes(const unsigned char* clear, std::size_t size);
    // Flushes the deposit's new blobs before a commit that records them.
    int FlushNewBlobs();
    // Blobs placed since the last commit. A rollback leaves no row naming
    // them, so they are removed with it instead of staying in the deposit.
    int PlaceBlob(const std::function<int(std::string&)>& put, std::string& ticket);
    void RemoveBlobsPlacedSince(std::size_t mark);
    int RefuseCommit(int flushFailure);
    // sqlite rolled the open transaction back on its own: the deposit
    // forgets the transaction's blob work, and statements are refused until
    // the caller ends the transaction.
    void ForgetRolledBackWork();
    // Ends that state; true when it was the case.
    bool EndLostTransaction();
    int EndFailedCommit(int commitResult);

    int InsertRows(tvnItem::CSuperItem* wrapper);
    // Numbers are bound like the texts, so that one prepared statement per
    // writer serves every row.
    int WriteRow(const std::string& statement, const std::vector<RowValue>& values);
    // Runs a statement that yields no row, `bind` filling its parameters.
    int RunStatement(const std::string& text, const std::function<int(Statement&)>& bind);
    int WriteAttachmentRow(const tvnItem::CAttachedItem& attachment, int mode,
                           const std::string& id, const std::string& parentId,
                           const std::string& ticket);
    int InsertMailRow(tvnItem::CMailItem* mail, const char* table);
    int WriteAttachments(tvnItem::CMailItem* mail);
    // Steps a listing to its end, `take` reading each row; stops when cancelled.
    int StepListing(Statement& statement, const std::function<void(sqlite3_stmt*)>& take);
    // Hands each row of a statement of id, subject and sender on; 0 or the sqlite code.
    int TakeMailListTexts(Statement& statement,
                          const std::function<void(const std::string& storedId, MailListTexts&& texts)>& take);
    // The mails of a folder (every mail when `parentId` names all) with `columns`, made
    // into `statement` and bound; the sqlite code.
    int PrepareFolderMails(std::optional<Statement>& statement, const std::u16string& parentId,
                           const char* columns);
    int ReadRows(SuperItemList& list, const std::string& statement, int kind, int detail,
                 const std::vector<std::string>& parameters);
    int ReadFileRows(SuperItemList& list, const std::string& statement, int detail,
                     const std::vector<std::string>& parameters);
    void FillItem(sqlite3_stmt* row, tvnItem::CSuperItem& item, RowLayout& layout);
    void AttachDependents(tvnItem::CSuperItem& item, int detail);
    int TypedList(SuperItemList& list, std::u16string parentId, int detail, int kind,
                  const std::string& head, const std::string& tail);
    int RemoveRows(tvnItem::CSuperItem* item, const char* table);
    int RemoveAllRows(DWORD kindMask, const std::string& filter,
                      const std::vector<std::string>& parameters);
    int RemoveFolderDB(tvnItem::CSuperItem* folder, DWORD mode);
    int ReparentChildren(const std::string& newId, const std::string& oldId);

    std::string cPwdKey;
    std::string cCodingKey;
    std::string cStorableKey;
    std::string cCheckKey;
    sqlite3* connection_ = nullptr;
    tvnFeature::CAESCryptoEngine engine_;
    std::unique_ptr<CFileDeposit> deposit_;
    RefreshProgress progress_;
    int cTransactionCount = 0;
    int savepointDepth_ = 0;
    std::vector<std::string> uncommittedBlobs_;
    bool transactionLost_ = false;
    int busyTimeoutMilliseconds_ = 5000;
    std::uint64_t decodedTexts_ = 0;

    // Prepared statements kept for reuse, by text; one in use is prepared
    // afresh for a nested caller.
    std::multimap<std::string, sqlite3_stmt*> idleStatements_;
};

} // namespace tvnDB
