#pragma once

// The older data-source interface. The sync engine, the windows and the
// controller reach every source through it; each operation has a base
// behaviour (mostly the open check) that a derived source overrides.
// Items travel as CSuperItem wrappers, each owning its item.

#include "platform/win32/types.h"
#include "tessaro/datasources/data_source.h"
#include "tessaro/items/dest_item.h"
#include "tessaro/items/super_item.h"
#include "tessaro/items/time64_value.h"
#include "tessaro/interfaces/progress.h"

#include <list>
#include <string>
#include <vector>

namespace tvnDB {

using SuperItemList = std::list<tvnItem::CSuperItem>;
using IdList = std::vector<std::u16string>;

// Values of CDB::kind for the sources whose kind changes shared behaviour.
inline constexpr DWORD kSourceKindOwnStore = 4;
inline constexpr DWORD kSourceKindFolderTree = 16;
inline constexpr DWORD kSourceKindAddressBook = 32;

// Every kind except attachment and recipient.
inline constexpr DWORD kEveryStoredKind = 0x5EEE;

class CDB {
public:
    CDB();
    CDB(const CDB&) = delete;
    CDB& operator=(const CDB&) = delete;
    virtual ~CDB();

    virtual int Open(DWORD mode, std::u16string path);
    virtual int Close(DWORD word);
    virtual int OpenCheckParam(DWORD mode, const std::u16string& path);
    virtual int CloseCheckParam(DWORD word);
    // Refuses every password unless a source with a password overrides it.
    virtual bool isPasswordValid(const std::u16string& password);
    virtual int SetPassword(const std::u16string& password);
    virtual bool doesExist();
    virtual int Clean();
    virtual int GetSupportMask(DWORD& mask);
    virtual bool isOpen();
    virtual bool isUnicode();
    virtual int SetFilePath(const std::u16string& path);
    virtual int GetFilePath(std::u16string& path);

    // Sample inserters: each builds one item of its kind from the values
    // given (plus fixed sample texts) and stores it through InsertItem.
    virtual int InsertSMS(unsigned int n, std::u16string parentId);
    // The body is not stored: every sample mail carries the punctuation sample.
    virtual int InsertMail(std::u16string id, std::u16string parentId, std::u16string subject,
                           std::u16string sender, Time64Value modified, DWORD state, int read,
                           std::u16string body, Time64Value received, int importance,
                           int relayState);
    virtual int InsertContact(std::u16string id, std::u16string parentId, Time64Value modified,
                              int keptAddresses);
    // A non-zero sub-item count fills the folder with sample content of its type.
    virtual int InsertFolder(std::u16string id, std::u16string parentId, Time64Value modified,
                             DWORD state, std::u16string name, int subItemCount, DWORD itemType,
                             int subFolders, int defaultFolderCode);
    virtual int
    EmulateReading_InsertDistributionList(std::u16string id, std::u16string parentId,
                                          std::u16string name, Time64Value modified, DWORD state,
                                          const std::vector<tvnItem::CDestItem>& members);
    virtual int InsertFile(std::u16string id, std::u16string parentId, Time64Value modified,
                           DWORD state, std::u16string name, int spare, Time64Value created,
                           Time64Value accessed, int securityFlag, std::string rawData);
    virtual int InsertNotes(std::u16string id, std::u16string parentId, std::u16string subject,
                            std::u16string sender, Time64Value modified, DWORD state, int spare,
                            std::u16string data, Time64Value created);
    virtual int InsertAttachment(std::u16string id, std::u16string parentId, std::u16string first,
                                 std::u16string second, std::u16string third, std::string rawData,
                                 int size);
    virtual int InsertCalendar(std::u16string id, std::u16string parentId, std::u16string subject,
                               std::u16string sender, Time64Value modified, DWORD state, int read,
                               std::u16string body, Time64Value received, int importance,
                               int relayState, Time64Value start, Time64Value end);
    virtual int InsertTask(std::u16string id, std::u16string parentId, std::u16string subject,
                           std::u16string sender, Time64Value modified, DWORD state, int read,
                           std::u16string body, Time64Value received, int importance,
                           int relayState, Time64Value start, Time64Value end, int status,
                           unsigned int progress);
    virtual int InsertDest(std::u16string id, std::u16string parentId, std::u16string unused,
                           std::u16string address, std::u16string displayName, int flag);
    virtual int InsertBookMark(std::u16string id, std::u16string parentId, std::u16string name,
                               std::u16string link, Time64Value modified, DWORD state);
    int EmulateReading_InsertPost(std::u16string id, std::u16string parentId,
                                  std::u16string subject, std::u16string sender,
                                  Time64Value modified, DWORD state, int read, std::u16string body,
                                  int importance, int relayState);

