#pragma once

// The library calls of the messaging interface: start-up, logon to the
// profile installed with platform::mapi::InstallProfile, chained buffers and
// the helpers over properties, tables and advise sinks.

#include "platform/mapi/mapi_interfaces.h"

// Counted: every successful MAPIInitialize is balanced by MAPIUninitialize.
HRESULT MAPIInitialize(LPVOID init);
void MAPIUninitialize();

// Logs on to the installed profile (the default profile; a profile name, when
// given, must be its name). MAPI_E_NOT_INITIALIZED before MAPIInitialize,
// MAPI_E_LOGON_FAILED without a profile. Texts are wide with MAPI_UNICODE.
HRESULT MAPILogonEx(ULONG_PTR uiParam, LPTSTR profileName, LPTSTR password, ULONG flags,
                    LPMAPISESSION* session);

// A buffer, zero-filled. Buffers made with MAPIAllocateMore hang on their
// parent and are freed with it; freeing one of them alone does nothing.
SCODE MAPIAllocateBuffer(ULONG size, LPVOID* buffer);
SCODE MAPIAllocateMore(ULONG size, LPVOID parent, LPVOID* buffer);
ULONG MAPIFreeBuffer(LPVOID buffer);

// Frees every row's property array, then the row set.
void FreeProws(LPSRowSet rows);
// Frees every entry's property array, then the list.
void FreePadrlist(LPADRLIST list);

// One property; MAPI_E_NOT_FOUND when the object lacks it.
HRESULT HrGetOneProp(LPMAPIPROP object, ULONG tag, LPSPropValue* value);
HRESULT HrSetOneProp(LPMAPIPROP object, LPSPropValue value);
// Sets columns, restriction and sort (each when given), then reads every row
// from the start (at most maxRows when not 0).
HRESULT HrQueryAllRows(LPMAPITABLE table, LPSPropTagArray columns, LPSRestriction restriction,
                       LPSSortOrderSet sortOrder, LONG maxRows, LPSRowSet* rows);
// Releases a null-safe object; answers the references left.
ULONG UlRelease(LPVOID object);
// A sink that hands every notification to the callback.
HRESULT HrAllocAdviseSink(LPNOTIFCALLBACK callback, LPVOID context, LPMAPIADVISESINK* sink);
// The first value with exactly that tag (or, with a PT_UNSPECIFIED tag, that id).
LPSPropValue PpropFindProp(LPSPropValue values, ULONG count, ULONG tag);
