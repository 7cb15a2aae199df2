/*
 * Exposes a local mail store, reached through IStoreNamespace, as a source of folders, mails,
 * attachments and recipients. Open makes the connection and raises the open flag, which the public
 * listing, insert and search entry points test before they touch the store. Listings walk the
 * folder tree, build items through FillFolder and FillMail and pass ownership to the caller's
 * list; attachments and recipients come from loading a whole mail through SearchItem. Folder ids
 * are decimal texts and mail ids join folder and message number with a dash, so text and store
 * numbers must convert back and forth exactly. Long walks pump window messages, so the source may
 * be cancelled or closed in the middle of one.
 */
#include "tessaro/adaptors/oexpress/express_db.h"

#include "tessaro/adaptors/winmail/store_messages.h"
#include "tessaro/adaptors/winmail/windows_mail_text.h"

#include "tessaro/datasources/item_factory.h"
#include "tessaro/toolbox/pump_messages.h"
#include "tessaro/toolbox/trace_log.h"

namespace tvnDB {

using namespace platform::oestore;
using namespace winmail_text;
using tvnItem::CAttachedItem;
using tvnItem::CDestItem;
using tvnItem::CFolder;
using tvnItem::CMailItem;

namespace express_db_parts {

// The store's special folder of a default-folder kind, -1 for none.
LONG SpecialOfKind(int kind) {
    // Inbox, main and junk end at the same special folder, which is why GetDefaultFolder can let
    // those three kinds share cInboxId.
    switch (kind) {
    case kDefaultInbox:
    case kDefaultMain:
    case kDefaultJunk:
        return FOLDER_INBOX;
    case kDefaultDrafts:
        return FOLDER_DRAFT;
    case kDefaultDeleted:
        return FOLDER_DELETED;
    case kDefaultOutbox:
        return FOLDER_OUTBOX;
    case kDefaultSent:
        return FOLDER_SENT;
    default:
        return FOLDER_NOTSPECIAL;
    }
}

// "ROOT" and a file path handed down by a caller name the local folders.
std::u16string LocalFoldersFor(const std::u16string& id) {
    // The drive text may stand anywhere in the id, so "C:\Mail" becomes "1" while "12" passes
    // through unchanged.
    if (id == u"ROOT" || id.find(u"C:") != std::u16string::npos)
        return u"1";
    return id;
}

} // namespace express_db_parts
using namespace express_db_parts;

// Close only lowers the flag, so the current and the retired connection are both still held here
// and must be given back.
CExpressDBv2::~CExpressDBv2() {
    if (GetOpenFlag())
        Close();
    store_messages::ReleaseConnections(cStoreNamespace, cRetiredNamespace);
}

// Bits are added to the mask, so what the caller had already set in it stays.
int CExpressDBv2::GetSupportMask(DWORD& mask) {
    mask |= tvnItem::kKindMail | tvnItem::kKindFolder | tvnItem::kKindAttachment | tvnItem::kKindDest;
    return 0;
}

int CExpressDBv2::GetType() {
    return 0;
}

// Calling this on an open source is not a plain failure: it returns kAlreadyOpen, keeps the
// connection and still looks up the default folders. Callers must therefore tell kAlreadyOpen
// apart from the store's error codes.
int CExpressDBv2::Open(DWORD, std::u16string) {
    TraceWriteA(20, "CExpressDBv2::Open IN");
    int result = 0;
    if (GetOpenFlag()) {
        result = kAlreadyOpen;
    } else {
        // Close leaves its connection in cStoreNamespace, so that one has to be set aside before a
        // new pointer is assigned over it.
        store_messages::RetireConnection(cStoreNamespace, cRetiredNamespace);
        IStoreNamespace* store = nullptr;
        HRESULT created = platform::oestore::CreateStoreNamespace(&store);
        if (FAILED(created)) {
            TraceWriteA(10, "CExpressDBv2::Open Error creating IStoreNamespace.");
            result = created;
        } else if (HRESULT initialized = store->Initialize(nullptr, 0); FAILED(initialized)) {
            // A connection that did not initialise is not kept: the next
            // Open must try again rather than use it.
            TraceWriteA(10, "CExpressDBv2::Open Error initializing IStoreNamespace.");
            store->Release();
            result = initialized;
        } else {
            cStoreNamespace = store;
        }
        if (result == 0) {
            // Ids remembered from an earlier connection may not fit this one. The flags must be
            // reset along with the texts, since GetDefaultFolder trusts the flag alone and would
            // otherwise hand out an empty id.
            cInboxId.clear();
            cDraftsId.clear();
            cTrashId.clear();
            cOutboxId.clear();
            cSentId.clear();
            cInboxCached = cDraftsCached = cTrashCached = cOutboxCached = cSentCached = 0;
        }
    }
    if (result == 0 || result == kAlreadyOpen) {
        // The flag must be up before the loop, because GetDefaultFolder answers kNotOpen without
        // it. The loop fills the cached ids that IsDefaultFolder compares with; a folder that
        // can't be found does not make Open fail.
        SetOpenFlag(true);
        std::u16string ignored;
        for (int kind : {kDefaultInbox, kDefaultDrafts, kDefaultDeleted, kDefaultOutbox, kDefaultSent,
                         kDefaultMain})
            GetDefaultFolder(ignored, kind);
    } else {
        SetOpenFlag(false);
    }
    TraceWriteA(20, "CExpressDBv2::Open OUT %x ", result);
    return result;
}

int CExpressDBv2::Close() {
    if (!GetOpenFlag())
        return kNotOpen;
    // The connection goes at the next Open or with the source: a window
    // message pumped during an operation may close the source, and the
    // operation still holds the store.
    SetOpenFlag(false);
    return 0;
}

// The root is answered as "1" without asking the store. Other known kinds come from the cache or,
// the first time, from the special folder's properties. An unknown kind clears id and gives
// kSearchNotFound, while a store failure leaves id as the caller passed it.
int CExpressDBv2::GetDefaultFolder(std::u16string& id, int kind) {
    if (!GetOpenFlag())
        return kNotOpen;
    if (kind == kDefaultRoot) {
        id = u"1";
        return 0;
    }
    struct Cache {
        int kind;
        std::u16string* text;
        int* cached;
    };
    // Main and junk point at the inbox entry, so once the inbox has been looked up they are
    // answered without a store call.
    const Cache caches[] = {{kDefaultInbox, &cInboxId, &cInboxCached},
                            {kDefaultDrafts, &cDraftsId, &cDraftsCached},
                            {kDefaultDeleted, &cTrashId, &cTrashCached},
                            {kDefaultOutbox, &cOutboxId, &cOutboxCached},
                            {kDefaultSent, &cSentId, &cSentCached},
                            {kDefaultMain, &cInboxId, &cInboxCached},
                            {kDefaultJunk, &cInboxId, &cInboxCached}};
    const Cache* cache = nullptr;
    for (const Cache& entry : caches)
        if (entry.kind == kind)
            cache = &entry;
    if (cache == nullptr) {
        id.clear();
        return kSearchNotFound;
    }
    if (*cache->cached != 0) {
        id = *cache->text;
        return 0;
    }
    IStoreFolder* folder = nullptr;
    HRESULT result = cStoreNamespace->OpenSpecialFolder(SpecialOfKind(kind), 0, &folder);
    if (FAILED(result)) {
        TraceWriteA(40, "CExpressDBv2::GetDefaultFolder OpenSpecialFolder failed <%x> <%d>", result, kind);
        return result;
    }
    FOLDERPROPS props;
    result = folder->GetFolderProps(0, &props);
    // The properties are already in a local struct, so the folder can go before the result is
    // tested and the failure path has nothing left to release.
    folder->Release();
    if (FAILED(result)) {
        TraceWriteA(40, "CExpressDBv2::GetDefaultFolder GetFolderProps failed <%x>", result);
        return result;
    }
    id = Decimal(props.dwFolderId);
    // Kinds above kDefaultSent may read a shared cache entry but do not fill it; their id is
    // looked up again until the kind that owns the entry has been asked for.
    if (kind <= kDefaultSent) {
        *cache->text = id;
        *cache->cached = 1;
    }
    return 0;
}

// Nothing is stored and the id is ignored: the answer only says whether the kind is one this
// source accepts.
int CExpressDBv2::SetDefaultFolder(std::u16string, int kind) {
    if (!GetOpenFlag())
        return kNotOpen;
    const bool known = (kind >= kDefaultInbox && kind <= kDefaultSent) || kind == kDefaultRoot ||
                       kind == kDefaultMain || kind == kDefaultJunk || kind == kDefaultJournal;
    return known ? 0 : kSearchNotFound;
}

// The result is a code and not a truth value: 0 means the id is a default folder, 1 that it is
// not. An empty id counts as default. The comparison uses the cached ids, so a folder whose lookup
// failed during Open is not recognised.
int CExpressDBv2::IsDefaultFolder(const std::u16string& id) {
    if (!GetOpenFlag())
        return kNotOpen;
    if (id.empty() || id == cInboxId || id == cDraftsId || id == cTrashId || id == cOutboxId ||
        id == cSentId)
        return 0;
    return 1;
}

// The store opens special folders by type and ordinary ones by number, so the properties are read
// first to learn which call applies. On success the caller owns the folder and must release it.
int CExpressDBv2::GetAnyFolder(STOREFOLDERID number, IStoreFolder** out) {
    FOLDERPROPS props;
    HRESULT result = cStoreNamespace->GetFolderProps(number, 0, &props);
    if (FAILED(result))
        return result;
    if (props.sfType == FOLDER_NOTSPECIAL)
        return cStoreNamespace->OpenFolder(number, 0, out);
    return cStoreNamespace->OpenSpecialFolder(props.sfType, 0, out);
}

int CExpressDBv2::GetAnyFolder(const std::u16string& folderId, IStoreFolder** out) {
    return GetAnyFolder(FolderNumber(folderId), out);
}

// The name is both input and output. A text that is a folder number is replaced by that folder's
// display name; otherwise the text is sought as a name among the direct subfolders of the root,
// not deeper. If nothing matches, number becomes 0xFFFFFFFF.
int CExpressDBv2::GetFolderIdByName(std::u16string& name, STOREFOLDERID& number) {
    name = LocalFoldersFor(name);
    const STOREFOLDERID read = FolderNumber(name);
    // A number that belongs to no folder falls through to the name search, so a folder called
    // "2024" can still be found by its name.
    if (read != kExpressNoFolder) {
        FOLDERPROPS props;
        const HRESULT result = cStoreNamespace->GetFolderProps(read, 0, &props);
        if (SUCCEEDED(result)) {
            name = FromAnsi(props.szName);
            number = read;
            return result;
        }
    }
    const std::string wanted = ToAnsi(name);
    FOLDERPROPS props;
    HENUMSTORE handle = nullptr;
    for (HRESULT step = cStoreNamespace->GetFirstSubFolder(FOLDERID_ROOT, &props, &handle);
         step == S_OK; step = cStoreNamespace->GetNextSubFolder(handle, &props)) {
        // The store keeps names as ANSI text, hence the converted copy. The match is exact,
        // including case, and the first one wins.
        if (wanted != props.szName)
            continue;
        number = props.dwFolderId;
        // The early return must close the enumeration itself, since the close below the loop is
        // not reached.
        cStoreNamespace->GetSubFolderClose(handle);
        return 0;
    }
    if (handle != nullptr)
        cStoreNamespace->GetSubFolderClose(handle);
    number = 0xFFFFFFFF;
    return kExpressFolderNotFound;
}

// The folder comes first in the text although it is the second argument: message 12 in folder 5
// gives "5-12".
int CExpressDBv2::MakeMessageID(MESSAGEID message, STOREFOLDERID folder, std::u16string& id) {
    id = Decimal(folder) + u"-" + Decimal(message);
    return 0;
}

// The number is written out again and compared with the text, so only the canonical form passes.
// "7" gives 7, but "07" would print as "7" and yields kExpressNoFolder, as does an empty text,
// which would print as "0".
STOREFOLDERID CExpressDBv2::FolderNumber(const std::u16string& id) {
    const auto number = static_cast<STOREFOLDERID>(Number(id));
    return Decimal(number) == id ? number : kExpressNoFolder;
}

// The split is at the first dash and the parts are not checked: "5-12-3" gives "5" and "12-3".
// Either output may be null when the caller needs just the other.
int CExpressDBv2::ParseMessageID(const std::u16string& id, std::u16string* folder,
                                 std::u16string* message) {
    const std::size_t dash = id.find(u'-');
    if (dash == std::u16string::npos)
        return kExpressBadMailId;
    if (folder != nullptr)
        *folder = id.substr(0, dash);
    if (message != nullptr)
        *message = id.substr(dash + 1);
    return 0;
}

// Adds the numeric check to the split. Both outputs are assigned before the last test, so they
// hold values even when kExpressBadMailId comes back; the return code decides whether they count.
int CExpressDBv2::ParseMessageID(const std::u16string& id, STOREFOLDERID& folder, MESSAGEID& message) {
    std::u16string folderText, messageText;
    if (int result = ParseMessageID(id, &folderText, &messageText); result != 0)
        return result;
    folder = static_cast<STOREFOLDERID>(Number(folderText));
    message = static_cast<MESSAGEID>(Number(messageText));
    // Only the exact text MakeMessageID gives names a mail: "5-12x" or
    // "5-012" must not reach mail 5-12.
    if (Decimal(folder) != folderText || Decimal(message) != messageText)
        return kExpressBadMailId;
    return 0;
}

// For a mail the parent is not looked at, because the mail's id already contains its folder. That
// is why InheritsFromFolder can pass an empty parent.
bool CExpressDBv2::IsValidParent(const std::u16string& parentId, const std::u16string& childId, int kind) {
    if (kind == tvnItem::kKindFolder)
        return IsValidParentFolder(parentId, childId);
    if (kind == tvnItem::kKindMail)
        return IsValidMailId(childId);
    return false;
}

// True only for a direct child: the subfolders of the parent are enumerated, one level deep. The
// pair "ROOT" and "1" is accepted without asking the store.
bool CExpressDBv2::IsValidParentFolder(const std::u16string& parentId, const std::u16string& childId) {
    if (childId == u"1" && parentId == u"ROOT")
        return true;
    // Empty text must be handled before FolderNumber, which would turn it into kExpressNoFolder.
    // Here it stands for the root, whereas a written "0" is refused below.
    const STOREFOLDERID parent = parentId.empty() ? FOLDERID_ROOT : FolderNumber(parentId);
    const STOREFOLDERID child = childId.empty() ? FOLDERID_ROOT : FolderNumber(childId);
    if ((!childId.empty() && child == 0) || (!parentId.empty() && parent == 0) ||
        parent == kExpressNoFolder || child == kExpressNoFolder)
        return false;
    FOLDERPROPS props;
    HENUMSTORE handle = nullptr;
    bool found = false;
    for (HRESULT step = cStoreNamespace->GetFirstSubFolder(parent, &props, &handle);
         step == S_OK && !found; step = cStoreNamespace->GetNextSubFolder(handle, &props))
        found = props.dwFolderId == child;
    if (handle != nullptr)
        cStoreNamespace->GetSubFolderClose(handle);
    return found;
}

bool CExpressDBv2::IsValidMailId(const std::u16string& mailId) {
    STOREFOLDERID folderNumber = 0;
    MESSAGEID messageNumber = 0;
    ParseMessageID(mailId, folderNumber, messageNumber);
    IStoreFolder* folder = nullptr;
    if (GetAnyFolder(folderNumber, &folder) != 0)
        return false;
    MESSAGEPROPS props;
    const HRESULT result = folder->GetMessageProps(messageNumber, 1, &props);
    // Properties are freed only after a successful read; the folder is released either way.
    if (SUCCEEDED(result))
        folder->FreeMessageProps(&props);
    folder->Release();
    return SUCCEEDED(result);
}

// Searches depth first for the folder that directly contains number. The parent text must be empty
// on entry, because a non-empty one is the signal, passed up through the recursion, that the
// search is over. If folder 9 lies in folder 4 below the root, the call for the root meets 4,
// recurses with start 4, meets 9 and sets "4".
int CExpressDBv2::rGetParentId(STOREFOLDERID number, std::u16string& parent, STOREFOLDERID start) {
    if (number == FOLDERID_ROOT) {
        parent = u"ROOT";
        return 0;
    }
    FOLDERPROPS props;
    HENUMSTORE handle = nullptr;
    HRESULT step = cStoreNamespace->GetFirstSubFolder(start, &props, &handle);
    while (parent.empty() && step == S_OK) {
        if (props.dwFolderId == number) {
            // Children of the root get "1", the id under which this source presents the top
            // folder.
            parent = start == FOLDERID_ROOT ? u"1" : Decimal(start);
            break;
        }
        rGetParentId(number, parent, props.dwFolderId);
        if (!parent.empty())
            break;
        step = cStoreNamespace->GetNextSubFolder(handle, &props);
    }
    if (handle != nullptr)
        cStoreNamespace->GetSubFolderClose(handle);
    // S_OK remains after leaving the loop on a find and S_FALSE marks the end of the enumeration.
    // A folder that was not found therefore also gives 0, with parent still empty.
    if (step == S_OK || step == S_FALSE)
        return 0;
    TraceWriteA(40, "CExpressDBv2::rGetParentId Error while recursing loop . <%x>", step);
    return step;
}

// Picks the parent in order of cost: the one already on the item, then the hint, each checked
// against the store, and last a search of the tree. An item that is not a CFolder is refused with
// kMissingArgument.
int CExpressDBv2::FillFolder(const FOLDERPROPS& props, ISynchronizableItem* item,
                             const std::u16string& parentHint) {
    auto* folder = dynamic_cast<CFolder*>(item);
    if (folder == nullptr)
        return kMissingArgument;
    const std::u16string presentId = item->GetcId();
    std::u16string parent = item->GetcIdParent();
    if (IsValidParent(parent, presentId, tvnItem::kKindFolder)) {
        parent = parent.empty() ? u"1" : parent;
    } else if (IsValidParent(parentHint, presentId, tvnItem::kKindFolder)) {
        parent = parentHint.empty() ? u"1" : parentHint;
    } else {
        // The rejected parent has to be cleared, or rGetParentId would take it for a result and
        // not search at all.
        parent.clear();
        rGetParentId(props.dwFolderId, parent, FOLDERID_ROOT);
    }
    const std::u16string id = Decimal(props.dwFolderId);
    // Folder 1 stands for the top: it is never its own parent.
    if (parent == id)
        parent = u"ROOT";
    std::uint64_t size = 0;
    // A failed size does not stop the filling. It is returned at the end, and GetAllRoot and
    // fGetFolderList then free the item instead of listing it.
    const int result = GetObjectSize(props.dwFolderId, size, nullptr);
    folder->SetcSize(size);
    folder->SetcId(id);
    // An empty parent, left when the search found none, and "0" both become "ROOT", so the item
    // leaves with a usable parent.
    folder->SetcIdParent(parent.empty() || parent == u"0" ? u"ROOT" : parent);
    folder->SetcItemType(tvnItem::kKindMail);
    folder->SetcNom(FromAnsi(props.szName));
    folder->SetcSubFolders(props.cSubFolders);
    folder->SetcNbSubItems(static_cast<int>(props.cMessage));
    folder->SetcDateModif(Time64Value(std::int64_t{-1}));
    return result;
}

int CExpressDBv2::GetAllRoot(ItemList& out) {
    if (!GetOpenFlag())
        return kNotOpen;
    FOLDERPROPS props;
    cStoreNamespace->GetFolderProps(FOLDERID_ROOT, 0, &props);
    ISynchronizableItem* item = CreateItemByType(tvnItem::kKindFolder);
    const int result = FillFolder(props, item, u"");
    // On success the list takes over the item; on failure it is freed here, because nobody else
    // holds it.
    if (result == 0)
        out.push_back(item);
    else
        FreeItem(item);
    return result;
}

// Appends subfolders of parentId, each ahead of its own descendants when recursive. "ALL" or an
// empty id also puts the root item first; other text is read as a folder number and, failing that,
// as a name.
int CExpressDBv2::fGetFolderList(ItemList& out, const std::u16string& parentId, int option,
                                 bool recursive) {
    STOREFOLDERID start = FOLDERID_ROOT;
    int rootResult = 0;
    if (parentId == u"ALL" || parentId.empty()) {
        rootResult = GetAllRoot(out);
    } else {
        start = FolderNumber(parentId);
        if (start == kExpressNoFolder) {
            std::u16string name = parentId;
            GetFolderIdByName(name, start);
        }
    }
    FOLDERPROPS props;
    HENUMSTORE handle = nullptr;
    int result = 0;
    HRESULT step = cStoreNamespace->GetFirstSubFolder(start, &props, &handle);
    for (int pass = 0; step == S_OK; ++pass) {
        if (isInCancelState()) {
            result = kExpressCancelled;
            break;
        }
        ISynchronizableItem* item = CreateItemByType(tvnItem::kKindFolder);
        item->SetcIdParent(parentId);
        result = FillFolder(props, item, u"");
        if (result != 0) {
            FreeItem(item);
            break;
        }
        out.push_back(item);
        // The recursion passes a number, never an empty id, so the root item is not added a second
        // time.
        if (recursive)
            fGetFolderList(out, Decimal(props.dwFolderId), option, true);
        // Pumps on passes 0, 5, 10 and so on, which keeps windows alive and lets a cancel request
        // arrive before the next test.
        if (pass % 5 == 0)
            PumpMessages();
        step = cStoreNamespace->GetNextSubFolder(handle, &props);
    }
    if (handle != nullptr)
        cStoreNamespace->GetSubFolderClose(handle);
    // A failure inside the loop outranks one from the root item, which did not stop the walk, and
    // that outranks an enumeration error.
    if (result != 0)
        return result;
    if (rootResult != 0)
        return rootResult;
    return step == S_FALSE || step == S_OK ? 0 : step;
}

// Only "ALL" or an empty id brings the whole tree; a particular folder gives just its direct
// subfolders.
int CExpressDBv2::GetFolderList(ItemList& out, const std::u16string& parentId, int option) {
    return fGetFolderList(out, parentId, option, parentId.empty() || parentId == u"ALL");
}

// 0 means empty. A special folder is reported as kExpressNotEmpty even when it holds nothing, and
// a subfolder counts as content just as a message does.
int CExpressDBv2::IsFolderEmpty(ISynchronizableItem* item) {
    FOLDERPROPS props;
    const HRESULT result = cStoreNamespace->GetFolderProps(FolderNumber(item->GetcId()), 0, &props);
    if (FAILED(result))
        return result;
    if (props.sfType != FOLDER_NOTSPECIAL || props.cMessage + props.cSubFolders != 0)
        return kExpressNotEmpty;
    return 0;
}

int CExpressDBv2::InheritsFromFolder(CMailItem* mail, int kind, bool& inside) {
    std::u16string folderId;
    if (int result = GetDefaultFolder(folderId, kind); result != 0)
        return result;
    return InheritsFromFolder(mail, folderId, inside);
}

// Tells whether the mail lies in the folder or at some depth below it. A mail the store does not
// know gives 0 with inside false, so success alone says nothing about the place.
int CExpressDBv2::InheritsFromFolder(CMailItem* mail, const std::u16string& folderId, bool& inside) {
    inside = false;
    if (mail == nullptr)
        return kExpressWrongKind;
    if (!IsValidParent(u"", mail->GetcId(), tvnItem::kKindMail))
        return 0;
    std::u16string folderText;
    if (int result = ParseMessageID(mail->GetcId(), &folderText, nullptr); result != 0)
        return result;
    if (!folderText.empty() && folderText == folderId) {
        inside = true;
        return 0;
    }
    ItemList below;
    // Reached only when the mail is not directly in the folder, which spares the listing in the
    // simple case. For mail "9-3" and folder "4", inside becomes true if 9 appears among the
    // folders below 4.
    const int result = fGetFolderList(below, folderId, LIGHT_ITEM, true);
    for (ISynchronizableItem* folder : below)
        inside = inside || (!folder->GetcId().empty() && folder->GetcId() == folderText);
    FreeList(below);
    return result;
}

// The caller's list is emptied once the source is known to be open. Results of the requested kinds
// are gathered separately and reach that list through FilterList. One kind failing does not keep
// the others from being listed; the first failure is what the caller gets.
int CExpressDBv2::GetItemList(ItemList& out, std::u16string parentId, int option, DWORD kinds) {
    if (!GetOpenFlag())
        return kNotOpen;
    FreeList(out);
    ItemList gathered;
    int result = 0;
    auto keepFirstFailure = [&result](int step) {
        if (result == 0)
            result = step;
    };
    if ((kinds & tvnItem::kKindDest) != 0)
        keepFirstFailure(GetDestList(gathered, parentId, option));
    if ((kinds & tvnItem::kKindAttachment) != 0)
        keepFirstFailure(GetAttachedList(gathered, parentId, option));
    if ((kinds & tvnItem::kKindMail) != 0)
        keepFirstFailure(GetMailList(gathered, parentId, option, kinds));
    if ((kinds & tvnItem::kKindFolder) != 0)
        keepFirstFailure(GetFolderList(gathered, parentId, option));
    FilterList(gathered, out);
    FreeList(gathered);
    // A listing cut short is no proof that the items it missed are gone: a
    // caller told it succeeded would remove their copies elsewhere.
    return result;
}

// Without a particular folder, lists the whole tree and then the mails folder by folder, stopping
// at the first failure. Mails added before that stay in out, so the return code must be checked.
int CExpressDBv2::GetMailList(ItemList& out, const std::u16string& folderId, int option, DWORD kinds) {
    if (!folderId.empty() && folderId != u"ALL")
        return fGetMailList(out, folderId, option, kinds);
    ItemList folders;
    int result = GetFolderList(folders, folderId, option);
    int index = 0;
    for (ISynchronizableItem* folder : folders) {
        if (result != 0)
            break;
        if (isInCancelState()) {
            result = kExpressCancelled;
            break;
        }
        if (dynamic_cast<CFolder*>(folder) == nullptr) {
            result = kMissingArgument;
            break;
        }
        result = fGetMailList(out, folder->GetcId(), option, kinds);
        if (index++ % 5 == 0)
            PumpMessages();
    }
    FreeList(folders);
    return result;
}

int CExpressDBv2::fGetMailList(ItemList& out, const std::u16string& folderId, int option, DWORD) {
    const STOREFOLDERID number = FolderNumber(folderId);
    const DWORD fast = option == LIGHT_ITEM || option == EXTRA_LIGHT_ITEM ? 1 : 0;
    // A name lists nothing, but a text that only looks like a folder number
    // ("7x", "07") is a mistake to report.
    if (number == kExpressNoFolder)
        return Number(folderId) == 0 ? 0 : kExpressFolderNotFound;
    if (number == 0)
        return 0;
    FOLDERPROPS folderProps;
    if (HRESULT result = cStoreNamespace->GetFolderProps(number, 0, &folderProps); FAILED(result))
        return result;
    // An empty folder is settled from its properties, with no need to open it.
    if (folderProps.cMessage == 0)
        return 0;
    IStoreFolder* folder = nullptr;
    if (int opened = GetAnyFolder(folderId, &folder); opened != 0)
        return opened;
    MESSAGEPROPS listed;
    HENUMSTORE handle = nullptr;
    HRESULT step = folder->GetFirstMessage(fast, 0, platform::oestore::MESSAGEID_FIRST, &listed, &handle);
    int result = 0;
    for (int index = 0; step == S_OK; ++index) {
        const MESSAGEID messageNumber = listed.dwMessageId;
        // Only the number is needed from the listing. Freeing here, before the cancel test, means
        // that no way out of the loop leaves these properties behind.
        folder->FreeMessageProps(&listed);
        if (isInCancelState()) {
            result = kExpressCancelled;
            break;
        }
        ISynchronizableItem* item = CreateItemByType(tvnItem::kKindMail);
        std::u16string id;
        MakeMessageID(messageNumber, number, id);
        item->SetcIdParent(folderId);
        item->SetcId(id);
        MESSAGEPROPS props;
        // The enumeration may have run in its fast form, so the message is read again by number
        // with that flag off before FillMail uses it.
        result = folder->GetMessageProps(messageNumber, 0, &props);
        if (SUCCEEDED(result)) {
            result = FillMail(props, item, option, folder);
            folder->FreeMessageProps(&props);
        }
        if (result != 0) {
            FreeItem(item);
            break;
        }
        out.push_back(item);
        if (index % 5 == 0)
            PumpMessages();
        step = folder->GetNextMessage(handle, fast, &listed);
    }
    // The enumeration belongs to the folder, so it must be closed before the folder is released.
    if (handle != nullptr)
        folder->GetMessageClose(handle);
    folder->Release();
    if (result != 0)
        return result;
    // E_FAIL is taken as the end of the messages, like S_FALSE; other codes go back to the caller.
    return step == S_OK || step == S_FALSE || step == E_FAIL ? 0 : step;
}

int CExpressDBv2::GetAttachedList(ItemList& out, const std::u16string& mailId, int option) {
    if (!mailId.empty() && mailId != u"ALL")
        return fGetAttachedList(out, mailId, option);
    ItemList mails;
    // Only the ids of these mails are used, so the lightest form is enough; fGetAttachedList loads
    // each mail in full afterwards.
    int result = GetMailList(mails, mailId, EXTRA_LIGHT_ITEM, 0xFFFFFFFF);
    for (ISynchronizableItem* mail : mails)
        result = fGetAttachedList(out, mail->GetcId(), option);
    FreeList(mails);
    return result;
}

int CExpressDBv2::GetDestList(ItemList& out, const std::u16string& mailId, int option) {
    if (!mailId.empty() && mailId != u"ALL")
        return fGetDestList(out, mailId, option);
    ItemList mails;
    // As for attachments, a light listing supplies the ids and fGetDestList does the full load.
    int result = GetMailList(mails, mailId, EXTRA_LIGHT_ITEM, 0xFFFFFFFF);
    for (ISynchronizableItem* mail : mails)
        result = fGetDestList(out, mail->GetcId(), option);
    FreeList(mails);
    return result;
}

// A local mail with nothing but its id is filled by SearchItem. A mail that is not found gives 0
// and adds nothing.
int CExpressDBv2::fGetAttachedList(ItemList& out, const std::u16string& mailId, int) {
    CMailItem mail;
    mail.SetcId(mailId);
    int found = kSearchNotFound;
    if (int result = SearchItem(&mail, found, FULL_ITEM); result != 0)
        return result;
    if (found == kSearchFound && mail.GetcHasAttached() != 0)
        for (const CAttachedItem& attachment : mail.cAttachedFiles)
            out.push_back(new CAttachedItem(attachment));
    // The entries are copied to the heap because the originals die with the local mail; the copies
    // belong to the caller's list.
    return 0;
}

// Works as fGetAttachedList does, taking the recipients from cTo and leaving heap copies to the
// caller.
int CExpressDBv2::fGetDestList(ItemList& out, const std::u16string& mailId, int) {
    CMailItem mail;
    mail.SetcId(mailId);
    int found = kSearchNotFound;
    if (int result = SearchItem(&mail, found, FULL_ITEM); result != 0)
        return result;
    if (found == kSearchFound)
        for (const CDestItem& recipient : mail.cTo)
            out.push_back(new CDestItem(recipient));
    return 0;
}

// The kind the item reports, not its C++ type, selects the handler. The open test comes first, so
// a null item on a closed source gives kNotOpen.
int CExpressDBv2::InsertItem(ISynchronizableItem* item) {
    if (!GetOpenFlag())
        return kNotOpen;
    if (item == nullptr)
        return kMissingArgument;
    switch (item->GetcObjectType()) {
    case tvnItem::kKindMail:
        return InsertItemMail(item);
    case tvnItem::kKindFolder:
        return InsertItemFolder(item);
    case tvnItem::kKindAttachment:
        return InsertItemAttached(item);
    case tvnItem::kKindDest:
        return InsertItemDest(item);
    default:
        return kExpressWrongKind;
    }
}

// The return code tells whether the search could run and found tells its outcome, so both must be
// checked. The early returns leave found untouched, which is why callers here preset it to
// kSearchNotFound.
int CExpressDBv2::SearchItem(ISynchronizableItem* item, int& found, int option) {
    if (!GetOpenFlag())
        return kNotOpen;
    if (item == nullptr)
        return kMissingArgument;
    switch (item->GetcObjectType()) {
    case tvnItem::kKindMail:
        return SearchItemMail(item, found, option);
    case tvnItem::kKindFolder:
        return SearchItemFolder(item, found, option);
    case tvnItem::kKindAttachment:
        return SearchItemAttached(item, found, option);
    case tvnItem::kKindDest:
        return SearchItemDest(item, found, option);
    default:
        return kExpressWrongKind;
    }
}

int CExpressDBv2::MoveTo(ISynchronizableItem* item, std::u16string newParentId) {
    if (item == nullptr)
        return kMissingArgument;
    // A file path stands for the local folders, as in LocalFoldersFor, and must be replaced before
    // it is stored as the parent.
    if (newParentId.find(u"C:") != std::u16string::npos)
        newParentId = u"1";
    item->SetcIdParent(newParentId);
    // The item still carries its old id, which for a mail names the old folder; that id tells
    // UpdateItem which stored object to change while the new parent gives the destination.
    return UpdateItem(item, item->GetcId(), 1);
}

int CExpressDBv2::RemoveItem(std::u16string id, DWORD kind, DWORD mode) {
    ISynchronizableItem* item = CreateItemByType(kind);
    if (item == nullptr)
        return 0;
    // The temporary item carries just the id, which is enough to reach the overload that takes an
    // item; it is freed whatever the result.
    item->SetcId(id);
    const int result = RemoveItem(item, mode);
    FreeItem(item);
    return result;
}

// The mode is ignored, and the empty id names no particular folder.
int CExpressDBv2::RemoveAllFolders(DWORD) {
    return RemoveAllItem(tvnItem::kKindFolder, u"");
}

} // namespace tvnDB
