#pragma once

// The address book of an Outlook session, or of the address-book library,
// as a data source of the older interface: its containers as folders, mail
// users as contacts, distribution lists with their members. Ids are entry
// ids in their text form.

#include "platform/mapi/mapi.h"
#include "platform/wab/wab.h"
#include "platform/win32/modules.h"
#include "tessaro/datasources/cdb.h"
#include "tessaro/items/contact_item.h"
#include "tessaro/items/distribution_list.h"
#include "tessaro/items/folder.h"

#include <exception>
#include <string>

namespace tvnDB {

inline constexpr int kWabModeOutlook = 1;
inline constexpr int kWabModeLibrary = 2;

// Result codes of the address-book source.
inline constexpr int kWabNotInFolder = 1;
inline constexpr int kWabBadParameter = 0x10004;
inline constexpr int kWabAlreadyOpen = 0x10008;
inline constexpr int kWabNotOpen = 0x10009;
inline constexpr int kWabNotFound = 0x10011;
inline constexpr int kWabFound = 0x10012;
inline constexpr int kWabCaught = 0x10013;
inline constexpr int kWabLoadFailed = 0x10015;
inline constexpr int kWabLogonFailed = 0x10016;
inline constexpr int kWabLogoffFailed = 0x10032;
inline constexpr int kWabWrongKind = 0x1007A;
inline constexpr int kWabTemplatesIncomplete = 0x1007B;
inline constexpr int kWabOpenCloseBit = 0x800000;

// The address book's special folder ids.
inline constexpr char16_t kWabRootId[] = u"ROOT";
inline constexpr char16_t kWabSearchFolderId[] = u"SEARCHFOLDER";
inline constexpr char16_t kWabShareFolderId[] = u"SHAREFOLDER";
inline constexpr char16_t kWabAllId[] = u"ALL";

class CWABDB : public CDB {
public:
    explicit CWABDB(int mode);
    // Outlook mode over a session the caller keeps; it is never logged off here.
    explicit CWABDB(IMAPISession* session);
    // Library mode with the library's object for buffers; the source owns it.
    explicit CWABDB(IWABObject* wabObject);
    ~CWABDB() override;

    int Open(DWORD flags, std::u16string path) override;
    int Close(DWORD mode) override;
    int GetSupportMask(DWORD& mask) override;
    bool isUnicode() override { return false; }
    int GetItemList(SuperItemList& list, const std::u16string& folderId, int detail,
                    DWORD kindMask) override;
    int GetFolderList(SuperItemList& list, const std::u16string& folderId, int detail) override;
    int GetContactList(SuperItemList& list, const std::u16string& folderId, int detail) override;
    int InsertItem(tvnItem::CSuperItem* item) override;
    // The base's slot stays callable beside the private helper of the same name.
    using CDB::InsertContact;
    int SearchItem(const std::u16string& id, tvnItem::CSuperItem* item, int* found,
                   int detail) override;
    int SearchItem(tvnItem::CSuperItem* item, int* found, int detail) override;
    int RemoveItem(tvnItem::CSuperItem* item, DWORD mode) override;
    int RemoveItem(const std::u16string& id, DWORD kind, DWORD mode) override;
    int UpdateItem(tvnItem::CSuperItem* item, const std::u16string& id, DWORD word) override;
    int GetAllRoot(SuperItemList& list) override;
    int GetDefaultFolder(std::u16string& id, int code) override;
    int RemoveAllItem(DWORD kindMask, const std::u16string& folderId) override;
    int TransferDefaultFoldersId(CDB* target) override;
    int GetDistributionListList(SuperItemList& list, const std::u16string& folderId,
                                int detail) override;
    int GetInternetIdCount(const std::u16string& id, DWORD& count) override;

    virtual int Close_OutlookExpress(DWORD mode);
    virtual int Close_Outlook(DWORD mode);
    virtual int Open_OutlookExpress(DWORD flags, std::u16string path);
    virtual int Open_Outlook(DWORD flags, std::u16string path);
    virtual int GetAllRoot_OutlookExpress(SuperItemList& list);
    virtual int GetAllRoot_Outlook(SuperItemList& list);
    virtual int GetObjectList(SuperItemList& list, const std::u16string& folderId, int detail,
                              DWORD kindMask);

