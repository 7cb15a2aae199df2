/*
 * Carries out user actions on stored items (read marks, moves, deletion, restoring, saving) and
 * starts synchronisation runs between the local store and a second source. The item edits share
 * one pattern: check the arguments, open a StoreTransaction, adjust the item's state, write it,
 * and pass the code through Finish on every later return. That stored state drives the logic,
 * since it decides whether a deletion marks or removes an item and whether a restore applies. The
 * sync launches hand the whole run to AIGlobal, while the folder list methods take a
 * StoreWriterTurn instead of a transaction.
 */
#include "tessaro/controller/event_user_sync.h"

#include "platform/text/format.h"
#include "tessaro/controller/store_transaction.h"
#include "tessaro/datasources/cdb.h"
#include "tessaro/datasources/data_source.h"
#include "tessaro/items/mail_item.h"
#include "tessaro/items/pyx_item.h"
#include "tessaro/items/super_item.h"
#include "tessaro/sync/sync_pass.h"
#include "tessaro/sync/sync_rules.h"
#include "tessaro/toolbox/trace_log.h"

#include <atomic>
#include <cstdlib>
#include <ctime>
#include <vector>

namespace {

// The default folder (number of GetDefaultFolder) of a new item of this kind.
int DefaultFolderOf(int kind, int folderHint) {
    switch (kind) {
    case tvnItem::kKindMail:
    case tvnItem::kKindPost:
        // A nonzero hint counts only for mail and posts: hint 5 gives 5, hint 0 gives 2. The other
        // kinds ignore it.
        return folderHint != 0 ? folderHint : 2;
    case tvnItem::kKindContact:
    case tvnItem::kKindDistributionList:
        return 9;
    case tvnItem::kKindNotes:
        return 6;
    case tvnItem::kKindCalendar:
        return 8;
    case tvnItem::kKindTask:
        return 7;
    case tvnItem::kKindFile:
    case tvnItem::kKindBookmark:
        return 10;
    default:
        return 0;
    }
}

Time64Value NowAsTime64() {
    return Time64Value(static_cast<std::int64_t>(std::time(nullptr)));
}

// The stored item of the id and kind (and parent, for kinds keyed by it); the search's
// code, or CodeItemNotFound.
int Find(tvnDB::CDB* store, const std::u16string& id, const std::u16string& parentId, int detail,
         tvnItem::CSuperItem& found) {
    // The item carries the key into the search, so both ids must be set before SearchItem receives
    // it.
    found.SetcId(id);
    found.SetcIdParent(parentId);
    int state = 0;
    if (const int result = store->SearchItem(id, &found, &state, detail))
        return result;
    // The search can return 0 without a hit, so success is read from the state and not from the
    // code alone.
    return state == tvnDB::kSearchFound ? 0 : CodeItemNotFound;
}

} // namespace

// Joins "D", the time in seconds, a random number and a process-wide counter, all in hex. Time
// 0x65000000, random 0x1a2 and counter 1 give D6500000001a20001. The widths are minimums, so the
// id grows longer once the counter passes 0xffff.
std::u16string NewItemId() {
    static std::atomic<unsigned> counter{0};
    const unsigned number = counter.fetch_add(1) + 1;
    return platform::Format(u"D%8x%04x%04x", static_cast<unsigned>(std::time(nullptr)),
                            static_cast<unsigned>(std::rand()), number);
}

CEventUserSync::CEventUserSync(tvnDB::CDB* store) : cStore(store) {
    // Seeds the rand() used by NewItemId. Objects built within the same second use the same seed,
    // and the shared counter still advances between their ids.
    std::srand(static_cast<unsigned>(std::time(nullptr)));
}

int CEventUserSync::SetRead(const std::u16string& id, int kind) {
    return ChangeReadUnread(id, kind, MailUnread, MailRead);
}

int CEventUserSync::SetUnread(const std::u16string& id, int kind) {
    return ChangeReadUnread(id, kind, MailRead, MailUnread);
}

