/*
 * These tests hand literal raw mails to `RawConvert` and compare the filled mail item with
 * expected ids, dates, bodies and attachments. Most go through the fixture's `Decoded`, and
 * attachment contents are read back with `Bytes`. One large message, `MixedMessage`, serves the
 * full check and, cut at chosen places, the tests for lost delimiters and for a message of headers
 * alone. Other tests build small messages for a single rule, generate deeply nested ones, or
 * search the trace for message text. `GetBoundary` is also tested directly, without a mail item.
 */
#include "tessaro/internet/raw_message_decoder.h"

#include "platform/win32/com.h"
#include "tessaro/items/mail_item.h"
#include "tessaro/items/notes_item.h"
#include "tessaro/toolbox/test_support/trace_capture.h"

#include <gtest/gtest.h>

using tvnItem::CAttachedItem;
using tvnItem::CMailItem;

namespace {

class RawMessage : public ::testing::Test {
protected:
    // The COM calls are paired around each test, as gtest makes a new fixture object and runs both
    // methods for every `TEST_F`.
    void SetUp() override { CoInitialize(nullptr); }
    void TearDown() override { CoUninitialize(); }

    // Uses `EXPECT_EQ` because gtest's `ASSERT_*` macros need a function returning void; after a
    // failed conversion the item is still returned, and the caller's checks run on it.
    CMailItem Decoded(const std::string& text) {
        CMailItem mail;
        EXPECT_EQ(RawConvert(text, mail), 0);
        return mail;
    }
};

// Reads the stored bytes into a buffer one larger than the reported size, then cuts it to the
// length `GetcRawData` gives back. The result is a counted string, so NUL bytes take part in
// comparisons.
std::string Bytes(const CAttachedItem& attachment) {
    std::string bytes(attachment.GetcDataSize() + 1, '\0');
    std::int64_t length = 0;
    attachment.GetcRawData(reinterpret_cast<unsigned char*>(bytes.data()), length);
    bytes.resize(static_cast<std::size_t>(length));
    return bytes;
}

// A mixed body holding an alternative body (plain and HTML) and then a PDF part, with text before
// the first and after the last outer delimiter that must show up nowhere. The plain part has a
// soft line break ("long=" at a line end), and the base64 text decodes to eight bytes, one of them
// NUL. Several tests search this text for "--outer--", "--inner--" or the first blank line, so a
// change here can move their cuts.
const std::string MixedMessage = "Message-ID: <abc@example.com>\r\n"
                                 "From: \"Ann Sender\" <ann@example.com>\r\n"
                                 "To: bob@example.com, \"Cee, Carol\" <carol@example.com>\r\n"
                                 "Subject: =?utf-8?q?Gr=C3=BC=C3=9Fe?=\r\n"
                                 "Date: Tue, 01 Jan 2008 12:00:00 +0100\r\n"
                                 "Received: from relay by mx; Tue, 01 Jan 2008 12:00:05 +0100\r\n"
                                 "Importance: High\r\n"
                                 "Content-Type: multipart/mixed; boundary=\"outer\"\r\n"
                                 "\r\n"
                                 "preamble text\r\n"
                                 "--outer\r\n"
                                 "Content-Type: multipart/alternative; boundary=\"inner\"\r\n"
                                 "\r\n"
                                 "--inner\r\n"
                                 "Content-Type: text/plain; charset=iso-8859-1\r\n"
                                 "Content-Transfer-Encoding: quoted-printable\r\n"
                                 "\r\n"
                                 "caf=E9 long=\r\n line\r\n"
                                 "--inner\r\n"
                                 "Content-Type: text/html; charset=utf-8\r\n"
                                 "\r\n"
                                 "<p>caf\xc3\xa9</p>\r\n"
                                 "--inner--\r\n"
                                 "--outer\r\n"
                                 "Content-Type: application/pdf; name=\"report.pdf\"\r\n"
                                 "Content-Transfer-Encoding: base64\r\n"
                                 "\r\n"
                                 "JVBERi0AAQI=\r\n"
                                 "--outer--\r\n"
                                 "epilogue text\r\n";

TEST_F(RawMessage, MixedMessageGivesHeadersBodiesAndNumberedAttachment) {
    const CMailItem mail = Decoded(MixedMessage);
    // The item id loses the angle brackets, while the internet id keeps them.
    EXPECT_EQ(mail.GetcId(), u"abc@example.com");
    EXPECT_EQ(mail.GetcInternetId(), u"<abc@example.com>");
    EXPECT_EQ(mail.GetcSubject(), u"Grüße");
    EXPECT_EQ(mail.GetcImportance(), 2);
    // Noon at +0100 is 11:00 UTC, which is 1199145600 (midnight) + 39600 = 1199185200. The
    // received time is five seconds later and comes from the date after the semicolon in the
    // Received header.
    EXPECT_EQ(mail.GetcDateSend().Get(), 1199185200);
    EXPECT_EQ(mail.GetcDateReciep().Get(), 1199185205);
    EXPECT_EQ(mail.GetcFrom(), u"Ann Sender");
    EXPECT_EQ(mail.GetcFromAdress(), u"ann@example.com");
    ASSERT_EQ(mail.GetcTo().size(), 2u);
    EXPECT_EQ(mail.GetcTo()[0].GetcId(), u"Dest_1");
    EXPECT_EQ(mail.GetcTo()[0].GetcAdress(), u"bob@example.com");
    // The comma inside the quoted name must not split the address list, so there are two
    // recipients and not three.
    EXPECT_EQ(mail.GetcTo()[1].GetcDisplayName(), u"Cee, Carol");
    EXPECT_EQ(mail.GetcTo()[1].GetcFlag(), 1);
    EXPECT_EQ(mail.GetcTo()[1].GetcAdressType(), u"SMTP");
    // A recipient points back to its mail by the id without brackets.
    EXPECT_EQ(mail.GetcTo()[1].GetcIdParent(), u"abc@example.com");
    // "=E9" is read as Latin-1, the soft break joins the two lines, and the CRLF at the end
    // becomes a single newline.
    EXPECT_EQ(mail.GetcBody(), u"café long line\n");
    // A UTF-8 HTML body gets a META line naming its charset put in front;
    // `HtmlInAnotherCharsetHasNoMetaLine` shows the other case.
    EXPECT_EQ(mail.GetcHTMLBody(),
              u"<META HTTP-EQUIV=\"Content-Type\" CONTENT=\"text/html;charset=utf-8\">\n"
              u"<p>café</p>\n");
    std::vector<CAttachedItem> attachments;
    mail.GetcAttachedFiles(attachments);
    ASSERT_EQ(attachments.size(), 1u);
    EXPECT_EQ(mail.GetcHasAttached(), 1);
    // The two recipients took numbers 1 and 2 from the shared counter, so the first attachment is
    // number 3.
    EXPECT_EQ(attachments[0].GetcId(), u"Attachment_3");
    EXPECT_EQ(attachments[0].GetcName(), u"report.pdf");
    EXPECT_EQ(attachments[0].GetcDisplayName(), u"report.pdf");
    // the NUL byte does not cut the attachment
    EXPECT_EQ(Bytes(attachments[0]), std::string("%PDF-\0\1\2", 8));
    // Twelve base64 characters with one "=" give 9 - 1 = 8 bytes.
    EXPECT_EQ(attachments[0].GetcSize(), 8u);
}

// A sender cut short, or careless, leaves out the closing delimiter: the last
// part is kept all the same (and the defect noted in the trace).
TEST_F(RawMessage, MultipartWithoutClosingDelimiterKeepsItsLastPart) {
    const std::string cut = MixedMessage.substr(0, MixedMessage.find("--outer--"));
    // Cutting at the inner closing delimiter also removes the PDF part behind it, hence no
    // attachment in that case.
    const std::string innerCut = MixedMessage.substr(0, MixedMessage.find("--inner--"));
    std::string innerOpen = MixedMessage;
    // Eleven characters are the nine of "--inner--" and its CRLF. The next "--outer" line then has
    // to end the nested part.
    innerOpen.erase(innerOpen.find("--inner--"), 11);
    const struct {
        const char* what;
        std::string text;
        std::size_t attachments;
        bool html;
    } cases[] = {
        {"the outer closing delimiter missing", cut, 1, true},
        {"the text ending in a bare delimiter", cut + "--outer\r\n", 1, true},
        {"both closing delimiters missing", innerCut, 0, true},
        {"only the nested part's closing delimiter missing", innerOpen, 1, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const CMailItem mail = Decoded(c.text);
        EXPECT_EQ(mail.GetcBody(), u"café long line\n");
        EXPECT_EQ(!mail.GetcHTMLBody().empty(), c.html);
        std::vector<CAttachedItem> attachments;
        mail.GetcAttachedFiles(attachments);
        // An assertion, as the index below needs the attachment to exist.
        ASSERT_EQ(attachments.size(), c.attachments);
        if (c.attachments == 1) {
            EXPECT_EQ(Bytes(attachments[0]), std::string("%PDF-\0\1\2", 8));
        }
    }
}

TEST_F(RawMessage, SinglePartWithoutContentTypeIsThePlainBody) {
    const CMailItem mail =
        Decoded("Subject: hi\r\nImportance: high\r\n\r\nline one\r\nline two\r\n");
    EXPECT_EQ(mail.GetcSubject(), u"hi");
    EXPECT_EQ(mail.GetcBody(), u"line one\nline two\n");
    EXPECT_EQ(mail.GetcImportance(), 1); // "high" in small letters changes nothing
    EXPECT_TRUE(mail.cAttachedFiles.empty());
}

// Four parts under a bare boundary value. The first starts with its blank line, so it has no
// headers and becomes the plain body; the later text parts then become attachments 1 to 3, as
// there are no recipients to take numbers.
TEST_F(RawMessage, UnquotedBoundaryHeaderlessPartAndSecondTextPart) {
    const CMailItem mail = Decoded("Content-Type: multipart/mixed; boundary=plain\r\n\r\n"
                                   "--plain\r\n\r\nno headers here\r\n"
                                   "--plain\r\nContent-Type: text/plain\r\n\r\nsecond\r\n"
                                   "--plain\r\nContent-Type: text/plain\r\n\r\n\r\n"
                                   "--plain\r\nContent-Type: TEXT/X-Thing\r\n"
                                   "Content-Description: Notes\r\n\r\nthird\r\n"
                                   "--plain--\r\n");
    EXPECT_EQ(mail.GetcBody(), u"no headers here\n");
    std::vector<CAttachedItem> attachments;
    mail.GetcAttachedFiles(attachments);
    ASSERT_EQ(attachments.size(), 3u);
    EXPECT_EQ(attachments[0].GetcName(), u"Attachment_1.txt");
    // the third part holds one empty line: kept, as it holds data
    EXPECT_EQ(attachments[1].GetcId(), u"Attachment_2");
    // The name comes from Content-Description and the extension from the subtype, put in small
    // letters: "TEXT/X-Thing" gives ".x-thing".
    EXPECT_EQ(attachments[2].GetcName(), u"Notes.x-thing");
    EXPECT_EQ(attachments[2].GetcId(), u"Attachment_3");
}

// The GIF part has neither data nor a name, so it is not stored, yet it takes number 1. The PNG
// behind it is therefore number 2.
TEST_F(RawMessage, AnEmptyNamelessPartUsesUpItsNumber) {
    const CMailItem mail = Decoded("Content-Type: multipart/mixed; boundary=\"b\"\r\n\r\n"
                                   "--b\r\nContent-Type: text/plain\r\n\r\nbody\r\n"
                                   "--b\r\nContent-Type: image/gif\r\n\r\n"
                                   "--b\r\nContent-Type: image/png; name=\"p.png\"\r\n\r\nPNG"
                                   "\r\n--b--\r\n");
    std::vector<CAttachedItem> attachments;
    mail.GetcAttachedFiles(attachments);
    ASSERT_EQ(attachments.size(), 1u);
    EXPECT_EQ(attachments[0].GetcId(), u"Attachment_2");
}

TEST_F(RawMessage, HeadersOnlyTextGivesFieldsAndNoBody) {
    // The four added characters keep the blank line that ends the headers. The Content-Type still
    // announces a multipart body, but no delimiter follows.
    const std::string headers = MixedMessage.substr(0, MixedMessage.find("\r\n\r\n") + 4);
    const CMailItem mail = Decoded(headers);
    EXPECT_EQ(mail.GetcId(), u"abc@example.com");
    EXPECT_EQ(mail.GetcTo().size(), 2u);
    EXPECT_TRUE(mail.GetcBody().empty());
    EXPECT_TRUE(mail.cAttachedFiles.empty());
}

// The Latin-1 byte is still converted to the right character. The input has no line end, so the
// body has none either.
TEST_F(RawMessage, HtmlInAnotherCharsetHasNoMetaLine) {
    const CMailItem mail = Decoded("Content-Type: text/html; charset=iso-8859-1\r\n\r\ncaf\xe9");
    EXPECT_EQ(mail.GetcHTMLBody(), u"café");
}

TEST_F(RawMessage, AnItemThatIsNoMailIsRefusedAndUntouched) {
    tvnItem::CNotesItem note;
    note.SetcId(u"note");
    EXPECT_EQ(RawConvert("Message-ID: <x@y>\r\n\r\nbody", note), CodeNotMailItem);
    // The Message-ID in the text must not replace the id the note already had.
    EXPECT_EQ(note.GetcId(), u"note");
}

// A multipart part that names no boundary used to be handed back to the
// decoder with the same text, without end; it is kept as an attachment.
TEST_F(RawMessage, MultipartWithoutBoundaryStops) {
    const CMailItem mail = Decoded("Subject: s\r\nContent-Type: multipart/mixed\r\n\r\nstuff\r\n");
    EXPECT_EQ(mail.GetcSubject(), u"s");
    ASSERT_EQ(mail.cAttachedFiles.size(), 1u);
    // With no name to go by, the file name is the attachment's id with the subtype as its
    // extension.
    EXPECT_EQ(mail.cAttachedFiles[0].GetcName(), u"Attachment_1.mixed");
}

// Builds a message whose own multipart is level 0, with `depth` more nested in it and one text
// part innermost. The closing delimiters run from the inside out. The "x" ends each boundary so
// that none is the start of another: "b1" would begin "b10", but "b1x" does not begin "b10x".
std::string Nested(int depth) {
    const auto boundary = [](int level) { return "b" + std::to_string(level) + "x"; };
    std::string text = "Subject: deep\r\nContent-Type: multipart/mixed; boundary=\"b0x\"\r\n\r\n";
    for (int level = 1; level <= depth; ++level) {
        text += "--" + boundary(level - 1) + "\r\n";
        text += "Content-Type: multipart/mixed; boundary=\"" + boundary(level) + "\"\r\n\r\n";
    }
    text += "--" + boundary(depth) + "\r\nContent-Type: text/plain\r\n\r\ninnermost\r\n";
    for (int level = depth; level >= 0; --level)
        text += "--" + boundary(level) + "--\r\n";
    return text;
}

// Crafted nesting used to recurse once per level, until the stack ran out.
TEST_F(RawMessage, MultipartNestingIsBounded) {
    // The limit itself is still walked: the message counts as nesting 0, so the innermost
    // multipart stands at 40 and its text is found.
    EXPECT_EQ(Decoded(Nested(MaxMultipartNesting)).GetcBody(), u"innermost\n");
    // One level more, and the multipart at 41 is kept whole as the single attachment; the text
    // inside it never becomes the body.
    const CMailItem beyond = Decoded(Nested(MaxMultipartNesting + 1));
    EXPECT_TRUE(beyond.GetcBody().empty());
    EXPECT_EQ(beyond.cAttachedFiles.size(), 1u);
    const CMailItem deep = Decoded(Nested(5000));
    EXPECT_EQ(deep.GetcSubject(), u"deep");
    EXPECT_TRUE(deep.GetcBody().empty());
    EXPECT_EQ(deep.cAttachedFiles.size(), 1u);
}

TEST_F(RawMessage, NoMessageContentReachesTheTrace) {
    TraceCapture trace(100);
    // The returned item is dropped, as only what decoding writes to the trace matters. The capture
    // has to exist before this call.
    Decoded(MixedMessage);
    const std::string traced = trace.Text();
    // Fragments of the subject, both bodies, the encoded attachment, its name, the preamble and
    // the sender's address. "Gr" and "caf" stop before the accented letter, so they match the
    // encoded and the decoded form alike.
    for (const char* secret : {"Gr", "caf", "long", "JVBERi0", "report", "preamble", "ann@"})
        EXPECT_EQ(traced.find(secret), std::string::npos) << secret;
}

TEST(Boundary, GetBoundaryReadsQuotedAndBareValues) {
    // The cases cover a folded header with blanks around "=" and after the value, a name in any
    // case, and text without "=" or without a value, which gives "". An empty pair of quotes does
    // not count as a quoted value: the text is then read as a bare one, quotes included.
    const std::pair<const char*, const char*> cases[] = {
        {"Content-Type: multipart/mixed; boundary=\"a b\"", "a b"},
        {"Content-Type: multipart/mixed;\r\n\tboundary = xyz  \r\nX: 1", "xyz"},
        {"boundary=\"\"rest\r\n", "\"\"rest"},
        {"BOUNDARY=\"upper\"", "upper"},
        {"Content-Type: multipart/mixed; Boundary=Mixed", "Mixed"},
        {"boundary: no", ""},
        {"boundary=", ""},
    };
    for (const auto& [text, expected] : cases)
        EXPECT_EQ(GetBoundary(text), expected) << text;
}

} // namespace
