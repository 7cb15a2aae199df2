#pragma once

// Asks for nothing but the ids and a list of property paths of some items or
// folders (GetItem or GetFolder), and reads the answer with any response
// mapper; with CCustomItemResponseMapper into generic property trees.

#include "tessaro/adaptors/exchange/auto_free_list.h"
#include "tessaro/adaptors/exchange/property_path.h"
#include "tessaro/adaptors/exchange/web_request.h"
#include "tessaro/adaptors/exchange/web_response.h"

#include <cstdint>
#include <string>
#include <vector>

class CCustomPropResponse : public IWebResponse {
public:
    bool ParseResponse(IResponseMapper* mapper) override;
};

class CGetCustomPropRequest : public IWebRequest {
public:
    const std::string& GetRequestXML() override;
    CCustomPropResponse* GetResponse() override { return &response_; }
    bool HasResponse() override { return response_.HasResponse(); }
    // Drops the paths and the ids; the item type stays.
    void Reset() override;

    // Keeps a copy; a null path is ignored.
    void AddProperty(IPropertyPath* path);
    void AddId(const std::string& id) { ids_.push_back(id); }
    // 8 (folders) makes the request a GetFolder.
    void SetItemType(std::int32_t type) { itemType_ = type; }

private:
    CCustomPropResponse response_;
    CAutoFreeList<IPropertyPath*> properties_;
    std::vector<std::string> ids_;
    std::int32_t itemType_ = 0;
    std::string requestXml_;
};
