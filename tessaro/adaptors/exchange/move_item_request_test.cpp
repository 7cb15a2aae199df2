/*
 * Compares whole request bodies, character by character, with the texts expected for moves and
 * copies. Fake mappers stand in for the items, so a test sets type, items and target on a request
 * and reads the body back. Besides the four element names, the tests cover a request without
 * items, a target set twice and a mapper whose entries are of mixed types.
 */
#include "tessaro/adaptors/exchange/move_item_request.h"

#include "tessaro/adaptors/exchange/test_support/fake_request_mapper.h"
#include "tessaro/adaptors/exchange/test_support/request_text_checks.h"

#include <gtest/gtest.h>

namespace {

// The messages namespace appears twice, as the default and under "m", because the outer elements
// are written without a prefix while the ids use "t".
const std::string MoveNamespaces = std::string(" xmlns=\"") + EwsMessagesNamespace + "\" xmlns:m=\"" +
                                   EwsMessagesNamespace + "\" xmlns:t=\"" + EwsTypesNamespace + "\"";

FakeMapperEntry MoveEntry(std::int32_t type, std::u16string id) {
    FakeMapperEntry entry;
    entry.type = type;
    // Value 2 comes out as the Id attribute. Value 3 is filled in as well, yet the expected bodies
    // have no trace of "ck", so a change that starts writing it makes these tests fail.
    entry.values = {{2, std::move(id)}, {3, u"ck"}};
    return entry;
}

TEST(MoveItemRequestTest, BodiesForMoveAndCopyOfItemsAndFolders) {
    FakeRequestMapper items({MoveEntry(EwsItemTypeMessage, u"AAMkAD1"), MoveEntry(EwsItemTypeContact, u"AAMkAD2")});
    FakeRequestMapper folders({MoveEntry(EwsItemTypeFolder, u"AQMkF1")});
    struct Case {
        bool deleteSource;
        bool folder;
        std::string expected;
    };
    const Case cases[] = {
        {true, false,
         "<MoveItem" + MoveNamespaces +
             "><ToFolderId><t:DistinguishedFolderId Id=\"inbox\"/></ToFolderId><ItemIds><t:ItemId Id=\"AAMkAD1\"/>"
             "<t:ItemId Id=\"AAMkAD2\"/></ItemIds></MoveItem>"},
        {false, false,
         "<CopyItem" + MoveNamespaces +
             "><ToFolderId><t:DistinguishedFolderId Id=\"inbox\"/></ToFolderId><ItemIds><t:ItemId Id=\"AAMkAD1\"/>"
             "<t:ItemId Id=\"AAMkAD2\"/></ItemIds></CopyItem>"},
        {true, true,
         "<MoveFolder" + MoveNamespaces +
             "><ToFolderId><t:DistinguishedFolderId Id=\"inbox\"/></ToFolderId><FolderIds><t:FolderId Id=\"AQMkF1\"/>"
             "</FolderIds></MoveFolder>"},
        {false, true,
         "<CopyFolder" + MoveNamespaces +
             "><ToFolderId><t:DistinguishedFolderId Id=\"inbox\"/></ToFolderId><FolderIds><t:FolderId Id=\"AQMkF1\"/>"
             "</FolderIds></CopyFolder>"},
    };
    for (const Case& c : cases) {
        // A new request for each case keeps the folder type of one case from reaching the next.
        // The mappers live outside the loop and are shared by the cases.
        CMoveItemRequest request;
        request.SetcDeleteSource(c.deleteSource);
        EXPECT_EQ(request.GetcDeleteSource(), c.deleteSource);
        request.SetToFolderID(CSpecialFolderId(DistinguishedFolderInbox));
        // For items the type stays at the constructor's AnyItemType, which is why both the message
        // and the contact show up in one list.
        if (c.folder)
            request.SetItemType(EwsItemTypeFolder);
        request.SetItems(c.folder ? &folders : &items);
        EXPECT_EQ(request.GetRequestXML(), c.expected);
        // The second call must give the same text: the body is built anew, not appended to, and
        // the ids are read again from the start of the mapper.
        EXPECT_EQ(request.GetRequestXML(), c.expected);
        std::string complaint;
        EXPECT_TRUE(XmllintAcceptsRequest(c.expected, &complaint)) << complaint;
    }
}

// The expected body has no ItemIds element at all, not an empty one, although Build opens and
// closes that tag regardless.
TEST(MoveItemRequestTest, WithoutItemsTheIdListLeavesNoTrace) {
    CMoveItemRequest request;
    request.SetToFolderID(CSpecialFolderId(DistinguishedFolderInbox));
    EXPECT_EQ(request.GetRequestXML(),
              "<MoveItem" + MoveNamespaces + "><ToFolderId><t:DistinguishedFolderId Id=\"inbox\"/></ToFolderId></MoveItem>");
}

TEST(MoveItemRequestTest, TheLastTargetFolderCounts) {
    FakeRequestMapper items({MoveEntry(EwsItemTypeMessage, u"i")});
    CMoveItemRequest request;
    request.SetItems(&items);
    request.SetToFolderID(CSpecialFolderId(DistinguishedFolderInbox));
    // The second call replaces the inbox, also across the two kinds of folder id. The quote inside
    // the id has to arrive as &quot;, or it would end the attribute early.
    request.SetToFolderID(CFolderId("AQMk\"x"));
    const std::string body = request.GetRequestXML();
    EXPECT_EQ(body, "<MoveItem" + MoveNamespaces +
                        "><ToFolderId><t:FolderId Id=\"AQMk&quot;x\"/></ToFolderId><ItemIds><t:ItemId Id=\"i\"/>"
                        "</ItemIds></MoveItem>");
    EXPECT_TRUE(XmllintAcceptsRequest(body));
}

TEST(MoveItemRequestTest, ItemsOfOtherTypesAreLeftOut) {
    FakeRequestMapper items({MoveEntry(EwsItemTypeMessage, u"m"), MoveEntry(EwsItemTypeTask, u"t")});
    CMoveItemRequest request;
    // With one type set, the list is filtered: the mapper holds a message "m" and a task "t", and
    // "t" alone is written. The element is still ItemIds, as a task is not a folder.
    request.SetItemType(EwsItemTypeTask);
    request.SetItems(&items);
    request.SetToFolderID(CSpecialFolderId(DistinguishedFolderTasks));
    EXPECT_EQ(request.GetRequestXML(), "<MoveItem" + MoveNamespaces +
                                           "><ToFolderId><t:DistinguishedFolderId Id=\"tasks\"/></ToFolderId>"
                                           "<ItemIds><t:ItemId Id=\"t\"/></ItemIds></MoveItem>");
}

} // namespace
