// The address-book source: opening, entry access, insert, update, removal.

#include "tessaro/adaptors/outlook/wab_db.h"

#include "platform/mapi/mapi_tags.h"
#include "tessaro/adaptors/outlook/iwab_db.h"
#include "tessaro/adaptors/outlook/mapi_db_loader.h"
#include "tessaro/adaptors/outlook/mapi_helpers.h"
#include "tessaro/adaptors/outlook/mapi_mapping_internal.h"
#include "tessaro/adaptors/outlook/mapi_objects.h"
#include "tessaro/adaptors/outlook/sbinary.h"
#include "platform/win32/last_error.h"
#include "tessaro/toolbox/pump_messages.h"
#include "tessaro/toolbox/registry.h"
#include "tessaro/toolbox/trace_log.h"

#include <exception>

namespace tvnDB {

using tvnItem::CContactItem;
using tvnItem::CDistributionList;
using tvnItem::CSuperItem;

namespace {

constexpr DWORD kFlagTestData = 2;
constexpr DWORD kSampleBits = 0x10 | 0x20 | 0x40 | 0x80 | 0x100;
// The one folder code that GetDefaultFolder looks up.
constexpr int kDefaultContactFolder = 9;
// The library could not be opened.
constexpr int kLibraryOpenFailed = 1;

// Marks a failure as one of opening or closing. Success stays 0, so callers can still compare with
// 0.
int WithOpenCloseBit(int result) {
    return result == 0 ? 0 : (result | kWabOpenCloseBit);
}

} // namespace

// The mode is not checked here: one that is neither library nor Outlook makes Open return
// kWabBadParameter.
CWABDB::CWABDB(int mode) : cWabOpenFlags(WAB_ENABLE_PROFILES), cMode(mode) {
    kind = kSourceKindAddressBook;
}

// The session stays the caller's. Only a logon made in Open_Outlook sets cIsConnected, and without
// it Close_Outlook neither logs off nor releases the session.
CWABDB::CWABDB(IMAPISession* session) : cMAPISession(session), cMode(kWabModeOutlook) {
    kind = kSourceKindAddressBook;
}

// Takes over the caller's reference without an AddRef. Opening releases this object in favour of
// the library's own, and the destructor releases it if no open did.
CWABDB::CWABDB(IWABObject* wabObject)
    : cWabObject(wabObject), cWabOpenFlags(WAB_ENABLE_PROFILES), cMode(kWabModeLibrary) {
    kind = kSourceKindAddressBook;
}

CWABDB::~CWABDB() {
    if (open_)
        Close(1);
    // A library object given at construction and never opened with.
    if (cWabObject != nullptr)
        cWabObject->Release();
    cWabObject = nullptr;
}

// Dispatches on the mode fixed at construction. A second open is refused before anything changes.
// The path is handed on, but neither way of opening reads it.
int CWABDB::Open(DWORD flags, std::u16string path) {
    if (open_)
        return kWabAlreadyOpen;
    if (cMode == kWabModeLibrary)
        return Open_OutlookExpress(flags, std::move(path));
    if (cMode == kWabModeOutlook)
        return Open_Outlook(flags, std::move(path));
    return kWabBadParameter;
}

int CWABDB::Close(DWORD mode) {
    if (!open_)
        return kWabNotOpen;
    if (cMode == kWabModeLibrary)
        return Close_OutlookExpress(mode);
    if (cMode == kWabModeOutlook)
        return Close_Outlook(mode);
    return kWabBadParameter;
}

// Sample data would first empty the whole address book: a real one is never
// given up for that, so the request is refused and the source closed again.
int CWABDB::RefuseSampleData(DWORD flags, int result) {
    // Needs a source already marked open, because Close refuses any other. Flags 0x43 hold bit 2
    // and close it again; 0x41 does not and passes the result through.
    if (open_ && result == 0 && (flags & kFlagTestData) != 0) {
        Close(1);
        return kWabBadParameter;
    }
    (void)kSampleBits;
    return result;
}

// A missing key reads as 0, just like a stored 0, and Open_OutlookExpress then opens with profiles
// enabled.
DWORD CWABDB::ReadUseOutlook() {
    CRegistry registry;
    registry.SetRootKey(HKEY_CURRENT_USER);
    if (!registry.SetKey(kWabSettingsKey, false))
        return 0;
    return registry.ReadDword(kWabUseOutlookValue, 0);
}

// The objects are released before FreeLibrary, since their code lives in the library and a later
// Release would jump into unloaded memory. Each pointer is cleared, so a second call does nothing.
void CWABDB::ReleaseLibrary() {
    if (cAddressBook != nullptr)
        cAddressBook->Release();
    cAddressBook = nullptr;
    if (cWabObject != nullptr)
        cWabObject->Release();
    cWabObject = nullptr;
    cWABOpen = nullptr;
    if (cHinstWAB != nullptr)
        FreeLibrary(cHinstWAB);
    cHinstWAB = nullptr;
}

int CWABDB::Open_OutlookExpress(DWORD flags, std::u16string) {
    TraceWrite(30, u"CWABDB::Open_OutlookExpress IN");
    cUseOutlook = ReadUseOutlook();
    std::u16string path;
    // Only the settings 0 and 1 look up a library path in the registry and reset the open flags.
    // Any other value keeps the default library and the flags set by the constructor.
    if (cUseOutlook == 0 || cUseOutlook == 1) {
        CRegistry registry;
        registry.SetRootKey(HKEY_LOCAL_MACHINE);
        if (registry.SetKey(kWabDllPathKey, false))
            path = registry.ReadString(u"", u"", false);
        cWabOpenFlags = cUseOutlook == 0 ? WAB_ENABLE_PROFILES : 0;
    }
    if (path.empty())
        path = kWabDefaultLibrary;
    int result = 0;
    cHinstWAB = LoadLibraryW(path.c_str());
    if (cHinstWAB == nullptr)
        result = kWabLoadFailed;
    kind = kSourceKindAddressBook;
    if (result == 0) {
        // The pointer is valid only while the library is loaded, which is why it is cleared
        // wherever the library is freed.
        cWABOpen = reinterpret_cast<LPWABOPEN>(GetProcAddress(cHinstWAB, "WABOpen"));
        if (cWABOpen == nullptr) {
            TraceWrite(10, u"CWABDB::Open_OutlookExpress Wab Dll Open error <0x%08x>",
                       int(GetLastError()));
            result = kWabBadParameter;
        }
    }
    if (result == 0) {
        try {
            // The library hands out its own object; one given earlier is let go.
            if (cWabObject != nullptr)
                cWabObject->Release();
            cWabObject = nullptr;
            char fileName[] = "";
            WAB_PARAM param{};
            param.cbSize = 32;
            param.szFileName = fileName;
            param.ulFlags = cWabOpenFlags;
            // Fills both members; the references belong to this source from here on and are given
            // back by ReleaseLibrary or Close_OutlookExpress.
            result = cWABOpen(&cAddressBook, &cWabObject, &param, 0);
            // Success without an address book would leave nothing to work on.
            if (result == 0 && cAddressBook == nullptr)
                result = kLibraryOpenFailed;
        } catch (const std::exception&) {
            TraceWrite(10, u"CWABDB::Open_OutlookExpress Wab opened in non-profile mode");
            result = kLibraryOpenFailed;
        }
    }
    // Must be set before RefuseSampleData, which acts only on an open source.
    open_ = result == 0;
    // Nothing stays loaded behind a failed open: a closed source is never
    // closed again.
    if (!open_)
        ReleaseLibrary();
    result = RefuseSampleData(flags, result);
    TraceWrite(30, u"CWABDB::Open_OutlookExpress OUT <0x%08x>", result);
    return WithOpenCloseBit(result);
}

int CWABDB::Close_OutlookExpress(DWORD) {
    int result = 0;
    try {
        if (open_) {
            // Cleared before the releases, so that an exception in one of them still leaves the
            // source closed.
            open_ = false;
            if (cAddressBook != nullptr)
                cAddressBook->Release();
            cAddressBook = nullptr;
            if (cWabObject != nullptr)
                cWabObject->Release();
            cWabObject = nullptr;
        }
    } catch (const std::exception&) {
        result = kWabCaught;
    }
    // A separate try, so that the library is freed even when releasing the objects threw.
    try {
        cWABOpen = nullptr;
        if (cHinstWAB != nullptr)
            FreeLibrary(cHinstWAB);
        cHinstWAB = nullptr;
    } catch (const std::exception&) {
        result = kWabCaught;
    }
    return WithOpenCloseBit(result);
}

int CWABDB::AllocateBuffer(ULONG size, void** buffer) {
    // With neither allocator there is no buffer to report success for.
    int result = kWabNotOpen;
    if (cWabObject != nullptr)
        result = cWabObject->AllocateBuffer(size, buffer);
    if (cMAPISession != nullptr)
        result = MAPIAllocateBuffer(size, buffer);
    return result;
}

// Returns a buffer to the allocator of the current mode. In library mode it has to be freed before
// the source is closed: once cWabObject is gone, the call would go to MAPIFreeBuffer, which did
// not allocate it. Null counts as success, so GetDefaultFolder can free without checking.
int CWABDB::FreeBuffer(void* buffer) {
    if (buffer == nullptr)
        return 0;
    if (cMode == kWabModeLibrary && cWabObject != nullptr)
        return cWabObject->FreeBuffer(buffer);
    return static_cast<int>(MAPIFreeBuffer(buffer));
}

int CWABDB::Open_Outlook(DWORD flags, std::u16string) {
    TraceWrite(30, u"CWABDB::Open_Outlook IN");
    int result = 0;
    try {
        // Without a session from the caller one is made here: MAPI is loaded first, then a new
        // session is logged on to the default profile. cIsConnected records that this source must
        // log it off.
        if (cMAPISession == nullptr) {
            if (MAPIDBLoader::Instance().Load() != 0) {
                result = kWabLoadFailed;
            } else if (MAPILogonEx(0, nullptr, nullptr,
                                   MAPI_NEW_SESSION | MAPI_EXTENDED | MAPI_USE_DEFAULT,
                                   &cMAPISession) != S_OK) {
                // Kept null so that the next Open tries the logon again.
                cMAPISession = nullptr;
                result = kWabLogonFailed;
            } else {
                cIsConnected = true;
            }
        }
        if (result == 0) {
            result = cMAPISession->OpenAddressBook(0, nullptr, AB_NO_DIALOG, &cAddressBook);
            // Set before RefuseSampleData for the same reason as in library mode: it closes only
            // an open source.
            open_ = result == 0;
        }
    } catch (const std::exception&) {
        result = kWabCaught;
    }
    result = RefuseSampleData(flags, result);
    TraceWrite(30, u"CWABDB::Open_Outlook OUT <0x%08x>", result);
    return WithOpenCloseBit(result);
}

int CWABDB::Close_Outlook(DWORD) {
    int result = 0;
    try {
        if (cAddressBook != nullptr)
            cAddressBook->Release();
        cAddressBook = nullptr;
        if (cIsConnected && cMAPISession != nullptr) {
            // After a failed logoff the session and cIsConnected are kept, so a later Open goes on
            // with that session instead of logging on again.
            if (cMAPISession->Logoff(0, 0, 0) != S_OK) {
                result = kWabLogoffFailed;
            } else {
                cMAPISession->Release();
                cMAPISession = nullptr;
                cIsConnected = false;
            }
        }
    } catch (const std::exception&) {
        result = kWabCaught;
    }
    // Cleared whatever the result, so a second Close returns kWabNotOpen.
    open_ = false;
    return WithOpenCloseBit(result);
}

void CWABDB::TraceCaught(const char16_t* operation) {
    TraceWrite(10, u"CWABDB::%s CATCH ERROR", std::u16string(operation));
}

int CWABDB::GetSupportMask(DWORD& mask) {
    if (int result = CDB::GetSupportMask(mask))
        return result;
    mask |= 0x80C;
    return 0;
}

int CWABDB::GetInternetIdCount(const std::u16string&, DWORD&) {
    return 0;
}

int CWABDB::CastItemType(DWORD* kind, ULONG* objectType) {
    return IWabDB::CastItemType(kind, objectType);
}

// Opens an entry or container by its text id. An empty id means the root container, but only when
// kindMask holds the container bit 8; otherwise the answer is 0 with a null object, so a caller
// that may pass an empty id must test the object as well as the result.
int CWABDB::GET_OBJECT_BY_ID(IUnknown** object, const std::string& id, DWORD kindMask,
                             ULONG flags) {
    *object = nullptr;
    if (id.empty()) {
        if ((kindMask & 8) == 0)
            return 0;
        // A count of 0 and a null pointer ask OpenEntry for the root container.
        SPropValue root{};
        root.ulPropTag = PR_ENTRYID;
        return GET_OBJECT_BY_ID(object, &root, kindMask, flags);
    }
    if (!IsEntryIdText(id))
        return kWabWrongKind;
    // One byte per digit is twice what is needed: "0A1B" gets 4 bytes and fills 2. The value only
    // points into this buffer, which must therefore live until the open below returns.
    std::vector<BYTE> buffer(id.size());
    SPropValue value{};
    value.Value.bin.lpb = buffer.data();
    HexToMapiEntryIdProp(id, &value);
    return GET_OBJECT_BY_ID(object, &value, kindMask, flags);
}

// Opens the id and then compares the kind of what was opened with kindMask. On 0 the object
// carries a reference that the caller must release; on any other result it is null.
int CWABDB::GET_OBJECT_BY_ID(IUnknown** object, const SPropValue* entryId, DWORD kindMask,
                             ULONG flags) {
    *object = nullptr;
    // Closed, or left without an address book by a failed open.
    if (cAddressBook == nullptr)
        return kWabNotOpen;
    ULONG type = 0;
    HRESULT opened = E_FAIL;
    try {
        opened = cAddressBook->OpenEntry(entryId->Value.bin.cb,
                                         reinterpret_cast<LPENTRYID>(entryId->Value.bin.lpb),
                                         nullptr, flags, &type, object);
    } catch (const std::exception&) {
        opened = E_FAIL;
    }
    if (opened != S_OK) {
        TraceWrite(10, u"CWABDB::GET_OBJECT_BY_ID open failed <%d>", int(entryId->Value.bin.cb));
        *object = nullptr;
        type = 0;
    }
    DWORD kind = 0;
    if (type != 0)
        CastItemType(&kind, &type);
    // A failed open leaves kind at 0, which matches no mask, not even one with all bits set. It is
    // therefore reported as kWabWrongKind too, and the cause of the failure is not passed on.
    if ((kind & kindMask) != 0)
        return 0;
    TraceWrite(10, u"GET_OBJECT_BY_ID Invalid type");
    if (*object != nullptr)
        (*object)->Release();
    *object = nullptr;
    return kWabWrongKind;
}

// Compares the texts, so case counts: "0a" and "0A" are different ids here.
int CWABDB::IsEqualEntryId(const std::u16string& first, const std::u16string& second) const {
    return first == second ? 1 : 0;
}

// The shared folder has no entry id of its own. Its marker becomes an empty text, which
// GET_OBJECT_BY_ID opens as the root container when asked for kind 8.
std::string CWABDB::ContainerIdText(const std::u16string& folderId) const {
    if (folderId == kWabShareFolderId)
        return {};
    return ToAnsi(folderId);
}

// Answers only for the contact folder, with the id of the personal address book. Any other code
// returns 0 and leaves id as it was, so a result of 0 alone does not prove that an id was set.
int CWABDB::GetDefaultFolder(std::u16string& id, int code) {
    return Guarded(u"GetDefaultFolder", [&]() -> int {
        if (!open_)
            return kWabNotOpen;
        if (code != kDefaultContactFolder)
            return 0;
        ULONG size = 0;
        LPENTRYID entryId = nullptr;
        const HRESULT result = cAddressBook->GetPAB(&size, &entryId);
        if (result == S_OK)
            id = FromAnsi(MapiBinaryToHex(size, reinterpret_cast<const BYTE*>(entryId)).c_str());
        // Freed on success and failure alike; the id text was already copied out above.
        FreeBuffer(entryId);
        return result;
    });
}

int CWABDB::TransferDefaultFoldersId(CDB* target) {
    std::u16string id;
    int result = GetDefaultFolder(id, kDefaultContactFolder);
    if (result == 0 && target != nullptr)
        result = target->SetDefaultFolder(id, kDefaultContactFolder);
    PumpMessages();
    return result;
}

// Writes modifiable only when one of the two flags is set, so the caller must give it a starting
// value; GetNewEntryFromFolder starts from 0, which makes a silent container read-only.
int CWABDB::IsFolderModifiable(IABContainer* container, int& modifiable) {
    auto tags = MakeTags(PR_CONTAINER_FLAGS);
    ULONG count = 0;
    MapiAllocation<SPropValue> values;
    const HRESULT result = container->GetProps(tags.get(), 0, &count, values.put());
    if (result != S_OK)
        return result;
    const LONG flags = LongOf(FindValue(values.get(), count, PR_CONTAINER_FLAGS));
    if (flags & AB_UNMODIFIABLE)
        modifiable = 0;
    // Tested last, so it wins if a container reports both flags.
    if (flags & AB_MODIFIABLE)
        modifiable = 1;
    return 0;
}

// Collects the entry ids of the container's creation templates in table order, which
// GetNewEntryFromFolder relies on when it picks one by position. Rows read before a failure stay
// in the vector, so the result must be checked before it is used.
int CWABDB::ReadCreationTemplates(IABContainer* container,
                                  std::vector<std::vector<BYTE>>& templates) {
    MapiObject<IMAPITable> table;
    HRESULT result = container->OpenProperty(PR_CREATE_TEMPLATES, &IID_IMAPITable, 0, 0,
                                             reinterpret_cast<LPUNKNOWN*>(table.put()));
    if (result != S_OK)
        return result;
    auto columns = MakeTags(PR_ENTRYID);
    MapiRows rows;
    result = HrQueryAllRows(table.get(), columns.get(), nullptr, nullptr, 0, rows.put());
    // This warning means that some column values could not be read, so the positions could not be
    // relied on.
    if (result == MAPI_W_ERRORS_RETURNED)
        return kWabTemplatesIncomplete;
    if (result != S_OK)
        return result;
    for (ULONG i = 0; i < rows.size(); ++i) {
        const SPropValue* value = FindValue(rows[i], PR_ENTRYID);
        if (value == nullptr)
            return kWabTemplatesIncomplete;
        // The bytes are copied because the row set is released when this method returns.
        templates.emplace_back(value->Value.bin.lpb, value->Value.bin.lpb + value->Value.bin.cb);
    }
    return 0;
}

// Creates an unsaved entry in the given folder or, if that one is read-only or refuses the entry,
// in the default folder. folderId ends up naming the folder used: a read-only folder is cleared
// after the first pass, and the second fills in the personal address book's id. Only those two
// cases lead to a second pass; a folder that cannot be opened or queried ends the call at once.
int CWABDB::GetNewEntryFromFolder(IMAPIProp** entry, DWORD kind, std::u16string& folderId) {
    *entry = nullptr;
    int result = 0;
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (folderId.empty())
            result = GetDefaultFolder(folderId, kDefaultContactFolder);
        if (result != 0)
            return result;
        MapiObject<IUnknown> opened;
        result = GET_OBJECT_BY_ID(opened.put(), ContainerIdText(folderId), 8, 0);
        if (result != 0)
            return result;
        auto* container = AsInterface<IABContainer>(opened.get());
        int modifiable = 0;
        result = IsFolderModifiable(container, modifiable);
        if (result != 0)
            return result;
        if (modifiable) {
            std::vector<std::vector<BYTE>> templates;
            result = ReadCreationTemplates(container, templates);
            if (result != 0)
                return result;
            // The first template makes a contact and the second a distribution list, so a list
            // needs at least two rows.
            const size_t which = kind == tvnItem::kKindDistributionList ? 1 : 0;
            if (templates.size() <= which)
                return kWabTemplatesIncomplete;
            // The strict check refuses an entry whose name the container
            // already holds instead of replacing that entry.
            result = container->CreateEntry(static_cast<ULONG>(templates[which].size()),
                                            reinterpret_cast<LPENTRYID>(templates[which].data()),
                                            CREATE_CHECK_DUP_STRICT, entry);
            if (result == S_OK)
                return 0;
            TraceWrite(10, u"CWABDB::InsertContact CreateEntry Error : <0x%.08x>", result);
        }
        // If the last folder was read-only, result is still 0 from the flag query. Returning it
        // would report success with a null entry, hence the access error.
        if (attempt == 1)
            return result != 0 ? result : MAPI_E_NO_ACCESS;
        // An empty id makes the next pass ask for the default folder.
        folderId.clear();
    }
    return result;
}

