/*
 * Keeps one process-wide tray pointer, without locking; the last registration wins.
 */
#include "tessaro/ui/framework/progress_tray.h"

namespace {
IProgressTray* registeredTray = nullptr;
}

void SetProgressTray(IProgressTray* tray) { registeredTray = tray; }

IProgressTray* GetProgressTray() { return registeredTray; }
