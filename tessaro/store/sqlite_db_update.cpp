// Search, update, move and removal of stored items.

#include "tessaro/store/sqlite_db.h"

#include "tessaro/items/attached_item.h"
#include "tessaro/store/file_deposit.h"
#include "tessaro/store/sqlite_statement.h"
#include "tessaro/store/store_columns.h"

#include <exception>

using namespace tvnItem;

namespace tvnDB {

namespace {

// Looks up, rewrites, moves and deletes stored items, choosing the SQLite table and column list
// from the item's kind. Ids are brought to their stored form and encoded before they are compared
// with a column. A full update is a removal followed by an insertion inside one savepoint, while
// attachments and the light update rewrite their row in place. Contents live outside the tables,
// in the deposit, so their tickets have to be read before the rows naming them are deleted or
// overwritten. Unknown kinds yield a null table name, which callers must test before building a
// statement.
const char* TableOf(int kind) {
    switch (kind) {
    case kKindMail: return "tblMail";
    case kKindContact: return "tblContact";
    case kKindFolder: return "tblFolder";
    case kKindAttachment: return "tblAttachments";
    case kKindNotes: return "tblNotes";
    case kKindCalendar: return "tblCalendar";
    case kKindTask: return "tblTask";
    case kKindDest: return "tblTo";
    case kKindFile: return "tblFile";
    case kKindBookmark: return "tblBookMark";
    case kKindDistributionList: return "tblDistributionListList";
    case kKindSms: return "tblSms";
    case kKindPost: return "tblPost";
    default: return nullptr;
    }
}

// Mails and posts share one list because their rows have the same columns. Only files look at
// detail: 1 selects the full list and any other value the light one.
const char* FullColumnsOf(int kind, int detail) {
    switch (kind) {
    case kKindMail:
    case kKindPost: return columns::mail;
    case kKindContact: return columns::contact;
    case kKindFolder: return columns::folder;
    case kKindAttachment: return columns::attachment;
    case kKindNotes: return columns::notes;
    case kKindCalendar: return columns::calendar;
    case kKindTask: return columns::task;
    case kKindDest: return columns::dest;
    case kKindFile: return detail == 1 ? columns::file : columns::fileLight;
    case kKindBookmark: return columns::bookmark;
    case kKindDistributionList: return columns::distributionList;
    case kKindSms: return columns::sms;
    default: return nullptr;
    }
}

// For these two kinds an id is unique only within its owner, so a statement that aims at one row
// must also test idParent.
bool KeyedByParent(int kind) {
    return kind == kKindAttachment || kind == kKindDest;
}

} // namespace

// The outcome comes back in two parts: the return value tells whether the reading worked, and
// state whether a row was found. For a kind without a table or column list the method returns 0
// and sets no state of its own, so state keeps what the base call left there.
int CSQLLiteDB_v40::SearchItem(CSuperItem* item, int* state, int detail) {
    const int checked = CDB::SearchItem(item, state, detail);
    if (checked != 0)
        return Failed(checked);
    try {
        const int kind = item->GetKind();
        const char* table = TableOf(kind);
        const char* columnList = FullColumnsOf(kind, detail);
        if (!table || !columnList)
            return 0;
        const std::u16string id = StoredId(item->GetId());
        const std::u16string parentId = StoredId(item->GetIdParent());
        std::string statement = std::string("SELECT ") + columnList + " FROM " + table +
                                " WHERE id = ?";
        // For an attachment the text ends in "WHERE id = ? AND idParent = ?;" and needs two
        // parameters; for a note it ends in "WHERE id = ?;" and needs one.
        if (KeyedByParent(kind))
            statement += " AND idParent = ?";
        statement += ";";
        SuperItemList found;
        int result = 0;
        // ReadFileRows takes its parameters already encoded, whereas GetSQLList is handed the
        // plain ids, with an empty parent for kinds that are not keyed by it.
        if (kind == kKindFile)
            result = ReadFileRows(found, statement, detail, {Encode(id)});
        else
            result = GetSQLList(found, statement, kind, detail, id,
                                KeyedByParent(kind) ? parentId : u"");
        // A missing row is no error in itself: result is passed on unchanged, so it may be 0 here.
        if (found.empty()) {
            *state = kSearchNotFound;
            return result;
        }
        *item = found.front();
        *state = kSearchFound;
        return result;
    } catch (const std::exception&) {
        return Failed(StoreLibraryThrew);
    }
}

// Runs a query whose columns must all be encoded tickets, and queues the content behind each
// ticket for removal. Call it before the statement that deletes or overwrites the rows, because
// afterwards the tickets can no longer be read.
int CSQLLiteDB_v40::DeleteItemFromDeposit(const std::string& query,
                                          const std::vector<std::string>& parameters) {
    if (!connection_ || !deposit_)
        return Failed(StoreNotOpen);
    Statement statement(*this, query);
    statement.Bind(parameters);
    const int result = statement.EachRow([&](sqlite3_stmt* row) {
        const int columnCount = sqlite3_column_count(row);
        for (int column = 0; column < columnCount; ++column) {
            // An attachment without data is written with an empty ticket, so there is no content
            // to queue for it.
            const std::string ticket = decode_A(BlobText(row, column));
            // The blob goes once the deletion of its row is committed, so a
            // rollback finds every named content still there.
            if (!ticket.empty())
                deposit_->RemoveDataAfterCommit(ticket);
        }
        return 0;
    });
    return Failed(result);
}

// folderMode matters for folders only; every other kind ignores it and goes through RemoveRows
// with its dependent rows.
int CSQLLiteDB_v40::RemoveItem(CSuperItem* item, DWORD folderMode) {
    if (!isOpen())
        return Failed(StoreNotOpen);
    if (!item)
        return Failed(StoreBadArgument);
    const int kind = item->GetKind();
    if (kind == kKindFolder)
        return RemoveFolderDB(item, folderMode);
    const char* table = TableOf(kind);
    if (!table)
        return Failed(ExecuteRequest(""));
    // The item and its dependent rows go together or not at all: a mail
    // must not lose its attachments and stay, nor go and leave them.
    return RunInSavepoint([&] { return RemoveRows(item, table); });
}

// Works in a fixed order: tickets of the item's own content, the item's row, then the rows that
// name it as parent. It relies on RemoveItem's savepoint to undo the first deletions when a later
// one fails.
int CSQLLiteDB_v40::RemoveRows(CSuperItem* item, const char* table) {
    const int kind = item->GetKind();
    const std::string id = Encode(StoredId(item->GetId()));
    const std::string parentId = Encode(StoredId(item->GetIdParent()));
    // The key must hold exactly one value for each question mark: the id alone, or the id and then
    // the parent once the tail adds idParent.
    std::vector<std::string> key{id};
    std::string tail = ";";
    if (KeyedByParent(kind)) {
        tail = " AND idParent = ?;";
        key.push_back(parentId);
    }
    if (kind == kKindAttachment)
        DeleteItemFromDeposit("SELECT data FROM tblAttachments WHERE id=? AND idParent = ?;", key);
    if (kind == kKindFile)
        DeleteItemFromDeposit("SELECT cData FROM tblFile WHERE id=?", key);
    int result = ExecuteRequest(std::string("DELETE FROM ") + table + " WHERE id=?" + tail, &key);
    // Dependent rows are found by their idParent, which holds this item's id, so the list has one
    // value even where key has two.
    const std::vector<std::string> owner{id};
    if (result == 0 && (kind == kKindMail || kind == kKindPost)) {
        // The tickets of the item's attachments are read first, since the next statement deletes
        // the rows that hold them.
        DeleteItemFromDeposit("SELECT data FROM tblAttachments WHERE idParent=?", owner);
        result = ExecuteRequest("DELETE FROM tblAttachments WHERE idParent = ?;", &owner);
    }
    // Posts are left out because InsertPostDB writes no recipients for them.
    if (result == 0 &&
        (kind == kKindMail || kind == kKindDistributionList || kind == kKindSms))
        result = ExecuteRequest("DELETE FROM tblTo WHERE idParent = ?;", &owner);
    return result;
}

// Mode 1 deletes the folder only if the counted tables hold nothing under it, mode 2 deletes the
// folder's row and leaves its children alone, and mode 3 removes the items under it first. Other
// modes change nothing and return 0. UpdateItem depends on mode 2 to replace a folder's row
// without losing what is inside.
int CSQLLiteDB_v40::RemoveFolderDB(CSuperItem* folder, DWORD mode) {
    if (!folder)
        return Failed(StoreBadArgument);
    const std::u16string folderId = StoredId(folder->GetId());
    const std::vector<std::string> key{Encode(folderId)};
    if (mode == 1) {
        // Two mails and one note under the folder give a total of 3, so the folder stays and
        // StoreFolderNotEmpty is reported.
        int total = 0;
        for (const char* table : {"tblMail", "tblPost", "tblSms", "tblAttachments", "tblTo",
                                  "tblNotes", "tblContact", "tblCalendar", "tblTask"}) {
            int count = 0;
            CountRequest(&count,
                         std::string("SELECT count(idParent) FROM ") + table +
                             " WHERE idParent =?;",
                         key[0]);
            total += count;
        }
        if (total != 0)
            return Failed(StoreFolderNotEmpty);
        return ExecuteRequest("DELETE FROM tblFolder WHERE id =?;", &key);
    }
    if (mode != 2 && mode != 3)
        return 0;
    // Emptying the folder and deleting its row form one unit, so a failure in either brings the
    // items back. RemoveAllItem opens its own savepoint within this one.
    return RunInSavepoint([&] {
        int result = mode == 3 ? RemoveAllItem(kEveryStoredKind, folderId) : 0;
        if (result == 0)
            result = ExecuteRequest("DELETE FROM tblFolder WHERE id = ?;", &key);
        return result;
    });
}

// Rewrites only the id, state, stamp and parent of an existing row. Bodies, names, recipients and
// attachments stay as stored, so the item need not be fully loaded. storedId is the id the row has
// now, and the item carries the id it is to have.
int CSQLLiteDB_v40::UpdateItem_ExtraLight(CSuperItem* item, const std::u16string& storedId) {
    if (!isOpen())
        return Failed(StoreNotOpen);
    if (!item)
        return Failed(StoreBadArgument);
    const char* table = TableOf(item->GetKind());
    if (!table)
        return Failed(StoreUnknownKind);
    Time64Value modified;
    item->GetcDateModif(modified);
    DWORD state = 0;
    item->GetcState(state);
    const std::string parentId = Encode(StoredId(item->GetIdParent()));
    // The stamp goes in as its unsigned decimal text, as stores keep it here;
    // the readers take such text back to the same 64 bits.
    std::vector<RowValue> values{Encode(StoredId(item->GetId())),
                                 RowValue::Integer(static_cast<int>(state)),
                                 std::to_string(static_cast<std::uint64_t>(modified.Get())),
                                 parentId, Encode(StoredId(storedId))};
    // An attachment row has no stamp: naming the column would fail the
    // statement for every attachment.
    const bool stamped = item->GetKind() != kKindAttachment;
    // Position 2 is the stamp. Without it the values are id, state, parent and old id, in the
    // order of the remaining question marks.
    if (!stamped)
        values.erase(values.begin() + 2);
    std::string statement = std::string("UPDATE ") + table + " SET id = ?, state = ?" +
                            (stamped ? " , dateModif = ?" : "") + ", idParent = ? WHERE id = ?";
    // An attachment or recipient id names a row only together with its
    // owner; matching by id alone would rewrite the rows of other owners.
    if (KeyedByParent(item->GetKind())) {
        statement += " AND idParent = ?";
        // The parent is bound twice, once in SET and once in WHERE, so the row has to be under the
        // item's current parent already.
        values.push_back(parentId);
    }
    return WriteRow(statement, values);
}

// Only attachments are accepted here. The cast yields null for a null item as well as for another
// type, and both give StoreBadArgument. Mode 2 makes insertAttachmentsDB overwrite the existing
// row.
int CSQLLiteDB_v40::UpdateItem(CPyxItem* item) {
    if (!isOpen())
        return Failed(StoreNotOpen);
    auto* attachment = dynamic_cast<CAttachedItem*>(item);
    if (!attachment)
        return Failed(StoreBadArgument);
    return RunInSavepoint([&] { return insertAttachmentsDB(attachment, 2); });
}

// Both ids must arrive encoded, and the new one comes first because it fills SET. The loop stops
// at the first error and leaves it to the caller's savepoint to undo the tables already changed.
int CSQLLiteDB_v40::ReparentChildren(const std::string& newId, const std::string& oldId) {
    const std::vector<std::string> parameters{newId, oldId};
    for (const char* table : {"tblMail", "tblPost", "tblFolder", "tblFile", "tblNotes",
                              "tblBookMark", "tblContact", "tblCalendar", "tblTask",
                              "tblDistributionListList", "tblSms"}) {
        // A table left behind would keep children under an id that is gone.
        const int result = ExecuteRequest(std::string("UPDATE ") + table +
                                              " SET idParent = ? WHERE idParent = ?",
                                          &parameters);
        if (result != 0)
            return result;
    }
    return 0;
}

// storedId names the row to replace, while the item may already carry a new id. Mode 3 takes the
// light path, and any other mode replaces the row and its dependents. The item must then be fully
// loaded, since the insertion writes only what the item carries.
int CSQLLiteDB_v40::UpdateItem(CSuperItem* item, const std::u16string& storedId, DWORD mode) {
    if (!isOpen())
        return Failed(StoreNotOpen);
    if (!item)
        return Failed(StoreBadArgument);
    const std::u16string oldId = StoredId(storedId);
    if (mode == 3)
        return UpdateItem_ExtraLight(item, storedId);
    if (oldId.empty())
        return Failed(StoreBadArgument);
    // Attachments are updated in place, found by their own id and parent; storedId plays no part
    // in finding the row.
    if (item->GetKind() == kKindAttachment)
        return UpdateItem(item->GetItem());
    // Removal and re-insertion stand or fall together: a failed insertion
    // must not leave the item deleted.
    return RunInSavepoint([&] {
        // RemoveItem reads the id from the item, so the old id is lent to it for the removal. The
        // new id is put back before the result is tested, so a failed removal does not leave the
        // old id in the item.
        const std::u16string newId = item->GetId();
        item->SetcId(oldId);
        // Mode 2 keeps a folder's children in their tables; mode 3 would delete them on each
        // change of the folder.
        int result = RemoveItem(item, 2);
        item->SetcId(newId);
        if (result == 0)
            result = InsertItem(item);
        // A folder stored as A and saved as B leaves children whose idParent is still A; they are
        // switched to B here. The ids are compared in stored form, so two spellings of the same
        // stored id count as no change.
        if (result == 0 && item->GetKind() == kKindFolder && StoredId(newId) != oldId)
            result = ReparentChildren(Encode(StoredId(newId)), Encode(oldId));
        return result;
    });
}

// The item passes its own id as the stored one, so the id stays and the parent changes. The parent
// is set on the object first and stays set there even when the update fails.
int CSQLLiteDB_v40::MoveTo(CSuperItem* item, const std::u16string& targetParentId) {
    if (!item)
        return StoreBadArgument;
    item->SetcIdParent(StoredId(targetParentId));
    return UpdateItem(item, item->GetId(), 1);
}

// Deletes folder rows by the type they hold, not the items inside them. The mask must contain at
// least one of the listed bits, because the condition is built from those alone.
int CSQLLiteDB_v40::RemoveAllFolders(DWORD kindMask) {
    if (!isOpen())
        return StoreNotOpen;
    std::string condition;
    for (DWORD bit : {0x2u, 0x4000u, 0x20u, 0x4u, 0x40u, 0x80u, 0x200u, 0x400u}) {
        if ((kindMask & bit) == 0)
            continue;
        // A mask of 0x6 gives "cItemType= 2 OR cItemType= 4 ". The trailing space of each term
        // separates it from the next OR.
        if (!condition.empty())
            condition += "OR ";
        condition += "cItemType= " + std::to_string(bit) + " ";
    }
    return ExecuteRequest("DELETE FROM tblFolder WHERE " + condition);
}

int CSQLLiteDB_v40::RemoveAllItem(DWORD kindMask, const std::u16string& parentId) {
    if (!isOpen())
        return Failed(StoreNotOpen);
    const std::u16string parent = StoredId(parentId);
    // An empty parent or "ALL" drops the filter, and every row of the tables named by the mask is
    // then affected.
    const bool filtered = !(parent.empty() || parent == u"ALL");
    const std::string filter = filtered ? " WHERE idParent = ?" : "";
    // The filter holds the only question mark, so without it the parameter list must be empty.
    const std::vector<std::string> parameters =
        filtered ? std::vector<std::string>{Encode(parent)} : std::vector<std::string>{};
    // All the rows go or none: a failed statement must neither pass for done
    // behind a later one that succeeds nor leave mails without recipients.
    return RunInSavepoint([&] { return RemoveAllRows(kindMask, filter, parameters); });
}

// The bits of kindMask are the kind values themselves, so one call can clear several tables. Each
// statement contains the filter once, which lets the same parameters serve them all.
int CSQLLiteDB_v40::RemoveAllRows(DWORD kindMask, const std::string& filter,
                                  const std::vector<std::string>& parameters) {
    int result = 0;
    // Both helpers look at the shared result, so after the first failed statement nothing more
    // runs and that first error is what the caller gets.
    const auto run = [&](const std::string& statement) {
        if (result == 0)
            result = ExecuteRequest(statement, &parameters);
    };
    const auto walk = [&](const std::string& query) {
        if (result == 0)
            DeleteItemFromDeposit(query, parameters);
    };
    if (kindMask & kKindMail) {
        // Owners are selected by the filter, so recipients and attachments must go while the mail
        // rows still exist; with the mails deleted first, the subselect would find no ids.
        const std::string owners = "(SELECT id FROM tblMail " + filter + ")";
        run("DELETE FROM tblTo WHERE idParent In " + owners);
        walk("SELECT data FROM tblAttachments WHERE idParent In " + owners);
        run("DELETE FROM tblAttachments WHERE idParent In " + owners);
        run("DELETE FROM tblMail" + filter);
    }
    if (kindMask & kKindPost) {
        const std::string owners = "(SELECT id FROM tblPost " + filter + ")";
        walk("SELECT data FROM tblAttachments WHERE idParent In " + owners);
        run("DELETE FROM tblAttachments WHERE idParent In " + owners);
        run("DELETE FROM tblPost" + filter);
    }
    if (kindMask & kKindFolder)
        run("DELETE FROM tblFolder" + filter);
    if (kindMask & kKindFile) {
        walk("SELECT cData FROM tblFile" + filter);
        run("DELETE FROM tblFile" + filter);
    }
    if (kindMask & kKindCalendar)
        run("DELETE FROM tblCalendar" + filter);
    if (kindMask & kKindContact)
        run("DELETE FROM tblContact" + filter);
    if (kindMask & kKindTask)
        run("DELETE FROM tblTask" + filter);
    if (kindMask & kKindNotes)
        run("DELETE FROM tblNotes" + filter);
    if (kindMask & kKindAttachment) {
        // Contents only; with a parent, only that owner's attachments.
        walk("SELECT data FROM tblAttachments" + filter);
        // The rows keep their names and size, so the owner still lists its attachments after the
        // contents are gone.
        run("UPDATE tblAttachments SET data = '', truesize = '0'" + filter);
    }
    if (kindMask & kKindBookmark)
        run("DELETE FROM tblBookMark" + filter);
    if (kindMask & kKindDistributionList)
        run("DELETE FROM tblDistributionListList" + filter);
    if (kindMask & kKindSms) {
        // As with mails, the recipients go first because they are found through the message rows.
        run("DELETE FROM tblTo WHERE idParent In (SELECT id FROM tblSms " + filter + ")");
        run("DELETE FROM tblSms" + filter);
    }
    return result;
}

} // namespace tvnDB
