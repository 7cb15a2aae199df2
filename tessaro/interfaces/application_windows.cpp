/*
 * Keeps the registered pointer in an atomic, so one thread may register while another asks.
 */
#include "tessaro/interfaces/application_windows.h"

#include <atomic>

namespace {
std::atomic<IApplicationWindows*> applicationWindows{nullptr};
}

void RegisterApplicationWindows(IApplicationWindows* windows) { applicationWindows = windows; }

IApplicationWindows* RegisteredApplicationWindows() { return applicationWindows; }
