#pragma once

// The address book of an Outlook Express profile as a data source: the
// containers of the address-book file as contact folders, its mail users as
// contacts and its distribution lists as groups with their members, through
// the address-book library loaded at run time.
//
// Ids are entry ids in their text form. A folder's parent is the default
// container (the personal address book), whose own parent is "ROOT"; a
// contact's or group's parent is the container it was listed in.

#include "platform/mapi/mapi.h"
#include "tessaro/adaptors/outlook/iwab_db.h"
#include "tessaro/items/contact_item.h"
#include "tessaro/items/distribution_list.h"
#include "tessaro/items/folder.h"

#include <string>
#include <vector>

namespace tvnDB {

// Result codes of this source besides those of the data-source interface.
inline constexpr int kOeWabLoadFailed = 0x10015;
inline constexpr int kOeWabCaught = 0x10013;
inline constexpr int kOeWabNotEmpty = 0x1000F;
inline constexpr int kOeWabCancelled = 0x1006A;
inline constexpr int kOeWabNoContainer = 0x1006C;
inline constexpr int kOeWabWrongKind = 0x1007A;
inline constexpr int kOeWabOpenCloseBit = 0x800000;
// The address-book file could not be opened.
inline constexpr int kOeWabOpenFailed = 1;

// The folder markers every folder this source creates carries.
inline constexpr ULONG kOeWabMemberListTag = 0x66001102;
inline constexpr ULONG kOeWabFolderMarkerNumber = 0x800C0003;
inline constexpr ULONG kOeWabFolderMarkerText = 0x800D001F;
inline constexpr char16_t kOeWabFolderMarkerValue[] = u"{E06398C4-87B2-413D-BDE5-B4DE4782D563}";

class COutlookExpressWabDB : public IWabDB {
public:
    COutlookExpressWabDB() = default;
    ~COutlookExpressWabDB() override;

    int GetSupportMask(DWORD& mask) override;
    int InsertItem(ISynchronizableItem* item) override;
    int SearchItem(ISynchronizableItem* item, int& state, int detail) override;
    int UpdateItem(ISynchronizableItem* item, std::u16string storedId, DWORD mode) override;
    // The path is not used: the address-book file is the one given to the
    // other form, or the user's default one.
    int Open(DWORD mode, std::u16string path) override;
    int Close() override;
    int GetAllRoot(ItemList& out) override;
    int GetItemList(ItemList& out, std::u16string parentId, int detail, DWORD kindMask) override;
    int RemoveItem(ISynchronizableItem* item, DWORD mode) override;
    int RemoveItem(std::u16string id, DWORD kind, DWORD mode) override;
    int RemoveAllItem(DWORD kindMask, std::u16string parentId) override;
    int GetDefaultFolder(std::u16string& id, int code) override;
    int ResolvePath(std::u16string path, std::u16string& id) override;
    int GetType() override;

    virtual int Open(const std::u16string& wabFileName);
    virtual int GetFolderList(ItemList& out, const std::u16string& folderId, int detail);
    virtual int SetAllMailUserProps(ISynchronizableItem* item, IMAPIProp* entry);
    // Fills the item from one row of an entry listing; an empty holder
    // receives a new contact or group. Container rows are skipped.
    virtual int FillContact(ISynchronizableItem** item, const SPropValue* values, ULONG count,
                            const std::u16string& parentId, int detail);

    // The entry an id names, checked to be of one of the expected kinds; an
    // empty id with the folder bit opens the root container. The caller
    // releases the object.
    int OpenEntry(const std::u16string& id, DWORD kindMask, ULONG flags, IUnknown** object);
    int SetIdAndLastModDate(ISynchronizableItem* item, IMAPIProp* entry);
    // Writes the values; wide texts that an entry of an 8-bit container
    // refuses are written again in the ANSI code page.
    static HRESULT WriteProps(IMAPIProp* entry, ULONG count, SPropValue* values);
    // 0 for the default container's id, 1 for any other.
    int IsDefaultFolder(const std::u16string& id);
    int GetFolderSubItemsCount(const std::u16string& folderId, int& count);

private:
    int GetUseOutlookWab();
    int GetWabDllPath(std::u16string& path);
    int OpenWab();
    int CloseWab();
    int ReopenWab();

    // Listings.
    int GetContactList(ItemList& out, const std::u16string& folderId, int detail, DWORD kindMask);
    int FillFolder(ISynchronizableItem* item, const SPropValue* values, ULONG count, int detail);
    void KeepOnePerEntry(ItemList& entries);
    int ReadGroupMembers(tvnItem::CDistributionList& group, const std::u16string& groupId);

    // Writing.
    int SetContactEmails(const tvnItem::CContactItem& contact, IMAPIProp* entry);
    int SetTextProps(const tvnItem::CContactItem& contact, IMAPIProp* entry);
    int GetNewEntryFromFolder(IMAPIProp** entry, DWORD kind, std::u16string& parentId);
    int IsFolderModifiable(IABContainer* container, bool& modifiable);
    int CreateContact(IABContainer* container, IMAPIProp** entry);
    int CreateGroup(IABContainer* container, IMAPIProp** entry);
    int InsertContact(ISynchronizableItem* item);
    int InsertDistributionList(ISynchronizableItem* item);
    int InsertFolder(ISynchronizableItem* item);
    int CreateMember(const std::u16string& groupId, const std::vector<tvnItem::CDestItem>& members,
                     ULONG createFlags);
    int ReplaceMembers(const std::u16string& groupId,
                       const std::vector<tvnItem::CDestItem>& members);
    int UpdateEntry(ISynchronizableItem* item, const std::u16string& id);
    int RenameFolder(ISynchronizableItem* item, const std::u16string& id);
    int RemoveFolder(ISynchronizableItem* item, DWORD mode);
    int RemoveEntries(const std::u16string& containerId, const std::vector<std::u16string>& ids);
    int EmptyFolder(DWORD kindMask, const std::u16string& folderId);

    // Buffers of the address-book library for what it frees itself.
    HRESULT AllocateBuffer(ULONG size, void** buffer);
    HRESULT AllocateMore(ULONG size, void* parent, void** buffer);
    void FreeBuffer(void* buffer);

    std::u16string cDefaultFolderId;
    std::u16string cWabFileName;
};

} // namespace tvnDB