// Changes the mark only when the mail currently holds the expected value, so repeating SetRead on
// a read mail writes nothing.
int CEventUserSync::ChangeReadUnread(const std::u16string& id, int kind, int expected, int wanted) {
    TraceWrite(20, u"CEventUserSync::ChangeReadUnread  IN");
    TraceWrite(40, u"CEventUser::ChangeReadUnreadChangeReadUnread id=[%s]", id);
    if (id.empty())
        return CodeMissingArgument;
    StoreTransaction transaction(cStore);
    tvnItem::CSuperItem item(kind);
    if (const int result = Find(cStore, id, u"", 1, item))
        return WithUserBit(transaction.Finish(result));
    if (kind != KindMail && kind != KindPost)
        return WithUserBit(transaction.Finish(kind));
    auto* mail = dynamic_cast<tvnItem::CMailItem*>(item.GetItem());
    // Nothing needs writing here, but the transaction must still be finished. The answer is then
    // the wanted mark, or UserActionBit alone if finishing fails.
    if (!mail || mail->GetcRead() != expected)
        return WithUserBit(transaction.Finish(0) == 0 ? wanted : UserActionBit);
    mail->SetcRead(wanted);
    const DWORD state = mail->GetcState();
    // New and received mails keep their state, because overwriting it with StateChanged would lose
    // what Supress tests to choose between removing and marking.
    if (state != StateNew && state != StateReceived)
        mail->SetcState(StateChanged);
    return WithUserBit(transaction.Finish(cStore->UpdateItem(&item, id, 1)));
}

// Writes the caller's item, not the copy read from the store, which only proves that the item
// exists. If the lookup gives no hit, the caller's item is left unaltered.
int CEventUserSync::MoveTo(tvnDB::CDB* store, tvnItem::CSuperItem* item, const std::u16string& folderId) {
    TraceWrite(20, u"CEventUserSync::MoveTo IN");
    if (!store || !item)
        return CodeMissingArgument;
    StoreTransaction transaction(store);
    const std::u16string id = item->GetId();
    tvnItem::CSuperItem stored(item->GetKind());
    if (Find(store, id, item->GetIdParent(), 1, stored) != 0)
        return transaction.Finish(0);
    DWORD state = 0;
    item->GetcState(state);
    TraceWrite(40, u"CEventUserSync::MoveTo lState = 0x%.08x", state);
    if (state == StateSynchronised)
        item->SetcState(StateChanged);
    item->SetcMoved(MovedValue);
    // The old parent is part of the lookup key above, so the new folder may be set only after Find
    // has run.
    item->SetcIdParent(folderId);
    const int result = transaction.Finish(store->UpdateItem(item, id, 1));
    TraceWrite(20, u"CEventUserSync::MoveTo OUT");
    return WithUserBit(result);
}

int CEventUserSync::MoveTo(tvnItem::CSuperItem* item, const std::u16string& folderId) {
    return MoveTo(cStore, item, folderId);
}

// Either removes the item from the store or keeps it marked with the requested state. The removed
// flag is optional and is written only once one of these two ways is chosen, so callers should
// initialise it.
int CEventUserSync::Supress(tvnDB::CDB* store, const std::u16string& id, DWORD requested, int kind,
                            const std::u16string& parentId, int* removed) {
    TraceWrite(20, u"CEventUserSync::Supress IN");
    TraceWrite(40, u"CEventUserSync::Supress id=[%s] i=[%x]", id, requested);
    if (id.empty() || !store)
        return WithUserBit(CodeMissingArgument);
    StoreTransaction transaction(store);
    tvnItem::CSuperItem item(kind);
    if (const int result = Find(store, id, parentId, 3, item))
        return WithUserBit(transaction.Finish(result));
    DWORD state = 0;
    item.GetcState(state);
    if (state == requested)
        return transaction.Finish(0);
    // Restored items fall here too: after Restore has set StateRestored, a further Supress with
    // another requested state removes the item outright instead of marking it. The flag is set
    // before RemoveItem runs, so it tells the way chosen, and the return code tells whether it
    // worked.
    if ((state & StateNew) || (state & StateReceived) || state == StateRestored) {
        if (removed)
            *removed = 1;
        return WithUserBit(transaction.Finish(store->RemoveItem(&item, 1)));
    }
    if (removed)
        *removed = 0;
    // The item stays in the store under its id, which is what lets Restore find it later.
    item.SetcState(requested);
    item.SetcDateModif(NowAsTime64());
    return WithUserBit(transaction.Finish(store->UpdateItem(&item, id, 3)));
}

