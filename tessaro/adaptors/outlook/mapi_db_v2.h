#pragma once

// The Outlook profile as a data source: its mail, contacts, calendar
// entries, tasks, notes, posts and distribution lists through MAPI. The
// source logs on to the default profile, keeps every message store open
// while it is open, and names every folder and message by the text form of
// its entry id (CSBinary); a store's top folder has the parent "ROOT".
//
// It runs on the thread that opened it, one operation at a time.

#include "platform/mapi/mapi.h"
#include "tessaro/adaptors/outlook/mapi_item_mapping.h"
#include "tessaro/adaptors/outlook/outlook_profile_flags.h"
#include "tessaro/datasources/data_source.h"

#include <cstdint>
#include <list>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace tvnItem {
class CFolder;
} // namespace tvnItem

namespace tvnDB {

class CSBinary;
class MapiRows;

// Result codes of the Outlook source, beside the shared ones.
inline constexpr int kMapiNotRemovable = 0x1000F;
inline constexpr int kMapiCaught = 0x10013;
inline constexpr int kMapiInitializeFailed = 0x10015;
inline constexpr int kMapiNoOutlook = 0x10016;
inline constexpr int kMapiNoMessage = 0x1001D;
inline constexpr int kMapiNamedPropertyFailed = 0x10024;
inline constexpr int kMapiNoParentId = 0x10025;
inline constexpr int kMapiStoresTableFailed = 0x1002E;
inline constexpr int kMapiStoresRowsFailed = 0x1002F;
inline constexpr int kMapiNoDefaultFolder = 0x10031;
inline constexpr int kMapiLockTableFailed = 0x10033;
inline constexpr int kMapiLockRowsFailed = 0x10034;
inline constexpr int kMapiMoveFailed = 0x1003E;
inline constexpr int kMapiCancelled = 0x1006A;
inline constexpr int kMapiNoTargetFolder = 0x1006C;
// Marks a result of a source on the PC side.
inline constexpr int kPcSourceBit = 0x20000000;

inline int WithPcSourceBit(int result) {
    return result != 0 ? (result | kPcSourceBit) : 0;
}

// The parent id of a store's top folder.
inline constexpr char16_t kMapiRootParent[] = u"ROOT";

class CMAPIDBv2 : public CMAPIDBv2Mapping {
public:
    // The profile calls switch the profile's Exchange connection flags while
    // the source is open; without them nothing is switched.
    explicit CMAPIDBv2(OutlookProfileAccess profile = {});
    ~CMAPIDBv2() override;

    int GetSupportMask(DWORD& mask) override;
    bool isUnicode() override;
    int InsertItem(ISynchronizableItem* item) override;
    int SearchItem(ISynchronizableItem* item, int& state, int detail) override;
    int SearchFolderByName(tvnItem::CFolder* folder, int& state) override;
    int UpdateItem(ISynchronizableItem* item, std::u16string storedId, DWORD updateWord) override;
    int Open(DWORD mode, std::u16string path) override;
    int Close() override;
    int GetAllRoot(ItemList& out) override;
    int GetItemList(ItemList& out, std::u16string parentId, int detail, DWORD kindMask) override;
    int RemoveItem(ISynchronizableItem* item, DWORD flags) override;
    int RemoveItem(std::u16string id, DWORD kind, DWORD flags) override;
    int RemoveAllItem(DWORD kindMask, std::u16string parentId) override;
    int RemoveAllFolders(DWORD kindMask) override;
    int GetDefaultFolder(std::u16string& id, int code) override;
    int SetDefaultFolder(std::u16string id, int code) override;
    int GetClonedItemsList(ItemList& out, std::int64_t start, std::int64_t stop) override;
    int GetInternetIdList(std::set<std::u16string>& out) override;
    int GetInternetIdCount(std::u16string id, std::uint32_t& count) override;
    int MoveTo(ISynchronizableItem* item, std::u16string targetParentId) override;
    int ResolvePath(std::u16string path, std::u16string& id) override;
    int Commit() override;
    int GetEstimatedStoreSize(std::uint32_t& size, ItemList& folders, std::uint32_t kindMask) override;
    int GetDefaultFolderByItem(ISynchronizableItem* item, int& code, std::u16string& id) override;
    int fGetTypedList(ItemList& out, std::u16string parentId, int detail, DWORD kindMask) override;
    int DeleteLastTrashedMessage() override;

