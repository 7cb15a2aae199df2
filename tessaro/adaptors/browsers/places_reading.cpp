/*
 * Turns rows of moz_bookmarks into folder and bookmark items. GetSQLList runs a query and fills
 * one item from each titled row; the Finalize methods then add what takes further queries, the
 * child counts of a folder and the address of a bookmark. Ids are bare row numbers while the
 * queries run, so the entry points strip the prefix from ids they are given and put it on items
 * they hand out. The option says how much detail to fetch, and kDetailIdentity skips the further
 * queries.
 */
#include "tessaro/adaptors/browsers/places_db.h"

#include "tessaro/adaptors/browsers/places_internal.h"

#include "tessaro/datasources/item_factory.h"
#include "tessaro/items/bookmark_item.h"
#include "tessaro/items/folder.h"
#include "tessaro/toolbox/conversions.h"

#include <sqlite3.h>

#include <cstring>
#include <memory>

namespace tvnDB {
namespace {

// The Fill methods recognise columns by name, not by place. The order here is free, but renaming a
// column with an alias would leave its field unfilled.
const std::string kRowColumns =
    "SELECT id, type, fk, parent, position, title, keyword_id, folder_type, dateAdded, "
    "lastModified FROM moz_bookmarks";
// Folders carry this date in place of the lastModified value of their row; bookmarks carry the
// real one.
const Time64Value kNoDate(std::int64_t{-1});

// SQLite hands back a null pointer for an SQL NULL, which becomes an empty text here. Integer
// columns such as id and parent come back as decimal digits through SQLite's own conversion.
std::u16string ColumnText(sqlite3_stmt* row, int column) {
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(row, column));
    std::u16string wide;
    if (text != nullptr)
        Utf8ToWString(text, wide);
    return wide;
}


bool WholeTree(const std::u16string& parentId) {
    return parentId.empty() || parentId == u"ALL";
}

} // namespace

// The root is made up here and not read from its row, so its name and its parent "ROOT" do not
// depend on the database.
void CFirefoxDBv3::MakeRootFolder(tvnItem::CFolder& folder) {
    folder.SetcId(u"1");
    folder.SetcIdParent(u"ROOT");
    folder.SetcDateModif(kNoDate);
    folder.SetcNom(u"Bookmarks");
}

void CFirefoxDBv3::FillFolderData(sqlite3_stmt* row, tvnItem::CFolder& folder, int) {
    for (int column = 0; column < sqlite3_column_count(row); ++column) {
        const char* name = sqlite3_column_name(row, column);
        if (std::strcmp(name, "id") == 0)
            folder.SetcId(ColumnText(row, column));
        else if (std::strcmp(name, "parent") == 0)
            folder.SetcIdParent(ColumnText(row, column));
        else if (std::strcmp(name, "title") == 0)
            folder.SetcNom(ColumnText(row, column));
        else if (std::strcmp(name, "lastModified") == 0)
            folder.SetcDateModif(kNoDate);
    }
}

// With full detail the web link first receives fk, the number of a moz_places row and not an
// address. FinalizeItemBookmark must run afterwards to replace that number with the url.
void CFirefoxDBv3::FillBookmarkData(sqlite3_stmt* row, tvnItem::CBookMarkItem& bookmark,
                                    int option) {
    for (int column = 0; column < sqlite3_column_count(row); ++column) {
        const char* name = sqlite3_column_name(row, column);
        if (std::strcmp(name, "id") == 0)
            bookmark.SetcId(ColumnText(row, column));
        else if (std::strcmp(name, "parent") == 0)
            bookmark.SetcIdParent(ColumnText(row, column));
        else if (std::strcmp(name, "title") == 0)
            bookmark.SetcName(ColumnText(row, column));
        else if (std::strcmp(name, "lastModified") == 0)
            bookmark.SetcDateModif(
                Time64Value(FromStoredTime(sqlite3_column_int64(row, column))));
        else if (std::strcmp(name, "fk") == 0 && option == kDetailFull)
            bookmark.SetcWebLink(ColumnText(row, column));
    }
}

