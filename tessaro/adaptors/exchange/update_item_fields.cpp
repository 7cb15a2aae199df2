// The property changes of the update request: how one change is written, and
// which properties each kind of item writes, in order.

#include "tessaro/adaptors/exchange/update_item_request.h"

#include "tessaro/adaptors/exchange/xml_writer.h"

#include <algorithm>
#include <cctype>

namespace {

// The character is taken as unsigned because std::tolower is undefined for most negative values,
// which a signed char gives for bytes above 127.
std::string LowerCase(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

// Joins the operation and the kind of target: "Message" gives SetItemField or DeleteItemField,
// "Folder" in any letter case SetFolderField or DeleteFolderField.
std::string ChangeElement(bool set, const std::string& element) {
    return std::string(set ? "Set" : "Delete") + (LowerCase(element) == "folder" ? "FolderField" : "ItemField");
}

// The element that holds the value inside the item element, and for a
// physical address the part inside its entry.
void ValueElementOf(const std::string& field, std::string& valueName, std::string& partName) {
    static const std::string physical = "PhysicalAddress";
    partName.clear();
    if (field == "EmailAddress") {
        valueName = "EmailAddresses";
        return;
    }
    if (field == "PhoneNumber") {
        valueName = "PhoneNumbers";
        return;
    }
    const auto found = field.find(physical);
    if (found != std::string::npos) {
        valueName = "PhysicalAddresses";
        // For "PhysicalAddress:Street" the match is at 0 and the name is 15 characters long; the
        // extra 1 skips the colon, so the part starts at 16 and is "Street". With nothing after
        // the name the part stays empty.
        const std::size_t partStart = found + physical.size() + 1;
        partName = partStart < field.size() ? field.substr(partStart) : std::string();
        return;
    }
    valueName = field;
}

// One row of a contact table: the field path after its section, the key that picks the entry, and
// the property number read from the item.
struct IndexedField {
    const char* field;
    const char* index;
    int property;
};

// Each part of each address has its own row because SetField writes one change per part. The row
// order is the order of the changes in the request.
constexpr IndexedField PhysicalAddressFields[] = {
    {"PhysicalAddress:Street", "Business", 131},
    {"PhysicalAddress:City", "Business", 133},
    {"PhysicalAddress:State", "Business", 130},
    {"PhysicalAddress:CountryOrRegion", "Business", 129},
    {"PhysicalAddress:PostalCode", "Business", 132},
    {"PhysicalAddress:Street", "Home", 136},
    {"PhysicalAddress:City", "Home", 138},
    {"PhysicalAddress:State", "Home", 135},
    {"PhysicalAddress:CountryOrRegion", "Home", 134},
    {"PhysicalAddress:PostalCode", "Home", 137},
};

constexpr IndexedField PhoneNumberFields[] = {
    {"PhoneNumber", "HomeFax", 145},     {"PhoneNumber", "Pager", 144},
    {"PhoneNumber", "BusinessFax", 143}, {"PhoneNumber", "HomePhone", 142},
    {"PhoneNumber", "MobilePhone", 141}, {"PhoneNumber", "BusinessPhone", 140},
};

} // namespace

// Writes one complete change. A value gives a Set element with the path and then the item element
// holding the new value; an empty value gives a Delete element with the path alone, or nothing
// when deleteWhenEmpty is false. With "FieldIndex" as indexName the path becomes IndexedFieldURI
// and the value goes inside an Entry.
void CUpdateItemRequest::SetField(XmlWriter& writer, const std::string& element, const std::string& section,
                                  const std::string& field, const std::u16string& value, const std::string& indexName,
                                  const std::string& indexValue, bool deleteWhenEmpty) {
    if (value.empty() && !deleteWhenEmpty)
        return;
    const bool set = !value.empty();
    const std::string change = ChangeElement(set, element);
    const bool indexed = indexName == "FieldIndex";
    const bool hasIndex = !indexName.empty() && !indexValue.empty();
    writer.OpenTag(change, "t", false);
    writer.OpenTag(indexed ? "IndexedFieldURI" : "FieldURI", "t", false);
    // Only the section is lowered, the field keeps its case: "item" and "Subject" give
    // item:Subject.
    writer.AddAttribute("FieldURI", LowerCase(section) + ":" + field);
    // The body type goes on the body, never on the path.
    if (hasIndex && indexName != "BodyType")
        writer.AddAttribute(indexName, indexValue);
    writer.CloseTag();
    if (set) {
        std::string valueName, partName;
        ValueElementOf(field, valueName, partName);
        writer.OpenTag(element, "t", true);
        writer.OpenTag(valueName, "t", false);
        if (!indexed) {
            if (hasIndex)
                writer.AddAttribute(indexName, indexValue);
            writer.AddText(value, false);
        } else {
            // A business street comes out as PhysicalAddresses, Entry with Key Business, Street,
            // then the text; a pager number has no part, so its text stands directly in the Entry.
            // Key repeats the FieldIndex of the path, so both name the same entry.
            writer.OpenTag("Entry", "t", false);
            writer.AddAttribute("Key", indexValue);
            if (!partName.empty())
                writer.OpenTag(partName, "t", false);
            writer.AddText(value, false);
            if (!partName.empty())
                writer.CloseTag();
            writer.CloseTag();
        }
        writer.CloseTag();
        writer.CloseTag();
    }
    writer.CloseTag(change, "t", false);
}

// The counterpart of SetField for properties addressed by attributes instead of a field name. An
// empty value cannot be skipped here: it produces a Delete change.
void CUpdateItemRequest::SetExtendedField(XmlWriter& writer, const std::string& element, const std::string& firstName,
                                          const std::string& firstValue, const std::string& secondName,
                                          const std::string& secondValue, const std::u16string& value,
                                          const std::string& optionalName, const std::string& optionalValue) {
    const bool set = !value.empty();
    const std::string change = ChangeElement(set, element);
    // A Set change needs the same path twice, first to name what changes and again beside the
    // value inside ExtendedProperty; one lambda keeps the two identical.
    auto writePath = [&] {
        writer.OpenTag("ExtendedFieldURI", "t", false);
        if (!optionalName.empty())
            writer.AddAttribute(optionalName, optionalValue);
        writer.AddAttribute(firstName, firstValue);
        writer.AddAttribute(secondName, secondValue);
        writer.CloseTag();
    };
    writer.OpenTag(change, "t", false);
    writePath();
    if (set) {
        writer.OpenTag(element, "t", false);
        writer.OpenTag("ExtendedProperty", "t", false);
        writePath();
        writer.OpenTag("Value", "t", false);
        writer.AddText(value, true);
        writer.CloseTag();
        writer.CloseTag();
        writer.CloseTag();
    }
    writer.CloseTag(change, "t", false);
}

// Sets the whole list or writes nothing; unlike SetField it never deletes.
void CUpdateItemRequest::SetMailBoxes(XmlWriter& writer, int property) {
    if (!items_)
        return;
    IRequestMapper* list = items_->GetList(property);
    if (!list)
        return;
    // A change naming the list but holding no mailbox would be refused; a list
    // without any address is left as it is on the server.
    bool anyAddress = false;
    const int count = list->GetCount();
    // Stops at the first entry with an address; an entry that cannot be selected counts as having
    // none.
    for (int index = 0; index < count && !anyAddress; ++index)
        anyAddress = list->Select(index) && !list->GetValue(122).empty();
    if (anyAddress) {
        const std::string& listName = cMailBoxFields[property];
        writer.OpenTag("SetItemField", "t", false);
        writer.OpenTag("FieldURI", "t", false);
        writer.AddAttribute("FieldURI", "message:" + listName);
        writer.CloseTag();
        writer.OpenTag("Message", "t", false);
        writer.OpenTag(listName, "t", false);
        GetMailboxesXML(writer, *list);
        writer.CloseTag();
        writer.CloseTag();
        writer.CloseTag("SetItemField", "t", false);
    }
    // The list belongs to this method since GetList, so it is released whether or not a change was
    // written.
    list->Release();
}

// HTML wins over plain text when both are present, so one body change is written. With both empty,
// the second call deletes the body on the server.
void CUpdateItemRequest::SetBody(XmlWriter& writer) {
    const std::u16string html = items_->GetValue(12);
    if (!html.empty()) {
        SetField(writer, "Message", "item", "Body", html, "BodyType", "HTML", true);
        return;
    }
    SetField(writer, "Message", "item", "Body", items_->GetValue(11), "BodyType", "Text", true);
}

// Clearing differs by field: the plain fields and the tagged properties are deleted when empty,
// while the three mailbox lists are left alone when they hold no address.
void CUpdateItemRequest::GetMessageFieldsXML(XmlWriter& writer) {
    SetField(writer, "Message", "item", "Subject", items_->GetValue(7), "", "", true);
    SetBody(writer);
    SetField(writer, "Message", "item", "Importance", items_->GetValue(17), "", "", true);
    SetExtendedField(writer, "Message", "PropertyTag", "0x0E06", "PropertyType", "SystemTime", items_->GetValue(14));
    SetExtendedField(writer, "Message", "PropertyTag", "0x0039", "PropertyType", "SystemTime", items_->GetValue(25));
    SetExtendedField(writer, "Message", "PropertyTag", "0x0C1A", "PropertyType", "String", items_->GetValue(45));
    SetExtendedField(writer, "Message", "PropertyTag", "0x0C1F", "PropertyType", "String", items_->GetValue(37));
    SetMailBoxes(writer, 38);
    SetMailBoxes(writer, 39);
    SetMailBoxes(writer, 40);
    SetField(writer, "Message", "message", "IsRead", items_->GetValue(47), "", "", true);
}

void CUpdateItemRequest::GetContactFieldsXML(XmlWriter& writer) {
    SetField(writer, "Contact", "item", "Subject", items_->GetValue(7), "", "", true);
    SetBody(writer);
    SetField(writer, "Contact", "item", "Importance", items_->GetValue(17), "", "", true);
    // Properties 161 and 115 are also written below as Surname and GivenName, so a change to
    // either number belongs in both places.
    SetField(writer, "Contact", "contacts", "FileAs", items_->GetValue(161) + u", " + items_->GetValue(115), "", "",
             true);
    SetField(writer, "Contact", "contacts", "GivenName", items_->GetValue(115), "", "", true);
    SetField(writer, "Contact", "contacts", "CompanyName", items_->GetValue(121), "", "", true);
    SetEmailAddresses(writer);
    SetPhysicalAddresses(writer);
    SetPhoneNumbers(writer);
    SetField(writer, "Contact", "contacts", "BusinessHomePage", items_->GetValue(148), "", "", true);
    SetField(writer, "Contact", "contacts", "JobTitle", items_->GetValue(155), "", "", true);
    SetField(writer, "Contact", "contacts", "Surname", items_->GetValue(161), "", "", true);
}

// Slots are numbered from 1 by position: entry 0 goes to EmailAddress1, entry 1 to EmailAddress2.
// An entry that cannot be selected is skipped without shifting the later ones, and an empty
// address deletes its slot. Without a list nothing is written.
void CUpdateItemRequest::SetEmailAddresses(XmlWriter& writer) {
    IRequestMapper* list = items_->GetList(124);
    if (!list)
        return;
    const int count = list->GetCount();
    for (int index = 0; index < count; ++index) {
        if (!list->Select(index))
            continue;
        SetField(writer, "Contact", "contacts", "EmailAddress", list->GetValue(122), "FieldIndex",
                 "EmailAddress" + std::to_string(index + 1), true);
    }
    list->Release();
}

// Parts change independently: with a home city but no home street, the city is set and the street
// deleted.
void CUpdateItemRequest::SetPhysicalAddresses(XmlWriter& writer) {
    for (const IndexedField& part : PhysicalAddressFields)
        SetField(writer, "Contact", "contacts", part.field, items_->GetValue(part.property), "FieldIndex", part.index,
                 true);
}

// Each row yields a change, so a number that is empty on the item is deleted.
void CUpdateItemRequest::SetPhoneNumbers(XmlWriter& writer) {
    for (const IndexedField& phone : PhoneNumberFields)
        SetField(writer, "Contact", "contacts", phone.field, items_->GetValue(phone.property), "FieldIndex",
                 phone.index, true);
}

// An empty subject, body or tagged time is deleted; the fields that pass false are skipped
// instead.
void CUpdateItemRequest::GetCalendarFieldsXML(XmlWriter& writer) {
    // Fields that are left out when empty stay unchanged on the server.
    SetField(writer, "Message", "item", "Subject", items_->GetValue(7), "", "", true);
    SetBody(writer);
    SetField(writer, "CalendarItem", "item", "ReminderIsSet", items_->GetValue(29), "", "", false);
    SetField(writer, "CalendarItem", "item", "ReminderMinutesBeforeStart", items_->GetValue(30), "", "", false);
    SetExtendedField(writer, "Message", "PropertyTag", "0x0E06", "PropertyType", "SystemTime", items_->GetValue(14));
    SetExtendedField(writer, "Message", "PropertyTag", "0x0039", "PropertyType", "SystemTime", items_->GetValue(25));
    SetField(writer, "CalendarItem", "calendar", "Start", items_->GetValue(77), "", "", false);
    SetField(writer, "CalendarItem", "calendar", "End", items_->GetValue(78), "", "", false);
    SetField(writer, "CalendarItem", "calendar", "IsAllDayEvent", items_->GetValue(80), "", "", false);
    SetField(writer, "CalendarItem", "calendar", "Location", items_->GetValue(82), "", "", false);
    // An entry without a pattern leaves the server's as it is: a pattern the
    // program cannot read must not be lost by an update. Setting it drops the
    // series' exceptions on the server; they are written again after it.
    if (HasRecurrence()) {
        // Spelled out by hand because RecurrenceXML puts its content into the writer itself,
        // whereas SetField takes its value as text.
        writer.OpenTag("SetItemField", "t", false);
        writer.OpenTag("FieldURI", "t", false);
        writer.AddAttribute("FieldURI", "calendar:Recurrence");
        writer.CloseTag();
        writer.OpenTag("CalendarItem", "t", false);
        RecurrenceXML(writer);
        writer.CloseTag();
        writer.CloseTag();
    }
}

// Unlike the calendar fields, the task fields pass true, so an empty due date, start date, status
// or percentage is deleted on the server.
void CUpdateItemRequest::GetTaskFieldsXML(XmlWriter& writer) {
    SetField(writer, "Message", "item", "Subject", items_->GetValue(7), "", "", true);
    SetBody(writer);
    SetField(writer, "Message", "item", "Importance", items_->GetValue(17), "", "", true);
    SetField(writer, "Task", "task", "DueDate", items_->GetValue(61), "", "", true);
    SetField(writer, "Task", "task", "PercentComplete", items_->GetValue(68), "", "", true);
    SetField(writer, "Task", "task", "StartDate", items_->GetValue(70), "", "", true);
    SetField(writer, "Task", "task", "Status", items_->GetValue(71), "", "", true);
}

// An update of a note changes its subject and body alone; either is deleted when empty.
void CUpdateItemRequest::GetNoteFieldsXML(XmlWriter& writer) {
    SetField(writer, "Message", "item", "Subject", items_->GetValue(7), "", "", true);
    SetBody(writer);
}

// The writer stays untouched, so this kind adds no change to the request.
void CUpdateItemRequest::GetDlistFieldsXML(XmlWriter&) {
    // Neither the list's name nor its members change by an update.
}
