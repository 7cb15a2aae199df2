/*
 * Builds the Exchange Web Services XML that creates items, folders or file attachments from the
 * rows of items_. GetRequestXML picks one of three operations by itemType_ and keeps the result in
 * requestXml_. For items, CreateItem writes the frame and GetItemsXML selects the rows one after
 * another; the helpers then read the selected row through numeric keys. The row selected is
 * therefore shared state: a helper must run while its own row is current. The order of the
 * elements matters too, since the EWS schema defines them as sequences.
 */
#include "tessaro/adaptors/exchange/create_item_request.h"

#include "tessaro/adaptors/exchange/xml_writer.h"
#include "tessaro/toolbox/conversions.h"
#include "tessaro/toolbox/trace_log.h"

namespace {

// The default folder and the operation's attribute, by the kind created.
struct KindOptions {
    std::int32_t type;
    DistinguishedFolder folder;
    const char* attribute; // null: none
};

// A kind missing here gets neither an attribute nor a SavedItemFolderId. Folders and file
// attachments need no entry because they have operations of their own.
constexpr KindOptions CreateOptions[] = {
    {EwsItemTypeMessage, DistinguishedFolderDrafts, "MessageDisposition"},
    {EwsItemTypeContact, DistinguishedFolderContacts, nullptr},
    {EwsItemTypeDistributionList, DistinguishedFolderContacts, nullptr},
    {EwsItemTypeNote, DistinguishedFolderNotes, nullptr},
    {EwsItemTypePost, DistinguishedFolderNotes, nullptr},
    {EwsItemTypeCalendarItem, DistinguishedFolderCalendar, "SendMeetingInvitations"},
    {EwsItemTypeTask, DistinguishedFolderTasks, "MessageDisposition"},
};

// Writes the element even when the value is empty; Field is the variant that leaves it out.
void Text(XmlWriter& writer, const char* name, const std::u16string& value) {
    writer.OpenTag(name, "t", false);
    writer.AddText(value);
    writer.CloseTag();
}

} // namespace

CCreateItemRequest::CCreateItemRequest() : CItemRequest(AnyItemType) {
    // The element each kind is written as. Notes, posts and distribution lists share the generic
    // Item, so it is their ItemClass, and for some their extended properties, that tells them
    // apart.
    typeNames_ = {{EwsItemTypeMessage, "Message"},
                  {EwsItemTypeContact, "Contact"},
                  {EwsItemTypeFolder, "Folder"},
                  {EwsItemTypeFileAttachment, "FileAttachment"},
                  {EwsItemTypeNote, "Item"},
                  {EwsItemTypePost, "Item"},
                  {EwsItemTypeCalendarItem, "CalendarItem"},
                  {EwsItemTypeTask, "Task"},
                  {EwsItemTypeDistributionList, "Item"}};
}

// Builds the text anew on each call. The reference returned is to a member, so the next call
// changes what it shows.
const std::string& CCreateItemRequest::GetRequestXML() {
    TraceWrite(20, u"CCreateItemRequest::GetRequestXML IN");
    requestXml_.clear();
    if (itemType_ == EwsItemTypeFolder)
        requestXml_ = CreateFolder();
    else if (itemType_ == EwsItemTypeFileAttachment)
        requestXml_ = CreateAttachment();
    else
        requestXml_ = CreateItem();
    TraceWrite(20, u"CCreateItemRequest::GetRequestXML OUT");
    return requestXml_;
}

std::string CCreateItemRequest::CreateItem() {
    XmlWriter writer;
    writer.OpenTag("CreateItem", "", false);
    const KindOptions* options = nullptr;
    for (const KindOptions& candidate : CreateOptions) {
        if (candidate.type == itemType_)
            options = &candidate;
    }
    if (options != nullptr) {
        // Attributes belong to the start tag of CreateItem, so they are added before any child
        // element is opened.
        if (options->attribute != nullptr)
            writer.AddAttribute(options->attribute, itemType_ == EwsItemTypeCalendarItem
                                                        ? meetingInvitations_
                                                        : messageDisposition_);
        // The default folder is only a fallback: a folder id set by the caller is kept. It has to
        // be in place before GetFolderIDXML runs below.
        if (folderIds_.empty())
            AddFolderID(CSpecialFolderId(options->folder));
    }
    AddNamespaces(writer);
    if (options != nullptr) {
        writer.OpenTag("SavedItemFolderId", "", false);
        GetFolderIDXML(writer, true);
        writer.CloseTag();
    }
    writer.OpenTag("Items", "", false);
    GetItemsXML(writer);
    writer.CloseTag();
    writer.CloseTag();
    return writer.GetXml();
}

