/*
 * Connects to the Windows Mail store and lists, finds, creates, moves and renames its folders.
 * Open has to succeed first: it sets store_, which the folder methods call through, and then reads
 * the special folder numbers and the store path. Folder data goes from FOLDERPROPS through
 * FillFolder into a CFolder item, with the parent found by a walk down the folder tree when the
 * caller gives none. Close clears the open flag but keeps store_, so the connections are released
 * in the destructor. One opened folder is cached between searches and dropped on Open, Close and
 * destruction.
 */
#include "tessaro/adaptors/winmail/windows_mail_db.h"

#include "tessaro/adaptors/winmail/store_messages.h"
#include "tessaro/adaptors/winmail/windows_mail_text.h"

#include "platform/files/replacing_file.h"
#include "platform/registry/registry.h"
#include "platform/text/encoding.h"
#include "tessaro/datasources/item_factory.h"
#include "tessaro/internet/encoded_words.h"
#include "tessaro/toolbox/conversions.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace tvnDB {

namespace fs = std::filesystem;
using namespace platform::mime;
using namespace platform::winmail;
using tvnItem::CAttachedItem;
using tvnItem::CDestItem;
using tvnItem::CFolder;
using tvnItem::CMailItem;

namespace windows_mail_parts {

std::u16string WithoutLineBreaks(const std::u16string& text) {
    std::u16string out;
    for (char16_t c : text)
        if (c != u'\r' && c != u'\n')
            out += c;
    return out;
}

} // namespace windows_mail_parts
using namespace windows_mail_parts;
using namespace winmail_text;

// Angle brackets, quotes and spaces are dropped from the address, so it cannot end the bracketed
// part early. An empty name gives just the address in brackets.
std::string FormatMailbox(const std::u16string& name, const std::u16string& address) {
    std::u16string cleanAddress;
    for (char16_t c : WithoutLineBreaks(address))
        if (c != u'<' && c != u'>' && c != u'"' && c != u' ')
            cleanAddress += c;
    const std::u16string cleanName = WithoutLineBreaks(name);
    std::string out;
    // all_of is true for an empty name, which is why the empty case is tested first below. Control
    // characters such as a tab fail the test and send the name to encoded words.
    const bool plain = std::all_of(cleanName.begin(), cleanName.end(),
                                   [](char16_t c) { return c >= 0x20 && c < 0x7F; });
    if (cleanName.empty()) {
        out.clear();
    } else if (plain) {
        out = "\"";
        // Quotes and backslashes get a backslash in front, so the name A"B is written as "A\"B".
        // The narrowing cast loses nothing, because each character is below 0x7F here.
        for (char16_t c : cleanName) {
            if (c == u'"' || c == u'\\')
                out += '\\';
            out += static_cast<char>(c);
        }
        out += "\" ";
    } else {
        out = EncodeRawString(cleanName) + " ";
    }
    return out + "<" + platform::Utf16ToUtf8(cleanAddress) + ">";
}

// Close returns early when the source is already closed, so the cached folder is dropped again
// here; a second call finds null and does nothing. The folder goes before the connections it was
// opened on.
CWindowsMailDB::~CWindowsMailDB() {
    Close();
    ForgetSearchedFolder();
    store_messages::ReleaseConnections(store_, retiredStore_);
}

int CWindowsMailDB::Open(DWORD, std::u16string) {
    if (GetOpenFlag())
        return kAlreadyOpen;
    // The cached folder belongs to the previous connection and must not be handed out on the new
    // one.
    ForgetSearchedFolder();
    store_messages::RetireConnection(store_, retiredStore_);
    IStoreNamespace* store = nullptr;
    HRESULT result = CreateStoreNamespace(&store);
    if (FAILED(result))
        return result;
    result = store->Initialize(nullptr, 0);
    if (FAILED(result)) {
        store->Release();
        return result;
    }
    // store_ is set only once Initialize has succeeded; a failure before this releases the local
    // pointer. SetRootFolders needs store_, so it has to come after this line.
    store_ = store;
    SetRootFolders();
    SetStorePath();
    SetOpenFlag(true);
    // The value -1 means nothing is saved yet, which makes SetPromptCompact remember the registry
    // value instead of writing one back. Its result is ignored, so a registry failure does not
    // fail Open.
    savedCompaction_ = -1;
    SetPromptCompact(savedCompaction_);
    return 0;
}

