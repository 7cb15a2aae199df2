// The Outlook Express address book: folders, entries, item lists and search.

#include "tessaro/adaptors/oexpress/oe_wab_db.h"

#include "tessaro/adaptors/outlook/mapi_objects.h"
#include "tessaro/datasources/item_factory.h"
#include "tessaro/toolbox/time_conversions.h"
#include "tessaro/toolbox/trace_log.h"

#include <map>
#include <vector>

namespace tvnDB {

namespace {

// The flags of every contents table: wide texts, the file's own containers.
constexpr ULONG kContentsFlags = MAPI_UNICODE | WAB_LOCAL_CONTAINERS;
constexpr char16_t kAllId[] = u"ALL";

// Every property that the contact and group mapping looks up in a listed row stands here. A tag
// that is read there but left out here would find no value in a full listing, and its field would
// come back empty.
const ULONG kFullColumns[] = {
    PR_OBJECT_TYPE, PR_LAST_MODIFICATION_TIME, PR_ENTRYID, PR_DISPLAY_NAME_W, PR_GIVEN_NAME_W,
    PR_SURNAME_W, PR_COMMENT_W, PR_EMAIL_ADDRESS_W, PR_ADDRTYPE_W, PR_CONTACT_EMAIL_ADDRESSES_W,
    PR_CONTACT_ADDRTYPES_W, PR_MOBILE_TELEPHONE_NUMBER_W, PR_BUSINESS_TELEPHONE_NUMBER_W,
    PR_HOME_TELEPHONE_NUMBER_W, PR_COUNTRY_W, PR_LOCALITY_W, PR_STATE_OR_PROVINCE_W,
    PR_POSTAL_CODE_W, PR_STREET_ADDRESS_W, PR_HOME_ADDRESS_COUNTRY_W, PR_HOME_ADDRESS_CITY_W,
    PR_HOME_ADDRESS_STATE_OR_PROVINCE_W, PR_HOME_ADDRESS_POSTAL_CODE_W, PR_HOME_ADDRESS_STREET_W,
    PR_BUSINESS_FAX_NUMBER_W, PR_TITLE_W, PR_PERSONAL_HOME_PAGE_W, PR_COMPANY_NAME_W,
    PR_MESSAGE_SIZE};
// The name has to stay last: ColumnsOf drops it by passing a count that is one short, so a new
// column belongs in front of it.
const ULONG kLightColumns[] = {PR_OBJECT_TYPE, PR_ENTRYID, PR_LAST_MODIFICATION_TIME, PR_DEPTH,
                               PR_DISPLAY_NAME_W};
// An entry listing of ids alone still needs the kind of every row.
const ULONG kIdColumns[] = {PR_OBJECT_TYPE, PR_ENTRYID};

// The columns of a read level; folder listings keep the name at every level
// but the lightest.
std::vector<ULONG> ColumnsOf(int detail, bool folders) {
    std::vector<ULONG> columns;
    auto take = [&](const ULONG* first, size_t count) { columns.assign(first, first + count); };
    if (detail == 0) {
        if (folders)
            columns = {PR_ENTRYID};
        else
            take(kIdColumns, std::size(kIdColumns));
    } else if (detail == kDetailFull) {
        take(kFullColumns, std::size(kFullColumns));
    } else {
        // For entries at identity level the count is 5 - 1 = 4, which cuts PR_DISPLAY_NAME_W.
        // Folders at that level keep all 5 columns.
        take(kLightColumns, std::size(kLightColumns) - (detail == kDetailIdentity && !folders ? 1 : 0));
    }
    // SetColumns reads an SPropTagArray, a count followed by that many tags, so the vector is
    // given the same layout. The size is taken before the insert: a folder listing at level 0
    // becomes {1, PR_ENTRYID}.
    columns.insert(columns.begin(), static_cast<ULONG>(columns.size()));
    return columns;
}

// A whole table with the columns of a read level, in one query.
HRESULT QueryTable(IMAPITable* table, int detail, bool folders, MapiRows& rows) {
    std::vector<ULONG> columns = ColumnsOf(detail, folders);
    HRESULT result = table->SetColumns(reinterpret_cast<LPSPropTagArray>(columns.data()), 0);
    if (result == S_OK)
        result = table->SeekRow(BOOKMARK_BEGINNING, 0, nullptr);
    // With an empty table the query is skipped: rows stays as the caller passed it and the result
    // is S_OK.
    ULONG count = 0;
    if (result == S_OK)
        result = table->GetRowCount(0, &count);
    if (result == S_OK && count > 0)
        result = table->QueryRows(static_cast<LONG>(count), 0, rows.put());
    return result;
}

// What ends a listing with what was listed so far: the container is gone or
// names nothing this address book knows.
int ListingResult(int result) {
    // The listing methods set kOeWabNoContainer when a folder cannot be opened. Turning it into 0
    // makes such a folder list as empty, so a walk over all folders goes on to the next one.
    if (result == MAPI_E_NO_SUPPORT || result == MAPI_E_INVALID_PARAMETER ||
        result == MAPI_E_NOT_FOUND || result == kOeWabNoContainer)
        return 0;
    return result;
}

// Items listed so far go with a throw from the library: nobody else
// holds them then.
template <class Body> int FreeingOnThrow(IDB& source, ItemList& listed, Body&& body) {
    try {
        // A normal return leaves the list alone, even when the returned code is an error. The
        // caller then still owns the items and has to splice or free them.
        return body();
    } catch (...) {
        source.FreeList(listed);
        throw;
    }
}

} // namespace

// Gives at most one item, the default folder. A folder item that carries just the id goes to
// SearchItem, which copies the full data over it on a match. out is emptied before the search, so
// without a match the caller gets an empty list, and the result tells whether the search itself
// failed.
int COutlookExpressWabDB::GetAllRoot(ItemList& out) {
    if (!isOpen())
        return kNotOpen;
    FreeList(out);
    ItemList root{CreateItemByType(tvnItem::kKindFolder)};
    root.front()->SetcId(cDefaultFolderId);
    int found = kSearchNotFound;
    const int result =
        FreeingOnThrow(*this, root, [&]() { return SearchItem(root.front(), found, kDetailFull); });
    if (found == kSearchFound)
        out.splice(out.end(), root);
    else
        FreeList(root);
    return result;
}

// Appends to out without clearing it. The container gives a contents table, the table is
// restricted and read, and each row becomes a folder item; a step runs only while result is 0.
// Folders listed before an error are still handed over.
int COutlookExpressWabDB::GetFolderList(ItemList& out, const std::u16string& folderId, int detail) {
    TraceWrite(30, u"COutlookExpressWabDB::GetFolderList IN <%s>", folderId);
    if (!isOpen())
        return kNotOpen;
    // With cUseOutlook set no folder is reported. GetContactList walks this listing when asked for
    // all folders, so it then finds no entries either.
    if (cUseOutlook != 0)
        return 0;
    MapiObject<IUnknown> container;
    int result = 0;
    // Three ids lead to the root container. They differ in one point: asked by its own id, the
    // default folder is left out of its children in the loop below, while the empty id and ALL
    // list it as well.
    const bool topLevel = folderId.empty() || folderId == kAllId || folderId == cDefaultFolderId;
    if (!topLevel) {
        if (OpenEntry(folderId, tvnItem::kKindFolder, 0, container.put()) != 0)
            result = kOeWabNoContainer;
    } else {
        // The root is read after a reopen. If there is no address book afterwards, the code
        // becomes MAPI_E_NOT_FOUND, which ListingResult turns into an empty listing with result 0.
        ReopenWab();
        result = cAddressBook == nullptr ? MAPI_E_NOT_FOUND
                                         : OpenEntry(u"", tvnItem::kKindFolder, 0, container.put());
    }
    MapiObject<IMAPITable> table;
    if (result == 0)
        result = AsInterface<IABContainer>(container.get())->GetContentsTable(kContentsFlags, table.put());
    if (result == 0) {
        // BMR_NEZ keeps the rows whose container flags have the AB_MODIFIABLE bit set, so
        // read-only containers are not listed. The restriction must come before QueryTable,
        // because the row count taken there, and the subfolder number derived from it, should
        // cover the kept rows alone.
        SRestriction modifiable{};
        modifiable.rt = RES_BITMASK;
        modifiable.res.resBitMask = {BMR_NEZ, PR_CONTAINER_FLAGS, AB_MODIFIABLE};
        result = table->Restrict(&modifiable, 0);
    }
    MapiRows rows;
    if (result == 0)
        result = QueryTable(table.get(), detail, true, rows);
    ItemList listed;
    result = FreeingOnThrow(*this, listed, [&]() {
        for (ULONG i = 0; result == 0 && i < rows.size(); ++i) {
            const SRow& row = rows[i];
            if (folderId == cDefaultFolderId && IdTextOf(FindValue(row, PR_ENTRYID)) == cDefaultFolderId)
                continue;
            // The item joins the list before it is filled, so that a throw from FillFolder frees
            // it together with the others.
            listed.push_back(CreateItemByType(tvnItem::kKindFolder));
            ISynchronizableItem* folder = listed.back();
            result = FillFolder(folder, row.lpProps, row.cValues, detail);
            if (result != 0) {
                // The list holds its own copy of the pointer, so the entry must be popped too, or
                // a freed item would reach the caller.
                FreeItem(folder);
                listed.pop_back();
                break;
            }
            // The default folder is itself one of the rows, hence the minus one: 4 rows give 3
            // subfolders. This has to follow FillFolder, which sets the number to 0 at full
            // detail.
            if (IdTextOf(FindValue(row, PR_ENTRYID)) == cDefaultFolderId)
                static_cast<tvnItem::CFolder*>(folder)->SetcSubFolders(static_cast<int>(rows.size()) - 1);
        }
        return result;
    });
    out.splice(out.end(), listed);
    result = ListingResult(result);
    TraceWrite(30, u"COutlookExpressWabDB::GetFolderList OUT <0x%08x>", result);
    return result;
}

// The level decides how far an item is filled: id and parent at every level, date and name from
// identity level on, kind and counts beyond that. The default folder is placed under ROOT and
// every other folder directly under the default folder. An item that is not a folder is left alone
// with result 0.
int COutlookExpressWabDB::FillFolder(ISynchronizableItem* item, const SPropValue* values,
                                     ULONG count, int detail) {
    auto* folder = dynamic_cast<tvnItem::CFolder*>(item);
    if (folder == nullptr)
        return 0;
    const std::u16string id = IdTextOf(FindValue(values, count, PR_ENTRYID));
    folder->SetcId(id);
    folder->SetcIdParent(id == cDefaultFolderId ? std::u16string(u"ROOT") : cDefaultFolderId);
    if (detail == 0)
        return 0;
    // A row without a time leaves 0 here, and 0 is stored as -1 to mark the stamp as missing.
    std::int64_t seconds = 0;
    if (const SPropValue* time = FindValue(values, count, PR_LAST_MODIFICATION_TIME))
        FileTimePartsToTime64(time->Value.ft.dwLowDateTime, time->Value.ft.dwHighDateTime, seconds);
    folder->SetcDateModif(Time64Value(seconds != 0 ? seconds : std::int64_t{-1}));
    folder->SetcNom(TextOf(FindValue(values, count, PR_DISPLAY_NAME_W)));
    if (detail == kDetailIdentity)
        return 0;
    folder->SetcItemType(tvnItem::kKindContact);
    folder->SetcSubFolders(0);
    if (id == cDefaultFolderId)
        return 0;
    int subItems = 0;
    // Counting opens the folder again, so full detail costs one more open and table per folder. If
    // the count fails, the number is not set, but the folder is still listed.
    if (GetFolderSubItemsCount(id, subItems) == 0)
        folder->SetcNbSubItems(subItems);
    return 0;
}

// count is written only after GetRowCount succeeds. An empty id or an unsupported table returns 0
// with count untouched, so the caller must set it first, as FillFolder does. Rows of every kind
// are counted, so the number can be higher than what GetContactList lists for the same folder.
int COutlookExpressWabDB::GetFolderSubItemsCount(const std::u16string& folderId, int& count) {
    if (!isOpen())
        return kNotOpen;
    if (folderId.empty())
        return 0;
    MapiObject<IUnknown> container;
    if (OpenEntry(folderId, tvnItem::kKindFolder, MAPI_BEST_ACCESS, container.put()) != 0)
        return 1;
    MapiObject<IMAPITable> table;
    HRESULT result =
        AsInterface<IABContainer>(container.get())->GetContentsTable(kContentsFlags, table.put());
    if (result == MAPI_E_NO_SUPPORT || result == MAPI_E_INVALID_PARAMETER)
        return 0;
    if (result != S_OK)
        return 1;
    auto columns = MakeTags(PR_ENTRYID);
    ULONG rows = 0;
    result = table->SetColumns(columns.get(), 0);
    if (result == S_OK)
        result = table->SeekRow(BOOKMARK_BEGINNING, 0, nullptr);
    if (result == S_OK)
        result = table->GetRowCount(0, &rows);
    if (result == S_OK)
        count = static_cast<int>(rows);
    return result == MAPI_E_NO_SUPPORT || result == MAPI_E_INVALID_PARAMETER ? 0 : result;
}

// An empty id or ALL walks the folders and calls this method again for each; any other id reads
// that one container. Entries are appended to out even when the result is an error or a
// cancellation.
int COutlookExpressWabDB::GetContactList(ItemList& out, const std::u16string& folderId, int detail,
                                         DWORD kindMask) {
    if (!isOpen())
        return kNotOpen;
    if (folderId.empty() || folderId == kAllId) {
        ItemList folders;
        // Just the folder ids are used here. Identity level also keeps FillFolder from opening
        // each folder to count its entries.
        int result = GetFolderList(folders, u"", kDetailIdentity);
        ItemList entries;
        // Two lists are held during the walk, so two guards are nested: a throw frees the folders
        // first and then the entries collected so far.
        result = FreeingOnThrow(*this, entries, [&]() {
            return FreeingOnThrow(*this, folders, [&]() {
                for (ISynchronizableItem* folder : folders) {
                    if (result != 0)
                        break;
                    if (isInCancelState()) {
                        result = kOeWabCancelled;
                        break;
                    }
                    ItemList inFolder;
                    result = GetContactList(inFolder, folder->GetcId(), detail, kindMask);
                    // The splice comes before result is checked, so what a folder listed up to an
                    // error or a cancellation is kept.
                    entries.splice(entries.end(), inFolder);
                }
                return result;
            });
        });
        FreeList(folders);
        KeepOnePerEntry(entries);
        out.splice(out.end(), entries);
        return result;
    }
    MapiObject<IUnknown> container;
    int result = OpenEntry(folderId, tvnItem::kKindFolder, 0, container.put()) == 0
                     ? 0
                     : kOeWabNoContainer;
    MapiObject<IMAPITable> table;
    if (result == 0)
        result = AsInterface<IABContainer>(container.get())->GetContentsTable(kContentsFlags, table.put());
    MapiRows rows;
    if (result == 0)
        result = QueryTable(table.get(), detail, false, rows);
    ItemList listed;
    result = FreeingOnThrow(*this, listed, [&]() {
        for (ULONG i = 0; result == 0 && i < rows.size(); ++i) {
            if (isInCancelState()) {
                result = kOeWabCancelled;
                break;
            }
            const SRow& row = rows[i];
            const LONG type = LongOf(FindValue(row, PR_OBJECT_TYPE));
            // A row of any other type keeps kind 0, fails the mask test and is skipped; a nested
            // container is one such row.
            DWORD kind = 0;
            if (type == static_cast<LONG>(MAPI_DISTLIST))
                kind = tvnItem::kKindDistributionList;
            else if (type == static_cast<LONG>(MAPI_MAILUSER))
                kind = tvnItem::kKindContact;
            if ((kind & kindMask) == 0)
                continue;
            ISynchronizableItem* item = CreateItemByType(kind);
            if (item == nullptr)
                continue;
            listed.push_back(item);
            // item is not null here, so FillContact fills it in place and the pointer already in
            // the list stays right.
            result = FillContact(&item, row.lpProps, row.cValues, folderId, detail);
        }
        return result;
    });
    out.splice(out.end(), listed);
    return ListingResult(result);
}

// An entry kept in one container may be shown in user folders too; it is
// listed once, in the last folder that shows it, as the user sees it there.
void COutlookExpressWabDB::KeepOnePerEntry(ItemList& entries) {
    // Maps an id to the place of its latest entry; list iterators stay valid while other elements
    // are erased. With x, y, x the second x finds the first, frees and erases it and takes over
    // its map entry, which leaves y, x.
    std::map<std::u16string, ItemList::iterator> last;
    for (auto it = entries.begin(); it != entries.end();) {
        auto [place, added] = last.try_emplace((*it)->GetcId(), it);
        if (added) {
            ++it;
            continue;
        }
        FreeItem(*place->second);
        entries.erase(place->second);
        place->second = it++;
    }
}

// parentId is a copy, so the id of an item held in out can be passed although out is freed first.
// Unlike the two listing methods, this one drops everything listed when either of them returns an
// error.
int COutlookExpressWabDB::GetItemList(ItemList& out, std::u16string parentId, int detail,
                                      DWORD kindMask) {
    if (!isOpen())
        return kNotOpen;
    FreeList(out);
    ItemList listed;
    int result = 0;
    if (kindMask & tvnItem::kKindFolder)
        result = GetFolderList(listed, parentId, detail);
    const DWORD entries = kindMask & (tvnItem::kKindContact | tvnItem::kKindDistributionList);
    // The guard is needed from here on, since listed may already hold folders. GetFolderList frees
    // its own items on a throw.
    if (result == 0 && entries != 0)
        result = FreeingOnThrow(*this, listed,
                                [&]() { return GetContactList(listed, parentId, detail, entries); });
    if (result != 0) {
        FreeList(listed);
        return result;
    }
    return FilterList(listed, out);
}

// Lists all items of the item's own kind and compares ids one by one, so a single search costs a
// whole listing at the given level. state is reset before any check, so an early return reads as
// not found. A match is copied into the caller's item, and the listed items are freed.
int COutlookExpressWabDB::SearchItem(ISynchronizableItem* item, int& state, int detail) {
    state = kSearchNotFound;
    if (!isOpen())
        return kNotOpen;
    if (item == nullptr)
        return kMissingArgument;
    // An id only ever finds the entry of that very id: a folder of the same
    // name is another folder.
    ItemList listed;
    const int result =
        GetItemList(listed, kAllId, detail, static_cast<DWORD>(item->GetcObjectType()));
    for (ISynchronizableItem* candidate : listed) {
        if (candidate->GetcId() != item->GetcId())
            continue;
        *item = *candidate;
        state = kSearchFound;
        break;
    }
    FreeList(listed);
    return result;
}

} // namespace tvnDB
