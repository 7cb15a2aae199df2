/*
 * Stores the registered dialogs as a bare pointer: replacing or clearing it deletes nothing here.
 */
#include "tessaro/interfaces/controller_dialogs.h"

#include <atomic>

namespace {
std::atomic<IControllerDialogs*> controllerDialogs{nullptr};
}

void RegisterControllerDialogs(IControllerDialogs* dialogs) { controllerDialogs = dialogs; }

IControllerDialogs* RegisteredControllerDialogs() { return controllerDialogs; }
