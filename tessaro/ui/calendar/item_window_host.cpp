/*
 * Holds the one registered host pointer, which it does not own.
 */
#include "tessaro/ui/calendar/item_window_host.h"

namespace {

IItemWindowHost* gHost = nullptr;

} // namespace

void RegisterItemWindowHost(IItemWindowHost* host) {
    gHost = host;
}

IItemWindowHost* GetItemWindowHost() {
    return gHost;
}
