/*
 * Checks the text of CGetCustomPropRequest for items and folders, and the way its response turns
 * answers into generic trees or error codes. CustomAnswer wraps hand-written response messages in
 * an HTTP head and a SOAP envelope; the result is set on the response and parsed with
 * CCustomItemResponseMapper, whose trees land in a list owned by the test.
 */
#include "tessaro/adaptors/exchange/custom_prop_request.h"

#include "tessaro/adaptors/exchange/custom_item_response_mapper.h"
#include "tessaro/adaptors/exchange/item_response.h"
#include "tessaro/adaptors/exchange/request_mapper.h"
#include "tessaro/adaptors/exchange/test_support/request_text_checks.h"

#include <gtest/gtest.h>

namespace {

// Starts with a space, as it follows the operation name directly.
const std::string CustomNamespaces = std::string(" xmlns=\"") + EwsMessagesNamespace +
                                     "\" xmlns:m=\"" + EwsMessagesNamespace + "\" xmlns:t=\"" +
                                     EwsTypesNamespace + "\"";

// The envelope prefix is a parameter because servers may choose any. GetItemResponse itself has no
// prefix and gets its namespace from the default declaration, while its children use m.
std::string CustomAnswer(const std::string& prefix, const std::string& messages) {
    return "HTTP/1.1 200 OK\r\n\r\n<?xml version=\"1.0\" encoding=\"utf-8\"?><" + prefix +
           ":Envelope xmlns:" + prefix + "=\"http://schemas.xmlsoap.org/soap/envelope/\"><" + prefix +
           ":Body><GetItemResponse xmlns:m=\"" + EwsMessagesNamespace + "\" xmlns:t=\"" +
           EwsTypesNamespace + "\" xmlns=\"" + EwsMessagesNamespace + "\"><m:ResponseMessages>" +
           messages + "</m:ResponseMessages></GetItemResponse></" + prefix + ":Body></" + prefix +
           ":Envelope>";
}

// Holds two Value leaves under one property on purpose, so that the tree shows which one is kept.
const std::string SearchKeyMessage =
    "<m:GetItemResponseMessage ResponseClass=\"Success\"><m:ResponseCode>NoError</m:ResponseCode>"
    "<m:Items><t:Message><t:ItemId Id=\"AAMk1\" ChangeKey=\"CQA1\"/><t:ExtendedProperty>"
    "<t:ExtendedFieldURI PropertyTag=\"0x300b\" PropertyType=\"Binary\"/>"
    "<t:Value>first</t:Value><t:Value>qrs=</t:Value></t:ExtendedProperty></t:Message></m:Items>"
    "</m:GetItemResponseMessage>";

// Uses one request for all three texts, which shows that paths and ids survive a build and go away
// only with Reset.
TEST(GetCustomPropRequest, ItemAndFolderForms) {
    CExtendedFieldURI searchKey;
    searchKey.SetPropertyTag("0x300B");
    searchKey.SetPropertyType(PropertyTypeBinary);
    CGetCustomPropRequest request;
    request.AddProperty(&searchKey);
    request.AddProperty(nullptr);
    request.AddId("AAMk1");
    // The quote in this id has to come out as an entity, or it would end the Id attribute early.
    request.AddId("AAMk\"2");
    // Any type other than the folder type gives the item form, even a negative one.
    request.SetItemType(-1);
    const std::string items = request.GetRequestXML();
    EXPECT_EQ(items, "<GetItem" + CustomNamespaces +
                         "><ItemShape><t:BaseShape>IdOnly</t:BaseShape><t:AdditionalProperties>"
                         "<t:ExtendedFieldURI PropertyTag=\"0x300B\" PropertyType=\"Binary\"/>"
                         "</t:AdditionalProperties></ItemShape><ItemIds><t:ItemId Id=\"AAMk1\"/>"
                         "<t:ItemId Id=\"AAMk&quot;2\"/></ItemIds></GetItem>");
    std::string complaint;
    EXPECT_TRUE(XmllintAcceptsRequest(items, &complaint)) << complaint;

    request.SetItemType(EwsItemTypeFolder);
    EXPECT_EQ(request.GetRequestXML(),
              "<GetFolder" + CustomNamespaces +
                  "><FolderShape><t:BaseShape>IdOnly</t:BaseShape><t:AdditionalProperties>"
                  "<t:ExtendedFieldURI PropertyTag=\"0x300B\" PropertyType=\"Binary\"/>"
                  "</t:AdditionalProperties></FolderShape><FolderIds><t:FolderId Id=\"AAMk1\"/>"
                  "<t:FolderId Id=\"AAMk&quot;2\"/></FolderIds></GetFolder>");

    // The type survives Reset, so the form is still GetFolder. With no paths and no ids,
    // AdditionalProperties and FolderIds are expected to be absent, not written as empty elements.
    request.Reset();
    EXPECT_EQ(request.GetRequestXML(), "<GetFolder" + CustomNamespaces +
                                           "><FolderShape><t:BaseShape>IdOnly</t:BaseShape>"
                                           "</FolderShape></GetFolder>");
}

TEST(GetCustomPropRequest, AnswersBecomeGenericTreesWhateverTheEnvelopePrefix) {
    for (const std::string prefix : {"soap", "s"}) {
        CGetCustomPropRequest request;
        std::string answer = CustomAnswer(prefix, SearchKeyMessage);
        request.GetResponse()->SetResponseXML(answer);
        CAutoFreeList<CCustomItem*> trees;
        CCustomItemResponseMapper mapper(&trees);
        ASSERT_TRUE(request.GetResponse()->ParseResponse(&mapper)) << prefix;
        ASSERT_EQ(trees.size(), 1U);
        CCustomItem* message = trees.front();
        EXPECT_EQ(message->GetPropertyValue("@"), "Message");
        // ItemId becomes a child because it has attributes, and ExtendedProperty because it has
        // nested elements.
        ASSERT_EQ(message->GetChildCount(), 2);
        EXPECT_EQ(message->GetChild(0)->GetPropertyValue("@"), "ItemId");
        EXPECT_EQ(message->GetChild(0)->GetPropertyValue("ChangeKey"), "CQA1");
        CCustomItem* property = message->GetChild(1);
        EXPECT_EQ(property->GetPropertyValue("@"), "ExtendedProperty");
        EXPECT_EQ(property->GetPropertyValue("Value"), "qrs=") << "a later leaf replaces the earlier";
        // Only ExtendedFieldURI counts as a child here, since it carries attributes; both Value
        // elements are bare leaves and became one property.
        ASSERT_EQ(property->GetChildCount(), 1);
        EXPECT_EQ(property->GetChild(0)->GetPropertyValue("PropertyTag"), "0x300b");
    }
}

// Runs one response object and one mapper through several answers in a row, so each parse must
// also be free of the state left by the one before.
TEST(GetCustomPropRequest, FailuresOfTheAnswer) {
    CGetCustomPropRequest request;
    std::string empty = CustomAnswer("soap",
                                     "<m:GetItemResponseMessage ResponseClass=\"Success\">"
                                     "<m:ResponseCode>NoError</m:ResponseCode><m:Items/>"
                                     "</m:GetItemResponseMessage>");
    request.GetResponse()->SetResponseXML(empty);
    CAutoFreeList<CCustomItem*> trees;
    CCustomItemResponseMapper mapper(&trees);
    // Success depends on the response message, not on items: an empty Items element gives true and
    // no trees.
    EXPECT_TRUE(request.GetResponse()->ParseResponse(&mapper));
    EXPECT_TRUE(trees.empty());

    std::string failing = CustomAnswer("soap",
                                       "<m:GetItemResponseMessage ResponseClass=\"Error\">"
                                       "<m:MessageText>Not found</m:MessageText>"
                                       "<m:ResponseCode>ErrorItemNotFound</m:ResponseCode>"
                                       "<m:DescriptiveLinkKey>0</m:DescriptiveLinkKey><m:Items/>"
                                       "</m:GetItemResponseMessage>");
    request.GetResponse()->SetResponseXML(failing);
    EXPECT_FALSE(request.GetResponse()->ParseResponse(&mapper));
    // The code is a hash of the reported error, so the test requires only that it is not zero.
    EXPECT_NE(request.GetResponse()->GetExecutionError(), 0);

    // An envelope with an empty Body has no response element at all, which is reported by the
    // fixed code. This text also comes without an HTTP head.
    std::string bodyless = "<?xml version=\"1.0\"?><soap:Envelope xmlns:soap=\""
                           "http://schemas.xmlsoap.org/soap/envelope/\"><soap:Body/></soap:Envelope>";
    request.GetResponse()->SetResponseXML(bodyless);
    EXPECT_FALSE(request.GetResponse()->ParseResponse(&mapper));
    EXPECT_EQ(request.GetResponse()->GetExecutionError(), NoResponseElementError);

    // Read by the same bounded stream as every answer: a header of any size
    // is never built, and distinct names without end are refused.
    std::string header;
    // Produces 5000 different element names, h0 to h4999; repeating one name would not test the
    // limit on distinct names.
    for (int i = 0; i < 5000; ++i)
        header += "<h" + std::to_string(i) + "/>";
    // These are the same messages that parsed successfully at the start of this test, so the
    // refusal can come only from the added header.
    std::string named = CustomAnswer("soap", "<m:GetItemResponseMessage ResponseClass=\"Success\">"
                                             "<m:ResponseCode>NoError</m:ResponseCode><m:Items/>"
                                             "</m:GetItemResponseMessage>");
    // SOAP places the Header before the Body, so the reader meets all the names before it reaches
    // the response.
    named.insert(named.find("<soap:Body>"), "<soap:Header>" + header + "</soap:Header>");
    request.GetResponse()->SetResponseXML(named);
    EXPECT_FALSE(request.GetResponse()->ParseResponse(&mapper));
    EXPECT_EQ(request.GetResponse()->GetExecutionError(), NoResponseElementError);
}

} // namespace
