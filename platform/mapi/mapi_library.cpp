/*
 * Provides the MAPI entry points and helper functions over one process-wide state: the installed
 * profile and a count of initialisations. Functions that return an HRESULT first ask that profile
 * for an injected failure, then check their arguments, and only then do the work. A logon succeeds
 * only after a profile has been installed and MAPIInitialize has been called; it then hands out a
 * session on that profile. The property and table helpers need no session of their own and work
 * through the interface pointer they are given.
 */
#include "platform/mapi/mapi_functions.h"

#include "platform/mapi/prop_object.h"

namespace platform::mapi {

namespace {

struct LibraryState {
    std::shared_ptr<ProfileState> profile;
    int initialised = 0;
};

// The state is built on the first call, so it doesn't depend on the order in which static objects
// of other source files are constructed.
LibraryState& Library() {
    static LibraryState state;
    return state;
}

// Injected failures of the library functions are those of the installed profile.
std::optional<HRESULT> EnterLibrary(const char* name) {
    if (auto& profile = Library().profile)
        return profile->Enter(name);
    // With no profile installed nothing can be injected, and the caller goes on with its normal
    // path.
    return std::nullopt;
}

class CallbackSink : public platform::SingleInterfaceObject<IMAPIAdviseSink, IID_IMAPIAdviseSink> {
public:
    CallbackSink(LPNOTIFCALLBACK callback, LPVOID context) : callback_(callback), context_(context) {}

    ULONG OnNotify(ULONG count, LPNOTIFICATION notifications) override {
        return static_cast<ULONG>(callback_(context_, count, notifications));
    }

private:
    LPNOTIFCALLBACK callback_;
    // Held as a bare pointer and passed back first in each callback, so what it points to must
    // outlive the sink.
    LPVOID context_;
};

} // namespace

void InstallProfile(std::shared_ptr<ProfileState> profile) {
    Library().profile = std::move(profile);
}

std::shared_ptr<ProfileState> InstalledProfile() {
    return Library().profile;
}

} // namespace platform::mapi

using namespace platform::mapi;

HRESULT MAPIInitialize(LPVOID) {
    if (auto failed = EnterLibrary("MAPIInitialize"))
        return *failed;
    // Calls are counted, not flagged: after two initialisations and one uninitialise the count is
    // 1 and a logon still gets past its check.
    ++Library().initialised;
    return S_OK;
}

void MAPIUninitialize() {
    EnterLibrary("MAPIUninitialize");
    // The result of the injected failure is dropped, so the count falls regardless. Stopping at
    // zero keeps a surplus call from cancelling a later MAPIInitialize.
    if (Library().initialised > 0)
        --Library().initialised;
}

HRESULT MAPILogonEx(ULONG_PTR, LPTSTR profileName, LPTSTR, ULONG flags, LPMAPISESSION* session) {
    if (auto failed = EnterLibrary("MAPILogonEx"))
        return *failed;
    if (!session)
        return MAPI_E_INVALID_PARAMETER;
    *session = nullptr;
    if (Library().initialised == 0)
        return MAPI_E_NOT_INITIALIZED;
    auto profile = Library().profile;
    if (!profile)
        return MAPI_E_LOGON_FAILED;
    // MAPI_UNICODE decides how the bytes behind the pointer are read. A null or empty name accepts
    // whichever profile is installed; another name must match it after case folding.
    if (profileName) {
        const std::u16string name = (flags & MAPI_UNICODE)
                                        ? std::u16string(profileName)
                                        : platform::Windows1252ToUtf16(reinterpret_cast<const char*>(profileName));
        if (!name.empty() && FoldCase(name) != FoldCase(profile->name))
            return MAPI_E_LOGON_FAILED;
    }
    *session = NewSession(profile);
    return S_OK;
}