// The base class checks the item before this source looks at its own state. Kinds other than
// contact and distribution list return 0 without storing anything.
int CWABDB::InsertItem(CSuperItem* item) {
    return Guarded(u"InsertItem", [&]() -> int {
        if (int result = CDB::InsertItem(item))
            return result;
        if (!open_)
            return kWabNotOpen;
        switch (item->GetKind()) {
        case tvnItem::kKindContact:
            return InsertContact(*item);
        case tvnItem::kKindDistributionList:
            return InsertDistributionList(*item);
        default:
            return 0;
        }
    });
}

// Creates the entry, writes the properties, saves, and only then reads back id and date, since a
// new entry gets its entry id by being saved. Parent and subject of the item are set before the
// save and keep their new values even if it fails.
int CWABDB::InsertContact(CSuperItem& item) {
    auto* contact = static_cast<CContactItem*>(item.GetItem());
    std::u16string folderId = item.GetIdParent();
    MapiObject<IMAPIProp> entry;
    int result = GetNewEntryFromFolder(entry.put(), tvnItem::kKindContact, folderId);
    if (result != 0)
        return result;
    // With profiles the personal address book shows as the shared folder.
    std::u16string defaultFolder;
    // Compares the folder that was really used, so a contact diverted from a read-only folder to
    // the default one gets the shared folder as its parent as well.
    if (ProfileMode() && GetDefaultFolder(defaultFolder, kDefaultContactFolder) == 0 &&
        folderId == defaultFolder)
        folderId = kWabShareFolderId;
    item.SetcIdParent(folderId);
    // Filled in before the properties are written, so that the entry gets it too: "Ann" and "Lee"
    // give "Ann Lee".
    if (contact->GetcSubject().empty())
        contact->SetcSubject(contact->GetcFirstName() + u" " + contact->GetcLastName());
    result = SetAllMailUserProps(*contact, entry.get());
    // Keeps the entry open after saving, because SetIdAndLastModDate still reads from it.
    if (result == 0)
        result = entry->SaveChanges(KEEP_OPEN_READWRITE);
    if (result == 0)
        result = SetIdAndLastModDate(item, entry.get());
    TraceWrite(30, u"CWABDB::InsertContact OUT <0x%.08x>", result);
    return result;
}