int CWindowsMailDB::Close() {
    if (!GetOpenFlag())
        return kNotOpen;
    // The connection stays until the next Open: a window message pumped
    // during an operation may close the source under it.
    ForgetSearchedFolder();
    SetOpenFlag(false);
    // With a saved value other than -1, this call writes that value back to the registry.
    SetPromptCompact(savedCompaction_);
    return 0;
}

int CWindowsMailDB::GetSupportMask(DWORD& mask) {
    // The bits are added to whatever the caller already has in mask.
    mask |= 0x11A;
    return 0;
}

int CWindowsMailDB::GetType() {
    return GetOpenFlag() ? 0 : kNotOpen;
}

// Builds storePath_ from the registry value, ending in Local Folders and a backslash when that
// part is missing. The registry result is returned, but storePath_ is set in either case.
int CWindowsMailDB::SetStorePath() {
    storePath_.clear();
    HKEY key = nullptr;
    LONG result = RegOpenKeyExW(HKEY_CURRENT_USER, u"Software\\Microsoft\\Windows Mail", 0,
                                KEY_READ, &key);
    char16_t buffer[260] = {};
    if (result == ERROR_SUCCESS) {
        // One character is held back from the size. The buffer starts zeroed, so the text stays
        // terminated even if the registry value has no terminator of its own.
        DWORD size = sizeof buffer - sizeof(char16_t);
        result = RegQueryValueExW(key, u"Store Root", nullptr, nullptr,
                                  reinterpret_cast<LPBYTE>(buffer), &size);
        RegCloseKey(key);
    }
    std::u16string text = result == ERROR_SUCCESS ? std::u16string(buffer) : std::u16string();
    text = AddTrailingSeparator(text, u"\\");
    const std::size_t reference = text.find(u"USERPROFILE");
    if (reference != std::u16string::npos && text.size() >= 13 && reference == 1) {
        const char* profile = std::getenv("USERPROFILE");
        storePath_ = platform::Utf8ToUtf16(profile ? profile : "") + text.substr(13) +
                     u"Local Folders\\";
    } else if (!text.empty() && text.find(u"Local Folders") == std::u16string::npos) {
        storePath_ = text + u"Local Folders\\";
    } else {
        storePath_ = text;
    }
    return result;
}

// Works in both directions, depending on saved. With -1 it stores the current value in saved and
// writes 0xFFFFFFFF; with another value it writes that one back. If the registry held 20, Open
// leaves saved at 20 and the registry at 0xFFFFFFFF, and Close writes 20 again.
int CWindowsMailDB::SetPromptCompact(int& saved) {
    HKEY key = nullptr;
    LONG result = RegOpenKeyExW(HKEY_CURRENT_USER, u"Software\\Microsoft\\Windows Mail\\News", 0,
                                KEY_ALL_ACCESS, &key);
    if (result != ERROR_SUCCESS)
        return result;
    DWORD value = 0, type = 0, size = sizeof value;
    result = RegQueryValueExW(key, u"Cache Compact Runs", nullptr, &type,
                              reinterpret_cast<LPBYTE>(&value), &size);
    DWORD written = 0xFFFFFFFF;
    // A missing value has no type to reuse, so it is created as a DWORD holding 0xFFFFFFFF, and
    // saved is left alone.
    if (result != ERROR_SUCCESS) {
        type = REG_DWORD;
    } else if (saved == -1 && value != 0xFFFFFFFF) {
        saved = static_cast<int>(value);
    } else {
        written = static_cast<DWORD>(saved);
    }
    result = RegSetValueExW(key, u"Cache Compact Runs", 0, type,
                            reinterpret_cast<const BYTE*>(&written), sizeof written);
    RegCloseKey(key);
    return result;
}

// Only the direct children of the store root are looked at. junkFolder_ is reset first, so 0 means
// that the store has no junk folder.
int CWindowsMailDB::SetRootFolders() {
    rootFolder_ = FOLDERID_LOCAL_STORE;
    junkFolder_ = 0;
    spareDefault_ = 0;
    FOLDERPROPS props;
    HENUMSTORE handle = nullptr;
    for (HRESULT result = store_->GetFirstSubFolder(FOLDERID_ROOT, &props, &handle); result == S_OK;
         result = store_->GetNextSubFolder(handle, &props)) {
        switch (props.sfType) {
        case FOLDER_INBOX: inbox_ = props.dwFolderId; break;
        case FOLDER_OUTBOX: outbox_ = props.dwFolderId; break;
        case FOLDER_SENT: sentItems_ = props.dwFolderId; break;
        case FOLDER_DELETED: deletedItems_ = props.dwFolderId; break;
        case FOLDER_DRAFT: drafts_ = props.dwFolderId; break;
        case FOLDER_JUNK: junkFolder_ = props.dwFolderId; break;
        default: break;
        }
        // The same structure is reused for the next folder, so its size field is set again before
        // the call.
        props.cbSize = sizeof props;
    }
    if (handle != nullptr)
        store_->GetSubFolderClose(handle);
    return 0;
}

