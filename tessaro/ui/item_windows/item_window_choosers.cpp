#include "tessaro/ui/item_windows/item_window_choosers.h"

namespace {

ItemWindowChoosers& Choosers() {
    static ItemWindowChoosers choosers;
    return choosers;
}

} // namespace

void SetItemWindowChoosers(ItemWindowChoosers choosers) {
    Choosers() = std::move(choosers);
}

const ItemWindowChoosers& GetItemWindowChoosers() {
    return Choosers();
}