int CWABDB::InsertDistributionList(CSuperItem& item) {
    std::u16string folderId = item.GetIdParent();
    MapiObject<IMAPIProp> entry;
    int result = GetNewEntryFromFolder(entry.put(), tvnItem::kKindDistributionList, folderId);
    if (result != 0)
        return result;
    result = SetAllDistListProps(*static_cast<CDistributionList*>(item.GetItem()), entry.get());
    if (result == 0)
        result = entry->SaveChanges(FORCE_SAVE);
    if (result == 0)
        result = SetIdAndLastModDate(item, entry.get());
    return result;
}

// The id argument, not the item's own id, selects the entry to change. Distribution lists are
// refused, while other kinds that are not contacts return 0 untouched.
int CWABDB::UpdateItem(CSuperItem* item, const std::u16string& id, DWORD) {
    return Guarded(u"UpdateItem", [&]() -> int {
        if (!open_)
            return kWabNotOpen;
        if (item == nullptr)
            return kWabBadParameter;
        if (item->GetKind() == tvnItem::kKindDistributionList)
            return kWabWrongKind;
        if (item->GetKind() != tvnItem::kKindContact)
            return 0;
        MapiObject<IUnknown> opened;
        // Mask 6 leaves out the container bit 8, so the id of a folder is refused.
        int result = GET_OBJECT_BY_ID(opened.put(), ToAnsi(id), 6, MAPI_MODIFY);
        // An empty id opens nothing without an error.
        if (result == 0 && !opened)
            result = kWabWrongKind;
        if (result != 0)
            return result;
        auto* entry = AsInterface<IMAPIProp>(opened.get());
        result = SetAllMailUserProps(*static_cast<CContactItem*>(item->GetItem()), entry);
        // FORCE_SAVE writes these values over changes made to the entry elsewhere since it was
        // opened.
        if (result == 0)
            result = entry->SaveChanges(FORCE_SAVE);
        if (result == 0)
            result = SetIdAndLastModDate(*item, entry);
        return result;
    });
}

