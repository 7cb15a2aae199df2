/*
 * Checks the nesting scan against the tree TinyXML builds from the same text, so that the parser
 * itself is the reference. Each text is parsed under both encodings and the larger depth taken,
 * because one scan has to answer for both readings. On awkward or edited markup the scan need only
 * reach the parsed depth: counting too much is tolerated, while counting too little would let deep
 * nesting past the bound. On plain documents the two must agree exactly.
 */
#include "platform/text/xml_nesting.h"

#include <gtest/gtest.h>
#include <tinyxml.h>

#include <random>
#include <string>

namespace {

std::string Repeated(const std::string& level, std::size_t count) {
    std::string text;
    text.reserve(level.size() * count);
    for (std::size_t i = 0; i < count; ++i)
        text += level;
    return text;
}

// How deep the elements the parser built nest, walked without recursion.
std::size_t ParsedDepth(const std::string& text, TiXmlEncoding encoding) {
    // The parser reads up to three bytes past the end after a lead byte there.
    const std::string padded = text + std::string(4, '\0');
    TiXmlDocument document;
    // The result is not checked for errors: whatever tree stands afterwards is what gets measured.
    document.Parse(padded.c_str(), nullptr, encoding);
    std::size_t deepest = 0;
    std::size_t depth = 0;
    const TiXmlNode* node = document.FirstChild();
    while (node != nullptr) {
        if (node->ToElement())
            deepest = std::max(deepest, depth + 1);
        // Only elements are descended into, and depth counts the elements above the current node.
        // For "<a><b/></a>", a gives 1, then depth becomes 1 and b gives 2.
        if (node->FirstChild() != nullptr && node->ToElement()) {
            ++depth;
            node = node->FirstChild();
            continue;
        }
        // Climbs to the nearest ancestor with a next sibling. Stepping from a top-level node to
        // the document ends the walk without a decrement, since the document was never counted in
        // depth.
        while (node != nullptr && node->NextSibling() == nullptr) {
            node = node->Parent();
            if (node == &document)
                node = nullptr;
            else if (node != nullptr)
                --depth;
        }
        if (node != nullptr)
            node = node->NextSibling();
    }
    return deepest;
}

// With the unknown encoding the parser detects it for itself, so a declaration can change how the
// rest is read.
std::size_t DeeperParse(const std::string& text) {
    return std::max(ParsedDepth(text, TIXML_ENCODING_UTF8), ParsedDepth(text, TIXML_ENCODING_UNKNOWN));
}

// Each level opens an element and then hides end tags in markup; the scan must
// count what the parser builds, however the markup is written.
TEST(XmlNestingDepth, CountsWhatTheParserBuildsBehindEveryKindOfMarkup) {
    struct Row {
        const char* form;
        std::string level;
    };
    // In the first row, a scan that ended the declaration at its first ">" would stop inside the
    // quoted value, take "</x>" for an end tag and never get deeper than 1, however often the
    // level repeats.
    const Row rows[] = {
        {"quoted version of a declaration", "<a><?xml version=\"></x>\"?>"},
        {"single-quoted encoding in capitals", "<a><?XML ENCODING='></x>'?>"},
        {"standalone after other names", "<a><?xml version=\"1.0\" standalone=\"></x>\" ?>"},
        {"a name that begins with version", "<a><?xml versionx = \"></x>\"?>"},
        {"unquoted value of a declaration", "<a><?xml foo=\"></x>\"?>"},
        {"processing instruction", "<a><?pi x=\"></x>\"?>"},
        {"comment", "<a><!-- </x></x> -->"},
        {"CDATA", "<a><![CDATA[</x></x>]]>"},
        {"document type with a subset", "<a><!DOCTYPE x [<!ELEMENT x ANY>]>"},
        {"quoted attribute value", "<a x=\"</x>\" y='/>'>"},
        {"stray markup", "<a>< /x><1></x>"},
        {"lead byte before a comment", "<a>\xF0<!--<b>-->"},
        {"lead byte in a quoted value", "<a x=\"\xF0\"/>\">"},
        {"lead byte in a declaration", "<a><?xml version=\"\xE0\">\"?>"},
    };
    for (const Row& row : rows) {
        const std::string text = Repeated(row.level, 600);
        const std::size_t parsed = DeeperParse(text);
        EXPECT_GE(platform::XmlNestingDepth(text), parsed) << row.form;
        // The 600 levels exceed the bound only if the parser built enough of them. This second
        // call may stop early, so it also shows that stopping does not change the verdict.
        if (parsed > 512) {
            EXPECT_TRUE(platform::IsXmlNestedDeeperThan(text, 512)) << row.form;
        }
    }
}

TEST(XmlNestingDepth, MeasuresPlainDocumentsExactly) {
    struct Row {
        const char* text;
        std::size_t depth;
    };
    // The last row begins with end tags that close nothing: the scan keeps its unsigned depth at
    // zero instead of wrapping, and still finds 2.
    const Row rows[] = {
        {"", 0},
        {"<a/>", 1},
        {"<a></a><b><c/></b>", 2},
        {"<?xml version=\"1.0\" encoding=\"utf-8\"?><a><b><c/></b></a>", 3},
        {"<a x=\"/>\" y='>'><b></b></a>", 2},
        {"<a><!-- <b><c><d> --><![CDATA[<e><f>]]></a>", 1},
        {"<!DOCTYPE a SYSTEM \"a.dtd\"><a><b/></a>", 2},
        {"<a>Caf\xC3\xA9 <b>\xE4\xB8\xAD</b></a>", 2},
        {"</a></a><a><b/></a>", 2},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(platform::XmlNestingDepth(row.text), row.depth) << row.text;
        EXPECT_EQ(DeeperParse(row.text), row.depth) << row.text;
    }
}

// The text before the first declaration is read as bytes when the parser
// detects the encoding, and as UTF-8 when told; each reading hides elements
// from the other.
TEST(XmlNestingDepth, FollowsBothReadingsOfTheEncoding) {
    // Read as bytes, each repeat adds one level, because the comment hides "<b>". Read as UTF-8 it
    // adds two, because 0xF0 takes "<!-" with it and "<b>" opens an element. With "<r>" that makes
    // 301 against 601.
    const std::string asBytes = "<r>" + Repeated("<a>\xF0<!--<b>-->", 300);
    const std::string afterDeclaration =
        "<?xml version=\"1.0\" encoding=\"latin1\"?><r>" + Repeated("<a>\xF0<!--<b>-->", 300);
    for (const std::string& text : {asBytes, afterDeclaration}) {
        EXPECT_GE(platform::XmlNestingDepth(text), DeeperParse(text));
        EXPECT_GT(platform::XmlNestingDepth(text), 300u);
    }
}

TEST(XmlNestingDepth, StopsOnceTheBoundIsPassed) {
    // Only the scan sees this text: the parser recurses, and 100000 levels could exhaust its
    // stack.
    const std::string attack = Repeated("<a><?xml version=\"></x>\"?>", 100000);
    EXPECT_TRUE(platform::IsXmlNestedDeeperThan(attack, 512));
    // A start tag deepens the count by one at most, so the scan stops at exactly one past the
    // bound.
    EXPECT_EQ(platform::XmlNestingDepth(attack, 512), 513u);
    EXPECT_EQ(platform::XmlNestingDepth(attack), 100000u);
    EXPECT_TRUE(platform::IsXmlNestedDeeperThan(Repeated("<a><?xml version=\"></x>\"?>", 600), 512));
    // The bound itself is still allowed: 512 levels are not deeper than 512.
    EXPECT_FALSE(platform::IsXmlNestedDeeperThan(Repeated("<a>", 512), 512));
}

// Seeded edits of a document that uses every kind of markup: whatever the
// parser builds, the scan counts at least as deep.
TEST(XmlNestingDepth, NeverCountsLessThanTheParserOnEditedDocuments) {
    const std::string seed =
        "<?xml version=\"1.0\" encoding='UTF-8'?><!DOCTYPE r [<!ENTITY e \"x\">]><r a=\"1\">"
        "<?pi data?><!-- note --><b c='&amp;'>Caf\xC3\xA9<![CDATA[<x>]]></b><d/>"
        "<e><f><g>&#233;</g></f></e></r>";
    // The three bytes beyond ASCII announce four, three and two bytes, so an inserted one can
    // swallow the markup after it.
    const std::string alphabet = "<>/?!-[]\"'= x\xF0\xE0\xC3";
    std::mt19937 random(41);
    for (int round = 0; round < 3000; ++round) {
        std::string text = seed;
        const int edits = 1 + static_cast<int>(random() % 4);
        for (int edit = 0; edit < edits; ++edit) {
            // The text cannot become empty here, as the seed is far longer than the four
            // characters a round can erase.
            const std::size_t at = random() % text.size();
            const char c = alphabet[random() % alphabet.size()];
            switch (random() % 3) {
            case 0: text[at] = c; break;
            case 1: text.insert(at, 1, c); break;
            default: text.erase(at, 1); break;
            }
        }
        ASSERT_GE(platform::XmlNestingDepth(text), DeeperParse(text)) << text;
    }
}

} // namespace
