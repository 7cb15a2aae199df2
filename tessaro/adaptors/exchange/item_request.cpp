/*
 * Holds the state shared by Exchange Web Services item requests and writes the XML fragments from
 * which a request body is put together. Ids and field values come from a request mapper that works
 * like a cursor: Select picks an entry and GetValue reads from it by number. Some writers walk the
 * mapper themselves, while the parent id and recurrence writers read whichever entry is currently
 * selected, so the caller must select first. Fragments go into the caller's XmlWriter in call
 * order.
 */
#include "tessaro/adaptors/exchange/item_request.h"

#include "tessaro/adaptors/exchange/ews_trace.h"
#include "tessaro/adaptors/exchange/xml_writer.h"

namespace {

// The extended properties every answer of an item request should carry.
struct ExtendedProperty {
    const char* tag;
    const char* type;
};
constexpr ExtendedProperty AdditionalExtendedProperties[] = {
    {"0xfff", "Binary"},      // entry id
    {"0xe09", "Binary"},      // parent entry id
    {"0x3008", "SystemTime"}, // last modification time
    {"0xe08", "Integer"},     // message size
    {"0x1000", "String"},     // body
    {"0x1013", "Binary"},     // HTML body
    {"0xc1a", "String"},      // sender name
    {"0xc1f", "String"},      // sender address
};

void WriteFieldUri(XmlWriter& writer, const char* field) {
    writer.OpenTag("FieldURI", "t", false);
    writer.AddAttribute("FieldURI", field);
    writer.CloseTag();
}

} // namespace

// Sets the defaults that hold until a caller overrides them: save without sending, invite nobody,
// overwrite on conflict, no MIME content and no error.
CItemRequest::CItemRequest(std::int32_t itemType) : itemType_(itemType) {
    EwsTraceScope trace("CItemRequest::CItemRequest");
    SetItemType(itemType);
    SetMessageDisposition("SaveOnly");
    SetSendMeetingInvitationTo("SendToNone");
    SetConflictResolution("AlwaysOverwrite");
    SetIncludeMIMEContent(false);
    SetExecutionError(0);
}

CItemRequest::~CItemRequest() = default;

// The pointer refers to a member, so it is never null, even before an answer has arrived, and is
// valid only as long as the request. Use HasResponse to learn whether there is anything to read.
CItemResponse* CItemRequest::GetResponse() {
    return &response_;
}

bool CItemRequest::HasResponse() {
    return response_.HasResponse();
}

// Clears only the outcome. Items, folder ids and detail level stay, so the same request can be
// posted again.
void CItemRequest::Reset() {
    EwsTraceScope trace("CItemRequest::Reset");
    SetExecutionError(0);
    response_.Reset();
}

// Keeps the pointer without copying, so the mapper must outlive the writing of the request. Null
// is allowed: the writers that use it then write nothing.
void CItemRequest::SetItems(IRequestMapper* items) {
    EwsTraceScope trace("CItemRequest::SetItems");
    items_ = items;
}

void CItemRequest::SetDetailLevel(std::int32_t level) {
    EwsTraceScope trace("CItemRequest::SetDetailLevel");
    detailLevel_ = level;
}

// Stores a copy, so callers may pass a temporary. Repeated calls add up, duplicates included,
// until ClearFolderIDs.
void CItemRequest::AddFolderID(const CSpecialFolderId& folder) {
    EwsTraceScope trace("CItemRequest::AddFolderID");
    folderIds_.push_back(new CSpecialFolderId(folder));
}

void CItemRequest::AddFolderID(const CFolderId& folder) {
    EwsTraceScope trace("CItemRequest::AddFolderID");
    folderIds_.push_back(new CFolderId(folder));
}

void CItemRequest::ClearFolderIDs() {
    EwsTraceScope trace("CItemRequest::ClearFolderIDs");
    folderIds_.Clear();
}

