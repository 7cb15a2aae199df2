#pragma once

// Console control events: the handlers a program registers are told of an
// interrupt or a stop of the process. Here the events come from the stop
// signals the service shell receives; a handler that answers "handled" does
// not keep the process from stopping, since a daemon must always obey SIGTERM.

#include "platform/win32/types.h"

inline constexpr DWORD CTRL_C_EVENT = 0;
inline constexpr DWORD CTRL_BREAK_EVENT = 1;
inline constexpr DWORD CTRL_CLOSE_EVENT = 2;
inline constexpr DWORD CTRL_LOGOFF_EVENT = 5;
inline constexpr DWORD CTRL_SHUTDOWN_EVENT = 6;

using PHANDLER_ROUTINE = BOOL (*)(DWORD controlType);

// Adds (add TRUE) or removes one registration of the handler; removing one
// that is not registered fails with ERROR_INVALID_PARAMETER.
BOOL SetConsoleCtrlHandler(PHANDLER_ROUTINE handler, BOOL add);

namespace platform {

// Tells the registered handlers of the event, the last registered first, until
// one answers TRUE; whether one did.
bool RaiseConsoleControlEvent(DWORD controlType);

} // namespace platform
