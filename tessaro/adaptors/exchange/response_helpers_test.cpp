/*
 * Pins down the edge cases that the response readers lean on, using small XML texts parsed in
 * memory. HelperDocument owns each parsed tree, and the tests pass its root to the lookups. Output
 * variables are preset to marker values, or reused between calls, to tell an output that was
 * cleared from one that was left alone.
 */
#include "tessaro/adaptors/exchange/response_helpers.h"

#include "tessaro/adaptors/exchange/property_path.h"

#include <gtest/gtest.h>
#include <tinyxml.h>

namespace {

// Owns the tree, so pointers got from Root() are good only while this object lives.
struct HelperDocument {
    explicit HelperDocument(const char* text) {
        // This TinyXML switch is static and applies to the whole process. It must be set before
        // Parse, which otherwise collapses runs of white space in texts.
        TiXmlBase::SetCondenseWhiteSpace(false);
        document.Parse(text);
    }
    const TiXmlElement* Root() const { return document.RootElement(); }
    TiXmlDocument document;
};

TEST(ResponseHelpersTest, NamesSplitAndJoin) {
    std::string prefix, local;
    SplitQualifiedName("m:Items", prefix, local);
    EXPECT_EQ(prefix, "m");
    EXPECT_EQ(local, "Items");
    // Reuses the strings filled above, so a prefix left over from "m:Items" would show.
    SplitQualifiedName("Items", prefix, local);
    EXPECT_EQ(prefix, "");
    EXPECT_EQ(local, "Items");
    EXPECT_EQ(MakeQualifiedName("Items", ""), "Items");
    EXPECT_EQ(MakeQualifiedName("Items", "t"), "t:Items");
    // Only the first colon separates: the rest, "b:c", keeps its own.
    std::string name = "a:b:c";
    EXPECT_EQ(TakePrefix(name), "a");
    EXPECT_EQ(name, "b:c");
    name = "plain";
    EXPECT_EQ(TakePrefix(name), "");
    EXPECT_EQ(name, "plain");
    EXPECT_EQ(GetPrefix("t:x"), "t");
    EXPECT_EQ(GetLocalName("t:x"), "x");
}

TEST(ResponseHelpersTest, HashesAreTheUninvertedCrc) {
    // With no bytes to process, the CRC register keeps its starting value of all ones; the usual
    // final inversion would have made this 0.
    EXPECT_EQ(StringHash(""), 0xFFFFFFFFu);
    EXPECT_EQ(StringHash("NoError"), 0xD53BF742u);
    EXPECT_EQ(StringHash("Null"), 0x7A06AC8Eu);
    // The usual CRC-32 of "123456789" is 0xCBF43926.
    EXPECT_EQ(StringHash("123456789"), ~0xCBF43926u);
    EXPECT_EQ(WideStringHash(u"NoError"), StringHash("NoError"));
    // U+0141 is cut to its low byte 0x41, which is "A", so wide names outside Latin-1 can collide
    // with narrow ones.
    EXPECT_EQ(WideStringHash(u"\u0141"), StringHash("A"));
    // The closing 0 stops the search; looking for "c" passes both entries and ends there.
    const std::uint32_t table[] = {StringHash("a"), StringHash("b"), 0};
    int index = -1;
    EXPECT_TRUE(FindHash("b", table, &index));
    EXPECT_EQ(index, 1);
    EXPECT_TRUE(FindHash("a", table, nullptr));
    EXPECT_FALSE(FindHash("c", table, &index));
}

TEST(ResponseHelpersTest, PropertyTypesFromTheirNames) {
    EXPECT_EQ(PropertyTypeFromName("String"), 25);
    EXPECT_EQ(PropertyTypeFromName("ApplicationTime"), 0);
    EXPECT_EQ(PropertyTypeFromName("StringArray"), 26);
    // Names are case-sensitive: "string" falls to the same 18 as an empty name, not to the 25 of
    // "String".
    EXPECT_EQ(PropertyTypeFromName("string"), 18);
    EXPECT_EQ(PropertyTypeFromName(""), 18);
}

TEST(ResponseHelpersTest, ChildrenSiblingsAndEntries) {
    // The first entry has no Key and EmailAddress2 stands before EmailAddress1, so a lookup by
    // position instead of by key would return the wrong text.
    HelperDocument document(
        "<t:Contact><t:Subject>s</t:Subject><t:EmailAddresses><t:Entry>no key</t:Entry>"
        "<t:Entry Key=\"EmailAddress2\">b@x</t:Entry><t:Entry Key=\"EmailAddress1\">a@x</t:Entry>"
        "</t:EmailAddresses></t:Contact>");
    const TiXmlElement* root = document.Root();
    EXPECT_EQ(GetElementText(FindChild(root, "Subject", "t")), "s");
    EXPECT_EQ(FindChildByWalk(root, "EmailAddresses", "t"), FindChild(root, "EmailAddresses", "t"));
    EXPECT_EQ(FindChild(root, "Subject"), nullptr);
    EXPECT_NE(FirstChildIfNamed(root, "Subject", "t"), nullptr);
    // EmailAddresses is a child of root, but the second one, so the check of the first child alone
    // must refuse it.
    EXPECT_EQ(FirstChildIfNamed(root, "EmailAddresses", "t"), nullptr);
    EXPECT_NE(NextSiblingIfNamed(FindChild(root, "Subject", "t"), "EmailAddresses", "t"), nullptr);
    EXPECT_EQ(GetElementText(FindEntryIn(root, "EmailAddresses", "EmailAddress1", "t")), "a@x");
    EXPECT_EQ(FindEntryIn(root, "EmailAddresses", "EmailAddress3", "t"), nullptr);
    EXPECT_EQ(FindEntry(nullptr, "EmailAddress1", "t"), nullptr);
    EXPECT_TRUE(HasName(root, "t:Contact"));
    EXPECT_FALSE(HasName(nullptr, "t:Contact"));
}

TEST(ResponseHelpersTest, ChildTextsJoinTheirPieces) {
    // The comment splits the text of b into two text nodes, e has no text at all, and the bytes C3
    // A9 are the UTF-8 form of U+00E9, one UTF-16 unit.
    HelperDocument document(
        "<a><b>one<!-- c -->two</b><e/><n>\xC3\xA9</n><k v=\"\xC3\xA9\"/></a>");
    const TiXmlElement* root = document.Root();
    std::string text = "unchanged";
    EXPECT_TRUE(GetChildText("b", root, &text));
    EXPECT_EQ(text, "onetwo");
    EXPECT_TRUE(GetChildText("b", root, nullptr));
    // The child exists but is empty, so the output is cleared although the call returns false; the
    // missing child below leaves it alone.
    EXPECT_FALSE(GetChildText("e", root, &text));
    EXPECT_EQ(text, "");
    text = "unchanged";
    EXPECT_FALSE(GetChildText("missing", root, &text));
    EXPECT_EQ(text, "unchanged");
    std::u16string wide;
    EXPECT_TRUE(GetChildTextW("n", root, &wide));
    EXPECT_EQ(wide, u"\u00e9");
    EXPECT_EQ(GetElementTextW(FindChild(root, "n")), u"\u00e9");
    std::string value;
    EXPECT_TRUE(GetChildAttribute("k", "v", root, &value));
    EXPECT_EQ(value, "\xC3\xA9");
    EXPECT_TRUE(GetChildAttributeW("k", "v", root, &wide));
    EXPECT_EQ(wide, u"\u00e9");
    EXPECT_FALSE(GetChildAttribute("k", "w", root, &value));
    EXPECT_FALSE(GetChildAttribute("missing", "v", root, nullptr));
}

TEST(ResponseHelpersTest, ExtendedPropertiesAreFoundByTheirExactTag) {
    // Four cases in one message: a property without a tag, which has to be passed over, a plain
    // one, a multi-valued one, and one whose type name is unknown.
    HelperDocument document(
        "<t:Message>"
        "<t:ExtendedProperty><t:ExtendedFieldURI PropertyType=\"Binary\"/><t:Value>none</t:Value></t:ExtendedProperty>"
        "<t:ExtendedProperty><t:ExtendedFieldURI PropertyTag=\"0xfff\" PropertyType=\"Binary\"/>"
        "<t:Value>AAEC</t:Value></t:ExtendedProperty>"
        "<t:ExtendedProperty><t:ExtendedFieldURI PropertyTag=\"0x1000\" PropertyType=\"String\"/>"
        "<t:Values><t:Value>a</t:Value></t:Values></t:ExtendedProperty>"
        "<t:ExtendedProperty><t:ExtendedFieldURI PropertyTag=\"0xe08\" PropertyType=\"Odd\"/>"
        "<t:Value>12</t:Value></t:ExtendedProperty>"
        "</t:Message>");
    std::string value = "old";
    std::int32_t type = -1;
    EXPECT_TRUE(GetExtendedPropertyValue("0xfff", "t", document.Root(), value, type));
    EXPECT_EQ(value, "AAEC");
    EXPECT_EQ(type, PropertyTypeBinary);
    // An unknown type name does not fail the read; only the type falls back to PropertyTypeNull.
    EXPECT_TRUE(GetExtendedPropertyValue("0xe08", "t", document.Root(), value, type));
    EXPECT_EQ(type, PropertyTypeNull);
    // Multi-valued reads as missing.
    EXPECT_FALSE(GetExtendedPropertyValue("0x1000", "t", document.Root(), value, type));
    // The property was found, so the outputs left by the 0xe08 call are reset.
    EXPECT_EQ(value, "");
    EXPECT_EQ(type, PropertyTypeNull);
    value = "kept";
    type = 3;
    // Tags are compared as text: 0x0FFF is the same number as 0xfff, yet it does not match, and
    // the outputs keep their values.
    EXPECT_FALSE(GetExtendedPropertyValue("0x0FFF", "t", document.Root(), value, type));
    EXPECT_EQ(value, "kept");
    EXPECT_EQ(type, 3);
}

} // namespace
