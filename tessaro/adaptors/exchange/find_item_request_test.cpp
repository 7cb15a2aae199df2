/*
 * Pins the XML that CFindItemRequest writes for folder and item listings. Tests set up a request
 * with a type, folders, filters and perhaps a page, then compare the result. Typical requests are
 * compared in full through ExpectFindText, which also runs xmllint; edge cases only search for the
 * fragment that matters. The shared constants hold the parts that several expected texts have in
 * common.
 */
#include "tessaro/adaptors/exchange/find_item_request.h"

#include "tessaro/adaptors/exchange/test_support/request_text_checks.h"

#include <gtest/gtest.h>

namespace {

// Unlike hand-written requests, the writer's output binds the messages namespace twice, as the
// default and as m:, because the restriction and page view are written with that prefix.
const std::string FindNamespaces = std::string(" xmlns=\"") + EwsMessagesNamespace +
                                   "\" xmlns:m=\"" + EwsMessagesNamespace + "\" xmlns:t=\"" +
                                   EwsTypesNamespace + "\"";

// These come first in the additional properties of folder and item listings alike; the fields that
// depend on the item type follow them. Order and spelling count, since whole texts are compared.
const std::string FindStandardProperties =
    "<t:ExtendedFieldURI PropertyTag=\"0xfff\" PropertyType=\"Binary\"/>"
    "<t:ExtendedFieldURI PropertyTag=\"0xe09\" PropertyType=\"Binary\"/>"
    "<t:ExtendedFieldURI PropertyTag=\"0x3008\" PropertyType=\"SystemTime\"/>"
    "<t:ExtendedFieldURI PropertyTag=\"0xe08\" PropertyType=\"Integer\"/>"
    "<t:ExtendedFieldURI PropertyTag=\"0x1000\" PropertyType=\"String\"/>"
    "<t:ExtendedFieldURI PropertyTag=\"0x1013\" PropertyType=\"Binary\"/>"
    "<t:ExtendedFieldURI PropertyTag=\"0xc1a\" PropertyType=\"String\"/>"
    "<t:ExtendedFieldURI PropertyTag=\"0xc1f\" PropertyType=\"String\"/>";

// A deep folder listing's shape, as the data source asks for it.
const std::string DeepFolderShape = " Traversal=\"Deep\"><FolderShape><t:BaseShape>IdOnly</t:BaseShape>"
                                    "<t:AdditionalProperties>" + FindStandardProperties +
                                    "<t:FieldURI FieldURI=\"folder:ParentFolderId\"/>"
                                    "<t:FieldURI FieldURI=\"folder:FolderClass\"/></t:AdditionalProperties>"
                                    "</FolderShape>";

// Mode 1 is written as Prefixed and comparison 2 as IgnoreCase, so "IPM.Note" is sent as a prefix
// to be matched without regard to case.
CContainFilter ClassPrefix(const std::string& path, const std::string& constant) {
    CContainFilter filter;
    filter.SetContainmentMode(1);
    filter.ContainmentComparison(2);
    filter.SetURI(path, 0);
    filter.SetConstant(constant);
    return filter;
}

// The exact comparison comes first. xmllint is then given the expected text, which is the
// request's own text whenever that comparison holds, so a mistake in the expectation shows up too.
void ExpectFindText(CFindItemRequest& request, const std::string& expected) {
    EXPECT_EQ(request.GetRequestXML(), expected);
    std::string complaint;
    EXPECT_TRUE(XmllintAcceptsRequest(expected, &complaint)) << complaint;
}

TEST(FindItemRequest, FoldersByEntryIdBelowTheRoot) {
    CFindItemRequest request;
    request.SetItemType(EwsItemTypeFolder);
    request.SetTraversalLevel(1);
    request.AddFolderID(CSpecialFolderId(DistinguishedFolderRoot));
    CExtendedFieldURI entryId;
    // The filter's tag is written as set here, "0x0FFF", while the standard property list spells
    // the same tag "0xfff". The expected text needs both forms.
    entryId.SetPropertyTag("0x0FFF");
    entryId.SetPropertyType(PropertyTypeBinary);
    CFiledConstant constant("AAAAAB+2Xw==");
    CPairFilter pair;
    // Condition 0 becomes IsEqualTo. The constant is wrapped in FieldURIOrConstant, whereas the
    // first operand stands directly inside the comparison.
    pair.SetFilterCondition(0);
    pair.SetFirstOperand(entryId);
    pair.SetSecondOperand(constant);
    request.AddFilter(pair);
    ExpectFindText(request,
                   "<FindFolder" + FindNamespaces + DeepFolderShape + "<m:Restriction><t:IsEqualTo>"
                       "<t:ExtendedFieldURI PropertyTag=\"0x0FFF\" PropertyType=\"Binary\"/>"
                       "<t:FieldURIOrConstant><t:Constant Value=\"AAAAAB+2Xw==\"/></t:FieldURIOrConstant>"
                       "</t:IsEqualTo></m:Restriction><ParentFolderIds>"
                       "<t:DistinguishedFolderId Id=\"root\"/></ParentFolderIds></FindFolder>");
}

// A long folder listing is paged like an item listing, with the folder view
// in its place right after the shape.
TEST(FindItemRequest, AFolderListingIsPagedWithTheFolderView) {
    CFindItemRequest request;
    request.SetItemType(EwsItemTypeFolder);
    request.SetTraversalLevel(1);
    request.AddFolderID(CSpecialFolderId(DistinguishedFolderRoot));
    // The first number is the page size and the second the offset: up to 1000 folders from
    // position 2000. No filter is set, so ParentFolderIds follows the view directly.
    request.SetIndexedPage(1000, 2000);
    ExpectFindText(request,
                   "<FindFolder" + FindNamespaces + DeepFolderShape + "<m:IndexedPageFolderView MaxEntriesReturned=\"1000\" Offset=\"2000\" "
                       "BasePoint=\"Beginning\"/><ParentFolderIds>"
                       "<t:DistinguishedFolderId Id=\"root\"/></ParentFolderIds></FindFolder>");
}

TEST(FindItemRequest, MessagesOfTheClassesAskedForInAnOr) {
    CFindItemRequest request;
    request.SetItemType(EwsItemTypeMessage);
    request.SetDetailLevel(0);
    // The id contains a quote, angle brackets and an ampersand to check that they are escaped in
    // the attribute.
    request.AddFolderID(CFolderId("AAMk\"<id>&"));
    request.SetFilterType(1);
    CContainFilter note = ClassPrefix("item:ItemClass", "IPM.Note");
    request.AddFilter(note);
    // Changes the caller's filter after it was added. The expected text still has IPM.Note, which
    // proves that the request keeps its own copy.
    note.SetConstant("changed after adding");
    CContainFilter post = ClassPrefix("item:ItemClass", "IPM.Post");
    request.AddFilter(post);
    CContainFilter schedule = ClassPrefix("item:ItemClass", "IPM.Schedule");
    request.AddFilter(schedule);
    ExpectFindText(
        request,
        "<FindItem" + FindNamespaces +
            " Traversal=\"Shallow\"><ItemShape><t:BaseShape>IdOnly</t:BaseShape>"
            "<t:AdditionalProperties>" + FindStandardProperties +
            "<t:FieldURI FieldURI=\"item:ParentFolderId\"/><t:FieldURI FieldURI=\"item:Size\"/>"
            "<t:FieldURI FieldURI=\"message:InternetMessageId\"/><t:FieldURI FieldURI=\"item:IsDraft\"/>"
            "<t:FieldURI FieldURI=\"item:ItemClass\"/></t:AdditionalProperties></ItemShape>"
            "<m:Restriction><t:Or>"
            "<t:Contains ContainmentMode=\"Prefixed\" ContainmentComparison=\"IgnoreCase\">"
            "<t:FieldURI FieldURI=\"item:ItemClass\"/><t:Constant Value=\"IPM.Note\"/></t:Contains>"
            "<t:Contains ContainmentMode=\"Prefixed\" ContainmentComparison=\"IgnoreCase\">"
            "<t:FieldURI FieldURI=\"item:ItemClass\"/><t:Constant Value=\"IPM.Post\"/></t:Contains>"
            "<t:Contains ContainmentMode=\"Prefixed\" ContainmentComparison=\"IgnoreCase\">"
            "<t:FieldURI FieldURI=\"item:ItemClass\"/><t:Constant Value=\"IPM.Schedule\"/></t:Contains>"
            "</t:Or></m:Restriction><ParentFolderIds>"
            "<t:FolderId Id=\"AAMk&quot;&lt;id&gt;&amp;\"/></ParentFolderIds></FindItem>");
}

TEST(FindItemRequest, RestrictionEdgesAndTraversalTexts) {
    CFindItemRequest request;
    request.SetItemType(EwsItemTypeContact);
    request.AddFolderID(CSpecialFolderId(DistinguishedFolderContacts));
    EXPECT_EQ(request.GetRequestXML().find("Restriction"), std::string::npos) << "no filter, no restriction";

    // No containment mode or comparison is set, so the text has FullString and no comparison
    // attribute.
    CContainFilter plain;
    plain.SetURI("item:Subject", 0);
    plain.SetConstant("x");
    // Type 2 would join filters with And, but a single filter has nothing to be joined to and is
    // written without a wrapper.
    request.SetFilterType(2);
    request.AddFilter(plain);
    EXPECT_NE(request.GetRequestXML().find(
                  "<m:Restriction><t:Contains ContainmentMode=\"FullString\">"
                  "<t:FieldURI FieldURI=\"item:Subject\"/><t:Constant Value=\"x\"/></t:Contains>"
                  "</m:Restriction>"),
              std::string::npos)
        << "one filter stands alone, whatever the type";

    // Type 0 names neither Or nor And, so two filters are written side by side in the restriction.
    // The searched text stops just after the second one begins, which is enough to show that no
    // joining element surrounds them.
    request.ClearFilters();
    request.SetFilterType(0);
    request.AddFilter(plain);
    request.AddFilter(plain);
    EXPECT_NE(request.GetRequestXML().find("<m:Restriction><t:Contains ContainmentMode=\"FullString\">"
                                           "<t:FieldURI FieldURI=\"item:Subject\"/><t:Constant Value=\"x\"/>"
                                           "</t:Contains><t:Contains"),
              std::string::npos);

    struct Traversal {
        int level;
        const char* text;
    };
    // Level 7 has no meaning of its own and must fall back to Shallow. The same request is reused,
    // which also shows that its text is built again on each call.
    for (const Traversal& traversal : {Traversal{0, "Shallow"}, Traversal{1, "Deep"},
                                       Traversal{2, "SoftDeleted"}, Traversal{7, "Shallow"}}) {
        request.SetTraversalLevel(traversal.level);
        EXPECT_NE(request.GetRequestXML().find(std::string("Traversal=\"") + traversal.text + "\""),
                  std::string::npos);
    }
}

TEST(FindItemRequest, PairWithoutSecondOperandAndUnknownCondition) {
    CFieldURI subject("item:Subject");
    CPairFilter pair;
    // Condition 5 is IsLessThan. Without a second operand the FieldURIOrConstant element is left
    // out and the comparison holds the field alone.
    pair.SetFilterCondition(5);
    pair.SetFirstOperand(subject);
    CFindItemRequest request;
    request.AddFilter(pair);
    EXPECT_NE(request.GetRequestXML().find("<m:Restriction><t:IsLessThan>"
                                           "<t:FieldURI FieldURI=\"item:Subject\"/></t:IsLessThan>"
                                           "</m:Restriction>"),
              std::string::npos);
    // Changing the pair does not reach the copy inside the request, so it has to be added again.
    // Clearing first keeps the earlier filter from standing beside it.
    pair.SetFilterCondition(4);
    request.ClearFilters();
    request.AddFilter(pair);
    EXPECT_NE(request.GetRequestXML().find("<t:IsLessThanOrEqualTo>"), std::string::npos);
    // Condition 9 has no comparison element, so the operand is written directly inside the
    // restriction.
    pair.SetFilterCondition(9);
    request.ClearFilters();
    request.AddFilter(pair);
    EXPECT_NE(request.GetRequestXML().find("<m:Restriction><t:FieldURI FieldURI=\"item:Subject\"/>"
                                           "</m:Restriction>"),
              std::string::npos);
}

} // namespace
