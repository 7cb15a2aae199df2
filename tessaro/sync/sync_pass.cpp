#include "tessaro/sync/sync_pass.h"

#include "tessaro/datasources/cdb_adaptor.h"
#include "tessaro/datasources/data_source.h"
#include "tessaro/datasources/item_filter.h"
#include "tessaro/items/attached_item.h"
#include "tessaro/items/folder.h"
#include "tessaro/items/mail_item.h"
#include "tessaro/sync/cache_sync_option.h"
#include "tessaro/sync/pass_state.h"
#include "tessaro/toolbox/pump_messages.h"

#include <algorithm>
#include <map>
#include <memory>
#include <string_view>
#include <unordered_map>

namespace tvnSync {

using tvnDB::CDB;
using tvnDB::SuperItemList;
using tvnItem::CSuperItem;

namespace {

// Per thread, so that passes over unrelated pairs of sources may run side by side.
thread_local PassState* currentPass = nullptr;

ISyncOption& IdleOption() {
    static CAllTrueOption option;
    return option;
}

PassState& IdleState() {
    thread_local PassState state;
    state.option = &IdleOption();
    return state;
}

DWORD StateOf(const CSuperItem& item) {
    DWORD state = 0;
    item.GetcState(state);
    return state;
}

// Runs one step of the pass. A source or store that throws ends the step
// as a failed call: the pass still commits what it did and reports failure,
// and no transaction is left open for the next pass to trip over.
template <typename Step>
int Guarded(Step step) {
    try {
        return step();
    } catch (...) {
        NoteFailure(SyncStepThrew);
        return SyncStepThrew;
    }
}

bool MayGoOn(IProgress* progress) {
    return !progress || !progress->IsCancelled();
}

const tvnItem::CFolder* FolderOf(const CSuperItem& item) {
    return dynamic_cast<const tvnItem::CFolder*>(item.GetItem());
}

// The kinds of items a selected folder of content kind k synchronises.
DWORD KindMaskOf(const ISyncOption& option, int k) {
    DWORD mask = tvnItem::kKindFolder;
    const auto add = [&](bool on, int need, DWORD kind) {
        if (on && (k & need))
            mask |= kind;
    };
    add(option.GetSyncMail(), tvnItem::kKindMail, tvnItem::kKindMail);
    add(option.GetSyncCalendar(), tvnItem::kKindCalendar, tvnItem::kKindCalendar);
    add(option.GetSyncNotes(), tvnItem::kKindNotes, tvnItem::kKindNotes);
    add(option.GetSyncTask(), tvnItem::kKindTask, tvnItem::kKindTask);
    add(option.GetSyncPost(), tvnItem::kKindPost, tvnItem::kKindPost);
    add(option.GetSyncSMS(), tvnItem::kKindSms, tvnItem::kKindSms);
    const bool bookmarks = option.GetSyncIEBookmark() || option.GetSyncFFBookmark();
    add(bookmarks, tvnItem::kKindBookmark | tvnItem::kKindFile, tvnItem::kKindBookmark);
    add(option.GetSyncFile(), tvnItem::kKindFile, tvnItem::kKindFile);
    add(option.GetSyncContact(), tvnItem::kKindContact, tvnItem::kKindContact);
    add(option.GetSyncDList(), tvnItem::kKindContact, tvnItem::kKindDistributionList);
    return mask;
}

bool TakenByPass(int k, DWORD supportMask, long lType) {
    if ((static_cast<DWORD>(k) & supportMask) == 0 || k == 0x2000)
        return false;
    if (k == tvnItem::kKindBookmark)
        return lType == PassAll || lType == PassFavourites;
    if (k == tvnItem::kKindFile)
        return lType == PassAll || lType == PassFiles;
    return lType == PassAll || lType == PassMailAndPim;
}

void Count(int* count) {
    if (count)
        ++*count;
}

// A destination item the source no longer has.
void MissingOnSource(CDB* destination, CDB* source, CSuperItem& item, bool sourceListed,
                     int* count, SyncLog* log) {
    const DWORD state = StateOf(item);
    if (state & ItemReceivedOnDrive) {
        CurrentPass().receivedMails.push_back(item.GetId());
        return;
    }
    // A drive edit of an item the PC no longer has is the user's work: it goes
    // back to the PC rather than being lost with the PC's deletion.
    if ((state & ItemCreatedOnDrive) || (state & 0xFF) == ItemChangedOnDrive) {
        CSuperItem probe(item.GetKind());
        item.TransfertId(probe);
        const int result = CreateOnSource(destination, source, probe);
        if (result == 0)
            probe.TransfertId(item);
        LogChange(log, result, ActionCreatedOnSource, probe);
        Count(count);
        return;
    }
    if (!sourceListed || !SourceMaySpeakForDeletions()) {
        LogChange(log, 0, ActionDeletionWithheld, item);
        return;
    }
    const int result = destination->RemoveItem(&item, 2);
    Count(count);
    LogChange(log, result, ActionRemovedOnDestination, item);
}

const std::u16string& IdOf(const CSuperItem& item) {
    static const std::u16string none;
    return item.GetItem() ? item.GetItem()->GetcId() : none;
}

// The source item paired with a destination item: by id through the index
// (built over the source items' own ids), else by the comparison of packed ids.
SuperItemList::iterator PartnerOf(
    const CSuperItem& item, SuperItemList& sourceList,
    const std::unordered_map<std::u16string_view, SuperItemList::iterator>& partners) {
    const auto indexed = partners.find(IdOf(item));
    if (indexed != partners.end() && indexed->second->GetKind() == item.GetKind())
        return indexed->second;
    // Packed ids may be equal in their parts without being the same text.
    return std::find(sourceList.begin(), sourceList.end(), item);
}

// Looks the item up on the source directly: that also finds what the
// source's filters hide from its list.
int SearchUnfiltered(CDB* source, const CSuperItem& item, CSuperItem& probe, int& found) {
    item.TransfertId(probe);
    probe.SetcId(item.GetId());
    auto* adaptor = dynamic_cast<tvnDB::CDBAdaptor*>(source);
    tvnDB::IDB* filtered = adaptor ? adaptor->GetAdaptedDB() : nullptr;
    if (filtered)
        filtered->DisableFilters();
    const int result = source->SearchItem(&probe, &found, tvnDB::kDetailIdentity);
    if (filtered)
        filtered->EnableFilters();
    return result;
}

int Destination2Source(CDB* destination, CDB* source, SuperItemList& destinationList,
                       SuperItemList& sourceList, ChoiceCallback choice, int* count,
                       IProgress* progress, bool sourceListed, SyncLog* log) {
    // Pairs through an index rather than a scan of the list, so that a large
    // folder costs linear time. Entries leave the index before their items
    // leave the list.
    std::unordered_map<std::u16string_view, SuperItemList::iterator> partners;
    partners.reserve(sourceList.size());
    for (auto entry = sourceList.begin(); entry != sourceList.end(); ++entry)
        partners.emplace(IdOf(*entry), entry);
    const bool recording = CurrentPass().idChanges != nullptr;
    for (CSuperItem& item : destinationList) {
        const std::u16string oldId = recording ? item.GetId() : std::u16string();
        const std::u16string oldParent = recording ? item.GetIdParent() : std::u16string();
        const auto partner = PartnerOf(item, sourceList, partners);
        if (partner != sourceList.end()) {
            const auto indexed = partners.find(IdOf(*partner));
            if (indexed != partners.end() && indexed->second == partner)
                partners.erase(indexed);
            fCompareTwoItem(destination, source, &item, &*partner, choice, count, log);
            sourceList.erase(partner);
        } else {
            CSuperItem probe(item.GetKind());
            int found = 0;
            const int result = SearchUnfiltered(source, item, probe, found);
            if (result != 0)
                LogChange(log, result, ActionNothingOnSource, probe);
            else if (found == tvnDB::kSearchFound)
                fCompareTwoItem(destination, source, &item, &probe, choice, count, log);
            else if (found == tvnDB::kSearchNotFound && item.GetKind() != tvnItem::kKindFolder)
                MissingOnSource(destination, source, item, sourceListed, count, log);
        }
        if (recording)
            UpdateList(oldId, item.GetId(), oldParent, item.GetIdParent());
        // Between items the windows stay live: the progress window's Stop can be pressed.
        PumpMessages();
        if (progress && !progress->ShouldContinue())
            break;
    }
    return 0;
}

int Source2Destination(CDB* destination, CDB* source, SuperItemList& sourceList,
                       ChoiceCallback choice, int* count, IProgress* progress, SyncLog* log) {
    for (const CSuperItem& item : sourceList) {
        if (log)
            log->IncrementItemCount();
        CSuperItem probe(item.GetKind());
        item.TransfertId(probe);
        int found = tvnDB::kSearchNotFound;
        int result = destination->SearchItem(&probe, &found, tvnDB::kDetailIdentity);
        if (result != 0) {
            LogChange(log, result, ActionNothingOnDestination, probe);
        } else if (found == tvnDB::kSearchFound) {
            if ((StateOf(probe) & 0xFF) == ItemRemovedOnDrive) {
                result = source->RemoveItem(&probe, 3);
                LogChange(log, result, ActionRemovedOnSource, probe);
                if (result == 0)
                    LogChange(log, destination->RemoveItem(&probe, 1), ActionRemovedOnDestination,
                              probe);
            }
        } else {
            CSuperItem copy(item.GetKind());
            item.TransfertId(copy);
            const bool isMail = item.GetKind() == tvnItem::kKindMail;
            const DWORD mode = !CurrentOption().GetSyncAttached() && isMail ? 2 : 1;
            result = source->TransferItem(&copy, destination, mode, 1);
            const auto* folder = FolderOf(copy);
            if (result == 0 && folder) {
                CurrentOption().AddFolder(folder);
                CurrentPass().optionsChanged = true;
            }
            if (log)
                log->IncrementActionCount();
            LogChange(log, result, ActionCreatedOnDestination, copy);
            Count(count);
            if (result == 0 && folder)
                ProcessFolder(destination, source, choice, count, progress, item.GetId(),
                              static_cast<DWORD>(folder->GetcItemType()) | tvnItem::kKindFolder,
                              1, log);
        }
        PumpMessages();
        if (progress && !progress->ShouldContinue())
            break;
    }
    return 0;
}

// Whether the drive's folder holds, at any depth, an item that the item rule
// would keep although the PC lacks it: one made or edited on the drive.
bool HoldsDriveWork(CDB* destination, const std::u16string& folderId) {
    SuperItemList children;
    if (destination->GetItemList(children, folderId, tvnDB::kDetailIdentity,
                                 tvnDB::kEveryStoredKind) != 0)
        return false;
    for (const CSuperItem& child : children) {
        const DWORD state = StateOf(child);
        if ((state & ItemCreatedOnDrive) || (state & 0xFF) == ItemChangedOnDrive)
            return true;
        if (child.GetKind() == tvnItem::kKindFolder && HoldsDriveWork(destination, child.GetId()))
            return true;
    }
    return false;
}

// A folder of the walk that the source does not have.
void FolderMissingOnSource(CDB* destination, CDB* source, CSuperItem& folder,
                           std::vector<CSuperItem>& work, int* count, SyncLog* log) {
    CSuperItem stored(folder.GetKind());
    folder.TransfertId(stored);
    int found = tvnDB::kSearchNotFound;
    if (destination->SearchItem(&stored, &found, 2) != 0 || found != tvnDB::kSearchFound)
        return;
    const bool madeOnDrive = (StateOf(stored) & ItemCreatedOnDrive) != 0;
    // A folder this source never had is no proof that the user removed it.
    if (!madeOnDrive && !SourceMaySpeakForDeletions()) {
        LogChange(log, 0, ActionDeletionWithheld, folder);
        return;
    }
    // A folder the PC deleted while the drive holds new or edited items in it
    // goes back to the PC like one made on the drive: its walk then takes
    // those items back and removes the others, as the item rule does.
    if (madeOnDrive || HoldsDriveWork(destination, folder.GetId())) {
        CSuperItem probe(folder.GetKind());
        folder.TransfertId(probe);
        const int result = CreateOnSource(destination, source, probe);
        if ((result & 0x1FFFF) == SyncRetryLater) {
            if (++CurrentPass().retries[probe.GetId()] > 10)
                LogChange(log, result, ActionCreatedOnSource, probe);
            else
                work.push_back(probe);
            return;
        }
        LogChange(log, result, ActionCreatedOnSource, probe);
        if (result != 0)
            return;
        Count(count);
        UpdateList(folder.GetId(), probe.GetId(), folder.GetIdParent(), probe.GetIdParent());
        work.push_back(probe);
        return;
    }
    const int result = destination->RemoveItem(&folder, 3);
    LogChange(log, result, ActionRemovedOnDestination, folder);
    Count(count);
    if (const auto* removed = FolderOf(folder))
        CurrentOption().RemoveFolder(removed);
}

int rFillWithDefaultRoot(CDB* destination, CDB* source, CSuperItem folder) {
    CSuperItem stored(folder.GetKind());
    folder.TransfertId(stored);
    int found = 0;
    int result = destination->SearchItem(&stored, &found, tvnDB::kDetailFull);
    if (result != 0)
        return result;
    // A folder the drive has keeps its own record; only its selection changes.
    if (found == tvnDB::kSearchFound) {
        if (auto* kept = dynamic_cast<tvnItem::CFolder*>(stored.GetItem());
            kept && kept->GetcSync() != FolderSelectedForSync) {
            kept->SetcSync(FolderSelectedForSync);
            result = destination->UpdateItem(&stored, stored.GetId(), 1);
        }
    } else if (auto* fresh = dynamic_cast<tvnItem::CFolder*>(folder.GetItem())) {
        fresh->SetcSync(FolderSelectedForSync);
        fresh->SetcState(ItemInStep);
        result = destination->InsertItem(&folder);
    }
    if (result != 0)
        return result;
    SuperItemList children;
    result = source->GetItemList(children, folder.GetId(), tvnDB::kDetailFull,
                                 tvnItem::kKindFolder);
    for (const CSuperItem& child : children) {
        if (result != 0)
            break;
        result = rFillWithDefaultRoot(destination, source, child);
    }
    return result;
}

bool Admitted(const tvnDB::DBFilterList& filters, const CSuperItem& item) {
    for (const tvnDB::FilterEntry& entry : filters) {
        if (!entry.filter || (entry.kindMask & static_cast<DWORD>(item.GetKind())) == 0)
            continue;
        bool match = false;
        // A check that fails says nothing about the item: it stays.
        if (entry.filter->DoesThisItemMatch(item.GetItem(), match) == 0 && !match)
            return false;
    }
    return true;
}

// An attachment the filters reject keeps its record, without its content.
int EmptyAttachment(CDB* destination, CSuperItem& item) {
    auto* attachment = dynamic_cast<tvnItem::CAttachedItem*>(item.GetItem());
    if (!attachment || attachment->GetcDataSize() == 0)
        return 0;
    attachment->SetcData("");
    attachment->SetcSize(0);
    return destination->UpdateItem(attachment);
}

struct DefaultFolder {
    std::u16string id;
    bool seenSelected = false;
};

} // namespace

PassState& CurrentPass() {
    return currentPass ? *currentPass : IdleState();
}

ISyncOption& CurrentOption() {
    PassState& state = CurrentPass();
    return state.option ? *state.option : IdleOption();
}

PassScope::PassScope(PassState& state) : previous_(currentPass) {
    currentPass = &state;
}

PassScope::~PassScope() {
    currentPass = previous_;
}

void NoteFailure(int result) {
    if (result != 0 && CurrentPass().firstFailure == 0)
        CurrentPass().firstFailure = result;
}

void LogChange(SyncLog* log, int result, int action, const CSuperItem& item) {
    NoteFailure(result);
    if (log)
        log->AddItemAction(result == 0 ? 0 : result | SyncFailureBit, action, item);
}

bool SourceMaySpeakForDeletions() {
    if (!currentPass)
        return CurrentOption().isSourcePC();
    // Asked once a pass: the answer reads the computer flag file, and a pass
    // may meet thousands of deletions.
    if (!currentPass->sourcePc)
        currentPass->sourcePc = CurrentOption().isSourcePC();
    return *currentPass->sourcePc;
}

int RecordInStep(CDB* destination, CSuperItem& item, const std::u16string& storedId) {
    item.SetcState(ItemInStep);
    item.SetcMoved(0);
    if (item.GetId() == storedId)
        return destination->UpdateItem_ExtraLight(&item, storedId);
    // Under a new id the record is written again in full, so that what stands
    // in it (a folder's items, a mail's attachments and recipients, a list's
    // members) moves with it: a new identity alone would leave them under an
    // id that no longer exists.
    CSuperItem stored(item.GetKind());
    stored.SetcId(storedId);
    stored.SetcIdParent(item.GetIdParent());
    int found = tvnDB::kSearchNotFound;
    const int result = destination->SearchItem(&stored, &found, tvnDB::kDetailFull);
    if (result != 0)
        return result;
    if (found != tvnDB::kSearchFound)
        return tvnDB::kItemNotInSource;
    Time64Value stamp;
    item.GetcDateModif(stamp);
    stored.SetcId(item.GetId());
    stored.SetcIdParent(item.GetIdParent());
    stored.SetcDateModif(stamp);
    stored.SetcState(ItemInStep);
    stored.SetcMoved(0);
    return destination->UpdateItem(&stored, storedId, 1);
}

int CreateOnSource(CDB* destination, CDB* source, CSuperItem& item) {
    const std::u16string storedId = item.GetId();
    item.SetcState(ItemCreatedOnDrive);
    const int result = destination->TransferItem(&item, source, 1, 1);
    if (result != 0)
        return result;
    return RecordInStep(destination, item, storedId);
}

void UpdateList(std::u16string oldId, std::u16string newId, std::u16string oldIdParent,
                std::u16string newIdParent) {
    IdChangeList* changes = CurrentPass().idChanges;
    if (!changes)
        return;
    IdChange change{oldId, {}, oldIdParent, {}};
    if (newId != oldId)
        change.newId = newId;
    if (newIdParent != oldIdParent)
        change.newIdParent = newIdParent;
    if (!change.newId.empty() || !change.newIdParent.empty())
        changes->push_back(change);
}

int ProcessFolder(CDB* pDestinationDB, CDB* pSourceDB, ChoiceCallback pChoice, int* pCount,
                  IProgress* pProgress, std::u16string pIdParent, DWORD pObject, int bTwoWay,
                  SyncLog* pLog) {
    if (!MayGoOn(pProgress))
        return 0;
    SuperItemList destinationItems;
    SuperItemList sourceItems;
    pDestinationDB->progress = pProgress;
    int result =
        pDestinationDB->GetItemList(destinationItems, pIdParent, tvnDB::kDetailIdentity, pObject);
    pDestinationDB->progress = nullptr;
    if (result == 0 && bTwoWay) {
        pSourceDB->progress = pProgress;
        result = pSourceDB->GetItemList(sourceItems, pIdParent, tvnDB::kDetailIdentity, pObject);
        pSourceDB->progress = nullptr;
    }
    // A listing the user's stop cut short is a stop, not a failure; its part
    // of a list proves nothing either way.
    if (result != 0)
        return MayGoOn(pProgress) ? result : 0;
    // An empty listing is no proof that the user emptied the folder on the PC:
    // a source that lost its data or listed nothing must not empty the drive.
    const bool sourceListed = bTwoWay && !sourceItems.empty();
    Destination2Source(pDestinationDB, pSourceDB, destinationItems, sourceItems, pChoice, pCount,
                       pProgress, sourceListed, pLog);
    if (bTwoWay && MayGoOn(pProgress))
        Source2Destination(pDestinationDB, pSourceDB, sourceItems, pChoice, pCount, pProgress,
                           pLog);
    return 0;
}

int FilterExistingDB(CDB* pDestinationDB, tvnDB::IDB* pSourceIDB, SyncLog* pLog) {
    if (!pDestinationDB || !pSourceIDB)
        return SyncInvalidParameter;
    tvnDB::DBFilterList filters;
    int result = pSourceIDB->GetFiltersList(filters);
    if (result != 0 || filters.empty()) {
        pSourceIDB->FreeFilterList(filters);
        return result;
    }
    DWORD mask = 0;
    for (const tvnDB::FilterEntry& entry : filters)
        mask |= entry.kindMask;
    const auto attachmentKind = static_cast<DWORD>(tvnItem::kKindAttachment);
    // Filters judge dates and sizes, which light records carry: bodies and
    // attachment contents of the whole drive stay where they are.
    SuperItemList items;
    result = pDestinationDB->GetItemList(items, u"", tvnDB::kDetailIdentity,
                                         mask & ~attachmentKind);
    if (result == 0 && (mask & attachmentKind)) {
        SuperItemList attachments;
        result = pDestinationDB->GetAttachedList(attachments, u"", tvnDB::kDetailIdentity);
        items.splice(items.end(), attachments);
    }
    for (CSuperItem& item : items) {
        if (result != 0)
            break;
        if (Admitted(filters, item))
            continue;
        if (item.GetKind() == tvnItem::kKindAttachment) {
            NoteFailure(EmptyAttachment(pDestinationDB, item));
            continue;
        }
        LogChange(pLog, pDestinationDB->RemoveItem(&item, 1), ActionFilteredOut, item);
    }
    pSourceIDB->FreeFilterList(filters);
    return result;
}

int FillWithDefaultRoot(CDB* pDestinationDB, CDB* pSourceDB) {
    SuperItemList roots;
    int result = Guarded([&] { return pSourceDB->GetActiveRoot({}, roots); });
    for (const CSuperItem& root : roots) {
        pDestinationDB->beginTransaction();
        // A folder tree that could not be copied fails the fill as much as a
        // refused commit does.
        const int filled =
            Guarded([&] { return rFillWithDefaultRoot(pDestinationDB, pSourceDB, root); });
        const int committed = pDestinationDB->CommitTransaction();
        result = result != 0 ? result : (filled != 0 ? filled : committed);
    }
    return result == 0 ? 0 : result | SyncFailureBit;
}

namespace {

void ResolveReceivedMails(CDB* destination, CDB* source, IProgress* progress, int* count,
                          SyncLog* log) {
    std::vector<std::u16string>& ids = CurrentPass().receivedMails;
    std::sort(ids.begin(), ids.end());
    ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
    for (const std::u16string& id : ids) {
        CSuperItem probe(tvnItem::kKindMail);
        probe.SetcId(id);
        int found = 0;
        if (destination->SearchItem(&probe, &found, 2) == 0 && found == tvnDB::kSearchFound) {
            const auto* mail = dynamic_cast<const tvnItem::CMailItem*>(probe.GetItem());
            DWORD copies = 0;
            if (mail && destination->GetInternetIdCount(mail->GetcInternetId(), copies) == 0) {
                // Messages without an internet id all share the empty one: that
                // is no sign of a second copy.
                if (copies > 1 && !mail->GetcInternetId().empty())
                    LogChange(log, destination->RemoveItem(&probe, 2), ActionRemovedOnDestination,
                              probe);
                else
                    LogChange(log, CreateOnSource(destination, source, probe),
                              ActionCreatedOnSource, probe);
                Count(count);
            }
        }
        if (progress && progress->IsCancelled())
            break;
    }
}

std::vector<CSuperItem> FoldersOfPass(CDB* destination, CDB* source, long lType, int& result) {
    SuperItemList folders;
    std::vector<CSuperItem> work;
    result = destination->GetFolderList(folders, u"ALL", tvnDB::kDetailFull);
    if (result != 0)
        return work;
    DWORD supportMask = 0;
    source->GetSupportMask(supportMask);
    const ISyncOption& option = CurrentOption();
    const int client = option.GetSyncOutlook();
    const bool exchangeOnly = (client == MailClientOutlook || client == MailClientExchange) &&
                              option.GetSyncExchange(0) != 2 && !SourceMaySpeakForDeletions();
    for (const CSuperItem& folder : folders) {
        const auto* item = FolderOf(folder);
        if (!item || !TakenByPass(item->GetcItemType(), supportMask, lType))
            continue;
        if (exchangeOnly && (item->GetcFlag() & 0x10) == 0)
            continue;
        work.push_back(folder);
    }
    std::sort(work.begin(), work.end());
    work.erase(std::unique(work.begin(), work.end()), work.end());
    return work;
}

struct Walk {
    CDB* destination;
    CDB* source;
    ChoiceCallback choice;
    int* count;
    IProgress* progress;
    SyncLog* log;
    std::vector<CSuperItem>& work;
    DefaultFolder (&defaults)[3];
    bool stopped = false;

