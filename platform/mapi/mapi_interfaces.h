#pragma once

// The objects of a messaging session: the session, its message stores,
// folders, messages, attachments, tables, the address book with its
// containers, mail users and distribution lists, and advise sinks. Every
// object is reference counted; the caller releases what a call hands out.
// Buffers handed out (property arrays, row sets, tag arrays, entry ids,
// problem arrays) are freed with MAPIFreeBuffer (row sets with FreeProws).

#include "platform/mapi/mapi_types.h"

class IMAPITable;
class IMAPIFolder;
class IMessage;
class IAttach;
class IMsgStore;
class IAddrBook;
class IMAPIAdviseSink;
class IMAPIProgress;
class IMAPIProp;
class IABContainer;
class IMailUser;
class IDistList;
class IMAPISession;

using LPMAPITABLE = IMAPITable*;
using LPMAPIFOLDER = IMAPIFolder*;
using LPMESSAGE = IMessage*;
using LPATTACH = IAttach*;
using LPMDB = IMsgStore*;
using LPADRBOOK = IAddrBook*;
using LPMAPIADVISESINK = IMAPIAdviseSink*;
using LPMAPIPROGRESS = IMAPIProgress*;
using LPMAPIPROP = IMAPIProp*;
using LPABCONT = IABContainer*;
using LPMAILUSER = IMailUser*;
using LPDISTLIST = IDistList*;
using LPMAPISESSION = IMAPISession*;

// Progress callbacks are accepted and never called.
class IMAPIProgress : public IUnknown {};

class IMAPIAdviseSink : public IUnknown {
public:
    virtual ULONG OnNotify(ULONG count, LPNOTIFICATION notifications) = 0;
};

class IMAPITable : public IUnknown {
public:
    virtual HRESULT SetColumns(LPSPropTagArray columns, ULONG flags) = 0;
    virtual HRESULT QueryColumns(ULONG flags, LPSPropTagArray* columns) = 0;
    virtual HRESULT GetRowCount(ULONG flags, ULONG* count) = 0;
    virtual HRESULT SeekRow(BOOKMARK origin, LONG rowCount, LONG* rowsSought) = 0;
    virtual HRESULT QueryPosition(ULONG* row, ULONG* numerator, ULONG* denominator) = 0;
    virtual HRESULT FindRow(LPSRestriction restriction, BOOKMARK origin, ULONG flags) = 0;
    // A null restriction removes the one in force.
    virtual HRESULT Restrict(LPSRestriction restriction, ULONG flags) = 0;
    virtual HRESULT SortTable(LPSSortOrderSet sortOrder, ULONG flags) = 0;
    // Rows from the current position; a column the row lacks comes back as a
    // PT_ERROR entry holding MAPI_E_NOT_FOUND.
    virtual HRESULT QueryRows(LONG rowCount, ULONG flags, LPSRowSet* rows) = 0;
};

class IMAPIProp : public IUnknown {
public:
    virtual HRESULT SaveChanges(ULONG flags) = 0;
    // A null tag list asks for every property. Missing ones come back as
    // PT_ERROR entries and the call answers MAPI_W_ERRORS_RETURNED.
    virtual HRESULT GetProps(LPSPropTagArray tags, ULONG flags, ULONG* count,
                             LPSPropValue* values) = 0;
    virtual HRESULT GetPropList(ULONG flags, LPSPropTagArray* tags) = 0;
    // Streams (IID_IStream) over binary and string properties, tables
    // (IID_IMAPITable) over container properties and embedded messages
    // (IID_IMessage over PR_ATTACH_DATA_OBJ).
    virtual HRESULT OpenProperty(ULONG tag, LPCIID iid, ULONG interfaceOptions, ULONG flags,
                                 LPUNKNOWN* object) = 0;
    virtual HRESULT SetProps(ULONG count, LPSPropValue values,
                             LPSPropProblemArray* problems) = 0;
    virtual HRESULT DeleteProps(LPSPropTagArray tags, LPSPropProblemArray* problems) = 0;
    virtual HRESULT GetNamesFromIDs(LPSPropTagArray* tags, LPGUID propertySet, ULONG flags,
                                    ULONG* count, LPMAPINAMEID** names) = 0;
    // MAPI_CREATE makes an id for a name not seen yet; ids stay the same for
    // the same name within one store.
    virtual HRESULT GetIDsFromNames(ULONG count, LPMAPINAMEID* names, ULONG flags,
                                    LPSPropTagArray* tags) = 0;
};

