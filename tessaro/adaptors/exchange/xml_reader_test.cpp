/*
 * Drives the reader over literal documents and buffers and compares the nodes it yields. ReadAll
 * collects nodes until Read returns false, and the ReadText helper adds the validity left behind,
 * which separates a normal end from a failure. Single-step tests look at the fields between reads,
 * while the table and buffer tests compare whole node lists.
 */
#include "tessaro/adaptors/exchange/xml_reader.h"

#include "tessaro/adaptors/exchange/byte_buffer.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// The part of a node that the lists compare; kind holds the NodeKind values, such as 5 for a start
// tag and 8 for text.
struct ReadNode {
    int kind;
    std::string name;
    std::u16string text;
    // Lets EXPECT_EQ compare whole vectors of nodes.
    bool operator==(const ReadNode&) const = default;
};

std::vector<ReadNode> ReadAll(XmlReader& reader) {
    std::vector<ReadNode> nodes;
    while (reader.Read())
        nodes.push_back({reader.kind, reader.name, reader.text});
    return nodes;
}

std::vector<ReadNode> ReadText(const char* text, bool* validAfter = nullptr) {
    XmlReader reader;
    // The size may be 0, since the reader goes by the terminating NUL.
    reader.SetInputString(text, 0);
    auto nodes = ReadAll(reader);
    if (validAfter)
        *validAfter = reader.IsValid();
    return nodes;
}

TEST(XmlReaderTest, ReadsDeclarationTagsAndText) {
    XmlReader reader;
    reader.SetInputString("<?xml version=\"1.0\" encoding=\"UTF-8\"?><a x=\"1\">hi</a>", 0);
    ASSERT_TRUE(reader.Read());
    EXPECT_EQ(reader.kind, XmlReader::Declaration);
    EXPECT_EQ(reader.version, "1.0");
    EXPECT_EQ(reader.encoding, "UTF-8");
    ASSERT_TRUE(reader.Read());
    EXPECT_EQ(reader.kind, XmlReader::StartTag);
    EXPECT_EQ(reader.name, "a");
    EXPECT_EQ(reader.GetAttributeValue("x"), u"1");
    EXPECT_EQ(reader.rootName, "a");
    ASSERT_TRUE(reader.Read());
    EXPECT_EQ(reader.kind, XmlReader::Text);
    EXPECT_EQ(reader.text, u"hi");
    ASSERT_TRUE(reader.Read());
    EXPECT_EQ(reader.kind, XmlReader::EndTag);
    EXPECT_EQ(reader.name, "a");
    // The end of input clears the node but leaves the reader valid.
    EXPECT_FALSE(reader.Read());
    EXPECT_TRUE(reader.IsValid());
    EXPECT_EQ(reader.kind, XmlReader::None);
}

TEST(XmlReaderTest, NodesOfSmallDocuments) {
    struct Case {
        const char* text;
        std::vector<ReadNode> nodes;
        bool validAfter;
    };
    // Nodes read before a failure stay in the list: "<a>text" gives the start tag, then fails as
    // no "<" ends the text. "<a x=1/>" gives none, because the value is unquoted.
    const Case cases[] = {
        {"<a/>", {{6, "a", u""}}, true},
        {"<a>  </a>", {{5, "a", u""}, {7, "a", u""}}, true},
        {"<a>x &amp; y </a>", {{5, "a", u""}, {8, "", u"x &amp; y "}, {7, "a", u""}}, true},
        {"junk\xEF\xBB\xBF<a/>", {{6, "a", u""}}, true},
        {"<?xml version='1.1' standalone=\"no\" encoding = 'latin1' ?>\n <r></x y>",
         {{1, "", u""}, {5, "r", u""}, {7, "x y", u""}}, true},
        {"", {}, false},
        {"no tag", {}, false},
        {"<a><!-- c --></a>", {{5, "a", u""}}, false},
        {"<a><![CDATA[x]]></a>", {{5, "a", u""}}, false},
        {"<a x=1/>", {}, false},
        {"<a>text", {{5, "a", u""}}, false},
        {"<?xml encoding=\"UTF-8\"?><a/>", {}, false},
        {"\xFF\xFE<a/>", {}, false},
    };
    for (const Case& c : cases) {
        bool valid = false;
        EXPECT_EQ(ReadText(c.text, &valid), c.nodes) << c.text;
        EXPECT_EQ(valid, c.validAfter) << c.text;
    }
}

TEST(XmlReaderTest, AttributesAreInNameOrder) {
    XmlReader reader;
    // Five attributes are written and four kept, as the second a replaces the first; by name they
    // stand a, b, c, u, so index 2 is c and index 4 is past the end.
    reader.SetInputString("<t b=\"2\" a='1' c=\"3\" a=\"4\" u=\"\xC3\xA9\"/>", 0);
    ASSERT_TRUE(reader.Read());
    EXPECT_EQ(reader.GetAttributeCount(), 4);
    EXPECT_EQ(reader.GetAttributeName(0), "a");
    EXPECT_EQ(reader.GetAttributeValue(0), u"4");
    EXPECT_EQ(reader.GetAttributeName(2), "c");
    EXPECT_EQ(reader.GetAttributeName(4), "");
    EXPECT_EQ(reader.GetAttributeValue(-1), u"");
    // Bytes are characters: UTF-8 is not decoded.
    EXPECT_EQ(reader.GetAttributeValue("u"), std::u16string({0xC3, 0xA9}));
    EXPECT_TRUE(reader.HasAttribute("b"));
    EXPECT_FALSE(reader.HasAttribute("z"));
    EXPECT_EQ(reader.GetAttributeValue("z"), u"");
    EXPECT_TRUE(reader.HasAttribute("z"));
}

TEST(XmlReaderTest, BufferInputIncludingLittleEndianText) {
    EwsByteBuffer narrow;
    narrow.AppendString("<a><b/></a>");
    // Reading begins at the buffer's position, so it is set to the start after the append.
    narrow.SetPosition(0);
    XmlReader reader;
    reader.SetInputBuffer(narrow);
    EXPECT_EQ(ReadAll(reader), (std::vector<ReadNode>{{5, "a", u""}, {6, "b", u""}, {7, "a", u""}}));
    EXPECT_EQ(reader.elementCount, 2);

    EwsByteBuffer wide;
    // The mark switches the reader to two bytes a character, so each accented letter arrives as
    // one unit.
    wide.AppendString("\xFF\xFE");
    wide.AppendWideString(u"<a>\u00e9t\u00e9</a>");
    wide.SetPosition(0);
    XmlReader wideReader;
    wideReader.SetInputBuffer(wide);
    EXPECT_EQ(ReadAll(wideReader), (std::vector<ReadNode>{{5, "a", u""}, {8, "", u"\u00e9t\u00e9"}, {7, "a", u""}}));
}

} // namespace
