#pragma once

// Reads objects whose ids are known: GetItem, GetFolder (by the request's
// folder ids), GetAttachment and ExpandDL (by the mapper's entries).

#include "tessaro/adaptors/exchange/item_request.h"

class CGetItemRequest : public CItemRequest {
public:
    CGetItemRequest();
    const std::string& GetRequestXML() override;

    std::string GetItem();
    std::string GetFolder();
    std::string GetAttachment();
    std::string GetDistributionList();
};
