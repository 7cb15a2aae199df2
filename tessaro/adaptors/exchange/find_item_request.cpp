/*
 * Writes a FindItem or FindFolder request in one pass through an XmlWriter. The item type alone
 * decides which, and the shape, the class field and the paged view follow that choice. Parts go
 * out in a fixed order: traversal, shape, optional page view, optional restriction, parent
 * folders.
 */
#include "tessaro/adaptors/exchange/find_item_request.h"

#include "tessaro/adaptors/exchange/xml_writer.h"
#include "tessaro/toolbox/trace_log.h"

CFindItemRequest::CFindItemRequest() : CItemRequest(AnyItemType) {}

void CFindItemRequest::GetXMLTraversal(XmlWriter& writer) {
    writer.AddAttribute("Traversal", traversal_ == 1   ? "Deep"
                                     : traversal_ == 2 ? "SoftDeleted"
                                                       : "Shallow");
}

void CFindItemRequest::GetFilters(XmlWriter& writer) {
    // Left empty, the element is never written: no restriction at all.
    writer.OpenTag("Restriction", "m", false);
    filters_.GetAsXML(writer);
    writer.CloseTag();
}

const std::string& CFindItemRequest::GetRequestXML() {
    TraceWrite(20, u"CFindItemRequest::GetRequestXML IN");
    const bool folders = itemType_ == EwsItemTypeFolder;
    XmlWriter writer;
    writer.OpenTag(folders ? "FindFolder" : "FindItem", "", false);
    AddNamespaces(writer);
    // Traversal is an attribute of the root element, so it has to be written before the first
    // child is opened.
    GetXMLTraversal(writer);
    writer.OpenTag(folders ? "FolderShape" : "ItemShape", "", false);
    GetXMLBaseShape(writer);
    GetAdditionalPropertiesXML(writer, false);
    // AdditionalProperties is still open here, so the class field joins the properties already
    // listed.
    writer.OpenTag("FieldURI", "t", false);
    writer.AddAttribute("FieldURI", folders ? "folder:FolderClass" : "item:ItemClass");
    writer.CloseTag();
    writer.CloseTag(); // AdditionalProperties
    writer.CloseTag(); // the shape
    if (pageMaximum_ > 0) {
        writer.OpenTag(folders ? "IndexedPageFolderView" : "IndexedPageItemView", "m", false);
        writer.AddAttribute("MaxEntriesReturned", std::to_string(pageMaximum_));
        writer.AddAttribute("Offset", std::to_string(pageOffset_));
        writer.AddAttribute("BasePoint", "Beginning");
        writer.CloseTag();
    }
    GetFilters(writer);
    writer.OpenTag("ParentFolderIds", "", false);
    GetFolderIDXML(writer, false);
    writer.CloseTag();
    writer.CloseTag();
    // Kept in a member because a reference is returned; the next call replaces the text.
    requestXml_ = writer.GetXml();
    TraceWrite(20, u"CFindItemRequest::GetRequestXML OUT");
    return requestXml_;
}
