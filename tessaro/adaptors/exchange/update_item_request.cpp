/*
 * Turns the entries of the attached item list into the text of one Exchange UpdateItem or
 * UpdateFolder request. GetRequestXML picks the form by the request's item type; both forms build
 * the text in a local writer and store it in requestXml_, so the returned reference is good only
 * until the next call clears it. WriteChanges holds the walk over the list that both forms share:
 * it selects an entry, writes its identity and calls back for the updates. The item type and the
 * list have to be set before the request is asked for.
 */
#include "tessaro/adaptors/exchange/update_item_request.h"

#include "tessaro/adaptors/exchange/ews_trace.h"
#include "tessaro/adaptors/exchange/xml_writer.h"

CUpdateItemRequest::CUpdateItemRequest() : CItemRequest(AnyItemType) {
    cMailBoxFields = {{38, "ToRecipients"}, {39, "CcRecipients"}, {40, "BccRecipients"}};
}

CUpdateItemRequest::~CUpdateItemRequest() = default;

const std::string& CUpdateItemRequest::GetRequestXML() {
    EwsTraceScope trace("CUpdateItemRequest::GetRequestXML");
    requestXml_.clear();
    return GetItemType() == EwsItemTypeFolder ? UpdateFolder() : UpdateItem();
}

const std::string& CUpdateItemRequest::UpdateItem() {
    EwsTraceScope trace("CUpdateItemRequest::UpdateItem");
    XmlWriter writer;
    writer.OpenTag("UpdateItem");
    writer.AddAttribute("ConflictResolution", GetConflictResolution());
    // Contacts, posts and distribution lists carry neither option. For the other kinds an empty
    // option leaves its attribute out instead of writing an empty one.
    switch (GetItemType()) {
    case EwsItemTypeMessage:
    case EwsItemTypeNote:
    case EwsItemTypeTask:
        if (!GetMessageDisposition().empty())
            writer.AddAttribute("MessageDisposition", GetMessageDisposition());
        break;
    case EwsItemTypeCalendarItem:
        if (!GetSendMeetingInvitationTo().empty())
            writer.AddAttribute("SendMeetingInvitationsOrCancellations", GetSendMeetingInvitationTo());
        break;
    default:
        break;
    }
    // The namespaces are attributes of the outer element, so they have to be written before the
    // first child is opened.
    AddNamespaces(writer);
    writer.OpenTag("ItemChanges");
    GetItemChangesXML(writer);
    writer.CloseTag("ItemChanges");
    writer.CloseTag("UpdateItem");
    requestXml_ = writer.GetXml();
    return requestXml_;
}

const std::string& CUpdateItemRequest::UpdateFolder() {
    EwsTraceScope trace("CUpdateItemRequest::UpdateFolder");
    XmlWriter writer;
    writer.OpenTag("UpdateFolder");
    AddNamespaces(writer);
    writer.OpenTag("FolderChanges");
    GetFolderChangesXML(writer);
    writer.CloseTag("FolderChanges");
    writer.CloseTag("UpdateFolder");
    requestXml_ = writer.GetXml();
    return requestXml_;
}

void CUpdateItemRequest::WriteFieldChangesOfType(XmlWriter& writer) {
    switch (GetItemType()) {
    case EwsItemTypeMessage:
        GetMessageFieldsXML(writer);
        break;
    case EwsItemTypeContact:
        GetContactFieldsXML(writer);
        break;
    case EwsItemTypeNote:
    case EwsItemTypePost:
        GetNoteFieldsXML(writer);
        break;
    case EwsItemTypeCalendarItem:
        GetCalendarFieldsXML(writer);
        break;
    case EwsItemTypeTask:
        GetTaskFieldsXML(writer);
        break;
    case EwsItemTypeDistributionList:
        GetDlistFieldsXML(writer);
        break;
    // A kind without a case adds no updates; its id and change key are still written by
    // WriteChanges.
    default:
        break;
    }
}

void CUpdateItemRequest::GetItemChangesXML(XmlWriter& writer) {
    EwsTraceScope trace("CUpdateItemRequest::GetItemChangesXML");
    WriteChanges(writer, "ItemChange", "ItemId", [&] { WriteFieldChangesOfType(writer); });
}

void CUpdateItemRequest::GetFolderChangesXML(XmlWriter& writer) {
    EwsTraceScope trace("CUpdateItemRequest::GetFolderChangesXML");
    WriteChanges(writer, "FolderChange", "FolderId", [&] {
        // The final true turns an empty display name into a delete of the field.
        SetField(writer, "Folder", "folder", "DisplayName", items_->GetValue(114), "", "", true);
    });
}

// One change element per selected entry of the request's kind: its id and
// change key, then the updates the caller writes.
void CUpdateItemRequest::WriteChanges(XmlWriter& writer, const char* changeTag, const char* idTag,
                                      const std::function<void()>& writeUpdates) {
    if (!items_)
        return;
    const int count = items_->GetCount();
    for (int index = 0; index < count; ++index) {
        // Select comes first because the type and the values are read from the selected entry. An
        // entry of another kind is passed over and the walk goes on.
        if (!items_->Select(index) || items_->GetItemType() != GetItemType())
            continue;
        writer.OpenTag(changeTag, "t", false);
        writer.OpenTag(idTag, "t", false);
        writer.AddAttribute("Id", items_->GetValue(2));
        writer.AddAttribute("ChangeKey", items_->GetValue(3));
        writer.CloseTag(idTag, "t", false);
        writer.OpenTag("Updates", "t", false);
        writeUpdates();
        writer.CloseTag("Updates", "t", false);
        writer.CloseTag(changeTag, "t", false);
    }
}