int CEventUserSync::Supress(const std::u16string& id, DWORD requested, int kind, const std::u16string& parentId,
                            int* removed) {
    return Supress(cStore, id, requested, kind, parentId, removed);
}

int CEventUserSync::Restore(const std::u16string& id, int kind) {
    TraceWrite(20, u"CEventUserSync::Restore IN");
    TraceWrite(40, u"CEventUserSync::Restore id=[%s]", id);
    if (id.empty())
        return WithUserBit(CodeMissingArgument);
    StoreTransaction transaction(cStore);
    tvnItem::CSuperItem item(kind);
    if (const int result = Find(cStore, id, u"", 3, item))
        return WithUserBit(transaction.Finish(result));
    DWORD state = 0;
    item.GetcState(state);
    // Only these two states can be restored; an item in any other state is left as it is and the
    // call ends without a write.
    if (state != 4 && state != StateDeleted)
        return transaction.Finish(0);
    item.SetcState(StateRestored);
    return WithUserBit(transaction.Finish(cStore->UpdateItem(&item, id, 3)));
}

// An empty id means a new item to insert; otherwise the stored one is updated. The generated id is
// set on the caller's object, so after a successful insert the next save of that object is an
// update.
int CEventUserSync::SaveItem(tvnDB::CDB* store, tvnItem::CSuperItem* item, int folderHint, DWORD editable) {
    TraceWrite(20, u"CEventUserSync::SaveItem IN");
    if (!item || !store)
        return WithUserBit(CodeMissingArgument);
    StoreTransaction transaction(store);
    const std::u16string id = item->GetId();
    if (!id.empty()) {
        DWORD state = 0;
        item->GetcState(state);
        if (state & StateSynchronised)
            item->SetcState(StateChanged);
        return WithUserBit(transaction.Finish(store->UpdateItem(item, id, 1)));
    }
    const std::u16string newId = NewItemId();
    TraceWrite(40, u"CEventUser::SaveItem %s", newId);
    item->SetcId(newId);
    // Runs after the new id is set and before the insert, so the mail's dependent parts are
    // adjusted with the final id in place.
    AdjustParents(item);
    DWORD submit = 0;
    // Read before SetcState and written back after it, so the change of state cannot alter the
    // caller's submit value.
    item->GetcSubmit(submit);
    item->SetcState(StateNew);
    item->SetcSubmit(submit);
    item->SetcEditable(editable);
    // The hint matters only when the caller gave no parent. A mail with hint 5 then goes to
    // default folder 5 and its editable value becomes EditableSent; with hint 0 it goes to folder
    // 2 and keeps the value passed in.
    if (item->GetIdParent().empty()) {
        const int kind = item->GetKind();
        std::u16string folder;
        store->GetDefaultFolder(folder, DefaultFolderOf(kind, folderHint));
        if ((kind == KindMail || kind == KindPost) && folderHint != 0)
            item->SetcEditable(EditableSent);
        item->SetcIdParent(folder);
    }
    const int result = transaction.Finish(store->InsertItem(item));
    TraceWrite(20, u"CEventUserSync::SaveItem OUT");
    return WithUserBit(result);
}

int CEventUserSync::SaveItem(tvnItem::CSuperItem* item, int folderHint, DWORD editable) {
    return SaveItem(cStore, item, folderHint, editable);
}

// Does nothing for a null item or for any kind but mail; posts are left out as well.
void CEventUserSync::AdjustParents(tvnItem::CSuperItem* item) {
    TraceWrite(20, u"CEventUserSync::AdjustParents IN");
    auto* mail = item && item->GetKind() == KindMail ? dynamic_cast<tvnItem::CMailItem*>(item->GetItem()) : nullptr;
    if (mail) {
        mail->UdpateDestParent();
        mail->UdpateAttachedParent();
    }
    TraceWrite(20, u"CEventUserSync::AdjustParents OUT");
}

