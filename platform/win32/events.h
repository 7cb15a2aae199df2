#pragma once

// Event objects over the kernel handle table (platform/win32/handles.h).

#include "platform/win32/types.h"

// A named event is shared within this process: a second CreateEventW with the
// same name answers a new handle to the same event and sets ERROR_ALREADY_EXISTS.
HANDLE CreateEventW(LPSECURITY_ATTRIBUTES attributes, BOOL manualReset, BOOL initialState,
                    LPCWSTR name);
BOOL SetEvent(HANDLE event);
BOOL ResetEvent(HANDLE event);
