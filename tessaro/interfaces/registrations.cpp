/*
 * Keeps one process-wide pointer per user-interface service for the layers below to fetch.
 * Registering replaces the earlier pointer and nullptr clears it. Nothing is owned here, so an
 * implementation has to unregister before it is destroyed.
 */
#include "tessaro/interfaces/folder_picker.h"
#include "tessaro/interfaces/service_dialogs.h"
#include "tessaro/interfaces/user_warnings.h"
#include "tessaro/interfaces/windows_manager.h"

#include <atomic>

// Atomic: the drive watch reaches the window manager from its own thread.
namespace {
std::atomic<IUserWarnings*> userWarnings{nullptr};
std::atomic<IWindowsManager*> windowsManager{nullptr};
std::atomic<IServiceDialogs*> serviceDialogs{nullptr};
std::atomic<IFolderPicker*> folderPicker{nullptr};
}

void RegisterUserWarnings(IUserWarnings* sink) { userWarnings = sink; }

IUserWarnings* RegisteredUserWarnings() { return userWarnings; }

void RegisterWindowsManager(IWindowsManager* manager) { windowsManager = manager; }

// The load is atomic, but it does not keep the manager alive for a caller on another thread.
IWindowsManager* RegisteredWindowsManager() { return windowsManager; }

void RegisterServiceDialogs(IServiceDialogs* dialogs) { serviceDialogs = dialogs; }

IServiceDialogs* RegisteredServiceDialogs() { return serviceDialogs; }

void RegisterFolderPicker(IFolderPicker* picker) { folderPicker = picker; }

IFolderPicker* RegisteredFolderPicker() { return folderPicker; }