class IMAPIContainer : public IMAPIProp {
public:
    virtual HRESULT GetContentsTable(ULONG flags, LPMAPITABLE* table) = 0;
    virtual HRESULT GetHierarchyTable(ULONG flags, LPMAPITABLE* table) = 0;
    virtual HRESULT OpenEntry(ULONG entryIdSize, LPENTRYID entryId, LPCIID iid, ULONG flags,
                              ULONG* objectType, LPUNKNOWN* object) = 0;
};

class IMAPIFolder : public IMAPIContainer {
public:
    virtual HRESULT CreateMessage(LPCIID iid, ULONG flags, LPMESSAGE* message) = 0;
    virtual HRESULT CopyMessages(LPENTRYLIST messages, LPCIID iid, LPVOID destinationFolder,
                                 ULONG_PTR uiParam, LPMAPIPROGRESS progress, ULONG flags) = 0;
    virtual HRESULT DeleteMessages(LPENTRYLIST messages, ULONG_PTR uiParam,
                                   LPMAPIPROGRESS progress, ULONG flags) = 0;
    // The name is wide with MAPI_UNICODE, else 8-bit text cast to LPTSTR.
    virtual HRESULT CreateFolder(ULONG folderType, LPTSTR name, LPTSTR comment, LPCIID iid,
                                 ULONG flags, LPMAPIFOLDER* folder) = 0;
    virtual HRESULT CopyFolder(ULONG entryIdSize, LPENTRYID entryId, LPCIID iid,
                               LPVOID destinationFolder, LPTSTR newName, ULONG_PTR uiParam,
                               LPMAPIPROGRESS progress, ULONG flags) = 0;
    virtual HRESULT DeleteFolder(ULONG entryIdSize, LPENTRYID entryId, ULONG_PTR uiParam,
                                 LPMAPIPROGRESS progress, ULONG flags) = 0;
    virtual HRESULT SetReadFlags(LPENTRYLIST messages, ULONG_PTR uiParam,
                                 LPMAPIPROGRESS progress, ULONG flags) = 0;
    virtual HRESULT EmptyFolder(ULONG_PTR uiParam, LPMAPIPROGRESS progress, ULONG flags) = 0;
};

class IMessage : public IMAPIProp {
public:
    virtual HRESULT GetAttachmentTable(ULONG flags, LPMAPITABLE* table) = 0;
    virtual HRESULT OpenAttach(ULONG attachmentNumber, LPCIID iid, ULONG flags,
                               LPATTACH* attachment) = 0;
    virtual HRESULT CreateAttach(LPCIID iid, ULONG flags, ULONG* attachmentNumber,
                                 LPATTACH* attachment) = 0;
    virtual HRESULT DeleteAttach(ULONG attachmentNumber, ULONG_PTR uiParam,
                                 LPMAPIPROGRESS progress, ULONG flags) = 0;
    virtual HRESULT GetRecipientTable(ULONG flags, LPMAPITABLE* table) = 0;
    // MODRECIP_ADD, MODRECIP_MODIFY (rows named by PR_ROWID) or MODRECIP_REMOVE.
    virtual HRESULT ModifyRecipients(ULONG flags, LPADRLIST recipients) = 0;
    virtual HRESULT SubmitMessage(ULONG flags) = 0;
    // Marks read (no flags: a read receipt is sent when one was asked and
    // SUPPRESS_RECEIPT is not given) or unread (CLEAR_READ_FLAG).
    virtual HRESULT SetReadFlag(ULONG flags) = 0;
};

class IAttach : public IMAPIProp {};

class IMsgStore : public IMAPIProp {
public:
    virtual HRESULT Advise(ULONG entryIdSize, LPENTRYID entryId, ULONG eventMask,
                           LPMAPIADVISESINK sink, ULONG* connection) = 0;
    virtual HRESULT Unadvise(ULONG connection) = 0;
    virtual HRESULT CompareEntryIDs(ULONG firstSize, LPENTRYID first, ULONG secondSize,
                                    LPENTRYID second, ULONG flags, ULONG* result) = 0;
    virtual HRESULT OpenEntry(ULONG entryIdSize, LPENTRYID entryId, LPCIID iid, ULONG flags,
                              ULONG* objectType, LPUNKNOWN* object) = 0;
    virtual HRESULT GetReceiveFolder(LPTSTR messageClass, ULONG flags, ULONG* entryIdSize,
                                     LPENTRYID* entryId, LPTSTR* explicitClass) = 0;
    virtual HRESULT StoreLogoff(ULONG* flags) = 0;
};

