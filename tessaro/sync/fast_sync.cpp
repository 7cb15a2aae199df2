/*
 * Mirrors address-book entries into the store by comparing ids. FastSync lists the root folders on
 * both sides, mirrors them, then does the same for the contents of each root. Each comparison goes
 * through fFastSync, which runs a CFastWabFilter on its own thread, relays a cancel to it and
 * returns only once it has ended. The worker inserts first and removes afterwards, so a cancel
 * during the inserts leaves the removals undone.
 */
#include "tessaro/sync/fast_sync.h"

#include "tessaro/items/folder.h"
#include "tessaro/sync/sync_option.h"
#include "tessaro/toolbox/pump_messages.h"

#include <chrono>
#include <map>
#include <thread>

namespace tvnSync {

using tvnDB::CDB;
using tvnDB::SuperItemList;
using tvnItem::CSuperItem;

namespace {

constexpr DWORD ContactsAndLists = 0x804;
// With 500 source entries the flag is looked at on entries 101, 202, 303 and 404.
constexpr int CancelCheckEvery = 101;

} // namespace

CFastWabFilter::~CFastWabFilter() {
    // The body uses this object's members: it must end before they go.
    Stop(INFINITE);
}

// A call while the worker runs returns true and keeps the earlier lists. Otherwise the members are
// set before Start, because Run reads them on the other thread.
bool CFastWabFilter::StartWithData(const SuperItemList* pSourceList,
                                   const SuperItemList* pDestinationList, CDB* pDB) {
    if (IsRunning())
        return true;
    source_ = pSourceList;
    destination_ = pDestinationList;
    store_ = pDB;
    result_ = 0;
    return Start();
}

int CFastWabFilter::Run() {
    std::map<std::u16string, const CSuperItem*> pending;
    // Holds pointers into the caller's list, which must therefore stay unchanged during the run.
    // Of entries sharing an id, the first is kept.
    for (const CSuperItem& item : *destination_)
        pending.emplace(item.GetId(), &item);
    // Stays complete while pending shrinks, so a stored id listed twice by the source is still
    // recognised the second time and not inserted.
    const std::map<std::u16string, const CSuperItem*> stored = pending;
    int index = 0;
    for (const CSuperItem& entry : *source_) {
        // Must leave the method, not just the loop: pending still holds known entries not reached
        // yet, and the removal loop would delete them.
        if (++index % CancelCheckEvery == 0 && IsCancelled())
            return 0;
        if (stored.count(entry.GetId())) {
            pending.erase(entry.GetId());
            continue;
        }
        // The source list is const, so the folder mark is set on a copy.
        CSuperItem fresh = entry;
        if (auto* folder = dynamic_cast<tvnItem::CFolder*>(fresh.GetItem()))
            folder->SetcSync(FolderSelectedForSync);
        result_ = store_->InsertItem(&fresh);
        std::this_thread::yield();
    }
    // What is left in pending was not matched by any source entry.
    for (auto& [id, item] : pending) {
        if (IsCancelled())
            return 0;
        CSuperItem gone = *item;
        result_ = store_->RemoveItem(&gone, 1);
    }
    return 0;
}

int fFastSync(CDB* /*pWabDB*/, CDB* pDB, const SuperItemList& pSourceList,
              const SuperItemList& pDestinationList, IProgress* pProgress) {
    // An empty listing is no proof that the address book was emptied.
    if (pSourceList.empty() && !pDestinationList.empty())
        return 0;
    CFastWabFilter worker;
    if (!worker.StartWithData(&pSourceList, &pDestinationList, pDB))
        return FastSyncCannotStart;
    bool stopRelayed = false;
    // Polls about every 50 ms and pumps messages in between, so the calling thread stays
    // responsive.
    while (worker.IsRunning()) {
        if (!stopRelayed && pProgress && pProgress->IsCancelled()) {
            worker.Cancel();
            stopRelayed = true;
        }
        // The worker may be writing the store: it is waited for, never left
        // running while the caller goes on to commit.
        if (stopRelayed) {
            worker.Stop(INFINITE);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        PumpMessages();
    }
    return worker.Result();
}

int FastSync(CDB* pWabDB, CDB* pDB, IProgress* pProgress) {
    SuperItemList roots;
    int result = pWabDB->GetAllRoot(roots);
    // Both listings must succeed before anything is written.
    if (result != 0)
        return result;
    SuperItemList mirrored;
    result = pDB->GetFolderList(mirrored, AddressBookRootParent, 1);
    if (result != 0)
        return result;
    fFastSync(pWabDB, pDB, roots, mirrored, pProgress);
    // This listing was taken before the roots were mirrored, so folders inserted just now are not
    // in it.
    for (const CSuperItem& folder : mirrored)
        pDB->RemoveAllItem(tvnItem::kKindDest, folder.GetId());
    for (const CSuperItem& root : roots) {
        if (pProgress && pProgress->IsCancelled())
            break;
        SuperItemList entries;
        result = pWabDB->GetItemList(entries, root.GetId(), 1, ContactsAndLists);
        // A root whose listing fails is skipped, which leaves its stored entries alone.
        if (result != 0)
            continue;
        SuperItemList stored;
        result = pDB->GetItemList(stored, root.GetId(), 3, ContactsAndLists);
        if (result == 0)
            result = fFastSync(pWabDB, pDB, entries, stored, pProgress);
    }
    return result;
}

} // namespace tvnSync
