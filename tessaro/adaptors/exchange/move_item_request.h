#pragma once

// Moves or copies the items or folders of the request into one folder.

#include "tessaro/adaptors/exchange/item_request.h"

#include <memory>

class CMoveItemRequest : public CItemRequest {
public:
    CMoveItemRequest();
    ~CMoveItemRequest() override;

    const std::string& GetRequestXML() override;

    // True moves, false copies.
    void SetcDeleteSource(bool deleteSource) { deleteSource_ = deleteSource; }
    bool GetcDeleteSource() const { return deleteSource_; }
    void SetToFolderID(const CFolderId& folder);
    void SetToFolderID(const CSpecialFolderId& folder);
    void GetToFolderIDXML(XmlWriter& writer);
    std::string MoveItem();
    std::string MoveFolder();

private:
    std::string Build(const char* moveName, const char* copyName, const char* idsName);

    std::unique_ptr<IFolderId> toFolder_;
    bool deleteSource_ = true;
};