void CItemRequest::GetItemIDsXML(XmlWriter& writer, bool onlyFirst, bool withChangeKey) {
    EwsTraceScope trace("CItemRequest::GetItemIDsXML");
    if (!items_)
        return;
    const int count = items_->GetCount();
    for (int index = 0; index < count; ++index) {
        if (!items_->Select(index))
            continue;
        const std::int32_t type = items_->GetItemType();
        // Skips an entry unless all bits of its type are in the request's type, which may combine
        // several. With request bits 110, an entry of 100 passes, while 001 gives 000 and is left
        // out.
        if ((type & itemType_) != type)
            continue;
        const char* element = type == EwsItemTypeFolder           ? "FolderId"
                              : type == EwsItemTypeFileAttachment ? "AttachmentId"
                                                                  : "ItemId";
        writer.OpenTag(element, "t", false);
        writer.AddAttribute("Id", items_->GetValue(2));
        if (withChangeKey)
            writer.AddAttribute("ChangeKey", items_->GetValue(3));
        writer.CloseTag();
        // Counts from the first entry written, not the first in the list. It leaves the mapper on
        // that entry, so later GetValue calls read the same item.
        if (onlyFirst)
            return;
    }
}

void CItemRequest::GetFolderIDXML(XmlWriter& writer, bool onlyFirst) {
    EwsTraceScope trace("CItemRequest::GetFolderIDXML");
    for (IFolderId* folder : folderIds_) {
        // The folder id hands over finished markup, so it is added raw; adding it as text would
        // escape its angle brackets.
        writer.AddRaw(folder->GetFolderIdXML());
        if (onlyFirst)
            return;
    }
}

// Does not call Select itself: the parent id comes from the entry the caller has selected. An
// empty change key is left out even when one is asked for.
void CItemRequest::GetParentItemIDXML(XmlWriter& writer, bool withChangeKey) {
    EwsTraceScope trace("CItemRequest::GetParentItemIDXML");
    if (!items_)
        return;
    writer.OpenTag("ParentItemId", "", false);
    writer.AddAttribute("Id", items_->GetValue(4));
    const std::u16string changeKey = items_->GetValue(5);
    if (withChangeKey && !changeKey.empty())
        writer.AddAttribute("ChangeKey", changeKey);
    writer.CloseTag();
}

void CItemRequest::GetXMLBaseShape(XmlWriter& writer) {
    EwsTraceScope trace("CItemRequest::GetXMLBaseShape");
    writer.OpenTag("BaseShape", "t", false);
    // Any level other than 1 or 2 falls back to ids only.
    writer.AddText(detailLevel_ == 1 ? "Default" : detailLevel_ == 2 ? "AllProperties" : "IdOnly");
    writer.CloseTag();
}

void CItemRequest::GetXMLIncludeMIMEContentShape(XmlWriter& writer) {
    EwsTraceScope trace("CItemRequest::GetXMLIncludeMIMEContentShape");
    writer.OpenTag("IncludeMimeContent", "t", false);
    writer.AddText(includeMimeContent_ ? "true" : "false");
    writer.CloseTag();
}

// With close set to false the element stays open so that the caller can append more properties,
// and the caller must then close it. A message request lists 12 entries: 8 extended properties,
// parent folder, size, message id and draft flag. A folder request lists 9.
void CItemRequest::GetAdditionalPropertiesXML(XmlWriter& writer, bool close) {
    EwsTraceScope trace("CItemRequest::GetAdditionalPropertiesXML");
    writer.OpenTag("AdditionalProperties", "t", false);
    for (const ExtendedProperty& property : AdditionalExtendedProperties)
        AddExtendedProperty(writer, property.tag, property.type);
    // These are exact comparisons, not bit tests as in GetItemIDsXML, so a request that combines
    // several types gets only the general item fields.
    const bool folder = itemType_ == EwsItemTypeFolder;
    WriteFieldUri(writer, folder ? "folder:ParentFolderId" : "item:ParentFolderId");
    if (!folder)
        WriteFieldUri(writer, "item:Size");
    if (itemType_ == EwsItemTypeMessage) {
        WriteFieldUri(writer, "message:InternetMessageId");
        WriteFieldUri(writer, "item:IsDraft");
    }
    if (itemType_ == EwsItemTypeCalendarItem)
        WriteFieldUri(writer, "calendar:IsRecurring");
    if (close)
        writer.CloseTag("AdditionalProperties", "t", false);
}

