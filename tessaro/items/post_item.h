#pragma once

// A message posted to a folder: a mail item under its own kind.

#include "tessaro/items/mail_item.h"

namespace tvnItem {

class CPostItem : public CMailItem {
public:
    CPostItem();
    CPostItem(const CPostItem& other);

    using CMailItem::isAllTheSame;
    using CMailItem::operator=;
    // Answers false unless other is a post.
    bool isAllTheSame(const ISynchronizableItem* other) const override;
    CPostItem& operator=(const ISynchronizableItem& other) override;

    virtual bool isAllTheSame(const CPostItem* other) const;
    virtual CPostItem& operator=(const CPostItem& other);
};

} // namespace tvnItem