    // The folder walk, then the default folders; answers the first failure.
    // A folder that fails, or whose source throws, is told and the walk goes
    // on with every other folder.
    int Run() {
        int first = 0;
        const auto keep = [&first](int r) {
            if (first == 0)
                first = r;
        };
        for (std::size_t index = 0; index < work.size() && !stopped; ++index) {
            CSuperItem folder = work[index];
            const std::size_t before = work.size();
            keep(Guarded([&] { return VisitFolder(folder); }));
            if (progress && work.size() == before)
                progress->IncrementBar();
            stopped = progress && progress->IsCancelled();
        }
        for (const DefaultFolder& standard : defaults) {
            if (stopped || standard.id.empty())
                continue;
            keep(Guarded([&] {
                return ProcessFolder(destination, source, choice, count, progress, standard.id,
                                     tvnItem::kKindMail, standard.seenSelected ? 1 : 0, log);
            }));
        }
        return first;
    }

    int VisitFolder(CSuperItem& folder) {
        CSuperItem probe(folder.GetKind());
        probe.SetcId(folder.GetId());
        int found = tvnDB::kSearchNotFound;
        int r = source->SearchItem(&probe, &found, 2);
        if (r != 0) {
            LogChange(log, r, ActionNothingOnSource, probe);
            return r;
        }
        if (found != tvnDB::kSearchFound) {
            FolderMissingOnSource(destination, source, folder, work, count, log);
            return 0;
        }
        fCompareTwoItem(destination, source, &folder, &probe, choice, count, log);
        const auto* item = FolderOf(folder);
        if (!item || (item->GetcSync() & FolderSelectedForSync) == 0)
            return r;
        if (progress)
            progress->SetTitle(item->GetcNom());
        for (DefaultFolder& standard : defaults) {
            if (!standard.id.empty() && standard.id == folder.GetId() &&
                CurrentOption().GetSyncMail())
                standard.seenSelected = true;
        }
        r = ProcessFolder(destination, source, choice, count, progress, folder.GetId(),
                          KindMaskOf(CurrentOption(), item->GetcItemType()), 1, log);
        if (r != 0)
            LogChange(log, r, ActionNothingOnSource, folder);
        return r;
    }
};

} // namespace

int AIGlobal(CDB* pDestinationDB, CDB* pSourceDB, ChoiceCallback pChoice, int* pCount,
             IProgress* pProgress, IdChangeList* pIdChanges, ISyncOption* pSyncOption,
             long lType, SyncLog* pLog) {
    if (!pDestinationDB || !pSourceDB)
        return SyncInvalidParameter | SyncFailureBit;
    int localCount = 0;
    int* count = pCount ? pCount : &localCount;
    *count = 0;
    PassState state;
    state.idChanges = pIdChanges;
    std::unique_ptr<CAllTrueOption> allTrue;
    state.option = pSyncOption;
    PassScope scope(state);
    int r = 0;
    if (!pSyncOption) {
        allTrue = std::make_unique<CAllTrueOption>();
        state.option = allTrue.get();
        r = FillWithDefaultRoot(pDestinationDB, pSourceDB);
    }
    if (pProgress)
        pProgress->PleaseWait();
    if (pLog)
        pLog->Initialize();
    DefaultFolder defaults[3];
    std::vector<CSuperItem> work;
    const int prepared = Guarded([&] {
        for (int index = 0; index < 3; ++index)
            pSourceDB->GetDefaultFolder(defaults[index].id, 3 + index);
        pSourceDB->TransferDefaultFoldersId(pDestinationDB);
        PumpMessages();
        int listed = 0;
        if (r == 0)
            work = FoldersOfPass(pDestinationDB, pSourceDB, lType, listed);
        return listed;
    });
    r = r != 0 ? r : prepared;
    if (pProgress) {
        pProgress->SetMax(static_cast<LONGLONG>(work.size() + 1));
        pProgress->IncrementBar();
    }
    Walk walk{pDestinationDB, pSourceDB, pChoice, count, pProgress, pLog, work, defaults};
    if (r == 0) {
        r = Guarded([&] { return pDestinationDB->beginTransaction(); });
        if (r == 0)
            r = Guarded([&] { return pSourceDB->beginTransaction(); });
        if (r == 0)
            r = Guarded([&] { return walk.Run(); });
        Guarded([&] {
            ResolveReceivedMails(pDestinationDB, pSourceDB, pProgress, count, pLog);
            return 0;
        });
        if (pProgress)
            pProgress->PleaseWait();
        const int kept = r;
        r = Guarded([&] { return pDestinationDB->CommitTransactionThreaded(); });
        if (r == 0)
            r = Guarded([&] { return pSourceDB->CommitTransaction(); });
        if (r == 0)
            r = kept;
    }
    // Saved once the pass's transaction is over: the options keep their folder
    // selection in the same store, and a save inside the transaction would
    // leave it open, all the pass wrote uncommitted.
    if (state.optionsChanged)
        NoteFailure(Guarded([&] { return CurrentOption().SaveModifications(); }));
    const bool stopped = walk.stopped;
    auto* adaptor = dynamic_cast<tvnDB::CDBAdaptor*>(pSourceDB);
    if (r == 0 && pProgress && !stopped && adaptor && adaptor->GetAdaptedDB())
        r = Guarded([&] { return FilterExistingDB(pDestinationDB, adaptor->GetAdaptedDB(), pLog); });
    if (pLog)
        pLog->Uninitialize();
    // Every change that failed fails the pass, not only the last step.
    if (r == 0)
        r = state.firstFailure;
    return r == 0 ? 0 : r | SyncFailureBit;
}

} // namespace tvnSync