HRESULT HrGetOneProp(LPMAPIPROP object, ULONG tag, LPSPropValue* value) {
    if (auto failed = EnterLibrary("HrGetOneProp"))
        return *failed;
    if (!object || !value)
        return MAPI_E_INVALID_PARAMETER;
    *value = nullptr;
    SizedSPropTagArray(1, tags) = {1, {tag}};
    ULONG count = 0;
    LPSPropValue values = nullptr;
    HRESULT result = object->GetProps(reinterpret_cast<LPSPropTagArray>(&tags), 0, &count, &values);
    if (FAILED(result))
        return result;
    // A missing property can arrive under a success code as an entry of type PT_ERROR, so passing
    // the FAILED test is not enough.
    if (!values || count != 1 || PROP_TYPE(values->ulPropTag) == PT_ERROR) {
        // With one value present, only the PT_ERROR case reaches this point, so err is the valid
        // member. It must be read before the buffer is freed.
        const HRESULT missing = values && count == 1 ? values->Value.err : MAPI_E_NOT_FOUND;
        MAPIFreeBuffer(values);
        return missing;
    }
    *value = values;
    return S_OK;
}

HRESULT HrSetOneProp(LPMAPIPROP object, LPSPropValue value) {
    if (auto failed = EnterLibrary("HrSetOneProp"))
        return *failed;
    if (!object || !value)
        return MAPI_E_INVALID_PARAMETER;
    LPSPropProblemArray problems = nullptr;
    HRESULT result = object->SetProps(1, value, &problems);
    // SetProps can succeed as a call and still refuse the property; the first problem's code then
    // becomes the result.
    if (SUCCEEDED(result) && problems && problems->cProblem > 0)
        result = problems->aProblem[0].scode;
    MAPIFreeBuffer(problems);
    return result;
}

HRESULT HrQueryAllRows(LPMAPITABLE table, LPSPropTagArray columns, LPSRestriction restriction,
                       LPSSortOrderSet sortOrder, LONG maxRows, LPSRowSet* rows) {
    if (auto failed = EnterLibrary("HrQueryAllRows"))
        return *failed;
    if (!table || !rows)
        return MAPI_E_INVALID_PARAMETER;
    *rows = nullptr;
    if (columns)
        if (HRESULT result = table->SetColumns(columns, TBL_BATCH); FAILED(result))
            return result;
    if (restriction)
        if (HRESULT result = table->Restrict(restriction, TBL_BATCH); FAILED(result))
            return result;
    if (sortOrder)
        if (HRESULT result = table->SortTable(sortOrder, TBL_BATCH); FAILED(result))
            return result;
    // QueryRows reads from the current position, so a table that was already partly read must be
    // rewound to give all its rows.
    if (HRESULT result = table->SeekRow(BOOKMARK_BEGINNING, 0, nullptr); FAILED(result))
        return result;
    ULONG count = 0;
    if (HRESULT result = table->GetRowCount(0, &count); FAILED(result))
        return result;
    // Zero or a negative limit means no limit. With a limit of 100, a count of 101 fails here with
    // no rows returned rather than being cut to 100.
    if (maxRows > 0 && count > static_cast<ULONG>(maxRows))
        return MAPI_E_TABLE_TOO_BIG;
    return table->QueryRows(static_cast<LONG>(count), 0, rows);
}

ULONG UlRelease(LPVOID object) {
    if (!object)
        return 0;
    return static_cast<IUnknown*>(object)->Release();
}

HRESULT HrAllocAdviseSink(LPNOTIFCALLBACK callback, LPVOID context, LPMAPIADVISESINK* sink) {
    if (auto failed = EnterLibrary("HrAllocAdviseSink"))
        return *failed;
    if (!callback || !sink)
        return MAPI_E_INVALID_PARAMETER;
    *sink = new CallbackSink(callback, context);
    return S_OK;
}

LPSPropValue PpropFindProp(LPSPropValue values, ULONG count, ULONG tag) {
    if (!values)
        return nullptr;
    for (ULONG i = 0; i < count; ++i) {
        const ULONG candidate = values[i].ulPropTag;
        // A tag of type PT_UNSPECIFIED matches on the property id alone, whatever the candidate's
        // type. The first match wins, and the result points into the caller's array, so it must
        // not be freed separately.
        if (candidate == tag || (PROP_TYPE(tag) == PT_UNSPECIFIED && PROP_ID(candidate) == PROP_ID(tag)))
            return &values[i];
    }
    return nullptr;
}
