#include "tessaro/sync/item_comparison.h"

#include "tessaro/datasources/data_source.h"
#include "tessaro/items/attached_item.h"
#include "tessaro/items/folder.h"
#include "tessaro/items/mail_item.h"
#include "tessaro/sync/pass_state.h"
#include "tessaro/sync/sync_pass.h"

#include <string>

namespace tvnSync {

using tvnItem::CPyxItem;
using tvnItem::CSuperItem;

namespace {

const std::u16string& NoText() {
    static const std::u16string none;
    return none;
}

// What the decision reads of one item, without copying its ids: it is
// taken for every pair of every pass.
struct PairView {
    const std::u16string* id = &NoText();
    const std::u16string* parent = &NoText();
    Time64Value stamp;
    DWORD state = 0;
    DWORD moved = 0;
};

PairView Read(const CSuperItem& item) {
    PairView view;
    const CPyxItem* read = item.GetItem();
    if (!read)
        return view;
    view.id = &read->GetcId();
    view.parent = &read->GetcIdParent();
    view.stamp = read->GetcDateModif();
    view.state = read->GetcState() & 0xFF;
    view.moved = read->GetcMoved();
    return view;
}

bool FolderNamesDiffer(const CSuperItem& first, const CSuperItem& second) {
    const auto* one = dynamic_cast<const tvnItem::CFolder*>(first.GetItem());
    const auto* two = dynamic_cast<const tvnItem::CFolder*>(second.GetItem());
    return one && two && one->GetcNom() != two->GetcNom();
}

bool ReadFlagsDiffer(const CSuperItem& first, const CSuperItem& second) {
    const auto* one = dynamic_cast<const tvnItem::CMailItem*>(first.GetItem());
    const auto* two = dynamic_cast<const tvnItem::CMailItem*>(second.GetItem());
    return one && two && one->GetcRead() != two->GetcRead();
}

// A light listing leaves names and flags out; their absence is no change.
bool BothFull(const CSuperItem& first, const CSuperItem& second) {
    return first.GetNotFull() != 0 && second.GetNotFull() != 0;
}

int CaseOfUnchanged(const CSuperItem& item1, const CSuperItem& item2, const PairView& one,
                    const PairView& two) {
    if (one.stamp != two.stamp || !CPyxItem::CompareID(*one.parent, *two.parent))
        return PYX_CASE3;
    if (!BothFull(item1, item2))
        return PYX_CASE1;
    if (item1.GetKind() == tvnItem::kKindFolder && FolderNamesDiffer(item1, item2))
        return PYX_CASE3;
    if (item1.GetKind() == tvnItem::kKindMail && ReadFlagsDiffer(item1, item2))
        return PYX_CASE3;
    return PYX_CASE1;
}

int CaseOfChanged(const PairView& one, const PairView& two) {
    if (one.stamp != two.stamp)
        return PYX_CASE4;
    if (CPyxItem::CompareID(*one.parent, *two.parent) || (one.moved & 0xF0000) == MovedOnDrive)
        return PYX_CASE2;
    return PYX_CASE4;
}

CSuperItem ProbeOf(const CSuperItem& item) {
    CSuperItem probe(item.GetKind());
    item.TransfertId(probe);
    return probe;
}

// A fresh id for the kept copy of a drive item; ids of both sides are opaque
// texts, so a suffix that no source hands out keeps them apart.
std::u16string KeptCopyId(tvnDB::CDB* destination, const CSuperItem& item) {
    for (int attempt = 1;; ++attempt) {
        const std::string number = std::to_string(attempt);
        const std::u16string id = item.GetId() + u"~kept" + std::u16string(number.begin(), number.end());
        CSuperItem probe(item.GetKind());
        probe.SetcId(id);
        probe.SetcIdParent(item.GetIdParent());
        int found = 0;
        if (destination->SearchItem(&probe, &found, tvnDB::kDetailIdentity) != 0 ||
            found != tvnDB::kSearchFound)
            return id;
    }
}

// Keeps the drive version of an item about to be overwritten: a copy stands
// on both sides next to the PC version, and the conflict is logged.
int KeepDriveVersion(tvnDB::CDB* destination, tvnDB::CDB* source, const CSuperItem& item1,
                     int* count, SyncLog* log) {
    CSuperItem copy = ProbeOf(item1);
    int found = 0;
    int result = destination->SearchItem(&copy, &found, tvnDB::kDetailFull);
    if (result == 0 && found != tvnDB::kSearchFound)
        result = tvnDB::kItemNotInSource;
    if (result != 0) {
        LogChange(log, result, ActionConflictKept, item1);
        return result;
    }
    copy.SetcId(KeptCopyId(destination, item1));
    copy.SetcState(ItemCreatedOnDrive);
    result = destination->InsertItem(&copy);
    if (result == 0)
        result = CreateOnSource(destination, source, copy);
    LogChange(log, result, ActionConflictKept, copy);
    if (count)
        ++*count;
    return result;
}

int DestinationWins(tvnDB::CDB* destination, tvnDB::CDB* source, CSuperItem& item1,
                    int* count, SyncLog* log) {
    const std::u16string id1 = item1.GetId();
    const std::u16string parent1 = item1.GetIdParent();
    CSuperItem probe = ProbeOf(item1);
    probe.SetcState(ItemInStep);
    int result = destination->TransferItem(&probe, source, 1, 2);
    LogChange(log, result, ActionUpdatedOnSource, probe);
    if (count)
        ++*count;
    if (result != 0)
        return result;
    // The drive record is in step now; left at its old state it would be
    // written over the source again at every pass.
    result = RecordInStep(destination, probe, id1);
    probe.TransfertId(item1);
    UpdateList(id1, item1.GetId(), parent1, item1.GetIdParent());
    if (result == 0 && item1.GetKind() == tvnItem::kKindFolder && item1.GetId() != id1)
        result = destination->UpdateFileSystemId(id1, item1.GetId());
    return result;
}

// A folder taken from the source keeps the drive's selection.
int RestoreSelection(tvnDB::CDB* destination, const CSuperItem& item1) {
    const auto* folder = dynamic_cast<const tvnItem::CFolder*>(item1.GetItem());
    if (!folder)
        return 0;
    CSuperItem stored = ProbeOf(item1);
    int found = 0;
    int result = destination->SearchItem(&stored, &found, tvnDB::kDetailFull);
    auto* written = dynamic_cast<tvnItem::CFolder*>(stored.GetItem());
    if (result != 0 || found != tvnDB::kSearchFound || !written ||
        written->GetcSync() == folder->GetcSync())
        return result;
    written->SetcSync(folder->GetcSync());
    return destination->UpdateItem(&stored, stored.GetId(), 1);
}

int SourceWins(tvnDB::CDB* destination, tvnDB::CDB* source, CSuperItem& item1, int* count,
               SyncLog* log) {
    CSuperItem probe = ProbeOf(item1);
    probe.SetcState(ItemInStep);
    const DWORD mode = CurrentOption().GetSyncAttached() ? 1 : 2;
    int result = source->TransferItem(&probe, destination, mode, 2);
    LogChange(log, result, ActionUpdatedOnDestination, probe);
    if (count)
        ++*count;
    if (result == 0)
        result = RestoreSelection(destination, item1);
    return result;
}

// Source kinds whose items are not moved to a trash folder.
bool SourceHasNoTrash(DWORD kind) {
    return kind == 0x10 || kind == 0x100 || kind == 0x20 || kind == 0x80;
}

int DeletedOnDrive(tvnDB::CDB* destination, tvnDB::CDB* source, CSuperItem& item1,
                   const CSuperItem& item2, int* count, SyncLog* log) {
    const std::u16string id1 = item1.GetId();
    std::u16string trash;
    bool move = false;
    if (!SourceHasNoTrash(source->kind) && item1.GetKind() == tvnItem::kKindMail)
        move = source->GetDefaultFolder(trash, 3) == 0 && !trash.empty();
    if (count)
        ++*count;
    if (move && source->MoveTo(&item1, trash) == 0) {
        LogChange(log, 0, ActionMovedToSourceTrash, item2);
        item1.SetcIdParent(trash);
        if (RecordInStep(destination, item1, id1) == 0)
            return 0;
    }
    int result = source->RemoveItem(id1, item1.GetKind(), 3);
    LogChange(log, result, ActionRemovedOnSource, item2);
    if (result == 0)
        result = destination->RemoveItem(id1, item1.GetKind(), 1);
    return result;
}

int CarryOut(tvnDB::CDB* destination, tvnDB::CDB* source, CSuperItem& item1,
             const CSuperItem& item2, int pairCase, int* count, SyncLog* log) {
    switch (pairCase) {
    case PYX_CASE1:
    case PYX_CASE5: LogChange(log, 0, ActionNothingOnSource, item2); return 0;
    case PYX_CASE2: return DestinationWins(destination, source, item1, count, log);
    case PYX_CASE4:
        // The PC version wins, but the drive's own edit must survive it.
        if (item1.GetKind() != tvnItem::kKindFolder) {
            const int result = KeepDriveVersion(destination, source, item1, count, log);
            if (result != 0)
                return result;
        }
        return SourceWins(destination, source, item1, count, log);
    case PYX_CASE3:
    case PYX_CASE7: return SourceWins(destination, source, item1, count, log);
    case PYX_CASE6: return DeletedOnDrive(destination, source, item1, item2, count, log);
    default: LogChange(log, SyncUnknownState, 0, item2); return SyncUnknownState;
    }
}

bool MayLackAttachmentContent(const CSuperItem& item1, int pairCase) {
    if (pairCase == PYX_CASE6 || item1.GetKind() != tvnItem::kKindMail)
        return false;
    // A drive version about to go over the PC's copy must carry the PC's
    // contents (a filter may have emptied them on the drive), whether
    // attachments are synchronised or not.
    if (!CurrentOption().GetSyncAttached() && pairCase != PYX_CASE2)
        return false;
    // Where nothing was written, the drive's own record says whether the
    // mail has attachments at all; a query per unchanged mail is saved.
    const auto* mail = dynamic_cast<const tvnItem::CMailItem*>(item1.GetItem());
    const bool untouched = pairCase == PYX_CASE1 || pairCase == PYX_CASE5;
    return !(untouched && mail && mail->GetcHasAttached() == 0);
}

// A drive mail whose attachments were stored without their content (by a
// transfer that left attachments out) takes the content the source has. An
// attachment the source no longer has stays empty. Answers the first failure.
int CompleteAttachments(tvnDB::CDB* destination, tvnDB::CDB* source, const std::u16string& mailId) {
    tvnDB::SuperItemList attachments;
    int result = destination->GetAttachedList(attachments, mailId, 2);
    if (result != 0)
        return result;
    for (const CSuperItem& attachment : attachments) {
        const auto* stored = dynamic_cast<const tvnItem::CAttachedItem*>(attachment.GetItem());
        if (!stored || stored->GetcDataSize() != 0)
            continue;
        CSuperItem probe = ProbeOf(attachment);
        int found = tvnDB::kSearchNotFound;
        if (source->SearchItem(&probe, &found, tvnDB::kDetailFull) != 0 ||
            found != tvnDB::kSearchFound)
            continue;
        // An attachment empty on the PC too has nothing to give.
        const auto* offered = dynamic_cast<const tvnItem::CAttachedItem*>(probe.GetItem());
        if (!offered || offered->GetcData().empty())
            continue;
        const int updated = destination->UpdateItem(probe.GetItem());
        result = result != 0 ? result : updated;
    }
    return result;
}

} // namespace

int AIResolve(const CSuperItem* pItem1, const CSuperItem* pItem2, int* pCase) {
    if (!pItem1 || !pItem2 || !pCase)
        return SyncInvalidParameter;
    const PairView one = Read(*pItem1);
    const PairView two = Read(*pItem2);
    if (!CPyxItem::CompareID(*one.id, *two.id))
        return SyncDifferentItem;
    switch (one.state) {
    case ItemInStep: *pCase = CaseOfUnchanged(*pItem1, *pItem2, one, two); break;
    case ItemChangedOnDrive: *pCase = CaseOfChanged(one, two); break;
    case ItemRemovedOnDrive: *pCase = PYX_CASE5; break;
    case ItemDeletedOnDrive: *pCase = PYX_CASE6; break;
    case ItemToRestore: *pCase = PYX_CASE7; break;
    case ItemCreatedOnDrive: *pCase = PYX_CASE2; break;
    default: *pCase = PYX_CASE_UNKNOWN; break;
    }
    return 0;
}

int fCompareTwoItem(tvnDB::CDB* pDestinationDB, tvnDB::CDB* pSourceDB, CSuperItem* pItem1,
                    CSuperItem* pItem2, ChoiceCallback /*pChoice*/, int* pCount, SyncLog* pLog) {
    int pairCase = 0;
    int result = AIResolve(pItem1, pItem2, &pairCase);
    if (result != 0)
        return result;
    if (!pDestinationDB || !pSourceDB)
        return SyncInvalidParameter;
    if (!MayLackAttachmentContent(*pItem1, pairCase))
        return CarryOut(pDestinationDB, pSourceDB, *pItem1, *pItem2, pairCase, pCount, pLog);
    // When the drive's version goes to the PC, its attachments are completed
    // first: written empty, they would empty the PC's copies.
    int completed = 0;
    if (pairCase == PYX_CASE2)
        completed = CompleteAttachments(pDestinationDB, pSourceDB, pItem1->GetId());
    result = CarryOut(pDestinationDB, pSourceDB, *pItem1, *pItem2, pairCase, pCount, pLog);
    if (pairCase != PYX_CASE2)
        completed = CompleteAttachments(pDestinationDB, pSourceDB, pItem1->GetId());
    NoteFailure(completed);
    // The action's own failure is the one to report.
    return result != 0 ? result : completed;
}

} // namespace tvnSync
