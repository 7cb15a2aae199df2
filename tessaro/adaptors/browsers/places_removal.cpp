/*
 * Removes bookmarks and folders together with the data that hangs on them. Single and bulk
 * removals all end in RemoveTrees, which deletes whole subtrees and then repairs positions,
 * reference counts and unused places. The entry points open a PlacesTransaction around this work,
 * so a failure on the way undoes all of it. Bulk removals first choose their folders and pass over
 * those that hold the remembered folder.
 */
#include "tessaro/adaptors/browsers/places_db.h"

#include "tessaro/adaptors/browsers/places_internal.h"
#include "tessaro/items/folder.h"
#include "tessaro/toolbox/conversions.h"

#include <set>

namespace tvnDB {
namespace {

// Bulk removals reach only what lies below the Bookmarks Menu, the folder
// new items go to: the toolbar, the other bookmarks and the tags keep theirs.
const std::string kMenuTree =
    "WITH RECURSIVE menu(id) AS (SELECT 2 UNION SELECT b.id FROM moz_bookmarks b "
    "JOIN menu m ON b.parent = m.id)";
constexpr DWORD kContentMask = 0x5EEE;


std::vector<std::int32_t> Numbers(const std::vector<std::string>& rows) {
    std::vector<std::int32_t> numbers;
    for (const std::string& row : rows)
        numbers.push_back(std::atoi(row.c_str()));
    return numbers;
}


} // namespace

// A place goes only if it was never visited and no bookmark points to it; the current schema also
// demands a foreign_count of 0. These tests sit in the DELETE itself, so a place still in use is
// simply left alone.
int CFirefoxDBv3::RemoveUnusedPlaces(const std::vector<std::int32_t>& placeIds) {
    std::string sql = "DELETE FROM moz_places WHERE id = ? AND visit_count = 0 AND NOT EXISTS "
                      "(SELECT 1 FROM moz_bookmarks WHERE fk = ?)";
    if (schema_ == PlacesSchema::Current)
        sql += " AND foreign_count = 0";
    // The set drops repeats: places 7, 7 and 9 lead to two statements, not three.
    for (const std::int32_t placeId : std::set<std::int32_t>(placeIds.begin(), placeIds.end())) {
        const SqlBindValues values{SqlBindValue::Of(placeId), SqlBindValue::Of(placeId)};
        const int result = ExecuteRequest(sql, &values);
        if (result != 0)
            return result;
    }
    return 0;
}

// Removes the rows rootsSelect names with everything below them, so that no
// row is left under a missing parent; the folders that held them close their
// positions up, and places no longer used go.
int CFirefoxDBv3::RemoveTrees(const std::string& rootsSelect, const SqlBindValues& values) {
    // Each statement below starts with this text, since a WITH clause lasts for one statement
    // only. Because the menu tree comes first, rootsSelect may refer to menu. UNION drops ids
    // already found, which ends the recursion even if parents form a loop.
    const std::string doomed = kMenuTree + ", doomed(id) AS (" + rootsSelect +
                               " UNION SELECT b.id FROM moz_bookmarks b JOIN doomed d ON "
                               "b.parent = d.id) ";
    // Places and parents must be read before the DELETE, as afterwards the rows that name them are
    // gone. Only parents that survive are kept, since a doomed folder needs no renumbering.
    std::vector<std::string> places;
    std::vector<std::string> parents;
    int result = ExecuteRequest(
        doomed + "SELECT fk FROM moz_bookmarks WHERE type = 1 AND id IN doomed", &values, &places);
    if (result == 0)
        result = ExecuteRequest(doomed + "SELECT DISTINCT parent FROM moz_bookmarks WHERE id IN "
                                         "doomed AND parent NOT IN doomed",
                                &values, &parents);
    if (result == 0 && schema_ == PlacesSchema::Current) {
        // Firefox tells its sync server about removed rows it had sent there.
        SqlBindValues withDate = values;
        // The date goes last because its placeholder follows those of rootsSelect in the text.
        withDate.push_back(SqlBindValue::Of64(StoredNow()));
        result = ExecuteRequest(doomed + "INSERT OR IGNORE INTO moz_bookmarks_deleted (guid, "
                                         "dateRemoved) SELECT guid, ? FROM moz_bookmarks WHERE "
                                         "syncStatus = 2 AND id IN doomed",
                                &withDate);
    }
    if (result == 0)
        result = ExecuteRequest(doomed + "DELETE FROM moz_bookmarks WHERE id IN doomed", &values);
    // Runs after the DELETE, so that the numbering covers only the children that remain.
    for (const std::int32_t parent : Numbers(parents)) {
        if (result == 0)
            result = RenumberChildren(parent);
        if (result == 0)
            result = TouchFolder(parent);
    }
    // Repeats are kept on purpose: if two removed bookmarks shared place 7, it is given -1 twice.
    // RemoveUnusedPlaces has to come after this, because it tests the count of references.
    const std::vector<std::int32_t> placeIds = Numbers(places);
    for (const std::int32_t placeId : placeIds) {
        if (result == 0)
            result = ChangePlaceReferences(placeId, -1);
    }
    if (result == 0)
        result = RemoveUnusedPlaces(placeIds);
    // The high bit is cleared here; callers that report it add it again with WithPlacesHighBit.
    return result & ~kPlacesHighBit;
}

// A folder removed with its content would take the remembered folder along.
bool CFirefoxDBv3::HoldsRememberedFolder(std::int32_t id) {
    const std::int32_t remembered = std::atoi(defaultFolder13_.c_str());
    if (remembered == 0)
        return false;
    // The walk begins with the folder itself, so the remembered folder counts as holding itself.
    const SqlBindValues values{SqlBindValue::Of(id), SqlBindValue::Of(remembered)};
    std::vector<std::string> rows;
    ExecuteRequest("WITH RECURSIVE subtree(id) AS (SELECT ? UNION SELECT b.id FROM moz_bookmarks "
                   "b JOIN subtree s ON b.parent = s.id) SELECT COUNT (*) FROM subtree WHERE id = ?",
                   &values, &rows);
    // Without an answer from the query the folder is taken to hold the remembered one, which keeps
    // it from being removed.
    return rows.empty() || rows.front() != "0";
}

int CFirefoxDBv3::RemoveItem(ISynchronizableItem* item, DWORD option) {
    if (!GetOpenFlag())
        return kNotOpen;
    if (item == nullptr)
        return kMissingArgument;
    // The item belongs to the caller, so its prefix is only taken off for the call and is put back
    // whatever the result.
    RemoveItemIdPrefix(item);
    const int result = RemoveItemIntern(item->GetcId(), item->GetcIdParent(),
                                        static_cast<DWORD>(item->GetcObjectType()), option);
    AddItemIdPrefix(item);
    return result;
}

int CFirefoxDBv3::RemoveItem(std::u16string id, DWORD kind, DWORD option) {
    return RemoveItemIntern(RemoveIdPrefix(id), u"", kind, option);
}

// The kind is checked before the transaction begins, so a wrong kind never waits for the lock. For
// a bookmark the type is part of the condition, and a folder's id passed as a bookmark deletes
// nothing.
int CFirefoxDBv3::RemoveItemIntern(std::u16string id, std::u16string parentId, DWORD kind,
                                   DWORD option) {
    if (kind != tvnItem::kKindFolder && kind != tvnItem::kKindBookmark)
        return kMissingArgument | kPlacesHighBit;
    PlacesTransaction transaction(*this);
    int result = transaction.result();
    if (result != 0)
        return WithPlacesHighBit(result);
    if (kind == tvnItem::kKindFolder)
        result = RemoveItemFolder(id, parentId, option);
    else
        result = RemoveTrees("SELECT id FROM moz_bookmarks WHERE type = 1 AND id = ?",
                             {SqlBindValue::Of(PlacesIdNumber(id))});
    return WithPlacesHighBit(transaction.Finish(result));
}

// Option 1 removes a folder only when it is empty, 2 and 3 remove it with its content, and any
// other value changes nothing and returns 0. Rows 1 and 2 and the top folders are refused under
// every option.
int CFirefoxDBv3::RemoveItemFolder(const std::u16string& id, const std::u16string&,
                                   DWORD option) {
    const std::int32_t number = PlacesIdNumber(id);
    if (id == u"1" || id == u"2" || IsTopFolder(number))
        return kFolderNotRemovable;
    const SqlBindValue key = SqlBindValue::Of(number);
    if (option == 1) {
        int count = 0;
        const int result =
            CountSQLDB(count, "SELECT COUNT (*) FROM moz_bookmarks WHERE parent = ?", key);
        if (result != 0)
            return result;
        if (count > 0)
            return kFolderNotRemovable;
    } else if (option != 2 && option != 3) {
        return 0;
    }
    // Whatever the option, a folder goes with its content: a row whose folder
    // is gone is lost to Firefox.
    return RemoveTrees("SELECT id FROM moz_bookmarks WHERE type = 2 AND id = ?", {key});
}

// Appends the folders that may go to ids and returns the same choice as an SQL condition: folders
// 12 and 15 give " (id = 12) OR (id = 15)". Default folders are left out, and so are folders whose
// children cannot be counted. Filled folders need includeNonEmpty and must not hold the remembered
// folder.
std::string CFirefoxDBv3::GetFolderIdListToDelete(const std::u16string& parentId,
                                                  bool includeNonEmpty,
                                                  std::vector<std::int32_t>& ids) {
    std::set<std::u16string> kept;
    for (const int kind : {kDefaultRoot, kDefaultFavourites, kDefaultMain}) {
        std::u16string id;
        GetDefaultFolder(id, kind);
        // The prefix comes off because candidates are compared as bare row numbers in text form.
        kept.insert(RemoveIdPrefix(id));
    }
    std::string sql = kMenuTree +
                      " SELECT id FROM moz_bookmarks WHERE type = 2 AND parent <> 1 AND parent <> "
                      "0 AND id IN menu";
    SqlBindValues values;
    if (!parentId.empty() && parentId != u"ALL") {
        sql += " AND parent = ?";
        values.push_back(SqlBindValue::Of(PlacesIdNumber(parentId)));
    }
    std::vector<std::string> candidates;
    ExecuteRequest(sql, &values, &candidates);
    std::string condition;
    for (const std::string& candidate : candidates) {
        int count = 0;
        const int result = CountSQLDB(count, "SELECT COUNT (*) FROM moz_bookmarks WHERE parent = ?",
                                      SqlBindValue::Of(std::atoi(candidate.c_str())));
        std::u16string wide;
        Utf8ToWString(candidate, wide);
        if (result != 0 || (count > 0 && !includeNonEmpty) || kept.contains(wide))
            continue;
        if (count > 0 && HoldsRememberedFolder(std::atoi(candidate.c_str())))
            continue;
        ids.push_back(std::atoi(candidate.c_str()));
        if (!condition.empty())
            condition += " OR";
        condition += " (id = " + candidate + ")";
    }
    return condition;
}

// Folders go first, then bookmarks, both limited to the tree below the menu. With a parent given,
// only its direct children are chosen, though a recursive removal takes their content along.
int CFirefoxDBv3::RemoveAllItem(DWORD kindMask, std::u16string parentId) {
    if (!GetOpenFlag())
        return kNotOpen | kPlacesHighBit;
    parentId = RemoveIdPrefix(parentId);
    const bool wholeTree = parentId.empty() || parentId == u"ALL";
    const bool recursive = (kindMask & RemoveRecursive) != 0;
    PlacesTransaction transaction(*this);
    int result = transaction.result();
    if (result != 0)
        return WithPlacesHighBit(result);
    if (kindMask & tvnItem::kKindFolder) {
        std::vector<std::int32_t> ids;
        GetFolderIdListToDelete(parentId, recursive, ids);
        // The list was built before any removal. A folder that held only an empty folder was
        // counted as filled then, so without RemoveRecursive it stays even though its child goes.
        // In a recursive run an id may already have gone with its parent, and RemoveTrees then
        // matches no row.
        for (const std::int32_t id : ids) {
            if (!wholeTree && id == PlacesIdNumber(parentId))
                continue;
            const std::u16string wide = PlacesIdText(id);
            result = RemoveItemFolder(wide, parentId, recursive ? 3 : 1);
            if (result != 0)
                break;
        }
    }
    if (kindMask & tvnItem::kKindBookmark) {
        const int bookmarks =
            wholeTree
                ? RemoveTrees("SELECT id FROM moz_bookmarks WHERE type = 1 AND id IN menu", {})
                : RemoveTrees(
                      "SELECT id FROM moz_bookmarks WHERE type = 1 AND parent = ? AND id IN menu",
                      {SqlBindValue::Of(PlacesIdNumber(parentId))});
        // A failed folder step is not hidden by the bookmarks' success.
        if (result == 0)
            result = bookmarks;
    }
    // Folders and bookmarks share one transaction, so a failure in either rolls back both.
    return WithPlacesHighBit(transaction.Finish(result));
}

int CFirefoxDBv3::RemoveAllFolders(DWORD kindMask) {
    if (!GetOpenFlag())
        return kNotOpen;
    if (kindMask == 0)
        return kMissingArgument;
    PlacesTransaction transaction(*this);
    int result = transaction.result();
    if (result != 0)
        return result;
    ItemList folders;
    // Three columns are enough because the items are filled by column name. Untitled folders yield
    // no item and so are not removed.
    GetSQLList(folders,
               kMenuTree + " SELECT id, parent, title FROM moz_bookmarks WHERE type = 2 and parent "
                           "<> 1 and parent <> 0 AND id IN menu",
               tvnItem::kKindFolder, kDetailFull, {});
    for (ISynchronizableItem* folder : folders) {
        // Counted anew at each turn, not in advance: a folder whose only child folder went earlier
        // in this loop is empty by now and can go too, even without RemoveRecursive.
        int count = 0;
        const std::int32_t id = PlacesIdNumber(folder->GetcId());
        result = CountSQLDB(count, "SELECT COUNT (*) FROM moz_bookmarks WHERE parent = ?",
                            SqlBindValue::Of(id));
        if (result != 0)
            break;
        if (count > 0 && (!(kindMask & RemoveRecursive) || HoldsRememberedFolder(id)))
            continue;
        result = RemoveItemFolder(folder->GetcId(), folder->GetcIdParent(), 3);
        if (result != 0)
            break;
    }
    // Both breaks lead here, so the items are freed after a failure as well.
    FreeList(folders);
    return transaction.Finish(result) & ~kPlacesHighBit;
}

// Empties the menu folder but keeps the folder itself: row 2 is only the parent in the condition
// and never one of the roots.
int CFirefoxDBv3::RemoveMe() {
    int result = Open(0, u"");
    if (result != 0)
        return result;
    {
        // The inner block ends the transaction's life before Close runs, since the object keeps a
        // reference to this source. RemoveTrees is evaluated as the argument of Finish, so the
        // removal is over before the commit or rollback is decided.
        PlacesTransaction transaction(*this);
        result = transaction.result();
        if (result == 0)
            result = transaction.Finish(
                RemoveTrees("SELECT id FROM moz_bookmarks WHERE parent = 2", {}));
    }
    return result + Close();
}

} // namespace tvnDB
