// The Outlook Express address book: opening and closing the library, the
// default container, opening entries and reading ids back after saving.

#include "tessaro/adaptors/oexpress/oe_wab_db.h"

#include "platform/registry/registry.h"
#include "platform/wab/wab.h"
#include "platform/win32/modules.h"
#include "tessaro/adaptors/outlook/mapi_helpers.h"
#include "tessaro/adaptors/outlook/mapi_objects.h"
#include "tessaro/adaptors/outlook/sbinary.h"
#include "tessaro/toolbox/conversions.h"
#include "tessaro/toolbox/time_conversions.h"
#include "tessaro/toolbox/trace_log.h"

#include <exception>
#include <vector>

namespace tvnDB {

namespace {

// Finds, loads and unloads the address-book library and keeps what it hands out: the address book,
// its helper object and the default container's id. Open reads the flags and the library path from
// the registry, loads the library and lets OpenWab fetch the objects, as later steps use what
// earlier ones stored. Close releases the objects and then unloads the library. In between,
// OpenEntry turns text ids into objects checked for their kind, and SetIdAndLastModDate copies the
// id and time of an entry back into an item.
constexpr char16_t kUseOutlookKey[] = u"Software\\Microsoft\\WAB\\WAB4";
constexpr char16_t kDllPathKey[] = u"Software\\Microsoft\\WAB\\DLLPath";
constexpr char16_t kDefaultLibrary[] = u"WAB32.DLL";
constexpr DWORD kFirstPathSize = 259;
constexpr int kOutlookExpressSourceType = 2;

// Zero stays zero, so callers can go on testing for success; 0x10013 becomes 0x810013. A second
// pass changes nothing, which matters because Close marks a result that CloseWab has already
// marked.
int WithOpenCloseBit(int result) {
    return result == 0 ? 0 : (result | kOeWabOpenCloseBit);
}

} // namespace

COutlookExpressWabDB::~COutlookExpressWabDB() {
    if (isOpen())
        Close();
}

int COutlookExpressWabDB::GetSupportMask(DWORD& mask) {
    return IWabDB::GetSupportMask(mask);
}

int COutlookExpressWabDB::GetType() {
    return isOpen() ? kOutlookExpressSourceType : kNotOpen;
}

int COutlookExpressWabDB::ResolvePath(std::u16string, std::u16string&) {
    return 0;
}

int COutlookExpressWabDB::Open(const std::u16string& wabFileName) {
    // The name is kept in the member because OpenWab reads it there, both now and when ReopenWab
    // runs later.
    cWabFileName = wabFileName;
    return Open(0, u"");
}

int COutlookExpressWabDB::Open(DWORD mode, std::u16string path) {
    TraceWrite(30, u"COutlookExpressWabDB::Open IN");
    if (int result = IDB::Open(mode, path))
        return result;
    GetUseOutlookWab();
    std::u16string library;
    // A key or value that cannot be read ends the open with the registry's error code. The default
    // library name serves only when the value was read and is empty.
    if (int result = GetWabDllPath(library)) {
        TraceWrite(30, u"COutlookExpressWabDB::Open OUT <0x%08x>", result);
        return result;
    }
    if (library.empty())
        library = kDefaultLibrary;
    cHinstWAB = LoadLibraryW(library.c_str());
    if (cHinstWAB == nullptr)
        return kOeWabLoadFailed;
    const int result = OpenWab();
    // OpenWab has let go of its objects by the time it reports a failure, so no interface points
    // into the library when it is unloaded.
    if (result != 0) {
        FreeLibrary(cHinstWAB);
        cHinstWAB = nullptr;
        return result;
    }
    SetOpenFlag(true);
    TraceWrite(30, u"COutlookExpressWabDB::Open OUT <0x%08x>", 0);
    return 0;
}

int COutlookExpressWabDB::Close() {
    TraceWrite(30, u"COutlookExpressWabDB::Close IN");
    int result = IDB::Close();
    if (result == 0) {
        SetOpenFlag(false);
        result = CloseWab();
    }
    // Unloading comes after CloseWab, because Release runs code that lives in the library.
    if (cHinstWAB != nullptr)
        FreeLibrary(cHinstWAB);
    cHinstWAB = nullptr;
    TraceWrite(30, u"COutlookExpressWabDB::Close OUT <0x%08x>", result);
    return WithOpenCloseBit(result);
}

// A missing key or value is no error: cUseOutlook stays 0 and the address book is opened with
// kWabEnableProfiles. A value other than 0 opens it with no flags. The flags take effect at the
// next OpenWab.
int COutlookExpressWabDB::GetUseOutlookWab() {
    cUseOutlook = 0;
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, kUseOutlookKey, 0, KEY_READ, &key) == ERROR_SUCCESS) {
        DWORD value = 0;
        DWORD size = sizeof(value);
        if (RegQueryValueExW(key, u"UseOutlook", nullptr, nullptr, reinterpret_cast<LPBYTE>(&value),
                             &size) == ERROR_SUCCESS)
            cUseOutlook = value;
        RegCloseKey(key);
    }
    cWabOpenFlags = cUseOutlook == 0 ? kWabEnableProfiles : 0;
    return 0;
}