std::string CCreateItemRequest::CreateAttachment() {
    // Without rows there is nothing to attach, and the request text comes out empty instead of as
    // an empty operation.
    if (items_ == nullptr || items_->GetCount() == 0)
        return {};
    // Makes the first row current before the parent id is written. That id is written once, so all
    // attachments of a request go to one parent item.
    items_->Select(0);
    XmlWriter writer;
    writer.OpenTag("CreateAttachment", "", false);
    AddNamespaces(writer);
    GetParentItemIDXML(writer, true);
    writer.OpenTag("Attachments", "", false);
    const int count = items_->GetCount();
    for (int index = 0; index < count; ++index) {
        // Passes over a row that cannot be selected or is of another kind; the other rows are
        // still sent.
        if (!items_->Select(index) || items_->GetItemType() != itemType_)
            continue;
        writer.OpenTag("FileAttachment", "t", false);
        Text(writer, "Name", items_->GetValue(170));
        // Nothing is encoded here. EWS takes Content as base64, so the value must arrive in that
        // form.
        Text(writer, "Content", items_->GetValue(172));
        writer.CloseTag();
    }
    writer.CloseTag();
    writer.CloseTag();
    return writer.GetXml();
}

// Writes one Folder element for each folder row under a single parent. Unlike CreateItem, it fills
// in no default folder when the caller set none.
std::string CCreateItemRequest::CreateFolder() {
    XmlWriter writer;
    writer.OpenTag("CreateFolder", "", false);
    AddNamespaces(writer);
    writer.OpenTag("ParentFolderId", "", false);
    GetFolderIDXML(writer, false);
    writer.CloseTag();
    writer.OpenTag("Folders", "", false);
    // With no items the Folders element is still written, but empty.
    const int count = items_ == nullptr ? 0 : items_->GetCount();
    for (int index = 0; index < count; ++index) {
        if (!items_->Select(index) || items_->GetItemType() != EwsItemTypeFolder)
            continue;
        writer.OpenTag("Folder", "t", false);
        Text(writer, "DisplayName", items_->GetValue(114));
        const std::string folderClass = GetFolderTypeStr();
        // A folder of class IPF.Note is sent with its name alone. Another class, such as
        // IPF.Contact, is added as the MAPI property 0x3613.
        if (folderClass != "IPF.Note") {
            std::u16string value;
            StringToWString(folderClass, value, 0);
            PutExtendedProperty(writer, "0x3613", "String", value);
        }
        writer.CloseTag();
    }
    writer.CloseTag();
    writer.CloseTag();
    return writer.GetXml();
}

// Writes the rows of the request's own kind, each in the element that typeNames_ gives. One
// operation thus holds one kind only, and rows of other kinds are passed over without an error.
// The item class comes first, then the fields of the kind.
void CCreateItemRequest::GetItemsXML(XmlWriter& writer) {
    if (items_ == nullptr || itemType_ == 0)
        return;
    const auto name = typeNames_.find(itemType_);
    const int count = items_->GetCount();
    for (int index = 0; index < count; ++index) {
        if (!items_->Select(index) || items_->GetItemType() != itemType_)
            continue;
        // A kind without an element name is skipped before its tag is opened, which keeps the tags
        // balanced.
        if (name == typeNames_.end())
            continue;
        writer.OpenTag(name->second, "t", false);
        GetItemXML(writer);
        switch (itemType_) {
        case EwsItemTypeTask: GetTaskXML(writer); break;
        case EwsItemTypeDistributionList: GetDlistXML(writer); break;
        case EwsItemTypePost: GetPostXML(writer); break;
        case EwsItemTypeCalendarItem: GetCalendarXML(writer); break;
        case EwsItemTypeMessage: GetMessageXML(writer); break;
        case EwsItemTypeContact: GetContactXML(writer); break;
        case EwsItemTypeNote: GetNoteXML(writer); break;
        default: break;
        }
        writer.CloseTag();
    }
}

void CCreateItemRequest::GetItemXML(XmlWriter& writer) {
    // Precedes Subject and Body because the schema places ItemClass before them.
    writer.OpenTag("ItemClass", "t", false);
    writer.AddText(GetItemTypeStr());
    writer.CloseTag();
}

std::string CCreateItemRequest::GetItemTypeStr() {
    // Goes by the selected row, so a row must be selected first. Without items, or for an unlisted
    // kind, the class is empty.
    switch (items_ == nullptr ? 0 : items_->GetItemType()) {
    case EwsItemTypeMessage: return "IPM.Note";
    case EwsItemTypeContact: return "IPM.Contact";
    case EwsItemTypeNote: return "IPM.StickyNote";
    case EwsItemTypeCalendarItem: return "IPM.Appointment";
    case EwsItemTypeTask: return "IPM.Task";
    case EwsItemTypeDistributionList: return "IPM.DistList";
    case EwsItemTypePost: return "IPM.Post";
    default: return {};
    }
}

