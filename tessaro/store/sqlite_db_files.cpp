// Files between the store and the file system, file-system folder renames,
// and the address and internet-id lookups.

#include "tessaro/store/sqlite_db.h"
#include "tessaro/store/store_trace.h"

#include "platform/places/places.h"
#include "tessaro/items/contact_item.h"
#include "tessaro/items/file_item.h"
#include "tessaro/store/file_deposit.h"
#include "tessaro/store/sqlite_statement.h"
#include "tessaro/store/store_columns.h"
#include "tessaro/toolbox/conversions.h"
#include "tessaro/toolbox/drive_detection.h"
#include "tessaro/toolbox/trace_log.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/time.h>

#include <deque>
#include <filesystem>
#include <functional>
#include <set>

using namespace tvnItem;
namespace fs = std::filesystem;

namespace tvnDB {

namespace {


// What the row keeps of a file, in one look at it: the creation time where the
// file system keeps one, else the time of its last status change.
struct FileFacts {
    mode_t mode = 0;
    std::uint64_t size = 0;
    std::int64_t written = 0;
    std::int64_t accessed = 0;
    std::int64_t created = 0;
};

// Uses statx because plain stat reports no creation time. Links are followed, so the facts are
// those of the file a link points to. On failure facts is left as it was.
bool LookAt(const std::filesystem::path& file, FileFacts& facts) {
    struct statx status {};
    if (::statx(AT_FDCWD, file.c_str(), 0, STATX_BASIC_STATS | STATX_BTIME, &status) != 0)
        return false;
    facts.mode = status.stx_mode;
    facts.size = status.stx_size;
    facts.written = status.stx_mtime.tv_sec;
    facts.accessed = status.stx_atime.tv_sec;
    // The kernel sets STATX_BTIME in stx_mask only when it filled in stx_btime, so the bit has to
    // be tested before that field is read.
    facts.created = (status.stx_mask & STATX_BTIME) != 0 ? status.stx_btime.tv_sec
                                                         : status.stx_ctime.tv_sec;
    return true;
}

} // namespace

// Places the blob in the deposit first and writes the row that names it afterwards, so a failed
// copy leaves no row pointing at nothing. The opposite case, a blob without a row, is cleaned up
// at the end. A missing path and one that is no regular file, such as a folder, both end as
// StoreNotFound.
int CSQLLiteDB_v40::InsertFromFileSystem(const std::u16string& id, const std::u16string& parentId,
                                         const std::u16string& name, DWORD state,
                                         Time64Value modified, const std::u16string& path,
                                         IProgress* progress) {
    if (!isOpen() || !deposit_)
        return Failed(StoreNotOpen);
    FileFacts status;
    const std::filesystem::path onDisk = platform::ToLinuxPath(path);
    if (!LookAt(onDisk, status) || !S_ISREG(status.mode)) {
        TraceWriteA(traceSteps,
                    "CSQLLiteDB_v40::InsertFromFileSystem hfind == INVALID_HANDLE_VALUE");
        return Failed(StoreNotFound);
    }
    // Windows attributes: read-only when nobody may write.
    const int attributes = (status.mode & 0222) == 0 ? 1 : 0x20;
    // A time of 0 means the caller has none to give, and the file's own modification time is used.
    if (modified.Get() == 0)
        modified = Time64Value(status.written);
    IProgress* previous = deposit_->GetProgress();
    if (progress)
        deposit_->SetProgress(progress);
    std::string ticket;
    // Taken before the blob is placed, so that a failed row removes only what was placed from here
    // on; blobs placed earlier in the same transaction stay, since their rows still name them.
    const std::size_t placedMark = uncommittedBlobs_.size();
    const int put =
        PlaceBlob([&](std::string& placed) { return deposit_->PutFile(path, placed); }, ticket);
    // Put back before the result is looked at: an early return would otherwise leave the deposit
    // holding the progress object of this call.
    deposit_->SetProgress(previous);
    if (put != 0)
        return Failed(put);
    // Unsigned values keep their 64 bits as the signed integer of the same bits.
    const auto bits = [](std::uint64_t value) {
        // For example 2^64 - 1 is stored as -1, and casting that back to unsigned gives 2^64 - 1
        // again.
        return RowValue::Integer(static_cast<std::int64_t>(value));
    };
    // The ten values are matched to the columns by position, so their order has to follow
    // columns::file. Creation and access time go in as 32-bit numbers, while size and modification
    // time keep 64 bits.
    const int written = WriteRow(
        std::string("inSERT inTO tblFile (") + columns::file + ") VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?,?)",
        {Encode(id), RowValue::Integer(static_cast<int>(state)),
         bits(static_cast<std::uint64_t>(modified.Get())), Encode(parentId),
         RowValue::Integer(attributes), bits(status.size),
         RowValue::Integer(static_cast<std::int32_t>(status.created)),
         RowValue::Integer(static_cast<std::int32_t>(status.accessed)), Encode(name),
         Encode(ticket)});
    // A row that was not written names no blob.
    if (written != 0)
        RemoveBlobsPlacedSince(placedMark);
    return written;
}

// Reads the ticket from the row, lets the deposit copy that blob to path and then sets the file
// times. Both times are needed, because utimes sets them as a pair: if either is 0, the copy still
// counts as done and keeps the times it got while being written.
int CSQLLiteDB_v40::CopyToFileSystem(const std::u16string& id, const std::u16string& path,
                                     std::uint64_t, Time64Value, Time64Value written,
                                     Time64Value accessed) {
    if (!isOpen() || !deposit_)
        return Failed(StoreNotOpen);
    Statement statement(*this, "SELECT cData  FROM tblFile WHERE id = ?");
    int result = statement.Bind({Encode(id)});
    if (result == SQLITE_OK)
        result = statement.Step();
    if (result != SQLITE_ROW)
        return Failed(result);
    // The deposit reads only tickets of its own shape, so a row cannot make
    // it read outside its folder.
    result = deposit_->GetFile(decode_A(BlobText(statement.get(), 0)), path);
    if (result != 0 || written.Get() == 0 || accessed.Get() == 0)
        return Failed(result);
    // utimes expects the access time first and the modification time second. The microseconds are
    // 0 because the values are whole seconds.
    const struct timeval times[2] = {{static_cast<time_t>(accessed.Get()), 0},
                                     {static_cast<time_t>(written.Get()), 0}};
    ::utimes(platform::ToLinuxPath(path).c_str(), times);
    return 0;
}

// Finds the row by storedId and writes the id held by the item, so the same statement can give a
// row a new id; TransferItem relies on this. The column cData is not in the list, so the row keeps
// naming its blob.
int CSQLLiteDB_v40::UpdateFileItem(CSuperItem* wrapper, const std::u16string& storedId) {
    auto* file = wrapper ? dynamic_cast<CFileItem*>(wrapper->GetItem()) : nullptr;
    if (!file)
        return Failed(StoreBadArgument);
    // The numbers go in as quoted numbers, so these columns then hold text;
    // the readers take text numbers back as numbers.
    const auto quoted = [](const std::string& number) { return RowValue::QuotedNumber(number); };
    return WriteRow(
        "UPDATE tblFile SET id = ?, state = ?, dateModif = ?, idParent = ?, cFlagSecu = ?, "
        "cSize = ?, cDateCreat = ?, cDateAcces = ?, cName = ? WHERE id = ?",
        {Encode(file->GetcId()), quoted(Encode_A(static_cast<int>(file->GetcState()))),
         quoted(Encode_A(static_cast<std::uint64_t>(file->GetcDateModif().Get()))),
         Encode(file->GetcIdParent()), quoted(Encode_A(file->GetcFlagSecu())),
         quoted(Encode_A(static_cast<std::uint64_t>(file->GetcSize()))),
         quoted(Encode_A(static_cast<std::int32_t>(file->GetcDateCreat().Get()))),
         quoted(Encode_A(static_cast<std::int32_t>(file->GetcDateAcces().Get()))),
         Encode(file->GetcName()), Encode(storedId)});
}

namespace {

constexpr int bigFileOnFat = 0x1005A;

// A name from the store that stays a name: a separator or a dot folder would
// make the target path leave the target folder.
bool IsPlainFileName(const std::u16string& name) {
    // Both separators are refused, because TransferItem joins folder and name with a backslash
    // while Linux splits paths at a slash. So a.txt passes, while a/b, ..\a and an empty name do
    // not.
    return !name.empty() && name != u"." && name != u".." &&
           name.find_first_of(u"\\/") == std::u16string::npos;
}

// Compares the normalised paths without looking at the disk. With the folder /a/b, the path /a/b/f
// gives f and is inside; /a/b/../c gives ../c and /a/bc gives ../bc, so both are outside. A plain
// comparison of prefixes would take /a/bc for a path inside.
bool IsInsideFolder(const std::u16string& path, const std::u16string& folder) {
    const fs::path inside = platform::ToLinuxPath(path).lexically_normal();
    const fs::path root = platform::ToLinuxPath(folder).lexically_normal();
    const auto relative = inside.lexically_relative(root);
    return !relative.empty() && *relative.begin() != "..";
}

} // namespace

// Handles a file going to a folder tree itself and leaves every other pairing to the base class.
// The blob is copied to its new path, the target is asked what it now holds there, and the row is
// updated with the answer. Until that last step the row is still stored under oldId, which is why
// the old id is kept apart from the item.
int CSQLLiteDB_v40::TransferItem(CSuperItem* item, CDB* target, DWORD word, int transferType) {
    if (!item || !target || item->GetKind() != kKindFile || target->kind != kSourceKindFolderTree)
        return CDB::TransferItem(item, target, word, transferType);
    if (!isOpen())
        return Failed(StoreNotOpen);
    auto* file = dynamic_cast<CFileItem*>(item->GetItem());
    const std::u16string oldId = file->GetcId();
    const std::u16string folder = file->GetcIdParent();
    // True from 4294967296 bytes on; one byte less still fits in 32 bits. The check comes before
    // the old copy is removed, so a refused transfer leaves that copy in place. For a folder such
    // as E:\data the drive asked about is E:, and if its file system cannot be determined the
    // transfer goes on.
    if ((file->GetcSize() >> 32) != 0) {
        const std::u16string drive =
            folder.size() >= 2 && folder[1] == u':' ? folder.substr(0, 2) : folder;
        std::u16string fileSystem;
        if (GetUsbFileSystem(drive, fileSystem) == 0 && HoldsNoFileOfFourGibibytes(fileSystem))
            return Failed(bigFileOnFat);
    }
    if (!IsPlainFileName(file->GetcName()))
        return Failed(StoreBadArgument);
    // The old copy goes only when it lies in the target folder: an id read
    // from the store names no file to delete elsewhere.
    std::error_code error;
    // With the error_code overload a missing old copy neither throws nor stops the transfer.
    if (IsInsideFolder(oldId, folder))
        fs::remove(platform::ToLinuxPath(oldId), error);
    const std::u16string newPath = folder + u"\\" + file->GetcName();
    TraceWrite(traceSteps, u"CSQLLiteDB_v40::TransferItem <%s>", newPath);
    // From here on the item carries the new path while its row does not, so the lookups below have
    // to use oldId.
    file->SetcId(newPath);
    // The copy keeps the stored times: a file restored from the drive keeps its
    // modification time instead of taking the time of the copy.
    Time64Value storedWrite;
    Time64Value storedAccess;
    CSuperItem row(kKindFile);
    row.SetcId(oldId);
    int stored = 0;
    if (SearchItem(&row, &stored, tvnDB::kDetailIdentity) == 0 && stored == kSearchFound) {
        const auto* kept = dynamic_cast<const CFileItem*>(row.GetItem());
        storedWrite = kept->GetcDateModif();
        // CopyToFileSystem sets no time at all when one of the two is 0, so a missing access time
        // is replaced by the modification time to keep the latter from being lost.
        storedAccess = kept->GetcDateAcces().Get() != 0 ? kept->GetcDateAcces() : storedWrite;
    }
    int result = CopyToFileSystem(oldId, newPath, file->GetcSize(), Time64Value(), storedWrite,
                                  storedAccess);
    if (result != 0)
        return result;
    CSuperItem written(kKindFile);
    int state = 0;
    // Reading the file back shows that it arrived and gives the times the file system really kept,
    // which may be coarser than those asked for. A search can succeed without finding anything, so
    // both the result and the state are checked.
    result = target->SearchItem(newPath, &written, &state, 3);
    if (result != 0)
        return Failed(result);
    if (state != kSearchFound)
        return Failed(StoreNotFound);
    const auto* found = dynamic_cast<const CFileItem*>(written.GetItem());
    file->SetcDateModif(found->GetcDateModif());
    file->SetcDateCreat(found->GetcDateCreat());
    file->SetcDateAcces(found->GetcDateAcces());
    file->SetcState(1);
    return UpdateFileItem(item, oldId);
}

// Ids below a folder can contain its path, so renaming it also changes the ids of what it holds.
// The items are collected before the first update, because the lists are read by parent id and
// that id changes with the renaming.
int CSQLLiteDB_v40::UpdateFileSystemId(const std::u16string& oldId, const std::u16string& newId) {
    if (!isOpen())
        return Failed(StoreNotOpen);
    // Everything below the folder, as stored before the renaming; walked
    // with a queue of its own, since a tree can be deeper than the stack.
    SuperItemList below;
    std::set<std::u16string> visited;
    std::deque<std::u16string> parents{oldId};
    while (!parents.empty()) {
        const std::u16string parent = std::move(parents.front());
        parents.pop_front();
        // A folder met a second time is skipped; rows that name each other as parent would
        // otherwise keep the walk going forever.
        if (!visited.insert(parent).second)
            continue;
        SuperItemList level;
        GetFolderList(level, parent, 3);
        GetFileList(level, parent, 3);
        GetBookMarkList(level, parent, 3);
        for (const CSuperItem& item : level) {
            below.push_back(item);
            if (item.GetKind() == kKindFolder)
                parents.push_back(item.GetId());
        }
    }
    // A folder's id stands in its own row and as the parent id in three tables, so four updates
    // belong together. The new id comes first in the parameters, matching SET before WHERE. The
    // first failure ends the loop and is handed back.
    const auto renameFolder = [&](const std::string& to, const std::string& from) {
        const std::vector<std::string> parameters{to, from};
        int result = 0;
        for (const char* statement : {"UPDATE tblFolder SET id = ? WHERE id = ?",
                                      "UPDATE tblFolder SET idparent = ? WHERE idparent = ?",
                                      "UPDATE tblFile SET idparent = ? WHERE idparent = ?",
                                      "UPDATE tblBookmark SET idparent = ? WHERE idparent = ?"}) {
            TraceWriteA(traceSteps, "CSQLLiteDB_v40::UpdateFileSystemId Update action <%s>",
                        statement);
            result = ExecuteRequest(statement, &parameters);
            if (result != 0)
                break;
        }
        return result;
    };
    const auto renameBelow = [&](const CSuperItem& item) {
        const std::u16string itemId = item.GetId();
        // An item whose id does not contain the old path keeps its id, and that counts as success.
        // Its parent id is changed by renameFolder when the parent's turn comes.
        if (itemId.find(oldId) == std::u16string::npos)
            return 0;
        // With oldId E:\old and newId E:\new, the item E:\old\x.txt loses its first six characters
        // and becomes E:\new\x.txt.
        const std::u16string itemNewId = newId + itemId.substr(std::min(oldId.size(), itemId.size()));
        const std::vector<std::string> parameters{Encode(itemNewId), Encode(itemId)};
        if (item.GetKind() == kKindFolder)
            return renameFolder(parameters[0], parameters[1]);
        if (item.GetKind() == kKindFile)
            return ExecuteRequest("UPDATE tblFile SET id = ? WHERE id = ?", &parameters);
        if (item.GetKind() == kKindBookmark)
            return ExecuteRequest("UPDATE tblBookmark SET id = ? WHERE id = ?", &parameters);
        return 0;
    };
    // Half a renaming would leave children under an id that is gone, and a
    // failed step must not pass for done behind a later one that succeeds.
    return RunInSavepoint([&] {
        int result = renameFolder(Encode(newId), Encode(oldId));
        for (auto item = below.begin(); result == 0 && item != below.end(); ++item)
            result = renameBelow(*item);
        return result;
    });
}

// Takes the contacts whose second address is the one given and returns the first address of the
// first contact with the types EX and SMTP, in that order. When none fits, smtpAddress is left
// unchanged.
int CSQLLiteDB_v40::FindSMTPAddress(const std::u16string& address, std::u16string& smtpAddress) {
    if (!isOpen())
        return Failed(StoreNotOpen);
    SuperItemList contacts;
    GetSQLList(contacts, std::string("SELECT ") + columns::contact + " FROM tblContact WHERE email2 = ?",
               kKindContact, 1, address, u"");
    for (const CSuperItem& each : contacts) {
        const auto* contact = dynamic_cast<const CContactItem*>(each.GetItem());
        if (!contact || contact->GetcEmail2Type() != u"EX" || contact->GetcEmail1Type() != u"SMTP" ||
            contact->GetcEmail1().empty())
            continue;
        smtpAddress = contact->GetcEmail1();
        return 0;
    }
    return Failed(StoreNotFound);
}

// Mails that share an internet id give a single entry. Cancelling is checked after each row has
// been added, so the ids read up to then stay in the set and the result tells that it is
// incomplete.
int CSQLLiteDB_v40::GetInternetIdList(std::set<std::string>& ids) {
    if (!isOpen())
        return Failed(StoreNotOpen);
    ids.clear();
    Statement statement(*this, "SELECT internetid FROM tblMail;");
    const int result = statement.EachRow([&](sqlite3_stmt* row) {
        std::string narrow;
        WStringToString(decode(BlobText(row, 0)), narrow, 0);
        ids.insert(narrow);
        return isInCancelState() ? StoreCancelled : 0;
    });
    return Failed(result);
}

// Going through the set makes the list sorted and free of duplicates. The list is cleared even
// when the store is not open, and after a cancel it holds the ids read so far, so the result has
// to be checked.
int CSQLLiteDB_v40::GetInternetIdList(std::vector<std::u16string>& ids) {
    std::set<std::string> narrow;
    const int result = GetInternetIdList(narrow);
    ids.clear();
    for (const std::string& id : narrow) {
        std::u16string wide;
        StringToWString(id, wide, 0);
        ids.push_back(wide);
    }
    return result;
}

// The stored ids are encoded, so the wanted id is encoded too before the two are compared. A store
// that is not open leaves count untouched.
int CSQLLiteDB_v40::GetInternetIdCount(const std::u16string& id, DWORD& count) {
    if (!isOpen())
        return Failed(StoreNotOpen);
    int counted = 0;
    const int result =
        CountRequest(&counted, "SELECT COUNT (*) FROM tblMail WHERE internetid = ?", Encode(id));
    count = static_cast<DWORD>(counted);
    return Failed(result);
}

} // namespace tvnDB
