/*
 * Checks the text, codes and paths of file exceptions, and how they and their base class are
 * written as XML. Expected codes are plain numbers rather than the header's constants, so a
 * changed default code fails here. The XML checks go through one helper that takes the base class,
 * as a general handler would.
 */
#include <gtest/gtest.h>
#include <tinyxml.h>

#include <string>

#include "kessaro_adapter/tools/file_exception.h"

namespace tvn::tools {
namespace {

std::string xmlOf(const SerializableException& error) {
    TiXmlElement element("exception");
    error.toXml(element);
    TiXmlPrinter printer;
    // Stream printing leaves out indentation and line breaks, so the result can be compared with a
    // single literal.
    printer.SetStreamPrinting();
    element.Accept(&printer);
    return printer.Str();
}

struct WhatCase {
    FileException error;
    std::string expected;
};

TEST(FileExceptionTest, WhatAppendsOnlyThePathsThatAreSet) {
    // The last row leaves ASCII: U+1F600 takes two UTF-16 units in the path and must come out as
    // one four-byte UTF-8 sequence.
    const WhatCase cases[] = {
        {FileException("Failed to remove file"), "Failed to remove file"},
        {FileException("m", u"C:/a"), "m\nPath1: C:/a"},
        {FileException("m", u"", u"D:/b"), "m\nPath2: D:/b"},
        {FileException("m", u"C:/a", u"D:/b", 13), "m\nPath1: C:/a\nPath2: D:/b"},
        {FileException("m", u"C:/\u00e9t\u00e9/\U0001F600"),
         "m\nPath1: C:/\xc3\xa9t\xc3\xa9/\xf0\x9f\x98\x80"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(std::string(c.error.what()), c.expected);
}

TEST(FileExceptionTest, ConstructorsWithoutCodeUseInputOutputFailure) {
    EXPECT_EQ(FileException("m").getCode(), 5);
    EXPECT_EQ(FileException("m", u"a").getCode(), 5);
    EXPECT_EQ(FileException("m", u"a", u"b").getCode(), 5);
    EXPECT_EQ(FileException("m", u"a", 28).getCode(), 28);
    EXPECT_EQ(FileException("m", 30).getCode(), 30);
}

TEST(FileExceptionTest, CopiesKeepTheirOwnText) {
    const FileException original("m", u"C:/a", u"C:/b", 2);
    const FileException copy = original;
    // Different pointers with equal text show that the copy owns its characters and does not
    // depend on the original's lifetime.
    EXPECT_NE(copy.what(), original.what());
    EXPECT_STREQ(copy.what(), original.what());
    EXPECT_EQ(copy.getPath1(), u"C:/a");
    EXPECT_EQ(copy.getPath2(), u"C:/b");
}

TEST(SerializableExceptionTest, ToXmlWritesCodeAndTheObjectsOwnText) {
    EXPECT_EQ(xmlOf(SerializableException("bad", -1)), "<exception code=\"-1\">bad</exception>");
    EXPECT_EQ(xmlOf(FileException("m")), "<exception code=\"5\">m</exception>");
    const FileException both("m", u"C:/a", u"C:/b", 13);
    // FileException has no toXml of its own; the inherited one must reach the overridden what()
    // for the path lines to appear.
    EXPECT_EQ(xmlOf(both),
              "<exception code=\"13\">m&#x0A;Path1: C:/a&#x0A;Path2: C:/b</exception>");
}

TEST(SerializableExceptionTest, WrapsAForeignException) {
    const std::logic_error foreign("boom");
    const SerializableException wrapped(foreign, 0);
    EXPECT_STREQ(wrapped.what(), "boom");
    EXPECT_EQ(wrapped.getCode(), 0);
}

TEST(SerializableExceptionTest, CaughtAsBaseStillReportsPaths) {
    try {
        // The handler catches by reference: by value the object would be cut down to its base and
        // lose the paths.
        throw FileException("m", u"x");
    } catch (const SerializableException& error) {
        EXPECT_STREQ(error.what(), "m\nPath1: x");
    }
}

} // namespace
} // namespace tvn::tools
