/*
 * Builds the XML body of requests that read objects by known ids. GetRequestXML chooses one of
 * four builders by item type; each writes its operation element, the namespaces and an id list,
 * using helpers inherited from the base request. The item type, folder ids and mapper must
 * therefore be set before the text is requested.
 */
#include "tessaro/adaptors/exchange/get_item_request.h"

#include "tessaro/adaptors/exchange/xml_writer.h"
#include "tessaro/toolbox/trace_log.h"

namespace {

void FieldUri(XmlWriter& writer, const char* field) {
    writer.OpenTag("FieldURI", "t", false);
    writer.AddAttribute("FieldURI", field);
    writer.CloseTag();
}

} // namespace

CGetItemRequest::CGetItemRequest() : CItemRequest(AnyItemType) {}

// Each call rebuilds requestXml_ and returns a reference to it, so a caller that needs the earlier
// text after another call must copy it.
const std::string& CGetItemRequest::GetRequestXML() {
    TraceWrite(20, u"CGetItemRequest::GetRequestXML IN");
    switch (itemType_) {
    case EwsItemTypeFolder:
        requestXml_ = GetFolder();
        break;
    case EwsItemTypeFileAttachment:
        requestXml_ = GetAttachment();
        break;
    case EwsItemTypeDistributionList:
        requestXml_ = GetDistributionList();
        break;
    // Messages, calendar items and every type without a case of its own are read with GetItem.
    default:
        requestXml_ = GetItem();
    }
    TraceWrite(20, u"CGetItemRequest::GetRequestXML OUT");
    return requestXml_;
}

std::string CGetItemRequest::GetItem() {
    XmlWriter writer;
    writer.OpenTag("GetItem", "", false);
    AddNamespaces(writer);
    writer.OpenTag("ItemShape", "", false);
    GetXMLBaseShape(writer);
    if (itemType_ == EwsItemTypeMessage)
        GetXMLIncludeMIMEContentShape(writer);
    // With false the helper leaves AdditionalProperties open, so the fields below land inside it
    // and the first CloseTag after them ends it.
    GetAdditionalPropertiesXML(writer, false);
    FieldUri(writer, "item:DateTimeReceived");
    FieldUri(writer, "item:DateTimeSent");
    FieldUri(writer, "item:ItemClass");
    if (itemType_ == EwsItemTypeCalendarItem)
        FieldUri(writer, "calendar:Recurrence");
    writer.CloseTag(); // AdditionalProperties
    writer.CloseTag(); // ItemShape
    writer.OpenTag("ItemIds", "", false);
    GetItemIDsXML(writer, false, false);
    writer.CloseTag();
    writer.CloseTag();
    return writer.GetXml();
}

std::string CGetItemRequest::GetFolder() {
    XmlWriter writer;
    writer.OpenTag("GetFolder", "", false);
    AddNamespaces(writer);
    writer.OpenTag("FolderShape", "", false);
    GetXMLBaseShape(writer);
    // With true the helper closes AdditionalProperties itself, so the next CloseTag already ends
    // FolderShape.
    GetAdditionalPropertiesXML(writer, true);
    writer.CloseTag();
    writer.OpenTag("FolderIds", "", false);
    GetFolderIDXML(writer, false);
    writer.CloseTag();
    writer.CloseTag();
    return writer.GetXml();
}

std::string CGetItemRequest::GetAttachment() {
    XmlWriter writer;
    writer.OpenTag("GetAttachment", "", false);
    AddNamespaces(writer);
    writer.OpenTag("AttachmentShape", "", false);
    GetAdditionalPropertiesXML(writer, true);
    writer.CloseTag();
    writer.OpenTag("AttachmentIds", "", false);
    GetItemIDsXML(writer, false, false);
    writer.CloseTag();
    writer.CloseTag();
    return writer.GetXml();
}

std::string CGetItemRequest::GetDistributionList() {
    XmlWriter writer;
    writer.OpenTag("ExpandDL", "", false);
    AddNamespaces(writer);
    writer.OpenTag("Mailbox", "", false);
    // The ids go straight into Mailbox: this operation has neither a shape nor an id list element.
    GetItemIDsXML(writer, false, false);
    writer.CloseTag();
    writer.CloseTag();
    return writer.GetXml();
}
