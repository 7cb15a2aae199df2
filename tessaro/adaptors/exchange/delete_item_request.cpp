/*
 * Turns the mapper's entries into one request body for the Exchange web service. GetRequestXML
 * lets the type of the first entry choose one of three builders, which differ in their element
 * names and attributes and share GetItemIDsXML for the ids. The delete type has to be set before
 * GetRequestXML is called, because it is read while the XML is being built.
 */
#include "tessaro/adaptors/exchange/delete_item_request.h"

#include "tessaro/adaptors/exchange/xml_writer.h"
#include "tessaro/toolbox/trace_log.h"

CDeleteItemRequest::CDeleteItemRequest() : CItemRequest(AnyItemType) {}

std::string CDeleteItemRequest::GetDeleteTypeStr() const {
    if (deleteType_ == 1)
        return "SoftDelete";
    return deleteType_ == 2 ? "MoveToDeletedItems" : "HardDelete";
}

const std::string& CDeleteItemRequest::GetRequestXML() {
    TraceWrite(20, u"CDeleteItemRequest::GetRequestXML IN");
    // Cleared first, so that a missing or empty mapper, or a failed Select, yields an empty text
    // and not the XML of the previous request.
    requestXml_.clear();
    if (items_ != nullptr && items_->GetCount() > 0 && items_->Select(0)) {
        const std::int32_t type = items_->GetItemType();
        if (type == EwsItemTypeFolder)
            requestXml_ = DeleteFolder();
        else if (type == EwsItemTypeFileAttachment)
            requestXml_ = DeleteAttachment();
        else
            requestXml_ = DeleteItem();
    }
    TraceWrite(20, u"CDeleteItemRequest::GetRequestXML OUT");
    return requestXml_;
}

std::string CDeleteItemRequest::DeleteItem() {
    XmlWriter writer;
    // Attributes and namespaces belong to the outer element, so they are written before ItemIds is
    // opened inside it.
    writer.OpenTag("DeleteItem", "", false);
    writer.AddAttribute("DeleteType", GetDeleteTypeStr());
    writer.AddAttribute("SendMeetingCancellations", "SendToNone");
    writer.AddAttribute("AffectedTaskOccurrences", "AllOccurrences");
    AddNamespaces(writer);
    writer.OpenTag("ItemIds", "", false);
    GetItemIDsXML(writer, false, false);
    writer.CloseTag();
    writer.CloseTag();
    return writer.GetXml();
}

// No DeleteType is written here, so SetDeleteType has no effect on attachments.
std::string CDeleteItemRequest::DeleteAttachment() {
    XmlWriter writer;
    writer.OpenTag("DeleteAttachment", "", false);
    AddNamespaces(writer);
    writer.OpenTag("AttachmentIds", "", false);
    GetItemIDsXML(writer, false, false);
    writer.CloseTag();
    writer.CloseTag();
    return writer.GetXml();
}

std::string CDeleteItemRequest::DeleteFolder() {
    XmlWriter writer;
    writer.OpenTag("DeleteFolder", "", false);
    writer.AddAttribute("DeleteType", GetDeleteTypeStr());
    AddNamespaces(writer);
    writer.OpenTag("FolderIds", "", false);
    GetItemIDsXML(writer, false, false);
    writer.CloseTag();
    writer.CloseTag();
    return writer.GetXml();
}
