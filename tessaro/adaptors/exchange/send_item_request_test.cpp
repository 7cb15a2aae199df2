/*
 * Compares complete SendItem bodies, character by character, for two messages, for a request
 * without items and for one whose type filter leaves the message out.
 */
#include "tessaro/adaptors/exchange/send_item_request.h"

#include "tessaro/adaptors/exchange/test_support/fake_request_mapper.h"
#include "tessaro/adaptors/exchange/test_support/request_text_checks.h"

#include <gtest/gtest.h>

namespace {

const std::string SendNamespaces = std::string(" xmlns=\"") + EwsMessagesNamespace + "\" xmlns:m=\"" +
                                   EwsMessagesNamespace + "\" xmlns:t=\"" + EwsTypesNamespace + "\"";

// Value 2 of an entry comes out as the Id and value 3 as the ChangeKey. An empty change key is
// still written, as ChangeKey="".
FakeMapperEntry SentMail(std::u16string id, std::u16string changeKey) {
    FakeMapperEntry entry;
    entry.type = EwsItemTypeMessage;
    entry.values = {{2, std::move(id)}, {3, std::move(changeKey)}};
    return entry;
}

TEST(SendItemRequestTest, SendsEveryItemAndSavesToSentItems) {
    FakeRequestMapper items({SentMail(u"AAMk1", u"CQAA1"), SentMail(u"AAMk2", u"")});
    // The round with true leaves the setter alone, so it also proves that saving is the default.
    for (const bool save : {true, false}) {
        CSendItemRequest request;
        if (!save)
            request.SetcSaveItemToFolder(false);
        request.SetItems(&items);
        const std::string expected =
            std::string("<SendItem SaveItemToFolder=\"") + (save ? "true" : "false") + "\"" + SendNamespaces +
            "><ItemIds><t:ItemId Id=\"AAMk1\" ChangeKey=\"CQAA1\"/><t:ItemId Id=\"AAMk2\" ChangeKey=\"\"/></ItemIds>"
            "<SavedItemFolderId><t:DistinguishedFolderId Id=\"sentitems\"><t:Mailbox/></t:DistinguishedFolderId>"
            "</SavedItemFolderId></SendItem>";
        EXPECT_EQ(request.GetRequestXML(), expected);
        std::string complaint;
        // The expected text is what xmllint checks; it speaks for the request because the
        // comparison above demands that both are equal.
        EXPECT_TRUE(XmllintAcceptsRequest(expected, &complaint)) << complaint;
    }
}

TEST(SendItemRequestTest, WithoutItemsTheBodyIsEmpty) {
    CSendItemRequest request;
    EXPECT_EQ(request.GetRequestXML(), "");
    EXPECT_EQ(request.GetcSaveItemToFolderStr(), "true");
}

TEST(SendItemRequestTest, ItemsFilteredOutLeaveNoIdList) {
    // A task filter meets a message here, so the mapper has an entry but the body gets none.
    FakeRequestMapper items({SentMail(u"AAMk1", u"CQAA1")});
    CSendItemRequest request;
    request.SetItemType(EwsItemTypeTask);
    request.SetItems(&items);
    EXPECT_EQ(request.GetRequestXML(),
              "<SendItem SaveItemToFolder=\"true\"" + SendNamespaces +
                  "><SavedItemFolderId><t:DistinguishedFolderId Id=\"sentitems\"><t:Mailbox/>"
                  "</t:DistinguishedFolderId></SavedItemFolderId></SendItem>");
}

} // namespace
