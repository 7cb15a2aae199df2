#pragma once

// An IDB that keeps its items in memory, for the tests of every layer that
// talks to a data source. It hands out ids "MEM-<n>" on insert, keeps
// folders and default folders, moves items, sends removed mails to the
// deleted-items folder when asked, counts a change stamp on every write,
// and can be told to fail an operation or to hold its listings at a gate.
// Like a real store it keeps folders whatever its support mask says (the
// folder bit only tells whether sub-folders of any kind can be made), and a
// distribution list holds its member recipients as items of its own.
// It refuses what a real source refuses: every call but Open, Close and
// Commit needs the source open; an item goes only under a folder (or a
// distribution list) that exists, and never into itself or its own
// sub-folders; a search or update finds only an item of the same kind (an
// attachment is found inside its mail).
// Filters apply to every listed item, as in an adaptor, whether enabled or
// not; a light listing (kDetailIdentity) carries the identity fields only.

#include "tessaro/datasources/data_source.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace tvnDB {

class MemorySource : public IDB {
public:
    enum class Operation {
        Open,
        Close,
        Insert,
        Search,
        Update,
        List,
        Remove,
        RemoveAll,
        Move,
        DefaultFolder,
        Resolve,
        Commit,
    };

    // Removing with this flag word moves an item into the deleted-items
    // folder instead of deleting it (unless it is in there already).
    static constexpr DWORD kRemoveToTrash = 1;

    explicit MemorySource(DWORD supportMask = ~DWORD{0});
    ~MemorySource() override;

    // Setup, usable before Open. Folder ids are chosen like item ids. Both
    // refuse (answering an empty id) a parent that is not there.
    std::u16string AddFolder(const std::u16string& name, const std::u16string& parentId,
                             int contentKind);
    // Stores a copy of item as it is, id included; gives the id back.
    std::u16string AddItem(const ISynchronizableItem& item);
    void SetDefaultFolderId(int code, const std::u16string& id);
    void SetAcceptedPassword(const std::u16string& password);
    void SetExists(bool exists) { exists_ = exists; }

    // Failure injection: the next `times` calls of the operation answer code
    // (times < 0: every call from now on).
    void FailOperation(Operation operation, int code, int times = 1);
    // The call of the operation after the first `skip` ones throws, once, as
    // a broken adaptor might. ClearFailures clears it too.
    void ThrowOnce(Operation operation, int skip = 0);
    void ClearFailures();
    // While the gate is closed, GetItemList waits at it once started, and
    // gives up, with nothing listed, when isInCancelState answers true.
    void CloseListingGate();
    void OpenListingGate();
    // Blocks until a listing waits at the closed gate.
    void WaitForListingAtGate();

    // Inspection.
    int CallCount(Operation operation) const;
    bool ListingWasCancelled() const { return listingCancelled_; }
    std::size_t ItemCount() const { return items_.size(); }
    bool Contains(const std::u16string& id) const;
    // A copy of the stored item (the caller deletes it), nullptr when absent.
    ISynchronizableItem* CopyOf(const std::u16string& id) const;
    std::u16string ParentOf(const std::u16string& id) const;
    // Bumped on every write of the item; 0 for an unknown id.
    std::uint64_t ChangeStamp(const std::u16string& id) const;
    std::uint64_t SourceChangeCount() const { return changeCount_; }
    DWORD LastOpenMode() const { return lastOpenMode_; }
    const std::u16string& LastOpenPath() const { return lastOpenPath_; }
    std::u16string LastPassword() const { return password_; }