// A return of 0 does not promise an id: it stays empty for the journal and for a junk folder the
// store lacks. An unknown code gives kSearchNotFound.
int CWindowsMailDB::GetDefaultFolder(std::u16string& id, int code) {
    id.clear();
    if (!GetOpenFlag())
        return kNotOpen;
    switch (code) {
    case kDefaultInbox:
    case kDefaultMain: id = Decimal(inbox_); return 0;
    case kDefaultDrafts: id = Decimal(drafts_); return 0;
    case kDefaultDeleted: id = Decimal(deletedItems_); return 0;
    case kDefaultOutbox: id = Decimal(outbox_); return 0;
    case kDefaultSent: id = Decimal(sentItems_); return 0;
    case kDefaultRoot: id = Decimal(rootFolder_); return 0;
    case kDefaultJunk:
        if (junkFolder_ != 0)
            id = Decimal(junkFolder_);
        return 0;
    case kDefaultJournal: return 0;
    default: return kSearchNotFound;
    }
}

// Changes nothing; it only reports whether the source is open.
int CWindowsMailDB::SetDefaultFolder(std::u16string, int) {
    return GetOpenFlag() ? 0 : kNotOpen;
}

// Folder 1 counts as a default folder, and so does 0, because spareDefault_ is 0. UpdateItemFolder
// relies on this to refuse moves and renames.
int CWindowsMailDB::IsDefaultFolder(const std::u16string& id, bool& flag) {
    const auto number = static_cast<STOREFOLDERID>(Number(id));
    flag = number == inbox_ || number == deletedItems_ || number == drafts_ || number == outbox_ ||
           number == sentItems_ || number == junkFolder_ || number == spareDefault_ || number == 1;
    return 0;
}

// The properties are read first because the folder type decides which open call is used. On
// success the caller holds a reference and must release it.
int CWindowsMailDB::OpenFolderById(STOREFOLDERID folder, IStoreFolder** out) {
    FOLDERPROPS props;
    HRESULT result = store_->GetFolderProps(folder, 0, &props);
    if (FAILED(result))
        return result;
    if (props.sfType == FOLDER_NOTSPECIAL)
        return store_->OpenFolder(props.dwFolderId, 0, out);
    return store_->OpenSpecialFolder(props.sfType, 0, out);
}

int CWindowsMailDB::OpenSearchedFolder(STOREFOLDERID folder, IStoreFolder** out) {
    if (searchedFolder_ == nullptr || searchedFolderNumber_ != folder) {
        // Dropping the old folder before opening the new one leaves the cache empty, not stale, if
        // the open fails.
        ForgetSearchedFolder();
        IStoreFolder* opened = nullptr;
        if (int result = OpenFolderById(folder, &opened); result != 0)
            return result;
        searchedFolder_ = opened;
        searchedFolderNumber_ = folder;
    }
    // The cache keeps its own reference and the caller gets another, so the caller's folder
    // survives a later ForgetSearchedFolder.
    searchedFolder_->AddRef();
    *out = searchedFolder_;
    return 0;
}

void CWindowsMailDB::ForgetSearchedFolder() {
    if (searchedFolder_ != nullptr)
        searchedFolder_->Release();
    // The null pointer marks the cache as empty and makes repeated calls harmless. The old number
    // may stay, since it is compared only when the pointer is set.
    searchedFolder_ = nullptr;
}

