/*
 * Holds one pointer for the whole process; a later registration replaces the earlier one.
 */
#include "tessaro/interfaces/copy_windows.h"

#include <atomic>

namespace {
std::atomic<ICopyWindows*> copyWindows{nullptr};
}

void RegisterCopyWindows(ICopyWindows* windows) { copyWindows = windows; }

ICopyWindows* RegisteredCopyWindows() { return copyWindows; }
