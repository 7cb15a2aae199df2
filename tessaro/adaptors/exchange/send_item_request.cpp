/*
 * Builds the SendItem body in requestXml_ and hands out a reference to that member, so a later
 * call changes the text an earlier caller still refers to.
 */
#include "tessaro/adaptors/exchange/send_item_request.h"

#include "tessaro/adaptors/exchange/ews_trace.h"
#include "tessaro/adaptors/exchange/xml_writer.h"

CSendItemRequest::CSendItemRequest() : CItemRequest(AnyItemType) {}

CSendItemRequest::~CSendItemRequest() = default;

const std::string& CSendItemRequest::GetRequestXML() {
    EwsTraceScope trace("CSendItemRequest::GetRequestXML");
    requestXml_.clear();
    // With no items set, the string cleared above goes back as it is, so the caller gets an empty
    // body and not the one built before.
    if (!items_)
        return requestXml_;
    XmlWriter writer;
    writer.OpenTag("SendItem");
    writer.AddAttribute("SaveItemToFolder", GetcSaveItemToFolderStr());
    AddNamespaces(writer);
    // When the item type filter lets no id through, the finished text holds no ItemIds element at
    // all.
    writer.OpenTag("ItemIds");
    GetItemIDsXML(writer, false, true);
    writer.CloseTag("ItemIds");
    writer.OpenTag("SavedItemFolderId");
    writer.OpenTag("DistinguishedFolderId", "t", false);
    writer.AddAttribute("Id", DistinguishedFolderName(DistinguishedFolderSentItems));
    writer.OpenTag("Mailbox", "t", true);
    writer.CloseTag("Mailbox", "t", false);
    writer.CloseTag("DistinguishedFolderId", "t", false);
    writer.CloseTag("SavedItemFolderId");
    writer.CloseTag("SendItem");
    requestXml_ = writer.GetXml();
    return requestXml_;
}
