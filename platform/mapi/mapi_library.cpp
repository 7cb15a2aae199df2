#include "platform/mapi/mapi_functions.h"

HRESULT MAPIInitialize(LPVOID) {
    return S_OK;
}

void MAPIUninitialize() {}

HRESULT MAPILogonEx(ULONG_PTR, LPTSTR, LPTSTR, ULONG, LPMAPISESSION* session) {
    if (session)
        *session = nullptr;
    return MAPI_E_NO_SUPPORT;
}

HRESULT HrGetOneProp(LPMAPIPROP, ULONG, LPSPropValue* value) {
    if (value)
        *value = nullptr;
    return MAPI_E_NO_SUPPORT;
}

HRESULT HrSetOneProp(LPMAPIPROP, LPSPropValue) {
    return MAPI_E_NO_SUPPORT;
}

HRESULT HrQueryAllRows(LPMAPITABLE, LPSPropTagArray, LPSRestriction, LPSSortOrderSet, LONG,
                       LPSRowSet* rows) {
    if (rows)
        *rows = nullptr;
    return MAPI_E_NO_SUPPORT;
}

ULONG UlRelease(LPVOID object) {
    if (!object)
        return 0;
    return static_cast<IUnknown*>(object)->Release();
}

HRESULT HrAllocAdviseSink(LPNOTIFCALLBACK, LPVOID, LPMAPIADVISESINK* sink) {
    if (sink)
        *sink = nullptr;
    return MAPI_E_NO_SUPPORT;
}

LPSPropValue PpropFindProp(LPSPropValue values, ULONG count, ULONG tag) {
    if (!values)
        return nullptr;
    for (ULONG i = 0; i < count; ++i) {
        const ULONG candidate = values[i].ulPropTag;
        if (candidate == tag || (PROP_TYPE(tag) == PT_UNSPECIFIED && PROP_ID(candidate) == PROP_ID(tag)))
            return &values[i];
    }
    return nullptr;
}
