/*
 * Writes bookmarks and folders into a Firefox places database. InsertItem and UpdateItem strip the
 * id prefix from the item, open a transaction, choose the folder or bookmark path by the item's
 * dynamic type and put the prefix back at the end. Both paths settle the parent first, then the
 * position, then the row, then the counters that depend on it. The current schema also gets guids,
 * sync counters, origins and reference counts, so schema_ picks the SQL. Steps return 0 or an
 * error code, and a failed write skips the ones after it.
 */
#include "tessaro/adaptors/browsers/places_db.h"

#include "tessaro/adaptors/browsers/places_internal.h"
#include "tessaro/adaptors/browsers/places_url.h"
#include "tessaro/items/bookmark_item.h"
#include "tessaro/items/folder.h"
#include "tessaro/toolbox/conversions.h"

#include <algorithm>
#include <chrono>

namespace tvnDB {
namespace {



std::int64_t NowSeconds() {
    return std::chrono::duration_cast<std::chrono::seconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}


// Lists a row and everything below it; the caller appends a SELECT on subtree and binds the start
// id first. UNION drops ids already found, so the recursion ends even if parent links form a loop.
const std::string kSubtreeOf =
    "WITH RECURSIVE subtree(id) AS (SELECT ? UNION SELECT b.id FROM moz_bookmarks b "
    "JOIN subtree s ON b.parent = s.id) ";

} // namespace

std::u16string CFirefoxDBv3::NormalizeWebLink(const std::u16string& url) {
    if (!url.empty() && url.front() == u':')
        return u"about:blank";
    if (url.find(u':') == std::u16string::npos)
        return u"http://" + url;
    return url;
}

std::string CFirefoxDBv3::RevertString(const std::string& url) {
    std::string host = url;
    const auto scheme = host.find("://");
    if (scheme != std::string::npos)
        host.erase(0, scheme + 3);
    const auto slash = host.find('/');
    if (slash != std::string::npos)
        host.erase(slash);
    std::reverse(host.begin(), host.end());
    return host + ".";
}

// Call it straight after the INSERT it is meant for: SQLite keeps one such id per connection, and
// the next INSERT into another table replaces it. An UPDATE in between does no harm.
int CFirefoxDBv3::LastInsertRowId(std::int32_t& id) {
    std::vector<std::string> rows;
    const int result = ExecuteRequest("SELECT LAST_INSERT_ROWID()", nullptr, &rows);
    if (result != 0)
        return result;
    if (rows.empty())
        return kSearchNotFound;
    id = std::atoi(rows.front().c_str());
    return 0;
}

// An empty parent, "ROOT" or "1" is the Bookmarks Menu. The parent must be a
// folder of the database: a row under a missing parent is lost to Firefox.
int CFirefoxDBv3::ResolveParent(ISynchronizableItem& item, std::int32_t& parent) {
    std::u16string parentId = RemoveIdPrefix(item.GetcIdParent());
    if (parentId.empty() || parentId == u"ROOT" || parentId == u"1") {
        GetDefaultFolder(parentId, kDefaultRoot);
        parentId = RemoveIdPrefix(parentId);
    }
    item.SetcIdParent(parentId);
    parent = PlacesIdNumber(parentId);
    // Only folders have type 2, so the id of a bookmark is refused just like an id without a row.
    int count = 0;
    const int result = CountSQLDB(
        count, "SELECT COUNT (*) FROM moz_bookmarks WHERE type = 2 AND id = ?",
        SqlBindValue::Of(parent));
    if (result != 0)
        return result;
    return count == 0 ? kMissingArgument : 0;
}

// Callers add 1 to the result to append a row. If the first query yields no row, the count stands
// in for it: three children at 0 to 2 give 3 - 1 = 2, and an empty folder gives -1, so its first
// child lands on 0.
int CFirefoxDBv3::LastPosition(std::int32_t parent, std::int32_t& position) {
    std::vector<std::string> rows;
    const SqlBindValues values{SqlBindValue::Of(parent)};
    ExecuteRequest("SELECT MAX(position) FROM moz_bookmarks WHERE parent = ?", &values, &rows);
    if (!rows.empty()) {
        position = std::atoi(rows.front().c_str());
        return 0;
    }
    int count = 0;
    const int result =
        CountSQLDB(count, "SELECT COUNT (*) FROM moz_bookmarks WHERE parent = ?", values.front());
    if (result != 0)
        return result;
    position = count - 1;
    return 0;
}

// Firefox uploads a folder's child list when its counter moves.
int CFirefoxDBv3::TouchFolder(std::int32_t id) {
    // Other schemas succeed here without a write, so callers need no schema test of their own.
    if (schema_ != PlacesSchema::Current)
        return 0;
    const SqlBindValues values{SqlBindValue::Of64(StoredNow()), SqlBindValue::Of(id)};
    return ExecuteRequest("UPDATE moz_bookmarks SET lastModified = ?, syncChangeCounter = "
                          "syncChangeCounter + 1 WHERE id = ?",
                          &values);
}

// Positions stay 0, 1, 2 … without holes, as Firefox keeps them.
int CFirefoxDBv3::RenumberChildren(std::int32_t parent) {
    // A row's new position is the number of siblings that sort before it, the lower id first on a
    // tie. After the middle child of 0, 1, 2 has left, the row at 2 has one sibling before it and
    // moves to 1.
    const SqlBindValues values{SqlBindValue::Of(parent)};
    return ExecuteRequest(
        "UPDATE moz_bookmarks SET position = (SELECT COUNT (*) FROM moz_bookmarks s WHERE "
        "s.parent = moz_bookmarks.parent AND (s.position < moz_bookmarks.position OR "
        "(s.position = moz_bookmarks.position AND s.id < moz_bookmarks.id))) WHERE parent = ?",
        &values);
}

// foreign_count holds the number of references to an address, and Firefox may expire a row that
// has none. A new or changed fk therefore needs a matching call here, or a bookmarked address
// could vanish with old history.
int CFirefoxDBv3::ChangePlaceReferences(std::int32_t placeId, int delta) {
    if (schema_ != PlacesSchema::Current)
        return 0;
    const SqlBindValues values{SqlBindValue::Of(delta), SqlBindValue::Of(placeId)};
    return ExecuteRequest("UPDATE moz_places SET foreign_count = foreign_count + ? WHERE id = ?",
                          &values);
}

// A row that changes folder goes to the end of its new folder; a folder never
// goes below itself.
int CFirefoxDBv3::MoveToEnd(std::int32_t id, std::int32_t newParent) {
    std::vector<std::string> rows;
    SqlBindValues values{SqlBindValue::Of(id)};
    int result = ExecuteRequest("SELECT parent FROM moz_bookmarks WHERE id = ?", &values, &rows);
    if (result != 0)
        return result;
    if (rows.empty())
        return kMissingArgument;
    const std::int32_t oldParent = std::atoi(rows.front().c_str());
    // A row that stays in its folder keeps its position, and no counter moves.
    if (oldParent == newParent)
        return 0;
    // values now holds the row's id and then the new parent, the order in which the recursive
    // query reads them. The subtree contains its start row, so a folder moved into itself is
    // refused too; for a bookmark it is normally just that one row.
    values.push_back(SqlBindValue::Of(newParent));
    rows.clear();
    result = ExecuteRequest(kSubtreeOf + "SELECT COUNT (*) FROM subtree WHERE id = ?", &values,
                            &rows);
    if (result != 0)
        return result;
    if (!rows.empty() && std::atoi(rows.front().c_str()) > 0)
        return kMissingArgument;
    std::int32_t position = -1;
    result = LastPosition(newParent, position);
    if (result != 0)
        return result;
    const SqlBindValues move{SqlBindValue::Of(newParent), SqlBindValue::Of(position + 1),
                             SqlBindValue::Of(id)};
    result = ExecuteRequest("UPDATE moz_bookmarks SET parent = ?, position = ? WHERE id = ?",
                            &move);
    // The row has left, so its old siblings close the gap. The new folder needs no renumbering,
    // because the row was appended at its end.
    if (result == 0)
        result = RenumberChildren(oldParent);
    if (result == 0)
        result = TouchFolder(oldParent);
    if (result == 0)
        result = TouchFolder(newParent);
    return result;
}

// The open and null checks return before the prefix is stripped. After that, success and failure
// both run through AddItemIdPrefix, so the caller gets the item back in prefixed form either way.
int CFirefoxDBv3::InsertItem(ISynchronizableItem* item) {
    if (!GetOpenFlag())
        return kNotOpen | kPlacesHighBit;
    if (item == nullptr)
        return kMissingArgument | kPlacesHighBit;
    RemoveItemIdPrefix(item);
    int result = kNotDone;
    PlacesTransaction transaction(*this);
    result = transaction.result();
    if (result == 0) {
        if (auto* folder = dynamic_cast<tvnItem::CFolder*>(item))
            result = InsertFolderDB(folder);
        else if (auto* bookmark = dynamic_cast<tvnItem::CBookMarkItem*>(item))
            result = InsertBookMarkDB(bookmark);
        else
            result = kNotDone;
        // Finish is told how the writes went, and its answer, not theirs, goes back to the caller.
        result = transaction.Finish(result);
    }
    AddItemIdPrefix(item);
    return WithPlacesHighBit(result);
}

int CFirefoxDBv3::InsertFolderDB(tvnItem::CFolder* folder) {
    if (folder == nullptr)
        return kMissingArgument;
    if (!GetOpenFlag())
        return kNotOpen;
    std::int32_t parent = 0;
    int result = ResolveParent(*folder, parent);
    std::int32_t position = -1;
    if (result == 0)
        result = LastPosition(parent, position);
    if (result != 0)
        return result;
    // The title falls back on the id the item came with, and on fixed text only when that is empty
    // too. This must happen before the title is bound below.
    if (folder->GetcNom().empty())
        folder->SetcNom(folder->GetcId().empty() ? u"Unknown Folder" : folder->GetcId());
    const std::int64_t now = StoredNow();
    SqlBindValues values{SqlBindValue::Of(parent), SqlBindValue::Of(position + 1),
                         SqlBindValue::Of(PlacesUtf8(folder->GetcNom())), SqlBindValue::Of64(now),
                         SqlBindValue::Of64(now)};
    std::string sql =
        "INSERT INTO moz_bookmarks (id, type, fk, parent, position, title, keyword_id, "
        "folder_type, dateAdded, lastModified) VALUES ( NULL, 2, NULL, ?, ?, ?, NULL, NULL, ?, ?)";
    // The guid is bound last because its placeholder follows the two dates.
    if (schema_ == PlacesSchema::Current) {
        sql = "INSERT INTO moz_bookmarks (id, type, fk, parent, position, title, keyword_id, "
              "folder_type, dateAdded, lastModified, guid, syncStatus, syncChangeCounter) VALUES "
              "( NULL, 2, NULL, ?, ?, ?, NULL, NULL, ?, ?, ?, 1, 1)";
        values.push_back(SqlBindValue::Of(NewPlacesGuid()));
    }
    folder->SetcDateModif(Time64Value(std::int64_t{-1}));
    result = ExecuteRequest(sql, &values);
    std::int32_t id = 0;
    if (result == 0)
        result = LastInsertRowId(id);
    if (result == 0)
        result = TouchFolder(parent);
    if (result != 0)
        return result;
    const std::u16string text = PlacesIdText(id);
    folder->SetcId(text);
    return FinalizeItemFolder(folder, kDetailFull);
}

// Adds an address row without looking for an existing one; GetWebLinkPlaceID does that first. On
// the current schema the origin is settled before the address because the row stores origin_id.
// The address is then the last INSERT, so LastInsertRowId still finds it.
int CFirefoxDBv3::InsertPlace(const std::string& url, const std::string& title) {
    if (schema_ != PlacesSchema::Current) {
        const SqlBindValues values{SqlBindValue::Of(url), SqlBindValue::Of(title),
                                   SqlBindValue::Of(RevertString(url))};
        return ExecuteRequest("INSERT INTO moz_places (id, url, title, rev_host, visit_count, "
                              "hidden, typed, favicon_id, frecency) VALUES ( NULL, ?, ?, ?, 0, 0, "
                              "0, NULL, -1)",
                              &values);
    }
    SqlBindValue origin;
    int result = FindOrigin(url, origin);
    if (result != 0)
        return result;
    // Frecency -1 with the recalculation marks asks Firefox to rank the
    // address itself.
    const SqlBindValues values{SqlBindValue::Of(url),
                               SqlBindValue::Of(title),
                               SqlBindValue::Of(RevertString(url)),
                               SqlBindValue::Of(NewPlacesGuid()),
                               SqlBindValue::Of64(PlacesUrlHash(url)),
                               origin};
    return ExecuteRequest(
        "INSERT INTO moz_places (id, url, title, rev_host, visit_count, hidden, typed, frecency, "
        "guid, url_hash, foreign_count, origin_id, recalc_frecency, recalc_alt_frecency) VALUES "
        "( NULL, ?, ?, ?, 0, 0, 0, -1, ?, ?, 0, ?, 1, 1)",
        &values);
}

// Finds the origin row of the URL or adds one, so addresses of one site share it. On an error, or
// for a URL with no prefix, originId is left as a default-constructed SqlBindValue.
int CFirefoxDBv3::FindOrigin(const std::string& url, SqlBindValue& originId) {
    const PlacesOrigin origin = OriginOf(url);
    originId = SqlBindValue{};
    if (origin.prefix.empty())
        return 0;
    const SqlBindValues key{SqlBindValue::Of(origin.prefix), SqlBindValue::Of(origin.host)};
    std::vector<std::string> rows;
    int result =
        ExecuteRequest("SELECT id FROM moz_origins WHERE prefix = ? AND host = ?", &key, &rows);
    if (result == 0 && rows.empty()) {
        result = ExecuteRequest("INSERT INTO moz_origins (prefix, host, frecency, recalc_frecency, "
                                "recalc_alt_frecency) VALUES (?, ?, -1, 1, 1)",
                                &key);
        std::int32_t id = 0;
        if (result == 0)
            result = LastInsertRowId(id);
        // The new id joins rows so that a found and an added origin end in the same read below;
        // after an error the 0 pushed here is not used.
        rows.push_back(std::to_string(id));
    }
    if (result == 0)
        originId = SqlBindValue::Of(std::atoi(rows.front().c_str()));
    return result;
}

// The normalized link goes back on the bookmark first, so the item and the database hold the same
// spelling. A known address is reused as it stands, and several bookmarks may share its row; the
// bookmark's name is used only for a new one.
int CFirefoxDBv3::GetWebLinkPlaceID(tvnItem::CBookMarkItem* bookmark, std::int32_t& placeId) {
    bookmark->SetcWebLink(NormalizeWebLink(bookmark->GetcWebLink()));
    const std::string url = PlacesUtf8(bookmark->GetcWebLink());
    std::vector<std::string> rows;
    const SqlBindValues values{SqlBindValue::Of(url)};
    int result = ExecuteRequest("SELECT id FROM moz_places WHERE url = ?", &values, &rows);
    // The high bit is cleared so that the inner steps work with plain codes; InsertItem and
    // UpdateItem apply WithPlacesHighBit at the end.
    if (result != 0)
        return result & ~kPlacesHighBit;
    if (!rows.empty()) {
        placeId = std::atoi(rows.front().c_str());
        return 0;
    }
    result = InsertPlace(url, PlacesUtf8(bookmark->GetcName()));
    if (result != 0)
        return result & ~kPlacesHighBit;
    return LastInsertRowId(placeId) == 0 ? 0 : kSearchNotFound;
}

int CFirefoxDBv3::InsertBookMarkDB(tvnItem::CBookMarkItem* bookmark) {
    if (bookmark == nullptr)
        return kMissingArgument;
    if (!GetOpenFlag())
        return kNotOpen;
    std::int32_t parent = 0;
    int result = ResolveParent(*bookmark, parent);
    std::int32_t position = -1;
    if (result == 0)
        result = LastPosition(parent, position);
    if (result != 0)
        return result;
    if (bookmark->GetcName().empty())
        bookmark->SetcName(bookmark->GetcId().empty() ? u"Uknown bookmark" : bookmark->GetcId());
    std::int32_t placeId = 0;
    // The address row must exist before the bookmark, because fk stores its id.
    result = GetWebLinkPlaceID(bookmark, placeId);
    if (result != 0)
        return result;
    // A date of 0 counts as unset and becomes the current time. Otherwise the bookmark's own date
    // is stored, as dateAdded and lastModified alike.
    if (bookmark->GetcDateModif().Get() == 0)
        bookmark->SetcDateModif(Time64Value(NowSeconds()));
    const std::int64_t date = ToStoredTime(bookmark->GetcDateModif().Get());
    SqlBindValues values{SqlBindValue::Of(placeId), SqlBindValue::Of(parent),
                         SqlBindValue::Of(position + 1),
                         SqlBindValue::Of(PlacesUtf8(bookmark->GetcName())), SqlBindValue::Of64(date),
                         SqlBindValue::Of64(date)};
    std::string sql =
        "INSERT INTO moz_bookmarks (id, type, fk, parent, position, title, keyword_id, "
        "folder_type, dateAdded, lastModified) VALUES ( NULL, 1 ,?, ?, ?, ?, NULL, NULL, ?, ?)";
    if (schema_ == PlacesSchema::Current) {
        sql = "INSERT INTO moz_bookmarks (id, type, fk, parent, position, title, keyword_id, "
              "folder_type, dateAdded, lastModified, guid, syncStatus, syncChangeCounter) VALUES "
              "( NULL, 1 ,?, ?, ?, ?, NULL, NULL, ?, ?, ?, 1, 1)";
        values.push_back(SqlBindValue::Of(NewPlacesGuid()));
    }
    result = ExecuteRequest(sql, &values);
    std::int32_t id = 0;
    if (result == 0)
        result = LastInsertRowId(id);
    // Counted once the bookmark row is in, whether the address row is new or reused; a new one
    // goes from 0 to 1.
    if (result == 0)
        result = ChangePlaceReferences(placeId, 1);
    if (result == 0)
        result = TouchFolder(parent);
    if (result != 0)
        return result;
    // Reached only when the writes above have worked, so a failed insert does not give the item a
    // new id or state.
    bookmark->SetcMoved(0);
    bookmark->SetcState(1);
    const std::u16string text = PlacesIdText(id);
    bookmark->SetcId(text);
    return 0;
}

// Writes the item over the row targetId and gives the item that id. Option 2 returns 0 without
// touching the item or the database. A folder aimed at "1" goes to MakeRootFolder and is finalized
// with no UPDATE here. An empty target, a bookmark aimed at "1" or another item type ends in
// kMissingArgument.
int CFirefoxDBv3::UpdateItem(ISynchronizableItem* item, std::u16string targetId, DWORD option) {
    if (!GetOpenFlag())
        return kNotOpen | kPlacesHighBit;
    if (option == 2)
        return 0;
    if (item == nullptr)
        return kMissingArgument | kPlacesHighBit;
    RemoveItemIdPrefix(item);
    targetId = RemoveIdPrefix(targetId);
    auto* folder = dynamic_cast<tvnItem::CFolder*>(item);
    auto* bookmark = dynamic_cast<tvnItem::CBookMarkItem*>(item);
    int result = kMissingArgument;
    if (targetId == u"1" && folder != nullptr) {
        MakeRootFolder(*folder);
        result = FinalizeItemFolder(folder, static_cast<int>(option));
    } else if (!targetId.empty() && targetId != u"1" && (folder != nullptr || bookmark != nullptr)) {
        item->SetcId(targetId);
        PlacesTransaction transaction(*this);
        result = transaction.result();
        if (result == 0) {
            result = folder != nullptr ? UpdateFolderDB(folder) : UpdateBookMarkDB(bookmark);
            result = transaction.Finish(result);
        }
    }
    AddItemIdPrefix(item);
    return WithPlacesHighBit(result);
}

// The folders directly under the places root are Firefox's own: they keep
// their place and title.
bool CFirefoxDBv3::IsTopFolder(std::int32_t id) {
    std::vector<std::string> rows;
    const SqlBindValues values{SqlBindValue::Of(id)};
    ExecuteRequest("SELECT parent FROM moz_bookmarks WHERE id = ?", &values, &rows);
    // Ids 1 and 2 count whatever the query says; others count when their parent is 0 or 1. An id
    // without a row gives false, and MoveToEnd refuses it later.
    if (id == 1 || id == 2)
        return true;
    return !rows.empty() && (rows.front() == "0" || rows.front() == "1");
}

int CFirefoxDBv3::UpdateFolderDB(tvnItem::CFolder* folder) {
    if (folder == nullptr)
        return kMissingArgument;
    if (!GetOpenFlag())
        return kNotOpen;
    const std::int32_t id = PlacesIdNumber(folder->GetcId());
    folder->SetcDateModif(Time64Value(std::int64_t{-1}));
    // A top folder is finalized without an UPDATE, so the call can succeed although a new title or
    // parent was not stored.
    if (IsTopFolder(id))
        return FinalizeItemFolder(folder, kDetailFull);
    std::int32_t parent = 0;
    int result = ResolveParent(*folder, parent);
    // MoveToEnd compares the stored parent with the new one, so it must run before the UPDATE
    // below writes parent. Otherwise it would see no move and leave the position and both folders'
    // counters alone.
    if (result == 0)
        result = MoveToEnd(id, parent);
    if (result != 0)
        return result;
    if (folder->GetcNom().empty())
        folder->SetcNom(folder->GetcId().empty() ? u"Unknown Folder" : folder->GetcId());
    std::string sql = "UPDATE moz_bookmarks SET parent = ?, title = ?, lastModified = ? WHERE id = ?";
    if (schema_ == PlacesSchema::Current)
        sql = "UPDATE moz_bookmarks SET parent = ?, title = ?, lastModified = ?, "
              "syncChangeCounter = syncChangeCounter + 1 WHERE id = ?";
    const SqlBindValues values{SqlBindValue::Of(parent), SqlBindValue::Of(PlacesUtf8(folder->GetcNom())),
                               SqlBindValue::Of64(StoredNow()), SqlBindValue::Of(id)};
    result = ExecuteRequest(sql, &values);
    if (result != 0)
        return result;
    return FinalizeItemFolder(folder, kDetailFull);
}

int CFirefoxDBv3::UpdateBookMarkDB(tvnItem::CBookMarkItem* bookmark) {
    if (bookmark == nullptr)
        return kMissingArgument;
    if (!GetOpenFlag())
        return kNotOpen;
    const std::int32_t id = PlacesIdNumber(bookmark->GetcId());
    std::vector<std::string> rows;
    const SqlBindValues key{SqlBindValue::Of(id)};
    // Asking for type 1 makes sure that the id belongs to a bookmark. The old fk is read now
    // because it is overwritten further down, while its reference still has to be given back.
    int result = ExecuteRequest("SELECT fk FROM moz_bookmarks WHERE type = 1 AND id = ?", &key,
                                &rows);
    if (result != 0)
        return result;
    if (rows.empty())
        return kMissingArgument;
    const std::int32_t oldPlace = std::atoi(rows.front().c_str());
    std::int32_t parent = 0;
    result = ResolveParent(*bookmark, parent);
    if (result == 0)
        result = MoveToEnd(id, parent);
    if (result != 0)
        return result;
    if (bookmark->GetcName().empty())
        bookmark->SetcName(bookmark->GetcId());
    std::int32_t placeId = 0;
    result = GetWebLinkPlaceID(bookmark, placeId);
    if (result != 0)
        return result;
    const SqlBindValues place{SqlBindValue::Of(placeId), SqlBindValue::Of(id)};
    result = ExecuteRequest("UPDATE moz_bookmarks SET fk = ? WHERE id = ?", &place);
    // References move only with the address: from place 7 to place 9, row 7 loses one and row 9
    // gains one.
    if (result == 0 && placeId != oldPlace)
        result = ChangePlaceReferences(oldPlace, -1);
    if (result == 0 && placeId != oldPlace)
        result = ChangePlaceReferences(placeId, 1);
    if (result != 0)
        return result;
    if (bookmark->GetcDateModif().Get() == 0)
        bookmark->SetcDateModif(Time64Value(NowSeconds()));
    std::string sql = "UPDATE moz_bookmarks SET parent = ?, title = ?, lastModified = ? WHERE id = ?";
    if (schema_ == PlacesSchema::Current)
        sql = "UPDATE moz_bookmarks SET parent = ?, title = ?, lastModified = ?, "
              "syncChangeCounter = syncChangeCounter + 1 WHERE id = ?";
    const SqlBindValues values{SqlBindValue::Of(parent),
                               SqlBindValue::Of(PlacesUtf8(bookmark->GetcName())),
                               SqlBindValue::Of64(ToStoredTime(bookmark->GetcDateModif().Get())),
                               SqlBindValue::Of(id)};
    result = ExecuteRequest(sql, &values);
    if (result != 0)
        return result;
    bookmark->SetcMoved(0);
    bookmark->SetcState(1);
    return 0;
}

// A move is a full update of the item's own row, so the item must carry its title, and a bookmark
// its address and date too: UpdateItem writes them all. An empty title would be replaced by the
// id.
int CFirefoxDBv3::MoveTo(ISynchronizableItem* item, std::u16string newParentId) {
    if (item == nullptr)
        return kMissingArgument;
    if (!GetOpenFlag())
        return kNotOpen;
    item->SetcIdParent(newParentId);
    return UpdateItem(item, item->GetcId(), 1);
}

} // namespace tvnDB