    virtual int GetType();
    // "Microsoft Outlook" as the default mail client, under
    // HKEY_LOCAL_MACHINE or else HKEY_CURRENT_USER.
    virtual bool IsOutlookDefaultClient();

    // Logs on and off once, on a session of its own.
    int IsOutlookInstalled();
    int LockStore();
    int UnLockStore();

    // The item kind of a message class; 0x10011 for a class of no known kind.
    static int AnalyzeType(const std::string& pParam, int* kind);
    static int AnalyzeType(const std::u16string& pParam, int* kind);

    // The object of an id text, through the session; null for an empty id, a
    // text that is no entry id, or an object that does not open. The caller
    // releases it. objectType receives the MAPI object type when given.
    LPUNKNOWN GET_OBJECT_BY_ID(const std::u16string& pId, ULONG flags,
                               ULONG* objectType = nullptr) override;
    LPUNKNOWN GET_OBJECT_BY_BINARY(const SBinary* id, ULONG flags, ULONG* objectType = nullptr);
    // The same, null unless the object is of that MAPI object type.
    LPMAPIFOLDER OpenFolder(const std::u16string& id, ULONG flags);
    LPMESSAGE OpenMessage(const std::u16string& id, ULONG flags);

    // ---- Folders and ids ----
    int GetAllRootStoresID(std::list<std::u16string>& ids);
    // depth -1 lists the whole subtree, depth first; any other value the
    // direct children only. The parent may be empty, "ALL" or "ROOT" for
    // every store, an id, or a folder's name.
    int GetFolderList(ItemList& list, std::u16string parentId, int depth);
    std::u16string GetFolderName(const std::u16string& id, bool* isTop = nullptr);
    int GetFolderByName(ISynchronizableItem* item);
    int GetFolderData(ISynchronizableItem* item);
    int SetFolderData(ISynchronizableItem* item, LPMAPIFOLDER* folderObject = nullptr);
    static int GetFolderTypeByClassName(const std::u16string& className);
    // Whether the mail client of the kind is installed: always, but for Outlook Express on a
    // system older than major version 6, where its Active Setup entry says so.
    static bool IsMailerInstalled(int pKind);
    std::u16string GET_FOLDER_PROPERTY(const std::u16string& id, ULONG tag, ULONG index = 0);
    ULONG GET_FOLDER_PROPERTY_TAG(const std::u16string& id, ULONG tag);
    // form: 1 a 32-bit integer, 2 8-bit text, 3 and 4 the pointer itself (a
    // binary value), 5 wide text.
    int SET_FOLDER_PROPERTY(const std::u16string& id, ULONG tag, const void* value, int form);
    int MAPI_CreateFolder(const std::u16string& parentId, const std::u16string& name,
                          std::u16string* newId, LPMAPIFOLDER* folder);
    int MAPI_MoveFolder(std::u16string& id, const std::u16string& destId);
    // A named property as a tag of the object's store; the cache keeps the
    // object open between calls (the caller releases it).
    int TranslateID(const std::u16string& objectId, ULONG propertySet, LONG number,
                    ULONG& outTag, ULONG type, LPMAPIPROP* cache = nullptr) override;
    int TranslateName(const std::u16string& objectId, ULONG propertySet,
                      const std::u16string& name, ULONG& outTag, ULONG type) override;

    // ---- Items ----
    int GetObjectList(ItemList& list, std::u16string folderId, int mode, DWORD kindMask);
    int MAPI_CreateMail(std::u16string& folderId, std::u16string& newId, bool unsent,
                        int defaultFolder, LPMESSAGE* message);
    int MAPI_MoveMail(std::u16string& id, const std::u16string& destId);
    int MAPI_RemoveObject(const std::u16string& id, ULONG objectType, ULONG flags);

    // ---- Default folders ----
    int GetDefaultInbox(std::u16string& id);
    bool IsDefaultFolder(const std::u16string& id) const;
    int GetRootIdFromItemId(std::u16string& rootId, ISynchronizableItem* item);

