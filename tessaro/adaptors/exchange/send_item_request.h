#pragma once

// Sends mail items that exist on the server, keeping a copy of each in the
// sent-items folder.

#include "tessaro/adaptors/exchange/item_request.h"

class CSendItemRequest : public CItemRequest {
public:
    CSendItemRequest();
    ~CSendItemRequest() override;

    const std::string& GetRequestXML() override;
    void SetcSaveItemToFolder(bool save) { saveItemToFolder_ = save; }
    std::string GetcSaveItemToFolderStr() const { return saveItemToFolder_ ? "true" : "false"; }

private:
    bool saveItemToFolder_ = true;
};
