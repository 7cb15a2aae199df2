#pragma once

// Message numbers registered by name, process-wide, in 0xC000-0xFFFF. The same
// name (regardless of case) always gets the same number; the number comes from
// the name itself, so other processes that register it agree unless two names collide.
// Usable from any thread and during static initialisation.

#include "platform/win32/types.h"

UINT RegisterWindowMessageW(LPCWSTR name);
