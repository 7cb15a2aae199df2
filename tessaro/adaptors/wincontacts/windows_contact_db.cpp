/*
 * Keeps contacts and folders as files and directories below a Contacts folder in the user's
 * profile, and lists, finds, inserts, updates, moves and removes them. Open must succeed first: it
 * creates the contact manager and class factory and fixes the root folder. Item ids are file paths
 * in two forms: the public methods turn them into the plain form for the file system and hand them
 * back converted. Changes to the store pass their paths through InsideRoot, which confines them to
 * the root. SearchFolder and SearchItem refill an item from disk, and inserts and folder updates
 * end with them.
 */
#include "tessaro/adaptors/wincontacts/windows_contact_db.h"

#include "platform/wincontacts/contacts.h"
#include "tessaro/datasources/item_factory.h"
#include "tessaro/items/contact_item.h"
#include "tessaro/items/folder.h"
#include "tessaro/toolbox/pump_messages.h"
#include "tessaro/toolbox/trace_log.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <iterator>
#include <memory>

namespace tvnDB {

using tvnItem::CContactItem;
using tvnItem::CFolder;
namespace fs = std::filesystem;

namespace {

// The parent id given to the top folder, which has no parent inside the store. IsListAll and
// MoveTo also accept it as a name for the root.
constexpr char16_t kRootParent[] = u"ROOT";
// STGM_READ is zero, so the reading mode consists of the share flag alone. Neither mode shuts out
// other programs that have the file open.
constexpr DWORD kLoadForReading = STGM_SHARE_DENY_NONE;
constexpr DWORD kLoadForWriting = STGM_SHARE_DENY_NONE | STGM_WRITE;

std::u16string Plain(const std::u16string& id) { return IDB::fConvertPathId(id, true); }

// Takes off a single separator and leaves a lone "/" whole, since an empty string would no longer
// name the file system root. Folder paths are compared as strings, so "/home/u/Contacts/" must
// first become "/home/u/Contacts".
std::u16string WithoutTrailingSeparator(std::u16string path) {
    if (path.size() > 1 && (path.back() == u'/' || path.back() == u'\\'))
        path.pop_back();
    return path;
}

bool IsAbsolute(const std::u16string& path) { return !path.empty() && path.front() == u'/'; }

// Purely textual, the disk is not asked: "/home/u/Contacts/Ann.contact" gives "/home/u/Contacts",
// and a bare "Ann" gives an empty string.
std::u16string ParentOf(const std::u16string& path) {
    return fs::path(path).parent_path().u16string();
}

bool IsListAll(const std::u16string& id) {
    return id.empty() || id == u"ALL" || id == kRootParent;
}

// Messages of the user-interface thread are dispatched after the first step
// of a long loop and after every fifth.
void PumpAt(int step) {
    if (step % 5 == 0)
        PumpMessages();
}

// The directory's creation time where the file system keeps one: filling or
// renaming a folder leaves its stamp alone.
std::int64_t FolderStamp(const fs::path& path) {
    struct statx status {};
    if (::statx(AT_FDCWD, path.c_str(), 0, STATX_BTIME | STATX_MTIME, &status) != 0)
        return 0;
    // The kernel reports in stx_mask which fields it really filled in. Asking for the creation
    // time does not mean getting it, so the bit is tested before the value is used.
    if (status.stx_mask & STATX_BTIME)
        return status.stx_btime.tv_sec;
    return status.stx_mtime.tv_sec;
}

// Takes the pointer by reference and leaves it null, so a second call does nothing. The destructor
// relies on this when Close has already run.
template <typename Interface>
void ReleaseAndClear(Interface*& object) {
    if (object)
        object->Release();
    object = nullptr;
}

// Holds one reference for the length of a scope.
template <typename Interface>
struct Held {
    // Initialising with a pointer, as in Held<IContact> held{contact}, takes over the caller's
    // reference without an AddRef. A copy of a Held would release that one reference twice, so
    // pass it by reference if it ever has to travel.
    Interface* object = nullptr;
    ~Held() { ReleaseAndClear(object); }
    Interface* operator->() const { return object; }
    // For calls that return an interface through void**. It must be used while object is still
    // null, because the pointer is overwritten without a release.
    void** out() { return reinterpret_cast<void**>(&object); }
};

} // namespace

CWindowsContactDB::CWindowsContactDB() = default;

CWindowsContactDB::~CWindowsContactDB() { Close(); }

// ---- opening

int CWindowsContactDB::Open(DWORD, std::u16string) {
    TraceWriteA(40, "CWindowsContactDB::Open IN");
    if (GetOpenFlag())
        return kAlreadyOpen;
    platform::wincontacts::RegisterContactClasses();
    // The manager may be left over from an Open that failed further down. It is reused then, as
    // creating another would overwrite a reference still held.
    if (!cContactManager) {
        const HRESULT created = CoCreateInstance(CLSID_ContactManager, nullptr, CLSCTX_INPROC_SERVER,
                                                 IID_IContactManager,
                                                 reinterpret_cast<void**>(&cContactManager));
        if (FAILED(created))
            return created;
    }
    if (const HRESULT result = cContactManager->Initialize(u"CWindowsContactDB", u"1.0");
        FAILED(result))
        return result;
    if (!cContactFactory) {
        const HRESULT got = CoGetClassObject(CLSID_Contact, CLSCTX_INPROC_SERVER, nullptr,
                                             IID_IClassFactory,
                                             reinterpret_cast<void**>(&cContactFactory));
        if (FAILED(got))
            return got;
    }
    std::array<char16_t, 262> profile{};
    if (!SHGetSpecialFolderPathW(nullptr, profile.data(), 0x28, FALSE))
        return kContactsNoProfile;
    // A profile of "/home/u" gives "/home/u/Contacts". The path is normalised because InsideRoot
    // compares it part by part with other normalised paths.
    const std::u16string root =
        (fs::path(std::u16string(profile.data())) / "Contacts").lexically_normal().u16string();
    // The three folders start out equal and are stored in the converted form, so code that
    // compares them or opens files goes through Plain first. Only cRootFolder sets the limit that
    // InsideRoot enforces.
    cContactFolder = fConvertPathId(WithoutTrailingSeparator(root), false);
    cInsertFolder = cContactFolder;
    cRootFolder = cContactFolder;
    // Set last, so that a failure in any step above leaves the object not open and Open can be
    // tried again.
    SetOpenFlag(true);
    return 0;
}

int CWindowsContactDB::Close() {
    const bool wasOpen = GetOpenFlag();
    if (wasOpen) {
        SetOpenFlag(false);
        ReleaseAndClear(cContactFactory);
    }
    // Released even when the object is not open, since Open can fail after it has created the
    // manager.
    ReleaseAndClear(cContactManager);
    return wasOpen ? 0 : kNotOpen;
}

// Adds its bits to the mask and leaves those already set by the caller.
int CWindowsContactDB::GetSupportMask(DWORD& mask) {
    mask |= tvnItem::kKindContact | tvnItem::kKindFolder;
    return 0;
}

int CWindowsContactDB::GetType() { return CheckOpened(); }

// ---- paths

std::u16string CWindowsContactDB::InsideRoot(const std::u16string& path) const {
    const std::u16string plain = WithoutTrailingSeparator(Plain(path));
    // System calls stop at the first null character, so a path with one inside would be checked
    // under one name and opened under another.
    if (!IsAbsolute(plain) || plain.find(u'\0') != std::u16string::npos)
        return {};
    const fs::path normal = fs::path(plain).lexically_normal();
    const fs::path root(Plain(cRootFolder));
    const fs::path relative = normal.lexically_relative(root);
    if (relative.empty() || *relative.begin() == "..")
        return {};
    // A folder on the way that is a link would lead out of the root.
    fs::path walked = root;
    // The loop stops before the last part, so the entry itself may be a link and can still be
    // removed or moved as a link. Parts that do not exist yet are not links and pass.
    for (auto part = relative.begin(); part != relative.end() && std::next(part) != relative.end();
         ++part) {
        walked /= *part;
        std::error_code error;
        if (fs::is_symlink(fs::symlink_status(walked, error)))
            return {};
    }
    // Normalising "x/.." leaves a separator at the end, which would spoil later string comparisons
    // with parent folders.
    return WithoutTrailingSeparator(normal.u16string());
}

bool CWindowsContactDB::IsDefaultFolder(const std::u16string& id) const {
    const std::u16string plain = WithoutTrailingSeparator(Plain(id));
    return plain == Plain(cRootFolder) || plain == Plain(cInsertFolder) ||
           plain == Plain(cContactFolder);
}

// If the file cannot be examined, the item keeps the date it had.
void CWindowsContactDB::GetFileDateModif(const std::u16string& path, ISynchronizableItem& item) {
    struct stat status {};
    if (::stat(fs::path(Plain(path)).c_str(), &status) != 0)
        return;
    item.SetcDateModif(Time64Value(static_cast<std::int64_t>(status.st_mtim.tv_sec)));
}

int CWindowsContactDB::GetContactPath(IContact* contact, std::u16string& path) {
    DWORD needed = 0;
    // The first call, without a buffer, serves only to learn the length; its result is ignored and
    // needed decides. A length of zero returns success and leaves path as it was, so callers pass
    // in an empty string.
    contact->GetPath(nullptr, 0, &needed);
    if (needed == 0)
        return 0;
    std::u16string buffer(needed + 1, u'\0');
    if (const HRESULT result = contact->GetPath(buffer.data(), needed + 1, &needed); FAILED(result))
        return result;
    // The buffer is longer than the text by at least the terminator, so the string is cut at the
    // first null character.
    path = buffer.substr(0, buffer.find(u'\0'));
    return 0;
}

// The caller owns the one reference returned. Null means that there is no class factory, as before
// Open, or that creation failed.
IContact* CWindowsContactDB::NewContact() {
    if (!cContactFactory)
        return nullptr;
    IContact* contact = nullptr;
    if (FAILED(cContactFactory->CreateInstance(nullptr, IID_IContact,
                                               reinterpret_cast<void**>(&contact))))
        return nullptr;
    return contact;
}

// On success the caller owns contact and must release it; on failure contact is null. A mode
// without write access will not do for a contact that is later saved with CommitChanges, which is
// why UpdateContact passes kLoadForWriting.
int CWindowsContactDB::LoadContact(const std::u16string& path, DWORD mode, IContact*& contact) {
    contact = NewContact();
    if (!contact)
        return kMissingArgument;
    Held<IPersistFile> file;
    HRESULT result = contact->QueryInterface(IID_IPersistFile, file.out());
    if (SUCCEEDED(result))
        result = file->Load(path.c_str(), mode);
    if (FAILED(result))
        ReleaseAndClear(contact);
    return result;
}

// The contact into a file of its own at path; with replace the file there
// is replaced once the new one is complete.
int CWindowsContactDB::WriteNewContact(IContact* contact, const std::u16string& path) {
    Held<IPersistStreamInit> persist;
    if (const HRESULT result = contact->QueryInterface(IID_IPersistStreamInit, persist.out());
        FAILED(result))
        return result;
    Held<IStream> stream;
    const HRESULT created =
        SHCreateStreamOnFileEx(path.c_str(), STGM_WRITE, 0x80, TRUE, nullptr, &stream.object);
    if (FAILED(created))
        return created;
    return persist->Save(stream.object, FALSE);
}

// ---- folders

int CWindowsContactDB::CountFolderSubitems(const std::u16string& path, int& folders, int& files,
                                           std::uint64_t& size) {
    folders = 0;
    files = 0;
    std::error_code error;
    fs::directory_iterator it(fs::path(path), error);
    if (error)
        return kSearchNotFound;
    int step = 0;
    for (const fs::directory_entry& entry : it) {
        if (isInCancelState())
            return kContactsCancelled;
        if (entry.is_directory(error)) {
            ++folders;
        } else {
            ++files;
            size += entry.file_size(error) == static_cast<std::uintmax_t>(-1) ? 0
                                                                              : entry.file_size(error);
        }
        PumpAt(step++);
    }
    return 0;
}

// Fills a CFolder from the directory at path; for another kind of item, or null, it only checks
// that the path exists. It leaves the item's ids in the converted form, on failure too, so callers
// that go on with plain paths must convert them back.
int CWindowsContactDB::SearchFolder(std::u16string path, ISynchronizableItem* item) {
    path = WithoutTrailingSeparator(Plain(path));
    std::error_code error;
    int result = 0;
    if (path.empty() || !fs::exists(fs::path(path), error)) {
        result = kSearchNotFound;
    } else if (auto* folder = dynamic_cast<CFolder*>(item)) {
        // RemoveAllFolders compares this type with its mask, so a folder filled here matches only
        // a mask that has the contact bit.
        folder->SetcItemType(tvnItem::kKindContact);
        folder->SetcNom(fs::path(path).filename().u16string());
        int folders = 0;
        int files = 0;
        std::uint64_t size = 0;
        result = CountFolderSubitems(path, folders, files, size);
        if (result == 0) {
            folder->SetcSize(size);
            folder->SetcSubFolders(folders);
            folder->SetcNbSubItems(files);
            folder->SetcDateModif(Time64Value(FolderStamp(fs::path(path))));
        }
        if (path == Plain(cRootFolder))
            folder->SetcIdParent(kRootParent);
    }
    fConvertItemPathIds(item, false);
    return result;
}

int CWindowsContactDB::GetAllRoot(ItemList& out) {
    std::u16string root;
    if (const int result = GetDefaultFolder(root, kDefaultRoot); result != 0)
        return result;
    ISynchronizableItem* folder = CreateItemByType(tvnItem::kKindFolder);
    folder->SetcId(WithoutTrailingSeparator(Plain(root)));
    folder->SetcIdParent(kRootParent);
    const int result = SearchFolder(folder->GetcId(), folder);
    if (result != 0) {
        // The folder has not reached the list yet, so nobody else would free it.
        FreeItem(folder);
        return result;
    }
    out.push_back(folder);
    return 0;
}

// Lists the direct subfolders only. An id outside the root gives an empty list and success, not an
// error.
int CWindowsContactDB::GetFolderList(ItemList& list, const std::u16string& folderId) {
    const std::u16string working = InsideRoot(IsListAll(folderId) ? cRootFolder : folderId);
    if (working.empty())
        return 0;
    std::vector<fs::path> folders;
    std::error_code error;
    for (fs::directory_iterator it(fs::path(working), error), end; !error && it != end;
         it.increment(error)) {
        // Links to directories are left out. RemovePath recurses through this listing and must not
        // follow a link into another place.
        if (it->is_directory(error) && !it->is_symlink(error))
            folders.push_back(it->path());
    }
    // Listing order is the file system's; sorted, every pass meets the same order.
    std::sort(folders.begin(), folders.end());
    int result = 0;
    int step = 0;
    for (const fs::path& path : folders) {
        if (isInCancelState())
            return kContactsCancelled;
        ISynchronizableItem* folder = CreateItemByType(tvnItem::kKindFolder);
        // Both ids are set in plain form before SearchFolder, which converts them. Set afterwards,
        // they would stay plain in the list.
        folder->SetcId(path.u16string());
        folder->SetcIdParent(working);
        result = SearchFolder(path.u16string(), folder);
        if (result == 0)
            list.push_back(folder);
        else
            FreeItem(folder);
        PumpAt(step++);
    }
    return result;
}

// ---- listing

int CWindowsContactDB::GetItemList(ItemList& out, std::u16string folderId, int option,
                                   DWORD kinds) {
    ItemList work;
    if (!GetOpenFlag())
        return kNotOpen;
    folderId = WithoutTrailingSeparator(Plain(folderId));
    FreeList(out);
    int result = 0;
    if (kinds & tvnItem::kKindFolder) {
        if (IsListAll(folderId))
            GetAllRoot(work);
        result = GetFolderList(work, folderId);
    }
    Held<IContactCollection> collection;
    if ((kinds & tvnItem::kKindContact) && cContactManager &&
        SUCCEEDED(cContactManager->GetContactCollection(&collection.object)) && collection.object) {
        collection->Reset();
        int step = 0;
        while (collection->Next() == S_OK) {
            if (isInCancelState()) {
                result = kContactsCancelled;
                break;
            }
            Held<IContact> contact;
            // An entry that cannot be fetched is passed over, so one bad contact does not end the
            // listing.
            if (FAILED(collection->GetCurrent(&contact.object)) || !contact.object) {
                PumpAt(step++);
                continue;
            }
            std::u16string path;
            GetContactPath(contact.object, path);
            const std::u16string parent = ParentOf(path);
            // The collection is not divided by folder, so the choice is made here by comparing
            // parent paths as strings. That is why folderId was made plain and lost its final
            // separator above.
            if (!IsListAll(folderId) && parent != folderId)
                continue;
            ISynchronizableItem* item = CreateItemByType(tvnItem::kKindContact);
            item->SetcId(path);
            item->SetcIdParent(parent);
            int read = 0;
            // An identity listing skips the property read and gives only ids, parent and date.
            // That is enough for RemoveAllItem, which needs just the ids.
            if (option != kDetailIdentity)
                read = GetContactProperties(item, contact.object, true);
            GetFileDateModif(path, *item);
            if (read == 0) {
                fConvertItemPathIds(item, false);
                work.push_back(item);
            } else {
                FreeItem(item);
            }
            PumpAt(step++);
        }
    }
    FilterList(work, out);
    return result;
}

// ---- search

int CWindowsContactDB::SearchItem(ISynchronizableItem* item, int& state, int) {
    if (const int open = CheckOpened(); open != 0)
        return open;
    if (!item)
        return kMissingArgument;
    fConvertItemPathIds(item, true);
    state = kSearchNotFound;
    std::u16string id = item->GetcId();
    std::u16string parent = item->GetcIdParent();
    // An id that is a full path supplies its own parent. A bare "Ann" without a parent supplies
    // none, becomes "/Ann.contact" below and is refused by InsideRoot as lying outside the root.
    if (WithoutTrailingSeparator(id) != Plain(cRootFolder) && parent.empty())
        parent = ParentOf(id);
    int result = 0;
    // A search only looks: it makes no folder, and nothing outside the
    // Contacts folder is ever found.
    if (dynamic_cast<CFolder*>(item)) {
        if (!IsAbsolute(id))
            id = WithoutTrailingSeparator(parent) + u"/" + WithoutTrailingSeparator(id);
        const std::u16string inside = InsideRoot(id);
        // The root is left out because SearchFolder gives it the parent "ROOT".
        if (!inside.empty() && inside != Plain(cRootFolder))
            item->SetcIdParent(ParentOf(inside));
        result = inside.empty() ? kSearchNotFound : SearchFolder(inside, item);
        // SearchFolder has already converted the ids. They are made plain again so that the
        // closing conversion starts from the same form for folders and contacts.
        fConvertItemPathIds(item, true);
        if (result == 0)
            state = kSearchFound;
    } else if (dynamic_cast<CContactItem*>(item)) {
        if (!IsAbsolute(id))
            id = WithoutTrailingSeparator(parent) + u"/" + WithoutTrailingSeparator(id) + u".contact";
        const std::u16string inside = InsideRoot(id);
        if (!inside.empty()) {
            item->SetcId(inside);
            IContact* contact = nullptr;
            if (LoadContact(inside, kLoadForReading, contact) == 0) {
                result = GetContactProperties(item, contact, true);
                if (result == 0) {
                    state = kSearchFound;
                    item->SetcIdParent(ParentOf(inside));
                    GetFileDateModif(inside, *item);
                }
                contact->Release();
            }
        }
    }
    fConvertItemPathIds(item, false);
    if (result == kSearchNotFound || result == E_CONTACT_FILE_NOT_FOUND)
        result = 0;
    return result;
}

int CWindowsContactDB::SearchFolderByName(CFolder*, int&) { return 0; }

// ---- default folders and the rest

int CWindowsContactDB::GetDefaultFolder(std::u16string& id, int kind) {
    id.clear();
    if (!GetOpenFlag())
        return kNotOpen;
    switch (kind) {
    case kDefaultContacts: id = cContactFolder; return 0;
    case kDefaultRoot: id = cRootFolder; return 0;
    case kDefaultMain: id = cInsertFolder; return 0;
    default: return kSearchNotFound;
    }
}

int CWindowsContactDB::SetDefaultFolder(std::u16string, int) { return 0; }
int CWindowsContactDB::ResolvePath(std::u16string, std::u16string&) { return 0; }
int CWindowsContactDB::GetClonedItemsList(ItemList&, std::int64_t, std::int64_t) { return 0; }
int CWindowsContactDB::GetInternetIdList(std::set<std::u16string>&) { return 0; }
int CWindowsContactDB::GetInternetIdCount(std::u16string, std::uint32_t&) { return 0; }
int CWindowsContactDB::GetDefaultFolderByItem(ISynchronizableItem*, int&, std::u16string&) {
    return 0;
}
int CWindowsContactDB::fGetTypedList(ItemList&, std::u16string, int, DWORD) { return 0; }

// ---- insertion

int CWindowsContactDB::InsertItem(ISynchronizableItem* item) {
    if (const int open = CheckOpened(); open != 0)
        return open;
    if (!item)
        return kMissingArgument;
    fConvertItemPathIds(item, true);
    std::u16string parent = item->GetcIdParent();
    // A missing or relative parent means the insert folder. An absolute one outside the root is
    // not redirected there: InsideRoot empties it and the insert ends with kMissingArgument.
    if (!IsAbsolute(parent))
        parent = Plain(cInsertFolder);
    parent = InsideRoot(parent);
    int result = kMissingArgument;
    if (!parent.empty()) {
        std::error_code error;
        // The error is not looked at here; if the folder could not be made, the insert into it
        // fails in turn and reports that.
        fs::create_directories(fs::path(parent), error);
        item->SetcIdParent(parent);
        if (auto* folder = dynamic_cast<CFolder*>(item))
            result = InsertFolder(*folder, parent, item->GetcId());
        else if (auto* contact = dynamic_cast<CContactItem*>(item))
            result = InsertContact(*contact, parent, item->GetcId());
    }
    fConvertItemPathIds(item, false);
    return result;
}

int CWindowsContactDB::InsertFolder(CFolder& folder, const std::u16string& parent,
                                    std::u16string id) {
    // The folder's name takes precedence over its id. "Work" under "/home/u/Contacts" becomes
    // "/home/u/Contacts/Work", while "../x" leaves the root and is refused below.
    if (!folder.GetcNom().empty())
        id = folder.GetcNom();
    if (!IsAbsolute(id))
        id = parent + u"/" + WithoutTrailingSeparator(id);
    id = InsideRoot(id);
    if (id.empty())
        return kMissingArgument;
    std::error_code error;
    // A folder that already exists is no error, so inserting it again just refills the item. A
    // failed creation shows up as kSearchNotFound from SearchFolder.
    fs::create_directories(fs::path(id), error);
    const int result = SearchFolder(id, &folder);
    fConvertItemPathIds(&folder, true);
    if (result == 0)
        folder.SetcId(id);
    return result;
}

// The new file is written complete before an older file of the contact
// goes; a contact that keeps its name replaces its own file.
int CWindowsContactDB::InsertContact(CContactItem& item, const std::u16string& parent,
                                     std::u16string id) {
    if (id.empty())
        id = parent + u"/.contact";
    if (!IsAbsolute(id))
        id = parent + u"/" + WithoutTrailingSeparator(id) + u".contact";
    id = InsideRoot(id);
    if (id.empty())
        return kMissingArgument;
    item.SetcId(id);
    IContact* contact = NewContact();
    if (!contact)
        return kMissingArgument;
    Held<IContact> held{contact};
    Held<IPersistStreamInit> persist;
    // A contact object must be initialised by InitNew or a load before it is used, so this comes
    // before any property is set.
    if (FAILED(contact->QueryInterface(IID_IPersistStreamInit, persist.out())) ||
        FAILED(persist->InitNew()))
        return kMissingArgument;
    std::error_code error;
    const bool replacing = fs::exists(fs::path(id), error);
    SetContactProperty(&item, contact, replacing ? id : std::u16string());
    // SetContactProperty may give the item another file name, so the id is read back and checked
    // against the root once more before anything is written.
    const std::u16string chosen = item.GetcId();
    if (InsideRoot(chosen).empty())
        return kMissingArgument;
    Held<IStream> stream;
    // STGM_CREATE, which overwrites, is used only when the contact goes back into its own file.
    // Under a new name, an existing file makes the call fail, so another contact is not
    // overwritten. If "Ann.contact" is to become "Ann Lee.contact", the mode is plain STGM_WRITE
    // and "Ann.contact" is removed further down.
    const DWORD mode = chosen == id && replacing ? STGM_WRITE | STGM_CREATE : STGM_WRITE;
    HRESULT result = SHCreateStreamOnFileEx(chosen.c_str(), mode, 0x80, TRUE, nullptr,
                                            &stream.object);
    if (SUCCEEDED(result))
        result = persist->Save(stream.object, FALSE);
    // The file takes its name here; the old one goes only once it has.
    if (SUCCEEDED(result))
        result = stream->Commit(0);
    // The stream is closed before the old file is removed and before SearchItem reads the new one
    // back.
    ReleaseAndClear(stream.object);
    if (FAILED(result))
        return result;
    if (replacing && chosen != id)
        fs::remove(fs::path(id), error);
    int state = 0;
    return SearchItem(&item, state, kDetailFull);
}

// ---- update

int CWindowsContactDB::UpdateItem(ISynchronizableItem* item, std::u16string searchedId,
                                  DWORD option) {
    if (const int open = CheckOpened(); open != 0)
        return open;
    if (option == 2)
        return 0;
    if (!item || searchedId.empty())
        return kMissingArgument;
    fConvertItemPathIds(item, true);
    const std::u16string searched = InsideRoot(searchedId);
    int result = kMissingArgument;
    if (!searched.empty()) {
        if (auto* folder = dynamic_cast<CFolder*>(item))
            result = UpdateFolder(*folder, searched);
        else if (auto* contact = dynamic_cast<CContactItem*>(item))
            result = UpdateContact(*contact, searched);
    }
    fConvertItemPathIds(item, false);
    return result;
}

int CWindowsContactDB::UpdateContact(CContactItem& item, const std::u16string& searched) {
    std::error_code error;
    if (!fs::is_regular_file(fs::path(searched), error))
        return kSearchNotFound;
    std::u16string parent = WithoutTrailingSeparator(item.GetcIdParent());
    // A parent outside the root comes out empty. The contact is then still updated but stays in
    // its folder, whereas UpdateFolder refuses in that case.
    parent = IsAbsolute(parent) ? InsideRoot(parent) : ParentOf(searched);
    IContact* contact = nullptr;
    if (const int loaded = LoadContact(searched, kLoadForWriting, contact); loaded != 0)
        return loaded;
    Held<IContact> held{contact};
    // Written in the file's own folder; the file keeps its name while the
    // names it is made of stay.
    item.SetcId(searched);
    SetContactProperty(&item, contact, searched);
    const std::u16string chosen = item.GetcId();
    int result = 0;
    if (chosen == searched) {
        result = contact->CommitChanges(0);
    } else {
        result = WriteNewContact(contact, chosen);
        if (result == 0 && !fs::remove(fs::path(searched), error))
            result = kContactsMoveFailed;
    }
    if (result != 0) {
        // SetContactProperty may have changed the id, so on failure the item is pointed back at
        // the file it came from.
        item.SetcId(searched);
        return result;
    }
    item.SetcIdParent(ParentOf(chosen));
    GetFileDateModif(chosen, item);
    // Moving is a step of its own after saving. "Work/Ann.contact" with the new parent "Home" is
    // saved in Work first and then renamed into Home. If MoveTo refuses, the edits remain saved in
    // Work and its error is returned.
    if (!parent.empty() && parent != ParentOf(chosen)) {
        fConvertItemPathIds(&item, false);
        result = MoveTo(&item, parent);
        // MoveTo leaves the ids converted, but UpdateItem expects them plain when this method
        // returns.
        fConvertItemPathIds(&item, true);
    }
    return result;
}

int CWindowsContactDB::UpdateFolder(CFolder& folder, const std::u16string& searched) {
    // The Contacts folder itself stays where it is.
    if (IsDefaultFolder(searched))
        return kContactsNotRemovable;
    std::error_code error;
    if (!fs::is_directory(fs::path(searched), error))
        return kSearchNotFound;
    std::u16string parent = WithoutTrailingSeparator(folder.GetcIdParent());
    parent = IsAbsolute(parent) ? InsideRoot(parent) : ParentOf(searched);
    if (parent.empty())
        return kMissingArgument;
    // Without a name the last part of the folder's id is used. For "/home/u/Contacts/Work" the
    // name "Clients" and an unchanged parent give "/home/u/Contacts/Clients"; if the result equals
    // the searched path, nothing is renamed and the item is only refilled.
    std::u16string name = folder.GetcNom().empty() ? fs::path(WithoutTrailingSeparator(folder.GetcId())).filename().u16string()
                                                   : folder.GetcNom();
    const std::u16string id = InsideRoot(parent + u"/" + name);
    if (id.empty())
        return kMissingArgument;
    int result = 0;
    if (id != searched) {
        fs::create_directories(fs::path(parent), error);
        // Checked beforehand because a rename can silently replace an existing empty directory.
        if (fs::exists(fs::path(id), error))
            return kContactsNotRemovable; // another folder has that name
        fs::rename(fs::path(searched), fs::path(id), error);
        // This also catches an attempt to move a folder below itself, which the system refuses.
        result = error ? kContactsMoveFailed : 0;
    }
    if (result == 0)
        result = SearchFolder(id, &folder);
    fConvertItemPathIds(&folder, true);
    folder.SetcId(result == 0 ? id : searched);
    folder.SetcIdParent(parent);
    return result;
}

// ---- removal

int CWindowsContactDB::RemoveItem(ISynchronizableItem* item, DWORD option) {
    if (const int open = CheckOpened(); open != 0)
        return open;
    if (!item)
        return kMissingArgument;
    // Whatever is not a folder is removed as a single file.
    const DWORD kind = dynamic_cast<CFolder*>(item) ? tvnItem::kKindFolder : tvnItem::kKindContact;
    return RemoveItem(item->GetcId(), kind, option);
}

int CWindowsContactDB::RemoveItem(std::u16string id, DWORD kind, DWORD option) {
    if (const int open = CheckOpened(); open != 0)
        return open;
    // With an option other than 1 the default folders are passed over and reported as done. Bulk
    // removal depends on this, since a listing of everything contains the root itself.
    if (kind == tvnItem::kKindFolder && IsDefaultFolder(id))
        return option == 1 ? kContactsNotRemovable : 0;
    const std::u16string path = InsideRoot(id);
    if (path.empty())
        return kMissingArgument;
    return RemovePath(path, kind, option);
}

// A folder is emptied first, each entry going through RemoveItem and back here for subfolders, and
// then removed itself. Option 1 instead refuses a folder in which the listing finds something. The
// first failure stops the work, and what was removed before it stays removed.
int CWindowsContactDB::RemovePath(const std::u16string& path, DWORD kind, DWORD option) {
    std::error_code error;
    if (kind != tvnItem::kKindFolder) {
        // A link goes as it is: the file it names is not made writable.
        if (fs::is_regular_file(fs::symlink_status(fs::path(path), error)))
            fs::permissions(fs::path(path), fs::perms::owner_write, fs::perm_options::add, error);
        return fs::remove(fs::path(path), error) ? 0 : kContactsMoveFailed;
    }
    ItemList work;
    int result = GetItemList(work, path, kDetailFull,
                             tvnItem::kKindFolder | tvnItem::kKindContact);
    if (result == 0 && option == 1 && !work.empty())
        result = kContactsNotRemovable;
    int step = 0;
    for (ISynchronizableItem* item : work) {
        if (result != 0)
            break;
        if (isInCancelState()) {
            result = kContactsCancelled;
            break;
        }
        result = RemoveItem(item, option);
        PumpAt(step++);
    }
    FreeList(work);
    if (result != 0)
        return result;
    // This removes only an empty directory. Files that the listing does not report, such as those
    // that are not contacts, keep the folder in place and lead to kContactsMoveFailed.
    return fs::remove(fs::path(path), error) ? 0 : kContactsMoveFailed;
}

int CWindowsContactDB::RemoveAllItem(DWORD kinds, std::u16string folderId) {
    ItemList work;
    int result = GetItemList(work, folderId, kDetailIdentity, kinds);
    if (result != 0) {
        FreeList(work);
        return result;
    }
    int sum = 0;
    for (ISynchronizableItem* item : work) {
        if (isInCancelState()) {
            sum = kContactsCancelled;
            break;
        }
        // A failure does not stop the loop, unlike in RemoveAllFolders. The codes are added up, so
        // the sum need not be one of the known error codes.
        sum += RemoveItem(item, 3);
    }
    FreeList(work);
    return sum;
}

int CWindowsContactDB::RemoveAllFolders(DWORD mask) {
    ItemList work;
    // The empty id lists the root and its direct subfolders. The root survives because RemoveItem
    // passes over default folders; deeper folders go with their parents.
    int result = GetItemList(work, u"", kDetailIdentity, tvnItem::kKindFolder);
    for (ISynchronizableItem* item : work) {
        if (result != 0)
            break;
        if (isInCancelState()) {
            result = kContactsCancelled;
            break;
        }
        auto* folder = dynamic_cast<CFolder*>(item);
        if (folder && (static_cast<DWORD>(folder->GetcItemType()) & mask) != 0)
            result = RemoveItem(item, 3);
    }
    FreeList(work);
    return result;
}

// ---- moving

int CWindowsContactDB::MoveTo(ISynchronizableItem* item, std::u16string newParentId) {
    if (!item)
        return kMissingArgument;
    fConvertItemPathIds(item, true);
    std::u16string parent = WithoutTrailingSeparator(Plain(newParentId));
    int result = 0;
    if (parent.empty() || parent == kRootParent)
        parent = Plain(cRootFolder);
    const std::u16string id = InsideRoot(item->GetcId());
    parent = InsideRoot(parent);
    std::error_code error;
    // The target must already exist; it is not created here, unlike in UpdateFolder.
    if (id.empty() || parent.empty() || !fs::is_directory(fs::path(parent), error)) {
        result = kContactsNoTarget;
    } else {
        const std::u16string newId =
            (fs::path(parent) / fs::path(id).filename()).u16string();
        // An item already in the target folder is not renamed. Otherwise the check below would
        // find the item's own file and report a clash.
        if (ParentOf(id) != parent) {
            // Never over another contact of the same name.
            if (fs::exists(fs::path(newId), error))
                result = kContactsMoveFailed;
            else
                fs::rename(fs::path(id), fs::path(newId), error);
            if (error)
                result = kContactsMoveFailed;
        }
        if (result == 0) {
            item->SetcId(newId);
            item->SetcIdParent(parent);
            // A folder's date comes from FolderStamp, which prefers the creation time, so the
            // modification time used for files must not overwrite it.
            if (!dynamic_cast<CFolder*>(item))
                GetFileDateModif(newId, *item);
        }
    }
    fConvertItemPathIds(item, false);
    return result;
}

} // namespace tvnDB
