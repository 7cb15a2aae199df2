#pragma once

// Removes items, attachments or folders, chosen by the first entry of the
// mapper. A deletion never mails cancellations to a meeting's attendees: a
// synchronisation that removes a calendar entry is no decision of its organiser.

#include "tessaro/adaptors/exchange/item_request.h"

class CDeleteItemRequest : public CItemRequest {
public:
    CDeleteItemRequest();
    const std::string& GetRequestXML() override;

    virtual std::string DeleteItem();
    virtual std::string DeleteAttachment();
    virtual std::string DeleteFolder();

    // 1 SoftDelete, 2 MoveToDeletedItems, any other HardDelete.
    void SetDeleteType(std::int32_t type) { deleteType_ = type; }
    std::string GetDeleteTypeStr() const;

private:
    std::int32_t deleteType_ = 0;
};