// Copies store properties into a folder item. An item that is not a CFolder is left untouched and
// still returns 0.
int CWindowsMailDB::FillFolder(const FOLDERPROPS& props, ISynchronizableItem* item, int detail,
                               const std::u16string& parentId) {
    auto* folder = dynamic_cast<CFolder*>(item);
    if (folder == nullptr)
        return 0;
    folder->SetcNom(FromAnsi(props.szName));
    folder->SetcId(Decimal(props.dwFolderId));
    if (props.dwFolderId == 1) {
        folder->SetcIdParent(u"ROOT");
    } else if (parentId.empty()) {
        // No parent was given, so the tree is walked from the store root. If the folder is not
        // found or the walk is cancelled, the parent id is left empty.
        std::u16string parent;
        int status = 0;
        GetParentByChild(parent, Decimal(props.dwFolderId), tvnItem::kKindFolder, status);
        folder->SetcIdParent(status == kSearchFound ? parent : std::u16string());
    } else {
        folder->SetcIdParent(parentId);
    }
    folder->SetcDateModif(Time64Value(std::int64_t{-1}));
    folder->SetcItemType(2);
    // Light detail skips the size calculation and reports zero for the counts too, so these zeros
    // do not mean an empty folder.
    if (detail == EXTRA_LIGHT_ITEM) {
        folder->SetcSubFolders(0);
        folder->SetcNbSubItems(0);
        folder->SetcSize(0);
        return 0;
    }
    folder->SetcSubFolders(props.cSubFolders);
    folder->SetcNbSubItems(static_cast<int>(props.cMessage));
    std::uint64_t size = 0;
    // The result is not checked, so a folder whose size cannot be read is still returned as
    // filled.
    ExtractSizeFromFolder(props.dwFolderId, size);
    folder->SetcSize(size);
    return 0;
}

int CWindowsMailDB::GetAllRoot(ItemList& out) {
    if (!GetOpenFlag())
        return kNotOpen;
    FOLDERPROPS props;
    HRESULT result = store_->GetFolderProps(FOLDERID_ROOT, 0, &props);
    if (FAILED(result))
        return result;
    ISynchronizableItem* item = CreateItemByType(tvnItem::kKindFolder);
    const int filled = FillFolder(props, item, FULL_ITEM, u"");
    // The walk in FillFolder finds no parent for the store root itself, so the parent is set here.
    item->SetcIdParent(u"ROOT");
    if (filled != 0) {
        FreeItem(item);
        return filled;
    }
    out.push_back(item);
    return 0;
}

// ROOT gives the root folder alone, always in full detail. An empty id or ALL gives the root and
// its whole subtree, and a folder number gives only the direct children.
int CWindowsMailDB::GetFolderList(ItemList& out, const std::u16string& parentId, int detail) {
    if (parentId == u"ROOT")
        return GetAllRoot(out);
    if (parentId.empty() || parentId == u"ALL") {
        FOLDERPROPS props;
        HRESULT result = store_->GetFolderProps(FOLDERID_ROOT, 0, &props);
        if (FAILED(result))
            return result;
        ISynchronizableItem* item = CreateItemByType(tvnItem::kKindFolder);
        item->SetNotFull(detail);
        const int filled = FillFolder(props, item, detail, u"");
        if (filled != 0) {
            FreeItem(item);
            return filled;
        }
        out.push_back(item);
        return GetSubFolderList(out, FOLDERID_ROOT, u"0", detail, true);
    }
    // "0" is the id this source gives store folder 0: it lists that folder's children.
    const int number = Number(parentId);
    // Text that does not yield a folder number is rejected here; otherwise it would be taken for
    // store folder 0.
    if (number == 0 && parentId != u"0")
        return 1;
    return GetSubFolderList(out, static_cast<STOREFOLDERID>(number), parentId, detail, false);
}

// Lists depth first, each folder ahead of its children. If folder 0 holds 1 and 1 holds 4, a
// recursive call adds 1 with parent "0", then 4 with parent "1". On cancel or failure, the items
// already added stay in out.
int CWindowsMailDB::GetSubFolderList(ItemList& out, STOREFOLDERID folder,
                                     const std::u16string& parentText, int detail,
                                     bool recursive) {
    FOLDERPROPS props;
    HENUMSTORE handle = nullptr;
    int result = 0;
    for (HRESULT step = store_->GetFirstSubFolder(folder, &props, &handle); step == S_OK;
         step = store_->GetNextSubFolder(handle, &props)) {
        if (isInCancelState()) {
            result = kWinMailCancelled;
            break;
        }
        ISynchronizableItem* item = CreateItemByType(tvnItem::kKindFolder);
        result = FillFolder(props, item, detail, u"");
        // Replaces the parent FillFolder looked up, which would be "1" for a child of folder 0,
        // with the id this listing uses.
        item->SetcIdParent(parentText);
        item->SetNotFull(detail);
        if (result != 0) {
            FreeItem(item);
            break;
        }
        out.push_back(item);
        if (recursive) {
            const FOLDERPROPS current = props;
            result = GetSubFolderList(out, current.dwFolderId, Decimal(current.dwFolderId), detail,
                                      true);
            // A failure or cancel below ends this level as well, so it unwinds the whole
            // recursion.
            if (result != 0)
                break;
        }
        props.cbSize = sizeof props;
    }
    if (handle != nullptr)
        store_->GetSubFolderClose(handle);
    return result;
}

