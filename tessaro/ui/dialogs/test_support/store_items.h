#pragma once

// Items the dialog tests put in a profile's store.

#include "tessaro/items/super_item.h"

#include <string>
#include <utility>
#include <vector>

namespace tessaro::testing {

// A folder of an item kind, synchronised (bit 0x1000000 of its word) or not.
tvnItem::CSuperItem StoreFolder(const std::u16string& id, const std::u16string& parent, const std::u16string& name,
                                int kind, bool synchronised);
tvnItem::CSuperItem StoreContact(const std::u16string& id, const std::u16string& parent, const std::u16string& first,
                                 const std::u16string& last, const std::vector<std::u16string>& emails);
// Members as (SMTP address, stored address).
tvnItem::CSuperItem StoreDistributionList(const std::u16string& id, const std::u16string& parent,
                                          const std::u16string& name,
                                          const std::vector<std::pair<std::u16string, std::u16string>>& members);

} // namespace tessaro::testing