class IMailUser : public IMAPIProp {};

class IABContainer : public IMAPIContainer {
public:
    // The template is one of the container's creation templates.
    virtual HRESULT CreateEntry(ULONG entryIdSize, LPENTRYID entryId, ULONG createFlags,
                                LPMAPIPROP* entry) = 0;
    virtual HRESULT CopyEntries(LPENTRYLIST entries, ULONG_PTR uiParam,
                                LPMAPIPROGRESS progress, ULONG flags) = 0;
    virtual HRESULT DeleteEntries(LPENTRYLIST entries, ULONG flags) = 0;
    virtual HRESULT ResolveNames(LPSPropTagArray tags, ULONG flags, LPADRLIST recipients,
                                 ULONG* resolved) = 0;
};

class IDistList : public IABContainer {};

class IAddrBook : public IMAPIProp {
public:
    // No entry id opens the root container.
    virtual HRESULT OpenEntry(ULONG entryIdSize, LPENTRYID entryId, LPCIID iid, ULONG flags,
                              ULONG* objectType, LPUNKNOWN* object) = 0;
    virtual HRESULT CompareEntryIDs(ULONG firstSize, LPENTRYID first, ULONG secondSize,
                                    LPENTRYID second, ULONG flags, ULONG* result) = 0;
    // Texts are wide with MAPI_UNICODE, else 8-bit cast to LPTSTR.
    virtual HRESULT CreateOneOff(LPTSTR name, LPTSTR addressType, LPTSTR address, ULONG flags,
                                 ULONG* entryIdSize, LPENTRYID* entryId) = 0;
    virtual HRESULT ResolveName(ULONG_PTR uiParam, ULONG flags, LPTSTR newEntryTitle,
                                LPADRLIST recipients) = 0;
    virtual HRESULT GetPAB(ULONG* entryIdSize, LPENTRYID* entryId) = 0;
    virtual HRESULT SetPAB(ULONG entryIdSize, LPENTRYID entryId) = 0;
    virtual HRESULT GetDefaultDir(ULONG* entryIdSize, LPENTRYID* entryId) = 0;
    virtual HRESULT SetDefaultDir(ULONG entryIdSize, LPENTRYID entryId) = 0;
    // One row per container of the search path: PR_ENTRYID, PR_DISPLAY_NAME
    // (wide with MAPI_UNICODE), PR_OBJECT_TYPE, PR_CONTAINER_FLAGS.
    virtual HRESULT GetSearchPath(ULONG flags, LPSRowSet* searchPath) = 0;
    virtual HRESULT SetSearchPath(ULONG flags, LPSRowSet searchPath) = 0;
};

class IMAPISession : public IUnknown {
public:
    // Columns: PR_ENTRYID, PR_DISPLAY_NAME (both widths), PR_DEFAULT_STORE,
    // PR_RECORD_KEY, PR_MDB_PROVIDER, PR_RESOURCE_FLAGS.
    virtual HRESULT GetMsgStoresTable(ULONG flags, LPMAPITABLE* table) = 0;
    virtual HRESULT OpenMsgStore(ULONG_PTR uiParam, ULONG entryIdSize, LPENTRYID entryId,
                                 LPCIID iid, ULONG flags, LPMDB* store) = 0;
    virtual HRESULT OpenAddressBook(ULONG_PTR uiParam, LPCIID iid, ULONG flags,
                                    LPADRBOOK* addressBook) = 0;
    // Opens stores, folders and messages of any store of the profile.
    virtual HRESULT OpenEntry(ULONG entryIdSize, LPENTRYID entryId, LPCIID iid, ULONG flags,
                              ULONG* objectType, LPUNKNOWN* object) = 0;
    virtual HRESULT CompareEntryIDs(ULONG firstSize, LPENTRYID first, ULONG secondSize,
                                    LPENTRYID second, ULONG flags, ULONG* result) = 0;
    virtual HRESULT Advise(ULONG entryIdSize, LPENTRYID entryId, ULONG eventMask,
                           LPMAPIADVISESINK sink, ULONG* connection) = 0;
    virtual HRESULT Unadvise(ULONG connection) = 0;
    virtual HRESULT Logoff(ULONG_PTR uiParam, ULONG flags, ULONG reserved) = 0;
};
