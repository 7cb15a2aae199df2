#include "tessaro/interfaces/user_warnings.h"
#include "tessaro/interfaces/windows_manager.h"

#include <atomic>

// Atomic: the drive watch reaches the window manager from its own thread.
namespace {
std::atomic<IUserWarnings*> userWarnings{nullptr};
std::atomic<IWindowsManager*> windowsManager{nullptr};
}

void RegisterUserWarnings(IUserWarnings* sink) { userWarnings = sink; }

IUserWarnings* RegisteredUserWarnings() { return userWarnings; }

void RegisterWindowsManager(IWindowsManager* manager) { windowsManager = manager; }

IWindowsManager* RegisteredWindowsManager() { return windowsManager; }