// Appends to list and leaves its items to the caller, even on failure: rows read before a failing
// step stay in the list. Rows without a title yield no item, so the list can be shorter than the
// query's result.
int CFirefoxDBv3::GetSQLList(ItemList& list, const std::string& sql, DWORD kind, int option,
                             const SqlBindValues& values) {
    if (!GetOpenFlag())
        return kNotOpen | kPlacesHighBit;
    sqlite3_stmt* statement = nullptr;
    int result = Prepare(sql, statement);
    if (result == SQLITE_OK)
        result = Bind(statement, values);
    while (result == SQLITE_OK) {
        const int step = Step(statement);
        if (step != SQLITE_ROW) {
            // SQLITE_DONE is the normal end of the rows. Any other code, such as a busy database,
            // leaves the loop as the result and gets the high bit below.
            result = step == SQLITE_DONE ? SQLITE_OK : step;
            break;
        }
        ISynchronizableItem* item = CreateItemByType(kind);
        bool named = false;
        if (auto* folder = dynamic_cast<tvnItem::CFolder*>(item)) {
            FillFolderData(statement, *folder, option);
            named = !folder->GetcNom().empty();
        } else if (auto* bookmark = dynamic_cast<tvnItem::CBookMarkItem*>(item)) {
            FillBookmarkData(statement, *bookmark, option);
            named = !bookmark->GetcName().empty();
        }
        // The item is not in the list yet, so it has to be freed here before the next row.
        if (!named) {
            FreeItem(item);
            continue;
        }
        item->SetNotFull(option);
        list.push_back(item);
    }
    // Also reached when Prepare failed; finalizing a null statement does nothing in SQLite.
    sqlite3_finalize(statement);
    return result == SQLITE_OK ? 0 : result | kPlacesHighBit;
}

// The fixed fields are set for every option, the counts only beyond kDetailIdentity. The first
// count takes child folders, the second children of every type: a folder with 2 folders and 3
// bookmarks gets 2 and 5.
int CFirefoxDBv3::FinalizeItemFolder(tvnItem::CFolder* folder, int option) {
    if (folder == nullptr)
        return 0;
    folder->SetcMoved(0);
    folder->SetcState(1);
    folder->SetcItemType(tvnItem::kKindBookmark);
    folder->SetcSync(0);
    folder->SetcSize(1);
    folder->SetcEditable(0);
    if (option == kDetailIdentity)
        return 0;
    const SqlBindValue id = SqlBindValue::Of(PlacesIdNumber(folder->GetcId()));
    int count = 0;
    int result =
        CountSQLDB(count, "SELECT COUNT (*) FROM moz_bookmarks WHERE type = 2 AND parent = ?", id);
    if (result == 0)
        folder->SetcSubFolders(count);
    result = CountSQLDB(count, "SELECT COUNT (*) FROM moz_bookmarks WHERE parent = ?", id);
    if (result == 0)
        folder->SetcNbSubItems(count);
    return result;
}

int CFirefoxDBv3::FinalizeItemBookmark(tvnItem::CBookMarkItem* bookmark, int option) {
    if (bookmark == nullptr)
        return 0;
    bookmark->SetcMoved(0);
    bookmark->SetcState(1);
    // An empty link means that no place number was read, so there is nothing to look up.
    if (option == kDetailIdentity || bookmark->GetcWebLink().empty())
        return 0;
    std::vector<std::string> rows;
    const SqlBindValues values{SqlBindValue::Of(PlacesIdNumber(bookmark->GetcWebLink()))};
    const int result = ExecuteRequest("SELECT url FROM moz_places WHERE id = ?", &values, &rows);
    if (!rows.empty()) {
        std::u16string url;
        Utf8ToWString(rows.front(), url);
        bookmark->SetcWebLink(url);
    }
    return result;
}

// For the whole tree the made-up root comes first, followed by the folders whose parent is neither
// 1 nor 0. Folders directly below the root are therefore not listed. For one parent, only its
// direct child folders are returned.
int CFirefoxDBv3::GetFolderList(ItemList& list, const std::u16string& parentId, int option) {
    std::string condition = " WHERE type = 2 AND parent = ?";
    SqlBindValues values{SqlBindValue::Of(PlacesIdNumber(parentId))};
    int result = 0;
    if (WholeTree(parentId)) {
        auto root = std::make_unique<tvnItem::CFolder>();
        MakeRootFolder(*root);
        result += FinalizeItemFolder(root.get(), option);
        list.push_back(root.release());
        condition = " WHERE type = 2 AND parent <> 1 AND parent <> 0";
        // The new condition has no placeholder, so the parent's number must not be bound.
        values.clear();
    }
    // Rows are gathered apart from list so that the loop finalizes only them; the root was
    // finalized above, and list may hold items from before.
    ItemList found;
    const int query =
        GetSQLList(found, kRowColumns + condition + " ORDER BY title", tvnItem::kKindFolder,
                   option, values);
    if (query == 0) {
        for (ISynchronizableItem* item : found)
            result += FinalizeItemFolder(static_cast<tvnItem::CFolder*>(item), option);
    } else {
        result = query;
    }
    // Moves the items over even after a failure, which leaves one list for the caller to free.
    list.splice(list.end(), found);
    return result;
}

