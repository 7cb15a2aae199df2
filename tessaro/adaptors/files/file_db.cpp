// The folder tree as a source: construction, the root, opening, listing,
// counting, searching, the roots and default folders, the extension rules and
// the compatibility-folder filter.

#include "tessaro/adaptors/files/file_db.h"

#include "platform/drives/volume_calls.h"
#include "tessaro/adaptors/files/favourite_shortcut.h"
#include "tessaro/adaptors/files/folder_entries.h"
#include "tessaro/items/bookmark_item.h"
#include "tessaro/items/file_item.h"
#include "tessaro/items/folder.h"
#include "tessaro/toolbox/conversions.h"
#include "tessaro/toolbox/file_helpers.h"
#include "tessaro/toolbox/shell_helpers.h"
#include "tessaro/toolbox/trace_log.h"

#include <algorithm>
#include <array>

namespace tvnDB {

using tvnItem::CBookMarkItem;
using tvnItem::CFileItem;
using tvnItem::CFolder;
using tvnItem::CSuperItem;

namespace {

bool IsSeparator(char16_t c) {
    return c == u'\\' || c == u'/';
}

// Compared as views, whose sizes are compared first: every listed file asks.
bool IsRootId(std::u16string_view id) {
    return id.empty() || id == u"ROOT";
}

// The empty id satisfies this test and IsRootId alike. The listings ask this one first, so an
// empty parent means the whole tree there, while for the ids given to items it means the root.
bool IsEverythingId(std::u16string_view id) {
    return id.empty() || id == u"ALL";
}

std::size_t LastSeparator(const std::u16string& id) {
    return id.find_last_of(u"\\/");
}

// An id without a separator, such as a drive, lies directly below the root: "C:" gives "ROOT",
// "C:\a\b" gives "C:\a".
std::u16string ParentOf(const std::u16string& id) {
    const std::size_t at = LastSeparator(id);
    return at == std::u16string::npos ? u"ROOT" : id.substr(0, at);
}

std::u16string LastSegment(const std::u16string& id) {
    const std::size_t at = LastSeparator(id);
    return at == std::u16string::npos ? id : id.substr(at + 1);
}

// Not ALL, ROOT or the root of the drives, but a folder's path.
bool IsPlainFolderId(const std::u16string& id) {
    return !IsEverythingId(id) && !IsRootId(id) && id != u"ROOT/";
}

// The one place that joins a folder and an entry for the walk: "C:\a" and "b" give "C:\a\b". The
// exact size is reserved, so the appends allocate once at most.
std::u16string ChildId(const std::u16string& folderPath, const std::u16string& name) {
    if (folderPath.empty())
        return name;
    std::u16string id;
    id.reserve(folderPath.size() + 1 + name.size());
    id.append(folderPath).append(1, u'\\').append(name);
    return id;
}

// A listed name has room for one unit a byte it has on disk, most of which a name of
// characters beyond ASCII leaves unused (up to two thirds); a file's item keeps its name
// while the walk lasts, so such a name is copied rather than taken. Eight units (16 bytes)
// is the heap's own rounding.
bool KeepsLittleSpareRoom(const std::u16string& name) {
    return name.capacity() - name.size() < 8;
}

} // namespace

// The ids a folder's items take: the folder as parent ("ROOT" for a root listing) and the
// folder's path with the name as id. What they share is made once: a listing gives ids to
// thousands of files of one folder.
class CFileDB::ChildIds {
public:
    // Gives an item of the folder its ids.
    static void Give(CSuperItem& item, const std::u16string& name,
                     const std::u16string& folderPath) {
        // Builds the shared parts for a single item. The listing of files makes one ChildIds
        // object for the folder and calls its member functions instead.
        if (item.GetItem() != nullptr)
            ChildIds(folderPath).Give(*item.GetItem(), name);
    }

    // For "C:\a" the parent is "C:\a" and the prefix "C:\a\", to which each name is added. For a
    // root listing the prefix stays empty and the name alone is the id.
    explicit ChildIds(const std::u16string& folderPath)
        : root_(IsRootId(folderPath)), parent_(root_ ? std::u16string(u"ROOT") : folderPath) {
        if (root_)
            return;
        prefix_.reserve(folderPath.size() + 1);
        prefix_.append(folderPath).push_back(u'\\');
    }

    void Give(tvnItem::CPyxItem& item, const std::u16string& name) const {
        item.SetcIdParent(parent_);
        GiveId(item, name);
    }

