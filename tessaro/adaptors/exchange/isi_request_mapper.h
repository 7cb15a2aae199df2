#pragma once

// The request mapper over a list of the program's items: each entry's values
// by number, as the texts the web service expects, and the lists an entry
// holds (attachments, recipients, e-mail addresses) as further mappers.

#include "tessaro/adaptors/exchange/request_mapper.h"

#include "tessaro/items/attached_item.h"
#include "tessaro/items/dest_item.h"

#include <list>
#include <map>
#include <memory>
#include <vector>

namespace tvnItem {
class ISynchronizableItem;
}

class CISIRequestMapper : public IRequestMapper {
public:
    using Entries = std::list<tvnItem::ISynchronizableItem*>;
    // What the mapper deletes when it goes.
    enum Ownership { OwnsNothing = 0, OwnsList = 1, OwnsListAndEntries = 2 };

    CISIRequestMapper(Entries* entries, int ownership);
    ~CISIRequestMapper() override;
    CISIRequestMapper(const CISIRequestMapper&) = delete;
    CISIRequestMapper& operator=(const CISIRequestMapper&) = delete;

    int AddRef() override { return ++references_; }
    int Release() override;
    int GetCount() override { return entries_ == nullptr ? 0 : static_cast<int>(entries_->size()); }
    // An index outside the entries selects nothing.
    bool Select(int index) override;
    std::int32_t GetItemType() override;
    bool FindValue(int key, std::u16string* value) override;
    std::u16string GetValue(int key) override;
    IRequestMapper* GetList(int key) override;
    tvnItem::ISynchronizableItem* GetSelected() const { return selected_; }

private:
    void ClearSelection();
    void FillValues(tvnItem::ISynchronizableItem& entry);

    Entries* entries_;
    int ownership_;
    tvnItem::ISynchronizableItem* selected_ = nullptr;
    std::unique_ptr<std::vector<tvnItem::CAttachedItem>> attachmentCopies_;
    std::unique_ptr<std::vector<tvnItem::CDestItem>> recipientCopies_;
    std::map<int, std::u16string> values_;
    int references_ = 1;
};