// The return value is always 0; the outcome is in status alone.
int CWindowsMailDB::GetParentByChild(std::u16string& parentId, const std::u16string& childId,
                                     int, int& status) {
    const std::u16string number = ExtractFileName(childId);
    GetParentFolder(parentId, static_cast<STOREFOLDERID>(Number(number)), FOLDERID_ROOT, status);
    return 0;
}

// Searches depth first below start and gives the number of the folder in which child was met.
// Folder 1 is answered as ROOT without a search.
int CWindowsMailDB::GetParentFolder(std::u16string& id, STOREFOLDERID child, STOREFOLDERID start,
                                    int& status) {
    status = kSearchNotFound;
    if (child == 1) {
        id = u"ROOT";
        status = kSearchFound;
        return 0;
    }
    FOLDERPROPS props;
    HENUMSTORE handle = nullptr;
    for (HRESULT step = store_->GetFirstSubFolder(start, &props, &handle); step == S_OK;
         step = store_->GetNextSubFolder(handle, &props)) {
        if (isInCancelState()) {
            status = kWinMailCancelled;
            break;
        }
        if (props.dwFolderId == child) {
            id = Decimal(start);
            status = kSearchFound;
            break;
        }
        GetParentFolder(id, child, props.dwFolderId, status);
        // Leaves the loop both when the child was found deeper down and when the walk was
        // cancelled.
        if (status != kSearchNotFound)
            break;
    }
    // Each way out of the loop reaches this point, so the enumeration is closed after a break too.
    if (handle != nullptr)
        store_->GetSubFolderClose(handle);
    // Direct children of store folder 0 are reported as children of folder 1, so a parent of "0"
    // is not given out here.
    if (id == u"0")
        id = u"1";
    return 0;
}

// A malformed id or a missing folder returns 0 with state at kSearchNotFound, so callers must
// check state as well as the result.
int CWindowsMailDB::SearchItemFolder(ISynchronizableItem* item, int& state, int detail) {
    state = kSearchNotFound;
    const std::u16string& id = item->GetcId();
    // "0", the id listings give store folder 0, finds that folder.
    const int number = Number(id);
    if (number == 0 && !id.empty() && id != u"0")
        return 0;
    FOLDERPROPS props;
    if (FAILED(store_->GetFolderProps(static_cast<STOREFOLDERID>(number), 0, &props)))
        return 0;
    state = kSearchFound;
    return FillFolder(props, item, detail, u"");
}

int CWindowsMailDB::InsertFolder(ISynchronizableItem* item) {
    auto* folder = dynamic_cast<CFolder*>(item);
    if (folder == nullptr)
        return kMissingArgument;
    std::u16string name = folder->GetcNom();
    // A nameless folder takes its id as its name, or a default name when it has no id either.
    if (name.empty()) {
        if (folder->GetcId().empty()) {
            folder->SetDefaultValue(0, false);
            name = folder->GetcNom();
        } else {
            name = folder->GetcId();
        }
    }
    std::u16string parent = folder->GetcIdParent();
    // A folder without a parent is created below the inbox.
    if (parent.empty())
        GetDefaultFolder(parent, kDefaultInbox);
    STOREFOLDERID parentNumber = static_cast<STOREFOLDERID>(Number(parent));
    // The parent is not a number, so it is taken as a name. GetFolderIdByName finds or creates
    // that folder, and its number replaces the text.
    if (parent != u"0" && parentNumber == 0) {
        if (int result = GetFolderIdByName(parent, parentNumber); result != 0)
            return result;
        parent = Decimal(parentNumber);
    }
    STOREFOLDERID created = 0;
    if (FAILED(store_->CreateFolder(parentNumber, ToAnsi(name).c_str(), 0, &created)))
        return kWinMailCreateFolderFailed;
    FOLDERPROPS props;
    // The name is read back so that the item carries it as the store holds it, after the ANSI
    // conversion.
    const HRESULT read = store_->GetFolderProps(created, 0, &props);
    if (SUCCEEDED(read))
        name = FromAnsi(props.szName);
    folder->SetcId(Decimal(created));
    folder->SetcIdParent(parent.empty() || parent == u"0" ? u"ROOT" : parent);
    folder->SetcItemType(2);
    folder->SetcNom(name);
    folder->SetcSubFolders(SUCCEEDED(read) ? props.cSubFolders : 0);
    folder->SetcNbSubItems(SUCCEEDED(read) ? static_cast<int>(props.cMessage) : 0);
    folder->SetcSize(0);
    folder->SetcDateModif(Time64Value(std::int64_t{-1}));
    // The folder exists even if reading it back failed. The item then has its new id and zero
    // counts, and the read error is returned.
    return SUCCEEDED(read) ? 0 : read;
}

