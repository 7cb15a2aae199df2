/*
 * Compares the XML of read and delete requests, character by character, with expected texts. Fake
 * mappers supply typed entries with short ids, the requests turn them into bodies, and each
 * non-empty body also goes through a separate XML check. The folder test uses no mapper, because
 * those ids are added to the request directly.
 */
#include "tessaro/adaptors/exchange/get_item_request.h"

#include "tessaro/adaptors/exchange/delete_item_request.h"
#include "tessaro/adaptors/exchange/test_support/fake_request_mapper.h"
#include "tessaro/adaptors/exchange/test_support/request_text_checks.h"

#include <gtest/gtest.h>

namespace {

// The messages namespace is bound twice, as the default and as "m", so operation elements need no
// prefix while type elements carry "t:". The attribute order is part of the comparison.
const std::string GetNamespaces = std::string(" xmlns=\"") + EwsMessagesNamespace + "\" xmlns:m=\"" +
                                  EwsMessagesNamespace + "\" xmlns:t=\"" + EwsTypesNamespace + "\"";

// Every expected AdditionalProperties list begins with these eight entries, whatever the detail
// level, before any FieldURI. Tags are lower-case hex without leading zeros, as in "0xfff".
const std::string GetStandardProperties =
    "<t:ExtendedFieldURI PropertyTag=\"0xfff\" PropertyType=\"Binary\"/>"
    "<t:ExtendedFieldURI PropertyTag=\"0xe09\" PropertyType=\"Binary\"/>"
    "<t:ExtendedFieldURI PropertyTag=\"0x3008\" PropertyType=\"SystemTime\"/>"
    "<t:ExtendedFieldURI PropertyTag=\"0xe08\" PropertyType=\"Integer\"/>"
    "<t:ExtendedFieldURI PropertyTag=\"0x1000\" PropertyType=\"String\"/>"
    "<t:ExtendedFieldURI PropertyTag=\"0x1013\" PropertyType=\"Binary\"/>"
    "<t:ExtendedFieldURI PropertyTag=\"0xc1a\" PropertyType=\"String\"/>"
    "<t:ExtendedFieldURI PropertyTag=\"0xc1f\" PropertyType=\"String\"/>";

// Key 2 is the id that must appear in the body. No expected text contains the value of key 3, so a
// request that wrote it would fail the comparison.
FakeMapperEntry GetEntry(std::int32_t type, std::u16string id) {
    FakeMapperEntry entry;
    entry.type = type;
    entry.values = {{2, std::move(id)}, {3, u"CK"}};
    return entry;
}

// Both checks are EXPECTs, so a text that differs from the expected one is still checked as XML
// and both results are reported.
void ExpectGetText(const std::string& actual, const std::string& expected) {
    EXPECT_EQ(actual, expected);
    std::string complaint;
    EXPECT_TRUE(XmllintAcceptsRequest(actual, &complaint)) << complaint;
}

TEST(GetItemRequest, BodiesByItemType) {
    // One mapper holds all four types on purpose: each request must write only the entries of its
    // own type, so the message request lists M1 and leaves out C1, A1 and D1.
    FakeRequestMapper items({GetEntry(EwsItemTypeMessage, u"M1"), GetEntry(EwsItemTypeCalendarItem, u"C1"),
                             GetEntry(EwsItemTypeFileAttachment, u"A1"),
                             GetEntry(EwsItemTypeDistributionList, u"D1")});
    struct Case {
        std::int32_t type;
        // Level 2 shows up as AllProperties and level 1 as Default in the GetItem cases. The
        // attachment and distribution list bodies have no BaseShape at all.
        int detail;
        std::string expected;
    };
    const Case cases[] = {
        {EwsItemTypeMessage, 2,
         "<GetItem" + GetNamespaces +
             "><ItemShape><t:BaseShape>AllProperties</t:BaseShape><t:IncludeMimeContent>false"
             "</t:IncludeMimeContent><t:AdditionalProperties>" + GetStandardProperties +
             "<t:FieldURI FieldURI=\"item:ParentFolderId\"/><t:FieldURI FieldURI=\"item:Size\"/>"
             "<t:FieldURI FieldURI=\"message:InternetMessageId\"/><t:FieldURI FieldURI=\"item:IsDraft\"/>"
             "<t:FieldURI FieldURI=\"item:DateTimeReceived\"/><t:FieldURI FieldURI=\"item:DateTimeSent\"/>"
             "<t:FieldURI FieldURI=\"item:ItemClass\"/></t:AdditionalProperties></ItemShape>"
             "<ItemIds><t:ItemId Id=\"M1\"/></ItemIds></GetItem>"},
        {EwsItemTypeCalendarItem, 1,
         "<GetItem" + GetNamespaces +
             "><ItemShape><t:BaseShape>Default</t:BaseShape><t:AdditionalProperties>" +
             GetStandardProperties +
             "<t:FieldURI FieldURI=\"item:ParentFolderId\"/><t:FieldURI FieldURI=\"item:Size\"/>"
             "<t:FieldURI FieldURI=\"calendar:IsRecurring\"/>"
             "<t:FieldURI FieldURI=\"item:DateTimeReceived\"/><t:FieldURI FieldURI=\"item:DateTimeSent\"/>"
             "<t:FieldURI FieldURI=\"item:ItemClass\"/><t:FieldURI FieldURI=\"calendar:Recurrence\"/>"
             "</t:AdditionalProperties></ItemShape><ItemIds><t:ItemId Id=\"C1\"/></ItemIds></GetItem>"},
        {EwsItemTypeFileAttachment, 2,
         "<GetAttachment" + GetNamespaces + "><AttachmentShape><t:AdditionalProperties>" +
             GetStandardProperties +
             "<t:FieldURI FieldURI=\"item:ParentFolderId\"/><t:FieldURI FieldURI=\"item:Size\"/>"
             "</t:AdditionalProperties></AttachmentShape><AttachmentIds><t:AttachmentId Id=\"A1\"/>"
             "</AttachmentIds></GetAttachment>"},
        {EwsItemTypeDistributionList, 0,
         "<ExpandDL" + GetNamespaces + "><Mailbox><t:ItemId Id=\"D1\"/></Mailbox></ExpandDL>"},
    };
    // The requests share the mapper one after another, so a body must not depend on the entry the
    // previous request left selected.
    for (const Case& test : cases) {
        CGetItemRequest request;
        request.SetItemType(test.type);
        request.SetDetailLevel(test.detail);
        request.SetItems(&items);
        ExpectGetText(request.GetRequestXML(), test.expected);
    }
}

TEST(GetItemRequest, FoldersComeFromTheFolderIdsNotTheMapper) {
    CGetItemRequest request;
    request.SetItemType(EwsItemTypeFolder);
    // Both ids are temporaries that end with their statement, so the request has to keep copies of
    // its own for the later GetRequestXML. Their order is kept, and with no detail level set the
    // shape is IdOnly.
    request.AddFolderID(CSpecialFolderId(DistinguishedFolderMsgFolderRoot));
    request.AddFolderID(CFolderId("F1"));
    ExpectGetText(request.GetRequestXML(),
                  "<GetFolder" + GetNamespaces +
                      "><FolderShape><t:BaseShape>IdOnly</t:BaseShape><t:AdditionalProperties>" +
                      GetStandardProperties +
                      "<t:FieldURI FieldURI=\"folder:ParentFolderId\"/></t:AdditionalProperties>"
                      "</FolderShape><FolderIds><t:DistinguishedFolderId Id=\"msgfolderroot\"/>"
                      "<t:FolderId Id=\"F1\"/></FolderIds></GetFolder>");
}

TEST(DeleteItemRequest, TheFirstEntryChoosesTheOperationAndNoCancellationIsSent) {
    FakeRequestMapper items({GetEntry(EwsItemTypeCalendarItem, u"C1"), GetEntry(EwsItemTypeMessage, u"M1")});
    // The folder in front makes the whole request a DeleteFolder, yet the message behind it is
    // still written, as an ItemId inside FolderIds. Unlike the read requests, entries are not
    // filtered by type here.
    FakeRequestMapper folderFirst({GetEntry(EwsItemTypeFolder, u"F1"), GetEntry(EwsItemTypeMessage, u"M1")});
    FakeRequestMapper attachments({GetEntry(EwsItemTypeFileAttachment, u"A1")});
    FakeRequestMapper none({});
    struct Case {
        FakeRequestMapper* items;
        std::string expected;
    };
    const Case cases[] = {
        {&items, "<DeleteItem DeleteType=\"HardDelete\" SendMeetingCancellations=\"SendToNone\" "
                 "AffectedTaskOccurrences=\"AllOccurrences\"" + GetNamespaces +
                     "><ItemIds><t:ItemId Id=\"C1\"/><t:ItemId Id=\"M1\"/></ItemIds></DeleteItem>"},
        {&folderFirst, "<DeleteFolder DeleteType=\"HardDelete\"" + GetNamespaces +
                           "><FolderIds><t:FolderId Id=\"F1\"/><t:ItemId Id=\"M1\"/></FolderIds></DeleteFolder>"},
        {&attachments, "<DeleteAttachment" + GetNamespaces +
                           "><AttachmentIds><t:AttachmentId Id=\"A1\"/></AttachmentIds></DeleteAttachment>"},
    };
    for (const Case& test : cases) {
        CDeleteItemRequest request;
        request.SetItems(test.items);
        ExpectGetText(request.GetRequestXML(), test.expected);
    }
    // A mapper without entries gives an empty text instead of an operation with an empty id list.
    // It is compared directly because an empty text is not an XML document.
    CDeleteItemRequest empty;
    empty.SetItems(&none);
    EXPECT_EQ(empty.GetRequestXML(), "");

    CDeleteItemRequest soft;
    // Only 1 and 2 select the softer forms; 0 and the unknown 5 both fall back to HardDelete. One
    // request is reused, so each value must also replace the one before it.
    for (const auto& [type, text] : {std::pair{1, "SoftDelete"}, std::pair{2, "MoveToDeletedItems"},
                                     std::pair{0, "HardDelete"}, std::pair{5, "HardDelete"}}) {
        soft.SetDeleteType(type);
        EXPECT_EQ(soft.GetDeleteTypeStr(), text);
    }
}

} // namespace
