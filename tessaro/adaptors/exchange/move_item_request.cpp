/*
 * Writes the body that moves or copies the request's items or folders into one target folder.
 * GetRequestXML chooses between items and folders by the item type, and Build then chooses between
 * move and copy by deleteSource_. Target, items and type have to be set before GetRequestXML,
 * since the body is put together from their state at that moment.
 */
#include "tessaro/adaptors/exchange/move_item_request.h"

#include "tessaro/adaptors/exchange/ews_trace.h"
#include "tessaro/adaptors/exchange/xml_writer.h"

// Starts with AnyItemType, which gives the item form; a caller that moves folders must set
// EwsItemTypeFolder itself.
CMoveItemRequest::CMoveItemRequest() : CItemRequest(AnyItemType) {}

CMoveItemRequest::~CMoveItemRequest() = default;

void CMoveItemRequest::SetToFolderID(const CFolderId& folder) {
    toFolder_ = std::make_unique<CFolderId>(folder);
}

void CMoveItemRequest::SetToFolderID(const CSpecialFolderId& folder) {
    toFolder_ = std::make_unique<CSpecialFolderId>(folder);
}

void CMoveItemRequest::GetToFolderIDXML(XmlWriter& writer) {
    // Without a target the folder element stays empty and is left out; the
    // server then refuses the request.
    if (toFolder_)
        writer.AddRaw(toFolder_->GetFolderIdXML());
}

const std::string& CMoveItemRequest::GetRequestXML() {
    EwsTraceScope trace("CMoveItemRequest::GetRequestXML");
    // The text is kept in a member because a reference to it is returned; the next call overwrites
    // what that reference shows.
    requestXml_ = GetItemType() == EwsItemTypeFolder ? MoveFolder() : MoveItem();
    return requestXml_;
}

std::string CMoveItemRequest::MoveItem() {
    EwsTraceScope trace("CMoveItemRequest::MoveItem");
    return Build("MoveItem", "CopyItem", "ItemIds");
}

std::string CMoveItemRequest::MoveFolder() {
    EwsTraceScope trace("CMoveItemRequest::MoveFolder");
    return Build("MoveFolder", "CopyFolder", "FolderIds");
}

std::string CMoveItemRequest::Build(const char* moveName, const char* copyName, const char* idsName) {
    XmlWriter writer;
    writer.OpenTag(deleteSource_ ? moveName : copyName);
    AddNamespaces(writer);
    writer.OpenTag("ToFolderId");
    GetToFolderIDXML(writer);
    writer.CloseTag("ToFolderId");
    writer.OpenTag(idsName);
    GetItemIDsXML(writer, false, false);
    writer.CloseTag(idsName);
    writer.CloseTag();
    return writer.GetXml();
}
