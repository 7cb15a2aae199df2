#pragma once

// The current data-source interface: every PC data source and every
// composing source derives from IDB. Item lists hold raw item pointers that
// belong to whoever holds the list and go back through FreeList or FreeItem
// of the source that produced them.

#include "platform/win32/types.h"
#include "tessaro/datasources/item_filter.h"
#include "tessaro/items/pyx_item.h"

#include <cstdint>
#include <list>
#include <set>
#include <string>

namespace tvnItem {
class CFolder;
class CMailItem;
} // namespace tvnItem

namespace tvnDB {

using tvnItem::ISynchronizableItem;
using ItemList = std::list<ISynchronizableItem*>;

// One filter of a source with the kind mask it applies to.
struct FilterEntry {
    IDBFilter* filter = nullptr;
    DWORD kindMask = 0;
};
using DBFilterList = std::list<FilterEntry>;

// Result codes. Callers that look for one code compare the low 17 bits.
inline constexpr int kNotDone = 1;
inline constexpr int kThreadFailed = 1003;
inline constexpr int kMissingArgument = 0x10004;
inline constexpr int kAlreadyOpen = 0x10008;
inline constexpr int kNotOpen = 0x10009;
// A folder that still holds items cannot be removed.
inline constexpr int kFolderNotEmpty = 0x1000F;
inline constexpr int kSearchNotFound = 0x10011;
inline constexpr int kSearchFound = 0x10012;
inline constexpr int kItemNotInSource = 0x10038;
inline constexpr int kUnknownFolderKeyword = 0x10050;
inline constexpr int kNotListening = 0x10077;
inline constexpr int kAlreadyListening = 0x10078;
// A long call while another runs on the same source.
inline constexpr int kSourceBusy = 0x10080;
// An item kind that no inner source supports, or an operation no inner source can do.
inline constexpr int kKindNotSupported = 0x10081;
inline constexpr int kCodeMask = 0x1FFFF;

inline constexpr int LowCode(int code) {
    return code & kCodeMask;
}

// Default-folder codes.
inline constexpr int kDefaultInbox = 1;
inline constexpr int kDefaultDrafts = 2;
inline constexpr int kDefaultDeleted = 3;
inline constexpr int kDefaultOutbox = 4;
inline constexpr int kDefaultSent = 5;
inline constexpr int kDefaultNotes = 6;
inline constexpr int kDefaultTasks = 7;
inline constexpr int kDefaultCalendar = 8;
inline constexpr int kDefaultContacts = 9;
inline constexpr int kDefaultRoot = 10;
inline constexpr int kDefaultFavourites = 11;
inline constexpr int kDefaultDocuments = 12;
inline constexpr int kDefaultMain = 13;
inline constexpr int kDefaultSms = 14;
inline constexpr int kDefaultDistributionLists = 15;
inline constexpr int kDefaultJunk = 16;
inline constexpr int kDefaultJournal = 17;
inline constexpr int kDefaultPosts = 18;

// Open modes.
inline constexpr DWORD FORCE_READ = 1;
inline constexpr DWORD FORCE_CREATE = 2;
inline constexpr DWORD EMULATE_PIM_SECOND = 0x10;
inline constexpr DWORD EMULATE_PIM_FIRST = 0x20;
inline constexpr DWORD EMULATE_NOTHING = 0x40;
inline constexpr DWORD EMULATE_FILES_SECOND = 0x80;
inline constexpr DWORD EMULATE_FILES_FIRST = 0x100;
inline constexpr DWORD EMULATE_LOOSE_MAILS_SECOND = 0x200;
inline constexpr DWORD EMULATE_LOOSE_MAILS_FIRST = 0x400;

// Detail levels of SearchItem and GetItemList.
inline constexpr int kDetailFull = 1;
inline constexpr int kDetailIdentity = 3;
// What a mail list's row shows (id, state, read mark, subject, dates, sender,
// attachment mark), for a list of mails alone; a store that has no such
// form gives more.
inline constexpr int kDetailMailListRow = 7;
// The same levels under the names the Windows PIM sources use (one
// definition, so that the sources can be built into one program).
inline constexpr int FULL_ITEM = kDetailFull;
inline constexpr int LIGHT_ITEM = 2;
inline constexpr int EXTRA_LIGHT_ITEM = kDetailIdentity;

// The user data is pointer-sized so that it can carry an object's address.
using CancelStateChecker = bool (*)(std::uintptr_t userData);

class IDB {
public:
    IDB() = default;
    IDB(const IDB&) = delete;
    IDB& operator=(const IDB&) = delete;
    virtual ~IDB();