std::string CCreateItemRequest::GetFolderTypeStr() {
    std::string folderClass;
    WStringToString(items_->GetValue(163), folderClass, 0);
    return folderClass;
}

// What the item does not hold is left out, never written empty.
void CCreateItemRequest::Field(XmlWriter& writer, const char* name, int key) {
    const std::u16string value = items_->GetValue(key);
    if (!value.empty())
        Text(writer, name, value);
}

// HTML wins when the row holds both forms; plain text is the fallback. BodyType must match the
// form chosen, so both depend on the same test. The element is written even when both are empty.
void CCreateItemRequest::Body(XmlWriter& writer) {
    const std::u16string html = items_->GetValue(12);
    writer.OpenTag("Body", "t", false);
    writer.AddAttribute("BodyType", html.empty() ? "Text" : "HTML");
    writer.AddText(html.empty() ? items_->GetValue(11) : html);
    writer.CloseTag();
}

void CCreateItemRequest::TimeProperties(XmlWriter& writer) {
    // The times go as MAPI properties because the EWS elements for the received and sent time are
    // read-only. Each is left out when the row lacks it.
    const std::u16string received = items_->GetValue(14);
    if (!received.empty())
        PutExtendedProperty(writer, "0x0E06", "SystemTime", received);
    const std::u16string sent = items_->GetValue(25);
    if (!sent.empty())
        PutExtendedProperty(writer, "0x0039", "SystemTime", sent);
}

void CCreateItemRequest::Recipients(XmlWriter& writer, const char* name, int key) {
    IRequestMapper* list = items_->GetList(key);
    // A missing list is skipped, and there is nothing to release then.
    if (list == nullptr)
        return;
    // An empty list writes no element but still reaches the Release below. An early return here
    // would leak it.
    if (list->GetCount() > 0) {
        writer.OpenTag(name, "t", false);
        GetMailboxesXML(writer, *list);
        writer.CloseTag();
    }
    list->Release();
}

// The fields common to all items come first, the times as extended properties next, and the
// message's own elements last. That is the order of the schema, so a new field must go in at its
// schema position and not simply at the end.
void CCreateItemRequest::GetMessageXML(XmlWriter& writer) {
    Field(writer, "Subject", 7);
    Body(writer);
    Field(writer, "Importance", 17);
    TimeProperties(writer);
    const std::u16string senderAddress = items_->GetValue(37);
    // The address decides whether a sender is written at all; the name is optional beside it.
    if (!senderAddress.empty()) {
        writer.OpenTag("Sender", "t", false);
        writer.OpenTag("Mailbox", "t", false);
        Field(writer, "Name", 45);
        Text(writer, "EmailAddress", senderAddress);
        writer.CloseTag();
        writer.CloseTag();
    }
    Recipients(writer, "ToRecipients", 38);
    Recipients(writer, "CcRecipients", 39);
    Recipients(writer, "BccRecipients", 40);
    Recipients(writer, "From", 45);
    Field(writer, "InternetMessageId", 46);
    Field(writer, "IsRead", 47);
}

void CCreateItemRequest::GetContactXML(XmlWriter& writer) {
    Field(writer, "Subject", 7);
    Body(writer);
    Field(writer, "Importance", 17);
    // Joined from the same keys that Surname and GivenName use below: "B" in 161 and "A" in 115
    // give "B, A".
    Text(writer, "FileAs", items_->GetValue(161) + u", " + items_->GetValue(115));
    Field(writer, "GivenName", 115);
    Field(writer, "CompanyName", 121);
    // The list is released inside the test, after its entries were written, so it must not be used
    // past this block.
    if (IRequestMapper* addresses = items_->GetList(124)) {
        if (addresses->GetCount() > 0)
            GetEmailAddressesXML(writer, *addresses);
        addresses->Release();
    }
    // The two groups below write their own outer elements and stand between EmailAddresses and
    // BusinessHomePage, where the schema expects them.
    GetPhysicalAddressesXML(writer);
    GetPhoneNumbersXML(writer);
    Field(writer, "BusinessHomePage", 148);
    Field(writer, "JobTitle", 155);
    Field(writer, "Surname", 161);
}

void CCreateItemRequest::GetEmailAddressesXML(XmlWriter& writer, IRequestMapper& list) {
    writer.OpenTag("EmailAddresses", "t", false);
    const int count = list.GetCount();
    for (int index = 0; index < count; ++index) {
        list.Select(index);
        writer.OpenTag("Entry", "t", false);
        // EWS numbers these keys from 1, so the row at index 0 becomes EmailAddress1.
        writer.AddAttribute("Key", "EmailAddress" + std::to_string(index + 1));
        writer.AddText(list.GetValue(122));
        writer.CloseTag();
    }
    writer.CloseTag();
}

