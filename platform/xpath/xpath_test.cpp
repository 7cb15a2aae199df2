/*
 * Runs the path evaluator, the namespace lookup and the bounded parse over small texts written in
 * place. The evaluator tests parse a text straight into a TinyXML tree, pass its root to the
 * evaluator and check the type, nodes or count that come back. Result nodes are pointers into that
 * tree, so the parsed text has to stay alive while they are checked. The later tests go through
 * the depth measure and the bounded parse instead, where both the returned flag and the state of
 * the document matter.
 */
#include "platform/xpath/xpath.h"

#include <gtest/gtest.h>
#include <tinyxml.h>

#include <string>

namespace {

using platform::xpath::Evaluate;
using platform::xpath::NamespaceBindings;
using platform::xpath::ResultType;

constexpr const char* SoapNamespace = "http://schemas.xmlsoap.org/soap/envelope/";

// Owns the tree that the results point into. The outcome of the parse is not checked here and no
// limits apply, so it suits only short, known texts.
struct ParsedText {
    explicit ParsedText(const std::string& text) { document.Parse(text.c_str()); }
    const TiXmlElement* Root() const { return document.RootElement(); }
    TiXmlDocument document;
};

std::string Envelope(const std::string& prefix) {
    const std::string p = prefix.empty() ? "" : prefix + ":";
    const std::string declaration = prefix.empty() ? "xmlns" : "xmlns:" + prefix;
    return "<?xml version=\"1.0\"?><" + p + "Envelope " + declaration + "=\"" + SoapNamespace + "\"><" + p +
           "Header/><" + p + "Body><m:GetItemResponse xmlns:m=\"M\"><m:ResponseMessages/></m:GetItemResponse>"
           "<second/></" + p + "Body></" + p + "Envelope>";
}

TEST(XPathTest, BodyIsFoundByNamespaceWhateverThePrefix) {
    // The key is the prefix used in the expression; the document's own prefix takes no part in the
    // match.
    const NamespaceBindings soap{{"soap", SoapNamespace}};
    for (const char* prefix : {"soap", "s", "env", ""}) {
        ParsedText answer(Envelope(prefix));
        const auto result = Evaluate(answer.Root(), "/soap:Envelope/soap:Body/*", soap);
        ASSERT_EQ(result.type, ResultType::NodeSet) << prefix;
        // An assertion rather than an expectation, because the next lines index the first two
        // nodes.
        ASSERT_EQ(result.nodes.size(), 2u) << prefix;
        EXPECT_EQ(result.nodes[0].Name(), "m:GetItemResponse") << prefix;
        EXPECT_EQ(result.nodes[1].Name(), "second") << prefix;
    }
}

TEST(XPathTest, UnboundPrefixesMatchAsWritten) {
    ParsedText soap(Envelope("soap"));
    EXPECT_EQ(Evaluate(soap.Root(), "/soap:Envelope/soap:Body/*").nodes.size(), 2u);
    ParsedText s(Envelope("s"));
    // Without bindings "soap:Envelope" is compared with "s:Envelope" as text. The path itself is
    // valid, so the answer is an empty node set and not Invalid.
    const auto result = Evaluate(s.Root(), "/soap:Envelope/soap:Body/*");
    EXPECT_EQ(result.type, ResultType::NodeSet);
    EXPECT_TRUE(result.nodes.empty());
}

TEST(XPathTest, ABoundPrefixDoesNotMatchAnotherNamespace) {
    // Prefix and local names are spelled exactly as in the expression and only the URI differs, so
    // a match by spelling would wrongly find <a/>.
    ParsedText answer("<soap:Envelope xmlns:soap=\"urn:other\"><soap:Body><a/></soap:Body></soap:Envelope>");
    const auto result =
        Evaluate(answer.Root(), "/soap:Envelope/soap:Body/*", NamespaceBindings{{"soap", SoapNamespace}});
    EXPECT_TRUE(result.nodes.empty());
}

TEST(XPathTest, AttributesWildcardsCountAndDescendants) {
    // The prefix p is left undeclared on purpose: TinyXML keeps "p:d" as a plain name, and
    // "/a/p:*" matches it as written. The third b sits inside p:d, so "//b" gives 3 while "/a/b"
    // gives 2.
    ParsedText document("<a x=\"1\" y=\"2\"><b k=\"v\">t1<c/>t2</b><b/><p:d><b/></p:d></a>");
    struct Case {
        const char* expression;
        ResultType type;
        std::size_t nodes;
        long long integer;
    };
    const Case cases[] = {
        {"/a", ResultType::NodeSet, 1, 0},
        {"/a/b", ResultType::NodeSet, 2, 0},
        {"/a/*", ResultType::NodeSet, 3, 0},
        {"/a/p:*", ResultType::NodeSet, 1, 0},
        {"/a/@*", ResultType::NodeSet, 2, 0},
        {"/a/@x", ResultType::NodeSet, 1, 0},
        {"/a/@z", ResultType::NodeSet, 0, 0},
        {"//b", ResultType::NodeSet, 3, 0},
        {"/a//b/@k", ResultType::NodeSet, 1, 0},
        {"/b", ResultType::NodeSet, 0, 0},
        {"count(/a/b)", ResultType::Integer, 0, 2},
        {" count( /a/* ) ", ResultType::Integer, 0, 3},
        {"a/b", ResultType::Invalid, 0, 0},
        {"/a/@x/b", ResultType::Invalid, 0, 0},
        {"/a/", ResultType::Invalid, 0, 0},
        {"count(/a", ResultType::Invalid, 0, 0},
        {"/a/b[1]", ResultType::Invalid, 0, 0},
        {"/a/b | /a/@x", ResultType::NodeSet, 3, 0},
        {"/a/b|/a/*", ResultType::NodeSet, 3, 0},
        {"count(/a/@x | /a/@y | /a/@x)", ResultType::Integer, 0, 2},
        {"/a/b |", ResultType::Invalid, 0, 0},
    };
    for (const Case& c : cases) {
        const auto result = Evaluate(document.Root(), c.expression);
        EXPECT_EQ(result.type, c.type) << c.expression;
        EXPECT_EQ(result.nodes.size(), c.nodes) << c.expression;
        EXPECT_EQ(result.integer, c.integer) << c.expression;
    }
}

TEST(XPathTest, NodesGiveNamesAndStringValues) {
    // The "no" belongs to c, not directly to b, so the string value of b joins only "t1" and "t2".
    ParsedText document("<a x=\"1\"><b k=\"v\">t1<c>no</c>t2</b></a>");
    const auto attribute = Evaluate(document.Root(), "/a/@x");
    ASSERT_EQ(attribute.nodes.size(), 1u);
    EXPECT_TRUE(attribute.nodes[0].IsAttribute());
    EXPECT_EQ(attribute.nodes[0].Name(), "x");
    EXPECT_EQ(attribute.nodes[0].StringValue(), "1");
    EXPECT_EQ(attribute.nodes[0].Element(), nullptr);
    const auto element = Evaluate(document.Root(), "/a/b");
    ASSERT_EQ(element.nodes.size(), 1u);
    EXPECT_EQ(element.nodes[0].StringValue(), "t1t2");
    EXPECT_NE(element.nodes[0].Element(), nullptr);
}

TEST(XPathTest, DefaultNamespaceAndNearestDeclarationApply) {
    ParsedText document("<a xmlns=\"urn:one\" xmlns:p=\"urn:p\"><b xmlns=\"urn:two\"/><p:c xmlns:p=\"urn:q\"/></a>");
    const TiXmlElement* b = document.Root()->FirstChildElement("b");
    EXPECT_EQ(platform::xpath::NamespaceInScope(document.Root(), ""), "urn:one");
    EXPECT_EQ(platform::xpath::NamespaceInScope(b, ""), "urn:two");
    // b declares only a default namespace, so the search for p goes on to its parent.
    EXPECT_EQ(platform::xpath::NamespaceInScope(b, "p"), "urn:p");
    EXPECT_EQ(platform::xpath::NamespaceInScope(b, "none"), "");
    // Neither x nor y occurs in the document; both steps match through the URI alone.
    EXPECT_EQ(Evaluate(document.Root(), "/x:a/y:b", {{"x", "urn:one"}, {"y", "urn:two"}}).nodes.size(), 1u);
    // A declaration on an element already applies to that element's own name, so p:c is in urn:q.
    // The next line checks that the outer urn:p no longer matches it.
    EXPECT_EQ(Evaluate(document.Root(), "/x:a/y:c", {{"x", "urn:one"}, {"y", "urn:q"}}).nodes.size(), 1u);
    EXPECT_EQ(Evaluate(document.Root(), "/x:a/y:c", {{"x", "urn:one"}, {"y", "urn:p"}}).nodes.size(), 0u);
}

TEST(XPathTest, AnElementWithoutDocumentIsItsOwnTop) {
    // The root is never linked into a document, so "/a" has to match the element itself.
    // LinkEndChild hands the new child to the root, which deletes it.
    TiXmlElement root("a");
    root.LinkEndChild(new TiXmlElement("b"));
    EXPECT_EQ(Evaluate(&root, "/a/b").nodes.size(), 1u);
    EXPECT_EQ(Evaluate(&root, "//b").nodes.size(), 1u);
    EXPECT_EQ(Evaluate(nullptr, "/a").type, ResultType::Invalid);
}

TEST(XPathTest, NestingDepthSkipsWhatIsNoElement) {
    struct Case {
        const char* text;
        int depth;
    };
    // Markup inside quoted attribute values, comments, CDATA and a DOCTYPE must not change the
    // depth. Siblings do not add up either: two b elements in turn still give 2.
    const Case cases[] = {
        {"", 0},
        {"<a/>", 1},
        {"<a></a>", 1},
        {"<?xml version=\"1.0\"?><a><b><c/></b></a>", 3},
        {"<a x=\"/>\" y='>'><b></b></a>", 2},
        {"<a><!-- <b><c><d> --><![CDATA[<e><f>]]></a>", 1},
        {"<!DOCTYPE a [<!ELEMENT a ANY>]><a><b/></a>", 2},
        {"<a><b></b><b></b></a>", 2},
    };
    for (const Case& c : cases)
        EXPECT_EQ(platform::xpath::ElementNestingDepth(c.text), c.depth) << c.text;
}

TEST(XPathTest, ParseRefusesTextsBeyondTheBounds) {
    std::string deep;
    for (int i = 0; i < 100000; ++i)
        deep += "<a>";
    TiXmlDocument document;
    EXPECT_FALSE(platform::xpath::ParseBounded(document, deep));
    // Unclosed tags would give false from the parser too. The missing root is what shows that the
    // text was refused before parsing, since a failed parse may leave elements behind.
    EXPECT_EQ(document.RootElement(), nullptr);

    platform::xpath::ParseLimits small;
    // The text below has 17 bytes and a depth of 1, so only the byte limit can refuse it.
    small.maximumBytes = 10;
    EXPECT_FALSE(platform::xpath::ParseBounded(document, "<a>0123456789</a>", small));
    EXPECT_EQ(document.RootElement(), nullptr);

    // The same document is used again, so a refusal must not spoil it for a later parse.
    EXPECT_TRUE(platform::xpath::ParseBounded(document, "<a><b>x</b></a>"));
    ASSERT_NE(document.RootElement(), nullptr);
    // Within the limits but not well-formed. The root is not checked, because TinyXML may keep
    // part of the tree.
    EXPECT_FALSE(platform::xpath::ParseBounded(document, "<a><b>"));
}

// The parser ends a declaration, a processing instruction or a stray end tag
// at its first '>', whatever follows; were the depth measured past more than
// that, the elements hidden there would reach the recursive parser unmeasured.
TEST(XPathTest, DepthIsMeasuredWhereTheParserSeesElements) {
    std::string nested;
    for (int i = 0; i < 300; ++i)
        nested += "<a>";
    // If each stray end tag lowered the depth below zero, 1000 of them would outweigh the 300
    // start tags that follow, and the measure would stay under the limit.
    std::string strayEnds;
    for (int i = 0; i < 1000; ++i)
        strayEnds += "</a>";
    const std::string prefixes[] = {"<?pi >", "<?xml version=\"1.0\">", "<!DOCTYPE a [ >",
                                    "<!DOCTYPE a [<!ENTITY e \"x\">", strayEnds};
    for (const std::string& prefix : prefixes) {
        // 200 is the default maximumDepth. The measure is checked by itself because the unclosed
        // elements would make the parse below fail in any case.
        EXPECT_GT(platform::xpath::ElementNestingDepth(prefix + nested), 200) << prefix.substr(0, 30);
        TiXmlDocument document;
        EXPECT_FALSE(platform::xpath::ParseBounded(document, prefix + nested)) << prefix.substr(0, 30);
    }
}

// Answers are UTF-8 whether they declare it or not: a character reference
// beyond ASCII is one character, never its low byte.
TEST(XPathTest, CharacterReferencesBeyondAsciiKeepTheirCharacter) {
    for (const std::string declaration : {"", "<?xml version=\"1.0\"?>", "<?xml version=\"1.0\" encoding=\"utf-8\"?>"}) {
        TiXmlDocument document;
        ASSERT_TRUE(platform::xpath::ParseBounded(document, declaration + "<a><b>Caf&#233;</b><c>&#x4E2D;</c></a>"));
        const TiXmlElement* root = document.RootElement();
        ASSERT_NE(root, nullptr);
        // 233 is U+00E9, which is C3 A9 in UTF-8; U+4E2D takes three bytes, E4 B8 AD. Its low byte
        // alone would be 2D, a hyphen.
        EXPECT_STREQ(root->FirstChildElement("b")->GetText(), "Caf\xC3\xA9") << declaration;
        EXPECT_STREQ(root->FirstChildElement("c")->GetText(), "\xE4\xB8\xAD") << declaration;
    }
}

// The attack of a declaration whose quoted version holds an end tag, at every
// level: measured as the parser reads it, refused past the bound, never a crash.
TEST(XPathTest, EndTagsQuotedInDeclarationsDoNotHideNesting) {
    std::string deep;
    for (int level = 0; level < 100000; ++level)
        deep += "<a><?xml version=\"></x>\"?>";
    TiXmlDocument document;
    EXPECT_FALSE(platform::xpath::ParseBounded(document, deep));
    std::string past;
    for (int level = 0; level < 600; ++level)
        past += "<a><?xml version=\"></x>\"?>";
    platform::xpath::ParseLimits limits;
    // 600 levels against a raised limit of 512 shows that the caller's bound is the one applied,
    // not the default of 200.
    limits.maximumDepth = 512;
    EXPECT_FALSE(platform::xpath::ParseBounded(document, past, limits));
    EXPECT_EQ(document.RootElement(), nullptr);
}

} // namespace
