// The folder tree's changing operations: creating, replacing, removing and
// moving files, shortcut files and folders, handing files to the own store,
// and the file-time helpers.

#include "tessaro/adaptors/files/file_db.h"

#include "platform/files/replacing_file.h"
#include "platform/places/places.h"
#include "tessaro/adaptors/files/favourite_shortcut.h"
#include "tessaro/adaptors/files/folder_entries.h"
#include "tessaro/app_services/application.h"
#include "tessaro/items/bookmark_item.h"
#include "tessaro/items/file_item.h"
#include "tessaro/items/folder.h"
#include "tessaro/store/sqlite_db.h"
#include "tessaro/toolbox/drive_detection.h"
#include "tessaro/toolbox/file_helpers.h"
#include "tessaro/toolbox/trace_log.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

namespace tvnDB {

using tvnItem::CBookMarkItem;
using tvnItem::CFileItem;
using tvnItem::CFolder;
using tvnItem::CSuperItem;

namespace {

constexpr int traceLevel = 30;
// The shift is done on a 64-bit value because a plain int cannot be shifted by 32. The result is
// 4294967296.
constexpr std::uint64_t kFourGibibytes = std::uint64_t{1} << 32;

bool IsFileKind(int kind) {
    return kind == tvnItem::kKindFile || kind == tvnItem::kKindBookmark;
}

// Gives the drive as its first two characters: a program folder "E:\tools\app" gives "E:". When
// there is an application object its answer is returned as it stands, and the program folder is
// not consulted.
std::u16string ProgramDriveLetter() {
    std::u16string drive;
    if (IApplication* application = GetApplication()) {
        application->GetProgramDrive(drive);
        return drive;
    }
    return platform::ToWindowsPath(platform::ProgramFolder()).substr(0, 2);
}

} // namespace

// Empty data is a valid file of zero bytes, so it returns true with empty content. The content is
// cleared first, so after a false return the caller holds no bytes of an earlier file.
bool FileBytesOf(const CFileItem& file, std::string& content) {
    content.clear();
    if (file.GetcData().empty())
        return true;
    // Decoding never gives more bytes than the escaped text holds; the size field may lie.
    auto buffer = std::make_unique<unsigned char[]>(file.GetcData().size() + 1);
    std::int64_t length = 0;
    // A negative length has to be caught here: cast to size_t below it would become a huge count
    // and assign would read far past the buffer.
    if (file.GetcRawData(buffer.get(), length) != 0 || length < 0)
        return false;
    content.assign(reinterpret_cast<const char*>(buffer.get()), static_cast<std::size_t>(length));
    return true;
}

// Inserting, updating and moving all build their target path from this name, so a favourite gets
// the same ".url" file name in each of them.
std::u16string EntryNameOf(const CSuperItem& item) {
    if (const auto* favourite = dynamic_cast<const CBookMarkItem*>(item.GetItem())) {
        std::u16string name;
        GetBookmarkName(*favourite, name);
        return name + u".url";
    }
    if (const auto* file = dynamic_cast<const CFileItem*>(item.GetItem()))
        return file->GetcName();
    if (const auto* folder = dynamic_cast<const CFolder*>(item.GetItem()))
        return folder->GetcNom();
    return {};
}

// Callers pass true for a parent that is to receive an entry, since the root may hold new entries,
// and false for an entry that is to be moved or deleted, so that the root itself stays. With the
// root "E:\dir", "E:\dir" is accepted as a parent but refused for removal.
bool CFileDB::IsWithinRoot(const std::u16string& path, bool rootItself) const {
    return IsPathWithin(filePath_, path, rootItself);
}

// An empty id and "ROOT" both mean the root path of this source. Other ids come back unchanged and
// unchecked, so the result still has to pass IsWithinRoot before something is written there.
std::u16string CFileDB::WritingParent(const std::u16string& parentId) const {
    return parentId.empty() || parentId == u"ROOT" ? filePath_ : parentId;
}

// Being static, this knows no root path and does not test the folder against one; RemoveItem makes
// that test before calling it. Every mode other than 1 takes the contents along.
int CFileDB::DeleteIntoRoot(const std::u16string& folderPath, int deletionMode) {
    if (deletionMode != 1)
        return WithFileTreeFailureBit(DeletePath(folderPath));
    int files = 0;
    int folders = 0;
    if (!CountFolderEntries(folderPath, files, folders))
        return kPathNotOpened | kFileTreeFailureBit;
    if (files + folders != 0)
        return kFolderNotEmpty | kFileTreeFailureBit;
    // rmdir itself refuses a folder that is not empty, so an entry created between the count above
    // and this call is not lost; the call then ends with kNotDeleted.
    if (::rmdir(OnDisk(folderPath).c_str()) != 0) {
        TraceWriteA(traceLevel, "DeleteIntoRoot: %s", std::strerror(errno));
        return kNotDeleted | kFileTreeFailureBit;
    }
    return 0;
}

// --- Inserting --------------------------------------------------------------

int CFileDB::InsertItem(CSuperItem* item) {
    if (item == nullptr)
        return kMissingArgument | kFileTreeFailureBit;
    if (item->GetKind() == tvnItem::kKindFolder)
        return InsertFolder(*item);
    if (IsFileKind(item->GetKind()))
        return InsertFileOrFavourite(*item);
    // Other kinds have no counterpart on disk here and count as done, without an error.
    return 0;
}

int CFileDB::InsertFolder(CSuperItem& item) {
    const std::u16string parent = WritingParent(item.GetIdParent());
    const std::u16string name = EntryNameOf(item);
    // Both parts are checked before they are joined, because the path below is handed to mkdir
    // without another test.
    if (!IsPlainEntryName(name) || !IsWithinRoot(parent, true))
        return kMissingArgument | kFileTreeFailureBit;
    const std::u16string path = parent + u"\\" + name;
    item.SetcId(path);
    item.SetcIdParent(parent);
    // An existing folder is taken as it is; anything else standing there, or a failed make, is reported.
    FolderEntry standing;
    // mkdir also fails when the name is taken, so the entry standing there decides: a folder
    // counts as success, a file of that name does not. mkdir makes just the last part of the path,
    // so a missing parent ends in the error as well.
    if (::mkdir(OnDisk(path).c_str(), 0777) != 0 && (!LookUpEntry(path, standing) || !standing.IsFolder()))
        return kPathNotOpened | kFileTreeFailureBit;
    CFolder* folder = dynamic_cast<CFolder*>(item.GetItem());
    folder->SetcNbSubItems(0);
    folder->SetcSubFolders(0);
    folder->SetcItemType(kFolderTreeItemType);
    return 0;
}

// Writes a file or shortcut and replaces one of the same name; a caller that must not overwrite
// has to look first, as UpdateFile does. The content is built completely before the item or the
// disk is touched, so data that does not decode leaves both as they were. A failed write comes
// later, when the item already carries its new id and parent.
int CFileDB::InsertFileOrFavourite(CSuperItem& item) {
    const std::u16string parent = WritingParent(item.GetIdParent());
    const std::u16string name = EntryNameOf(item);
    if (!IsPlainEntryName(name) || !IsWithinRoot(parent, true))
        return kMissingArgument | kFileTreeFailureBit;
    std::string content;
    auto* favourite = dynamic_cast<CBookMarkItem*>(item.GetItem());
    auto* file = dynamic_cast<CFileItem*>(item.GetItem());
    if (favourite != nullptr)
        BuildShortcutText(favourite->GetcWebLink(), content);
    else if (!FileBytesOf(*file, content))
        return kPathNotOpened | kFileTreeFailureBit;
    const std::u16string path = parent + u"\\" + name;
    item.SetcId(path);
    item.SetcIdParent(parent);
    item.SetcMoved(0);
    std::u16string folder = parent;
    CreatePathW(folder);
    if (platform::ReplaceFileContents(OnDisk(path), content) != platform::ReplacingFile::Outcome::Done) {
        TraceWrite(traceLevel, u"CFileDB::InsertItem <%s> not written", path);
        return kPathNotOpened | kFileTreeFailureBit;
    }
    // This look-up comes after the write, so a favourite receives the time of the shortcut just
    // written.
    FolderEntry entry;
    LookUpEntry(path, entry);
    if (favourite != nullptr) {
        favourite->SetcState(1);
        favourite->SetcDateModif(Time64Value(entry.written));
        return 0;
    }
    // The item's times go to disk first and ReadData then reads them back, so the item ends with
    // what the file really has. In the other order it would take on the time of the write. Times
    // that cannot be set are only traced, as the content is already in place.
    if (!WriteEntryTimes(path, file->GetcDateAcces().Get(), file->GetcDateModif().Get()))
        TraceWrite(traceLevel, u"CFileDB::InsertItem <%s>: times not set", path);
    ReadData(item);
    file->SetcFlagSecu(static_cast<int>(entry.attributes));
    return 0;
}

// --- Updating ---------------------------------------------------------------

int CFileDB::UpdateItem(CSuperItem* item, const std::u16string& oldId, DWORD) {
    // With neither item nor old id the code is kNotOpen; with just one of them missing it is
    // kMissingArgument.
    if (item == nullptr && oldId.empty())
        return kNotOpen | kFileTreeFailureBit;
    if (item == nullptr || oldId.empty())
        return kMissingArgument | kFileTreeFailureBit;
    if (item->GetKind() == tvnItem::kKindFolder)
        return UpdateFolder(*item, oldId);
    if (IsFileKind(item->GetKind()))
        return UpdateFile(*item, oldId);
    return 0;
}

// The new content takes the place of the old file at once; a renamed file
// is written under its new name before the old one goes to the trash, and
// never over another file.
int CFileDB::UpdateFile(CSuperItem& item, const std::u16string& oldId) {
    // The item's own id goes before oldId, which serves only when the item has none. The path is
    // copied now because InsertFileOrFavourite overwrites the id with the new path.
    const std::u16string oldPath = item.GetId().empty() ? oldId : item.GetId();
    const std::u16string newPath = WritingParent(item.GetIdParent()) + u"\\" + EntryNameOf(item);
    const bool renamed = !SamePath(oldPath, newPath);
    FolderEntry standing;
    // The look-up is limited to a rename: under an unchanged name the standing file is the one to
    // be replaced. For "E:\dir\a.txt" renamed to "b.txt", an existing "E:\dir\b.txt" stops the
    // update before anything is written.
    if (renamed && LookUpEntry(newPath, standing))
        return kMoveFailed | kFileTreeFailureBit;
    const int written = InsertFileOrFavourite(item);
    // The old file goes only after the new one was written without error. If the old one lies
    // outside the root or is already gone, the result of the write stands.
    if (written != 0 || !renamed || !IsWithinRoot(oldPath, false) || !LookUpEntry(oldPath, standing))
        return written;
    // If this removal fails, its code is returned although the new file is written, and both files
    // then exist.
    const int removed = DeleteFileOrRecycle(oldPath, true);
    return WithFileTreeFailureBit(removed);
}

int CFileDB::UpdateFolder(CSuperItem& item, const std::u16string& oldId) {
    const std::u16string parent = WritingParent(item.GetIdParent());
    const std::u16string name = EntryNameOf(item);
    if (!IsPlainEntryName(name) || !IsWithinRoot(parent, true) || !IsWithinRoot(oldId, false))
        return kMissingArgument | kFileTreeFailureBit;
    const std::u16string newPath = parent + u"\\" + name;
    int result = 0;
    // When parent and name still give the old path nothing is moved, and the call just refreshes
    // the item's counts.
    if (!SamePath(oldId, newPath) && !MoveWithoutReplacing(oldId, newPath))
        result = kMoveFailed;
    item.SetcId(newPath);
    int files = 0;
    int folders = 0;
    CountAllIntoRoot(newPath, files, folders);
    CFolder* folder = dynamic_cast<CFolder*>(item.GetItem());
    folder->SetcSubFolders(folders);
    folder->SetcNbSubItems(files);
    return WithFileTreeFailureBit(result);
}

// --- Removing and moving ----------------------------------------------------

int CFileDB::RemoveItem(CSuperItem* item, DWORD deletionMode) {
    if (item == nullptr)
        return kMissingArgument | kFileTreeFailureBit;
    const std::u16string id = item->GetId();
    const int itemKind = item->GetKind();
    // Other kinds leave with 0 before the root check, so an id that is no path causes no error for
    // them.
    if (itemKind != tvnItem::kKindFolder && !IsFileKind(itemKind))
        return 0;
    if (!IsWithinRoot(id, false))
        return kMissingArgument | kFileTreeFailureBit;
    if (itemKind == tvnItem::kKindFolder)
        return DeleteIntoRoot(id, static_cast<int>(deletionMode));
    // The deletion mode matters for folders alone; files and shortcuts take this route whatever
    // the mode.
    const int result = DeleteFileOrRecycle(id, true);
    if (result != 0)
        TraceWrite(traceLevel, u"CFileDB::RemoveItem <%s> failed: %d", id, result);
    return WithFileTreeFailureBit(result);
}

int CFileDB::RemoveAllItem(DWORD kindMask, const std::u16string& folderId) {
    CDB::RemoveAllItem(kindMask, u"ALL");
    // Everything below every drive is never emptied in one call.
    if (folderId.empty() || folderId == u"ALL")
        return kMissingArgument | kFileTreeFailureBit;
    // A shortcut file listed as a file is not listed again as a favourite.
    DWORD listed = kEveryStoredKind;
    if ((kindMask & tvnItem::kKindFile) != 0)
        listed &= ~static_cast<DWORD>(tvnItem::kKindBookmark);
    SuperItemList items;
    const int result = GetItemList(items, folderId, kDetailIdentity, listed);
    if (result != 0)
        return WithFileTreeFailureBit(result);
    int kept = 0;
    for (CSuperItem& item : items) {
        // The listing asks for more kinds than the caller named, so the caller's mask is applied
        // here, item by item.
        if ((static_cast<DWORD>(item.GetKind()) & kindMask) == 0)
            continue;
        // Mode 1 lets a folder go only when it is empty, so this call does not descend into
        // subfolders. A failure does not stop the loop: if the second of three items is a filled
        // folder, the third is still removed and kFolderNotEmpty with the failure bit is returned.
        // With several failures the last code wins.
        const int removed = RemoveItem(&item, 1);
        if (removed != 0)
            kept = removed;
    }
    return kept;
}

int CFileDB::MoveTo(CSuperItem* item, const std::u16string& newParentId) {
    const int checked = CDB::MoveTo(item, newParentId);
    if (checked != 0)
        return checked;
    const std::u16string parent = WritingParent(newParentId);
    const std::u16string name = EntryNameOf(*item);
    const std::u16string oldPath = item->GetId();
    if (!IsPlainEntryName(name) || !IsWithinRoot(parent, true) || !IsWithinRoot(oldPath, false))
        return kMissingArgument | kFileTreeFailureBit;
    const std::u16string newPath = parent + u"\\" + name;
    // This code comes back without the failure bit, as 0x10080, while UpdateFolder reports a
    // failed move as 0x2010080. The item keeps its old id and parent, which still match the disk.
    if (!MoveWithoutReplacing(oldPath, newPath))
        return kMoveFailed;
    item->SetcId(newPath);
    item->SetcIdParent(newParentId);
    return 0;
}

// --- The own store ----------------------------------------------------------

int CFileDB::TransferItem(CSuperItem* item, CDB* target, DWORD word, int transferMode) {
    // Only a file going to the own store takes the direct route; folders, favourites and other
    // targets use the general transfer of the base.
    if (item == nullptr || target == nullptr || item->GetKind() != tvnItem::kKindFile ||
        target->kind != kSourceKindOwnStore)
        return CDB::TransferItem(item, target, word, transferMode);
    return TransferToStore(*item, *target, transferMode);
}

int CFileDB::TransferToStore(CSuperItem& item, CDB& target, int transferMode) {
    auto* store = dynamic_cast<CSQLLiteDB_v40*>(&target);
    if (store == nullptr)
        return CDB::TransferItem(&item, &target, 0, transferMode);
    // FAT32, for example, holds files of up to 4294967295 bytes, so the test already refuses
    // 4294967296. The drive asked about is the program's, and if its file system cannot be
    // determined the transfer goes on.
    if (item.GetItem()->GetcSize() >= kFourGibibytes) {
        std::u16string fileSystem;
        if (GetUsbFileSystem(ProgramDriveLetter(), fileSystem) == 0 &&
            HoldsNoFileOfFourGibibytes(fileSystem))
            return kTooLargeForDrive;
    }
    DWORD state = 0;
    item.GetcState(state);
    // In mode 2 the store's entry for this item is removed first, so that the insert below does
    // not meet it.
    if (transferMode == 2)
        store->RemoveItem(&item, 1);
    const auto* file = dynamic_cast<const CFileItem*>(item.GetItem());
    // The store is given the file's path and name, not its bytes. The item's data is not looked at
    // here, so it does not matter whether a listing has loaded it.
    return store->InsertFromFileSystem(item.GetId(), item.GetIdParent(), file->GetcName(), state,
                                       Time64Value(), item.GetId(), nullptr);
}

// --- File times and sizes ---------------------------------------------------

int CFileDB::SetFilesDates(const std::u16string& path, Time64Value modified,
                           Time64Value accessed, Time64Value) {
    FolderEntry entry;
    if (!LookUpEntry(path, entry) || entry.IsFolder())
        return kPathNotOpened;
    // WriteEntryTimes takes the access time before the modification time, the reverse of this
    // function's own parameters. Swapping them would compile without complaint, as both are plain
    // times.
    if (!WriteEntryTimes(path, accessed.Get(), modified.Get()))
        TraceWrite(traceLevel, u"CFileDB::SetFilesDates <%s>: times not set", path);
    return 0;
}

int CFileDB::GetFilesDates(const std::u16string& path, Time64Value& modified,
                           Time64Value& accessed, Time64Value& created, DWORD) {
    FolderEntry entry;
    // For a folder or a path not found the three outputs keep the caller's values.
    if (!LookUpEntry(path, entry) || entry.IsFolder())
        return kPathNotOpened;
    modified = Time64Value(entry.written);
    accessed = Time64Value(entry.accessed);
    created = Time64Value(entry.created);
    return 0;
}

// The caller should set size beforehand: for a path that is not found it is left untouched and the
// result is 0 all the same.
int CFileDB::GetFileSize(const std::u16string& path, std::uint64_t& size) {
    FolderEntry entry;
    if (LookUpEntry(path, entry))
        size = entry.size;
    return 0;
}

} // namespace tvnDB
