/*
 * Opens and closes the Outlook profile as a data source and opens its objects by id. Open switches
 * the profile flags, loads MAPI, logs on and sets the open flag, and only then locks the stores
 * and looks up the default folders. Close lets go of the stores before the session and puts the
 * flags back last. The session, the locked stores and their width map are shared state, filled
 * while opening and emptied while closing. An id text is checked, turned into bytes and handed to
 * the session, and the type of the opened object is compared last.
 */
#include "tessaro/adaptors/outlook/mapi_db_v2.h"

#include "tessaro/adaptors/outlook/mapi_db_loader.h"
#include "tessaro/adaptors/outlook/mapi_helpers.h"
#include "tessaro/adaptors/outlook/mapi_objects.h"
#include "tessaro/adaptors/outlook/sbinary.h"
#include "tessaro/toolbox/conversions.h"
#include "tessaro/toolbox/registry_values.h"
#include "tessaro/toolbox/trace_log.h"

#include <array>

namespace tvnDB {

namespace {

// Mail, contact, folder, attachment, note, calendar entry, task, recipient,
// distribution list and post.
constexpr DWORD kSupportedKinds = 0x49FE;

// A new session keeps the trial log-off in IsOutlookInstalled from ending a session that someone
// else shares. LogonSession passes no profile name, so MAPI_USE_DEFAULT picks the profile.
constexpr ULONG kLogonFlags = MAPI_USE_DEFAULT | MAPI_EXTENDED | MAPI_NEW_SESSION | MAPI_UNICODE;

// The default folders Open looks up, in its order.
constexpr std::array<int, 11> kOpenDefaultFolders = {
    kDefaultRoot,  kDefaultInbox,   kDefaultSent,     kDefaultDrafts,
    kDefaultTasks, kDefaultNotes,   kDefaultDeleted,  kDefaultCalendar,
    kDefaultContacts, kDefaultJunk, kDefaultJournal,
};

// A kind with the texts that stand for it. A row with a single text leaves its second place null,
// which AnalyzeType skips.
struct MessageClassRow {
    int kind;
    std::array<const char*, 2> texts;
};

// First match wins, by a plain substring test: "REPORT.IPM.Note.NDR" is a mail.
constexpr std::array<MessageClassRow, 7> kMessageClasses = {{
    {tvnItem::kKindMail, {"IPM.Note", nullptr}},
    {tvnItem::kKindCalendar, {"IPM.Appointment", "IPM.Schedule"}},
    {tvnItem::kKindContact, {"IPM.Contact", nullptr}},
    {tvnItem::kKindNotes, {"IPM.StickyNote", nullptr}},
    {tvnItem::kKindTask, {"IPM.Task", nullptr}},
    {tvnItem::kKindDistributionList, {"IPM.DistList", nullptr}},
    {tvnItem::kKindPost, {"IPM.Post", nullptr}},
}};

bool IsMailClientOutlook(HKEY root) {
    std::u16string client = ReadRegistryValue(root, u"Software\\Clients\\Mail", u"");
    // Trailing zero characters read along with the value would make the exact comparison below
    // fail.
    while (!client.empty() && client.back() == u'\0')
        client.pop_back();
    return client == u"Microsoft Outlook";
}

} // namespace

CMAPIDBv2::CMAPIDBv2(OutlookProfileAccess profile) : cProfile(std::move(profile)) {}

// A source destroyed while open still gives back its stores, its session and the switched profile
// flags.
CMAPIDBv2::~CMAPIDBv2() {
    if (isOpen())
        Close();
}

// Adds to the caller's mask and keeps the bits already there: 0x1 becomes 0x49FF.
int CMAPIDBv2::GetSupportMask(DWORD& mask) {
    mask |= kSupportedKinds;
    return 0;
}

// One answer for the whole source; the width of a single store is kept in cStoreIsUnicode.
bool CMAPIDBv2::isUnicode() {
    return cUnicode != 0;
}

int CMAPIDBv2::SearchFolderByName(tvnItem::CFolder*, int&) {
    return 0;
}

int CMAPIDBv2::GetClonedItemsList(ItemList&, std::int64_t, std::int64_t) {
    return 0;
}

int CMAPIDBv2::GetInternetIdList(std::set<std::u16string>&) {
    return 0;
}

int CMAPIDBv2::GetInternetIdCount(std::u16string, std::uint32_t&) {
    return 0;
}

int CMAPIDBv2::ResolvePath(std::u16string, std::u16string&) {
    return 0;
}

int CMAPIDBv2::Commit() {
    return 0;
}

int CMAPIDBv2::fGetTypedList(ItemList&, std::u16string, int, DWORD) {
    TraceWrite(30, u"CMAPIDBv2::fGetTypedList");
    return 0;
}

int CMAPIDBv2::DeleteLastTrashedMessage() {
    return 0;
}

int CMAPIDBv2::GetType() {
    return 0;
}

// The current user's key is read only when the machine's does not name Outlook.
bool CMAPIDBv2::IsOutlookDefaultClient() {
    const bool answer =
        IsMailClientOutlook(HKEY_LOCAL_MACHINE) || IsMailClientOutlook(HKEY_CURRENT_USER);
    TraceWrite(30, u"CMAPIDBv2::IsOutlookDefaultClient OUT returned <%d>", answer ? 1 : 0);
    return answer;
}

// Every non-zero logon result becomes kMapiNoOutlook and an exception kMapiCaught. The session is
// null after either, so callers have nothing to release on failure.
int CMAPIDBv2::LogonSession(LPMAPISESSION* session) {
    try {
        const HRESULT result = MAPILogonEx(0, nullptr, nullptr, kLogonFlags, session);
        if (result != 0) {
            *session = nullptr;
            return kMapiNoOutlook;
        }
        return 0;
    } catch (...) {
        TraceWrite(10, u"CMAPIDBv2::Connect CATCH ERROR");
        *session = nullptr;
        return kMapiCaught;
    }
}

// The trial logon is made only while the source is closed; an open one gets kMapiNoOutlook before
// MAPI is touched. The codes returned here do not carry the PC source bit, unlike those of Open.
int CMAPIDBv2::IsOutlookInstalled() {
    if (isOpen() || !IsOutlookDefaultClient())
        return kMapiNoOutlook;
    if (MAPIDBLoader::Instance().Load() != 0)
        return kMapiInitializeFailed;
    LPMAPISESSION session = nullptr;
    const int result = LogonSession(&session);
    if (result != 0)
        return result;
    int answer = 0;
    try {
        session->Logoff(0, 0, 0);
    } catch (...) {
        answer = kMapiCaught;
    }
    // Let go of whatever the log-off did, as Close does.
    session->Release();
    return answer;
}

// Failures carry the PC source bit: kMapiNoOutlook, 0x10016, is returned as 0x20010016. A non-zero
// result does not prove that the source is closed, because locking the stores or finding a default
// folder can fail after the open flag is set; isOpen tells.
int CMAPIDBv2::Open(DWORD, std::u16string) {
    TraceWrite(30, u"CMAPIDBv2::Open IN");
    int result = 0;
    if (isOpen())
        result = kAlreadyOpen;
    else if (!IsOutlookDefaultClient())
        result = kMapiNoOutlook;
    // Leaves before the profile is touched, so there is nothing to undo, and a source that was
    // already open keeps its session and flags.
    if (result != 0) {
        result = WithPcSourceBit(result);
        TraceWrite(30, u"CMAPIDBv2::Open OUT <0x%.08x>", result);
        return result;
    }

    // From here a Restore is owed. The failure branch below pays it when the logon does not
    // succeed, Close in every other case.
    cSavedProfileFlags = OutlookProfileFlags::Override(cProfile);
    cProfileSwitched = true;
    const std::int32_t loaded = MAPIDBLoader::Instance().Load();
    if (loaded != 0) {
        TraceWrite(10, u"CMAPIDBv2::Connect ERROR MAPIInitialize returned %x", loaded);
        result = kMapiInitializeFailed;
    } else {
        result = LogonSession(&cMAPISession);
    }
    if (result != 0) {
        // Not open, so no Close follows: the profile is put back here.
        OutlookProfileFlags::Restore(cProfile);
        cProfileSwitched = false;
        result = WithPcSourceBit(result);
        TraceWrite(30, u"CMAPIDBv2::Open OUT <0x%.08x>", result);
        return result;
    }

    // Must come before LockStore, which refuses a source that is not open. Failures after this
    // point leave the session to Close.
    SetOpenFlag(true);
    result = LockStore();
    if (result == 0) {
        // Skipped when the stores could not be locked. A folder that is not found does not stop
        // the search for the rest.
        for (const int code : kOpenDefaultFolders) {
            std::u16string id;
            const int found = GetDefaultFolder(id, code);
            // The first failure is the answer; adding codes up makes nonsense.
            if (result == 0)
                result = found;
        }
    }
    // LockStore has already marked its own failures; setting the bit a second time changes
    // nothing.
    result = WithPcSourceBit(result);
    TraceWrite(30, u"CMAPIDBv2::Open OUT <0x%.08x>", result);
    return result;
}

// Returns its codes without the PC source bit. A failed log-off is reported, but the source ends
// closed all the same.
int CMAPIDBv2::Close() {
    TraceWrite(30, u"CMAPIDBv2::Close IN");
    if (!isOpen())
        return kNotOpen;
    int result = 0;
    if (cMAPISession != nullptr) {
        // The stores were opened for this session, so they are logged off and released while it
        // still exists.
        UnLockStore();
        try {
            result = cMAPISession->Logoff(0, 0, 0);
        } catch (...) {
            TraceWrite(10, u"CMAPIDBv2::Close CATCH ERROR");
            result = kMapiCaught;
        }
        // Released even when the log-off failed: a closed source never
        // uses it again, and the next Open logs on anew.
        cMAPISession->Release();
        cMAPISession = nullptr;
    }
    SetOpenFlag(false);
    // The next Open may find another profile: nothing of this one is kept.
    for (std::u16string* id : {&cRootId, &cInboxId, &cDraftsId, &cTrashId, &cOutboxId, &cTaskId,
                               &cContactId, &cCalendarId, &cSentId, &cNotesId, &cJunkEmailId,
                               &cJournalId})
        id->clear();
    cRootIds.clear();
    if (cProfileSwitched) {
        OutlookProfileFlags::Restore(cProfile);
        cProfileSwitched = false;
    }
    TraceWrite(30, u"CMAPIDBv2::Close OUT <0x%.08x>", result);
    return result;
}

// Opens every store of the profile and holds it until UnLockStore. A store that does not open is
// skipped without an error; only an unreadable stores table or an exception fails the call. Stores
// locked before an exception stay in the list for Close to release.
int CMAPIDBv2::LockStore() {
    if (!isOpen())
        return WithPcSourceBit(kNotOpen);
    try {
        MapiRows rows;
        auto columns =
            MakeTags(PR_DEFAULT_STORE, PR_ENTRYID, PR_DISPLAY_NAME_W, PR_DISPLAY_NAME_A);
        const int read =
            ReadStoresTable(rows, columns.get(), kMapiLockTableFailed, kMapiLockRowsFailed);
        if (read != 0)
            return WithPcSourceBit(read);
        for (ULONG i = 0; i < rows.size(); ++i) {
            TraceWrite(30, u"CMAPIDBv2::LockStore [%s]",
                       TextOf(rows[i], PR_DISPLAY_NAME_W, PR_DISPLAY_NAME_A));
            LPMDB store = OpenStoreOfRow(rows[i], MAPI_BEST_ACCESS);
            if (store == nullptr)
                continue;
            // Listed before its properties are read, so that UnLockStore releases it even if a
            // later step throws.
            cLockedStores.push_back(store);
            MapiAllocation<SPropValue> mask;
            // A store whose support mask cannot be read stays locked but gets no entry in the
            // width map.
            if (HrGetOneProp(store, PR_STORE_SUPPORT_MASK, mask.put()) == 0)
                cStoreIsUnicode[IdTextOf(FindValue(rows[i], PR_ENTRYID))] =
                    (mask->Value.ul & STORE_UNICODE_OK) != 0;
        }
    } catch (...) {
        TraceWrite(10, u"CMAPIDBv2::LockStore CATCH ERROR");
        return WithPcSourceBit(kMapiCaught);
    }
    return 0;
}

// The answer is the reference count that the last Release returned, or 0 when no store was locked.
// It is no error code, and Close ignores it.
int CMAPIDBv2::UnLockStore() {
    ULONG result = 0;
    for (LPMDB store : cLockedStores) {
        try {
            // StoreLogoff takes the flags by pointer and may write to them, so each store gets a
            // fresh value.
            ULONG flags = LOGOFF_PURGE;
            store->StoreLogoff(&flags);
        } catch (...) {
            TraceWrite(10, u"CMAPIDBv2::UnLockStore CATCH ERROR");
        }
        // Released even when the log-off threw: nothing uses it again.
        result = store->Release();
    }
    cLockedStores.clear();
    cStoreIsUnicode.clear();
    return static_cast<int>(result);
}

// Takes the first row with a text found anywhere in the class. "IPM.Schedule.Meeting.Request"
// fails "IPM.Note" and "IPM.Appointment", then matches "IPM.Schedule" and is a calendar entry.
// With no match the kind is set to 0.
int CMAPIDBv2::AnalyzeType(const std::string& pParam, int* kind) {
    if (kind == nullptr)
        return kSearchNotFound;
    *kind = 0;
    for (const MessageClassRow& row : kMessageClasses) {
        for (const char* text : row.texts) {
            if (text != nullptr && pParam.find(text) != std::string::npos) {
                *kind = row.kind;
                return 0;
            }
        }
    }
    // Must follow the table, since every text there contains "IPM" and would end up as mail.
    // "IPM.Activity" matches no row and becomes mail here.
    if (pParam.find("IPM") != std::string::npos) {
        *kind = tvnItem::kKindMail;
        return 0;
    }
    return kSearchNotFound;
}

// Narrows the text and uses the same table, so both widths follow one set of rules.
int CMAPIDBv2::AnalyzeType(const std::u16string& pParam, int* kind) {
    std::string narrow;
    WStringToString(pParam, narrow, 0);
    return AnalyzeType(narrow, kind);
}

LPUNKNOWN CMAPIDBv2::GET_OBJECT_BY_ID(const std::u16string& pId, ULONG flags, ULONG* objectType) {
    if (pId.empty()) {
        TraceWrite(40, u"CMAPIDBv2::GET_OBJECT_BY_ID [pId is empty]");
        return nullptr;
    }
    // Ids come from the other side of a synchronisation: a text that is no
    // entry id is never turned into bytes for the store.
    if (!IsEntryIdText(pId)) {
        TraceWrite(40, u"CMAPIDBv2::GET_OBJECT_BY_ID [pId is no entry id]");
        return nullptr;
    }
    // The cast relies on CSBinary starting with the layout of an SBinary. The named object keeps
    // the bytes alive until the call returns.
    const CSBinary id(pId);
    return GET_OBJECT_BY_BINARY(reinterpret_cast<const SBinary*>(&id), flags, objectType);
}

// The caller owns the returned object. objectType is written only on success, so a caller should
// set it beforehand.
LPUNKNOWN CMAPIDBv2::GET_OBJECT_BY_BINARY(const SBinary* id, ULONG flags, ULONG* objectType) {
    if (id == nullptr || id->cb == 0 || cMAPISession == nullptr)
        return nullptr;
    ULONG type = 0;
    LPUNKNOWN object = nullptr;
    try {
        const HRESULT result = cMAPISession->OpenEntry(
            id->cb, reinterpret_cast<LPENTRYID>(id->lpb), nullptr, flags, &type, &object);
        // Any non-zero result counts as a failure, so an object that came with it is released
        // here.
        if (result != 0) {
            if (object != nullptr)
                object->Release();
            return nullptr;
        }
    } catch (...) {
        TraceWrite(10, u"CMAPIDBv2::GET_OBJECT_BY_BINARY CATCH ERROR");
        return nullptr;
    }
    if (objectType != nullptr)
        *objectType = type;
    return object;
}

// The type is known only once the object is open. One of the wrong type, such as a message id
// given to OpenFolder, is released here because the caller sees only null.
LPUNKNOWN CMAPIDBv2::OpenOfType(const std::u16string& id, ULONG flags, ULONG wantedType) {
    ULONG type = 0;
    LPUNKNOWN object = GET_OBJECT_BY_ID(id, flags, &type);
    if (object != nullptr && type != wantedType) {
        object->Release();
        return nullptr;
    }
    return object;
}

LPMAPIFOLDER CMAPIDBv2::OpenFolder(const std::u16string& id, ULONG flags) {
    return AsInterface<IMAPIFolder>(OpenOfType(id, flags, MAPI_FOLDER));
}

LPMESSAGE CMAPIDBv2::OpenMessage(const std::u16string& id, ULONG flags) {
    return AsInterface<IMessage>(OpenOfType(id, flags, MAPI_MESSAGE));
}

} // namespace tvnDB
