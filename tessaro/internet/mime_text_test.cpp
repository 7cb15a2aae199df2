/*
 * Checks the mail text functions, mostly with tables of inputs and expected results that one loop
 * runs through. Each table failure prints its input, so the row at fault can be told without a
 * debugger. The file reading test is the exception: it works on real files in a temporary folder,
 * and its calls build on one another.
 */
#include "tessaro/internet/mime_text.h"

#include "testing/files/temporary_folder.h"

#include <gtest/gtest.h>

namespace {

// The first three fields stand in the order of ExtractS's parameters. Being C strings, they cannot
// carry a NUL inside the text.
struct ExtractCase {
    const char* start;
    const char* end;
    const char* text;
    const char* expected;
};

TEST(MimeText, ExtractSFindsMarkersWhateverTheirCaseAndKeepsTheResultsCase) {
    // The last row shows that a marker is not bound to the start of a word: "name=" is found
    // inside "filename=".
    const ExtractCase cases[] = {
        // charset in capitals, no ";" after it: runs to the end, case kept
        {"charset=", ";", "text/plain; CHARSET=ISO-8859-1", "ISO-8859-1"},
        {"charset=", ";", "text/plain; charset=utf-8; format=flowed", "utf-8"},
        {"<", "", "<all after>", "all after>"},
        {"absent", ">", "text > here", ""},
        {"a", "", "", ""},
        {"name=\"", "\"", "filename=\"Report.PDF\"", "Report.PDF"},
    };
    for (const ExtractCase& row : cases)
        EXPECT_EQ(ExtractS(row.start, row.end, row.text), row.expected) << row.text;
}

TEST(MimeText, ExtractWReadsTheResultAsUtf8) {
    // The markers differ in case from the text. The six bytes between them, two letters and two
    // pairs, become four UTF-16 units.
    EXPECT_EQ(ExtractW("<cSubject>", "</cSubject>", "<CSUBJECT>Gr\xc3\xbc\xc3\x9f</csubject>"),
              u"Grüß");
}

struct HeaderCase {
    const char* name;
    const char* text;
    const char* expected;
};

TEST(MimeText, GetMimePartHeaderReadsValuesAsMailProgramsWroteThem) {
    // Rows that open with another header, such as "X: 1", go through the search for a line start,
    // while rows that open with the sought name test the very first line. The row ending in
    // "Subject:" puts the value's start one past the end, which must give "" and not throw.
    const HeaderCase cases[] = {
        {"subject", "From: a\r\nSUBJECT: Hello\r\nTo: b\r\n\r\nbody", "Hello"},
        {"Subject", "Subject: on the first line\r\n\r\n", "on the first line"},
        // folded over two lines: the inner CR LF TAB stays
        {"Subject", "X: 1\r\nSubject: one\r\n\ttwo\r\nTo: b\r\n", "one\r\n\ttwo"},
        {"Subject", "X: 1\nSubject: one\n two\n", "one\n two"},
        // exactly one character after the colon is skipped
        {"Subject", "X: 1\r\nSubject:Hello\r\n", "ello"},
        // a longer name that merely ends with the sought one is not taken
        {"To", "X-Original-To: wrong\r\nFrom: a\r\n", ""},
        {"To", "Reply-To: wrong\r\n", ""},
        // a header missing from the header block is taken from the body
        {"Importance", "From: a\r\n\r\nImportance: High\r\n", "High"},
        {"Subject", "Subject: last line", "last line"},
        {"Subject", "X: 1\r\nSubject:", ""},
        {"Subject", "", ""},
    };
    for (const HeaderCase& row : cases)
        EXPECT_EQ(GetMIMEPartHeader(row.name, row.text), row.expected) << row.text;
}

TEST(MimeText, ContentStartsAfterTheFirstBlankLine) {
    // Only the first blank line separates; the later one belongs to the content.
    EXPECT_EQ(GetMIMEPartContent("A: 1\r\n\r\nbody\r\n\r\nmore"), "body\r\n\r\nmore");
    EXPECT_EQ(GetMIMEPartContent("A: 1\n\nbody"), "body");
    // A single CR LF ends a line but makes no blank one.
    EXPECT_EQ(GetMIMEPartContent("A: 1\r\nno blank line"), "");
}

TEST(MimeText, ParseBracketAndCleanHeaderValue) {
    EXPECT_EQ(ParseBracket("\"Name\" <a@b.com>"), "a@b.com");
    EXPECT_EQ(ParseBracket("no bracket"), "");
    // Nothing takes the place of the removed fold, so the two words join.
    EXPECT_EQ(CleanHeaderValue("  first\r\n\thalf  "), "firsthalf");
    EXPECT_EQ(CleanHeaderValue(std::u16string_view(u" wide\r\n\ttext ")), u"widetext");
    // Nothing is left after trimming, which is a branch of its own.
    EXPECT_EQ(CleanHeaderValue("   "), "");
}

TEST(MimeText, ExtensionDecoderTable) {
    // The first six rows with an extension from the table cover it in mixed case and with
    // parameters. HTML and JPEG fall through to the subtype, and "text/" must not give a lone dot.
    const std::pair<const char*, const char*> cases[] = {
        {"Application/MS-TNEF", ".dat"},
        {"application/octet-stream; name=x", ".dat"},
        {"text/plain; charset=us-ascii", ".txt"},
        {"text/calendar", ".txt"},
        {"message/rfc822", ".eml"},
        {"message/delivery-status", ".txt"},
        {"text/html; charset=utf-8", ".html"},
        {"IMAGE/JPEG", ".jpeg"},
        {"noslash", ""},
        {"text/", ""},
    };
    for (const auto& [type, extension] : cases)
        EXPECT_EQ(ExtensionDecoder(type), extension) << type;
}

TEST(MimeText, ToUpperCaseChangesLettersOnly) {
    EXPECT_EQ(ToUpperCase("abc-XYZ 09"), "ABC-XYZ 09");
}

TEST(MimeText, ReadFromFile2StopsAtTheFirstNulAndReportsAMissingFile) {
    tvn::testfiles::TemporaryFolder folder;
    // The length is given because a string built from the literal alone would end at the NUL: 6 +
    // 1 + 5 = 12 characters.
    folder.Write("mail.txt", std::string("before\0after", 12));
    folder.Write("empty.txt", "");
    // The order of the calls matters: the value must survive the missing and the empty file before
    // the third call replaces it.
    std::string out = "kept";
    EXPECT_EQ(ReadFromFile2(folder.Narrow("missing.txt"), out), -1);
    EXPECT_EQ(out, "kept");
    EXPECT_EQ(ReadFromFile2(folder.Narrow("empty.txt"), out), 0);
    EXPECT_EQ(out, "kept");
    EXPECT_EQ(ReadFromFile2(folder.Narrow("mail.txt"), out), 0);
    EXPECT_EQ(out, "before");
}

TEST(FindNoCase, FindsTheFirstMatchInEitherCase) {
    struct Case {
        std::string_view text;
        std::string_view pattern;
        std::size_t from;
        std::size_t found;
    };
    constexpr std::size_t none = std::string_view::npos;
    // Starting at 1 skips the match at 0 and finds the next line's at 17. In "bbbBOUNDARY" the
    // lower-case scan offers 0, 1 and 2 in vain before the upper-case one gives 3. "9:31" starts
    // with a character without case, so a single scan must get past the failed candidate at 0. An
    // empty pattern matches where the search starts, but a start beyond the end finds nothing.
    const Case cases[] = {
        {"Content-Type: x\r\ncontent-type: y", "content-type", 0, 0},
        {"Content-Type: x\r\ncontent-type: y", "CONTENT-TYPE", 1, 17},
        {"xBoUnDaRy=", "boundary", 0, 1},
        {"bbbBOUNDARY", "boundary", 0, 3},
        {"a\nSubject: b", "\nsubject:", 0, 1},
        {"tail", "AIL", 0, 1},
        {"tail", "ails", 0, none},
        {"short", "longer than the text", 0, none},
        {"abc", "", 2, 2},
        {"abc", "c", 4, none},
        {"9:30 9:31", "9:31", 0, 5},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FindNoCase(c.text, c.pattern, c.from), c.found) << c.text << " " << c.pattern;
}

} // namespace
