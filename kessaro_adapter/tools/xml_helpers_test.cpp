/*
 * Checks the XML helpers on small literal documents, printing results on one line so that whole
 * trees can be compared as strings. The first tests cover reading and building nodes, the next
 * ones the search order and the copying of the editing functions. The nesting tests compare the
 * scan of a text with known depths and with the tree that TinyXML itself builds. They also use
 * inputs tens of thousands of levels deep, which must be refused before any recursive step touches
 * them.
 */
#include "kessaro_adapter/tools/xml_helpers.h"

#include "kessaro_adapter/tools/string_conversion.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tvn::tools {
namespace {

// Calls TinyXML directly, without the nesting bound that the helpers apply, so it is meant for
// shallow literals.
TiXmlDocument parse(const char* xml) {
    TiXmlDocument document;
    document.Parse(xml, nullptr, TIXML_ENCODING_UTF8);
    return document;
}

std::string print(const TiXmlNode& node) {
    TiXmlPrinter printer;
    // Stream printing drops indentation and line breaks and has to be set before the walk. An
    // empty element still prints with a blank, as <a />, which the expected strings below rely on.
    printer.SetStreamPrinting();
    node.Accept(&printer);
    return printer.Str();
}

TEST(XmlReaders, AttributesGiveDefaultsAndTrimOnRequest) {
    TiXmlDocument document = parse(R"(<e yes="true" upper="TRUE" blanks="  " padded=" v "/>)");
    const TiXmlElement* e = document.RootElement();

    EXPECT_TRUE(readBoolAttribute(e, "yes", false));
    // The default is true here, so a false result shows that the value present was used and did
    // not match.
    EXPECT_FALSE(readBoolAttribute(e, "upper", true));
    EXPECT_TRUE(readBoolAttribute(e, "missing", true));

    // A value that is empty after trimming is still a value and does not fall back to "d".
    EXPECT_EQ(readAttribute(e, "blanks", "d", true), "");
    EXPECT_EQ(readAttribute(e, "blanks", "d", false), "  ");
    // The std::string default picks the second overload; the literals around it go through the
    // const char* one.
    EXPECT_EQ(readAttribute(e, "padded", std::string("d"), true), "v");
    EXPECT_EQ(readAttribute(e, "missing", " d ", true), "d");
    EXPECT_EQ(readAttribute(e, "missing", " d ", false), " d ");
}

TEST(XmlReaders, TextIsTheFirstChildOnlyWhenItIsText) {
    TiXmlDocument document =
        parse("<r><plain> caf\xc3\xa9 </plain><commented><!--c-->text</commented>"
              "<nested><x/>text</nested><empty/></r>");
    const TiXmlElement* root = document.RootElement();

    // The two UTF-8 bytes of the accented letter stay two in the narrow text and become one code
    // unit in the wide one.
    EXPECT_EQ(readChildText(root, "plain", "d", true), "caf\xc3\xa9");
    EXPECT_EQ(readChildWideText(root, "plain", u"d", true), u"caf\u00e9");
    // The text is there in both elements, but a comment or an element comes before it, so the
    // default is returned.
    EXPECT_EQ(readChildText(root, "commented", "d", false), "d");
    EXPECT_EQ(readChildText(root, "nested", "d", false), "d");
    // A missing child keeps the default's blanks; a present child without text trims it.
    EXPECT_EQ(readChildText(root, "missing", " d ", true), " d ");
    EXPECT_EQ(readChildText(root, "empty", " d ", true), "d");
    EXPECT_EQ(readChildWideText(root, "missing", u" d ", true), u" d ");

    // The parser condenses blanks, so a text with blanks is built by hand.
    TiXmlElement built("built");
    appendText(&built, u" \u00e9\t");
    EXPECT_EQ(readWideText(&built, u"d", false), u" \u00e9\t");
    EXPECT_EQ(readWideText(&built, u"d", true), u"\u00e9");
}

TEST(XmlReaders, ChildMapKeepsTheFirstOfRepeatedNames) {
    TiXmlDocument document = parse("<r>text<a>1</a><!--c--><b/><a>2</a></r>");
    const auto map = readChildMap(document.RootElement());
    // The loose text and the comment leave no entry, b is present with an empty value, and the
    // second a does not replace the first.
    const std::map<std::u16string, std::u16string> expected = {{u"a", u"1"}, {u"b", u""}};
    EXPECT_EQ(map, expected);

    TiXmlDocument empty = parse("<r/>");
    EXPECT_TRUE(readChildMap(empty.RootElement()).empty());
}

TEST(XmlWriters, AppendAndSetBuildTheExpectedTree) {
    TiXmlElement element("e");
    setBoolAttribute(&element, "flag", true);
    // Setting the same name again must overwrite, so the print shows a single flag.
    setBoolAttribute(&element, "flag", false);
    // The text is stored as it is given; the escape in the expected string comes from printing.
    appendTextElement(&element, "child", "a<b");
    appendText(&element, u"\u00e9");
    EXPECT_EQ(print(element), "<e flag=\"false\"><child>a&lt;b</child>\xc3\xa9</e>");
}

TEST(FindNodeRecursively, ReturnsTheLastMatchNotInsideAnEarlierOne) {
    TiXmlDocument siblings = parse("<r><w id=\"1\"/><w id=\"2\"/></r>");
    TiXmlElement* found = findNodeRecusively(&siblings, u"w");
    ASSERT_NE(found, nullptr);
    // Both elements match, and the later one overwrites the earlier in the visitor.
    EXPECT_STREQ(found->Attribute("id"), "2");

    TiXmlDocument nested = parse("<r><w id=\"outer\"><w id=\"inner\"/></w></r>");
    found = findNodeRecusively(&nested, u"w");
    ASSERT_NE(found, nullptr);
    // The inner match is not reached, because the walk skips the children of the outer one.
    EXPECT_STREQ(found->Attribute("id"), "outer");

    EXPECT_EQ(findNodeRecusively(&nested, u"none"), nullptr);
    EXPECT_EQ(findNodeRecusively(nullptr, u"w"), nullptr);
}

struct ReplaceCase {
    const char* name;
    const char8_t* input;
    const char16_t* element;
    const char16_t* replacement; // empty removes
    const char* expected;
};

// In the fourth case the search goes from a1 to b, the sibling of its parent. With one more level,
// in the fifth, it ends at a2 and b stays. The third case replaces the root, whose parent is the
// document.
TEST(ReplaceElement, FollowsTheLimitedSearchOrder) {
    const ReplaceCase cases[] = {
        {"replaces the first match", u8"<r><a/><b>1</b><b>2</b></r>", u"b", u"<n/>",
         "<r><a /><n /><b>2</b></r>"},
        {"removes with an empty replacement", u8"<r><a/><b/></r>", u"b", u"", "<r><a /></r>"},
        {"matches the root itself", u8"<r><a/></r>", u"r", u"<n x=\"1\"/>", "<n x=\"1\" />"},
        {"goes to the parent's next sibling", u8"<r><a><a1/></a><b/></r>", u"b", u"",
         "<r><a><a1 /></a></r>"},
        {"never climbs two levels", u8"<r><a><a1><a2/></a1></a><b/></r>", u"b", u"",
         "<r><a><a1><a2 /></a1></a><b /></r>"},
        {"leaves a document without the name alone", u8"<r><a/></r>", u"z", u"", "<r><a /></r>"},
        {"ignores a replacement without an element", u8"<r><a/></r>", u"a", u"just text",
         "<r><a /></r>"},
    };
    for (const ReplaceCase& c : cases) {
        // Widens each byte to one UTF-16 unit without decoding, which is right only for ASCII, so
        // the inputs in the table have to stay ASCII.
        const std::u16string input(reinterpret_cast<const char*>(c.input),
                                   reinterpret_cast<const char*>(c.input) +
                                       std::char_traits<char8_t>::length(c.input));
        const TiXmlDocument result = replaceElement(input, c.element, c.replacement);
        EXPECT_EQ(print(result), c.expected) << c.name;
    }
}

TEST(ReplaceElement, LeavesItsInputDocumentUnchanged) {
    const TiXmlDocument original = parse("<r><a/><b/></r>");
    TiXmlElement replacement("n");
    const TiXmlDocument changed = replaceElement(original, u"a", replacement);
    EXPECT_EQ(print(original), "<r><a /><b /></r>");
    EXPECT_EQ(print(changed), "<r><n /><b /></r>");

    // An element with an empty name stands for removal, so b disappears and nothing takes its
    // place.
    TiXmlElement unnamed("");
    EXPECT_EQ(print(replaceElement(original, u"b", unnamed)), "<r><a /></r>");
}

TEST(SetElementAttribute, SetsOnTheFirstMatchOnly) {
    const TiXmlDocument result =
        setElementAttribute(u"<r><a/><a/></r>", u"a", u"name", u"caf\u00e9");
    EXPECT_EQ(print(result), "<r><a name=\"caf\xc3\xa9\" /><a /></r>");
    // Without a match no element is created and the document comes back as it was.
    EXPECT_EQ(print(setElementAttribute(u"<r/>", u"a", u"n", u"v")), "<r />");
}

TEST(SameXml, IgnoresLayoutButNotContent) {
    const TiXmlDocument compact = parse("<r><a x=\"1\">t</a><b/></r>");
    // The blanks between elements are layout; the text "t" is kept the same in both so that only
    // layout differs.
    const TiXmlDocument indented = parse("<r>\n    <a x=\"1\">t</a>\n\n  <b />\n</r>\n");
    const TiXmlDocument different = parse("<r><a x=\"2\">t</a><b/></r>");
    EXPECT_TRUE(isSameXml(compact, indented));
    EXPECT_FALSE(isSameXml(compact, different));
    // Elements can be compared as well as documents, since both are printed and parsed again.
    EXPECT_TRUE(isSameXml(*compact.RootElement(), *indented.RootElement()));
}

// Gives properly closed text: nested(2) is <a><a></a></a>, and nested(0) is empty.
std::string nested(std::size_t levels) {
    std::string text;
    for (std::size_t level = 0; level < levels; ++level)
        text += "<a>";
    for (std::size_t level = 0; level < levels; ++level)
        text += "</a>";
    return text;
}

TEST(XmlNesting, CountsElementsAndSkipsWhatIsNotAnElement) {
    struct Case {
        std::string xml;
        std::size_t limit;
        bool deeper;
    };
    // A depth equal to the limit passes, so 512 levels are accepted and 513 are not. Three b
    // siblings in a row stay at depth 2, which shows that end tags lower the count. Markup inside
    // comments, CDATA sections and quoted attribute values adds no level, while a last tag that is
    // cut off still does.
    const std::vector<Case> cases = {
        {"<a><b><c/></b></a>", 3, false},
        {"<a><b><c/></b></a>", 2, true},
        {"<a><b></b><b></b><b></b></a>", 2, false},
        {"<?xml version=\"1.0\"?><!DOCTYPE a [<!ELEMENT a ANY>]><a/>", 1, false},
        {"<a><!-- <b><c><d> --><![CDATA[<b><c><d>]]></a>", 1, false},
        {"<a x=\"<b><c>\" y='>'><b/></a>", 2, false},
        {"<a>" + std::string("<b>text</b>") + "</a>", 1, true},
        {nested(512), maximumXmlNesting, false},
        {nested(513), maximumXmlNesting, true},
        // Unclosed to the end, as a hostile answer may be.
        {std::string(10000, '<') + "x", 100, false},
        {"<a><a><a", 2, true},
    };
    for (const Case& test : cases) {
        // The message shows only the first 80 characters, because some of the texts are thousands
        // long.
        EXPECT_EQ(isNestedDeeperThan(test.xml, test.limit), test.deeper)
            << test.xml.substr(0, 80) << " limit " << test.limit;
    }
}

// Whatever the parser would nest deeper than the limit, the text scan must see too: where
// the scan skips more than the parser does, a hostile answer gets past it and crashes the
// parse. Declarations, processing instructions, stray end tags and other markup that is
// no element end at their first ">" for the parser, quotes and brackets notwithstanding.
TEST(XmlNesting, TheScanSkipsNoMoreThanTheParser) {
    // The text built below adds 612 levels after each prefix and then closing marks for quotes,
    // brackets and instructions. A scan that waited for one of those marks would find it only at
    // the end and miss all the elements between.
    const std::string prefixes[] = {
        "<?xml version=\"1.0\">", "<?x >",     "<!x '>",  "<!DOCTYPE a [>",
        "</ \">",                  "<1 \">",   "<r><!x '>", "<r x='/>'>",
        "<!-- -->\n<? \"?>",      "<_a \"x\">", "<a [>",
    };
    for (const std::string& prefix : prefixes) {
        // Deep enough to pass the limit, not deep enough to crash the parser here.
        const std::string text = prefix + nested(maximumXmlNesting + 100) + "?>\"']]>";
        TiXmlDocument document;
        document.Parse(text.c_str(), nullptr, TIXML_ENCODING_UTF8);
        const bool parsedDeeper = isNestedDeeperThan(document, maximumXmlNesting);
        // The check goes one way: only a tree that is too deep while the scan says otherwise
        // fails. Where the parser builds less, the scan may give either answer.
        EXPECT_TRUE(!parsedDeeper || isNestedDeeperThan(text, maximumXmlNesting)) << prefix;
    }
}

// Every level hides its end tag in the quoted version of a declaration, which
// the parser reads as a value: past the bound it is refused, never parsed.
TEST(XmlNesting, EndTagsQuotedInDeclarationsHideNoLevel) {
    // 600 levels are past the bound of 512, and the scan is asked directly. The longer text below
    // takes the whole path through replaceElement.
    std::string past;
    for (int level = 0; level < 600; ++level)
        past += "<a><?xml version=\"></x>\"?>";
    EXPECT_TRUE(isNestedDeeperThan(past, maximumXmlNesting));
    std::string attack;
    for (int level = 0; level < 100000; ++level)
        attack += "<a><?xml version=\"></x>\"?>";
    const TiXmlDocument result = replaceElement(fromUtf8(attack), u"a", TiXmlElement("b"));
    // A refused text parses to nothing, so there is no element to replace and the result is empty.
    EXPECT_EQ(result.FirstChild(), nullptr);
}

TEST(XmlNesting, TreesAreMeasuredWithoutRecursion) {
    TiXmlElement root("root");
    TiXmlNode* current = &root;
    // LinkEndChild takes ownership of the new node without cloning it, so current points into the
    // tree itself.
    for (int level = 0; level < 100000; ++level)
        current = current->LinkEndChild(new TiXmlElement("a"));
    EXPECT_TRUE(isNestedDeeperThan(root, maximumXmlNesting));
    // Freeing is recursive too: take the chain apart from the bottom.
    while (current != &root) {
        // The parent has to be read before RemoveChild frees the node. Each node removed has no
        // children left by then, so its destructor does not recurse.
        TiXmlNode* parent = current->Parent();
        parent->RemoveChild(current);
        current = parent;
    }
    TiXmlDocument shallow = parse("<a><b/><c><d/></c></a>");
    // The document is level 1, a is 2, b and c are 3 and d is 4, so a limit of 4 holds and a limit
    // of 3 does not.
    EXPECT_FALSE(isNestedDeeperThan(shallow, 4));
    EXPECT_TRUE(isNestedDeeperThan(shallow, 3));
}

TEST(XmlNesting, TextsNestedTooDeeplyParseToNothingInsteadOfCrashing) {
    const std::u16string hostile = fromUtf8(nested(50000));
    const TiXmlDocument result = replaceElement(hostile, u"a", TiXmlElement("b"));
    EXPECT_EQ(result.FirstChild(), nullptr);
    const TiXmlDocument normal = replaceElement(fromUtf8(nested(3)), u"a", TiXmlElement("b"));
    // The first match is the outermost a, so its whole subtree goes with it and a single b is
    // left.
    EXPECT_EQ(print(normal), "<b />");
}

} // namespace
} // namespace tvn::tools
