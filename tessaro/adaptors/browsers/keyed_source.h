#pragma once

// A data source that keeps every item in memory, in one ordered list, and
// finds items by id, kind and parent id. It stores nothing on disk; the
// bookmarks file source fills it from the file and writes the file back.
//
// The list keeps insertion order, which readers rely on: the bookmarks file
// is written in it. An updated or moved item is taken out and appended
// again, and so is every ancestor folder of an inserted item (the size
// roll-up re-stores it). Mails are stored flat: their attachments and
// recipients are items of their own under the mail's id.

#include "tessaro/datasources/data_source.h"

#include <array>
#include <list>
#include <memory>
#include <string>

namespace tvnDB {

inline constexpr int kWrongPassword = 0x1000E;
inline constexpr int kPathNotResolved = 0x1004A;
// Set on the failures of the operations that mark theirs.
inline constexpr int kKeyedFailureBit = static_cast<int>(0x80000000u);

// The id of the invisible root, parent of the top folders.
inline constexpr char16_t kRootId[] = u"ROOT";

class CKeyDBv2 : public IDB {
public:
    CKeyDBv2();
    ~CKeyDBv2() override;

    int GetSupportMask(DWORD& mask) override;
    int InsertItem(ISynchronizableItem* item) override;
    int SearchItem(ISynchronizableItem* item, int& state, int detail) override;
    int SearchFolderByName(tvnItem::CFolder* folder, int& state) override;
    // A failed re-insertion puts the stored item back as it was.
    int UpdateItem(ISynchronizableItem* item, std::u16string oldId, DWORD updateWord) override;
    // Mode 2 stores the password first and empties the store.
    int Open(DWORD mode, std::u16string password) override;
    // Keeps the items: a later Open finds them again.
    int Close() override;
    int GetAllRoot(ItemList& out) override;
    int GetItemList(ItemList& out, std::u16string parentId, int detail, DWORD kindMask) override;
    int RemoveItem(ISynchronizableItem* item, DWORD mode) override;
    int RemoveItem(std::u16string id, DWORD kind, DWORD mode) override;
    int RemoveAllItem(DWORD kindMask, std::u16string parentId) override;
    int RemoveAllFolders(DWORD contentMask) override;
    int GetDefaultFolder(std::u16string& id, int kind) override;
    int SetDefaultFolder(std::u16string id, int kind) override;
    int GetClonedItemsList(ItemList& out, std::int64_t start, std::int64_t stop) override;
    int GetInternetIdList(std::set<std::u16string>& out) override;
    int GetInternetIdCount(std::u16string id, std::uint32_t& count) override;
    bool isPasswordValid(std::u16string password) override;
    int SetPassword(std::u16string password) override;
    int MoveTo(ISynchronizableItem* item, std::u16string newParentId) override;
    int ResolvePath(std::u16string path, std::u16string& id) override;
    int GetDefaultFolderByItem(ISynchronizableItem* item, int& kind, std::u16string& id) override;
    // Appends the stored items themselves: they stay the source's.
    int fGetTypedList(ItemList& out, std::u16string parentId, int detail, DWORD kind) override;

    // Empties out without freeing, then appends the stored top folders themselves.
    virtual int GetActiveRoot(ItemList ignored, ItemList& out);
    virtual int ForceSave();
    virtual int StartListening(ItemList ignored);
    virtual int StopListening();
    virtual int GetFirstListenedItem();
    virtual int GetFirstListenedItemType();
    virtual int EmulateUsersAction();
    // Completes an item read from the store: a mail's recipients and
    // attachments, a folder's sub-folder count.
    virtual int RebuildItem(ISynchronizableItem* item, int detail);

    int GetKeyType() const { return 2; }

protected:
    using StoredList = std::list<std::unique_ptr<ISynchronizableItem>>;

    // The stored items in their order, for derived sources that write them out.
    const StoredList& StoredItems() const { return items_; }
    void FreeStoredItems() { items_.clear(); }
    void AppendStored(std::unique_ptr<ISynchronizableItem> item) { items_.push_back(std::move(item)); }
    // Takes the item out of the store and gives it to the caller.
    std::unique_ptr<ISynchronizableItem> TakeStored(const ISynchronizableItem* item);
    const std::u16string& DefaultFolderEntry(int kind) const { return defaultFolders_[kind - 1]; }
    void SetDefaultFolderEntry(int kind, const std::u16string& id) { defaultFolders_[kind - 1] = id; }

private:
    // The entries a removal would take, copied with their places, so that a
    // failed re-insertion can put them back.
    struct SavedEntry {
        std::size_t position;
        std::unique_ptr<ISynchronizableItem> item;
    };
    std::list<SavedEntry> SaveEntriesOf(const ISynchronizableItem& item, const std::u16string& oldId) const;
    void RestoreEntries(std::list<SavedEntry>& saved);
    bool Holds(const ISynchronizableItem& item) const;

    StoredList::iterator FindStored(const ISynchronizableItem& item);
    void EraseDependants(const std::u16string& mailId);
    void RollUpParent(const ISynchronizableItem& inserted, std::uint64_t attachmentTotal);
    ISynchronizableItem* LightCopy(const ISynchronizableItem& stored) const;

    std::u16string password_;
    StoredList items_;
    std::array<std::u16string, 18> defaultFolders_;
};

// Whether a parent selector takes every parent (empty or "ALL").
bool SelectsAnyParent(const std::u16string& parentId);

} // namespace tvnDB