    // Opens the entry an id names and checks its kind; an empty id with the
    // folder bit opens the root container. The caller releases the object.
    int GET_OBJECT_BY_ID(IUnknown** object, const std::string& id, DWORD kindMask, ULONG flags);
    int GET_OBJECT_BY_ID(IUnknown** object, const SPropValue* entryId, DWORD kindMask,
                         ULONG flags);
    static int CastItemType(DWORD* kind, ULONG* objectType);
    // Every byte counts: address-book ids of one container differ only in
    // their last bytes.
    int IsEqualEntryId(const std::u16string& first, const std::u16string& second) const;

    // Reading and writing entries.
    int FillContact(tvnItem::CSuperItem** item, IMAPIProp* entry, const std::u16string& parentId);
    int FillContact(tvnItem::CSuperItem** item, const SPropValue* values, ULONG count,
                    const std::u16string& parentId);
    int GetDataDistributionList(tvnItem::CSuperItem& list);
    int SetAllMailUserProps(const tvnItem::CContactItem& contact, IMAPIProp* entry);
    int SetAllDistListProps(const tvnItem::CDistributionList& list, IMAPIProp* entry);
    int SetIdAndLastModDate(tvnItem::CSuperItem& item, IMAPIProp* entry);

    // Listings.
    int GetContentsMapiTable(SuperItemList& list, const std::u16string& containerId,
                             ULONG tableFlags, DWORD kindMask, const std::u16string& parentToGive,
                             int columnSet);
    int FillFolder(tvnItem::CSuperItem& folder, const SPropValue* values, ULONG count,
                   const std::u16string& parentId);
    // Opens the folder's container by its id when none is given.
    int FillFolder(tvnItem::CSuperItem& folder, IABContainer* container,
                   const std::u16string& parentId);
    int SetValidParent(tvnItem::CSuperItem& item, int& found, bool searchAll);

    // The memory of property values: the library's in library mode.
    int AllocateBuffer(ULONG size, void** buffer);
    int FreeBuffer(void* buffer);
    // The library's "UseOutlook" setting of the current user; 0 when unset.
    DWORD ReadUseOutlook();

    IMAPISession* GetSession() const { return cMAPISession; }
    IAddrBook* GetAddressBook() const { return cAddressBook; }
    IWABObject* GetWabObject() const { return cWabObject; }
    HMODULE GetLibrary() const { return cHinstWAB; }
    ULONG GetWabOpenFlags() const { return cWabOpenFlags; }
    DWORD GetUseOutlook() const { return cUseOutlook; }

private:
    // A call of the address book that raises ends the operation with
    // kWabCaught; what it opened is released on the way out.
    template <class Body> int Guarded(const char16_t* operation, Body&& body) {
        try {
            return body();
        } catch (const std::exception&) {
            TraceCaught(operation);
            return kWabCaught;
        }
    }
    static void TraceCaught(const char16_t* operation);
    int GetNewEntryFromFolder(IMAPIProp** entry, DWORD kind, std::u16string& folderId);
    int IsFolderModifiable(IABContainer* container, int& modifiable);
    int ReadCreationTemplates(IABContainer* container, std::vector<std::vector<BYTE>>& templates);
    int InsertContact(tvnItem::CSuperItem& item);
    int InsertDistributionList(tvnItem::CSuperItem& item);
    int RemoveEntry(const std::u16string& id, const std::u16string& folderId);
    // The id opens, but as an entry of another kind than `kind`.
    bool IsOfAnotherKind(const std::u16string& id, DWORD kind);
    std::string ContainerIdText(const std::u16string& folderId) const;
    int RefuseSampleData(DWORD flags, int result);
    void ReleaseLibrary();
    bool ProfileMode() const { return cMode == kWabModeLibrary && cUseOutlook == 0; }
    int GetFolderList_OutlookExpress(SuperItemList& list);
    int GetWholeBookList_OutlookExpress(SuperItemList& list, const SuperItemList& folders,
                                        DWORD kindMask);

    IMAPISession* cMAPISession = nullptr;
    IWABObject* cWabObject = nullptr;
    HMODULE cHinstWAB = nullptr;
    LPWABOPEN cWABOpen = nullptr;
    ULONG cWabOpenFlags = 0;
    DWORD cUseOutlook = 0;
    IAddrBook* cAddressBook = nullptr;
    bool cIsConnected = false;
    int cMode = 0;
};

} // namespace tvnDB
