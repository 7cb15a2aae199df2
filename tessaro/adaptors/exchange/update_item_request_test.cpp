/*
 * Checks the request text mostly by comparing it with complete expected XML, so the order of
 * changes, the escaping and the wrapper elements are pinned along with the values. The item source
 * is a fake that holds entries as numbered values and recipient lists; Stored makes an entry with
 * an id and a change key, and ItemChange makes the matching frame of the expected text. Most tests
 * go through Body, which attaches the list and the type before it asks for the request. Two tests
 * call a single writing method directly with a writer of their own.
 */
#include "tessaro/adaptors/exchange/update_item_request.h"

#include "tessaro/adaptors/exchange/test_support/fake_request_mapper.h"
#include "tessaro/adaptors/exchange/test_support/request_text_checks.h"
#include "tessaro/adaptors/exchange/xml_writer.h"

#include <gtest/gtest.h>

namespace {

// The leading space lets this follow either the last attribute or the bare element name. The
// messages namespace is bound twice, as the default and as m, while the types namespace gets the t
// prefix that the change elements carry.
const std::string UpdateNamespaces = std::string(" xmlns=\"") + EwsMessagesNamespace + "\" xmlns:m=\"" +
                                     EwsMessagesNamespace + "\" xmlns:t=\"" + EwsTypesNamespace + "\"";

// Values 2 and 3 are what WriteChanges writes as Id and ChangeKey, so an entry made here has the
// identity that ItemChange expects. Fields that a test does not add stay unset, and for many of
// them the expected text then holds a delete.
FakeMapperEntry Stored(std::int32_t type) {
    FakeMapperEntry entry;
    entry.type = type;
    entry.values = {{2, u"AAMkId"}, {3, u"CQAAKey"}};
    return entry;
}

// Fits one changed item with at least one update. An item without updates has no Updates element
// in the request, so the distribution list case spells out its own text.
std::string ItemChange(const std::string& updates) {
    return "<ItemChanges><t:ItemChange><t:ItemId Id=\"AAMkId\" ChangeKey=\"CQAAKey\"/><t:Updates>" + updates +
           "</t:Updates></t:ItemChange></ItemChanges>";
}

// The list and the type are set first because GetRequestXML reads both while it builds the text.
// The type also filters the entries, so a test may pass one that differs from the type of its
// entry.
std::string Body(CUpdateItemRequest& request, FakeRequestMapper& items, std::int32_t type) {
    request.SetItems(&items);
    request.SetItemType(type);
    // GetRequestXML returns a reference to the request's own buffer, which a later call clears;
    // this copy is not affected by that.
    const std::string body = request.GetRequestXML();
    std::string complaint;
    // A refusal does not end the test, so the caller's comparison still runs. The complaint is
    // filled by the check and printed only when it fails.
    EXPECT_TRUE(XmllintAcceptsRequest(body, &complaint)) << complaint;
    return body;
}

// One exact string fixes the order of the changes, and that order does not follow the property
// numbers: 17 is written before 14, and 45 before 37.
TEST(UpdateItemRequestTest, MailChangesFollowTheirOrder) {
    FakeMapperEntry mail = Stored(EwsItemTypeMessage);
    // The angle brackets and the ampersand must come out as entities; the rest of the subject
    // stays as it is.
    mail.values[7] = u"Offer <1> & more";
    // Both body forms are filled and a single body of type HTML is expected, so the text in 11 is
    // ignored while 12 has content.
    mail.values[11] = u"plain";
    mail.values[12] = u"<p>html</p>";
    mail.values[17] = u"High";
    // This value sets 0x0E06. The entry has nothing for 0x0039, so a delete of that property is
    // expected right after it.
    mail.values[14] = u"2024-05-01T09:30:00Z";
    // The value is UTF-16 here and UTF-8 in the request, where U+00E9 becomes the two bytes C3 A9.
    mail.values[45] = u"Zo\u00e9";
    mail.values[37] = u"zoe@example.org";
    mail.values[47] = u"true";
    // Both recipients belong in one ToRecipients element, in list order.
    mail.lists[38] = {FakeRecipient(u"Ann", u"ann@example.org"), FakeRecipient(u"Bob", u"bob@example.org")};
    mail.lists[39] = {};
    // The empty list in 39 and this one, whose only recipient has no address, both leave nothing
    // in the request, not even a delete. Recipient lists differ in this from the subject or the
    // body, where empty means delete.
    mail.lists[40] = {FakeRecipient(u"Nobody", u"")};
    FakeRequestMapper items({mail});
    CUpdateItemRequest request;
    EXPECT_EQ(
        Body(request, items, EwsItemTypeMessage),
        "<UpdateItem ConflictResolution=\"AlwaysOverwrite\" MessageDisposition=\"SaveOnly\"" + UpdateNamespaces + ">" +
            ItemChange(
                "<t:SetItemField><t:FieldURI FieldURI=\"item:Subject\"/><t:Message><t:Subject>Offer &lt;1&gt; &amp; "
                "more</t:Subject></t:Message></t:SetItemField>"
                "<t:SetItemField><t:FieldURI FieldURI=\"item:Body\"/><t:Message><t:Body BodyType=\"HTML\">&lt;p&gt;"
                "html&lt;/p&gt;</t:Body></t:Message></t:SetItemField>"
                "<t:SetItemField><t:FieldURI FieldURI=\"item:Importance\"/><t:Message><t:Importance>High"
                "</t:Importance></t:Message></t:SetItemField>"
                "<t:SetItemField><t:ExtendedFieldURI PropertyTag=\"0x0E06\" PropertyType=\"SystemTime\"/><t:Message>"
                "<t:ExtendedProperty><t:ExtendedFieldURI PropertyTag=\"0x0E06\" PropertyType=\"SystemTime\"/>"
                "<t:Value>2024-05-01T09:30:00Z</t:Value></t:ExtendedProperty></t:Message></t:SetItemField>"
                "<t:DeleteItemField><t:ExtendedFieldURI PropertyTag=\"0x0039\" PropertyType=\"SystemTime\"/>"
                "</t:DeleteItemField>"
                "<t:SetItemField><t:ExtendedFieldURI PropertyTag=\"0x0C1A\" PropertyType=\"String\"/><t:Message>"
                "<t:ExtendedProperty><t:ExtendedFieldURI PropertyTag=\"0x0C1A\" PropertyType=\"String\"/>"
                "<t:Value>Zo\xC3\xA9</t:Value></t:ExtendedProperty></t:Message></t:SetItemField>"
                "<t:SetItemField><t:ExtendedFieldURI PropertyTag=\"0x0C1F\" PropertyType=\"String\"/><t:Message>"
                "<t:ExtendedProperty><t:ExtendedFieldURI PropertyTag=\"0x0C1F\" PropertyType=\"String\"/>"
                "<t:Value>zoe@example.org</t:Value></t:ExtendedProperty></t:Message></t:SetItemField>"
                "<t:SetItemField><t:FieldURI FieldURI=\"message:ToRecipients\"/><t:Message><t:ToRecipients>"
                "<t:Mailbox><t:Name>Ann</t:Name><t:EmailAddress>ann@example.org</t:EmailAddress><t:RoutingType>SMTP"
                "</t:RoutingType></t:Mailbox><t:Mailbox><t:Name>Bob</t:Name><t:EmailAddress>bob@example.org"
                "</t:EmailAddress><t:RoutingType>SMTP</t:RoutingType></t:Mailbox></t:ToRecipients></t:Message>"
                "</t:SetItemField>"
                "<t:SetItemField><t:FieldURI FieldURI=\"message:IsRead\"/><t:Message><t:IsRead>true</t:IsRead>"
                "</t:Message></t:SetItemField>") +
            "</UpdateItem>");
    // Lists taken from the item source have to be given back, including those that led to no
    // output.
    EXPECT_EQ(items.ListsNotReleased(), 0);
}

// The html in 12 comes first, the text in 11 is used when the html is empty, and the body is
// deleted when both are empty. The BodyType attribute tells which of the two was taken.
TEST(UpdateItemRequestTest, BodyRuleTakesHtmlThenTextThenDeletes) {
    struct Case {
        std::u16string html;
        std::u16string text;
        std::string change;
    };
    const Case cases[] = {
        {u"<b/>", u"t", "<t:SetItemField><t:FieldURI FieldURI=\"item:Body\"/><t:Message><t:Body BodyType=\"HTML\">"
                        "&lt;b/&gt;</t:Body></t:Message></t:SetItemField>"},
        {u"", u"t", "<t:SetItemField><t:FieldURI FieldURI=\"item:Body\"/><t:Message><t:Body BodyType=\"Text\">t"
                    "</t:Body></t:Message></t:SetItemField>"},
        {u"", u"", "<t:DeleteItemField><t:FieldURI FieldURI=\"item:Body\"/></t:DeleteItemField>"},
    };
    for (const Case& c : cases) {
        FakeMapperEntry note = Stored(EwsItemTypeNote);
        // A single blank counts as a value, so the subject is set to it and not deleted. The entry
        // has no importance, and the exact text shows that a note gets no change for that, unlike
        // a contact.
        note.values[7] = u" ";
        note.values[12] = c.html;
        note.values[11] = c.text;
        FakeRequestMapper items({note});
        CUpdateItemRequest request;
        EXPECT_EQ(Body(request, items, EwsItemTypeNote),
                  "<UpdateItem ConflictResolution=\"AlwaysOverwrite\" MessageDisposition=\"SaveOnly\"" +
                      UpdateNamespaces + ">" +
                      ItemChange("<t:SetItemField><t:FieldURI FieldURI=\"item:Subject\"/><t:Message><t:Subject> "
                                 "</t:Subject></t:Message></t:SetItemField>" +
                                 c.change) +
                      "</UpdateItem>");
    }
}

// Contact fields without a value are mostly expected as deletes, so the few values set here stand
// between long runs of them. The indexed fields name their slot in FieldIndex, and each slot is a
// change of its own.
TEST(UpdateItemRequestTest, ContactChangesFollowTheirOrder) {
    FakeMapperEntry contact = Stored(EwsItemTypeContact);
    // The two names are written as GivenName and Surname and also joined, surname first, into the
    // FileAs value: Lee and Ann give "Lee, Ann".
    contact.values[115] = u"Ann";
    contact.values[161] = u"Lee";
    // Only the business city is filled. The other four business parts and all five home parts are
    // expected as deletes, nine in total, so one filled part does not spare its neighbours.
    contact.values[133] = u"Paris";
    // This fills the HomePhone slot, the fourth of six phone slots in the written order; the other
    // five are deleted.
    contact.values[142] = u"+33 1";
    // The position in the list decides the slot. The second recipient has no address, so
    // EmailAddress2 is deleted, and the third stays EmailAddress3 instead of moving up.
    contact.lists[124] = {FakeRecipient(u"", u"ann@example.org"), FakeRecipient(u"", u""), FakeRecipient(u"", u"a@x.org")};
    FakeRequestMapper items({contact});
    CUpdateItemRequest request;
    // Stops in the middle of the FieldURI attribute; the text added behind it names the field and
    // closes the quotes and the element.
    const std::string deleteIndexed = "<t:DeleteItemField><t:IndexedFieldURI FieldURI=\"contacts:";
    // For City and Home this gives the field contacts:PhysicalAddress:City with the index Home.
    // Part and address kind are separate, so one part can be deleted alone.
    auto physicalDelete = [&](const char* part, const char* key) {
        return deleteIndexed + "PhysicalAddress:" + part + "\" FieldIndex=\"" + key + "\"/></t:DeleteItemField>";
    };
    auto phoneDelete = [&](const char* key) {
        return deleteIndexed + "PhoneNumber\" FieldIndex=\"" + key + "\"/></t:DeleteItemField>";
    };
    EXPECT_EQ(
        Body(request, items, EwsItemTypeContact),
        "<UpdateItem ConflictResolution=\"AlwaysOverwrite\"" + UpdateNamespaces + ">" +
            ItemChange(
                "<t:DeleteItemField><t:FieldURI FieldURI=\"item:Subject\"/></t:DeleteItemField>"
                "<t:DeleteItemField><t:FieldURI FieldURI=\"item:Body\"/></t:DeleteItemField>"
                "<t:DeleteItemField><t:FieldURI FieldURI=\"item:Importance\"/></t:DeleteItemField>"
                "<t:SetItemField><t:FieldURI FieldURI=\"contacts:FileAs\"/><t:Contact><t:FileAs>Lee, Ann</t:FileAs>"
                "</t:Contact></t:SetItemField>"
                "<t:SetItemField><t:FieldURI FieldURI=\"contacts:GivenName\"/><t:Contact><t:GivenName>Ann"
                "</t:GivenName></t:Contact></t:SetItemField>"
                "<t:DeleteItemField><t:FieldURI FieldURI=\"contacts:CompanyName\"/></t:DeleteItemField>"
                "<t:SetItemField><t:IndexedFieldURI FieldURI=\"contacts:EmailAddress\" FieldIndex=\"EmailAddress1\"/>"
                "<t:Contact><t:EmailAddresses><t:Entry Key=\"EmailAddress1\">ann@example.org</t:Entry>"
                "</t:EmailAddresses></t:Contact></t:SetItemField>" +
                deleteIndexed + "EmailAddress\" FieldIndex=\"EmailAddress2\"/></t:DeleteItemField>" +
                "<t:SetItemField><t:IndexedFieldURI FieldURI=\"contacts:EmailAddress\" FieldIndex=\"EmailAddress3\"/>"
                "<t:Contact><t:EmailAddresses><t:Entry Key=\"EmailAddress3\">a@x.org</t:Entry>"
                "</t:EmailAddresses></t:Contact></t:SetItemField>" +
                physicalDelete("Street", "Business") +
                "<t:SetItemField><t:IndexedFieldURI FieldURI=\"contacts:PhysicalAddress:City\" FieldIndex=\"Business\"/>"
                "<t:Contact><t:PhysicalAddresses><t:Entry Key=\"Business\"><t:City>Paris</t:City></t:Entry>"
                "</t:PhysicalAddresses></t:Contact></t:SetItemField>" +
                physicalDelete("State", "Business") + physicalDelete("CountryOrRegion", "Business") +
                physicalDelete("PostalCode", "Business") + physicalDelete("Street", "Home") +
                physicalDelete("City", "Home") + physicalDelete("State", "Home") +
                physicalDelete("CountryOrRegion", "Home") + physicalDelete("PostalCode", "Home") +
                phoneDelete("HomeFax") + phoneDelete("Pager") + phoneDelete("BusinessFax") +
                "<t:SetItemField><t:IndexedFieldURI FieldURI=\"contacts:PhoneNumber\" FieldIndex=\"HomePhone\"/>"
                "<t:Contact><t:PhoneNumbers><t:Entry Key=\"HomePhone\">+33 1</t:Entry></t:PhoneNumbers></t:Contact>"
                "</t:SetItemField>" +
                phoneDelete("MobilePhone") + phoneDelete("BusinessPhone") +
                "<t:DeleteItemField><t:FieldURI FieldURI=\"contacts:BusinessHomePage\"/></t:DeleteItemField>"
                "<t:DeleteItemField><t:FieldURI FieldURI=\"contacts:JobTitle\"/></t:DeleteItemField>"
                "<t:SetItemField><t:FieldURI FieldURI=\"contacts:Surname\"/><t:Contact><t:Surname>Lee</t:Surname>"
                "</t:Contact></t:SetItemField>") +
            "</UpdateItem>");
    // The address list has an entry without an address in the middle, and the list must still be
    // given back once.
    EXPECT_EQ(items.ListsNotReleased(), 0);
}

// The separator is written even when both names are empty, so FileAs holds a comma and a blank. It
// is therefore set and not deleted, unlike the other empty name fields.
TEST(UpdateItemRequestTest, AContactWithoutNamesIsFiledAsTheSeparator) {
    FakeMapperEntry contact = Stored(EwsItemTypeContact);
    FakeRequestMapper items({contact});
    CUpdateItemRequest request;
    // Only the FileAs change matters here, so the text is searched for it and not compared as a
    // whole.
    EXPECT_NE(Body(request, items, EwsItemTypeContact)
                  .find("<t:SetItemField><t:FieldURI FieldURI=\"contacts:FileAs\"/><t:Contact><t:FileAs>, </t:FileAs>"),
              std::string::npos);
}

// Calendar items mix two rules for empty fields. The subject and the two extended time properties
// are deleted when they have no value, while other fields without one do not show up in the text.
// Subject and body sit in a Message element even here, but the reminder and the times sit in
// CalendarItem.
TEST(UpdateItemRequestTest, CalendarChangesSkipWhatIsEmpty) {
    FakeMapperEntry entry = Stored(EwsItemTypeCalendarItem);
    // Only the plain text is given, so the body is expected with the type Text.
    entry.values[11] = u"agenda";
    entry.values[29] = u"true";
    entry.values[30] = u"15";
    entry.values[77] = u"2024-05-01T09:30:00Z";
    entry.values[78] = u"2024-05-01T10:30:00Z";
    // The word false is a value like any other text, so the change is written; only an empty
    // string counts as absent.
    entry.values[80] = u"false";
    FakeRequestMapper items({entry});
    CUpdateItemRequest request;
    // The test sets no options, so AlwaysOverwrite and SendToNone are what a new request starts
    // with. The invitation attribute takes the place that MessageDisposition has for mail.
    EXPECT_EQ(
        Body(request, items, EwsItemTypeCalendarItem),
        "<UpdateItem ConflictResolution=\"AlwaysOverwrite\" SendMeetingInvitationsOrCancellations=\"SendToNone\"" +
            UpdateNamespaces + ">" +
            ItemChange(
                "<t:DeleteItemField><t:FieldURI FieldURI=\"item:Subject\"/></t:DeleteItemField>"
                "<t:SetItemField><t:FieldURI FieldURI=\"item:Body\"/><t:Message><t:Body BodyType=\"Text\">agenda"
                "</t:Body></t:Message></t:SetItemField>"
                "<t:SetItemField><t:FieldURI FieldURI=\"item:ReminderIsSet\"/><t:CalendarItem><t:ReminderIsSet>true"
                "</t:ReminderIsSet></t:CalendarItem></t:SetItemField>"
                "<t:SetItemField><t:FieldURI FieldURI=\"item:ReminderMinutesBeforeStart\"/><t:CalendarItem>"
                "<t:ReminderMinutesBeforeStart>15</t:ReminderMinutesBeforeStart></t:CalendarItem></t:SetItemField>"
                "<t:DeleteItemField><t:ExtendedFieldURI PropertyTag=\"0x0E06\" PropertyType=\"SystemTime\"/>"
                "</t:DeleteItemField>"
                "<t:DeleteItemField><t:ExtendedFieldURI PropertyTag=\"0x0039\" PropertyType=\"SystemTime\"/>"
                "</t:DeleteItemField>"
                "<t:SetItemField><t:FieldURI FieldURI=\"calendar:Start\"/><t:CalendarItem><t:Start>"
                "2024-05-01T09:30:00Z</t:Start></t:CalendarItem></t:SetItemField>"
                "<t:SetItemField><t:FieldURI FieldURI=\"calendar:End\"/><t:CalendarItem><t:End>2024-05-01T10:30:00Z"
                "</t:End></t:CalendarItem></t:SetItemField>"
                "<t:SetItemField><t:FieldURI FieldURI=\"calendar:IsAllDayEvent\"/><t:CalendarItem><t:IsAllDayEvent>"
                "false</t:IsAllDayEvent></t:CalendarItem></t:SetItemField>") +
            "</UpdateItem>");
}

// The due date and the start date are left empty to show their deletes in place between the set
// fields. Importance uses the Message wrapper, and the fields of the task section use Task.
TEST(UpdateItemRequestTest, TaskChangesFollowTheirOrder) {
    FakeMapperEntry task = Stored(EwsItemTypeTask);
    task.values[7] = u"Report";
    task.values[17] = u"Normal";
    // The number is passed on as text, with its six decimals unchanged.
    task.values[68] = u"25.000000";
    task.values[71] = u"WaitingOnOthers";
    FakeRequestMapper items({task});
    CUpdateItemRequest request;
    EXPECT_EQ(Body(request, items, EwsItemTypeTask),
              "<UpdateItem ConflictResolution=\"AlwaysOverwrite\" MessageDisposition=\"SaveOnly\"" +
                  UpdateNamespaces + ">" +
                  ItemChange("<t:SetItemField><t:FieldURI FieldURI=\"item:Subject\"/><t:Message><t:Subject>Report"
                             "</t:Subject></t:Message></t:SetItemField>"
                             "<t:DeleteItemField><t:FieldURI FieldURI=\"item:Body\"/></t:DeleteItemField>"
                             "<t:SetItemField><t:FieldURI FieldURI=\"item:Importance\"/><t:Message><t:Importance>Normal"
                             "</t:Importance></t:Message></t:SetItemField>"
                             "<t:DeleteItemField><t:FieldURI FieldURI=\"task:DueDate\"/></t:DeleteItemField>"
                             "<t:SetItemField><t:FieldURI FieldURI=\"task:PercentComplete\"/><t:Task>"
                             "<t:PercentComplete>25.000000</t:PercentComplete></t:Task></t:SetItemField>"
                             "<t:DeleteItemField><t:FieldURI FieldURI=\"task:StartDate\"/></t:DeleteItemField>"
                             "<t:SetItemField><t:FieldURI FieldURI=\"task:Status\"/><t:Task><t:Status>WaitingOnOthers"
                             "</t:Status></t:Task></t:SetItemField>") +
                  "</UpdateItem>");
}

// Covers the kinds with little or no output of their own. Elements that end up with neither
// content nor attributes do not appear: the distribution list has no Updates element, and the last
// case has no ItemChanges, which leaves UpdateItem closed in its own tag.
TEST(UpdateItemRequestTest, ListsPostsAndUnknownTypes) {
    struct Case {
        const char* name;
        std::int32_t type;
        std::string expected;
    };
    // A post goes through the same field writer as a note, but its request carries no
    // MessageDisposition attribute.
    FakeMapperEntry post = Stored(EwsItemTypePost);
    post.values[7] = u"p";
    const Case cases[] = {
        {"distribution list writes its id only", EwsItemTypeDistributionList,
         "<UpdateItem ConflictResolution=\"AlwaysOverwrite\"" + UpdateNamespaces +
             "><ItemChanges><t:ItemChange><t:ItemId Id=\"AAMkId\" ChangeKey=\"CQAAKey\"/></t:ItemChange>"
             "</ItemChanges></UpdateItem>"},
        {"post writes the note fields", EwsItemTypePost,
         "<UpdateItem ConflictResolution=\"AlwaysOverwrite\"" + UpdateNamespaces + ">" +
             ItemChange("<t:SetItemField><t:FieldURI FieldURI=\"item:Subject\"/><t:Message><t:Subject>p</t:Subject>"
                        "</t:Message></t:SetItemField><t:DeleteItemField><t:FieldURI FieldURI=\"item:Body\"/>"
                        "</t:DeleteItemField>") +
             "</UpdateItem>"},
        {"type never set matches nothing", AnyItemType,
         "<UpdateItem ConflictResolution=\"AlwaysOverwrite\"" + UpdateNamespaces + "/>"},
    };
    for (const Case& c : cases) {
        // For AnyItemType the list holds a message on purpose. The filter compares types for
        // equality, so AnyItemType does not act as a wildcard and the message is left out.
        FakeMapperEntry entry = c.type == EwsItemTypePost ? post
                                : c.type == AnyItemType   ? Stored(EwsItemTypeMessage)
                                                          : Stored(c.type);
        FakeRequestMapper items({entry});
        CUpdateItemRequest request;
        // The name tells which row of the table failed.
        EXPECT_EQ(Body(request, items, c.type), c.expected) << c.name;
    }
}

// The contact stands first, so the walk has to go on past an entry of another kind to reach the
// mail.
TEST(UpdateItemRequestTest, OnlyItemsOfTheRequestTypeChange) {
    FakeMapperEntry mail = Stored(EwsItemTypeMessage);
    mail.values[7] = u"s";
    FakeMapperEntry contact = Stored(EwsItemTypeContact);
    // Replaces the id from Stored, which both entries would otherwise share, so that the contact
    // can be recognised in the text.
    contact.values[2] = u"other";
    FakeRequestMapper items({contact, mail});
    CUpdateItemRequest request;
    const std::string body = Body(request, items, EwsItemTypeMessage);
    EXPECT_EQ(body.find("other"), std::string::npos);
    // Equal first and last positions rule out a second change element.
    EXPECT_EQ(body.find("<t:ItemChange>"), body.rfind("<t:ItemChange>"));
}

TEST(UpdateItemRequestTest, OptionsGoneEmptyLeaveTheirAttributesOut) {
    FakeRequestMapper items({Stored(EwsItemTypeMessage)});
    CUpdateItemRequest request;
    // The request starts with SaveOnly, so the option has to be emptied explicitly to see the
    // attribute disappear.
    request.SetMessageDisposition("");
    // The first 50 characters end with the x of xmlns. This shows that the namespaces follow
    // ConflictResolution directly, with no attribute between them.
    EXPECT_EQ(Body(request, items, EwsItemTypeMessage).substr(0, 50),
              "<UpdateItem ConflictResolution=\"AlwaysOverwrite\" x");
}

// The folder type leads to UpdateFolder, whose changes use SetFolderField and DeleteFolderField in
// place of the item forms. Both entries share one id, which is no obstacle because entries are
// written one by one without a comparison.
TEST(UpdateItemRequestTest, FoldersGetTheirDisplayName) {
    FakeMapperEntry named = Stored(EwsItemTypeFolder);
    named.values[114] = u"Projects";
    // Without value 114 the display name is empty, which is expected as a delete.
    FakeMapperEntry unnamed = Stored(EwsItemTypeFolder);
    FakeRequestMapper items({named, unnamed});
    CUpdateItemRequest request;
    EXPECT_EQ(Body(request, items, EwsItemTypeFolder),
              "<UpdateFolder" + UpdateNamespaces +
                  "><FolderChanges><t:FolderChange><t:FolderId Id=\"AAMkId\" ChangeKey=\"CQAAKey\"/><t:Updates>"
                  "<t:SetFolderField><t:FieldURI FieldURI=\"folder:DisplayName\"/><t:Folder><t:DisplayName>Projects"
                  "</t:DisplayName></t:Folder></t:SetFolderField></t:Updates></t:FolderChange>"
                  "<t:FolderChange><t:FolderId Id=\"AAMkId\" ChangeKey=\"CQAAKey\"/><t:Updates><t:DeleteFolderField>"
                  "<t:FieldURI FieldURI=\"folder:DisplayName\"/></t:DeleteFolderField></t:Updates></t:FolderChange>"
                  "</FolderChanges></UpdateFolder>");
}

// SetField gets its value as an argument, so neither a list nor an item type is set on the request
// here.
TEST(UpdateItemRequestTest, SingleChangesInTheirShapes) {
    struct Case {
        const char* element;
        const char* section;
        const char* field;
        std::u16string value;
        const char* indexName;
        const char* indexValue;
        bool deleteWhenEmpty;
        std::string expected;
    };
    // The rows show an empty value that writes nothing because the delete flag is off, an indexed
    // delete, an address part nested in its Entry element, and the folder form of a delete. The
    // third row passes the section as Contacts and expects contacts in the field name.
    const Case cases[] = {
        {"Message", "item", "Subject", u"", "", "", false, ""},
        {"Contact", "contacts", "EmailAddress", u"", "FieldIndex", "EmailAddress2", true,
         "<t:DeleteItemField><t:IndexedFieldURI FieldURI=\"contacts:EmailAddress\" FieldIndex=\"EmailAddress2\"/>"
         "</t:DeleteItemField>"},
        {"Contact", "Contacts", "PhysicalAddress:City", u"Lyon", "FieldIndex", "Home", true,
         "<t:SetItemField><t:IndexedFieldURI FieldURI=\"contacts:PhysicalAddress:City\" FieldIndex=\"Home\"/>"
         "<t:Contact><t:PhysicalAddresses><t:Entry Key=\"Home\"><t:City>Lyon</t:City></t:Entry>"
         "</t:PhysicalAddresses></t:Contact></t:SetItemField>"},
        {"Folder", "folder", "DisplayName", u"", "", "", true,
         "<t:DeleteFolderField><t:FieldURI FieldURI=\"folder:DisplayName\"/></t:DeleteFolderField>"},
    };
    for (const Case& c : cases) {
        CUpdateItemRequest request;
        // A new writer for each row keeps the text of earlier rows out of the comparison.
        XmlWriter writer;
        request.SetField(writer, c.element, c.section, c.field, c.value, c.indexName, c.indexValue,
                         c.deleteWhenEmpty);
        EXPECT_EQ(writer.GetXml(), c.expected) << c.field;
    }
}

// Names alone are not enough: a recipient counts only with an address, and a list without one
// produces no element.
TEST(UpdateItemRequestTest, RecipientListsWithoutAddressesWriteNothing) {
    FakeMapperEntry mail = Stored(EwsItemTypeMessage);
    mail.lists[38] = {FakeRecipient(u"A", u""), FakeRecipient(u"B", u"")};
    FakeRequestMapper items({mail});
    // SetMailBoxes works on the current item. WriteChanges normally selects it, so a direct call
    // needs the selection made here.
    items.Select(0);
    CUpdateItemRequest request;
    request.SetItems(&items);
    XmlWriter writer;
    request.SetMailBoxes(writer, 38);
    // The entry has no list under 39 at all, in contrast to 38, where the list exists but has no
    // usable recipient.
    request.SetMailBoxes(writer, 39);
    EXPECT_EQ(writer.GetXml(), "");
    // The release also has to happen when the method writes nothing.
    EXPECT_EQ(items.ListsNotReleased(), 0);
}

} // namespace