// Deletes through the container, which has to be opened for modification. The caller must already
// have made sure that id names an entry and not a folder.
int CWABDB::RemoveEntry(const std::u16string& id, const std::u16string& folderId) {
    MapiObject<IUnknown> opened;
    int result = GET_OBJECT_BY_ID(opened.put(), ContainerIdText(folderId), 8, MAPI_MODIFY);
    if (result != 0)
        return result;
    CSBinary entryId(id);
    // The list points straight at entryId, which is laid out like an SBinary and must stay alive
    // until DeleteEntries returns.
    ENTRYLIST list{1, reinterpret_cast<SBinary*>(&entryId)};
    return AsInterface<IABContainer>(opened.get())->DeleteEntries(&list, 0);
}

// True only if the id opens, but not as the given kind. A folder id passed for a contact fails the
// first open and passes the second, giving true. An id that opens nothing fails both and gives
// false, so the removal goes on and reports its own error.
bool CWABDB::IsOfAnotherKind(const std::u16string& id, DWORD kind) {
    MapiObject<IUnknown> entry;
    if (GET_OBJECT_BY_ID(entry.put(), ToAnsi(id), kind, 0) == 0)
        return false;
    // Emptied before the second open writes a new pointer into it.
    entry.reset();
    return GET_OBJECT_BY_ID(entry.put(), ToAnsi(id), ~DWORD(0), 0) == 0;
}