// Opens the source only if needed and leaves it open afterwards, unlike LaunchSync_Files. The code
// of Open or AIGlobal is returned as it is, without the user bit.
int CEventUserSync::LaunchSync_Mail(int (*choice)(int), int* count, tvnDB::CDB* source, IProgress* progress,
                                    tvnSync::ISyncOption* options, tvnSync::SyncLog* log) {
    TraceWrite(10, u"CEventUserSync::LaunchSync_Mail IN");
    if (!count || !source)
        return CodeMissingArgument;
    if (!source->isOpen()) {
        if (const int opened = source->Open(0x41, u""))
            return opened;
    }
    const int result = tvnSync::AIGlobal(cStore, source, choice, count, progress, nullptr, options, 1, log);
    TraceWrite(20, u"CEventUserSync::LaunchSync_Mail OUT %x", result);
    return result;
}

int CEventUserSync::LaunchSync_Files(int (*choice)(int), int* count, tvnDB::CDB* source, IProgress* progress,
                                     tvnSync::ISyncOption* options, tvnSync::SyncLog* log, long type) {
    TraceWrite(20, u"CEventUserSync::LaunchSync_Files IN");
    if (!count || !source)
        return CodeMissingArgument;
    if (!source->isOpen()) {
        if (const int opened = source->Open(0x41, u""))
            return opened;
    }
    const int result = tvnSync::AIGlobal(cStore, source, choice, count, progress, nullptr, options, type, log);
    // Closes the source whatever the run returned, even if the caller had opened it, so it must be
    // reopened before further use.
    source->Close(1);
    TraceWrite(20, u"CEventUserSync::LaunchSync_Files OUT %x", result);
    return result;
}

int CEventUserSync::ChangeOptions(tvnSync::ISyncOption* before, tvnSync::ISyncOption* after) {
    TraceWrite(20, u"CEventUserSync::ChangeOptions IN");
    if (!before || !after)
        return CodeMissingArgument;
    StoreTransaction transaction(cStore);
    tvnSync::CSyncRules rules;
    // The cleaning runs inside this method's own transaction, whereas UpdateFolderList below
    // manages its own and must not be wrapped in one.
    const int result = transaction.Finish(rules.CleanDeselectedKinds(cStore, before, after));
    TraceWrite(20, u"CEventUserSync::ChangeOptions OUT");
    return WithUserBit(result);
}

int CEventUserSync::UpdateSynchronizableFolderList(tvnDB::SuperItemList& previous, tvnDB::SuperItemList& checked,
                                                   tvnDB::CDB* source) {
    TraceWrite(20, u"CEventUserSync::UpdateSynchronizableFolderList IN");
    if (!source)
        return CodeMissingArgument;
    tvnDB::SuperItemList shown;
    // The source is read before the writer turn is taken, and a failure here leaves the store's
    // folder list untouched.
    int result = tvnSync::ApplyRule(source, checked, shown, tvnSync::RULE_0 | tvnSync::RULE_1 | tvnSync::RULE_2);
    if (result == 0) {
        // The rules open and commit the store's transaction themselves.
        StoreWriterTurn turn(cStore);
        tvnSync::CSyncRules rules;
        result = rules.UpdateFolderList(cStore, previous, checked, shown, false);
    }
    TraceWrite(20, u"CEventUserSync::UpdateSynchronizableFolderList OUT");
    return WithUserBit(result);
}

int CEventUserSync::FillWithAllRoot(tvnDB::CDB* source) {
    TraceWrite(20, u"CEventUserSync::FillWithAllRoot IN");
    if (!source)
        return CodeMissingArgument;
    int result = 0;
    {
        // The inner block ends the writer turn as soon as the copy is done, before the closing
        // trace is written.
        StoreWriterTurn turn(cStore);
        result = tvnSync::FillWithDefaultRoot(cStore, source);
    }
    TraceWrite(20, u"CEventUserSync::FillWithAllRoot OUT");
    // A tree that could not be copied is told, not answered as done.
    return WithUserBit(result);
}
