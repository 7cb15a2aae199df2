// Which mapping reads and writes an item, by its kind.

#include "tessaro/adaptors/outlook/mapi_db_v2.h"

#include "tessaro/items/pyx_item.h"

namespace tvnDB {

int CMAPIDBv2::ReadItem(ISynchronizableItem* item, int, int*) {
    if (item == nullptr)
        return kMissingArgument;
    return kKindNotSupported;
}

int CMAPIDBv2::WriteItem(ISynchronizableItem* item, LPMESSAGE) {
    if (item == nullptr)
        return kMissingArgument;
    return kKindNotSupported;
}

int CMAPIDBv2::AddRowItem(ISynchronizableItem*) {
    return kKindNotSupported;
}

int CMAPIDBv2::RemoveRowItem(const std::u16string&, DWORD, DWORD) {
    return kKindNotSupported;
}

int CMAPIDBv2::ListRowItems(ItemList&, const std::u16string&, int, DWORD) {
    return 0;
}

} // namespace tvnDB