int CWABDB::RemoveItem(CSuperItem* item, DWORD) {
    return Guarded(u"RemoveItem", [&]() -> int {
        if (!open_)
            return kWabNotOpen;
        if (item == nullptr)
            return kWabBadParameter;
        if (item->GetKind() != tvnItem::kKindContact &&
            item->GetKind() != tvnItem::kKindDistributionList)
            return 0;
        // An id that is no entry id must not reach the address book at all.
        if (!IsEntryIdText(item->GetId()))
            return kWabNotFound;
        // A container deletes a folder given its id with everything in it:
        // an id must name an entry of the item's own kind.
        if (IsOfAnotherKind(item->GetId(), static_cast<DWORD>(item->GetKind())))
            return kWabWrongKind;
        // Removal by id alone: the entry is deleted from the container that
        // holds it, never from the root, which holds no entries.
        const std::u16string parent = item->GetIdParent();
        if (parent.empty() || parent == kWabAllId) {
            // The search works on a copy with its parent cleared, so the caller's item keeps the
            // parent it came with.
            CSuperItem located(*item);
            located.SetcIdParent(u"");
            // Kept apart from the result: a search can succeed and still find no container that
            // holds the entry.
            int found = 0;
            if (int result = SetValidParent(located, found, true))
                return result;
            if (!found)
                return kWabNotFound;
            return RemoveEntry(located.GetId(), located.GetIdParent());
        }
        return RemoveEntry(item->GetId(), parent);
    });
}

