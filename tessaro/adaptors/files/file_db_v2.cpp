/*
 * Presents a tree of real folders and files as items to synchronise, with the full path as the id.
 * Work starts once Open has set the open flag. ResolveIds then turns the ids an item carries into
 * a path and a parent, and the reading side fills the item from the folder entry through
 * SetObjectProps. The changing side asks IsWritable before it touches the disk, so the ids must be
 * resolved first. The root path is shared by all of this; an empty one stands for all drives.
 */
#include "tessaro/adaptors/files/file_db_v2.h"

#include "platform/drives/volume_calls.h"
#include "platform/files/replacing_file.h"
#include "tessaro/adaptors/files/folder_entries.h"
#include "tessaro/datasources/item_factory.h"
#include "tessaro/items/file_item.h"
#include "tessaro/items/folder.h"
#include "tessaro/toolbox/file_helpers.h"
#include "tessaro/toolbox/trace_log.h"

#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <vector>

namespace tvnDB {

using tvnItem::CFileItem;
using tvnItem::CFolder;

namespace {

constexpr DWORD kShownKinds = tvnItem::kKindFolder | tvnItem::kKindFile;
// The answer when a folder is still on disk after its listed content was removed.
constexpr int kNotRemovedFolder = 1;

// Takes off both kinds of separator, however many there are: "D:\Data\/" becomes "D:\Data", and a
// text of separators alone becomes empty.
std::u16string WithoutTrailingSeparators(std::u16string text) {
    while (!text.empty() && (text.back() == u'\\' || text.back() == u'/'))
        text.pop_back();
    return text;
}

// "D:\Data\a.txt" gives "D:\Data" and "D:\a.txt" gives "D:". An id without a separator has no
// folder and gives an empty text.
std::u16string FolderOf(const std::u16string& id) {
    const std::size_t at = id.find_last_of(u"\\/");
    return at == std::u16string::npos ? std::u16string() : WithoutTrailingSeparators(id.substr(0, at));
}

// An id without a separator is its own last segment; one that ends in a separator gives an empty
// text, so callers strip it first where that matters.
std::u16string LastSegmentOf(const std::u16string& id) {
    const std::size_t at = id.find_last_of(u"\\/");
    return at == std::u16string::npos ? id : id.substr(at + 1);
}

bool IsDriveId(const std::u16string& id) {
    return id.size() == 2 && id[1] == u':';
}

// Kinds other than file and folder give an empty name, which ResolveIds takes as "keep the name in
// the id".
std::u16string OwnName(const ISynchronizableItem& item) {
    if (const auto* file = dynamic_cast<const CFileItem*>(&item))
        return file->GetcName();
    if (const auto* folder = dynamic_cast<const CFolder*>(&item))
        return folder->GetcNom();
    return {};
}

bool IsFolderItem(const ISynchronizableItem& item) {
    return item.GetcObjectType() == tvnItem::kKindFolder;
}

bool IsFileItem(const ISynchronizableItem& item) {
    return item.GetcObjectType() == tvnItem::kKindFile;
}

// Every component a real name: a path of an empty root cannot climb with "..".
bool HasOnlyPlainComponents(const std::u16string& path) {
    std::size_t start = 0;
    // The limit includes the end of the text, so a path that ends in a separator still yields a
    // last, empty part. Empty parts are accepted; only "." and ".." are refused.
    while (start <= path.size()) {
        std::size_t end = path.find_first_of(u"\\/", start);
        if (end == std::u16string::npos)
            end = path.size();
        const std::u16string part = path.substr(start, end - start);
        if (part == u"." || part == u"..")
            return false;
        start = end + 1;
    }
    return true;
}

} // namespace

CFileDBv2::~CFileDBv2() {
    // The class name in front makes the call independent of virtual dispatch, which in a
    // destructor no longer reaches derived classes anyway.
    if (isOpen())
        CFileDBv2::Close();
}

// --- Root, opening, settings ------------------------------------------------

int CFileDBv2::SetFilePath(const std::u16string& path) {
    // An empty path is valid here and means that the root is the set of drives.
    if (path.empty()) {
        root_.clear();
        return 0;
    }
    std::u16string root = path;
    // The ending is cut before the separators are stripped. "D:\Sync.db" thus becomes "D:\Sync",
    // while "D:\Sync.db\" keeps its ".db" and loses only the separator.
    if (root.ends_with(u".db"))
        root.resize(root.size() - 3);
    root_ = WithoutTrailingSeparators(root);
    return 0;
}

int CFileDBv2::GetFilePath(std::u16string& path) {
    // Accepts an empty root, a bare drive such as "D:", or a path with ":\" in it. On refusal the
    // caller's text is left as it was.
    if (!root_.empty() && root_.find(u":\\") == std::u16string::npos &&
        !(root_.size() == 2 && root_[1] == u':'))
        return kPathNotOpened;
    path = root_;
    return 0;
}

int CFileDBv2::SetURL(std::u16string url) {
    // The path must be taken before the url is moved into the base call, which may leave it empty.
    const int result = SetFilePath(url);
    return result + IDB::SetURL(std::move(url));
}

int CFileDBv2::GetSupportMask(DWORD& mask) {
    // The bits are added to what the caller passes, so the mask must be initialised there.
    mask |= kShownKinds;
    return 0;
}

int CFileDBv2::Open(DWORD mode, std::u16string) {
    if (isOpen())
        return kAlreadyOpen;
    std::u16string root;
    if (GetFilePath(root) != 0)
        return kMissingArgument;
    // Without a root there is no folder to look up or create, so the mode is not examined.
    if (root.empty()) {
        SetOpenFlag(true);
        return 0;
    }
    if ((mode & (FORCE_READ | FORCE_CREATE)) == 0)
        return kMissingArgument;
    FolderEntry entry;
    // A missing root folder is created in both modes, so opening for reading can create folders
    // too.
    if (!LookUpEntry(root, entry))
        CreatePathW(root);
    SetOpenFlag(true);
    return 0;
}

int CFileDBv2::Close() {
    if (!isOpen())
        return kNotOpen;
    SetOpenFlag(false);
    return 0;
}

// Fills in the path for a code and creates that folder on demand. A code with no folder set
// returns 0 with an empty path, so callers must test the path as well as the result. An unknown
// code clears the path and is reported as not found.
int CFileDBv2::GetDefaultFolder(std::u16string& path, int code) {
    if (!isOpen())
        return kNotOpen;
    if (code == kDefaultRoot || code == kDefaultMain)
        path = root_;
    else if (code == kDefaultDocuments)
        path = documents_;
    else {
        path.clear();
        return kSearchNotFound;
    }
    if (path.empty())
        return 0;
    // The creating call gets a copy, so the caller receives the path as it was stored.
    std::u16string folder = path;
    CreatePathW(folder);
    return 0;
}

// Works on a closed source too. Unlike SetFilePath it stores the path as given, without cutting an
// ending or a separator.
int CFileDBv2::SetDefaultFolder(std::u16string path, int code) {
    if (code == kDefaultRoot || code == kDefaultMain)
        root_ = path;
    else if (code == kDefaultDocuments)
        documents_ = path;
    else
        return kSearchNotFound;
    return 0;
}

int CFileDBv2::AddAuthorizedExtension(const std::u16string& extension) {
    return authorizedExtensions_.Add(extension);
}

int CFileDBv2::SetAuthorizedExtension(const std::list<std::u16string>& extensions) {
    authorizedExtensions_.Set(extensions);
    return 0;
}

int CFileDBv2::ClearAuthorizedExtension() {
    authorizedExtensions_.Clear();
    return 0;
}

bool CFileDBv2::isAuthorizedExtension(const std::u16string& nameOrPath) const {
    return authorizedExtensions_.Allows(nameOrPath);
}

// --- The id rule ------------------------------------------------------------

void CFileDBv2::ResolveIds(ISynchronizableItem& item, const std::u16string& givenParentId) const {
    std::u16string id = WithoutTrailingSeparators(item.GetcId());
    std::u16string parent = WithoutTrailingSeparators(item.GetcIdParent());
    // Stripped here again because SetDefaultFolder can store a root that ends in a separator.
    const std::u16string root = WithoutTrailingSeparators(root_);
    if (root.empty() && parent.empty()) {
        parent = IsDriveId(id) ? u"ROOT" : FolderOf(id);
    } else if (id.find(u':') != std::u16string::npos && givenParentId.empty()) {
        // A parent "ROOT" that the item already carries is kept, which is how GetAllRoot marks its
        // top folders. Other parents are replaced by the folder part of the id.
        if (parent.empty())
            parent = id == root ? u"ROOT" : FolderOf(id);
        else if (parent != u"ROOT")
            parent = FolderOf(id);
    } else {
        std::u16string name = LastSegmentOf(id);
        // The name the item carries wins over the one in its id. This is how a rename arrives: the
        // id D:\Data\a.txt with the name b.txt and the parent D:\Data becomes D:\Data\b.txt.
        const std::u16string own = OwnName(item);
        if (!own.empty() && own != name)
            name = own;
        std::u16string folder = LastSegmentOf(parent);
        const std::u16string rootName = LastSegmentOf(root);
        // The root's own name adds no segment, otherwise the root folder would appear twice in the
        // path.
        if (name == u"ROOT" || name == rootName)
            name.clear();
        if (folder == u"ROOT" || folder == rootName)
            folder.clear();
        id.clear();
        const std::array<const std::u16string*, 3> parts = {&root, &folder, &name};
        // Empty parts are skipped together with their separator, so an item directly below the
        // root does not get a doubled one.
        for (const std::u16string* part : parts) {
            if (part->empty())
                continue;
            if (!id.empty())
                id += u'\\';
            id += *part;
        }
        parent = folder.empty() ? root : FolderOf(id);
        // A given full path replaces the rebuilt parent, because the three parts above hold just
        // one folder level. For c.txt in D:\Data\Docs\Inner they would give D:\Data\Inner\c.txt;
        // the given parent restores Docs.
        if (!givenParentId.empty() && givenParentId.find(u':') != std::u16string::npos) {
            parent = givenParentId;
            if (!parent.empty() && parent.back() == u'\\')
                parent.pop_back();
            id = parent + u"\\" + name;
        }
    }
    item.SetcId(id);
    item.SetcIdParent(parent);
}

// A change stays inside the root: by path below a set root, by its names
// below the drives when the root is empty.
bool CFileDBv2::IsWritable(const ISynchronizableItem& item) const {
    const std::u16string& id = item.GetcId();
    // The last segment is tested for both kinds of root, before the place of the path is looked
    // at.
    if (!IsPlainEntryName(LastSegmentOf(id)))
        return false;
    if (root_.empty())
        return id.find(u':') != std::u16string::npos && HasOnlyPlainComponents(id);
    return IsPathWithin(root_, id, false);
}

// The root and the documents folder are never removed by RemoveItem. An unset path is not
// compared, so it protects nothing.
bool CFileDBv2::IsKeptFolder(const std::u16string& id) const {
    return (!root_.empty() && SamePath(id, root_)) || (!documents_.empty() && SamePath(id, documents_));
}

// --- Reading ----------------------------------------------------------------

void CFileDBv2::GetItemDates(ISynchronizableItem& item, int detail, const FolderEntry* entry) {
    FolderEntry found;
    if (entry == nullptr) {
        if (!LookUpEntry(item.GetcId(), found))
            return;
        entry = &found;
    }
    auto* file = dynamic_cast<CFileItem*>(&item);
    if (file == nullptr) {
        // Folders do not take the date on disk; they carry -1 instead.
        item.SetcDateModif(Time64Value(std::int64_t{-1}));
        return;
    }
    file->SetcDateModif(Time64Value(entry->written));
    // At identity detail the modification time is all that is set.
    if (detail == kDetailIdentity)
        return;
    file->SetcDateCreat(Time64Value(entry->created));
    file->SetcDateAcces(Time64Value(entry->accessed));
}

namespace {

struct SubitemCounts {
    int files = 0;
    int folders = 0;
    std::uint64_t size = 0;

