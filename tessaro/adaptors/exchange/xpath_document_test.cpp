/*
 * Checks the parsing of server answers, the selection of the element inside the SOAP body and the
 * classification of XPath results. The query tests vary one well-formed answer or feed texts that
 * are none, and expect an empty selection instead of a failed load. The document tests evaluate
 * several expressions on one small text, since each evaluation replaces the result before it, and
 * then check who deletes an attached document.
 */
#include "tessaro/adaptors/exchange/xpath_document.h"

#include <gtest/gtest.h>
#include <tinyxml.h>

namespace {

const std::string UpdateAnswer =
    "<?xml version=\"1.0\" encoding=\"utf-8\"?>"
    "<soap:Envelope xmlns:soap=\"http://schemas.xmlsoap.org/soap/envelope/\">"
    "<soap:Body><m:UpdateItemResponse xmlns:m=\"http://schemas.microsoft.com/exchange/services/2006/messages\">"
    "<m:ResponseMessages/></m:UpdateItemResponse></soap:Body></soap:Envelope>";

TEST(XPathDocumentTest, SelectsTheResponseElementInsideTheBody) {
    XPathQuery query;
    EXPECT_FALSE(query.IsLoaded());
    EXPECT_EQ(query.SelectFirstElement(SoapBodyElementPath), nullptr);
    ASSERT_TRUE(query.Load(UpdateAnswer));
    const TiXmlElement* body = query.SelectFirstElement(SoapBodyElementPath);
    ASSERT_NE(body, nullptr);
    EXPECT_EQ(body->ValueStr(), "m:UpdateItemResponse");
    EXPECT_EQ(query.GetBodyElementName(), "m:UpdateItemResponse");
}

TEST(XPathDocumentTest, AnyEnvelopePrefixIsFound) {
    // Later servers answer with "s:"; the envelope is matched by its namespace.
    for (const std::string prefix : {"s", "soapenv", "SOAP-ENV"}) {
        std::string answer = UpdateAnswer;
        // Replaces the first "soap:" left until none is found. This ends because no new prefix,
        // followed by its colon, contains "soap:" itself.
        for (std::size_t at; (at = answer.find("soap:")) != std::string::npos;)
            answer.replace(at, 5, prefix + ":");
        // In the declaration "soap" is followed by an equals sign, so the loop above leaves it
        // alone; 11 is the length of "xmlns:soap=".
        answer.replace(answer.find("xmlns:soap="), 11, "xmlns:" + prefix + "=");
        XPathQuery query;
        query.Load(answer);
        EXPECT_EQ(query.GetBodyElementName(), "m:UpdateItemResponse") << prefix;
    }
}

TEST(XPathDocumentTest, TextsThatAreNoAnswerSelectNothing) {
    // No input, no markup, no envelope, an envelope of another namespace, and an answer cut off in
    // its body. Loading succeeds for each; only the empty selection tells the caller.
    for (const char* text : {"", "not xml", "<a/>", "<soap:Envelope xmlns:soap=\"urn:other\"><soap:Body><x/>",
                             "<?xml version=\"1.0\"?><s:Envelope xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\">"
                             "<s:Body><m:X>"}) {
        XPathQuery query;
        EXPECT_TRUE(query.Load(text));
        EXPECT_TRUE(query.IsLoaded());
        EXPECT_EQ(query.SelectFirstElement(SoapBodyElementPath), nullptr) << text;
        EXPECT_EQ(query.GetBodyElementName(), "") << text;
    }
}

TEST(XPathDocumentTest, AnAnswerNestedBeyondTheBoundIsNotParsed) {
    std::string answer = "<soap:Envelope xmlns:soap=\"http://schemas.xmlsoap.org/soap/envelope/\"><soap:Body><a>";
    // TinyXML goes one call deeper for each nested element, so 50000 levels could use up the stack
    // if no bound stopped the parsing.
    for (int depth = 0; depth < 50000; ++depth)
        answer += "<t:Folder>";
    XPathQuery query;
    query.Load(answer);
    EXPECT_EQ(query.SelectFirstElement(SoapBodyElementPath), nullptr);
}

TEST(XPathDocumentTest, ResultsAreClassified) {
    XPathDocument document("<a x=\"1\" y=\"2\"><b>t</b><b/><c/></a>");
    struct Case {
        const char* expression;
        XPathResultKind kind;
        // What GetResultCount gives, not the expression's value: count(/a/b) has the value 2 but
        // is one result.
        int count;
    };
    const Case cases[] = {
        {"/a/b", XPathElements, 2},   {"/a/c", XPathElement, 1},     {"/a/@x", XPathAttribute, 1},
        {"/a/@*", XPathAttributes, 2}, {"/a/d", XPathEmptySet, 0},   {"count(/a/b)", XPathInteger, 1},
        {"not a path", XPathNone, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(document.Evaluate(c.expression), c.kind) << c.expression;
        EXPECT_EQ(document.GetResultCount(), c.count) << c.expression;
    }
    EXPECT_EQ(document.Evaluate("count(/a/*)"), XPathInteger);
    EXPECT_EQ(document.GetResultText(0), "3");
}

TEST(XPathDocumentTest, MixedSetsAndNodeTexts) {
    XPathDocument document("<a k=\"v\"><b>one<i>no</i>two</b></a>");
    // An element and an attribute in one set: the evaluator has no union,
    // so the set is built from the descendant step and an attribute step.
    EXPECT_EQ(document.Evaluate("/a/@k"), XPathAttribute);
    EXPECT_EQ(document.GetNodeName(0), "k");
    EXPECT_EQ(document.GetResultText(0), "v");
    EXPECT_EQ(document.GetResultTextW(0), u"v");
    // The index is valid, but an attribute has no element to give.
    EXPECT_EQ(document.GetElement(0), nullptr);
    EXPECT_EQ(document.GetNodeName(1), "");
    EXPECT_EQ(document.GetResultText(1), "");
    EXPECT_EQ(document.Evaluate("/a/b"), XPathElement);
    // Only the element's own text counts: "one" and "two" are joined, and the "no" of the nested
    // element is left out.
    EXPECT_EQ(document.GetResultText(0), "onetwo");
    EXPECT_EQ(document.GetNodeName(0), "b");
    EXPECT_NE(document.GetElement(0), nullptr);
    document.ClearResult();
    EXPECT_EQ(document.GetResultCount(), 0);
    EXPECT_EQ(document.GetElement(0), nullptr);
}

TEST(XPathDocumentTest, AttachedDocumentsStayWithTheirOwner) {
    TiXmlDocument borrowed;
    borrowed.Parse("<a><b/></a>");
    {
        XPathDocument document;
        // Without a document the answer is XPathNone, not the XPathEmptySet of a path that finds
        // nothing.
        EXPECT_EQ(document.Evaluate("/a"), XPathNone);
        document.Attach(&borrowed, false);
        EXPECT_EQ(document.Evaluate("/a/b"), XPathElement);
    }
    // Still readable after the XPathDocument is gone: with owned false its destructor must not
    // delete this local object.
    EXPECT_NE(borrowed.RootElement(), nullptr);
    XPathDocument owner;
    // Made with new and not deleted here, because owner's destructor does that.
    auto* owned = new TiXmlDocument;
    owned->Parse("<a/>");
    owner.Attach(owned, true);
    EXPECT_EQ(owner.Evaluate("/a"), XPathElement);
}

} // namespace
