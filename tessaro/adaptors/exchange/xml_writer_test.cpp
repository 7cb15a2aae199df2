/*
 * Checks an XML writer by the exact text it returns. One table pairs short call sequences with
 * their whole expected output and runs each on a fresh writer; a second pairs misuses with the
 * exception type and message. The other tests cover what depends on earlier calls: reading the
 * text twice, reusing a writer after Reset, and the state left by a failed call.
 */
#include "tessaro/adaptors/exchange/xml_writer.h"

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>

namespace {

// One row: the steps run on a new writer and GetXml gives the result, so steps may leave elements
// open and rely on GetXml to close them.
struct WriterCase {
    const char* name;
    std::function<void(XmlWriter&)> steps;
    std::string expected;
};

// An element opened without the eager flag leaves no trace until an attribute, a text or a child
// brings it out: "MoveItem" opened and closed yields nothing, while the eager "a" yields <a/>.
TEST(XmlWriterTest, WritesLazilyAsTheCasesSay) {
    const WriterCase cases[] = {
        {"lazy element closed at once", [](XmlWriter& w) { w.OpenTag("MoveItem"); w.CloseTag(); }, ""},
        {"eager element", [](XmlWriter& w) { w.OpenTag("a", true); w.CloseTag(); }, "<a/>"},
        {"attribute only",
         [](XmlWriter& w) {
             w.OpenTag("a");
             w.AddAttribute("x", "1");
             w.CloseTag();
         },
         "<a x=\"1\"/>"},
        {"empty text not skipped", [](XmlWriter& w) { w.OpenTag("a"); w.AddText(u"", false); w.CloseTag(); }, "<a></a>"},
        {"empty text skipped", [](XmlWriter& w) { w.OpenTag("a"); w.AddText(u"", true); w.CloseTag(); }, ""},
        {"nested text closed by GetXml",
         [](XmlWriter& w) {
             // Neither element is closed here: the text brings out both pending start tags,
             // outermost first, and GetXml supplies </b></a>.
             w.OpenTag("a");
             w.OpenTag("b");
             w.AddText("x");
         },
         "<a><b>x</b></a>"},
        {"prefixed path",
         [](XmlWriter& w) {
             // The prefix goes on the element's name only; the attribute of the same name stays
             // bare.
             w.OpenTag("FieldURI", "t", false);
             w.AddAttribute("FieldURI", "item:Subject");
             w.CloseTag();
         },
         "<t:FieldURI FieldURI=\"item:Subject\"/>"},
        {"escaped text", [](XmlWriter& w) { w.OpenTag("a"); w.AddText(u"<&>'\""); }, "<a>&lt;&amp;&gt;&apos;&quot;</a>"},
        {"escaped narrow attribute",
         [](XmlWriter& w) {
             w.OpenTag("a");
             w.AddAttribute("v", "\"<x>&'");
         },
         "<a v=\"&quot;&lt;x&gt;&amp;&apos;\"/>"},
        {"non-ASCII as UTF-8", [](XmlWriter& w) { w.OpenTag("a"); w.AddText(u"\u00e9\U0001F600"); },
         "<a>\xC3\xA9\xF0\x9F\x98\x80</a>"},
        {"collapse closes down to the name",
         [](XmlWriter& w) {
             // Collapsing closes c, then b, then a itself, so d becomes a second top-level element
             // and not a child of a.
             w.OpenTag("a");
             w.OpenTag("b");
             w.OpenTag("c");
             w.AddText("x");
             w.CloseTag("a", true);
             w.OpenTag("d", true);
         },
         "<a><b><c>x</c></b></a><d/>"},
        {"comment ending in a dash", [](XmlWriter& w) { w.AddComment(u"x-"); }, "<!--x- -->"},
        {"declaration at the start",
         [](XmlWriter& w) {
             w.WriteDeclaration("1.0", "", false);
             w.OpenTag("a", true);
         },
         "<?xml version=\"1.0\" standalone=\"no\"?><a/>"},
        {"declaration after an element writes nothing",
         [](XmlWriter& w) {
             // The eager element is already in the output, so the late declaration is dropped
             // without an exception; XML allows one only at the very start.
             w.OpenTag("a", true);
             w.CloseTag();
             w.WriteDeclaration("1.0", "UTF-8", true);
         },
         "<a/>"},
        {"byte-order mark only at the start",
         [](XmlWriter& w) {
             // The declaration is still accepted after a byte-order mark. The second mark comes
             // after other output and adds nothing.
             w.WriteBom();
             w.WriteDeclaration("1.0", "UTF-8", true);
             w.WriteBom();
         },
         "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>"},
        {"raw text with nothing open", [](XmlWriter& w) { w.AddRaw("<x/>"); }, "<x/>"},
        {"raw text completes the pending start tag",
         [](XmlWriter& w) {
             w.OpenTag("a");
             w.AddRaw("<x/>");
         },
         "<a><x/></a>"},
        {"raw text after an attribute",
         [](XmlWriter& w) {
             // The attribute has left the start tag unfinished. The raw text must end it with >
             // first, or <x/> would land among the attributes.
             w.OpenTag("a");
             w.AddAttribute("k", "v");
             w.AddRaw("<x/>");
         },
         "<a k=\"v\"><x/></a>"},
        {"child after attribute completes the parent",
         [](XmlWriter& w) {
             w.OpenTag("a");
             w.AddAttribute("k", "v");
             w.OpenTag("b");
             w.AddAttribute("j", "w");
             w.CloseTag();
             // With neither attribute nor text, c disappears, and </a> follows b directly.
             w.OpenTag("c");
             w.CloseTag();
         },
         "<a k=\"v\"><b j=\"w\"/></a>"},
        {"default prefix",
         [](XmlWriter& w) {
             // The prefix is written in both the start and the end tag, while CloseTag still
             // matches by the bare name.
             w.SetDefaultPrefix("m");
             w.OpenTag("a");
             w.AddText("x");
             w.CloseTag("a");
         },
         "<m:a>x</m:a>"},
    };
    for (const WriterCase& c : cases) {
        XmlWriter writer;
        c.steps(writer);
        EXPECT_EQ(writer.GetXml(), c.expected) << c.name;
    }
}

TEST(XmlWriterTest, GetXmlTwiceGivesTheSameText) {
    XmlWriter writer;
    writer.OpenTag("a");
    writer.OpenTag("b");
    writer.AddText("x");
    EXPECT_EQ(writer.GetXml(), "<a><b>x</b></a>");
    EXPECT_EQ(writer.GetXml(), "<a><b>x</b></a>");
}

// Reset must drop the prefix, the open element and the text alike: b comes out without "p:" and
// outside a, and the declaration is accepted, which needs an empty output.
TEST(XmlWriterTest, ResetStartsAfresh) {
    XmlWriter writer;
    writer.SetDefaultPrefix("p");
    writer.OpenTag("a");
    writer.AddText("x");
    writer.Reset();
    writer.WriteDeclaration("1.0", "", false);
    writer.OpenTag("b", true);
    EXPECT_EQ(writer.GetXml(), "<?xml version=\"1.0\" standalone=\"no\"?><b/>");
}

TEST(XmlWriterTest, MisuseThrowsWithTheFixedTexts) {
    struct Misuse {
        std::function<void(XmlWriter&)> steps;
        bool invalidArgument;
        // The expected texts keep their %s: the message is the unfilled format, without the tag's
        // name or text.
        const char* message;
    };
    const Misuse cases[] = {
        {[](XmlWriter& w) { w.OpenTag(""); }, true, "Empty tags are not allowed"},
        {[](XmlWriter& w) { w.CloseTag(); }, false, "No tags are open"},
        {[](XmlWriter& w) { w.CloseTag("a", true); }, false, "No tags are open"},
        {[](XmlWriter& w) { w.OpenTag("a"); w.CloseTag("", true); }, true, "Tag name is required to collapse"},
        {[](XmlWriter& w) { w.OpenTag("b"); w.OpenTag("c"); w.CloseTag("b"); }, true, "Tag name mismatch: [%s vs %s]"},
        {[](XmlWriter& w) { w.AddAttribute("x", "1"); }, false, "No tag open to place attribute [%s]"},
        {[](XmlWriter& w) { w.AddAttribute("x", u"1"); }, false, "No tag open to place attribute [%s]"},
        {[](XmlWriter& w) { w.AddText("x"); }, false, "No tag open to place text '%s...'"},
        {[](XmlWriter& w) { w.AddText(u""); }, false, "No tag open to place text '%s...'"},
        {[](XmlWriter& w) { w.OpenTag("a"); w.AddText(std::u16string(1, char16_t(0xD800))); }, false,
         "UTF8 conversion error"},
    };
    for (const Misuse& c : cases) {
        XmlWriter writer;
        try {
            c.steps(writer);
            ADD_FAILURE() << "no exception for " << c.message;
        } catch (const std::invalid_argument& error) {
            // std::invalid_argument is a logic_error, not a runtime_error, so neither handler can
            // take the other's exception.
            EXPECT_TRUE(c.invalidArgument) << c.message;
            EXPECT_STREQ(error.what(), c.message);
        } catch (const std::runtime_error& error) {
            EXPECT_FALSE(c.invalidArgument) << c.message;
            EXPECT_STREQ(error.what(), c.message);
        }
    }
}

TEST(XmlWriterTest, AMismatchChangesNothing) {
    XmlWriter writer;
    writer.OpenTag("a");
    writer.OpenTag("b");
    writer.OpenTag("c");
    writer.AddText("x");
    // Without the collapse flag the name must be that of the innermost element, c. The check has
    // to come before any closing: "y" still lands in c.
    EXPECT_THROW(writer.CloseTag("b"), std::invalid_argument);
    writer.AddText("y");
    EXPECT_EQ(writer.GetXml(), "<a><b><c>xy</c></b></a>");
}

TEST(XmlWriterTest, AConversionErrorKeepsWhatWasWrittenBeforeIt) {
    XmlWriter writer;
    writer.OpenTag("a");
    std::u16string text = u"ok";
    // A low surrogate with no high one before it cannot be converted; "ok" is already written by
    // then and stays.
    text += char16_t(0xDC00);
    EXPECT_THROW(writer.AddText(text), std::runtime_error);
    EXPECT_EQ(writer.GetXml(), "<a>ok</a>");
}

} // namespace
