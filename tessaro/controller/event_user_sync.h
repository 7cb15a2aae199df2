#pragma once

// The user's actions on single items of the profile's own store: read and unread,
// move, delete, restore, save an edited or new item. Each action is one transaction of
// the store (see StoreTransaction). Results are 0 or a code with UserActionBit.

#include "platform/win32/types.h"
#include "tessaro/datasources/cdb.h"

#include <string>

namespace tvnItem {
class CSuperItem;
}
namespace tvnSync {
class ISyncOption;
class SyncLog;
}
class IProgress;

inline constexpr int UserActionBit = 0x400000;

// A failure of an action the user asked for carries the user bit; success stays 0.
inline int WithUserBit(int result) {
    return result == 0 ? 0 : result | UserActionBit;
}
inline constexpr int CodeMissingArgument = 0x10004;
inline constexpr int CodeItemNotFound = 0x10011;

// Item kinds and state values as the actions use them.
inline constexpr int KindMail = 2;
inline constexpr int KindPost = 0x4000;
inline constexpr DWORD StateSynchronised = 1;
inline constexpr DWORD StateChanged = 2;
inline constexpr DWORD StateDeleted = 8;
inline constexpr DWORD StateRestored = 16;
inline constexpr DWORD StateNew = 32;
inline constexpr DWORD StateReceived = 64;
inline constexpr DWORD SubmitBit = 256;
inline constexpr DWORD EditableDraft = 4096;
inline constexpr DWORD EditableSent = 8192;
inline constexpr DWORD MovedValue = 0x10000;
inline constexpr int MailRead = 1;
inline constexpr int MailUnread = 2;

// A new item id: "D", the time in seconds as 8 hexadecimal digits, then a random number
// and a process-wide counter of at least 4 digits each. Any thread may ask.
std::u16string NewItemId();

class CEventUserSync {
public:
    // The store is not owned.
    explicit CEventUserSync(tvnDB::CDB* store);

    int SetRead(const std::u16string& id, int kind);
    int SetUnread(const std::u16string& id, int kind);
    int ChangeReadUnread(const std::u16string& id, int kind, int expected, int wanted);

    static int MoveTo(tvnDB::CDB* store, tvnItem::CSuperItem* item, const std::u16string& folderId);
    int MoveTo(tvnItem::CSuperItem* item, const std::u16string& folderId);
    // Removes an item that was never synchronised (state 16, or bit 32 or 64), else
    // marks it with `requested` (8 for the delete commands); `removed` tells which.
    static int Supress(tvnDB::CDB* store, const std::u16string& id, DWORD requested, int kind,
                       const std::u16string& parentId, int* removed = nullptr);
    int Supress(const std::u16string& id, DWORD requested, int kind, const std::u16string& parentId,
                int* removed = nullptr);
    int Restore(const std::u16string& id, int kind);
    static int SaveItem(tvnDB::CDB* store, tvnItem::CSuperItem* item, int folderHint, DWORD editable);
    int SaveItem(tvnItem::CSuperItem* item, int folderHint, DWORD editable);
    // A mail's recipients and attachments take the mail's id as their parent.
    static void AdjustParents(tvnItem::CSuperItem* item);

    // One synchronisation pass of the mail (type 1) from the source into the store,
    // opening the source when it is closed; the source stays open. `choice` is handed
    // to the pass; without the counter or the source: CodeMissingArgument.
    int LaunchSync_Mail(int (*choice)(int), int* count, tvnDB::CDB* source, IProgress* progress,
                        tvnSync::ISyncOption* options, tvnSync::SyncLog* log);
    // The same for the files with the caller's pass type; the source is closed afterwards.
    int LaunchSync_Files(int (*choice)(int), int* count, tvnDB::CDB* source, IProgress* progress,
                         tvnSync::ISyncOption* options, tvnSync::SyncLog* log, long type);

    // Empties the store of every kind switched on in `before` and off in `after`, in
    // one transaction (items that exist only in the store go only on the user's Yes).
    int ChangeOptions(tvnSync::ISyncOption* before, tvnSync::ISyncOption* after);
    // Writes the user's new folder choice of `source` over the previous one: the checked
    // folders with their sub-folders and ancestors stand in the store; folders no longer
    // chosen stay, unselected.
    int UpdateSynchronizableFolderList(tvnDB::SuperItemList& previous, tvnDB::SuperItemList& checked,
                                       tvnDB::CDB* source);
    // Copies the source's whole folder tree into the store, every folder selected.
    int FillWithAllRoot(tvnDB::CDB* source);

    tvnDB::CDB* GetStore() const { return cStore; }

private:
    tvnDB::CDB* cStore;
};