    // Empties the list, then asks the typed getters for each kind of the mask.
    virtual int GetItemList(SuperItemList& list, const std::u16string& parentId, int detail,
                            DWORD kindMask);
    virtual int rGetItemList(SuperItemList& list, const std::u16string& parentId, int detail,
                             DWORD kindMask);
    // The typed getters append.
    virtual int GetMailList(SuperItemList& list, const std::u16string& parentId, int detail);
    virtual int GetFolderList(SuperItemList& list, const std::u16string& parentId, int detail);
    virtual int GetFileList(SuperItemList& list, const std::u16string& parentId, int detail);
    virtual int GetBookMarkList(SuperItemList& list, const std::u16string& parentId, int detail);
    virtual int GetContactList(SuperItemList& list, const std::u16string& parentId, int detail);
    virtual int GetNotesList(SuperItemList& list, const std::u16string& parentId, int detail);
    virtual int GetAttachedList(SuperItemList& list, const std::u16string& parentId, int detail);
    virtual int GetDestList(SuperItemList& list, const std::u16string& parentId, int detail);
    virtual int GetCalendarList(SuperItemList& list, const std::u16string& parentId, int detail);
    virtual int GetTaskList(SuperItemList& list, const std::u16string& parentId, int detail);
    virtual int GetSMSList(SuperItemList& list, const std::u16string& parentId, int detail);
    virtual int GetPostList(SuperItemList& list, const std::u16string& parentId, int detail);

    virtual int InsertItem(tvnItem::CSuperItem* item);
    virtual int MoveTo(tvnItem::CSuperItem* item, const std::u16string& targetParentId);
    virtual int SearchItem(const std::u16string& id, tvnItem::CSuperItem* item, int* state,
                           int detail);
    virtual int SearchItem(tvnItem::CSuperItem* item, int* state, int detail);
    virtual int RemoveItem(tvnItem::CSuperItem* item, DWORD flags);
    virtual int RemoveItem(const std::u16string& id, DWORD kind, DWORD flags);
    virtual int UpdateItem_ExtraLight(tvnItem::CSuperItem* item, const std::u16string& storedId);
    virtual int UpdateItem(tvnItem::CPyxItem* item);
    virtual int UpdateItem(tvnItem::CSuperItem* item, const std::u16string& storedId,
                           DWORD updateWord);
    virtual int UpdateFileSystemId(const std::u16string& oldId, const std::u16string& newId);
    virtual int ForceSave();
    virtual int beginTransaction();
    virtual int CommitTransaction();
    virtual int CommitTransactionThreaded();
    virtual int RollBackTransaction();
    virtual int GetActiveRoot(IdList ids, SuperItemList& list);
    virtual int GetAllRoot(SuperItemList& list);
    virtual int GetDefaultFolder(std::u16string& id, int code);
    virtual int SetDefaultFolder(const std::u16string& id, int code);
    virtual int RemoveAllItem(DWORD kindMask, const std::u16string& parentId);
    virtual int RemoveAllFolders(DWORD kindMask);
    virtual int Compress();
    virtual int TransferDefaultFoldersId(CDB* target);
    virtual int FindSMTPAddress(const std::u16string& text);
    // Every calendar entry, a recurring one as one entry per occurrence
    // between start and stop (seconds since 1970; 0 or below: no bound).
    virtual int GetClonedItemsList(SuperItemList& list, Time64Value start, Time64Value stop);
    virtual int GetDistributionListList(SuperItemList& list, const std::u16string& parentId,
                                        int detail);
    virtual int UpdateItem(DWORD word);
    virtual int GetMySize(std::uint64_t& size);
    // Transfer type 1 inserts into the target, 2 updates there.
    virtual int TransferItem(tvnItem::CSuperItem* item, CDB* target, DWORD word, int transferType);
    virtual int GetInternetIdList(std::vector<std::u16string>& ids);
    virtual int GetInternetIdCount(const std::u16string& id, DWORD& count);
    virtual int StartListening(IdList ids);
    virtual int StopListening();
    virtual int PopItem(DWORD first, DWORD second);
    virtual int PopItem(DWORD& out);
    virtual int EmulateUsersAction(tvnItem::CSuperItem item);
    virtual int CopyItem(tvnItem::CSuperItem* sourceItem, tvnItem::CSuperItem* targetItem);
    virtual int GetEstimatedStoreSize(DWORD& size, const SuperItemList& folders, DWORD word);
    virtual int GetDefaultFolderByItem(tvnItem::CPyxItem* item, int& code, std::u16string& id);

    // Fills a freshly created source with the fixed sample trees that the
    // open mode's sample bits select; 0 when every counted step succeeded.
    virtual int emulateReading(DWORD mode);

    // True when the progress object of the running synchronisation asks to stop.
    bool isInCancelState() const;
    // Whether both sources hold trees of the same shape (item and folder
    // counts per folder).
    static int IsEqual(CDB* first, CDB* second, bool* equal);
    static int UnDouble(SuperItemList& list);

    // Set by the sync engine for the time of one listing; not owned.
    IProgress* progress = nullptr;
    // 0 base and bridge, else one of the kSourceKind values.
    DWORD kind = 0;

protected:
    int CheckOpen();
    bool listening_ = false;
    bool open_ = false;
    std::u16string filePath_;
    std::u16string password_;

private:
    static bool FolderTreesMatch(CDB* first, CDB* second, const std::u16string& parentId);
};

} // namespace tvnDB