// For the whole tree there is no condition on the parent, so unlike the folder query this one also
// returns bookmarks directly below the root.
int CFirefoxDBv3::GetBookMarkList(ItemList& list, const std::u16string& parentId, int option) {
    std::string condition = " WHERE type = 1";
    SqlBindValues values;
    if (!WholeTree(parentId)) {
        condition += " AND parent = ?";
        values.push_back(SqlBindValue::Of(PlacesIdNumber(parentId)));
    }
    ItemList found;
    int result = GetSQLList(found, kRowColumns + condition, tvnItem::kKindBookmark, option, values);
    if (result == 0) {
        for (ISynchronizableItem* item : found)
            result += FinalizeItemBookmark(static_cast<tvnItem::CBookMarkItem*>(item), option);
    }
    list.splice(list.end(), found);
    return result == 0 ? 0 : result | kPlacesHighBit;
}

// Old items in out are freed first, and new ones reach it only when every requested kind was read.
// After a failed query out is empty and the partial work list has been freed.
int CFirefoxDBv3::GetItemList(ItemList& out, std::u16string parentId, int option,
                              DWORD kindMask) {
    if (!GetOpenFlag())
        return kNotOpen;
    parentId = RemoveIdPrefix(parentId);
    FreeList(out);
    ItemList work;
    int result = 0;
    if (kindMask & tvnItem::kKindFolder)
        result = GetFolderList(work, parentId, option);
    if (result == 0 && (kindMask & tvnItem::kKindBookmark))
        result = GetBookMarkList(work, parentId, option);
    if (result != 0) {
        FreeList(work);
        return result;
    }
    // Prefixes go on only after both queries, because the Finalize methods turn the ids into row
    // numbers.
    for (ISynchronizableItem* item : work)
        AddItemIdPrefix(item);
    return FilterList(work, out);
}

// Appends the root to out and, unlike GetItemList, does not free what the list already holds.
int CFirefoxDBv3::GetAllRoot(ItemList& out) {
    if (!GetOpenFlag())
        return kNotOpen;
    auto root = std::make_unique<tvnItem::CFolder>();
    MakeRootFolder(*root);
    const int result = FinalizeItemFolder(root.get(), kDetailFull);
    AddItemIdPrefix(root.get());
    out.push_back(root.release());
    return result & ~kPlacesHighBit;
}

// Looks the item up by its id and overwrites it with what the database holds. The prefix is
// stripped for the query, and each return after that puts it back.
int CFirefoxDBv3::SearchItem(ISynchronizableItem* item, int& state, int option) {
    if (!GetOpenFlag())
        return kNotOpen | kPlacesHighBit;
    if (item == nullptr)
        return kMissingArgument | kPlacesHighBit;
    RemoveItemIdPrefix(item);
    int result = 0;
    const std::u16string id = item->GetcId();
    auto* folder = dynamic_cast<tvnItem::CFolder*>(item);
    // The root is answered without a row lookup. An item that claims "ROOT" as its parent but has
    // another id is reported as not found.
    if (item->GetcIdParent() == u"ROOT" || id == u"1") {
        if (folder != nullptr && id == u"1") {
            MakeRootFolder(*folder);
            FinalizeItemFolder(folder, option);
            state = kSearchFound;
        } else {
            state = kSearchNotFound;
        }
        AddItemIdPrefix(item);
        return 0;
    }
    const DWORD kind = static_cast<DWORD>(item->GetcObjectType());
    // For other kinds state keeps the value the caller gave it.
    if (kind != tvnItem::kKindFolder && kind != tvnItem::kKindBookmark) {
        AddItemIdPrefix(item);
        return 0;
    }
    const std::string type = kind == tvnItem::kKindFolder ? "2" : "1";
    ItemList found;
    // The type is part of the condition, so a folder's id searched as a bookmark finds nothing.
    // GetSQLList drops untitled rows, so these count as not found too.
    result = GetSQLList(found, kRowColumns + " WHERE type = " + type + " AND id = ?", kind, option,
                        {SqlBindValue::Of(PlacesIdNumber(id))});
    if (!found.empty()) {
        *item = *found.front();
        FreeList(found);
        state = kSearchFound;
        if (folder != nullptr)
            result = FinalizeItemFolder(folder, option);
        else
            result = FinalizeItemBookmark(static_cast<tvnItem::CBookMarkItem*>(item), option);
    } else {
        // A failed query that yielded no item also ends here; the returned code tells it apart
        // from a missing row.
        state = kSearchNotFound;
    }
    AddItemIdPrefix(item);
    return result == 0 ? 0 : result | kPlacesHighBit;
}

} // namespace tvnDB
