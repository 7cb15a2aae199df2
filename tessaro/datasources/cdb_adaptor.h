#pragma once

// Lets the users of the older interface work with a current source. The
// bridge holds the address of the controller's variable, not the source, so
// a replaced source is reached at the next call.

#include "tessaro/datasources/cdb.h"
#include "tessaro/datasources/data_source.h"

namespace tvnDB {

class CDBAdaptor : public CDB {
public:
    // Recreating a source (FORCE_CREATE) and filling it with sample data
    // empty it first, so they are allowed only on stores that hold no user
    // data: the own store and test sources.
    enum class SampleData { Refused, Allowed };

    explicit CDBAdaptor(IDB** sourceReference, SampleData sampleData = SampleData::Refused);
    ~CDBAdaptor() override;

    int Open(DWORD mode, std::u16string path) override;
    int Close(DWORD word) override;
    bool isPasswordValid(const std::u16string& password) override;
    int SetPassword(const std::u16string& password) override;
    bool doesExist() override;
    int Clean() override;
    int GetSupportMask(DWORD& mask) override;
    bool isOpen() override;
    bool isUnicode() override;
    int SetFilePath(const std::u16string& path) override;
    int GetFilePath(std::u16string& path) override;

    int GetItemList(SuperItemList& list, const std::u16string& parentId, int detail,
                    DWORD kindMask) override;
    int rGetItemList(SuperItemList& list, const std::u16string& parentId, int detail,
                     DWORD kindMask) override;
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
    int GetDistributionListList(SuperItemList& list, const std::u16string& parentId,
                                int detail) override;

    int InsertItem(tvnItem::CSuperItem* item) override;
    int MoveTo(tvnItem::CSuperItem* item, const std::u16string& targetParentId) override;
    using CDB::SearchItem;
    int SearchItem(tvnItem::CSuperItem* item, int* state, int detail) override;
    using CDB::RemoveItem;
    int RemoveItem(tvnItem::CSuperItem* item, DWORD flags) override;
    using CDB::UpdateItem;
    // Reaches the source with the stored id "Pzzfvlbf" and update word 1.
    int UpdateItem(tvnItem::CPyxItem* item) override;
    int UpdateItem(tvnItem::CSuperItem* item, const std::u16string& storedId,
                   DWORD updateWord) override;
    int GetAllRoot(SuperItemList& list) override;
    int GetDefaultFolder(std::u16string& id, int code) override;
    int SetDefaultFolder(const std::u16string& id, int code) override;
    int RemoveAllItem(DWORD kindMask, const std::u16string& parentId) override;
    int RemoveAllFolders(DWORD kindMask) override;
    // Copies the source's default folders of its kinds into target; always 0.
    int TransferDefaultFoldersId(CDB* target) override;
    // The base transfer, then the item is written back with update word 2.
    int TransferItem(tvnItem::CSuperItem* item, CDB* target, DWORD word, int transferType) override;
    int GetInternetIdCount(const std::u16string& id, DWORD& count) override;
    int GetEstimatedStoreSize(DWORD& size, const SuperItemList& folders, DWORD word) override;
    int GetDefaultFolderByItem(tvnItem::CPyxItem* item, int& code, std::u16string& id) override;

    // The source the bridge reaches now; not owned, null when there is none.
    IDB* GetAdaptedDB() const { return Source(); }

private:
    IDB* Source() const;
    // Lists from the source, wraps each item and appends it to list.
    int BridgeList(SuperItemList& list, const std::u16string& parentId, int detail, DWORD kindMask);

    IDB** sourceReference_;
    SampleData sampleData_;
};

} // namespace tvnDB
