/*
 * Carries calls of the older interface over to whichever IDB the caller's pointer variable holds
 * at that moment. Methods fetch that source once through Source() and give kMissingArgument, or
 * false for the yes/no questions, when there is none. Listings arrive as raw items of the source,
 * are copied into CSuperItem wrappers and then go back to the source to be freed. While the bridge
 * lives, the source can ask it for the cancel state through a checker that the constructor sets
 * and the destructor takes away.
 */
#include "tessaro/datasources/cdb_adaptor.h"

#include "tessaro/datasources/db_fill.h"
#include "tessaro/datasources/item_factory.h"

#include <memory>
#include <utility>
#include <vector>

namespace tvnDB {

using tvnItem::CSuperItem;

namespace {

// The stored id the older interface passes when it updates an item alone.
constexpr char16_t kUpdateAloneId[] = u"Pzzfvlbf";

// One of these bits is enough for Open to demand SampleData::Allowed and to call DBFill::Fill
// after the open. EMULATE_NOTHING is not listed, so FORCE_CREATE | EMULATE_NOTHING empties the
// source and fills in nothing.
constexpr DWORD kSampleBits = EMULATE_PIM_SECOND | EMULATE_PIM_FIRST | EMULATE_FILES_SECOND |
                              EMULATE_FILES_FIRST | EMULATE_LOOSE_MAILS_SECOND |
                              EMULATE_LOOSE_MAILS_FIRST;

// A plain function, as the source's checker slot takes a function and an integer. The integer is
// the address of the bridge that registered itself, so the call is valid only while that bridge
// exists.
bool AskBridgeCancelState(std::uintptr_t bridge) {
    return reinterpret_cast<const CDBAdaptor*>(bridge)->isInCancelState();
}

// Appends a wrapped copy of each listed item; the listed items stay with the caller.
void AppendWrapped(const ItemList& items, SuperItemList& list) {
    for (const ISynchronizableItem* item : items) {
        // Null entries leave no trace in the result: three entries with one null add two wrappers.
        if (item == nullptr)
            continue;
        CSuperItem wrapped(item->GetcObjectType());
        // The wrapper owns an item of the listed type and receives the contents by assignment.
        // When it holds no item for that type, an empty wrapper is still appended, so users of the
        // list must test GetItem().
        if (wrapped.GetItem() != nullptr)
            *wrapped.GetItem() = *item;
        list.push_back(std::move(wrapped));
    }
}

} // namespace

CDBAdaptor::CDBAdaptor(IDB** sourceReference, SampleData sampleData)
    : sourceReference_(sourceReference), sampleData_(sampleData) {
    if (IDB* source = Source())
        source->SetCancelStateChecker(&AskBridgeCancelState,
                                      reinterpret_cast<std::uintptr_t>(this));
}

// Reads the caller's variable once more, so that variable must still exist here and hold either a
// living source or null.
CDBAdaptor::~CDBAdaptor() {
    if (IDB* source = Source())
        source->SetCancelStateChecker(nullptr, 0);
}

// Covers both kinds of absence: no variable at all, and a variable that holds null. Methods keep
// the returned pointer for their whole run, so what one source handed out also goes back to that
// source.
IDB* CDBAdaptor::Source() const {
    return sourceReference_ == nullptr ? nullptr : *sourceReference_;
}

int CDBAdaptor::Open(DWORD mode, std::u16string path) {
    // The parameter check, the source check and the sample-data check all come before
    // source->Open, so a refused call leaves the source untouched.
    const int checked = CDB::OpenCheckParam(mode, path);
    if (checked != 0)
        return checked;
    IDB* source = Source();
    if (source == nullptr)
        return kMissingArgument;
    // Sample bits count as recreating even without FORCE_CREATE: FORCE_READ | EMULATE_PIM_FIRST is
    // refused on a bridge made with SampleData::Refused.
    const bool recreates = (mode & FORCE_CREATE) != 0 || (mode & kSampleBits) != 0;
    if (recreates && sampleData_ == SampleData::Refused)
        return kMissingArgument;
    const int opened = source->Open(mode, path);
    if (opened != 0)
        return opened;
    // The place of this step matters: after a successful open, so that a failed one removes
    // nothing, and before the fill, whose items it would otherwise wipe out.
    if ((mode & FORCE_CREATE) != 0)
        Clean();
    // Follows the source's answers: set once the source has opened, cleared by Close only when the
    // source reports 0. isOpen() does not read it but asks the source.
    open_ = true;
    // The filler's result does not change the open's.
    if ((mode & kSampleBits) != 0)
        DBFill::Fill(source, mode);
    return opened;
}

int CDBAdaptor::Close(DWORD) {
    IDB* source = Source();
    if (source == nullptr)
        return kMissingArgument;
    const int closed = source->Close();
    if (closed == 0)
        open_ = false;
    return closed;
}

// A missing source and a wrong password both give false; the caller cannot tell them apart here.
bool CDBAdaptor::isPasswordValid(const std::u16string& password) {
    IDB* source = Source();
    return source != nullptr && source->isPasswordValid(password);
}

int CDBAdaptor::SetPassword(const std::u16string& password) {
    IDB* source = Source();
    return source == nullptr ? kMissingArgument : source->SetPassword(password);
}

bool CDBAdaptor::doesExist() {
    IDB* source = Source();
    return source != nullptr && source->doesExist();
}

// Empties the whole source by passing the parent id "ALL" with the mask of every stored kind. Open
// relies on it for FORCE_CREATE.
int CDBAdaptor::Clean() {
    IDB* source = Source();
    return source == nullptr ? kMissingArgument : source->RemoveAllItem(kEveryStoredKind, u"ALL");
}

// Without a source, mask keeps the value it came with, so callers should set it beforehand, as
// TransferDefaultFoldersId does with 0.
int CDBAdaptor::GetSupportMask(DWORD& mask) {
    IDB* source = Source();
    return source == nullptr ? kMissingArgument : source->GetSupportMask(mask);
}

bool CDBAdaptor::isOpen() {
    IDB* source = Source();
    return source != nullptr && source->isOpen();
}

bool CDBAdaptor::isUnicode() {
    IDB* source = Source();
    return source != nullptr && source->isUnicode();
}

int CDBAdaptor::SetFilePath(const std::u16string& path) {
    IDB* source = Source();
    return source == nullptr ? kMissingArgument : source->SetURL(path);
}

int CDBAdaptor::GetFilePath(std::u16string& path) {
    IDB* source = Source();
    return source == nullptr ? kMissingArgument : source->GetFilePath(path);
}

int CDBAdaptor::BridgeList(SuperItemList& list, const std::u16string& parentId, int detail,
                           DWORD kindMask) {
    IDB* source = Source();
    if (source == nullptr)
        return kMissingArgument;
    ItemList items;
    // An error code does not skip the wrapping: whatever the source put into items before it
    // failed still reaches the caller, together with the code.
    const int result = source->GetItemList(items, parentId, detail, kindMask);
    AppendWrapped(items, list);
    // Possible only now, because AppendWrapped has copied the contents and no wrapper points at
    // these items.
    source->FreeList(items);
    return result;
}

int CDBAdaptor::GetItemList(SuperItemList& list, const std::u16string& parentId, int detail,
                            DWORD kindMask) {
    // The one difference from rGetItemList, which appends. It comes before the source is looked
    // up, so list is empty even when the call ends in kMissingArgument.
    list.clear();
    return BridgeList(list, parentId, detail, kindMask);
}

int CDBAdaptor::rGetItemList(SuperItemList& list, const std::u16string& parentId, int detail,
                             DWORD kindMask) {
    return BridgeList(list, parentId, detail, kindMask);
}

// Like the other typed getters, it keeps what list already holds: a folder with two mails and then
// one with a single mail leave three entries.
int CDBAdaptor::GetMailList(SuperItemList& list, const std::u16string& parentId, int detail) {
    return BridgeList(list, parentId, detail, tvnItem::kKindMail);
}

int CDBAdaptor::GetFolderList(SuperItemList& list, const std::u16string& parentId, int detail) {
    return BridgeList(list, parentId, detail, tvnItem::kKindFolder);
}

int CDBAdaptor::GetFileList(SuperItemList& list, const std::u16string& parentId, int detail) {
    return BridgeList(list, parentId, detail, tvnItem::kKindFile);
}

int CDBAdaptor::GetBookMarkList(SuperItemList& list, const std::u16string& parentId, int detail) {
    return BridgeList(list, parentId, detail, tvnItem::kKindBookmark);
}

int CDBAdaptor::GetContactList(SuperItemList& list, const std::u16string& parentId, int detail) {
    return BridgeList(list, parentId, detail, tvnItem::kKindContact);
}

int CDBAdaptor::GetNotesList(SuperItemList& list, const std::u16string& parentId, int detail) {
    return BridgeList(list, parentId, detail, tvnItem::kKindNotes);
}

int CDBAdaptor::GetAttachedList(SuperItemList& list, const std::u16string& parentId, int detail) {
    return BridgeList(list, parentId, detail, tvnItem::kKindAttachment);
}

int CDBAdaptor::GetDestList(SuperItemList& list, const std::u16string& parentId, int detail) {
    return BridgeList(list, parentId, detail, tvnItem::kKindDest);
}

int CDBAdaptor::GetCalendarList(SuperItemList& list, const std::u16string& parentId, int detail) {
    return BridgeList(list, parentId, detail, tvnItem::kKindCalendar);
}

int CDBAdaptor::GetTaskList(SuperItemList& list, const std::u16string& parentId, int detail) {
    return BridgeList(list, parentId, detail, tvnItem::kKindTask);
}

int CDBAdaptor::GetSMSList(SuperItemList& list, const std::u16string& parentId, int detail) {
    return BridgeList(list, parentId, detail, tvnItem::kKindSms);
}

int CDBAdaptor::GetPostList(SuperItemList& list, const std::u16string& parentId, int detail) {
    return BridgeList(list, parentId, detail, tvnItem::kKindPost);
}

int CDBAdaptor::GetDistributionListList(SuperItemList& list, const std::u16string& parentId,
                                        int detail) {
    return BridgeList(list, parentId, detail, tvnItem::kKindDistributionList);
}

int CDBAdaptor::InsertItem(CSuperItem* item) {
    if (item == nullptr || item->GetItem() == nullptr)
        return kMissingArgument;
    IDB* source = Source();
    // The source works on the wrapper's own item, not on a copy, so an id it assigns can be read
    // from the wrapper afterwards.
    return source == nullptr ? kMissingArgument : source->InsertItem(item->GetItem());
}

int CDBAdaptor::MoveTo(CSuperItem* item, const std::u16string& targetParentId) {
    IDB* source = Source();
    if (item == nullptr || item->GetItem() == nullptr || source == nullptr)
        return kMissingArgument;
    return source->MoveTo(item->GetItem(), targetParentId);
}

int CDBAdaptor::SearchItem(CSuperItem* item, int* state, int detail) {
    // The base checks run for their trace only; the source decides.
    CDB::SearchItem(item, state, detail);
    IDB* source = Source();
    if (item == nullptr || state == nullptr || source == nullptr)
        return kMissingArgument;
    // A kind the factory cannot make, such as 0x8000, ends here without a question to the source.
    // The search runs on this separate probe so that the caller's item stays as it was on a miss
    // or an error.
    ISynchronizableItem* probe = CreateItemByType(static_cast<std::uint32_t>(item->GetKind()));
    if (probe == nullptr)
        return kMissingArgument;
    // Freed by the source on every way out, a source that throws included.
    const auto freeProbe = [source](ISynchronizableItem* made) { source->FreeItem(made); };
    const std::unique_ptr<ISynchronizableItem, decltype(freeProbe)> owned(probe, freeProbe);
    // Either setter may refuse its value; its code then becomes the result and the source is not
    // searched.
    int result = probe->SetcId(item->GetId());
    if (result == 0)
        result = probe->SetcIdParent(item->GetIdParent());
    if (result == 0) {
        result = source->SearchItem(probe, *state, detail);
        // Result 0 only says that the search ran. The caller's item is overwritten when state also
        // says found.
        if (result == 0 && *state == kSearchFound && item->GetItem() != nullptr)
            *item->GetItem() = *probe;
    }
    return result;
}

int CDBAdaptor::RemoveItem(CSuperItem* item, DWORD flags) {
    // Must refuse a null item, because item is dereferenced below without a test of its own.
    const int checked = CDB::RemoveItem(item, flags);
    if (checked != 0)
        return checked;
    IDB* source = Source();
    if (source == nullptr || item->GetItem() == nullptr)
        return kMissingArgument;
    return source->RemoveItem(item->GetItem(), flags);
}

int CDBAdaptor::UpdateItem(tvnItem::CPyxItem* item) {
    const int checked = CDB::UpdateItem(item);
    if (checked != 0)
        return checked;
    IDB* source = Source();
    return source == nullptr ? kMissingArgument : source->UpdateItem(item, kUpdateAloneId, 1);
}

int CDBAdaptor::UpdateItem(CSuperItem* item, const std::u16string& storedId, DWORD updateWord) {
    const int checked = CDB::UpdateItem(item, storedId, updateWord);
    if (checked != 0)
        return checked;
    IDB* source = Source();
    if (source == nullptr || item->GetItem() == nullptr)
        return kMissingArgument;
    return source->UpdateItem(item->GetItem(), storedId, updateWord);
}

int CDBAdaptor::GetAllRoot(SuperItemList& list) {
    IDB* source = Source();
    if (source == nullptr)
        return kMissingArgument;
    // Same order as in BridgeList: copy, then free. It also appends, so roots gathered earlier
    // stay in list.
    ItemList roots;
    const int result = source->GetAllRoot(roots);
    AppendWrapped(roots, list);
    source->FreeList(roots);
    return result;
}

int CDBAdaptor::GetDefaultFolder(std::u16string& id, int code) {
    IDB* source = Source();
    return source == nullptr ? kMissingArgument : source->GetDefaultFolder(id, code);
}

int CDBAdaptor::SetDefaultFolder(const std::u16string& id, int code) {
    IDB* source = Source();
    return source == nullptr ? kMissingArgument : source->SetDefaultFolder(id, code);
}

int CDBAdaptor::RemoveAllItem(DWORD kindMask, const std::u16string& parentId) {
    IDB* source = Source();
    return source == nullptr ? kMissingArgument : source->RemoveAllItem(kindMask, parentId);
}

int CDBAdaptor::RemoveAllFolders(DWORD kindMask) {
    IDB* source = Source();
    return source == nullptr ? kMissingArgument : source->RemoveAllFolders(kindMask);
}

int CDBAdaptor::TransferDefaultFoldersId(CDB* target) {
    if (target == nullptr)
        return 0;
    // Starting from 0 means that without a source no kind is selected, nothing is copied and the
    // method still returns 0.
    DWORD mask = 0;
    GetSupportMask(mask);
    std::vector<int> codes;
    // Adds a group of codes when at least one of its kind bits is in mask. A source of mails and
    // files gives the six mail codes, then root and main, then documents: nine in all.
    auto add = [&](DWORD kindBits, std::initializer_list<int> kindCodes) {
        if ((mask & kindBits) != 0)
            codes.insert(codes.end(), kindCodes);
    };
    add(tvnItem::kKindMail, {kDefaultInbox, kDefaultDrafts, kDefaultDeleted, kDefaultOutbox,
                             kDefaultSent, kDefaultJunk});
    add(tvnItem::kKindContact, {kDefaultContacts});
    add(tvnItem::kKindTask, {kDefaultTasks});
    add(tvnItem::kKindNotes, {kDefaultNotes});
    add(tvnItem::kKindCalendar, {kDefaultCalendar});
    // One joint test for both kinds, so a source that has bookmarks and files gets these two codes
    // once, not twice.
    add(tvnItem::kKindBookmark | tvnItem::kKindFile, {kDefaultRoot, kDefaultMain});
    add(tvnItem::kKindBookmark, {kDefaultFavourites});
    add(tvnItem::kKindFile, {kDefaultDocuments});
    for (const int code : codes) {
        std::u16string id;
        // A code for which the source has no folder is passed over, and the remaining codes are
        // still tried.
        if (GetDefaultFolder(id, code) == 0)
            target->SetDefaultFolder(id, code);
    }
    return 0;
}

int CDBAdaptor::TransferItem(CSuperItem* item, CDB* target, DWORD word, int transferType) {
    if (item == nullptr)
        return kMissingArgument;
    // Taken before the base transfer, so the write-back names the id the item had on entry,
    // whatever the transfer does to the item.
    const std::u16string storedId = item->GetId();
    const int transferred = CDB::TransferItem(item, target, word, transferType);
    if (transferred != 0)
        return transferred;
    return UpdateItem(item, storedId, 2);
}

int CDBAdaptor::GetInternetIdCount(const std::u16string& id, DWORD& count) {
    // The only method here that calls CheckOpen itself; its code is returned before the source is
    // looked up.
    const int checked = CheckOpen();
    if (checked != 0)
        return checked;
    IDB* source = Source();
    return source == nullptr ? kMissingArgument : source->GetInternetIdCount(id, count);
}

int CDBAdaptor::GetEstimatedStoreSize(DWORD& size, const SuperItemList& folders, DWORD word) {
    IDB* source = Source();
    if (source == nullptr)
        return kMissingArgument;
    // Borrowed pointers: the wrappers keep owning their items.
    ItemList borrowed;
    // Wrappers without an item are left out. There is no FreeList at the end, unlike in
    // BridgeList, since that would free items the wrappers still own.
    for (const CSuperItem& folder : folders) {
        if (folder.GetItem() != nullptr)
            borrowed.push_back(folder.GetItem());
    }
    return source->GetEstimatedStoreSize(size, borrowed, word);
}

int CDBAdaptor::GetDefaultFolderByItem(tvnItem::CPyxItem* item, int& code, std::u16string& id) {
    IDB* source = Source();
    return source == nullptr ? kMissingArgument : source->GetDefaultFolderByItem(item, code, id);
}

} // namespace tvnDB
