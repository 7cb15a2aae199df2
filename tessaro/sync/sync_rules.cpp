#include "tessaro/sync/sync_rules.h"

#include "tessaro/datasources/data_source.h"
#include "tessaro/interfaces/user_warnings.h"
#include "tessaro/items/folder.h"
#include "tessaro/sync/sync_pass.h"

#include <algorithm>

namespace tvnSync {

using tvnDB::CDB;
using tvnDB::SuperItemList;
using tvnItem::CSuperItem;

namespace {

constexpr int ButtonsYesNo = 4;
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
    if (!anyDriveOnly || UserAllowsRemovingDriveOnlyItems())
        return store->RemoveAllItem(kindMask, parentId);
    for (CSuperItem& item : items) {
        if (DriveOnly(item))
            continue;
        const int removed = store->RemoveItem(&item, 2);
        result = result ? result : removed;
    }
    return result;
}

void fApplyRule(CDB* db, const std::u16string& folderId, SuperItemList& output) {
    if (folderId.empty())
        return;
    SuperItemList children;
    if (db->GetItemList(children, folderId, tvnDB::kDetailFull, tvnItem::kKindFolder) == 0)
        output.insert(output.end(), children.begin(), children.end());
}

void gApplyRule(CDB* db, const CSuperItem& folder, SuperItemList& output, int depth = 0) {
    const std::u16string id = folder.GetId();
    const std::u16string parent = folder.GetIdParent();
    // A cycle of parents in a broken store must not recurse for ever.
    if (parent.empty() || parent == u"ROOT" || parent == id || id.empty() || depth > 256)
        return;
    CSuperItem probe(tvnItem::kKindFolder);
    probe.SetcId(parent);
    int found = 0;
    if (db->SearchItem(&probe, &found, tvnDB::kDetailFull) != 0 || found != tvnDB::kSearchFound)
        return;
    output.push_back(probe);
    gApplyRule(db, probe, output, depth + 1);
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
    pOutput.sort();
    pOutput.unique();
    return 0;
}

int CSyncRules::UpdateFolderList(CDB* store, SuperItemList& oldSelection,
                                 SuperItemList& newSelection, SuperItemList& visible,
                                 bool removeDeselected) {
    int result = store->beginTransaction();
    if (result != 0)
        return result;
    for (CSuperItem& folder : visible) {
        CSuperItem probe = folder;
        int found = 0;
        if (store->SearchItem(&probe, &found, tvnDB::kDetailFull) == 0 &&
            found == tvnDB::kSearchNotFound) {
            if (auto* item = dynamic_cast<tvnItem::CFolder*>(folder.GetItem()))
                item->SetcSync(0);
            store->InsertItem(&folder);
        }
    }
    SuperItemList deselected = oldSelection;
    for (CSuperItem& folder : newSelection) {
        const bool wasSelected = Contains(deselected, folder);
        deselected.remove(folder);
        CSuperItem probe = folder;
        int found = 0;
        if (wasSelected && (store->SearchItem(&probe, &found, 3) != 0 ||
                            found != tvnDB::kSearchFound))
            continue;
        if (!folder.GetId().empty())
            store->UpdateItem(&folder, folder.GetId(), 1);
    }
    int firstFailure = 0;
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
    const auto clean = [&](DWORD kind) {
        const int removed = kind == tvnItem::kKindAttachment
                                ? store->RemoveAllItem(kind, u"ALL")
                                : RemoveKeepingDriveOnly(store, kind, u"ALL");
        result = result ? result : removed;
    };
    for (const Switch& each : switches) {
        if ((before->*each.on)() && !(after->*each.on)())
            clean(each.kind);
    }
    if (before->GetDesktopPolicy().GetBookmarkBrowser() !=
        after->GetDesktopPolicy().GetBookmarkBrowser())
        clean(tvnItem::kKindBookmark);
    if (before->GetSyncDList() && !after->GetSyncDList())
        clean(tvnItem::kKindDistributionList);
    return result == 0 ? 0 : result | SyncFailureBit;
}

} // namespace tvnSync