    // The id alone; the parent id is left to the caller.
    void GiveId(tvnItem::CPyxItem& item, const std::u16string& name) const {
        if (root_) {
            item.SetcId(name);
            return;
        }
        // Built in the item's own string with the full size reserved, so no temporary id is made
        // for each file.
        item.cId.clear();
        item.cId.reserve(prefix_.size() + name.size());
        item.cId.append(prefix_.data(), prefix_.size()).append(name.data(), name.size());
    }

    const std::u16string& Parent() const { return parent_; }

private:
    // Must stay declared before parent_, because the constructor reads it while initialising
    // parent_.
    bool root_;
    std::u16string parent_;
    std::u16string prefix_;
};

namespace {

void SetCounts(CFolder& folder, const FolderCounts& counts) {
    folder.SetcSubFolders(counts.folders);
    folder.SetcNbSubItems(counts.files);
}

// Null when the wrapper holds another kind of item. Callers that have made the item or tested its
// kind use the result without a check.
CFolder* FolderOf(CSuperItem& item) {
    return dynamic_cast<CFolder*>(item.GetItem());
}

CFileItem* FileOf(CSuperItem& item) {
    return dynamic_cast<CFileItem*>(item.GetItem());
}

CBookMarkItem* FavouriteOf(CSuperItem& item) {
    return dynamic_cast<CBookMarkItem*>(item.GetItem());
}

} // namespace

namespace {

// Counts the folder in a pass of its own. A failure is not reported: the folder stays in the list
// with the counts that were reached. The tree walk takes its counts from the listing where it can
// and so saves this pass.
void CountInto(CFileDB& source, CFolder& folder) {
    FolderCounts counts;
    std::u16string id;
    folder.GetcId(id);
    source.CountAllIntoRoot(id, counts.files, counts.folders);
    SetCounts(folder, counts);
}

// The items of the subfolders from `first` on, which no walk reached, take their counts here.
template <class Subfolders> void CountEach(CFileDB& source, const Subfolders& subfolders,
                                           std::size_t first) {
    for (std::size_t next = first; next < subfolders.size(); ++next) {
        // There is no item when the folder itself was not asked for or is the starting point of a
        // walk.
        if (subfolders[next].item != nullptr)
            CountInto(source, *subfolders[next].item);
    }
}

} // namespace

CFileDB::CFileDB(bool compatibilityFolderFilter)
    : compatibilityFolderFilter_(compatibilityFolderFilter) {
    kind = kSourceKindFolderTree;
}

CFileDB::~CFileDB() {
    // Named with its class because virtual dispatch no longer reaches a derived class from a
    // destructor.
    if (isOpen())
        CFileDB::Close(0);
}

int CFileDB::SetFilePath(const std::u16string& path) {
    if (path.empty())
        return kMissingArgument | kFileTreeFailureBit;
    std::u16string root = path;
    // Goes first, so that the ending below is also recognised in a path like "D:\mail.db\", which
    // becomes "D:\mail". Only one separator is removed.
    if (IsSeparator(root.back()))
        root.pop_back();
    // A store file path names the folder of the same name.
    if (kind == kSourceKindFolderTree && root.ends_with(u".db"))
        root.resize(root.size() - 3);
    filePath_ = root;
    return 0;
}

// Says that something lies at the path, not that it is a folder.
bool CFileDB::doesExist() {
    FolderEntry entry;
    return !filePath_.empty() && LookUpEntry(filePath_, entry);
}

int CFileDB::Open(DWORD mode, std::u16string password) {
    std::u16string root;
    GetFilePath(root);
    // The result waits until the path has been tested, so a missing path is reported as such even
    // when the parameters are wrong too.
    int result = OpenCheckParam(mode, password);
    if (root.empty() && mode != FORCE_CREATE)
        return kPathNotOpened | kFileTreeFailureBit;
    if (result != 0)
        return WithFileTreeFailureBit(result);
    // An existing root is kept as it is: it may be the user's home or
    // favourites folder. Only a missing one is made.
    if ((mode & FORCE_CREATE) != 0 && !doesExist() && CreatePathW(root) == 0)
        return kPathNotOpened | kFileTreeFailureBit;
    // Set ahead of the two checks that follow; when either fails, the flag is taken back below, so
    // such a failure leaves the source closed.
    open_ = true;
    if ((mode & FORCE_CREATE) != 0)
        result = emulateReading(mode);
    if ((mode & FORCE_READ) != 0 && !doesExist())
        result = kPathNotOpened;
    if (result != 0)
        open_ = false;
    return WithFileTreeFailureBit(result);
}

int CFileDB::Close(DWORD word) {
    return WithFileTreeFailureBit(CDB::Close(word));
}

int CFileDB::GetSupportMask(DWORD& mask) {
    const int result = CDB::GetSupportMask(mask);
    // The kinds are added to those the base class reports; on failure its mask is passed on as it
    // is.
    if (result == 0)
        mask |= tvnItem::kKindFolder | tvnItem::kKindFile | tvnItem::kKindBookmark;
    return result;
}

// --- Listing ----------------------------------------------------------------

int CFileDB::GetItemList(SuperItemList& list, const std::u16string& parentId, int detail,
                         DWORD kindMask) {
    // Cleared once at the entry, because the listings called from here add to what the list holds.
    list.clear();
    if (IsEverythingId(parentId))
        return rfGetItemList(list, parentId, detail, kindMask);
    return nfGetItemList(list, parentId, detail, kindMask);
}

int CFileDB::nfGetItemList(SuperItemList& list, const std::u16string& parentId, int detail,
                           DWORD kindMask) {
    // A mask with none of these kinds gives an empty success without touching the disk.
    if ((kindMask & (tvnItem::kKindFolder | tvnItem::kKindFile | tvnItem::kKindBookmark)) == 0)
        return 0;
    // For a folder's path, one pass over the directory serves every kind asked for. What remains
    // below are the root ids, where only the folder kind yields anything: the drives.
    if (IsPlainFolderId(parentId))
        return ListAllKinds(list, parentId, detail, kindMask, nullptr, nullptr, nullptr);
    int result = 0;
    if ((kindMask & tvnItem::kKindFolder) != 0)
        result = GetFolderList(list, parentId, detail);
    if (result == 0 && (kindMask & tvnItem::kKindFile) != 0)
        result = GetFileList(list, parentId, detail);
    if (result == 0 && (kindMask & tvnItem::kKindBookmark) != 0)
        result = GetBookMarkList(list, parentId, detail);
    return result;
}

// Lists what lies below the direct subfolders, but not those subfolders themselves. With "C:\a"
// holding the folder b, and b holding the file f, this gives f and not b. The starting points are
// gathered first, in one of three ways, and then each is walked whole.
int CFileDB::rfGetItemList(SuperItemList& list, const std::u16string& parentId, int detail,
                           DWORD kindMask) {
    const WalkStatusReaders readers(walkReaders_, &walkAhead_);
    std::vector<Subfolder> subfolders;
    if (IsEverythingId(parentId)) {
        SuperItemList roots;
        const int result = GetAllRoot(roots);
        if (result != 0)
            return result;
        // A drive starts a walk without an item to take its counts and without an identity to
        // compare.
        for (const CSuperItem& root : roots)
            subfolders.push_back({root.GetId(), nullptr, std::nullopt});
    } else if (IsPlainFolderId(parentId)) {
        // The mask 0 makes no items: this pass only gathers the subfolders, together with the
        // identities their own listings will be given.
        SuperItemList none;
        const int result =
            ListAllKinds(none, parentId, detail, 0, &subfolders, nullptr, nullptr);
        if (result != 0)
            return result;
    } else {
        // Only the root ids get here, for which GetFolderList gives the drives.
        SuperItemList folders;
        const int result = GetFolderList(folders, parentId, detail);
        if (result != 0)
            return result;
        for (const CSuperItem& folder : folders)
            subfolders.push_back({folder.GetId(), nullptr, std::nullopt});
    }
    return WalkSubfolders(list, parentId, detail, kindMask, subfolders);
}

int CFileDB::rGetItemList(SuperItemList& list, const std::u16string& parentId, int detail,
                          DWORD kindMask) {
    const WalkStatusReaders readers(walkReaders_, &walkAhead_);
    // The base class goes first, and a result other than 0 from it skips all the steps below.
    int result = CDB::rGetItemList(list, parentId, detail, kindMask);
    // WalkTree takes a folder's items and its subfolders from the same listing, where the two
    // calls at the end would read the top folder twice.
    if (result == 0 && IsPlainFolderId(parentId))
        return WalkTree(list, parentId, detail, kindMask, nullptr, nullptr);
    // The whole-tree walk already holds the top level: listing it first would name it twice.
    if (result == 0 && IsEverythingId(parentId))
        return rfGetItemList(list, parentId, detail, kindMask);
    // Reached for the root ids: first the drives themselves, then everything below them.
    if (result == 0)
        result = nfGetItemList(list, parentId, detail, kindMask);
    if (result == 0)
        result = rfGetItemList(list, parentId, detail, kindMask);
    return result;
}

// A template, so that the listing's one call a visited entry reaches the caller's code
// directly: it is made for every file of a walk.
template <class OnEntry>
int CFileDB::ListEntries(const std::u16string& folderPath, bool withFiles, FolderCounts* counts,
                         const FolderIdentity* expected, const OnEntry& onEntry,
                         const NextFolder* next) {
    const WalkStatusReaders readers(walkReaders_, &walkAhead_);
    int result = 0;
    const bool listed = ListFolder(folderPath, [&](FolderEntry& entry) {
        // Asked at each entry, so a cancel need not wait for the end of a large folder. Returning
        // false stops the listing and result carries the reason out; true goes on, also past an
        // entry that is left out.
        if (isInCancelState()) {
            result = kListingCancelled;
            return false;
        }
        // Comes before the extension rule and before onEntry, so neither a file nor a folder
        // reached through such a link gets into a list or is walked.
        if (entry.linked && !LinkLeadsInside(filePath_, folderPath, entry.name)) {
            TraceWrite(10, u"CFileDB: the link %s\\%s leads outside the synchronised folders: not followed",
                       folderPath, entry.name);
            return true;
        }
        // The extension rule is for files only: a folder named "old.txt" passes whatever the rule
        // holds, since its files are tested by their own names.
        if (entry.IsFolder() || isAuthorizedExtension(entry.name))
            onEntry(entry);
        return true;
    }, withFiles, counts, expected, walkReaders_, &walkAhead_, next);
    return listed ? result : kPathNotFound;
}

// One listing of the folder gives its folders, then its files, then its favourites, as the
// one-kind listings do. With subfolders, the subfolders come back there and their items'
// counts are left to the caller; without, each is counted here.
int CFileDB::ListAllKinds(SuperItemList& list, const std::u16string& folderPath, int detail,
                          DWORD kindMask, std::vector<Subfolder>* subfolders,
                          FolderCounts* counts, const FolderIdentity* expected,
                          const NextFolder* next) {
    SuperItemList files;
    SuperItemList favourites;
    const ChildIds ids(folderPath);
    const bool withFiles = (kindMask & (tvnItem::kKindFile | tvnItem::kKindBookmark)) != 0;
    // The two kinds are split because AppendFile makes a single item for a call and prefers the
    // file. With both kinds asked for, "x.url" gives one item in each list.
    const DWORD fileMask = kindMask & tvnItem::kKindFile;
    const DWORD favouriteMask = kindMask & tvnItem::kKindBookmark;
    const int result = ListEntries(folderPath, withFiles, counts, expected,
                                   [&](FolderEntry& entry) {
        if (!entry.IsFolder()) {
            // The name goes to the file's item unless a favourite is made from it too.
            if (fileMask != 0)
                AppendFile(fileMask, files, entry, ids, folderPath, detail, favouriteMask == 0);
            if (favouriteMask != 0)
                AppendFile(favouriteMask, favourites, entry, ids, folderPath, detail, false);
            return;
        }
        std::u16string id = ChildId(folderPath, entry.name);
        // A folder refused here is neither listed nor recorded for the walk, so its whole tree is
        // left out.
        if (!lIsVistaValidFolder(id))
            return;
        // Points to the item in the caller's list. The walk fills in its counts later, so the item
        // has to stay in the list until then.
        CFolder* item = nullptr;
        if ((kindMask & tvnItem::kKindFolder) != 0)
            item = &AppendFolder(list, entry, folderPath, id);
        // The id can be moved away only now: AppendFolder above was given a copy.
        if (subfolders != nullptr)
            subfolders->push_back({std::move(id), item, entry.identity});
        else if (item != nullptr)
            CountInto(*this, *item);
    }, next);
    // The directory mixes the kinds, so files and favourites were held apart until here. Splicing
    // moves the list's nodes without copying an item.
    list.splice(list.end(), files);
    list.splice(list.end(), favourites);
    return result;
}

// The folder's items and then each subfolder's tree; own (the folder's item, when listed)
// takes its counts from the same listing.
int CFileDB::WalkTree(SuperItemList& list, const std::u16string& folderPath, int detail,
                      DWORD kindMask, CFolder* own, const FolderIdentity* expected,
                      const NextFolder* next) {
    // Goes depth first: this folder's level is listed, then WalkSubfolders calls back here for
    // each subfolder. Any result other than 0 ends the whole walk.
    std::vector<Subfolder> subfolders;
    FolderCounts counts;
    const int result =
        ListAllKinds(list, folderPath, detail, kindMask, &subfolders, &counts, expected, next);
    // A cancelled listing has seen only some of the entries, so its counts would be too low and
    // the folder is counted anew. Otherwise the counts of the listing are used.
    if (own != nullptr && result == kListingCancelled)
        CountInto(*this, *own);
    else if (own != nullptr)
        SetCounts(*own, counts);
    if (result != 0) {
        // These folders are in the list already, though their trees will not be walked, so they
        // still need their counts.
        CountEach(*this, subfolders, 0);
        return result;
    }
    return WalkSubfolders(list, folderPath, detail, kindMask, subfolders);
}

namespace {

// Points into the subfolder's record, so it holds only while the vector is left unchanged.
template <class Subfolder> const FolderIdentity* IdentityOf(const Subfolder& subfolder) {
    return subfolder.identity ? &*subfolder.identity : nullptr;
}

} // namespace

int CFileDB::WalkSubfolders(SuperItemList& list, const std::u16string& parentId, int detail,
                            DWORD kindMask, const std::vector<Subfolder>& subfolders) {
    for (std::size_t next = 0; next < subfolders.size(); ++next) {
        const Subfolder& subfolder = subfolders[next];
        // A folder listed as its own child would never end.
        if (subfolder.id == parentId || subfolder.id.empty()) {
            // Starts with this very subfolder, because it has not been walked. After a failed walk
            // further down it is next + 1, since WalkTree has then seen to the counts of the
            // folder it was given.
            CountEach(*this, subfolders, next);
            return 1;
        }
        // Without folders of its own, the subfolder's walk is followed by its next sibling's.
        std::optional<NextFolder> sibling;
        // With the subfolders b and c, c is named while b is walked, and nothing while c is. A
        // sibling the loop itself would refuse is not named either.
        if (next + 1 < subfolders.size()) {
            const Subfolder& following = subfolders[next + 1];
            if (following.id != parentId && !following.id.empty())
                sibling = NextFolder{following.id, IdentityOf(following)};
        }
        const int result = WalkTree(list, subfolder.id, detail, kindMask, subfolder.item,
                                    IdentityOf(subfolder), sibling ? &*sibling : nullptr);
        if (result != 0) {
            CountEach(*this, subfolders, next + 1);
            return result;
        }
    }
    return 0;
}

int CFileDB::GetFolderList(SuperItemList& list, const std::u16string& parentId, int detail) {
    return ListOneKind(tvnItem::kKindFolder, list, parentId, detail);
}

int CFileDB::GetFileList(SuperItemList& list, const std::u16string& parentId, int detail) {
    return ListOneKind(tvnItem::kKindFile, list, parentId, detail);
}

int CFileDB::GetBookMarkList(SuperItemList& list, const std::u16string& parentId, int detail) {
    return ListOneKind(tvnItem::kKindBookmark, list, parentId, detail);
}

int CFileDB::ListOneKind(DWORD kind, SuperItemList& list, const std::u16string& parentId,
                         int detail) {
    // The whole tree goes through GetItemList, which empties the list first.
    if (IsEverythingId(parentId))
        return GetItemList(list, parentId, detail, kind);
    if (parentId == u"ROOT" || parentId == u"ROOT/") {
        // Neither files nor favourites lie beside the drives, so for those kinds the list stays as
        // it is and the result is 0.
        if (kind == tvnItem::kKindFolder)
            GetAllRoot(list);
        return 0;
    }
    return RetreiveAllIntoRoot(kind, list, parentId, detail);
}

int CFileDB::RetreiveAllIntoRoot(DWORD kindMask, SuperItemList& list,
                                 const std::u16string& folderPath, int detail) {
    // A listing of one level: no walk follows that could deliver the counts, so each folder is
    // counted as soon as it is added.
    const bool withFiles = (kindMask & (tvnItem::kKindFile | tvnItem::kKindBookmark)) != 0;
    const ChildIds ids(folderPath);
    return ListEntries(folderPath, withFiles, nullptr, nullptr, [&](FolderEntry& entry) {
        if (!entry.IsFolder()) {
            // The name may be taken because nothing here reads the entry after this call.
            AppendFile(kindMask, list, entry, ids, folderPath, detail, true);
            return;
        }
        if ((kindMask & tvnItem::kKindFolder) == 0)
            return;
        std::u16string id = ChildId(folderPath, entry.name);
        if (lIsVistaValidFolder(id))
            CountInto(*this, AppendFolder(list, entry, folderPath, std::move(id)));
    });
}

void CFileDB::AppendFile(DWORD kindMask, SuperItemList& list, FolderEntry& entry,
                         const ChildIds& ids, const std::u16string& folderPath, int detail,
                         bool takeName) {
    if ((kindMask & tvnItem::kKindFile) != 0) {
        // Made in its place at the end of the list and filled there, so no finished item has to be
        // copied.
        CSuperItem& item = list.emplace_back(tvnItem::kKindFile);
        // A wrapper made for a file always holds a file item.
        auto* file = static_cast<CFileItem*>(item.GetItem());
        ids.GiveId(*file, entry.name);
        // The id has been built from the name by now; moving the name any earlier would leave the
        // id without it.
        const bool take = takeName && KeepsLittleSpareRoom(entry.name);
        file->SetListedFields(ids.Parent(), take ? std::move(entry.name) : entry.name,
                              entry.size, Time64Value(entry.written));
        // These levels look the file up again by its id and read its content. If that fails, the
        // item stays in the list with the fields of the directory entry.
        if (detail == 1 || detail == 2) {
            int state = 0;
            SearchItem(&item, &state, detail);
        }
        return;
    }
    // When only favourites are asked for, a file without the ".url" ending adds nothing.
    if ((kindMask & tvnItem::kKindBookmark) != 0 && HasUrlExtension(entry.name)) {
        CSuperItem favourite(tvnItem::kKindBookmark);
        ReadBookMarkData(favourite, entry, folderPath);
        list.push_back(std::move(favourite));
    }
}

CFolder& CFileDB::AppendFolder(SuperItemList& list, const FolderEntry& entry,
                               const std::u16string& folderPath, std::u16string id) {
    // The counts are not set here: the caller must fill them in, at once through CountInto or
    // later from the folder's own listing.
    CSuperItem& item = list.emplace_back(tvnItem::kKindFolder);
    CFolder* folder = FolderOf(item);
    folder->SetcIdParent(folderPath.empty() ? u"ROOT" : folderPath);
    folder->cId = std::move(id);
    folder->SetcNom(entry.name);
    folder->SetcItemType(folderItemType_);
    return *folder;
}

int CFileDB::CountAllIntoRoot(const std::u16string& folderPath, int& files, int& folders) {
    return CountFolderEntries(folderPath, files, folders) ? 0 : kPathNotFound;
}

void CFileDB::ReadData(CSuperItem& item, const FolderEntry& entry, const std::u16string& parentId) {
    ChildIds::Give(item, entry.name, parentId);
    CFileItem* file = FileOf(item);
    // Any kind of item has its ids by now; the remaining fields exist for a file only.
    if (file == nullptr)
        return;
    file->SetcName(entry.name);
    file->SetcIsBookMark(HasUrlExtension(entry.name) ? 1 : 0);
    file->SetcFlagSecu(static_cast<int>(entry.attributes));
    file->SetcSize(entry.size);
    file->SetcDateAcces(Time64Value(entry.accessed));
    file->SetcDateCreat(Time64Value(entry.created));
    file->SetcDateModif(Time64Value(entry.written));
}

void CFileDB::ReadData(CSuperItem& item) {
    CFileItem* file = FileOf(item);
    FolderEntry entry;
    // A file that is gone keeps its former dates. Size, name and ids are not refreshed here in any
    // case.
    if (file == nullptr || !LookUpEntry(item.GetId(), entry))
        return;
    file->SetcDateCreat(Time64Value(entry.created));
    file->SetcDateAcces(Time64Value(entry.accessed));
    file->SetcDateModif(Time64Value(entry.written));
}

void CFileDB::ReadBookMarkData(CSuperItem& item, const FolderEntry& entry,
                               const std::u16string& folderPath) {
    // Must come first, as SearchItem finds the file by the item's id. The state is not examined,
    // so a favourite whose file cannot be read is still listed, with its ids.
    ChildIds::Give(item, entry.name, folderPath);
    int state = 0;
    SearchItem(&item, &state, 1);
}

// --- Searching --------------------------------------------------------------

int CFileDB::SearchItem(CSuperItem* item, int* state, int detail) {
    // The return value speaks only of the arguments; whether the item was found is told by state.
    // It starts as not found and changes only where the lookup has succeeded, so each early return
    // of 0 below means "not there".
    if (item == nullptr || state == nullptr)
        return kMissingArgument;
    *state = kPathNotFound;
    const std::u16string id = item->GetId();
    const int itemKind = item->GetKind();
    if (itemKind == tvnItem::kKindFolder) {
        FolderOf(*item)->SetcItemType(folderItemType_);
        FolderEntry entry;
        // A file at the folder's path does not count as the folder.
        if (!LookUpEntry(id, entry) || !entry.IsFolder())
            return 0;
        item->SetcIdParent(ParentOf(id));
        FolderOf(*item)->SetcNom(LastSegment(id));
        int files = 0;
        int folders = 0;
        CountAllIntoRoot(id, files, folders);
        FolderOf(*item)->SetcSubFolders(folders);
        FolderOf(*item)->SetcNbSubItems(files);
        *state = kAlreadyPresent;
        return 0;
    }
    if (itemKind != tvnItem::kKindFile && itemKind != tvnItem::kKindBookmark)
        return 0;
    // Tests the id as the listings test the name, so a file they hide cannot be found by its id
    // either.
    if (!isAuthorizedExtension(id))
        return 0;
    FolderEntry entry;
    if (!LookUpEntry(id, entry) || entry.IsFolder())
        return 0;
    // As in a listing, a link out of the chosen folders is none of their files, nor
    // is a file below a folder that became one.
    if (!EntryStaysInside(filePath_, id, entry.linked))
        return 0;
    const bool favourite = itemKind == tvnItem::kKindBookmark;
    // Without a read, this marker is stored as the raw data in place of the file's content.
    std::string content = kExtraLightMarker;
    // A favourite is read at any detail, because its link stands only inside the file.
    if ((detail == 1 || detail == 2 || favourite) && !ReadWholeFile(filePath_, id, content))
        return 0;
    // Filled apart from the caller's item, which keeps its former content when the file cannot be
    // read.
    CSuperItem found(tvnItem::kKindFile);
    CFileItem* file = FileOf(found);
    file->SetcRawData(reinterpret_cast<const unsigned char*>(content.data()), content.size());
    ReadData(found, entry, ParentOf(id));
    *state = kAlreadyPresent;
    if (!favourite) {
        *item = found;
        return 0;
    }
    found.TransfertId(*item);
    std::u16string name;
    // The name is the file's own without its ending: "C:\fav\News.url" gives "News".
    StripUrlExtension(LastSegment(id), name);
    CBookMarkItem* bookmark = FavouriteOf(*item);
    SetBookmarkName(*bookmark, name);
    std::u16string text;
    StringToWString(content, text, 0);
    std::u16string link;
    // A text without a complete link line gives an empty link; the favourite still counts as
    // found.
    GetUrlFromShortcut(text, link);
    bookmark->SetcWebLink(link);
    bookmark->SetcDateModif(Time64Value(entry.written));
    return 0;
}

// --- Roots and default folders ---------------------------------------------

int CFileDB::GetAllRoot(SuperItemList& list) {
    const int result = CDB::GetAllRoot(list);
    const DWORD drives = ::GetLogicalDrives();
    // The lowest bit stands for A, so a mask with the bits 2 and 3 gives "C:" and "D:".
    for (int index = 0; index < 26; ++index) {
        if ((drives & (1u << index)) == 0)
            continue;
        const std::u16string letter{static_cast<char16_t>(u'A' + index), u':'};
        CSuperItem root(tvnItem::kKindFolder);
        root.SetcId(letter);
        root.SetcIdParent(u"ROOT");
        CFolder* folder = FolderOf(root);
        folder->SetcNom(letter);
        // Both counts are fixed at 1 and not measured, so listing the drives reads none of them.
        folder->SetcSubFolders(1);
        folder->SetcNbSubItems(1);
        folder->SetcItemType(folderItemType_);
        list.push_back(std::move(root));
    }
    return result;
}

int CFileDB::GetDefaultFolder(std::u16string& path, int code) {
    const int result = CDB::GetDefaultFolder(path, code);
    if (result != 0)
        return result;
    // A code that is none of those below leaves the path as the base class set it, and the result
    // is still 0.
    if (code == kDefaultRoot || code == kDefaultMain)
        path = filePath_;
    else if (code == kDefaultDocuments)
        GetMyDocumentsFolder(path);
    else if (code == kDefaultFavourites)
        GetFavoritesFolder(path);
    return 0;
}

int CFileDB::TransferDefaultFoldersId(CDB* target) {
    if (target == nullptr)
        return kMissingArgument;
    int result = 0;
    // The favourites must stay last: the break for a source without them then skips nothing else.
    // The first failure also ends the loop, and folders handed over before it remain set in the
    // target.
    for (const int code : {kDefaultRoot, kDefaultDocuments, kDefaultFavourites}) {
        if (code == kDefaultFavourites && !favourites_)
            break;
        std::u16string path;
        result = GetDefaultFolder(path, code);
        if (result == 0)
            result = target->SetDefaultFolder(path, code);
        if (result != 0)
            break;
    }
    return result;
}

int CFileDB::UpdateItem(tvnItem::CPyxItem* item) {
    return GetFolderSize(item);
}

int CFileDB::GetFolderSize(tvnItem::CPyxItem* item) {
    auto* folder = dynamic_cast<CFolder*>(item);
    // An item that is not a folder is no failure; it is simply left unchanged.
    if (folder == nullptr)
        return 0;
    SuperItemList files;
    // For a folder's path this covers only the files directly in it that the extension rule lets
    // through, not those of its subfolders.
    const int result = GetItemList(files, folder->GetcId(), kDetailIdentity, tvnItem::kKindFile);
    if (result != 0)
        return result;
    std::uint64_t total = 0;
    for (const CSuperItem& file : files)
        total += file.GetItem()->GetcSize();
    // An empty folder, or one with only empty files, gets the size 1, so a size of 0 is never
    // stored here.
    folder->SetcSize(total == 0 ? 1 : total);
    return 0;
}

int CFileDB::GetInternetIdCount(const std::u16string&, DWORD&) {
    return 0;
}

int CFileDB::StartListening(IdList ids) {
    const int result = CDB::StartListening(std::move(ids));
    // The flag changes only when the base class succeeds, here and in StopListening, so a failed
    // call leaves the former state standing.
    if (result == 0)
        listening_ = true;
    return result;
}

int CFileDB::StopListening() {
    const int result = CDB::StopListening();
    if (result == 0)
        listening_ = false;
    return result;
}

int CFileDB::PopItem(DWORD& out) {
    // Zeroed first, so the caller finds no old value if the base class leaves it untouched.
    out = 0;
    return CDB::PopItem(out);
}

// --- Extension rules and the compatibility folders -------------------------

int CFileDB::AddAuthorizedExtension(const std::u16string& extension) {
    return authorizedExtensions_.Add(extension);
}

int CFileDB::SetAuthorizedExtension(const std::list<std::u16string>& extensions) {
    authorizedExtensions_.Set(extensions);
    return 0;
}

int CFileDB::ClearAuthorizedExtension() {
    authorizedExtensions_.Clear();
    return 0;
}

bool CFileDB::isAuthorizedExtension(const std::u16string& nameOrPath) const {
    return authorizedExtensions_.Allows(nameOrPath);
}

bool CFileDB::lIsVistaValidFolder(const std::u16string& folderPath) const {
    if (!compatibilityFolderFilter_)
        return true;
    static constexpr std::u16string_view users = u"C:\\Users\\";
    // Outside the users' folders only the "Documents and Settings" tree is refused. The comparison
    // is exact, upper and lower case included.
    if (!folderPath.starts_with(users))
        return !folderPath.starts_with(u"C:\\Documents and Settings");
    // The separator behind the user's name: for "C:\Users\xy\Documents\My Music" the prefix has 9
    // units, so this is 11 and "Documents" starts at 12.
    const std::size_t userEnd = folderPath.find(u'\\', users.size());
    // The folder of a user as a whole has no further part that could be refused.
    if (userEnd == std::u16string::npos)
        return true;
    static constexpr std::array<std::u16string_view, 3> leftOut = {
        u"Documents\\My Music", u"Documents\\My Pictures", u"Documents\\My Videos"};
    return std::none_of(leftOut.begin(), leftOut.end(), [&](std::u16string_view folder) {
        // The match must start right behind the user's name, so the same words deeper in the tree
        // are kept. Only the start is compared, so everything below such a folder is refused with
        // it.
        return folderPath.find(folder, userEnd) == userEnd + 1;
    });
}

} // namespace tvnDB
