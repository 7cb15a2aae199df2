#pragma once

// The contacts of Windows Contacts as a data source: every directory of the
// profile's "Contacts" folder is a folder item and every ".contact" file a
// contact item. Contacts are read and written through the contact objects
// of the Windows Contacts calls; directories, moves and deletions go to the
// file system directly.
//
// Ids are paths in the path-id form ("\??\" in front). Every path built from
// an id is checked to stay inside the Contacts folder first: ids come from
// the other side of a synchronisation. An update changes only the
// properties it maps, in place, so everything else of the contact (other
// phones and addresses, dates, photos, further e-mail addresses) stays.

#include "tessaro/datasources/data_source.h"

#include <string>
#include <vector>

class IClassFactory;
class IContact;
class IContactManager;
class IContactProperties;
class IContactPropertyCollection;

namespace tvnItem {
class CContactItem;
class CFolder;
} // namespace tvnItem

namespace tvnDB {

inline constexpr int kContactsNoProfile = 1;
inline constexpr int kContactsMoveFailed = 1;
inline constexpr int kContactsNoStreamFunction = 0x4CC;
inline constexpr int kContactsNotRemovable = 0x1000F;
inline constexpr int kContactsCancelled = 0x1006A;
inline constexpr int kContactsNoTarget = 0x1006C;

class CWindowsContactDB : public IDB {
public:
    CWindowsContactDB();
    ~CWindowsContactDB() override;

    int Open(DWORD mode, std::u16string path) override;
    int Close() override;
    bool isUnicode() override { return true; }
    int GetSupportMask(DWORD& mask) override;
    int GetAllRoot(ItemList& out) override;
    int GetItemList(ItemList& out, std::u16string folderId, int option, DWORD kinds) override;
    int SearchItem(ISynchronizableItem* item, int& state, int option) override;
    int SearchFolderByName(tvnItem::CFolder* folder, int& state) override;
    int InsertItem(ISynchronizableItem* item) override;
    int UpdateItem(ISynchronizableItem* item, std::u16string searchedId, DWORD option) override;
    int RemoveItem(ISynchronizableItem* item, DWORD option) override;
    int RemoveItem(std::u16string id, DWORD kind, DWORD option) override;
    int RemoveAllItem(DWORD kinds, std::u16string folderId) override;
    int RemoveAllFolders(DWORD mask) override;
    int MoveTo(ISynchronizableItem* item, std::u16string newParentId) override;
    int GetDefaultFolder(std::u16string& id, int kind) override;
    int SetDefaultFolder(std::u16string id, int kind) override;
    int ResolvePath(std::u16string path, std::u16string& id) override;
    int GetClonedItemsList(ItemList& out, std::int64_t start, std::int64_t stop) override;
    int GetInternetIdList(std::set<std::u16string>& out) override;
    int GetInternetIdCount(std::u16string id, std::uint32_t& count) override;
    int GetDefaultFolderByItem(ISynchronizableItem* item, int& code, std::u16string& id) override;
    int fGetTypedList(ItemList& out, std::u16string folderId, int option, DWORD kinds) override;

    virtual int GetType();
    // Reads the whole contact into the item.
    virtual int GetContactProperties(ISynchronizableItem* item, IContact* contact, bool full);
    // Writes the mapped properties of the item into the contact, changing
    // the nodes in place, and chooses the file name (ownFile counts as free).
    virtual int SetContactProperty(ISynchronizableItem* item, IContact* contact,
                                   const std::u16string& ownFile);

    // The file name a contact of these names gets in the folder: first and
    // last name joined, made a plain file name, the first free of "X.contact",
    // "X (1).contact", ...; ownFile counts as free.
    static std::u16string ChooseFileName(const std::u16string& folder,
                                         const std::u16string& firstName,
                                         const std::u16string& lastName,
                                         const std::u16string& ownFile);

    const std::u16string& GetContactsFolder() const { return cContactFolder; }

private:
    int SearchFolder(std::u16string path, ISynchronizableItem* item);
    int CountFolderSubitems(const std::u16string& path, int& folders, int& files,
                            std::uint64_t& size);
    int GetFolderList(ItemList& list, const std::u16string& folderId);
    int GetContactPath(IContact* contact, std::u16string& path);
    bool IsDefaultFolder(const std::u16string& id) const;
    void GetFileDateModif(const std::u16string& path, ISynchronizableItem& item);
    // The plain path of an id, made absolute under the Contacts folder when
    // relative to `parent`; empty when it would leave the Contacts folder.
    std::u16string InsideRoot(const std::u16string& path) const;
    IContact* NewContact();
    int LoadContact(const std::u16string& path, DWORD mode, IContact*& contact);
    int WriteNewContact(IContact* contact, const std::u16string& path);

    int InsertContact(tvnItem::CContactItem& item, const std::u16string& parent,
                      std::u16string id);
    int InsertFolder(tvnItem::CFolder& folder, const std::u16string& parent, std::u16string id);
    int UpdateContact(tvnItem::CContactItem& item, const std::u16string& searched);
    int UpdateFolder(tvnItem::CFolder& folder, const std::u16string& searched);
    int RemovePath(const std::u16string& path, DWORD kind, DWORD option);

    IClassFactory* cContactFactory = nullptr;
    IContactManager* cContactManager = nullptr;
    std::u16string cRootFolder;
    std::u16string cInsertFolder;
    std::u16string cContactFolder;
};

} // namespace tvnDB
