/*
 * Pins down the exact text and result codes of the mail translator by calling its functions
 * directly, without a socket or a server. The encoding tests build a CMailItem from the small
 * helpers below, run it through EncodeDATABuffer and compare the headers and body byte for byte,
 * so a change in header order or folding shows up here. The remaining tests feed literal strings
 * to the type lookup, the address checks, the answer-line readers and the decoder. The tests share
 * no fixture; the process-wide translator counter is the one state that outlives a test, and it is
 * compared with its earlier value.
 */
#include "tessaro/internet/smtp_pop_translator.h"

#include "platform/win32/com.h"
#include "tessaro/internet/encoded_words.h"
#include "tessaro/items/mail_item.h"
#include "tessaro/items/notes_item.h"
#include "tessaro/toolbox/base64.h"
#include "testing/files/temporary_folder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

using tvnItem::CAttachedItem;
using tvnItem::CDestItem;
using tvnItem::CMailItem;

namespace {

// The kind decides where the encoder puts the recipient: 1 goes to the To line, 2 to the Cc line,
// and 3 is left out of the text.
CDestItem Recipient(const std::u16string& name, const std::u16string& address, int kind) {
    CDestItem recipient;
    recipient.SetcDisplayName(name);
    recipient.SetcAdress(address);
    recipient.SetcFlag(kind);
    return recipient;
}

// The length is passed beside the pointer, so bytes may hold zeros without being cut short.
CAttachedItem Attachment(const std::u16string& name, const std::string& bytes) {
    CAttachedItem attachment;
    attachment.SetcName(name);
    attachment.SetcRawData(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
    return attachment;
}

// The result code is checked with EXPECT, which does not stop the test, so the text comes back
// even for a failing code. The importance test relies on that to look at text written along with
// an error.
std::string Encoded(CMailItem& mail, int expected = 0) {
    std::string out;
    EXPECT_EQ(CSMTPPOPTranslator::EncodeDATABuffer(mail, out), expected);
    return out;
}

TEST(EncodeData, PlainMailIsWrittenLineByLine) {
    CMailItem mail;
    mail.SetcId(u"id1@host");
    mail.SetcFrom(u"Ann");
    mail.SetcFromAdress(u"ann@example.com");
    // Elements of a braced list are const, so the loop copies each one and hands AddcTo an object
    // it may modify. The four cover a named To, a nameless To, a Cc and a hidden recipient.
    for (CDestItem recipient :
         {Recipient(u"Bob", u"bob@example.com", 1), Recipient(u"", u"dan@example.com", 1),
          Recipient(u"Cy", u"cy@example.com", 2), Recipient(u"Hidden", u"bcc@example.com", 3)})
        mail.AddcTo(recipient);
    mail.SetcSubject(u"Hello");
    mail.SetcImportance(1);
    mail.SetcBody(u"Grüße");
    // A named recipient is written as a quoted encoded name with the address in brackets, a
    // nameless one as the bare address, and a second recipient goes on a new line that starts with
    // a tab. The hidden recipient appears nowhere. The body is UTF-8 before it is escaped: ü is
    // the bytes C3 BC and ß is C3 9F, hence "Gr=C3=BC=C3=9Fe". No line break is added after the
    // body.
    EXPECT_EQ(Encoded(mail), "Message-Id: <id1@host>\r\n"
                             "From: " +
                                 EncodeRawString(u"Ann") +
                                 "<ann@example.com>\r\n"
                                 "To: \"" +
                                 EncodeRawString(u"Bob") +
                                 "\" <bob@example.com>,\r\n"
                                 "\tdan@example.com\r\n"
                                 "Cc: \"" +
                                 EncodeRawString(u"Cy") +
                                 "\" <cy@example.com>\r\n"
                                 "Subject: " +
                                 EncodeRawString(u"Hello") +
                                 "\r\n"
                                 "Importance: Normal\r\n"
                                 "MIME-Version: 1.0\r\n"
                                 "Content-Type: text/plain;charset=\"utf-8\"\r\n"
                                 "Content-Transfer-Encoding: quoted-printable\r\n"
                                 "\r\n"
                                 "Gr=C3=BC=C3=9Fe");
}

// Servers refuse lines over 998 octets ("500 Line too long") and 8-bit text
// without a transfer encoding: such a body goes in quoted-printable, lines of
// at most 76 characters, and 7-bit text with short lines as it stands.
TEST(EncodeData, BodiesThatNeedItGoInQuotedPrintable) {
    struct Case {
        const char* what;
        std::u16string body;
        bool encoded;
        std::string content; // after the headers' blank line
    };
    // 75 characters and a soft break per line.
    const auto wrapped = [](const std::vector<std::string>& pieces, std::size_t perLine) {
        // Joins the pieces and puts a soft break before each piece whose index is a multiple of
        // perLine, except the first. For 1000 letters at 75 a line that gives 13 breaks, and the
        // last line holds 25 letters.
        std::string out;
        for (std::size_t at = 0; at < pieces.size(); ++at)
            out += (at > 0 && at % perLine == 0 ? "=\r\n" : "") + pieces[at];
        return out;
    };
    const std::vector<std::string> letters(1000, "a");
    // Thirty é, each the UTF-8 bytes C3 A9, make 60 escapes of three characters. 25 escapes fill
    // 75 characters and the "=" of the soft break is the 76th, so the lines hold 25, 25 and 10
    // escapes. As 25 is odd, the first break falls between the two bytes of one é: a character may
    // be split, an escape may not.
    std::vector<std::string> escapes;
    for (int character = 0; character < 30; ++character)
        escapes.insert(escapes.end(), {"=C3", "=A9"});
    // The 998 and 1000 character rows sit on either side of the line limit. An equals sign stays
    // raw in unencoded text but becomes =3D once the body is encoded. In the mixed row a lone LF
    // and a lone CR both turn into CR LF, and a blank or tab before a line break or at the end of
    // the text is escaped.
    const Case cases[] = {
        {"7-bit, short lines", u"plain text\r\n.dot = sign", false, "plain text\r\n.dot = sign"},
        {"7-bit, a line of 998", std::u16string(998, u'b'), false, std::string(998, 'b')},
        {"a paragraph over 998", std::u16string(1000, u'a'), true, wrapped(letters, 75)},
        {"8-bit text, blanks at line ends, an equals sign, line breaks of every kind",
         u"é = x \r\ntab\t\nlone\rend ", true,
         "=C3=A9 =3D x=20\r\ntab=09\r\nlone\r\nend=20"},
        // an escape is never cut by a soft break
        {"escapes only", std::u16string(30, u'é'), true, wrapped(escapes, 25)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CMailItem mail;
        mail.SetcFromAdress(u"ann@example.com");
        mail.SetcBody(c.body);
        const std::string text = Encoded(mail);
        // The first empty line ends the headers. Cutting at blank + 2 keeps the CR LF of the last
        // header, so the searches below, which include the line break, can match that header too.
        const std::size_t blank = text.find("\r\n\r\n");
        ASSERT_NE(blank, std::string::npos);
        const std::string headers = text.substr(0, blank + 2);
        EXPECT_EQ(headers.find("Content-Transfer-Encoding: quoted-printable\r\n") !=
                      std::string::npos,
                  c.encoded);
        EXPECT_EQ(headers.find("MIME-Version: 1.0\r\n") != std::string::npos, c.encoded);
        EXPECT_EQ(text.substr(blank + 4), c.content);
        // Measures each content line without its CR LF; the "=" of a soft break counts. On the
        // last line find gives npos, min turns that into the text's size, and begin then lands
        // past the end, which stops the loop.
        for (std::size_t begin = blank + 4, end; begin < text.size(); begin = end + 2) {
            end = std::min(text.find("\r\n", begin), text.size());
            EXPECT_LE(end - begin, c.encoded ? 76u : 998u);
        }
    }
}

// Without an id there is no Message-Id line, so the text opens with From. With a hidden recipient
// alone there is no To or Cc line either, and Subject follows at once. The CR LF subject is
// emptied in the text and in the mail object itself, so encoding can change its argument.
TEST(EncodeData, WithoutIdOrVisibleRecipients) {
    CMailItem mail;
    mail.SetcFromAdress(u"ann@example.com");
    CDestItem hidden = Recipient(u"", u"bcc@example.com", 3);
    mail.AddcTo(hidden);
    mail.SetcSubject(u"\r\n");
    const std::string text = Encoded(mail);
    EXPECT_TRUE(text.starts_with("From: ann@example.com\r\nSubject: \r\n")) << text;
    EXPECT_EQ(text.find("bcc@"), std::string::npos);
    EXPECT_EQ(mail.GetcSubject(), u"");
}

// Level 7 has no word, so the header is written with an empty value and the text is still produced
// beside the error code. A caller has to look at the code, not at whether the output is empty.
TEST(EncodeData, ImportanceOutsideTheThreeLevelsIsRefused) {
    CMailItem mail;
    mail.SetcImportance(7);
    EXPECT_NE(Encoded(mail, CodeBadMailField).find("Importance: \r\n"), std::string::npos);
}

// An id or address holding a line break or a bracket used to be written raw
// into its header line, where it could add headers of its own.
TEST(EncodeData, LineBreaksAndBracketsInIdsAndAddressesAreRefused) {
    struct Case {
        const char16_t* id;
        const char16_t* from;
        const char16_t* to;
        int kind;
        int expected;
    };
    // Each refused row spoils one field, and the rows cover CR LF, a lone LF, and either bracket,
    // in the id, the sender, a To and a Cc address. The last row has the same shape with clean
    // values and must pass, which shows that the refusals come from the spoiled field.
    const Case cases[] = {
        {u"a\r\nBcc: x@evil.com", u"ann@example.com", u"bob@example.com", 1, CodeBadMailField},
        {u"a>b", u"ann@example.com", u"bob@example.com", 1, CodeBadMailField},
        {u"ok", u"ann@example.com\nBcc: x@evil.com", u"bob@example.com", 1, CodeInvalidAddress},
        {u"ok", u"ann@example.com", u"bob@example.com>\r\nX: y", 1, CodeInvalidAddress},
        {u"ok", u"ann@example.com", u"<bob@example.com", 2, CodeInvalidAddress},
        {u"ok", u"ann@example.com", u"bob@example.com", 1, 0},
    };
    for (const Case& row : cases) {
        CMailItem mail;
        mail.SetcId(row.id);
        mail.SetcFromAdress(row.from);
        CDestItem recipient = Recipient(u"", row.to, row.kind);
        mail.AddcTo(recipient);
        // The output starts non-empty because the encoder appends: a refusal must leave these four
        // characters exactly as they were, with no half-written headers behind them.
        std::string out = "kept";
        EXPECT_EQ(CSMTPPOPTranslator::EncodeDATABuffer(mail, out), row.expected);
        if (row.expected != 0) {
            EXPECT_EQ(out, "kept");
        }
    }
}

TEST(EncodeData, MultipartBodyWithAttachments) {
    CMailItem mail;
    mail.SetcFromAdress(u"ann@example.com");
    mail.SetcBody(u"body");
    // The upper-case ending also shows that the type lookup behind the image/jpeg line ignores
    // case.
    CAttachedItem picture = Attachment(u"photo.JPG", std::string(100, '\xff'));
    mail.AddcAttachedFiles(picture);
    const std::string text = Encoded(mail);
    // A delimiter line is "--" plus the boundary, so "-=_NextPart_000" appears as
    // "---=_NextPart_000", and the closing one has "--" added. In base64, 99 of the 100 bytes of
    // 0xFF give 132 slashes and the last byte gives "/w==", 136 characters in all: one line of 76,
    // then 56 slashes and "/w==" for the other 60.
    const std::string expectedTail =
        "MIME-version:1.0\r\nContent-Type: multipart/Mixed;\r\n"
        "    boundary=\"-=_NextPart_000\"\r\n\r\n"
        "This is a multi-part message in MIME format.\r\n\r\n"
        "---=_NextPart_000\r\nContent-Type: text/plain;charset=\"utf-8\"\r\n\r\nbody\r\n"
        "---=_NextPart_000\r\nContent-Type:image/jpeg;\r\n"
        "    name=\"" +
        EncodeRawString(u"photo.JPG") +
        "\"\r\n"
        "Content-Transfer-Encoding: base64\r\nContent-Disposition: attachment;\r\n"
        "    filename=\"" +
        EncodeRawString(u"photo.JPG") + "\"\r\n\r\n" + std::string(76, '/') + "\r\n" +
        std::string(56, '/') +
        "/w==\r\n\r\n"
        "---=_NextPart_000--\r\n";
    // The importance was never set, so a new mail counts as normal. The assertion must come before
    // the cut below: with npos, adding 20 (the length of that header line) would wrap round to a
    // wrong offset.
    ASSERT_NE(text.find("Importance: Normal\r\n"), std::string::npos);
    EXPECT_EQ(text.substr(text.find("Importance: Normal\r\n") + 20), expectedTail);
}

TEST(EncodeData, AnAttachmentIsSentWholeWhateverItsSizeFieldSays) {
    // The store reads the size field from another column than the data.
    std::string bytes(200000, '\0');
    // Since 7 is odd, the values run through all 256 bytes before repeating, zeros and line break
    // bytes included.
    for (std::size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<char>(i * 7);
    std::string base64;
    Base64Encode(bytes.data(), bytes.size(), base64, 76);
    // The claims lie below and far above the real 200000, up to the largest 64-bit value.
    for (const std::uint64_t claimed : {std::uint64_t{0}, std::uint64_t{1}, std::uint64_t{1000},
                                        std::uint64_t{1} << 40, ~std::uint64_t{0}}) {
        CMailItem mail;
        mail.SetcBody(u"body");
        CAttachedItem file = Attachment(u"a.bin", bytes);
        // Set after the data, so the false size is the last one the attachment is given.
        file.SetcDataSize(claimed);
        mail.AddcAttachedFiles(file);
        // The search text includes the blank line before and after the base64, so data that is cut
        // short or padded would not match.
        EXPECT_NE(Encoded(mail).find("\r\n\r\n" + base64 + "\r\n\r\n"), std::string::npos)
            << claimed;
    }
}

// A body without a final line break gets one before the delimiter, as the multipart test shows;
// here the body's own CR LF already does that job.
TEST(EncodeData, ABodyEndingWithALineBreakGetsNoSecondOne) {
    CMailItem mail;
    mail.SetcBody(u"ends\r\n");
    CAttachedItem file = Attachment(u"a.bin", "x");
    mail.AddcAttachedFiles(file);
    EXPECT_NE(Encoded(mail).find("ends\r\n---=_NextPart_000\r\n"), std::string::npos);
}

// A body holding the delimiter line used to end the text part early and
// forge parts of its own; the boundary now changes until the body cannot hold it.
TEST(EncodeData, TheBoundaryNeverOccursInTheBody) {
    // The body holds the delimiters for both 000 and 001, so the number has to move on twice, to
    // 002. The header and the closing delimiter must agree on it.
    CMailItem mail;
    mail.SetcBody(u"a\r\n---=_NextPart_000\r\nContent-Type: text/html\r\n\r\nforged\r\n"
                  u"---=_NextPart_001--\r\n");
    CAttachedItem file = Attachment(u"a.bin", "x");
    mail.AddcAttachedFiles(file);
    const std::string text = Encoded(mail);
    EXPECT_NE(text.find("boundary=\"-=_NextPart_002\""), std::string::npos) << text;
    EXPECT_NE(text.find("\r\n---=_NextPart_002--\r\n"), std::string::npos);
}

TEST(Translator, DecodeMimeTypeByEnding) {
    // An unknown ending such as .pdf falls back to application/octet-stream, and so does ".gif",
    // where nothing stands before the ending.
    const std::pair<const char*, const char*> cases[] = {
        {"PHOTO.JPG", "image/jpeg"},
        {"x.gif", "image/gif"},
        {".gif", "application/octet-stream"},
        {"m.mpg", "video/mpeg"},
        {"s.pcm", "audio/basic"},
        {"s.WMA", "audio/basic"},
        {"doc.pdf", "application/octet-stream"},
    };
    for (const auto& [name, type] : cases) {
        std::string out;
        EXPECT_EQ(CSMTPPOPTranslator::DecodeMIMEType(name, out), 0);
        EXPECT_EQ(out, type) << name;
    }
}

TEST(Translator, EmailValidatorTable) {
    const std::pair<const char16_t*, int> cases[] = {
        {u"a@b.com", 0},
        {u"first.last-x_y@sub.example.org", 0},
        {u"a@b.c", CodeInvalidAddress},
        {u"a@b.abcdef", CodeInvalidAddress},
        {u"a@bcom", CodeInvalidAddress},
        {u".a@b.com", CodeInvalidAddress},
        {u"a.@b.com", CodeInvalidAddress},
        {u"a@.b.com", CodeInvalidAddress},
        {u"a@b..com", CodeInvalidAddress},
        {u"é@b.com", CodeInvalidAddress},
        {u"a@b.cöm", CodeInvalidAddress},
        {u"a@b@c.com", CodeInvalidAddress},
        {u"@b.com", CodeInvalidAddress},
        {u"a@", CodeInvalidAddress},
        {u"a+tag@b.com", CodeInvalidAddress},
        {u"", CodeInvalidAddress},
    };
    // The address is narrowed one unit at a time just for the failure message, so é may print
    // oddly there.
    for (const auto& [address, expected] : cases)
        EXPECT_EQ(CSMTPPOPTranslator::EmailValidator(address), expected)
            << std::string(address, address + std::char_traits<char16_t>::length(address));
}

// The two results read in opposite ways: CheckChar gives true for a forbidden character, while the
// Verif functions give 0 for an accepted one. The at-sign passes CheckChar but fails Verif_Email,
// which reports its index, 2 in "ab@c". An empty text has nothing to fail on and gives 0.
TEST(Translator, CharacterChecks) {
    EXPECT_FALSE(CSMTPPOPTranslator::CheckChar(u'@'));
    EXPECT_TRUE(CSMTPPOPTranslator::CheckChar(u'é'));
    EXPECT_TRUE(CSMTPPOPTranslator::CheckChar(u'+'));
    std::size_t bad = 99;
    EXPECT_EQ(CSMTPPOPTranslator::Verif_Email(u"", bad), 0);
    EXPECT_EQ(CSMTPPOPTranslator::Verif_Email(u"ab@c", bad), CodeInvalidAddress);
    EXPECT_EQ(bad, 2u);
    EXPECT_EQ(CSMTPPOPTranslator::fVerif_Email(u"a_", 1, bad), 0);
}

TEST(Translator, EmailExtractorFindsAddressesInTextOrder) {
    // The old entry must be gone afterwards: the list is replaced, not added to. "word" is skipped
    // since it has no at-sign.
    std::vector<std::u16string> found = {u"stale"};
    EXPECT_EQ(CSMTPPOPTranslator::EmailExtractor(
                  u"\"Ann A\" <ann@example.com>; bob@example.org, word, ann@example.com", found),
              0);
    EXPECT_EQ(found, (std::vector<std::u16string>{u"ann@example.com", u"bob@example.org",
                                                  u"ann@example.com"}));
}

TEST(Translator, AnswerLines) {
    EXPECT_EQ(CSMTPPOPTranslator::AnalyseSMTPAnswer("354 go ahead"), 354);
    EXPECT_EQ(CSMTPPOPTranslator::AnalyseSMTPAnswer("250-PIPELINING"), 250);
    EXPECT_EQ(CSMTPPOPTranslator::AnalyseSMTPAnswer(""), 0);
    EXPECT_EQ(CSMTPPOPTranslator::AnalysePOPAnswer("-ERR no"), -1);
    EXPECT_EQ(CSMTPPOPTranslator::AnalysePOPAnswer("+OK"), 0);
    // Only "+OK" is success: a body line or another protocol's reply is none.
    for (const char* unexpected : {"", "+", "+ok", "OK", "Subject: hello\r\n", "250 OK"})
        EXPECT_EQ(CSMTPPOPTranslator::AnalysePOPAnswer(unexpected), CodePopProtocolError)
            << unexpected;
    // 42 stands for a count nobody wrote. The "+OK 0 0" case shows that an empty mailbox is a
    // success with count 0, so callers tell failure by the result, not by the count.
    int count = 42;
    EXPECT_EQ(CSMTPPOPDB::AnalysePOPAnswer_STAT("+OK 3 3600", count), 0);
    EXPECT_EQ(count, 3);
    EXPECT_EQ(CSMTPPOPDB::AnalysePOPAnswer_STAT("+OK 0 0", count), 0);
    EXPECT_EQ(count, 0);
    // Put back to 42 because the count is 0 by now, and a refused line that wrongly stored 0 would
    // go unnoticed.
    count = 42;
    // The refused lines have a minus status, no size, a letter stuck to the count, two blanks, and
    // a status word that is not "+OK".
    for (const char* refused : {"-ERR 3 3600", "+OK 3", "+OK 3x 10", "+OK  10", "+ 3 10", "+NO 3 10"})
        EXPECT_EQ(CSMTPPOPDB::AnalysePOPAnswer_STAT(refused, count), 1) << refused;
    EXPECT_EQ(count, 42);
}

// The same text is refused for a notes item and accepted for a mail, so the item's type decides,
// not the text.
TEST(Translator, DecodeDataBufferRefusesAnItemThatIsNoMail) {
    tvnItem::CNotesItem note;
    EXPECT_EQ(CSMTPPOPTranslator::DecodeDATABuffer(note, "Subject: x\r\n\r\n"), 0x10004);
    CMailItem mail;
    EXPECT_EQ(CSMTPPOPTranslator::DecodeDATABuffer(mail, "Subject: x\r\n\r\n"), 0);
    EXPECT_EQ(mail.GetcSubject(), u"x");
}

TEST(Translator, AttachFileToMailNumbersAfterRecipientsAndAttachments) {
    tvn::testfiles::TemporaryFolder folder;
    // The explicit length 3 keeps the zero byte and what follows it; a plain literal would end at
    // "a".
    folder.Write("data.bin", std::string("a\0b", 3));
    CMailItem mail;
    CDestItem recipient = Recipient(u"", u"bob@example.com", 1);
    mail.AddcTo(recipient);
    EXPECT_EQ(AttachFileToMail(u"missing", folder.Wide("nothing.bin"), mail),
              CodeAttachmentNotOpened);
    EXPECT_TRUE(mail.cAttachedFiles.empty());
    EXPECT_EQ(AttachFileToMail(u"Data", folder.Wide("data.bin"), mail), 0);
    ASSERT_EQ(mail.cAttachedFiles.size(), 1u);
    const CAttachedItem& attached = mail.cAttachedFiles[0];
    // One recipient and no earlier attachment give number 2. The failed attempt above left the
    // mail unchanged and so used up no number.
    EXPECT_EQ(attached.GetcId(), u"Attachment_2");
    EXPECT_EQ(attached.GetcName(), u"Data");
    EXPECT_EQ(attached.GetcDisplayName(), u"Data");
    EXPECT_EQ(attached.GetcSize(), 3u);
    EXPECT_EQ(mail.GetcHasAttached(), 1);
    // The buffer is sized from the stored data size plus one spare byte, and the length reported
    // by GetcRawData then says how much of it is file content.
    std::string bytes(attached.GetcDataSize() + 1, '\0');
    std::int64_t length = 0;
    attached.GetcRawData(reinterpret_cast<unsigned char*>(bytes.data()), length);
    EXPECT_EQ(bytes.substr(0, static_cast<std::size_t>(length)), std::string("a\0b", 3));
}

TEST(Translator, CounterCountsUp) {
    // Other code in the same process may already have moved the counter, so the test compares with
    // the value found here instead of expecting 0.
    const int before = GetTranslatorCounter();
    EXPECT_EQ(NextTranslatorCounter(), before + 1);
    EXPECT_EQ(GetTranslatorCounter(), before + 1);
}

} // namespace