// No parent is set here, so the overload above has to search for the container.
int CWABDB::RemoveItem(const std::u16string& id, DWORD kind, DWORD mode) {
    CSuperItem item(static_cast<int>(kind));
    item.SetcId(id);
    return RemoveItem(&item, mode);
}

// Reads the complete list before removing anything, so that deletions do not disturb the listing.
// Each entry goes through RemoveItem and its checks. Entries already removed stay removed when a
// later one fails.
int CWABDB::RemoveAllItem(DWORD kindMask, const std::u16string& folderId) {
    return Guarded(u"RemoveAllItem", [&]() -> int {
        if (!open_)
            return kWabNotOpen;
        SuperItemList list;
        // Folder and other bits are dropped from the mask, so only contacts and distribution lists
        // are listed.
        const DWORD kinds = kindMask & (tvnItem::kKindContact | tvnItem::kKindDistributionList);
        const std::u16string folder = folderId == kWabAllId ? std::u16string() : folderId;
        int result = GetItemList(list, folder, 1, kinds);
        if (result != 0)
            return result;
        for (auto& item : list) {
            result = RemoveItem(&item, 1);
            // An entry that may not be deleted is passed over and the rest still go; any other
            // error ends the loop.
            if (result == static_cast<int>(E_ACCESSDENIED))
                result = 0;
            if (result != 0)
                return result;
        }
        return 0;
    });
}

} // namespace tvnDB