    void Add(const FolderEntry& entry) {
        // The choice between the two counters comes first, and the one chosen is raised.
        ++(entry.IsFolder() ? folders : files);
        size += entry.size;
    }
};

}  // namespace

// The two counts are overwritten but the size is added to, so the caller must start it at a known
// value. If the folder cannot be listed, the counts gathered so far are still handed out with the
// error.
int CFileDBv2::GetSubitemCount(const std::u16string& path, int& files, int& folders,
                               std::uint64_t& size) {
    SubitemCounts counts;
    const bool listed = ListFolder(path, [&](const FolderEntry& entry) {
        counts.Add(entry);
        return true;
    });
    files = counts.files;
    folders = counts.folders;
    size += counts.size;
    return listed ? 0 : kSearchNotFound;
}

// Fills an item from its folder entry. The id and the parent must be set beforehand, since the
// folder branch reads both and the file branch loads the content by id. A caller that has listed
// the folder passes its entries in "inside", which spares a second listing just for the counts.
int CFileDBv2::SetObjectProps(ISynchronizableItem& item, const FolderEntry& entry, int detail,
                              const std::vector<FolderEntry>* inside) {
    GetItemDates(item, detail, &entry);
    if (auto* folder = dynamic_cast<CFolder*>(&item)) {
        folder->SetcItemType(kFolderTreeItemType);
        folder->SetcNom(entry.name);
        SubitemCounts counts;
        int counted = 0;
        if (inside != nullptr) {
            for (const FolderEntry& child : *inside)
                counts.Add(child);
        } else {
            counted = GetSubitemCount(folder->GetcId(), counts.files, counts.folders, counts.size);
        }
        // The root, and a folder without a parent, get no size here. LocalGetItemList therefore
        // sets the parent before it calls.
        if (!folder->GetcIdParent().empty() && folder->GetcId() != root_)
            folder->SetcSize(counts.size);
        if (detail == kDetailIdentity)
            return counted;
        // If the counting failed, the former counts stay and the folder is still accepted; at
        // identity detail the failure was already returned above.
        if (counted == 0) {
            folder->SetcSubFolders(counts.folders);
            folder->SetcNbSubItems(counts.files);
        }
        return 0;
    }
    auto* file = dynamic_cast<CFileItem*>(&item);
    if (file == nullptr)
        return 0;
    file->SetcSize(entry.size);
    if (detail == kDetailIdentity) {
        // The marker takes the place of the content, so nothing is read from the file. The
        // subtraction leaves out the terminating zero.
        file->SetcRawData(reinterpret_cast<const unsigned char*>(kExtraLightMarker),
                          sizeof kExtraLightMarker - 1);
        return 0;
    }
    file->SetcIsBookMark(0);
    file->SetcName(entry.name);
    file->SetcDisplayName(entry.name);
    file->SetcFlagSecu(static_cast<int>(entry.attributes));
    std::string content;
    if (!ReadWholeFile(root_, file->GetcId(), content)) {
        // A file that cannot be read ends up with no data instead of old data. SearchItem passes
        // the error on, while LocalGetItemList still lists the file.
        file->SetcRawData(nullptr, 0);
        return kMissingArgument;
    }
    file->SetcRawData(reinterpret_cast<const unsigned char*>(content.data()), content.size());
    return 0;
}

// Appends the content of one folder, and with "recursive" that of the folders below. Content is
// appended before the folder that holds it, an order RemoveAllItem relies on. On failure, items
// already appended stay in the list, and the caller must free them.
int CFileDBv2::LocalGetItemList(ItemList& list, const std::u16string& folderPath, int detail,
                                DWORD kindMask, bool recursive, const FolderIdentity* expected,
                                const std::vector<FolderEntry>* listed) {
    const WalkStatusReaders readers(walkReaders_);
    std::vector<FolderEntry> own;
    // A recursive call brings the entries along; only the outermost call reads the folder here.
    if (listed == nullptr) {
        const bool read = ListFolder(folderPath, [&](const FolderEntry& entry) {
            own.push_back(entry);
            return true;
        }, true, nullptr, expected, walkReaders_);
        if (!read)
            return kPathNotFound;
        listed = &own;
    }
    for (const FolderEntry& entry : *listed) {
        if (entry.linked && !LinkLeadsInside(root_, folderPath, entry.name)) {
            TraceWrite(10, u"CFileDBv2: the link %s\\%s leads outside the synchronised folders: not followed",
                       folderPath, entry.name);
            continue;
        }
        const std::u16string id = folderPath + u"\\" + entry.name;
        // Extensions and the file kind filter files alone; folders pass, so that the walk can go
        // on below them.
        if (!entry.IsFolder() && (!isAuthorizedExtension(entry.name) ||
                                  (kindMask & tvnItem::kKindFile) == 0))
            continue;
        std::vector<FolderEntry> inside;
        const bool walkedInside = entry.IsFolder() && recursive;
        if (walkedInside) {
            // One listing serves both the walk into the folder and the folder's own counts.
            // A subfolder that fails fails the whole listing, whatever follows it.
            const bool read = ListFolder(id, [&](const FolderEntry& child) {
                inside.push_back(child);
                return true;
            }, true, nullptr, &entry.identity, walkReaders_);
            if (!read)
                return kPathNotFound;
            const int result = LocalGetItemList(list, id, detail, kindMask, true, &entry.identity,
                                                &inside);
            if (result != 0)
                return result;
        }
        // Tested after the walk, so that a listing of files alone still reaches those in
        // subfolders.
        if (entry.IsFolder() && (kindMask & tvnItem::kKindFolder) == 0)
            continue;
        ISynchronizableItem* item =
            CreateItemByType(entry.IsFolder() ? tvnItem::kKindFolder : tvnItem::kKindFile);
        item->SetcId(id);
        item->SetcIdParent(folderPath);
        SetObjectProps(*item, entry, detail, walkedInside ? &inside : nullptr);
        // The parent was needed for the size; it is cleared so that ResolveIds works it out from
        // the full path.
        item->SetcIdParent(u"");
        ResolveIds(*item, u"");
        list.push_back(item);
    }
    return 0;
}

// Looks an item up on disk and fills it in. Not finding it is no error: the result is 0 and the
// state says so, so callers must check both. The item's ids are resolved even then.
int CFileDBv2::SearchItem(ISynchronizableItem* item, int& state, int detail) {
    if (!isOpen())
        return kNotOpen | kSearchFailureBit;
    if (item == nullptr)
        return kMissingArgument | kSearchFailureBit;
    state = kSearchNotFound;
    ResolveIds(*item, u"");
    if (!IsFileItem(*item) && !IsFolderItem(*item))
        return 0;
    if (IsFileItem(*item) && !isAuthorizedExtension(item->GetcId()))
        return 0;
    FolderEntry entry;
    // A folder where a file is asked for, or the reverse, counts as not found.
    if (!LookUpEntry(item->GetcId(), entry) || entry.IsFolder() != IsFolderItem(*item))
        return 0;
    // As in a listing, a link out of the chosen folders is none of their files, nor
    // is a file below a folder that became one.
    if (!EntryStaysInside(root_, item->GetcId(), entry.linked))
        return 0;
    // A drive is shown under its id, such as "D:", whatever name its entry has.
    if (IsDriveId(item->GetcId()))
        entry.name = item->GetcId();
    const int result = SetObjectProps(*item, entry, detail);
    if (result != 0)
        return result | kSearchFailureBit;
    state = kSearchFound;
    return 0;
}

int CFileDBv2::GetAllRoot(ItemList& out) {
    if (!isOpen())
        return kNotOpen;
    std::vector<std::u16string> tops;
    if (root_.empty()) {
        char16_t buffer[260] = {};
        const DWORD length = ::GetLogicalDriveStringsW(259, reinterpret_cast<LPWSTR>(buffer));
        // The drives come as texts one after another, each closed by a zero. "C:\" has three
        // characters, so the next drive starts four further on, and the first two characters make
        // the id "C:".
        for (DWORD at = 0; at < length && buffer[at] != 0;) {
            const std::u16string drive(buffer + at);
            tops.push_back(drive.substr(0, 2));
            at += static_cast<DWORD>(drive.size()) + 1;
        }
    } else {
        tops.push_back(root_);
    }
    int result = 0;
    for (const std::u16string& top : tops) {
        ISynchronizableItem* item = CreateItemByType(tvnItem::kKindFolder);
        item->SetcId(top);
        item->SetcIdParent(u"ROOT");
        int state = 0;
        result = SearchItem(item, state, tvnItem::kKindFolder);
        // The list takes over a folder that was found; any other is freed here.
        if (state == kSearchFound)
            out.push_back(item);
        else
            FreeItem(item);
    }
    return result;
}

// Frees what the list held before filling it, so it must not hold items that are still used
// elsewhere. On failure it stays empty.
int CFileDBv2::GetItemList(ItemList& out, std::u16string parentId, int detail, DWORD kindMask) {
    FreeList(out);
    if (!isOpen())
        return kNotOpen;
    ItemList found;
    int result = 0;
    // An empty parent and "ALL" walk the whole tree, while "ROOT" gives the top folders and one
    // level below a set root. With an empty root the walk is skipped and just the drives are
    // returned.
    const bool top = parentId.empty() || parentId == u"ALL" || parentId == u"ROOT";
    bool recursive = false;
    if (top) {
        if ((kindMask & tvnItem::kKindFolder) != 0)
            result = GetAllRoot(found);
        recursive = parentId != u"ROOT";
        parentId = root_;
    }
    // The walk puts its own separator between folder and name, so one at the end would be doubled.
    if (!parentId.empty() && parentId.back() == u'\\')
        parentId.pop_back();
    if (result == 0 && !parentId.empty() && parentId != u"ROOT")
        result = LocalGetItemList(found, parentId, detail, kindMask, recursive);
    if (result != 0) {
        FreeList(found);
        return result;
    }
    return FilterList(found, out);
}

// --- Changing ---------------------------------------------------------------

int CFileDBv2::WriteFile(ISynchronizableItem& item) {
    auto* file = dynamic_cast<CFileItem*>(&item);
    std::string content;
    if (!FileBytesOf(*file, content))
        return kPathNotOpened;
    file->SetcDisplayName(file->GetcName());
    file->SetcMoved(0);
    // The content goes first and the times after it, because writing would set the modification
    // time anew.
    if (platform::ReplaceFileContents(OnDisk(item.GetcId()), content) !=
        platform::ReplacingFile::Outcome::Done)
        return kPathNotOpened;
    // Times that cannot be set are traced but do not fail the write, since the content is already
    // in place.
    if (!WriteEntryTimes(item.GetcId(), file->GetcDateAcces().Get(), file->GetcDateModif().Get()))
        TraceWrite(30, u"CFileDBv2: times of <%s> not set", item.GetcId());
    FolderEntry entry;
    if (LookUpEntry(item.GetcId(), entry))
        file->SetcFlagSecu(static_cast<int>(entry.attributes));
    return 0;
}

// Creates the file or folder on disk. Other kinds are answered with 0 and left alone, so a sync
// that passes them is not stopped.
int CFileDBv2::InsertItem(ISynchronizableItem* item) {
    if (!isOpen())
        return kNotOpen;
    if (item == nullptr)
        return kMissingArgument;
    if (!IsFileItem(*item) && !IsFolderItem(*item))
        return 0;
    item->SetcState(1);
    // Giving the item's own parent makes ResolveIds rebuild the id from the item's name instead of
    // keeping a full path as it is.
    ResolveIds(*item, item->GetcIdParent());
    if (!IsWritable(*item))
        return kMissingArgument;
    std::u16string parent = FolderOf(item->GetcId());
    CreatePathW(parent);
    if (IsFileItem(*item)) {
        const int written = WriteFile(*item);
        if (written != 0)
            return written;
    } else {
        ::mkdir(OnDisk(item->GetcId()).c_str(), 0777);
        auto* folder = dynamic_cast<CFolder*>(item);
        folder->SetcItemType(kFolderTreeItemType);
        folder->SetcSubFolders(0);
        folder->SetcNbSubItems(0);
        folder->SetcSize(0);
    }
    // Null asks the disk again, so the item carries the dates the disk really holds.
    GetItemDates(*item, kDetailFull, nullptr);
    return 0;
}

// The old id tells where the item is now; the item itself tells where it should be and under which
// name. Mode 2 succeeds without a change, even if the old entry is missing.
int CFileDBv2::UpdateItem(ISynchronizableItem* item, std::u16string oldId, DWORD mode) {
    if (!isOpen())
        return kNotOpen;
    if (item == nullptr || oldId.empty())
        return kMissingArgument;
    if (mode == 2)
        return 0;
    if (IsFileItem(*item) && oldId.back() == u'\\')
        oldId.pop_back();
    FolderEntry entry;
    if (!LookUpEntry(oldId, entry))
        return kPathNotOpened | kFileTreeFailureBit;
    int result = 0;
    if (IsFileItem(*item))
        result = UpdateFile(*item, oldId);
    else if (IsFolderItem(*item))
        result = UpdateFolder(*item, oldId);
    return WithFileTreeFailureBit(result);
}

// The new content is written under the item's name first; a renamed file's
// old copy then goes to the trash. Another file at the new name stays.
int CFileDBv2::UpdateFile(ISynchronizableItem& item, const std::u16string& oldId) {
    ResolveIds(item, item.GetcIdParent());
    if (!IsWritable(item))
        return kMissingArgument;
    // Must follow ResolveIds, which puts a new name into the id.
    const bool renamed = !SamePath(oldId, item.GetcId());
    FolderEntry standing;
    // Checked before writing, because WriteFile replaces whatever stands at the target.
    if (renamed && LookUpEntry(item.GetcId(), standing))
        return kMoveFailed;
    item.SetcState(1);
    const int written = WriteFile(item);
    if (written != 0)
        return written;
    GetItemDates(item, kDetailFull, nullptr);
    // An old copy outside the root is left in place. With an empty root, the old copy's own folder
    // serves as the limit.
    if (!renamed || !IsPathWithin(root_.empty() ? FolderOf(oldId) : root_, oldId, false))
        return 0;
    return DeleteFileOrRecycle(oldId, true);
}

int CFileDBv2::UpdateFolder(ISynchronizableItem& item, const std::u16string& oldId) {
    ResolveIds(item, item.GetcIdParent());
    if (!IsWritable(item))
        return kMissingArgument;
    const std::u16string newPath = item.GetcId();
    // An unchanged path needs no move; the folder is then just read again.
    if (!SamePath(oldId, newPath) && !MoveWithoutReplacing(oldId, newPath))
        return kMoveFailed;
    int state = 0;
    if (SearchItem(&item, state, kDetailFull) != 0 || state != kSearchFound)
        return kMissingArgument;
    // The stored paths follow a renamed folder, but only after it was found at its new place.
    // Otherwise later calls would resolve ids against a path that is gone.
    if (!root_.empty() && SamePath(oldId, root_))
        root_ = item.GetcId();
    if (!documents_.empty() && SamePath(oldId, documents_))
        documents_ = item.GetcId();
    return 0;
}

int CFileDBv2::UpdateItem_ExtraLight(ISynchronizableItem*, std::u16string) {
    return kFileTreeFailureBit;
}

// Mode 1 refuses a folder that still has content, while other modes empty it first, calling this
// method for each listed entry. In mode 1 any failure is reported as kFolderNotEmpty.
int CFileDBv2::RemoveItem(ISynchronizableItem* item, DWORD mode) {
    if (!isOpen())
        return kNotOpen;
    if (item == nullptr)
        return kMissingArgument;
    ResolveIds(*item, u"");
    int result = 0;
    if (IsFolderItem(*item) && IsKeptFolder(item->GetcId())) {
        // Outside mode 1 a kept folder counts as done although it stays, so that removing
        // everything does not stop at the root.
        result = mode == 1 ? kFolderNotEmpty : 0;
    } else if (!IsWritable(*item)) {
        result = kMissingArgument;
    } else if (IsFolderItem(*item)) {
        ItemList inside;
        // The listing leaves out files with other extensions and links that lead outside. They
        // stay on disk, and rmdir, which takes empty folders alone, then fails and the folder
        // stays too.
        LocalGetItemList(inside, item->GetcId(), kDetailIdentity, kShownKinds, false);
        if (mode == 1 && !inside.empty())
            result = kFolderNotEmpty;
        // Stops at the first failure; what was removed before is not brought back.
        for (auto at = inside.begin(); result == 0 && at != inside.end(); ++at)
            result = RemoveItem(*at, mode);
        FreeList(inside);
        if (result == 0 && ::rmdir(OnDisk(item->GetcId()).c_str()) != 0)
            result = kNotRemovedFolder;
    } else if (IsFileItem(*item)) {
        result = DeleteFileOrRecycle(item->GetcId(), true);
    }
    return mode == 1 && result != 0 ? kFolderNotEmpty : result;
}

// Builds a temporary item from the id, so that removal by id follows the same rules, and frees it
// afterwards.
int CFileDBv2::RemoveItem(std::u16string id, DWORD kind, DWORD mode) {
    ISynchronizableItem* item = CreateItemByType(kind);
    if (item == nullptr)
        return kMissingArgument;
    item->SetcId(id);
    const int result = RemoveItem(item, mode);
    FreeItem(item);
    return result;
}

int CFileDBv2::RemoveAllItem(DWORD kindMask, std::u16string parentId) {
    if (!isOpen())
        return kNotOpen;
    ItemList items;
    // Identity detail is enough to remove by id and avoids reading the content of the files.
    int result = GetItemList(items, parentId, kDetailIdentity, kindMask);
    // Inner folders are listed before the ones that hold them. In the opposite order, removing the
    // outer folder would leave ids in the list that no longer exist.
    for (auto at = items.begin(); result == 0 && at != items.end(); ++at)
        result = RemoveItem(*at, 0);
    FreeList(items);
    return WithFileTreeFailureBit(result);
}

int CFileDBv2::RemoveAllFolders(DWORD) {
    // Files inside the folders go as well, since RemoveItem empties a folder before removing it.
    return RemoveAllItem(tvnItem::kKindFolder, u"ALL");
}

// Moves an item below a new parent, given as a full path. D:\Data\a.txt moved to D:\Data\Docs
// becomes D:\Data\Docs\a.txt. The root itself is not moved, which counts as success.
int CFileDBv2::MoveTo(ISynchronizableItem* item, std::u16string newParentId) {
    if (item == nullptr)
        return kMissingArgument;
    if (!root_.empty() && SamePath(item->GetcId(), root_))
        return 0;
    if (auto* folder = dynamic_cast<CFolder*>(item))
        folder->SetcItemType(kFolderTreeItemType);
    // The ids are resolved twice: here for the present place, then with the new parent for the
    // target. Both places must be writable before anything is moved.
    ResolveIds(*item, u"");
    const std::u16string oldPath = item->GetcId();
    const std::u16string oldParent = item->GetcIdParent();
    const bool oldWritable = IsWritable(*item);
    ResolveIds(*item, newParentId);
    if (!oldWritable || !IsWritable(*item) ||
        !MoveWithoutReplacing(oldPath, item->GetcId())) {
        // After a refused move the item gets its former ids back, so it still points to where the
        // file is.
        item->SetcId(oldPath);
        item->SetcIdParent(oldParent);
        return kMoveFailed;
    }
    int state = 0;
    // Here the move is already done: the ids keep the new place even if reading the item back
    // fails.
    if (SearchItem(item, state, kDetailFull) != 0 || state != kSearchFound)
        return kMoveFailed;
    return 0;
}

// --- What this source does not keep -----------------------------------------

int CFileDBv2::SearchFolderByName(CFolder*, int&) {
    // Answers success and leaves the caller's value untouched, as do the next methods that return
    // a plain 0; callers should initialise what they pass.
    return 0;
}
int CFileDBv2::GetClonedItemsList(ItemList&, std::int64_t, std::int64_t) {
    return 0;
}
int CFileDBv2::ResolvePath(std::u16string, std::u16string&) {
    return 0;
}
int CFileDBv2::fGetTypedList(ItemList&, std::u16string, int, DWORD) {
    return 0;
}
int CFileDBv2::GetFolderSize(ISynchronizableItem*) {
    return 0;
}
int CFileDBv2::GetDefaultFolderByItem(ISynchronizableItem*, int&, std::u16string&) {
    // Unlike its neighbours this one reports not found, so the two output values must not be used.
    return kSearchNotFound;
}
int CFileDBv2::GetInternetIdList(std::set<std::u16string>&) {
    return isOpen() ? 0 : kNotOpen;
}
int CFileDBv2::GetInternetIdCount(std::u16string, std::uint32_t&) {
    return isOpen() ? 0 : kNotOpen;
}
int CFileDBv2::StartListening() {
    if (!isOpen())
        return kNotOpen;
    listening_ = true;
    return kAlreadyListening;
}
int CFileDBv2::StopListening() {
    return isOpen() ? 0 : kNotOpen;
}
int CFileDBv2::GetFirstListenedItem() {
    return isOpen() ? 0 : kNotOpen;
}
int CFileDBv2::GetFirstListenedItemType(DWORD& type) {
    // The type is cleared even on a closed source, so the caller never reads an old value.
    type = 0;
    return isOpen() ? 0 : kNotOpen;
}
int CFileDBv2::EmulateUsersAction() {
    return isOpen() ? 0 : kNotOpen;
}

} // namespace tvnDB