int COutlookExpressWabDB::GetWabDllPath(std::u16string& path) {
    HKEY key = nullptr;
    LONG result = RegOpenKeyExW(HKEY_LOCAL_MACHINE, kDllPathKey, 0, KEY_READ, &key);
    if (result != ERROR_SUCCESS)
        return result;
    DWORD size = kFirstPathSize;
    // With no buffer given, this call only reports the size of the value in bytes.
    result = RegQueryValueExW(key, nullptr, nullptr, nullptr, nullptr, &size);
    if (result == ERROR_SUCCESS) {
        // The two spare zero characters end the text even if the value was stored without a
        // terminator. A value of 20 bytes gets 12 characters, and the second query is offered 24
        // bytes.
        std::vector<char16_t> buffer(size / sizeof(char16_t) + 2, u'\0');
        DWORD bytes = static_cast<DWORD>(buffer.size() * sizeof(char16_t));
        result = RegQueryValueExW(key, nullptr, nullptr, nullptr,
                                  reinterpret_cast<LPBYTE>(buffer.data()), &bytes);
        if (result == ERROR_SUCCESS)
            path = buffer.data();
    }
    RegCloseKey(key);
    return result;
}

// Needs the library loaded and the file name and flags set. It returns 0 with both the address
// book and the default container known, or an error after giving back the objects it received.
int COutlookExpressWabDB::OpenWab() {
    try {
        cWABOpen = reinterpret_cast<LPWABOPEN>(GetProcAddress(cHinstWAB, "WABOpen"));
        if (cWABOpen == nullptr) {
            TraceWrite(10, u"COutlookExpressWabDB::Open_OutlookExpress Wab Dll Open error <0x%08x>",
                       GetLastError());
            return kMissingArgument;
        }
        std::string fileName;
        WStringToString(cWabFileName, fileName, 0);
        // A name the ANSI code page cannot hold would name another file, and
        // an empty address book made there would read as every entry gone.
        std::u16string roundTrip;
        MultiByteToWString(fileName.c_str(), roundTrip, 0);
        // A character that was replaced on the way to 8 bits comes back different, so the name is
        // refused before the library sees it.
        if (roundTrip != cWabFileName) {
            TraceWrite(10, u"COutlookExpressWabDB::OpenWab file name not in the ANSI code page");
            return kOeWabOpenFailed;
        }
        WAB_PARAM parameters{};
        parameters.cbSize = sizeof(WAB_PARAM);
        parameters.hwnd = nullptr;
        parameters.szFileName = fileName.data();
        parameters.ulFlags = cWabOpenFlags;
        const HRESULT opened = cWABOpen(&cAddressBook, &cWabObject, &parameters, 0);
        if (opened != S_OK || cAddressBook == nullptr) {
            TraceWrite(10,
                       u"COutlookExpressWabDB::Open_OutlookExpress Wab Dll Open error lResult = "
                       u"<0x%08x>, lErr = <0x%08x>, cAddressBook = <0x%08x>",
                       kOeWabOpenFailed, GetLastError(), cAddressBook != nullptr ? 1 : 0);
            // The call may have filled one of the two pointers before it failed, so both go
            // through CloseWab.
            CloseWab();
            return kOeWabOpenFailed;
        }
        // After ReopenWab the id is already known, and GetPAB is not asked again.
        if (!cDefaultFolderId.empty())
            return 0;
        ULONG size = 0;
        LPENTRYID entryId = nullptr;
        const HRESULT result = cAddressBook->GetPAB(&size, &entryId);
        if (result == S_OK)
            CSBinary::GetStaticEntryID(cDefaultFolderId, reinterpret_cast<const BYTE*>(entryId), size);
        // The id has been copied into cDefaultFolderId by now. The buffer must go before CloseWab
        // clears cWabObject, or FreeBuffer would hand the library's memory to MAPIFreeBuffer.
        if (entryId != nullptr)
            FreeBuffer(entryId);
        // Without its default container the address book is of no use.
        if (result != S_OK)
            CloseWab();
        return result;
    } catch (const std::exception&) {
        TraceWrite(10, u"COutlookExpressWabDB::OpenWab error");
        // What the library gave before the throw goes before it is unloaded.
        CloseWab();
        return kOeWabOpenFailed;
    }
}

