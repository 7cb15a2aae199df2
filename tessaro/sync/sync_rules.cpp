/*
 * Widens a checked folder list by rule bits, writes a changed folder selection into the store, and
 * clears out items whose kind was switched off or whose parent is gone. Deselected folders and
 * switched-off kinds share one helper, which lists the items and looks for drive-only ones before
 * it deletes. CleanKey works out its removals first, as pointers into one listing, and works them
 * out again when the user says No. Loops that remove items carry on after a failure and report the
 * first failing code. Only UpdateFolderList opens a transaction itself.
 */
#include "tessaro/sync/sync_rules.h"

#include "tessaro/datasources/data_source.h"
#include "tessaro/interfaces/user_warnings.h"
#include "tessaro/items/folder.h"
#include "tessaro/sync/sync_pass.h"

#include <algorithm>
#include <set>
#include <utility>
#include <vector>

namespace tvnSync {

using tvnDB::CDB;
using tvnDB::SuperItemList;
using tvnItem::CSuperItem;

namespace {

constexpr int ButtonsYesNo = 4;
// Every answer but this one counts as No, so an unexpected code keeps the items.
constexpr int AnswerYes = 6;

bool DriveOnly(const CSuperItem& item) {
    DWORD state = 0;
    item.GetcState(state);
    return (state & (ItemCreatedOnDrive | ItemReceivedOnDrive)) != 0;
}

bool UserAllowsRemovingDriveOnlyItems() {
    IUserWarnings* sink = RegisteredUserWarnings();
    return sink && sink->ShowMessage(DriveOnlyItemsQuestion, u"", ButtonsYesNo, 0, 0) == AnswerYes;
}

// Removes the items of the kinds under the parent ("ALL" for every folder),
// asking first when some of them exist only on the drive; on No those stay.
// Answers the first failure.
int RemoveKeepingDriveOnly(CDB* store, DWORD kindMask, const std::u16string& parentId) {
    SuperItemList items;
    int result = store->GetItemList(items, parentId, tvnDB::kDetailIdentity, kindMask);
    if (result != 0)
        return result;
    const bool anyDriveOnly = std::any_of(items.begin(), items.end(), DriveOnly);
    // The whole list is checked before anything is deleted, so one call asks at most once, and not
    // at all when nothing is drive-only.
    if (!anyDriveOnly || UserAllowsRemovingDriveOnlyItems())
        return store->RemoveAllItem(kindMask, parentId);
    // After a No the items go one by one, since a removal by kind and parent cannot spare single
    // items.
    for (CSuperItem& item : items) {
        if (DriveOnly(item))
            continue;
        const int removed = store->RemoveItem(&item, 2);
        result = result ? result : removed;
    }
    return result;
}

// Adds the direct sub-folders only. An empty id, as when no inbox is found, or a failed listing
// adds nothing.
void fApplyRule(CDB* db, const std::u16string& folderId, SuperItemList& output) {
    if (folderId.empty())
        return;
    SuperItemList children;
    if (db->GetItemList(children, folderId, tvnDB::kDetailFull, tvnItem::kKindFolder) == 0)
        output.insert(output.end(), children.begin(), children.end());
}

// Climbs one parent per call, nearest first, and leaves out the folder passed in. From Deep in Top
// > Middle > Deep it adds Middle, then Top, and stops because Top has no parent.
void gApplyRule(CDB* db, const CSuperItem& folder, SuperItemList& output, int depth = 0) {
    const std::u16string id = folder.GetId();
    // A folder that names itself as parent stops at once; a longer cycle ends after at most 257
    // added parents, as depth runs from 0 to 256.
    const std::u16string parent = folder.GetIdParent();
    // A cycle of parents in a broken store must not recurse for ever.
    if (parent.empty() || parent == u"ROOT" || parent == id || id.empty() || depth > 256)
        return;
    CSuperItem probe(tvnItem::kKindFolder);
    probe.SetcId(parent);
    int found = 0;
    // The search fills the probe with the stored folder, whose own parent id the next call reads.
    if (db->SearchItem(&probe, &found, tvnDB::kDetailFull) != 0 || found != tvnDB::kSearchFound)
        return;
    output.push_back(probe);
    gApplyRule(db, probe, output, depth + 1);
}

// Where an item of the kind may stand: an attachment in a mail or a post, a
// recipient in a mail or a distribution list, anything else in a folder.
std::vector<int> ParentKindsOf(int kind) {
    if (kind == tvnItem::kKindAttachment)
        return {tvnItem::kKindMail, tvnItem::kKindPost};
    if (kind == tvnItem::kKindDest)
        return {tvnItem::kKindMail, tvnItem::kKindDistributionList};
    return {tvnItem::kKindFolder};
}

using KindAndId = std::pair<int, std::u16string>;

// Whether the item's parent is there: not when it is about to go, then
// among the items listed, else by a search. A search that fails answers its
// code; the item then stays.
int ParentIsThere(CDB* db, const CSuperItem& item, const std::set<KindAndId>& listed,
                  const std::set<KindAndId>& going, bool& there) {
    // Set first, so that an early return on a failed search leaves the item counted as having its
    // parent.
    there = true;
    // An attachment has two candidate kinds, so its parent is missing only once both a mail and a
    // post with that id are ruled out.
    for (const int kind : ParentKindsOf(item.GetKind())) {
        const KindAndId parent{kind, item.GetIdParent()};
        // This check must come before the listed one: a parent about to go is still in that set
        // and would hold its children back.
        if (going.count(parent))
            continue;
        if (listed.count(parent))
            return 0;
        CSuperItem probe(kind);
        probe.SetcId(parent.second);
        int found = tvnDB::kSearchNotFound;
        const int result = db->SearchItem(&probe, &found, tvnDB::kDetailIdentity);
        if (result != 0 || found == tvnDB::kSearchFound)
            return result;
    }
    there = false;
    return 0;
}

// The items whose parent is gone, or goes with them (at any depth, in any
// listing order). Drive-only items may be kept, and what stands in them too.
std::vector<CSuperItem*> Orphans(CDB* db, SuperItemList& items, bool keepDriveOnly,
                                 int& result) {
    // Kind and id form the key together, so a mail cannot pass for a folder with the same id.
    std::set<KindAndId> listed;
    std::vector<CSuperItem*> waiting;
    for (CSuperItem& item : items) {
        listed.insert({item.GetKind(), item.GetId()});
        // Top-level items never become orphans, yet they stay listed as parents for others.
        const std::u16string parent = item.GetIdParent();
        if (!parent.empty() && parent != u"ROOT")
            waiting.push_back(&item);
    }
    std::set<KindAndId> going;
    // These point into the caller's items, which must outlive the result.
    std::vector<CSuperItem*> orphans;
    // Repeats until a pass finds nothing new. If A-Deeper is listed ahead of its parent Sub, and
    // Sub stands in the missing Gone, the first pass takes Sub and the second, finding Sub in
    // going, takes A-Deeper. Each further pass needs at least one item taken out of waiting, so
    // the loop ends.
    for (bool found = true; found;) {
        found = false;
        std::vector<CSuperItem*> staying;
        for (CSuperItem* item : waiting) {
            bool there = true;
            const int searched = ParentIsThere(db, *item, listed, going, there);
            result = result ? result : searched;
            // A kept drive-only item never enters going, so what stands in it still finds its
            // parent listed.
            if (there || (keepDriveOnly && DriveOnly(*item))) {
                staying.push_back(item);
                continue;
            }
            orphans.push_back(item);
            going.insert({item->GetKind(), item->GetId()});
            found = true;
        }
        waiting.swap(staying);
    }
    return orphans;
}

bool Contains(const SuperItemList& list, const CSuperItem& item) {
    return std::find(list.begin(), list.end(), item) != list.end();
}

} // namespace

int ApplyRule(CDB* pDB, SuperItemList pInputChecked, SuperItemList& pOutput, long lRules) {
    DWORD mask = 0;
    pDB->GetSupportMask(mask);
    if (lRules & (RULE_0 | RULE_1 | RULE_2)) {
        for (const CSuperItem& folder : pInputChecked) {
            // Entries that are no folders, or whose item type shares no bit with the store's mask,
            // are passed over for all three rules.
            const auto* item = dynamic_cast<const tvnItem::CFolder*>(folder.GetItem());
            if (!item || (static_cast<DWORD>(item->GetcItemType()) & mask) == 0)
                continue;
            if (lRules & RULE_0)
                pOutput.push_back(folder);
            if (lRules & RULE_1)
                fApplyRule(pDB, folder.GetId(), pOutput);
            if (lRules & RULE_2)
                gApplyRule(pDB, folder, pOutput);
        }
    }
    // One listing of the roots serves both rules; the mask is not applied to them.
    if (lRules & (RULE_3 | RULE_5)) {
        SuperItemList roots;
        pDB->GetAllRoot(roots);
        for (const CSuperItem& root : roots) {
            if (lRules & RULE_3)
                pOutput.push_back(root);
            if (lRules & RULE_5)
                fApplyRule(pDB, root.GetId(), pOutput);
        }
    }
    if ((lRules & RULE_4) && (mask & tvnItem::kKindMail)) {
        std::u16string inbox;
        pDB->GetDefaultFolder(inbox, tvnDB::kDefaultInbox);
        fApplyRule(pDB, inbox, pOutput);
    }
    // unique drops only neighbouring equals, so the sort has to come first. Entries the caller
    // already had in pOutput are kept and take part.
    pOutput.sort();
    pOutput.unique();
    return 0;
}

int CSyncRules::UpdateFolderList(CDB* store, SuperItemList& oldSelection,
                                 SuperItemList& newSelection, SuperItemList& visible,
                                 bool removeDeselected) {
    int result = store->beginTransaction();
    // The store counts a refused begin too: one commit ends it.
    if (result != 0) {
        store->CommitTransaction();
        return result;
    }
    for (CSuperItem& folder : visible) {
        // The search writes into its argument, so a copy is used and the folder keeps the caller's
        // values.
        CSuperItem probe = folder;
        int found = 0;
        if (store->SearchItem(&probe, &found, tvnDB::kDetailFull) == 0 &&
            found == tvnDB::kSearchNotFound) {
            // Goes in as unselected; if the folder is also in the new selection, the next loop
            // writes that entry over it.
            if (auto* item = dynamic_cast<tvnItem::CFolder*>(folder.GetItem()))
                item->SetcSync(0);
            store->InsertItem(&folder);
        }
    }
    SuperItemList deselected = oldSelection;
    for (CSuperItem& folder : newSelection) {
        // Read before the remove below, after which every folder would look newly selected.
        const bool wasSelected = Contains(deselected, folder);
        deselected.remove(folder);
        CSuperItem probe = folder;
        int found = 0;
        // Only a folder that was selected before is looked up, and it is not written if the store
        // lacks it or the search fails.
        if (wasSelected && (store->SearchItem(&probe, &found, 3) != 0 ||
                            found != tvnDB::kSearchFound))
            continue;
        if (!folder.GetId().empty())
            store->UpdateItem(&folder, folder.GetId(), 1);
    }
    int firstFailure = 0;
    // Only folders of the old selection that are missing from the new one are left: old {C1, C2}
    // and new {C2} leave C1.
    for (CSuperItem& folder : deselected) {
        if (folder.GetId().empty())
            continue;
        if (auto* item = dynamic_cast<tvnItem::CFolder*>(folder.GetItem()))
            item->SetcSync(0);
        // The items go first: a folder keeping drive-only items is not removed.
        const int removed = RemoveKeepingDriveOnly(store, KindsInFolders, folder.GetId());
        firstFailure = firstFailure ? firstFailure : removed;
        CSuperItem probe = folder;
        int found = 0;
        if (store->SearchItem(&probe, &found, 3) != 0 || found != tvnDB::kSearchFound)
            continue;
        if (removeDeselected)
            store->RemoveItem(&folder, 1);
        else
            store->UpdateItem(&folder, folder.GetId(), 1);
    }
    // Commits even after a failed removal, to end the transaction begun above. A commit failure
    // takes precedence over firstFailure.
    result = store->CommitTransaction();
    return result ? result : firstFailure;
}

int CSyncRules::CleanDeselectedKinds(CDB* store, ISyncOption* before, ISyncOption* after) {
    if (!store || !before || !after)
        return SyncInvalidParameter;
    struct Switch {
        bool (ISyncOption::*on)() const;
        DWORD kind;
    };
    const Switch switches[] = {
        {&ISyncOption::GetSyncMail, tvnItem::kKindMail},
        {&ISyncOption::GetSyncPost, tvnItem::kKindPost},
        {&ISyncOption::GetSyncContact, tvnItem::kKindContact},
        {&ISyncOption::GetSyncCalendar, tvnItem::kKindCalendar},
        {&ISyncOption::GetSyncTask, tvnItem::kKindTask},
        {&ISyncOption::GetSyncNotes, tvnItem::kKindNotes},
        {&ISyncOption::GetSyncAttached, tvnItem::kKindAttachment},
    };
    int result = 0;
    // Attachments go without the question. The other kinds ask separately, so switching off two of
    // them may ask twice.
    const auto clean = [&](DWORD kind) {
        const int removed = kind == tvnItem::kKindAttachment
                                ? store->RemoveAllItem(kind, u"ALL")
                                : RemoveKeepingDriveOnly(store, kind, u"ALL");
        result = result ? result : removed;
    };
    // Only a change from on to off removes; a kind switched on is left alone.
    for (const Switch& each : switches) {
        if ((before->*each.on)() && !(after->*each.on)())
            clean(each.kind);
    }
    // Here any change of the setting clears the bookmarks, whichever way it goes.
    if (before->GetDesktopPolicy().GetBookmarkBrowser() !=
        after->GetDesktopPolicy().GetBookmarkBrowser())
        clean(tvnItem::kKindBookmark);
    if (before->GetSyncDList() && !after->GetSyncDList())
        clean(tvnItem::kKindDistributionList);
    return result == 0 ? 0 : result | SyncFailureBit;
}

int CleanKey(CDB* pDB) {
    if (!pDB)
        return SyncInvalidParameter | SyncFailureBit;
    SuperItemList items;
    int result = pDB->GetItemList(items, u"ALL", tvnDB::kDetailIdentity, KindsWithParents);
    if (result != 0)
        return result | SyncFailureBit;
    int searched = 0;
    std::vector<CSuperItem*> orphans = Orphans(pDB, items, false, searched);
    const bool anyDriveOnly = std::any_of(orphans.begin(), orphans.end(),
                                          [](const CSuperItem* item) { return DriveOnly(*item); });
    if (anyDriveOnly && !UserAllowsRemovingDriveOnlyItems()) {
        // The orphans are worked out anew rather than filtered, because what stands in a kept item
        // must stay as well. The reset makes the second run alone decide the reported search
        // failure.
        searched = 0;
        orphans = Orphans(pDB, items, true, searched);
    }
    result = searched;
    // A parent taken from the listing comes before what stood in it.
    for (CSuperItem* orphan : orphans) {
        const int removed = pDB->RemoveItem(orphan, 2);
        result = result ? result : removed;
    }
    return result == 0 ? 0 : result | SyncFailureBit;
}

} // namespace tvnSync
