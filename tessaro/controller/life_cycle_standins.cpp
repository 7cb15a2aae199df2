#include "tessaro/controller/action_manager.h"

// The update check is built with the set-up launch; until it lands the start finds
// nothing to update.
int ActionManager::AutoUpdateIfNeeded() {
    return 0;
}
