/*
 * Supplies what data sources share: ownership of items and filters, list filtering, open-flag
 * checks, the cancel callback, mail replacement, and the handling of default folders and path ids.
 * The helpers build on virtual calls such as GetFiltersList, GetDefaultFolder, InsertItem and
 * RemoveItem, so a derived source changes their outcome by overriding those. Stored filters stay
 * inside the object; callers get copies they must free. Many other defaults only return a fixed
 * code, leaving the operation to a source that overrides them.
 */
#include "tessaro/datasources/data_source.h"

#include "tessaro/items/attached_item.h"
#include "tessaro/items/mail_item.h"

#include <utility>
#include <vector>

namespace tvnDB {

namespace {

constexpr std::u16string_view kPathPrefix = u"\\??\\";

// The default-folder code a %KEYWORD% names, 0 for none.
int KeywordFolderCode(std::u16string_view keyword) {
    // Names compare exactly, case included. Several may share one code, and 0 is free to mean a
    // miss because the folder codes start at 1.
    static const std::pair<std::u16string_view, int> kKeywords[] = {
        {u"MAILBOX", kDefaultInbox},   {u"INBOX", kDefaultInbox},
        {u"OUTBOX", kDefaultOutbox},   {u"SENT", kDefaultSent},
        {u"DELETED", kDefaultDeleted}, {u"CONTACTS", kDefaultContacts},
        {u"NOTES", kDefaultNotes},     {u"CALENDAR", kDefaultCalendar},
        {u"TASKS", kDefaultTasks},     {u"JOURNAL", kDefaultMain},
        {u"HOMEPATH", kDefaultMain},   {u"APPDATA", kDefaultMain},
    };
    for (const auto& [name, code] : kKeywords)
        if (name == keyword)
            return code;
    return 0;
}

// Asks each copy whose mask meets the item's kind; stops at the first miss or error.
int MatchEntries(const DBFilterList& copies, const ISynchronizableItem* item, bool& match) {
    // Applicable filters are joined by AND; an item that no entry applies to matches.
    match = true;
    int result = 0;
    const auto kind = static_cast<DWORD>(item->GetcObjectType());
    for (const FilterEntry& entry : copies) {
        if ((kind & entry.kindMask) != 0 && entry.filter != nullptr)
            result = entry.filter->DoesThisItemMatch(item, match);
        else
            match = true;
        if (!match || result != 0)
            break;
    }
    return result;
}

// Gives each attachment of fresh that has no content the content of the
// same attachment in stored.
void CompleteAttachments(std::vector<tvnItem::CAttachedItem>& fresh,
                         const std::vector<tvnItem::CAttachedItem>& stored) {
    for (tvnItem::CAttachedItem& attachment : fresh) {
        for (const tvnItem::CAttachedItem& old : stored) {
            if (old.GetcId() != attachment.GetcId())
                continue;
            // Content the new attachment already has is kept. The first stored entry with the same
            // id decides, even when it is empty too.
            if (attachment.GetcDataSize() == 0 && old.GetcDataSize() != 0)
                attachment.SetcData(old.GetcData());
            break;
        }
    }
}

} // namespace

IDB::~IDB() {
    for (FilterEntry& entry : filters_)
        delete entry.filter;
}

void IDB::FreeItem(ISynchronizableItem*& item) {
    delete item;
    item = nullptr;
}

void IDB::FreeFilter(IDBFilter*& filter) {
    delete filter;
    filter = nullptr;
}

// Goes through the virtual FreeItem, so a source that overrides it also governs how whole lists
// are freed.
void IDB::FreeList(ItemList& list) {
    for (ISynchronizableItem*& item : list)
        FreeItem(item);
    list.clear();
}

void IDB::FreeFilterList(DBFilterList& list) {
    for (FilterEntry& entry : list)
        FreeFilter(entry.filter);
    list.clear();
}

// Empties input: each item either moves to the end of output, in its old order, or is freed. A
// null entry passes through, and an item whose filter reports an error is dropped like a mismatch.
int IDB::FilterList(ItemList& input, ItemList& output) {
    DBFilterList copies;
    GetFiltersList(copies);
    if (copies.empty() || !filtersEnabled_) {
        // Splicing moves the list nodes themselves, so input is left empty here as well and no
        // item has two owners.
        output.splice(output.end(), input);
        FreeFilterList(copies);
        return 0;
    }
    while (!input.empty()) {
        ISynchronizableItem* item = input.front();
        input.pop_front();
        bool match = true;
        int result = item != nullptr ? MatchEntries(copies, item, match) : 0;
        if (match && result == 0) {
            output.push_back(item);
            continue;
        }
        ItemList rejected{item};
        FreeList(rejected);
    }
    FreeFilterList(copies);
    return 0;
}

int IDB::SetURL(std::u16string url) {
    url_ = std::move(url);
    return 0;
}

int IDB::GetURL(std::u16string& url) {
    url = url_;
    return 0;
}

int IDB::GetFilePath(std::u16string&) {
    return 0;
}
bool IDB::isOpen() {
    return open_;
}
bool IDB::isUnicode() {
    return false;
}
int IDB::UpdateItem_ExtraLight(ISynchronizableItem*, std::u16string) {
    return kNotDone;
}

// Only a guard: it changes no state, so the flag stays false until the derived class calls
// SetOpenFlag.
int IDB::Open(DWORD, std::u16string) {
    return open_ ? kAlreadyOpen : 0;
}
int IDB::Close() {
    return open_ ? 0 : kNotOpen;
}

bool IDB::isPasswordValid(std::u16string) {
    return false;
}
int IDB::SetPassword(std::u16string) {
    return 0;
}
bool IDB::doesExist() {
    return false;
}

int IDB::AddFilter(const IDBFilter* filter, DWORD kindMask) {
    if (filter == nullptr)
        return kMissingArgument;
    IDBFilter* copy = CreateFilterByType(filter->GetFilterType());
    if (copy == nullptr)
        return 0;
    *copy = *filter;
    // filters_ owns the copy from here until ResetFilters or the destructor. Null never gets in,
    // which is why GetFiltersList can use entry.filter unchecked.
    filters_.push_back({copy, kindMask});
    return 0;
}

int IDB::ResetFilters() {
    FreeFilterList(filters_);
    return 0;
}

int IDB::GetFiltersList(DBFilterList& out) {
    FreeFilterList(out);
    for (const FilterEntry& entry : filters_) {
        IDBFilter* copy = CreateFilterByType(entry.filter->GetFilterType());
        if (copy == nullptr)
            continue;
        *copy = *entry.filter;
        out.push_back({copy, entry.kindMask});
    }
    return 0;
}

int IDB::Commit() {
    return 0;
}

int IDB::EnableFilters() {
    filtersEnabled_ = true;
    return 0;
}

// Only the flag changes; the stored filters stay and apply again after EnableFilters.
int IDB::DisableFilters() {
    filtersEnabled_ = false;
    return 0;
}

int IDB::ReservedOperationA(std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t,
                            std::uint32_t) {
    return 0;
}
int IDB::ReservedOperationB(std::uint32_t) {
    return 0;
}
int IDB::GetEstimatedStoreSize(std::uint32_t&, ItemList&, std::uint32_t) {
    return 0;
}
int IDB::SendItems(ItemList&) {
    return 0;
}

void IDB::SetCancelStateChecker(CancelStateChecker checker, std::uintptr_t userData) {
    cancelChecker_ = checker;
    cancelUserData_ = userData;
}

int IDB::PushCancelStateChecker(CancelStateChecker checker, std::uintptr_t userData) {
    // The current pair must be saved before SetCancelStateChecker overwrites it. That call is
    // virtual, so a source that forwards the checker to others does so on push and pop too.
    savedCancelChecker_ = cancelChecker_;
    savedCancelUserData_ = cancelUserData_;
    SetCancelStateChecker(checker, userData);
    return 0;
}

int IDB::PopCancelStateChecker() {
    SetCancelStateChecker(savedCancelChecker_, savedCancelUserData_);
    return 0;
}

// The new version goes in before the old one comes out, so that a failed
// insert leaves the stored mail in place.
int IDB::UpdateItemMail(tvnItem::CMailItem* newMail, tvnItem::CMailItem* storedMail,
                        bool deleteFromTrash) {
    if (newMail == nullptr || storedMail == nullptr)
        return kMissingArgument;
    std::vector<tvnItem::CAttachedItem> original;
    std::vector<tvnItem::CAttachedItem> stored;
    newMail->GetcAttachedFiles(original);
    storedMail->GetcAttachedFiles(stored);
    // The filled-in attachments are needed only while InsertItem runs. The untouched list is put
    // back before the result is checked, so the caller's mail keeps its own attachments on failure
    // too.
    std::vector<tvnItem::CAttachedItem> completed = original;
    CompleteAttachments(completed, stored);
    newMail->SetcAttachedFiles(completed);
    int result = InsertItem(newMail);
    newMail->SetcAttachedFiles(original);
    if (result != 0)
        return result;
    // The new version is already stored at this point, so an error here means that the removal
    // failed, not the insert.
    result = RemoveItem(storedMail, 1);
    if (result != 0 || !deleteFromTrash)
        return result;
    std::u16string trashId;
    // The trash is touched only if the replaced mail itself lay in the deleted-items folder.
    if (GetDefaultFolder(trashId, kDefaultDeleted) == 0 && storedMail->GetcIdParent() == trashId)
        result = DeleteLastTrashedMessage();
    return result;
}

int IDB::DeleteLastTrashedMessage() {
    return 0;
}

int IDB::CheckOpened() {
    return isOpen() ? 0 : kNotOpen;
}

bool IDB::isInCancelState() const {
    return cancelChecker_ != nullptr && cancelChecker_(cancelUserData_);
}

// match is already true when a null item is refused, so the result code has to be checked first.
int IDB::fDoesItemMatchFilters(const ISynchronizableItem* item, bool& match) {
    match = true;
    if (item == nullptr)
        return kMissingArgument;
    DBFilterList copies;
    GetFiltersList(copies);
    int result = MatchEntries(copies, item, match);
    FreeFilterList(copies);
    return result;
}

// With the inbox id "X1", "a%INBOX%b" has its signs at 1 and 7; those seven characters are
// replaced, giving "aX1b", and the scan goes on at 3. A lone % ends the scan and stays in the
// path.
int IDB::fReplaceEnvironmentPaths(std::u16string& path) {
    int result = 0;
    std::size_t position = 0;
    for (;;) {
        const std::size_t open = path.find(u'%', position);
        if (open == std::u16string::npos)
            break;
        const std::size_t close = path.find(u'%', open + 1);
        if (close == std::u16string::npos)
            break;
        const int code =
            KeywordFolderCode(std::u16string_view(path).substr(open + 1, close - open - 1));
        if (code == 0) {
            result = kUnknownFolderKeyword;
            // The closing % may open the next keyword: in "50%x%INBOX%" the x is unknown, yet
            // INBOX is still replaced. The error code is kept to the end.
            position = close;
            continue;
        }
        std::u16string id;
        GetDefaultFolder(id, code);
        path.replace(open, close - open + 1, id);
        // Resuming behind the inserted id keeps a % inside it from being read as a keyword.
        position = open + id.size();
    }
    return result;
}

bool IDB::fCurrentFolderIsDefault(const std::u16string& id, int code) {
    std::u16string defaultId;
    if (GetDefaultFolder(defaultId, code) != 0)
        return false;
    return defaultId == id;
}

bool IDB::fIsDefaultFolder(const std::u16string& id) {
    DWORD mask = 0;
    if (GetSupportMask(mask) != 0)
        return false;
    struct KindCodes {
        DWORD kind;
        std::vector<int> codes;
    };
    // The first row applies to every source; the others are tried only if the support mask has
    // their kind, so a source is not asked for default folders of kinds it lacks.
    static const KindCodes table[] = {
        {~DWORD{0}, {kDefaultMain, kDefaultRoot}},
        {tvnItem::kKindMail,
         {kDefaultInbox, kDefaultDrafts, kDefaultDeleted, kDefaultOutbox, kDefaultSent,
          kDefaultJunk, kDefaultJournal}},
        {tvnItem::kKindNotes, {kDefaultNotes}},
        {tvnItem::kKindTask, {kDefaultTasks}},
        {tvnItem::kKindCalendar, {kDefaultCalendar}},
        {tvnItem::kKindContact, {kDefaultContacts}},
        {tvnItem::kKindBookmark, {kDefaultFavourites}},
        {tvnItem::kKindFile, {kDefaultDocuments}},
        {tvnItem::kKindSms, {kDefaultSms}},
        {tvnItem::kKindDistributionList, {kDefaultDistributionLists}},
    };
    for (const KindCodes& entry : table) {
        if (entry.kind != ~DWORD{0} && (mask & entry.kind) == 0)
            continue;
        for (int code : entry.codes)
            if (fCurrentFolderIsDefault(id, code))
                return true;
    }
    return false;
}

// Stripping also drops anything in front of the prefix. Adding leaves "ROOT" and ids that already
// contain the prefix alone, so repeating either conversion on its own result of adding or on a
// plain id does no harm.
std::u16string IDB::fConvertPathId(const std::u16string& id, bool strip) {
    const std::size_t at = id.find(kPathPrefix);
    if (strip)
        return at == std::u16string::npos ? id : id.substr(at + kPathPrefix.size());
    if (at != std::u16string::npos || id == u"ROOT")
        return id;
    return std::u16string(kPathPrefix) + id;
}

void IDB::fConvertItemPathIds(ISynchronizableItem* item, bool strip) {
    if (item == nullptr)
        return;
    // Both ids are converted together, so that an item's parent id still equals the id of its
    // converted parent folder.
    item->SetcId(fConvertPathId(item->GetcId(), strip));
    item->SetcIdParent(fConvertPathId(item->GetcIdParent(), strip));
}

} // namespace tvnDB