void CCreateItemRequest::GetPhysicalAddressesXML(XmlWriter& writer) {
    struct Address {
        const char* key;
        int street, city, state, country, postalCode;
    };
    // The keys follow the struct's order, not rising numbers: for Business the street is 131, the
    // city 133 and the postal code 132.
    static constexpr Address addresses[] = {{"Business", 131, 133, 130, 129, 132},
                                            {"Home", 136, 138, 135, 134, 137}};
    writer.OpenTag("PhysicalAddresses", "t", false);
    for (const Address& address : addresses) {
        writer.OpenTag("Entry", "t", false);
        writer.AddAttribute("Key", address.key);
        // The parts keep the schema's order, and a part the row lacks is left out of its entry.
        Field(writer, "Street", address.street);
        Field(writer, "City", address.city);
        Field(writer, "State", address.state);
        Field(writer, "CountryOrRegion", address.country);
        Field(writer, "PostalCode", address.postalCode);
        writer.CloseTag();
    }
    writer.CloseTag();
}

void CCreateItemRequest::GetPhoneNumbersXML(XmlWriter& writer) {
    struct Phone {
        const char* key;
        int value;
    };
    // Pairs the EWS name of each number with the key it is read from, so a further number needs
    // only a new pair here.
    static constexpr Phone phones[] = {{"HomeFax", 145},   {"Pager", 144},       {"BusinessFax", 143},
                                       {"HomePhone", 142}, {"MobilePhone", 141}, {"BusinessPhone", 140}};
    writer.OpenTag("PhoneNumbers", "t", false);
    for (const Phone& phone : phones) {
        writer.OpenTag("Entry", "t", false);
        writer.AddAttribute("Key", phone.key);
        writer.AddText(items_->GetValue(phone.value));
        writer.CloseTag();
    }
    writer.CloseTag();
}

void CCreateItemRequest::GetCalendarXML(XmlWriter& writer) {
    Field(writer, "Subject", 7);
    Body(writer);
    // The reminder fields belong to the common item part, so they precede the times and the
    // calendar's own elements.
    Field(writer, "ReminderIsSet", 29);
    Field(writer, "ReminderMinutesBeforeStart", 30);
    TimeProperties(writer);
    Field(writer, "Start", 77);
    Field(writer, "End", 78);
    Field(writer, "IsAllDayEvent", 80);
    Field(writer, "Location", 82);
    Field(writer, "IsRecurring", 64);
    // Comes last because Recurrence follows the other calendar elements in the schema.
    RecurrenceXML(writer);
}

void CCreateItemRequest::GetTaskXML(XmlWriter& writer) {
    Field(writer, "Subject", 7);
    Body(writer);
    Field(writer, "Importance", 17);
    // The task's own elements stand in the schema's order, which is alphabetical, so a new one
    // goes in by its name.
    Field(writer, "CompleteDate", 57);
    Field(writer, "DueDate", 61);
    Field(writer, "IsRecurring", 64);
    Field(writer, "PercentComplete", 68);
    Field(writer, "StartDate", 70);
    Field(writer, "Status", 71);
}

void CCreateItemRequest::GetNoteXML(XmlWriter& writer) {
    Field(writer, "Subject", 7);
    Body(writer);
}

// A post is written as a generic Item, which has no Sender element in EWS. The name and the
// address therefore go as MAPI string properties, each under several tags with the same value, and
// are left out when empty.
void CCreateItemRequest::GetPostXML(XmlWriter& writer) {
    Field(writer, "Subject", 7);
    Body(writer);
    const std::u16string name = items_->GetValue(45);
    if (!name.empty()) {
        for (const char* tag : {"0xc1a", "0x42", "0x3ffa"})
            PutExtendedProperty(writer, tag, "String", name);
    }
    const std::u16string address = items_->GetValue(37);
    if (!address.empty()) {
        for (const char* tag : {"0xc1f", "0x65"})
            PutExtendedProperty(writer, tag, "String", address);
    }
}

void CCreateItemRequest::GetDlistXML(XmlWriter& writer) {
    // One name serves all the properties below: the three tagged ones and the one from a property
    // set.
    const std::u16string name = items_->GetValue(114);
    for (const char* tag : {"0x0037", "0x3001", "0x0070"})
        PutExtendedProperty(writer, tag, "String", name);
    // Written out by hand because this property is named by a set and an id, where the calls above
    // pass a tag.
    writer.OpenTag("ExtendedProperty", "t", false);
    writer.OpenTag("ExtendedFieldURI", "t", false);
    writer.AddAttribute("PropertyId", "32773");
    writer.AddAttribute("PropertyType", "String");
    writer.AddAttribute("DistinguishedPropertySetId", "PublicStrings");
    // Closes ExtendedFieldURI before the value, since Value stands beside it and not inside it.
    writer.CloseTag();
    Text(writer, "Value", name);
    writer.CloseTag();
}