    // ---- Size estimate ----
    int GetAllFoldersSize(std::uint64_t& total, std::uint64_t& attachTotal, std::uint32_t& count,
                          const std::list<std::u16string>& folders, DWORD kindMask,
                          const std::u16string& startId);
    void GetAllMessagesSize(std::uint64_t& total, std::uint64_t& attachTotal,
                            std::uint32_t& count, std::uint32_t& skipped, std::uint32_t& opened,
                            DWORD kindMask, const std::u16string& folderId);

    // Whether the store of an object takes wide texts: the profile's stores
    // need not share one width.
    bool IsUnicodeStore(LPMAPIPROP object) override;

    // The session, for the address book of the same profile; null while closed.
    LPMAPISESSION GetSession() const override { return cMAPISession; }
    std::uint32_t GetSavedProfileFlags() const { return cSavedProfileFlags; }

protected:
    // The read and write of the properties of one item, by its kind: found
    // receives the found code where the kind's read gives one. The place,
    // when filled, holds the item's message open to write; the write may
    // take it (the place is emptied then) and the caller releases what is
    // left in it.
    int ReadItem(ISynchronizableItem* item, int mode, int* found);
    int WriteItem(ISynchronizableItem* item, IMessage** place);
    // Recipients and attachments: rows of their message.
    int AddRowItem(ISynchronizableItem* item);
    int RemoveRowItem(const std::u16string& messageId, DWORD kind, DWORD row);
    int ListRowItems(ItemList& list, const std::u16string& parentId, int mode, DWORD kindMask);

    std::list<LPMDB> cLockedStores;
    LPMAPISESSION cMAPISession = nullptr;
    std::list<std::u16string> cRootIds;
    std::u16string cRootId;
    std::u16string cInboxId;
    std::u16string cDraftsId;
    std::u16string cTrashId;
    std::u16string cOutboxId;
    std::u16string cTaskId;
    std::u16string cContactId;
    std::u16string cCalendarId;
    std::u16string cSentId;
    std::u16string cNotesId;
    std::u16string cJunkEmailId;
    std::u16string cJournalId;
    std::uint8_t cUnicode = 0;
    std::uint32_t cSavedProfileFlags = 0;

private:
    // The top folder of one store of the profile.
    struct StoreTop {
        std::u16string subtreeId;
        bool isDefault = false;
        ULONG support = 0;
    };

    int LogonSession(LPMAPISESSION* session);
    int ReadItemOfKind(ISynchronizableItem* item, int mode, int* found);
    int WriteItemOfKind(ISynchronizableItem* item, IMessage** place);
    // Null unless the object of the id is of that MAPI object type.
    LPUNKNOWN OpenOfType(const std::u16string& id, ULONG flags, ULONG wantedType);
    // Every store with a folder tree, in the stores table's order; 1 when
    // the table cannot be read.
    int ReadStoreTops(std::vector<StoreTop>& tops);
    // The folder of an id, or, for a text that is no entry id, of the first
    // folder of that name (the id becomes that folder's).
    LPMAPIFOLDER OpenFolderOrNamed(std::u16string& id);
    int ReadStoresTable(MapiRows& rows, LPSPropTagArray columns, int tableFailed, int rowsFailed);
    LPMDB OpenStoreOfRow(const SRow& row, ULONG flags);
    int ListChildFolders(ItemList& list, LPMAPIFOLDER folder, const std::u16string& parentId,
                         const std::u16string& parentName, int depth);
    std::optional<std::u16string> StoreNameOfTopFolder(const std::u16string& id);
    int WriteFolderProperties(tvnItem::CFolder& folder, LPMAPIFOLDER object);
    std::u16string FindChildByName(LPMAPIFOLDER parent, const std::u16string& name);
    int TranslateNamed(const std::u16string& objectId, ULONG propertySet, MAPINAMEID& name,
                       ULONG& outTag, ULONG type, LPMAPIPROP* cache);
    std::u16string ReadInboxFolderId(ULONG tag, ULONG index);
    std::u16string NewItemFolderOf(int kind) const;
    static int NewItemDefaultFolder(int kind);
    bool OpenFolderKind(const std::u16string& id);
    void MeasureFolder(std::uint64_t& total, std::uint64_t& attachTotal, std::uint32_t& count,
                       DWORD kindMask, const std::u16string& id);

    // The width of every locked store, by the id text of the store.
    std::map<std::u16string, bool> cStoreIsUnicode;
    OutlookProfileAccess cProfile;
    bool cProfileSwitched = false;
};

} // namespace tvnDB