int COutlookExpressWabDB::CloseWab() {
    int result = 0;
    try {
        if (cAddressBook != nullptr)
            cAddressBook->Release();
        if (cWabObject != nullptr)
            cWabObject->Release();
    } catch (const std::exception&) {
        TraceWrite(10, u"COutlookExpressWabDB::Close ERROR CATCHED");
        result = kOeWabCaught;
    }
    // The pointers are cleared even after a throw, so a repeated call finds nothing to release and
    // returns 0.
    cAddressBook = nullptr;
    cWabObject = nullptr;
    cWABOpen = nullptr;
    return WithOpenCloseBit(result);
}

// Shows the address book's changed hierarchy; a failure leaves the source
// open without an address book, which every later call reports.
int COutlookExpressWabDB::ReopenWab() {
    CloseWab();
    if (cHinstWAB == nullptr)
        return kOeWabOpenFailed;
    return OpenWab();
}

// Needs cWabObject, so it is for use between a successful OpenWab and the next CloseWab. The same
// holds for AllocateMore, whose memory belongs to the parent buffer and is freed with it.
HRESULT COutlookExpressWabDB::AllocateBuffer(ULONG size, void** buffer) {
    return cWabObject->AllocateBuffer(size, buffer);
}

HRESULT COutlookExpressWabDB::AllocateMore(ULONG size, void* parent, void** buffer) {
    return cWabObject->AllocateMore(size, parent, buffer);
}

// Picks the allocator by whether the library's object is still held; null is accepted and ignored.
void COutlookExpressWabDB::FreeBuffer(void* buffer) {
    if (buffer == nullptr)
        return;
    if (cWabObject != nullptr)
        cWabObject->FreeBuffer(buffer);
    else
        MAPIFreeBuffer(buffer);
}

int COutlookExpressWabDB::GetDefaultFolder(std::u16string& id, int code) {
    if (!isOpen()) {
        id.clear();
        return kNotOpen;
    }
    switch (code) {
    case kDefaultContacts:
    case kDefaultDistributionLists:
    case kDefaultRoot:
    case kDefaultMain:
        // All four codes name the same container, the one GetPAB gave. On the failing paths the id
        // is emptied, so that a caller's old value is not taken for an answer.
        id = cDefaultFolderId;
        return 0;
    default:
        id.clear();
        return kSearchNotFound;
    }
}

