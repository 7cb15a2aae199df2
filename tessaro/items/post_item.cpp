/*
 * Gives a mail item its own kind and class-checked comparison and assignment, and leaves the field
 * work to CMailItem.
 */
#include "tessaro/items/post_item.h"

namespace tvnItem {

CPostItem::CPostItem() {
    cObjectType = kKindPost;
    SetcEditable(0x1000);
}

// No kind is set here; it has to come over with the mail item's copy.
CPostItem::CPostItem(const CPostItem& other) : CMailItem(other) {}

bool CPostItem::isAllTheSame(const ISynchronizableItem* other) const {
    // A null other stays null through the cast and so answers false as well.
    const auto* post = dynamic_cast<const CPostItem*>(other);
    if (post == nullptr)
        return false;
    return CPostItem::isAllTheSame(post);
}

CPostItem& CPostItem::operator=(const ISynchronizableItem& other) {
    if (const auto* post = dynamic_cast<const CPostItem*>(&other))
        CPostItem::operator=(*post);
    return *this;
}

bool CPostItem::isAllTheSame(const CPostItem* other) const {
    return CMailItem::isAllTheSame(static_cast<const CMailItem*>(other));
}

CPostItem& CPostItem::operator=(const CPostItem& other) {
    CMailItem::operator=(static_cast<const CMailItem&>(other));
    return *this;
}

} // namespace tvnItem
