/*
 * Presents one Firefox bookmarks file as an editable item source. Opening finds the file through
 * the profile list, has the parser read it and puts the items into the store inherited from
 * CKeyDBv2. A typical change passes the checks here, is made in memory by the base class, and ends
 * in WriteFile, which saves the whole store again rather than the one item. The flag set by a
 * failed load ties both ends together, as WriteFile refuses to save while it is set. Inserts,
 * updates and removals leave the top folder alone, and an insert with a taken id renames the item
 * instead of failing.
 */
#include "tessaro/adaptors/browsers/bookmarks_file_source.h"

#include "platform/places/places.h"
#include "tessaro/datasources/item_factory.h"
#include "tessaro/items/bookmark_item.h"
#include "tessaro/items/folder.h"
#include "tessaro/toolbox/trace_log.h"

#include <algorithm>
#include <fstream>
#include <memory>
#include <set>

namespace tvnDB {

using tvnItem::CBookMarkItem;
using tvnItem::CFolder;

namespace {

constexpr int kFileSourceErrorLevel = 10;
constexpr DWORD kSupportedKinds = tvnItem::kKindFolder | tvnItem::kKindBookmark;
constexpr char16_t kDuplicateMark[] = u"dId";
// Parse_A_Id splits an id at these two marks and Make_A_Id joins it with them again, feed before
// icon, so both must use the same texts.
constexpr char16_t kFeedMark[] = u"FEEDURL=";
constexpr char16_t kIconMark[] = u"ICON=";

// Success has to stay exactly 0 because callers compare with 0, so the bit is added to failure
// codes alone.
int WithFileBit(int result) {
    return result == 0 ? 0 : (result | kBookmarksFileBit);
}

bool IsTopFolderDefault(int kind) {
    return kind == kDefaultRoot || kind == kDefaultFavourites || kind == kDefaultMain;
}

// The pieces of a profile-list line, cut at every "=", line end, "[" and "]".
std::vector<std::string> LinePieces(const std::string& line) {
    std::vector<std::string> pieces;
    std::string piece;
    for (char c : line) {
        // "Path=Profiles/abc" gives two pieces, "[Profile0]" one and a blank line none, which is
        // how InitProfiles tells settings from section borders. Cutting at "\r" keeps Windows line
        // ends out of the values.
        if (c == '=' || c == '\n' || c == '\r' || c == '[' || c == ']') {
            if (!piece.empty())
                pieces.push_back(piece);
            piece.clear();
            continue;
        }
        piece += c;
    }
    // A line from std::getline has lost its line end, so the last value is still waiting here.
    if (!piece.empty())
        pieces.push_back(piece);
    return pieces;
}

// The path class does the conversion from narrow text to UTF-16.
std::u16string Widened(const std::string& text) {
    return std::u16string(std::filesystem::path(text).u16string());
}

} // namespace

CFireFoxDBv2::CFireFoxDBv2() = default;

// Closing here only clears the open flag. Nothing is saved, so a change that was made in memory
// alone is lost with the object.
CFireFoxDBv2::~CFireFoxDBv2() {
    if (isOpen())
        Close();
}

int CFireFoxDBv2::GetType() const {
    return kSourceKindBookmarksFile;
}

int CFireFoxDBv2::GetSupportMask(DWORD& mask) {
    mask = kSupportedKinds;
    return 0;
}

int CFireFoxDBv2::GetFilePath(std::u16string& path) {
    path = filePath_;
    return 0;
}

// This path lasts only until Open finds a profile, since InitProfiles then replaces it. It stays
// in use when no profile is found.
int CFireFoxDBv2::SetFilePath(const std::u16string& path) {
    filePath_ = path;
    return 0;
}

// Firefox's profile list is in the home folder on this system, where the
// Windows browser keeps it below the application data.
int CFireFoxDBv2::InitProfiles() {
    const std::filesystem::path firefox = platform::KnownPlacePath(platform::KnownPlace::Home) / ".mozilla" / "firefox";
    std::ifstream list(firefox / "profiles.ini");
    if (!list)
        return kProfileNotFound;
    bool relative = false;
    bool isDefault = false;
    std::u16string folder;
    std::string line;
    // Profiles are read in list order, each "Path" replacing the one before. If no profile says
    // "Default=1", the last path wins. "IsRelative" counts only for paths that come after it, as
    // the flag is used at the moment "Path" is read.
    while (std::getline(list, line)) {
        const std::vector<std::string> pieces = LinePieces(line);
        if (pieces.size() < 2) {
            // A blank line or section header ends the profile. Stopping here, and not at
            // "Default=1" itself, still picks up a "Path" written below that setting.
            if (isDefault)
                break;
            continue;
        }
        if (pieces[0] == "IsRelative")
            relative = pieces[1] == "1";
        else if (pieces[0] == "Default")
            isDefault = pieces[1] == "1";
        else if (pieces[0] == "Path")
            folder = relative ? platform::ToWindowsPath(firefox) + u"\\" + Widened(pieces[1]) : Widened(pieces[1]);
    }
    if (folder.empty())
        return kProfileNotFound;
    // The path is kept in Windows form. "last/" becomes "last\" and then "last", so joining the
    // file name below gives a single separator.
    std::replace(folder.begin(), folder.end(), u'/', u'\\');
    if (folder.back() == u'\\')
        folder.pop_back();
    filePath_ = folder + u"\\bookmarks.html";
    return 0;
}

int CFireFoxDBv2::Open(DWORD, std::u16string) {
    if (isOpen())
        return kAlreadyOpen;
    // The result is dropped on purpose of the flow: without a profile, a path given through
    // SetFilePath is still tried, and an empty one opens an empty source.
    InitProfiles();
    // The flag is set before loading, so the source counts as open even when Open returns a load
    // error, and a second Open then needs a Close first.
    SetOpenFlag(true);
    // Close leaves the items in the store, so without this a reopened source would hold the old
    // items beside the new ones.
    FreeStoredItems();
    loadFailed_ = false;
    if (filePath_.empty())
        return 0;
    ItemList read;
    const int result = parser_.LoadHTMLFile(filePath_, &read);
    // Whatever was read is stored even after an error. The store takes ownership of the raw
    // pointers here, so the list must not be freed as well.
    for (ISynchronizableItem* item : read)
        AppendStored(std::unique_ptr<ISynchronizableItem>(item));
    loadFailed_ = result != 0;
    return result;
}

int CFireFoxDBv2::Close() {
    if (!isOpen())
        return kNotOpen;
    SetOpenFlag(false);
    return 0;
}

int CFireFoxDBv2::WriteFile() {
    if (!writeAfterChange_)
        return 0;
    if (loadFailed_) {
        TraceWrite(kFileSourceErrorLevel, u"CFireFoxDBv2: <%s> did not load, not written", filePath_);
        return kBookmarksNotWritten;
    }
    // The list only borrows the pointers; the store still owns the items, so this list must not go
    // to FreeList.
    ItemList items;
    for (const auto& stored : StoredItems())
        items.push_back(stored.get());
    return parser_.SaveHTMLFile(items, filePath_);
}

int CFireFoxDBv2::InsertItem(ISynchronizableItem* item) {
    return WithFileBit(InsertStored(item));
}

// Does the work of InsertItem and calls itself after a rename. The caller's item is changed on the
// way: it may come back with the top folder as its parent and with a new id, which is the one to
// use from then on.
int CFireFoxDBv2::InsertStored(ISynchronizableItem* item) {
    if (!isOpen())
        return kNotOpen;
    if (item == nullptr)
        return kMissingArgument;
    // Inserting the top folder counts as done, and neither store nor file is touched.
    if (item->GetcId() == kTopFolderId)
        return 0;
    const std::u16string& parentId = item->GetcIdParent();
    if (parentId.empty() || parentId == kRootId)
        item->SetcIdParent(kTopFolderId);
    if (item->cObjectType == tvnItem::kKindFolder)
        static_cast<CFolder*>(item)->SetcItemType(tvnItem::kKindBookmark);
    // An item without id is named as the reader names one without ID.
    if (item->GetcId().empty() && item->cObjectType == tvnItem::kKindFolder)
        item->SetcId(kRdfPrefix + static_cast<CFolder*>(item)->GetcNom());
    if (item->GetcId().empty() && item->cObjectType == tvnItem::kKindBookmark)
        item->SetcId(kRdfPrefix + static_cast<CBookMarkItem*>(item)->GetcName());

    // The search runs on a separate object that has just the id, so the caller's item keeps its
    // own content.
    std::unique_ptr<ISynchronizableItem> probe(CreateItemByType(item->cObjectType));
    if (!probe)
        return kKindNotSupported;
    item->TransfertId(probe.get());
    int found = kSearchNotFound;
    const int searched = CKeyDBv2::SearchItem(probe.get(), found, kDetailFull);
    if (searched != 0)
        return searched;
    if (found != kSearchFound) {
        // The class name is needed: a plain InsertItem would call the override and come back here
        // without end.
        const int inserted = CKeyDBv2::InsertItem(item);
        return inserted != 0 ? inserted : WriteFile();
    }
    if (item->cObjectType == tvnItem::kKindBookmark) {
        std::u16string base, feed, icon, id;
        Parse_A_Id(item->GetcId(), &base, &feed, &icon);
        Make_A_Id(base + kDuplicateMark, feed, icon, &id);
        item->SetcId(id);
    } else if (item->cObjectType == tvnItem::kKindFolder) {
        item->SetcId(item->GetcId() + kDuplicateMark);
    } else {
        // Outside the support mask: a duplicate would never get an id of its own.
        return kKindNotSupported;
    }
    // The new id may be taken too, so the search starts over. With "F" and "FdId" stored, another
    // "F" ends as "FdIddId". The id grows each round, so a free one is reached.
    return InsertStored(item);
}

int CFireFoxDBv2::UpdateItem(ISynchronizableItem* item, std::u16string oldId, DWORD updateWord) {
    if (!isOpen())
        return kNotOpen;
    if (item == nullptr || oldId.empty())
        return kMissingArgument;
    if (oldId == kTopFolderId)
        return 0;
    const int updated = CKeyDBv2::UpdateItem(item, oldId, updateWord);
    return updated != 0 ? updated : WriteFile();
}

// Unlike the overload that takes an id, this one saves the file and adds the file bit to its
// failure codes.
int CFireFoxDBv2::RemoveItem(ISynchronizableItem* item, DWORD mode) {
    if (!isOpen())
        return WithFileBit(kNotOpen);
    if (item == nullptr)
        return WithFileBit(kMissingArgument);
    if (item->GetcId() == kTopFolderId)
        return WithFileBit(kFolderNotEmpty);
    const int removed = CKeyDBv2::RemoveItem(item, mode);
    return WithFileBit(removed != 0 ? removed : WriteFile());
}

int CFireFoxDBv2::RemoveItem(std::u16string id, DWORD kind, DWORD mode) {
    if (!isOpen())
        return kNotOpen;
    if (id.empty())
        return kMissingArgument;
    if (id == kTopFolderId)
        return kFolderNotEmpty;
    // The removal reaches the disk with the next successful WriteFile, because that saves the
    // whole store; reopening before then brings the item back.
    return CKeyDBv2::RemoveItem(id, kind, mode);
}

bool CFireFoxDBv2::HoldsItems(const std::u16string& folderId) const {
    return std::any_of(StoredItems().begin(), StoredItems().end(),
                       [&](const auto& stored) { return stored->GetcIdParent() == folderId; });
}

int CFireFoxDBv2::RemoveAllItem(DWORD kindMask, std::u16string parentId) {
    if (!isOpen())
        return kNotOpen;
    int result = 0;
    if ((kindMask & tvnItem::kKindFolder) != 0) {
        bool removedAny = false;
        // Folders already looked at and kept, so the walk can restart after each removal.
        std::set<const ISynchronizableItem*> kept;
        // Each round searches from the start, since a removal changes the container being walked.
        // The loop ends because a round either removes a folder or puts it into the kept set.
        for (;;) {
            const auto next = std::find_if(StoredItems().begin(), StoredItems().end(), [&](const auto& stored) {
                return stored->cObjectType == tvnItem::kKindFolder &&
                       (static_cast<DWORD>(stored->cObjectType) & kindMask) != 0 &&
                       (SelectsAnyParent(parentId) || stored->GetcIdParent() == parentId) &&
                       !IsDefaultFolder(stored->GetcId()) && kept.count(stored.get()) == 0;
            });
            if (next == StoredItems().end())
                break;
            ISynchronizableItem* folder = next->get();
            const std::u16string folderId = folder->GetcId();
            // The stored content tells whether a folder is empty: the counts on
            // folders read from the file are always 0.
            if (HoldsItems(folderId)) {
                if ((kindMask & kRemoveFullFolders) == 0) {
                    kept.insert(folder);
                    continue;
                }
                // The mask has all bits set, kRemoveFullFolders among them, so full subfolders are
                // emptied and removed as well. The content goes before the folder that holds it.
                result += RemoveAllItem(~DWORD{0}, folderId);
            }
            TakeStored(folder);
            removedAny = true;
        }
        if (removedAny && result == 0)
            result = WriteFile();
    }
    if ((kindMask & tvnItem::kKindBookmark) != 0)
        CKeyDBv2::RemoveAllItem(tvnItem::kKindBookmark, parentId);
    return result;
}

bool CFireFoxDBv2::IsDefaultFolder(const std::u16string& id) {
    for (int kind : {kDefaultRoot, kDefaultFavourites, kDefaultMain}) {
        std::u16string defaultId;
        if (GetDefaultFolder(defaultId, kind) == 0 && defaultId == id)
            return true;
    }
    return false;
}

// The list is emptied first, so it must be empty or own its items. It receives copies, which the
// caller has to free.
int CFireFoxDBv2::GetDefaultFolderList(ItemList* out) {
    FreeList(*out);
    for (const auto& stored : StoredItems()) {
        if (stored->cObjectType != tvnItem::kKindFolder || !IsDefaultFolder(stored->GetcId()))
            continue;
        ISynchronizableItem* copy = CreateItemByType(tvnItem::kKindFolder);
        *copy = *stored;
        out->push_back(copy);
    }
    return 0;
}

int CFireFoxDBv2::RemoveAllFolders(DWORD contentMask) {
    if (!isOpen())
        return kNotOpen;
    ItemList defaults;
    // Copies are taken before the base class removes folders, because afterwards the originals may
    // be gone.
    GetDefaultFolderList(&defaults);
    const int removed = CKeyDBv2::RemoveAllFolders(contentMask);
    for (ISynchronizableItem*& copy : defaults) {
        const bool stillThere = std::any_of(StoredItems().begin(), StoredItems().end(), [&](const auto& stored) {
            return stored->cObjectType == tvnItem::kKindFolder && stored->GetcId() == copy->GetcId();
        });
        if (stillThere)
            continue;
        AppendStored(std::unique_ptr<ISynchronizableItem>(copy));
        // The store owns this copy now. Clearing the entry, and dropping the cleared entries
        // below, keeps FreeList from deleting it a second time.
        copy = nullptr;
    }
    defaults.remove(nullptr);
    FreeList(defaults);
    return removed != 0 ? removed : WriteFile();
}

int CFireFoxDBv2::MoveTo(ISynchronizableItem* item, std::u16string newParentId) {
    if (!isOpen())
        return kNotOpen;
    if (item == nullptr)
        return kMissingArgument;
    const int moved = CKeyDBv2::MoveTo(item, newParentId);
    return moved != 0 ? moved : WriteFile();
}

int CFireFoxDBv2::GetItemList(ItemList& out, std::u16string parentId, int detail, DWORD kindMask) {
    return CKeyDBv2::GetItemList(out, parentId, detail, kindMask);
}

// Answers without looking at the store, so it works before Open. An unknown kind also clears the
// id, and no old value is mistaken for an answer.
int CFireFoxDBv2::GetDefaultFolder(std::u16string& id, int kind) {
    if (IsTopFolderDefault(kind)) {
        id = kTopFolderId;
        return 0;
    }
    TraceWrite(kFileSourceErrorLevel, u"CKeyDBv2::GetDefaultFolder Type not found : %d", kind);
    id.clear();
    return kSearchNotFound;
}

// The id passed in is ignored; the top folder is what gets recorded, under kDefaultRoot for both
// accepted kinds.
int CFireFoxDBv2::SetDefaultFolder(std::u16string, int kind) {
    if (kind == kDefaultRoot || kind == kDefaultFavourites) {
        SetDefaultFolderEntry(kDefaultRoot, kTopFolderId);
        return 0;
    }
    TraceWrite(kFileSourceErrorLevel, u"CKeyDBv2::SetDefaultFolder Type not found : %d", kind);
    return kSearchNotFound;
}

int CFireFoxDBv2::SearchFolderByName(CFolder*, int&) {
    return 0;
}

int CFireFoxDBv2::ResolvePath(std::u16string, std::u16string&) {
    return 0;
}

int CFireFoxDBv2::Parse_A_Id(const std::u16string& id, std::u16string* base, std::u16string* feed,
                             std::u16string* icon) {
    if (base == nullptr || feed == nullptr || icon == nullptr)
        return 0;
    const std::size_t feedAt = id.find(kFeedMark);
    const std::size_t iconAt = id.find(kIconMark);
    *base = id.substr(0, feedAt != std::u16string::npos ? feedAt : iconAt);
    feed->clear();
    icon->clear();
    if (feedAt != std::u16string::npos) {
        // The check that the icon comes after the start of the feed keeps the unsigned subtraction
        // from wrapping.
        const std::size_t start = feedAt + std::char_traits<char16_t>::length(kFeedMark);
        *feed = id.substr(start, iconAt != std::u16string::npos && iconAt > start ? iconAt - start : std::u16string::npos);
    }
    if (iconAt != std::u16string::npos)
        *icon = id.substr(iconAt + std::char_traits<char16_t>::length(kIconMark));
    return 0;
}

int CFireFoxDBv2::Make_A_Id(const std::u16string& base, const std::u16string& feed, const std::u16string& icon,
                            std::u16string* id) {
    if (id == nullptr)
        return 0;
    *id = base;
    // An empty feed or icon adds no mark, so a plain id comes out unchanged.
    if (!feed.empty())
        *id += kFeedMark + feed;
    if (!icon.empty())
        *id += kIconMark + icon;
    return 0;
}

// Saves a store that holds only the top folder, then leaves the memory empty. The save goes
// through WriteFile, so a file that failed to load is left as it is.
int CFireFoxDBv2::RemoveMe() {
    std::unique_ptr<ISynchronizableItem> top;
    for (const auto& stored : StoredItems()) {
        if (stored->cObjectType == tvnItem::kKindFolder && stored->GetcIdParent() == kRootId) {
            top.reset(CreateItemByType(tvnItem::kKindFolder));
            *top = *stored;
            break;
        }
    }
    if (!top) {
        auto folder = std::make_unique<CFolder>();
        folder->SetcId(kTopFolderId);
        folder->SetcNom(kTopFolderId);
        folder->SetcIdParent(kRootId);
        top = std::move(folder);
    }
    // The top folder was copied above because this call destroys the original.
    FreeStoredItems();
    AppendStored(std::move(top));
    const int written = WriteFile();
    FreeStoredItems();
    return written;
}

} // namespace tvnDB