    virtual void FreeItem(ISynchronizableItem*& item);
    virtual void FreeFilter(IDBFilter*& filter);
    virtual void FreeList(ItemList& list);
    virtual void FreeFilterList(DBFilterList& list);
    virtual int FilterList(ItemList& input, ItemList& output);
    virtual int SetURL(std::u16string url);
    virtual int GetURL(std::u16string& url);
    virtual int GetFilePath(std::u16string& path);
    virtual int GetSupportMask(DWORD& mask) = 0;
    virtual bool isOpen();
    virtual bool isUnicode();
    virtual int InsertItem(ISynchronizableItem* item) = 0;
    // state receives kSearchFound or kSearchNotFound; the result stays 0.
    virtual int SearchItem(ISynchronizableItem* item, int& state, int detail) = 0;
    virtual int SearchFolderByName(tvnItem::CFolder* folder, int& state) = 0;
    virtual int UpdateItem(ISynchronizableItem* item, std::u16string storedId,
                           DWORD updateWord) = 0;
    virtual int UpdateItem_ExtraLight(ISynchronizableItem* item, std::u16string storedId);
    // A derived Open calls this first, then opens and sets the open flag.
    virtual int Open(DWORD mode, std::u16string path);
    // A derived Close calls this first and clears the open flag.
    virtual int Close();
    virtual int GetAllRoot(ItemList& out) = 0;
    virtual int GetItemList(ItemList& out, std::u16string parentId, int detail, DWORD kindMask) = 0;
    virtual int RemoveItem(ISynchronizableItem* item, DWORD flags) = 0;
    virtual int RemoveItem(std::u16string id, DWORD kind, DWORD flags) = 0;
    // parentId "ALL" means every folder, kindMask (DWORD)-1 every kind.
    virtual int RemoveAllItem(DWORD kindMask, std::u16string parentId) = 0;
    virtual int RemoveAllFolders(DWORD kindMask) = 0;
    virtual int GetDefaultFolder(std::u16string& id, int code) = 0;
    virtual int SetDefaultFolder(std::u16string id, int code) = 0;
    virtual int GetClonedItemsList(ItemList& out, std::int64_t start, std::int64_t stop) = 0;
    virtual int GetInternetIdList(std::set<std::u16string>& out) = 0;
    virtual int GetInternetIdCount(std::u16string id, std::uint32_t& count) = 0;
    virtual bool isPasswordValid(std::u16string password);
    virtual int SetPassword(std::u16string password);
    virtual bool doesExist();
    virtual int MoveTo(ISynchronizableItem* item, std::u16string targetParentId) = 0;
    // Stores a copy of filter; the caller keeps its own object.
    virtual int AddFilter(const IDBFilter* filter, DWORD kindMask);
    virtual int ResetFilters();
    // Frees what out held, then appends fresh copies the caller gives back
    // through FreeFilterList.
    virtual int GetFiltersList(DBFilterList& out);
    virtual int ResolvePath(std::u16string path, std::u16string& id) = 0;
    virtual int Commit();
    virtual int EnableFilters();
    virtual int DisableFilters();
    virtual int ReservedOperationA(std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t,
                                   std::uint32_t);
    virtual int ReservedOperationB(std::uint32_t);
    virtual int GetEstimatedStoreSize(std::uint32_t& size, ItemList& folders, std::uint32_t word);
    virtual int SendItems(ItemList& items);
    virtual void SetCancelStateChecker(CancelStateChecker checker, std::uintptr_t userData);
    // Keeps exactly one saved pair: a second push overwrites it.
    virtual int PushCancelStateChecker(CancelStateChecker checker, std::uintptr_t userData);
    // Re-installs the saved pair and leaves it saved.
    virtual int PopCancelStateChecker();
    virtual int GetDefaultFolderByItem(ISynchronizableItem* item, int& code,
                                       std::u16string& id) = 0;
    virtual int fGetTypedList(ItemList& out, std::u16string parentId, int detail,
                              DWORD kindMask) = 0;
    // Replaces storedMail by newMail, keeping attachment contents newMail lacks.
    virtual int UpdateItemMail(tvnItem::CMailItem* newMail, tvnItem::CMailItem* storedMail,
                               bool deleteFromTrash);
    virtual int DeleteLastTrashedMessage();

    int CheckOpened();
    bool isInCancelState() const;
    int fDoesItemMatchFilters(const ISynchronizableItem* item, bool& match);
    // Replaces each %KEYWORD% by the id of the default folder it names.
    int fReplaceEnvironmentPaths(std::u16string& path);
    bool fCurrentFolderIsDefault(const std::u16string& id, int code);
    bool fIsDefaultFolder(const std::u16string& id);
    // strip true removes the file-system prefix, false adds it.
    static std::u16string fConvertPathId(const std::u16string& id, bool strip);
    static void fConvertItemPathIds(ISynchronizableItem* item, bool strip);

    CancelStateChecker GetCancelStateChecker() const { return cancelChecker_; }
    std::uintptr_t GetCancelUserData() const { return cancelUserData_; }

protected:
    void SetOpenFlag(bool open) { open_ = open; }
    bool GetOpenFlag() const { return open_; }
    bool FiltersEnabled() const { return filtersEnabled_; }

private:
    std::u16string url_;
    bool open_ = false;
    bool filtersEnabled_ = true;
    CancelStateChecker cancelChecker_ = nullptr;
    std::uintptr_t cancelUserData_ = 0;
    CancelStateChecker savedCancelChecker_ = nullptr;
    std::uintptr_t savedCancelUserData_ = 0;
    DBFilterList filters_;
};

// Deletes a source; a chained source's inner sources are freed first.
void FreeChainedDB(IDB*& source);

} // namespace tvnDB