// Turns a number or a name into a folder number, and creates the folder below the store root when
// nothing matches. The reference may be changed: ROOT or text containing C: becomes "1".
int CWindowsMailDB::GetFolderIdByName(std::u16string& reference, STOREFOLDERID& folder) {
    if (reference.find(u"C:") != std::u16string::npos || reference == u"ROOT")
        reference = u"1";
    const int number = Number(reference);
    bool resolved = false;
    // A number counts only if such a folder exists. Otherwise "2009" goes on to be searched for,
    // and if need be created, as a folder name.
    if (reference == u"0" || number != 0) {
        FOLDERPROPS props;
        if (SUCCEEDED(store_->GetFolderProps(static_cast<STOREFOLDERID>(number), 0, &props))) {
            folder = props.dwFolderId;
            return 0;
        }
    }
    // Store names are ANSI, so the wanted name is converted once and compared exactly, including
    // case, with the root's direct children.
    const std::string wanted = ToAnsi(reference);
    FOLDERPROPS props;
    HENUMSTORE handle = nullptr;
    for (HRESULT step = store_->GetFirstSubFolder(FOLDERID_ROOT, &props, &handle); step == S_OK;
         step = store_->GetNextSubFolder(handle, &props)) {
        if (wanted == props.szName) {
            folder = props.dwFolderId;
            resolved = true;
            break;
        }
    }
    if (handle != nullptr)
        store_->GetSubFolderClose(handle);
    if (resolved)
        return 0;
    return store_->CreateFolder(FOLDERID_ROOT, wanted.c_str(), 0, &folder);
}

// Compares the wanted folder with the stored one and applies a changed parent and a changed name
// as separate store calls.
int CWindowsMailDB::UpdateItemFolder(ISynchronizableItem* item, ISynchronizableItem* stored) {
    auto* folder = dynamic_cast<CFolder*>(item);
    auto* old = dynamic_cast<CFolder*>(stored);
    if (folder == nullptr || old == nullptr)
        return 0;
    const auto number = static_cast<STOREFOLDERID>(Number(old->GetcId()));
    std::u16string newParent = folder->GetcIdParent();
    if (newParent.find(u"C:") != std::u16string::npos)
        newParent = u"1";
    bool isDefault = false;
    IsDefaultFolder(old->GetcId(), isDefault);
    int result = 0;
    bool refresh = false;
    if (newParent != old->GetcIdParent()) {
        if (isDefault) {
            // Default folders stay in place: the item gets its stored parent back, and below
            // likewise its name.
            folder->SetcIdParent(old->GetcIdParent());
        } else {
            result = store_->MoveFolder(number, static_cast<STOREFOLDERID>(Number(newParent)), 0);
            refresh = refresh || result == 0;
        }
    }
    if (folder->GetcNom() != old->GetcNom()) {
        if (isDefault) {
            folder->SetcNom(old->GetcNom());
        } else {
            result = store_->RenameFolder(number, 0, ToAnsi(folder->GetcNom()).c_str());
            refresh = refresh || result == 0;
        }
    }
    // The id must be set before the search below, which finds the folder by it.
    folder->SetcId(old->GetcId());
    // Without a successful move or rename there is nothing to read back, so the last result is
    // returned.
    if (!refresh)
        return result;
    folder->SetcDateModif(Time64Value(std::int64_t{-1}));
    int state = 0;
    return SearchItem(folder, state, FULL_ITEM);
}

} // namespace tvnDB
