/*
 * Holds the single registered ISyncWindows pointer, atomically and without owning it.
 */
#include "tessaro/interfaces/sync_progress_window.h"

#include <atomic>

namespace {
std::atomic<ISyncWindows*> syncWindows{nullptr};
}

void RegisterSyncWindows(ISyncWindows* windows) { syncWindows = windows; }

ISyncWindows* RegisteredSyncWindows() { return syncWindows; }