    int GetSupportMask(DWORD& mask) override;
    bool isUnicode() override { return true; }
    int InsertItem(ISynchronizableItem* item) override;
    int SearchItem(ISynchronizableItem* item, int& state, int detail) override;
    int SearchFolderByName(tvnItem::CFolder* folder, int& state) override;
    int UpdateItem(ISynchronizableItem* item, std::u16string storedId, DWORD updateWord) override;
    // FORCE_CREATE empties the source (it is a test source).
    int Open(DWORD mode, std::u16string path) override;
    int Close() override;
    int GetAllRoot(ItemList& out) override;
    // Appends copies; folders carry their sub-folder and item counts.
    int GetItemList(ItemList& out, std::u16string parentId, int detail, DWORD kindMask) override;
    int RemoveItem(ISynchronizableItem* item, DWORD flags) override;
    int RemoveItem(std::u16string id, DWORD kind, DWORD flags) override;
    int RemoveAllItem(DWORD kindMask, std::u16string parentId) override;
    int RemoveAllFolders(DWORD kindMask) override;
    int GetDefaultFolder(std::u16string& id, int code) override;
    int SetDefaultFolder(std::u16string id, int code) override;
    // The calendar entries that meet the window, a recurring one as one entry
    // per occurrence.
    int GetClonedItemsList(ItemList& out, std::int64_t start, std::int64_t stop) override;
    int GetInternetIdList(std::set<std::u16string>& out) override;
    int GetInternetIdCount(std::u16string id, std::uint32_t& count) override;
    bool isPasswordValid(std::u16string password) override;
    int SetPassword(std::u16string password) override;
    bool doesExist() override { return exists_; }
    int MoveTo(ISynchronizableItem* item, std::u16string targetParentId) override;
    int ResolvePath(std::u16string path, std::u16string& id) override;
    int Commit() override;
    int GetDefaultFolderByItem(ISynchronizableItem* item, int& code, std::u16string& id) override;
    int fGetTypedList(ItemList& out, std::u16string parentId, int detail, DWORD kindMask) override;
    // Deletes the item most recently moved into the deleted-items folder.
    int DeleteLastTrashedMessage() override;

private:
    struct Stored {
        std::unique_ptr<ISynchronizableItem> item;
        std::uint64_t stamp = 0;
        // Where it was first added: listings keep that order.
        std::uint64_t position = 0;
    };
    struct Failure {
        int code = 0;
        int times = 0;
    };

    int Enter(Operation operation);
    std::u16string NewId();
    void Touch(Stored& stored);
    Stored* Find(const std::u16string& id);
    const Stored* Find(const std::u16string& id) const;
    bool IsFolderId(const std::u16string& id) const;
    // A folder or a distribution list.
    bool CanHoldItems(const std::u16string& id) const;
    std::vector<std::u16string> ChildrenOf(const std::u16string& parentId) const;
    // Keep the parent -> children index in step when an item's parent changes.
    void Relink(const Stored& stored, const std::u16string& oldParentId);
    void Unlink(const std::u16string& parentId, std::uint64_t position);
    void Erase(const std::u16string& id);
    ISynchronizableItem* FilledCopy(const Stored& stored, int detail) const;
    // 0, or why the item with that id cannot stand under that parent.
    int PlacementError(const std::u16string& id, const std::u16string& parentId) const;
    bool IsBelow(const std::u16string& id, const std::u16string& ancestorId) const;
    // False when a cancel came while the listing waited.
    bool PassListingGate();
    int RemoveById(const std::u16string& id, DWORD flags);
    // An attachment lives inside its mail: found by its id among the
    // attachments of the mail its parent id names.
    int SearchAttachment(ISynchronizableItem& item, int& state) const;

    DWORD supportMask_;
    // Ids by the position they were first added at.
    std::map<std::uint64_t, std::u16string> order_;
    // Hashed: every listed child is looked up here, and a pass lists them all.
    std::unordered_map<std::u16string, Stored> items_;
    // Parent id -> its children by position, so a listing costs only its children.
    std::map<std::u16string, std::map<std::uint64_t, std::u16string>> children_;
    std::map<int, std::u16string> defaultFolders_;
    std::map<Operation, Failure> failures_;
    std::optional<Operation> throwing_;
    int throwSkip_ = 0;
    std::map<Operation, int> calls_;
    std::vector<std::u16string> trashed_;
    std::u16string acceptedPassword_;
    std::u16string password_;
    std::u16string lastOpenPath_;
    DWORD lastOpenMode_ = 0;
    std::uint64_t nextId_ = 1;
    std::uint64_t nextPosition_ = 0;
    std::uint64_t changeCount_ = 0;
    std::mutex gateMutex_;
    std::condition_variable gateChanged_;
    bool gateClosed_ = false;
    int listingsAtGate_ = 0;
    std::atomic<bool> listingCancelled_ = false;
    bool exists_ = true;
};

} // namespace tvnDB
