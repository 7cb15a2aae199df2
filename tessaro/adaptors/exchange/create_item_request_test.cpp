/*
 * Checks the exact text CCreateItemRequest builds for each item kind, for folders and for file
 * attachments. A test fills FakeMapperEntry records with values and lists keyed by number, and the
 * request reads them through a FakeRequestMapper. Most cases go through BuildCreate, which sets
 * type and items, takes the text, checks that lists were released and that the text is well
 * formed, and detaches the mapper again. Two tests drive the request directly and add folder ids
 * before they ask for the text. Nearly all comparisons cover the whole string, so element order
 * and left-out elements count as much as the values.
 */
#include "tessaro/adaptors/exchange/create_item_request.h"

#include "tessaro/adaptors/exchange/test_support/fake_request_mapper.h"
#include "tessaro/adaptors/exchange/test_support/request_text_checks.h"

#include <gtest/gtest.h>

namespace {

// The messages namespace stands both as the default and under m, so unprefixed operation elements
// and m: elements mean the same thing. The constant begins with a space because it is appended
// straight after the operation name or after its last attribute.
const std::string CreateNamespaces = std::string(" xmlns=\"") + EwsMessagesNamespace +
                                     "\" xmlns:m=\"" + EwsMessagesNamespace + "\" xmlns:t=\"" +
                                     EwsTypesNamespace + "\"";

// Builds one request from the given entries and returns its text. Passing keep runs the build on
// the caller's request, so that what stays behind in it can be checked afterwards; otherwise a
// fresh request is used and thrown away.
std::string BuildCreate(std::int32_t type, std::vector<FakeMapperEntry> entries,
                        CCreateItemRequest* keep = nullptr) {
    FakeRequestMapper items(std::move(entries));
    CCreateItemRequest local;
    CCreateItemRequest& request = keep != nullptr ? *keep : local;
    request.SetItemType(type);
    request.SetItems(&items);
    // GetRequestXML returns a reference, so the text is copied here to stay valid after the local
    // request is gone.
    const std::string text = request.GetRequestXML();
    // Lists obtained from the mapper have to be given back by the time the text is finished, on
    // every path that any caller of this helper takes.
    EXPECT_EQ(items.ListsNotReleased(), 0);
    std::string complaint;
    // Empty text is a legal result, as for attachments without entries, but it is not an XML
    // document and would fail the check.
    if (!text.empty()) {
        EXPECT_TRUE(XmllintAcceptsRequest(text, &complaint)) << complaint;
    }
    // A kept request outlives items, so the pointer is withdrawn before the mapper is destroyed on
    // return.
    request.SetItems(nullptr);
    return text;
}

// Mail from elsewhere carries characters XML 1.0 cannot hold even as
// references (a form feed in a body, an escape in a subject); a request holding
// them is not XML and the server refuses it whole.
TEST(CreateItemRequest, CharactersXmlCannotHoldAreLeftOut) {
    FakeMapperEntry mail;
    mail.type = EwsItemTypeMessage;
    // In the subject only U+001B and U+0001 vanish; the "[1m" behind the escape is ordinary text
    // and stays, while quotes and angle brackets become entities. A hex escape in a literal
    // swallows all hex digits that follow it, so text placed right after one must not start with a
    // digit or with a to f.
    mail.values = {{7, u"Report\x1B[1m \"Q3\" <final>\x01"}, {11, u"page one\x0Cpage two\r\n\tend\uFFFE\uFFFF"}};
    mail.lists[38] = {FakeRecipient(u"Bob\x07", u"bob@example.org")};
    const std::string text = BuildCreate(EwsItemTypeMessage, {mail});
    EXPECT_NE(text.find("<t:Subject>Report[1m &quot;Q3&quot; &lt;final&gt;</t:Subject>"), std::string::npos) << text;
    // "onepage" shows that nothing, not even a space, replaces the dropped form feed. Carriage
    // return, line feed and tab are the control characters XML 1.0 allows, so they survive. The
    // search starts inside the body and does not depend on its attributes.
    EXPECT_NE(text.find("page onepage two\r\n\tend</t:Body>"), std::string::npos) << text;
    EXPECT_NE(text.find("<t:Name>Bob</t:Name>"), std::string::npos) << text;
}

// Pins the full message text, including which of two competing values wins and how the sender
// differs from the other mailboxes: Sender is built from single values and has no RoutingType,
// while mailboxes taken from lists carry SMTP.
TEST(CreateItemRequest, AMessageWithEveryField) {
    FakeMapperEntry mail;
    mail.type = EwsItemTypeMessage;
    // Keys 11 and 12 both hold a body, and only the HTML of 12 is written, with its markup escaped
    // as content. Key 14 goes out as property 0x0E06 and key 25 as 0x0039. Key 45 serves twice: as
    // a value it is the sender's name beside the address in 37, and as a list further down it
    // gives From.
    mail.values = {{7, u"Lunch & <more>"}, {11, u"plain"}, {12, u"<p>html</p>"}, {17, u"High"},
                   {14, u"2026-12-01T10:00:00Z"}, {25, u"2026-12-01T09:59:00Z"},
                   {37, u"ann@example.org"}, {45, u"Ann"}, {47, u"false"}};
    // Nobody has a name but no address, so no Mailbox is written for it. The entry in list 39 is
    // the reverse case: an address without a name is kept and just lacks the Name element.
    mail.lists[38] = {FakeRecipient(u"Bob", u"bob@example.org"), FakeRecipient(u"Nobody", u"")};
    mail.lists[39] = {FakeRecipient(u"", u"cc@example.org")};
    mail.lists[45] = {FakeRecipient(u"Ann", u"ann@example.org")};
    CCreateItemRequest request;
    EXPECT_EQ(
        BuildCreate(EwsItemTypeMessage, {mail}, &request),
        "<CreateItem MessageDisposition=\"SaveOnly\"" + CreateNamespaces +
            "><SavedItemFolderId><t:DistinguishedFolderId Id=\"drafts\"/></SavedItemFolderId>"
            "<Items><t:Message><t:ItemClass>IPM.Note</t:ItemClass>"
            "<t:Subject>Lunch &amp; &lt;more&gt;</t:Subject>"
            "<t:Body BodyType=\"HTML\">&lt;p&gt;html&lt;/p&gt;</t:Body><t:Importance>High</t:Importance>"
            "<t:ExtendedProperty><t:ExtendedFieldURI PropertyTag=\"0x0E06\" PropertyType=\"SystemTime\"/>"
            "<t:Value>2026-12-01T10:00:00Z</t:Value></t:ExtendedProperty>"
            "<t:ExtendedProperty><t:ExtendedFieldURI PropertyTag=\"0x0039\" PropertyType=\"SystemTime\"/>"
            "<t:Value>2026-12-01T09:59:00Z</t:Value></t:ExtendedProperty>"
            "<t:Sender><t:Mailbox><t:Name>Ann</t:Name><t:EmailAddress>ann@example.org</t:EmailAddress>"
            "</t:Mailbox></t:Sender>"
            "<t:ToRecipients><t:Mailbox><t:Name>Bob</t:Name><t:EmailAddress>bob@example.org</t:EmailAddress>"
            "<t:RoutingType>SMTP</t:RoutingType></t:Mailbox></t:ToRecipients>"
            "<t:CcRecipients><t:Mailbox><t:EmailAddress>cc@example.org</t:EmailAddress>"
            "<t:RoutingType>SMTP</t:RoutingType></t:Mailbox></t:CcRecipients>"
            "<t:From><t:Mailbox><t:Name>Ann</t:Name><t:EmailAddress>ann@example.org</t:EmailAddress>"
            "<t:RoutingType>SMTP</t:RoutingType></t:Mailbox></t:From>"
            "<t:IsRead>false</t:IsRead></t:Message></Items></CreateItem>");
    // BuildCreate has already detached the items, so this second build runs without a mapper and
    // must still name the folder.
    EXPECT_NE(request.GetRequestXML().find("drafts"), std::string::npos)
        << "the default folder stays with the request";
}

// Covers which contact parts are written even when empty. All six phone entries appear in a fixed
// order, an address group appears when one of its parts is set, and the body is written as an
// empty Text element.
TEST(CreateItemRequest, AContactWritesAllAddressAndPhoneEntries) {
    FakeMapperEntry contact;
    contact.type = EwsItemTypeContact;
    // Key 161 is used twice, as Surname and as the first half of FileAs, which ends in a comma and
    // a space because no other name is given. Key 131 is the Business street and 137 the Home
    // postal code, so each address shows just one part. Key 141 fills MobilePhone.
    contact.values = {{161, u"Smith"}, {121, u"ACME"}, {131, u"1 Main St"}, {137, u"12345"},
                      {141, u"+1 555"}};
    FakeMapperEntry first, second, third;
    first.values = {{122, u"a@x.org"}};
    third.values = {{122, u"c@x.org"}};
    contact.lists[124] = {first, second, third};
    EXPECT_EQ(BuildCreate(EwsItemTypeContact, {contact}),
              "<CreateItem" + CreateNamespaces +
                  "><SavedItemFolderId><t:DistinguishedFolderId Id=\"contacts\"/></SavedItemFolderId>"
                  "<Items><t:Contact><t:ItemClass>IPM.Contact</t:ItemClass><t:Body BodyType=\"Text\"/>"
                  "<t:FileAs>Smith, </t:FileAs><t:CompanyName>ACME</t:CompanyName>"
                  "<t:EmailAddresses><t:Entry Key=\"EmailAddress1\">a@x.org</t:Entry>"
                  "<t:Entry Key=\"EmailAddress2\"/><t:Entry Key=\"EmailAddress3\">c@x.org</t:Entry>"
                  "</t:EmailAddresses><t:PhysicalAddresses>"
                  "<t:Entry Key=\"Business\"><t:Street>1 Main St</t:Street></t:Entry>"
                  "<t:Entry Key=\"Home\"><t:PostalCode>12345</t:PostalCode></t:Entry></t:PhysicalAddresses>"
                  "<t:PhoneNumbers><t:Entry Key=\"HomeFax\"/><t:Entry Key=\"Pager\"/>"
                  "<t:Entry Key=\"BusinessFax\"/><t:Entry Key=\"HomePhone\"/>"
                  "<t:Entry Key=\"MobilePhone\">+1 555</t:Entry><t:Entry Key=\"BusinessPhone\"/>"
                  "</t:PhoneNumbers><t:Surname>Smith</t:Surname></t:Contact></Items></CreateItem>");

    // With no values at all FileAs shrinks to the bare separator, and without list 124 the
    // EmailAddresses element is left out rather than written empty.
    FakeMapperEntry bare;
    bare.type = EwsItemTypeContact;
    const std::string text = BuildCreate(EwsItemTypeContact, {bare});
    EXPECT_NE(text.find("<t:FileAs>, </t:FileAs>"), std::string::npos);
    EXPECT_EQ(text.find("EmailAddresses"), std::string::npos);
}

// Feeds one pool of values to five item types, so each case also proves that values meant for
// other types stay out: the calendar text has no Importance although key 17 is set, and the task
// text has neither reminder nor recurrence.
TEST(CreateItemRequest, CalendarTaskNotePostAndListBodies) {
    FakeMapperEntry entry;
    // Key 190 names the recurrence pattern, which 192, 194 and 195 fill; key 196 names its range,
    // which 197 and 199 fill. In the post, 45 is repeated in three extended properties and 37 in
    // two. In the distribution list, 114 is repeated in four.
    entry.values = {{7, u"S"}, {11, u"B"}, {29, u"true"}, {30, u"15"}, {77, u"2026-12-01T10:00:00Z"},
                    {78, u"2026-12-01T11:00:00Z"}, {80, u"false"}, {82, u"Room"}, {17, u"Normal"},
                    {61, u"2026-12-02T00:00:00Z"}, {68, u"50.000000"}, {71, u"InProgress"},
                    {45, u"Ann"}, {37, u"ann@x.org"}, {114, u"Team"},
                    {190, u"RelativeYearlyRecurrence"}, {192, u"Friday"}, {194, u"Last"}, {195, u"October"},
                    {196, u"NumberedRecurrence"}, {197, u"2026-10-30"}, {199, u"5"}};
    struct Case {
        std::int32_t type;
        std::string expected;
    };
    // Calendar items carry SendMeetingInvitations, tasks MessageDisposition, and the other three
    // no attribute. Notes, posts and distribution lists are all written as t:Item, so ItemClass is
    // what tells them apart; posts share the default folder of notes, and lists that of contacts.
    const Case cases[] = {
        {EwsItemTypeCalendarItem,
         "<CreateItem SendMeetingInvitations=\"SendToNone\"" + CreateNamespaces +
             "><SavedItemFolderId><t:DistinguishedFolderId Id=\"calendar\"/></SavedItemFolderId><Items>"
             "<t:CalendarItem><t:ItemClass>IPM.Appointment</t:ItemClass><t:Subject>S</t:Subject>"
             "<t:Body BodyType=\"Text\">B</t:Body><t:ReminderIsSet>true</t:ReminderIsSet><t:ReminderMinutesBeforeStart>15"
             "</t:ReminderMinutesBeforeStart><t:Start>2026-12-01T10:00:00Z</t:Start>"
             "<t:End>2026-12-01T11:00:00Z</t:End><t:IsAllDayEvent>false</t:IsAllDayEvent>"
             "<t:Location>Room</t:Location><t:Recurrence><t:RelativeYearlyRecurrence>"
             "<t:DaysOfWeek>Friday</t:DaysOfWeek><t:DayOfWeekIndex>Last</t:DayOfWeekIndex><t:Month>October"
             "</t:Month></t:RelativeYearlyRecurrence><t:NumberedRecurrence><t:StartDate>2026-10-30</t:StartDate>"
             "<t:NumberOfOccurrences>5</t:NumberOfOccurrences></t:NumberedRecurrence></t:Recurrence>"
             "</t:CalendarItem></Items></CreateItem>"},
        {EwsItemTypeTask,
         "<CreateItem MessageDisposition=\"SaveOnly\"" + CreateNamespaces +
             "><SavedItemFolderId><t:DistinguishedFolderId Id=\"tasks\"/></SavedItemFolderId><Items>"
             "<t:Task><t:ItemClass>IPM.Task</t:ItemClass><t:Subject>S</t:Subject>"
             "<t:Body BodyType=\"Text\">B</t:Body><t:Importance>Normal</t:Importance>"
             "<t:DueDate>2026-12-02T00:00:00Z</t:DueDate><t:PercentComplete>50.000000</t:PercentComplete>"
             "<t:Status>InProgress</t:Status></t:Task></Items></CreateItem>"},
        {EwsItemTypeNote,
         "<CreateItem" + CreateNamespaces +
             "><SavedItemFolderId><t:DistinguishedFolderId Id=\"notes\"/></SavedItemFolderId><Items>"
             "<t:Item><t:ItemClass>IPM.StickyNote</t:ItemClass><t:Subject>S</t:Subject>"
             "<t:Body BodyType=\"Text\">B</t:Body></t:Item></Items></CreateItem>"},
        {EwsItemTypePost,
         "<CreateItem" + CreateNamespaces +
             "><SavedItemFolderId><t:DistinguishedFolderId Id=\"notes\"/></SavedItemFolderId><Items>"
             "<t:Item><t:ItemClass>IPM.Post</t:ItemClass><t:Subject>S</t:Subject>"
             "<t:Body BodyType=\"Text\">B</t:Body>"
             "<t:ExtendedProperty><t:ExtendedFieldURI PropertyTag=\"0xc1a\" PropertyType=\"String\"/>"
             "<t:Value>Ann</t:Value></t:ExtendedProperty>"
             "<t:ExtendedProperty><t:ExtendedFieldURI PropertyTag=\"0x42\" PropertyType=\"String\"/>"
             "<t:Value>Ann</t:Value></t:ExtendedProperty>"
             "<t:ExtendedProperty><t:ExtendedFieldURI PropertyTag=\"0x3ffa\" PropertyType=\"String\"/>"
             "<t:Value>Ann</t:Value></t:ExtendedProperty>"
             "<t:ExtendedProperty><t:ExtendedFieldURI PropertyTag=\"0xc1f\" PropertyType=\"String\"/>"
             "<t:Value>ann@x.org</t:Value></t:ExtendedProperty>"
             "<t:ExtendedProperty><t:ExtendedFieldURI PropertyTag=\"0x65\" PropertyType=\"String\"/>"
             "<t:Value>ann@x.org</t:Value></t:ExtendedProperty></t:Item></Items></CreateItem>"},
        {EwsItemTypeDistributionList,
         "<CreateItem" + CreateNamespaces +
             "><SavedItemFolderId><t:DistinguishedFolderId Id=\"contacts\"/></SavedItemFolderId><Items>"
             "<t:Item><t:ItemClass>IPM.DistList</t:ItemClass>"
             "<t:ExtendedProperty><t:ExtendedFieldURI PropertyTag=\"0x0037\" PropertyType=\"String\"/>"
             "<t:Value>Team</t:Value></t:ExtendedProperty>"
             "<t:ExtendedProperty><t:ExtendedFieldURI PropertyTag=\"0x3001\" PropertyType=\"String\"/>"
             "<t:Value>Team</t:Value></t:ExtendedProperty>"
             "<t:ExtendedProperty><t:ExtendedFieldURI PropertyTag=\"0x0070\" PropertyType=\"String\"/>"
             "<t:Value>Team</t:Value></t:ExtendedProperty>"
             "<t:ExtendedProperty><t:ExtendedFieldURI PropertyId=\"32773\" PropertyType=\"String\" "
             "DistinguishedPropertySetId=\"PublicStrings\"/><t:Value>Team</t:Value></t:ExtendedProperty>"
             "</t:Item></Items></CreateItem>"},
    };
    for (const Case& test : cases) {
        FakeMapperEntry typed = entry;
        typed.type = test.type;
        // The same values under the message type go in ahead of the matching entry. Two entries in
        // and one item out shows that the request skips entries whose type is not the one it was
        // set to.
        FakeMapperEntry other = entry;
        other.type = EwsItemTypeMessage;
        EXPECT_EQ(BuildCreate(test.type, {other, typed}), test.expected);
    }
}

// Covers the two operations other than CreateItem, each with its own parent element: folders name
// a parent folder id, attachments a parent item.
TEST(CreateItemRequest, FoldersAndAttachments) {
    FakeMapperEntry mailFolder, contactsFolder;
    mailFolder.type = contactsFolder.type = EwsItemTypeFolder;
    // The three folders take the three paths for the class in key 163: IPF.Note adds no property,
    // IPF.Contact is written as property 0x3613, and a missing class writes that property without
    // a Value.
    mailFolder.values = {{114, u"Archive"}, {163, u"IPF.Note"}};
    contactsFolder.values = {{114, u"Friends"}, {163, u"IPF.Contact"}};
    FakeMapperEntry noClass;
    noClass.type = EwsItemTypeFolder;
    noClass.values = {{114, u"Plain"}};
    // This part does not use BuildCreate, so the XML check is made by hand below. The mapper is
    // declared before the request and is therefore destroyed after it.
    FakeRequestMapper folders({mailFolder, contactsFolder, noClass});
    CCreateItemRequest createFolder;
    createFolder.SetItemType(EwsItemTypeFolder);
    createFolder.AddFolderID(CFolderId("P1"));
    createFolder.SetItems(&folders);
    const std::string folderText = createFolder.GetRequestXML();
    EXPECT_EQ(folderText,
              "<CreateFolder" + CreateNamespaces +
                  "><ParentFolderId><t:FolderId Id=\"P1\"/></ParentFolderId><Folders>"
                  "<t:Folder><t:DisplayName>Archive</t:DisplayName></t:Folder>"
                  "<t:Folder><t:DisplayName>Friends</t:DisplayName><t:ExtendedProperty>"
                  "<t:ExtendedFieldURI PropertyTag=\"0x3613\" PropertyType=\"String\"/>"
                  "<t:Value>IPF.Contact</t:Value></t:ExtendedProperty></t:Folder>"
                  "<t:Folder><t:DisplayName>Plain</t:DisplayName><t:ExtendedProperty>"
                  "<t:ExtendedFieldURI PropertyTag=\"0x3613\" PropertyType=\"String\"/>"
                  "</t:ExtendedProperty></t:Folder></Folders></CreateFolder>");
    std::string complaint;
    EXPECT_TRUE(XmllintAcceptsRequest(folderText, &complaint)) << complaint;

    FakeMapperEntry attachment;
    attachment.type = EwsItemTypeFileAttachment;
    // Keys 4 and 5 identify the parent item and its change key. The content is already base64 and
    // is expected to pass through unchanged.
    attachment.values = {{4, u"ITEM1"}, {5, u"CK1"}, {170, u"a.txt"}, {172, u"aGVsbG8="}};
    FakeMapperEntry message;
    message.type = EwsItemTypeMessage;
    // The message between the two attachments is skipped, and the parent is written once although
    // both attachments name it.
    EXPECT_EQ(BuildCreate(EwsItemTypeFileAttachment, {attachment, message, attachment}),
              "<CreateAttachment" + CreateNamespaces +
                  "><ParentItemId Id=\"ITEM1\" ChangeKey=\"CK1\"/><Attachments>"
                  "<t:FileAttachment><t:Name>a.txt</t:Name><t:Content>aGVsbG8=</t:Content></t:FileAttachment>"
                  "<t:FileAttachment><t:Name>a.txt</t:Name><t:Content>aGVsbG8=</t:Content></t:FileAttachment>"
                  "</Attachments></CreateAttachment>");
    // Without an entry there is no parent id to take, and the whole text is empty, not an
    // operation without content.
    EXPECT_EQ(BuildCreate(EwsItemTypeFileAttachment, {}), "");
}

TEST(CreateItemRequest, TheFirstFolderIdWinsAndAnUnknownTypeWritesOnlyTheOperation) {
    FakeMapperEntry task;
    task.type = EwsItemTypeTask;
    task.values = {{7, u"T"}};
    FakeRequestMapper items({task});
    CCreateItemRequest request;
    request.SetItemType(EwsItemTypeTask);
    // Both ids are accepted, but only the first may reach the text. An explicit id also takes the
    // place of the default tasks folder.
    request.AddFolderID(CFolderId("First"));
    request.AddFolderID(CFolderId("Second"));
    request.SetItems(&items);
    const std::string text = request.GetRequestXML();
    EXPECT_NE(text.find("<SavedItemFolderId><t:FolderId Id=\"First\"/></SavedItemFolderId>"),
              std::string::npos);
    EXPECT_EQ(text.find("Second"), std::string::npos);

    // For a type the request does not know, neither folder nor items are written, even though the
    // mapper holds a task; what remains is a self-closed CreateItem.
    EXPECT_EQ(BuildCreate(0x40000, {task}), "<CreateItem" + CreateNamespaces + "/>");
}

} // namespace