// Writes just the property's identity. It serves both to ask for a property and, inside
// PutExtendedProperty, to say which one a value belongs to.
void CItemRequest::AddExtendedProperty(XmlWriter& writer, const std::string& tag, const std::string& type) {
    EwsTraceScope trace("CItemRequest::AddExtendedProperty");
    writer.OpenTag("ExtendedFieldURI", "t", false);
    writer.AddAttribute("PropertyTag", tag);
    writer.AddAttribute("PropertyType", type);
    writer.CloseTag();
}

// The identity has to precede the value inside the element. The two closing calls end Value first
// and then ExtendedProperty.
void CItemRequest::PutExtendedProperty(XmlWriter& writer, const std::string& tag, const std::string& type,
                                       const std::u16string& value) {
    EwsTraceScope trace("CItemRequest::PutExtendedProperty");
    writer.OpenTag("ExtendedProperty", "t", false);
    AddExtendedProperty(writer, tag, type);
    writer.OpenTag("Value", "t", false);
    writer.AddText(value);
    writer.CloseTag();
    writer.CloseTag();
}

// Works on the list passed in, not on items_, and moves that list's selection. Entries without an
// address are dropped, so the output can hold fewer mailboxes than the list, or none.
void CItemRequest::GetMailboxesXML(XmlWriter& writer, IRequestMapper& list) {
    EwsTraceScope trace("CItemRequest::GetMailboxesXML");
    const int count = list.GetCount();
    for (int index = 0; index < count; ++index) {
        if (!list.Select(index))
            continue;
        const std::u16string address = list.GetValue(122);
        if (address.empty())
            continue;
        writer.OpenTag("Mailbox", "t", false);
        writer.OpenTag("Name", "t", false);
        writer.AddText(list.GetValue(114));
        writer.CloseTag();
        writer.OpenTag("EmailAddress", "t", false);
        writer.AddText(address);
        writer.CloseTag();
        writer.OpenTag("RoutingType", "t", false);
        writer.AddText(list.GetValue(123));
        writer.CloseTag();
        writer.CloseTag();
    }
}

// Both the pattern (190) and the range (196) are needed, since RecurrenceXML uses each as an
// element name. The null test comes first because the other two read through the pointer.
bool CItemRequest::HasRecurrence() const {
    return items_ != nullptr && !items_->GetValue(190).empty() && !items_->GetValue(196).empty();
}

void CItemRequest::RecurrenceXML(XmlWriter& writer) {
    if (!HasRecurrence())
        return;
    // Leaving out empty values lets one fixed list of fields serve every kind of pattern and
    // range.
    const auto field = [&](const char* name, int key) {
        const std::u16string value = items_->GetValue(key);
        if (value.empty())
            return;
        writer.OpenTag(name, "t", false);
        writer.AddText(value);
        writer.CloseTag();
    };
    const std::u16string kind = items_->GetValue(190);
    const std::u16string range = items_->GetValue(196);
    writer.OpenTag("Recurrence", "t", false);
    // The value itself names the element. For example, WeeklyRecurrence with 191 set to 2 and 192
    // to Monday gives an Interval and a DaysOfWeek inside that element and nothing else. The
    // narrowing assumes ASCII names.
    writer.OpenTag(std::string(kind.begin(), kind.end()), "t", false);
    // Keep the order of these calls: the service's schema defines the children as sequences.
    field("Interval", 191);
    field("DaysOfWeek", 192);
    field("DayOfMonth", 193);
    field("DayOfWeekIndex", 194);
    field("Month", 195);
    writer.CloseTag();
    writer.OpenTag(std::string(range.begin(), range.end()), "t", false);
    field("StartDate", 197);
    field("EndDate", 198);
    field("NumberOfOccurrences", 199);
    writer.CloseTag();
    writer.CloseTag();
}
