#pragma once

// Builds a new, empty item of the class that one item-kind bit names.

#include "tessaro/items/pyx_item.h"

#include <cstdint>

namespace tvnDB {

// nullptr for any value that is not exactly one known kind (or 0, the plain item).
tvnItem::ISynchronizableItem* CreateItemByType(std::uint32_t kind);

} // namespace tvnDB
