/*
 * Checks how an answer is trimmed, stored, announced and reset, and how a request declares its
 * namespaces. Two minimal subclasses fill in the pure virtual methods so that the base behaviour
 * can run. The tests read the text and the flag separately, since the flag can change while the
 * text stays. One test stores from a second thread and waits on the flag alone.
 */
#include "tessaro/adaptors/exchange/item_request.h"
#include "tessaro/adaptors/exchange/web_request.h"
#include "tessaro/adaptors/exchange/web_response.h"
#include "tessaro/adaptors/exchange/xml_writer.h"

#include <gtest/gtest.h>

#include <thread>

namespace {

class PlainResponse : public IWebResponse {
public:
    // Leaves the text unread, so the tests can still fetch it after storing.
    bool ParseResponse(IResponseMapper*) override { return true; }
};

class PlainRequest : public CItemRequest {
public:
    PlainRequest() : CItemRequest(AnyItemType) {}
    const std::string& GetRequestXML() override { return requestXml_; }
};

TEST(WebResponseTest, StoredTextStartsAtTheDeclaration) {
    struct Case {
        const char* received;
        const char* stored;
    };
    // Junk before the declaration goes, a text without one is kept whole, and an empty text still
    // counts as an answer.
    const Case cases[] = {
        {"HTTP junk<?xml version=\"1.0\"?><a/>", "<?xml version=\"1.0\"?><a/>"},
        {"<a/>", "<a/>"},
        {"", ""},
    };
    for (const Case& c : cases) {
        PlainResponse response;
        EXPECT_FALSE(response.HasResponse());
        std::string text = c.received;
        EXPECT_TRUE(response.SetResponseXML(text));
        EXPECT_EQ(text, c.stored);
        EXPECT_EQ(response.GetResponseXML(), c.stored);
        EXPECT_TRUE(response.HasResponse());
    }
}

// The transport's blocks may end inside the declaration.
TEST(WebResponseTest, CollectedTextStartsAtTheDeclarationWhereverTheBlocksEnd) {
    const std::string answer = "<?xml version=\"1.0\"?><a/>";
    for (std::size_t intoNext = 0; intoNext <= 5; ++intoNext) {
        AnswerText text;
        // Stops 5 - intoNext bytes short of BlockBytes: at 2 there is room for "<?x", and "ml"
        // lies past the boundary.
        text.Append(std::string(AnswerText::BlockBytes - 5 + intoNext, 'j'));
        text.Append(answer);
        PlainResponse response;
        EXPECT_TRUE(response.SetResponseXML(std::move(text)));
        EXPECT_EQ(response.GetResponseXML(), answer) << intoNext;
    }
}

TEST(WebResponseTest, ResetKeepsTheText) {
    PlainResponse response;
    std::string text = "<a/>";
    response.SetResponseXML(text);
    EXPECT_TRUE(response.Reset());
    EXPECT_FALSE(response.HasResponse());
    EXPECT_EQ(response.GetResponseXML(), "<a/>");
    response.SetHasResponse(true);
    EXPECT_TRUE(response.HasResponse());
}

TEST(WebResponseTest, AnAnswerStoredByAnotherThreadIsSeenWhole) {
    PlainRequest request;
    const std::string answer(100000, 'x');
    std::thread worker([&] {
        std::string text = answer;
        request.GetResponse()->SetResponseXML(text);
    });
    while (!request.HasResponse())
        std::this_thread::yield();
    // Compared before the join, so that only the flag vouches for the text being complete.
    EXPECT_EQ(request.GetResponse()->GetResponseXML(), answer);
    worker.join();
    request.SetExecutionError(0x10001);
    request.Reset();
    EXPECT_EQ(request.GetExecutionError(), 0);
    EXPECT_FALSE(request.HasResponse());
}

TEST(WebResponseTest, NamespacesInTheirTwoOrders) {
    PlainRequest request;
    const std::string m = EwsMessagesNamespace;
    const std::string t = EwsTypesNamespace;
    EXPECT_EQ(request.GetNamespaces(), "xmlns=\"" + m + "\" xmlns:t=\"" + t + "\" xmlns:m=\"" + m + "\"");
    XmlWriter writer;
    writer.OpenTag("Op");
    request.AddNamespaces(writer);
    // Only attributes were written, so GetXml closes the element as "/>".
    EXPECT_EQ(writer.GetXml(), "<Op xmlns=\"" + m + "\" xmlns:m=\"" + m + "\" xmlns:t=\"" + t + "\"/>");
}

} // namespace