int COutlookExpressWabDB::IsDefaultFolder(const std::u16string& id) {
    if (!isOpen())
        return kNotOpen;
    return id == cDefaultFolderId ? 0 : 1;
}

int COutlookExpressWabDB::OpenEntry(const std::u16string& id, DWORD kindMask, ULONG flags,
                                    IUnknown** object) {
    *object = nullptr;
    if (!isOpen())
        return kNotOpen;
    // Tested apart from isOpen, because a failed ReopenWab leaves the source marked open with a
    // null address book.
    if (cAddressBook == nullptr)
        return kOeWabOpenFailed;
    // An empty id stands for the root container, so it makes sense only when a folder is among the
    // kinds asked for.
    if (id.empty() && (kindMask & tvnItem::kKindFolder) == 0)
        return kOeWabWrongKind;
    // Ids come from the other side of a synchronisation: only an entry id's
    // text ever reaches the address book.
    if (!id.empty() && !IsEntryIdText(id))
        return MAPI_E_NOT_FOUND;
    CSBinary entryId(id);
    ULONG type = 0;
    HRESULT result = cAddressBook->OpenEntry(entryId.Count(), entryId.EntryId(), nullptr, flags,
                                             &type, object);
    if (result != S_OK) {
        *object = nullptr;
        return result;
    }
    DWORD kind = 0;
    IWabDB::CastItemType(&kind, &type);
    // One shared bit is enough: a mask of two kinds accepts an entry of either.
    if ((kind & kindMask) != 0)
        return 0;
    TraceWrite(10, u"OpenEntry Invalid type");
    // The caller releases the object only on success, so one of the wrong kind has to be released
    // here.
    if (*object != nullptr)
        (*object)->Release();
    *object = nullptr;
    return kOeWabWrongKind;
}

int COutlookExpressWabDB::SetIdAndLastModDate(ISynchronizableItem* item, IMAPIProp* entry) {
    if (!isOpen())
        return kNotOpen;
    auto idTag = MakeTags(PR_ENTRYID);
    ULONG count = 0;
    MapiAllocation<SPropValue> values;
    HRESULT result = entry->GetProps(idTag.get(), MAPI_UNICODE, &count, values.put());
    // The id is stored before the result is looked at, so the item gets it even when GetProps
    // returned a warning along with it.
    if (const SPropValue* id = FindValue(values.get(), count, PR_ENTRYID))
        item->SetcId(IdTextOf(id));
    if (result != S_OK)
        return result;
    // The time is read in a call of its own, so that an entry without one still yields its id.
    auto timeTag = MakeTags(PR_LAST_MODIFICATION_TIME);
    result = entry->GetProps(timeTag.get(), MAPI_UNICODE, &count, values.put());
    if (result == S_OK) {
        if (const SPropValue* time = FindValue(values.get(), count, PR_LAST_MODIFICATION_TIME)) {
            std::int64_t seconds = 0;
            FileTimePartsToTime64(time->Value.ft.dwLowDateTime, time->Value.ft.dwHighDateTime,
                                  seconds);
            // A converted time of 0 is stored as -1, so 0 never reaches the item from here.
            item->SetcDateModif(Time64Value(seconds != 0 ? seconds : -1));
        }
        return 0;
    }
    // GetProps gives this warning when a requested property could not be read. The time is
    // optional, so the item keeps the date it had and the call succeeds.
    if (result == MAPI_W_ERRORS_RETURNED) {
        TraceWrite(40, u"COutlookExpressWabDB::SetIdAndLastModDate no modification time");
        return 0;
    }
    TraceWrite(10, u"COutlookExpressWabDB::SetIdAndLastModDate FAILED! <0x%.08x>", result);
    return result;
}

} // namespace tvnDB
