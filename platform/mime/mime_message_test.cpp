/*
 * Checks reading and building of MIME messages through the calls of IMimeMessage and its helpers.
 * Small helpers turn property reads into strings and numbers, and two view functions flatten what
 * a message answers into text, so that two ways of loading the same bytes can be compared with one
 * string comparison. The header-only and outline loads are held against a full load this way, with
 * MimeParses counting how often the parser really ran. That counter covers every thread, so those
 * two tests rely on nothing else parsing while they run. The building tests commit a new message,
 * take its source bytes and load them again, so a value is judged by what a reader would get back.
 */
#include "platform/mime/mime_message.h"

#include "platform/text/encoding.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <vector>

namespace {

using namespace platform::mime;

// Gives back one reference instead of deleting, since message objects are reference counted and
// others may still hold them. With it a unique_ptr drops the test's reference on every way out, a
// failed ASSERT included.
struct Releaser {
    template <typename T>
    void operator()(T* object) const {
        if (object != nullptr)
            object->Release();
    }
};
using Message = std::unique_ptr<IMimeMessage, Releaser>;

// A failed load is recorded but does not end the test, because the fatal ASSERT macros cannot be
// used in a function that returns a value. The returned pointer takes over the reference the load
// handed out.
Message Loaded(const std::string& bytes) {
    IMimeMessage* message = nullptr;
    EXPECT_EQ(LoadMimeMessage(bytes, &message), S_OK);
    return Message(message);
}

// An absent header and an empty one both come back as an empty string; a caller who needs to tell
// them apart passes result and looks at the code.
std::string AnsiProp(IMimeMessage& message, const char* name, HRESULT* result = nullptr) {
    PROPVARIANT value;
    const HRESULT read = message.GetProp(name, 1, &value);
    if (result != nullptr)
        *result = read;
    // The text is copied out here because PropVariantClear below frees the buffer pszVal points
    // to.
    std::string text = read == S_OK ? value.pszVal : "";
    PropVariantClear(&value);
    return text;
}

// A failed read gives the marker text rather than an empty string, so a header present without a
// value still differs from one that is absent.
std::u16string WideProp(IMimeMessage& message, const char* name) {
    PROPVARIANT value;
    if (message.GetProp(name, PDF_UNICODE, &value) != S_OK)
        return u"<absent>";
    std::u16string text = value.pwszVal;
    PropVariantClear(&value);
    return text;
}

std::int64_t TimeProp(IMimeMessage& message, const char* name) {
    PROPVARIANT value;
    // The type set before the call is the request: it asks GetProp for a time where the other
    // helpers get text.
    value.vt = VT_FILETIME;
    // Any failure becomes -1, which the callers use as "no date"; the dates in these tests all lie
    // after 1970, so no real one collides with it.
    if (message.GetProp(name, 1, &value) != S_OK)
        return -1;
    return UnixSecondsFromFileTime(value.filetime);
}

TEST(MimeMessage, AbsentHeadersAndBodiesAnswerNotFound) {
    Message message = Loaded("From: a@example.org\r\n\r\nbody\r\n");
    HRESULT result = S_OK;
    AnsiProp(*message, "Message-ID", &result);
    EXPECT_EQ(result, MIME_E_NOT_FOUND);
    IStream* stream = nullptr;
    // The message names no Content-Type, so its body counts as plain text and asking for HTML must
    // fail instead of handing out the plain text.
    EXPECT_EQ(message->GetTextBody(TXT_HTML, IET_UNICODE, &stream, nullptr), MIME_E_NOT_FOUND);
    // This has to be an ASSERT, as the next line reads through the stream.
    ASSERT_EQ(message->GetTextBody(TXT_PLAIN, IET_UNICODE, &stream, nullptr), S_OK);
    EXPECT_EQ(platform::LeBytesToUtf16(stream->Bytes()), u"body\r\n");
    stream->Release();
}

// The date is the one after the last ";", whatever weekday names stand before it.
TEST(MimeMessage, ReceivedDateIsReadAfterTheLastSemicolon) {
    // The expected values are UTC seconds: 10:00:00 +0100 on 10 March 2009 is 09:00 UTC,
    // 1236675600. The second case has two semicolons before its date ends, the third hides one
    // inside the id and folds the line before the date. Its year 2105 gives 4260211200, beyond the
    // signed 32-bit limit of 2147483647. Without any semicolon there is no date, hence -1.
    struct Case {
        const char* received;
        std::int64_t expected;
    } cases[] = {
        {"from sat.example.org (mon.example.org) by fri.example.org; Tue, 10 Mar 2009 10:00:00 +0100",
         1236675600},
        {"by x; id 5; Wed, 11 Mar 2009 00:00:00 +0000", 1236729600},
        {"from host by host with SMTP id <a;b@c>;\r\n\tThu, 1 Jan 2105 00:00:00 +0000", 4260211200},
        {"from host without a date", -1},
    };
    for (const Case& test : cases) {
        Message message = Loaded(std::string("Received: ") + test.received + "\r\n\r\nx\r\n");
        EXPECT_EQ(TimeProp(*message, "Received"), test.expected) << test.received;
    }
}

TEST(MimeMessage, AdjacentEncodedWordsDecodeEachOnItsOwn) {
    // The first word ends in base64 padding.
    Message message = Loaded("Subject: =?UTF-8?B?UsOpdW5pb24=?=\r\n =?UTF-8?B?dXIgdHLDqHM=?= x\r\n"
                             "To: =?UTF-8?B?w4lsaXNl?= =?UTF-8?B?IE3DvGxsZXI=?= <e@example.org>,"
                             " \"Plain, Name\" <p@example.org>\r\n\r\nx\r\n");
    // White space between two neighbouring encoded words, here the fold, is dropped, so "Réunion"
    // and "ur très" join up. The blank before the plain "x" stands next to ordinary text and
    // stays.
    EXPECT_EQ(WideProp(*message, "Subject"), u"Réunionur très x");
    IMimeAddressTable* table = nullptr;
    ASSERT_EQ(message->GetAddressTable(&table), S_OK);
    ADDRESSLIST list;
    ASSERT_EQ(table->GetTypes(IAT_RECIPS, IAP_ALL, &list), S_OK);
    // Two, not three: the comma inside the quoted "Plain, Name" separates nothing. The check is
    // fatal because the lines below index both entries.
    ASSERT_EQ(list.cAdrs, 2u);
    // Address names come as single-byte Windows-1252 text, so they are widened before comparing.
    // The blank in "Élise Müller" is encoded inside the second word; the one between the words is
    // dropped.
    EXPECT_EQ(platform::Windows1252ToUtf16(list.prgAdr[0].pszFriendly), u"Élise Müller");
    EXPECT_STREQ(list.prgAdr[1].pszFriendly, "Plain, Name");
    EXPECT_STREQ(list.prgAdr[1].pszEmail, "p@example.org");
    IMimeAllocator* allocator = nullptr;
    CreateMimeAllocator(&allocator);
    // The list's strings are read above and must not be used after this call.
    allocator->FreeAddressList(&list);
    allocator->Release();
    table->Release();
}

// What a mail source reads of a message's header: its fields as text and as
// times, and whether it is one text part.
std::string HeaderView(IMimeMessage& message) {
    // Each name is read as ANSI text, as wide text and as a time, with the result code beside
    // them, so a difference in any of these shows up in the comparison.
    std::ostringstream view;
    // X-Absent takes the not-found path for messages that do not carry it, so the failure codes
    // are compared too.
    for (const char* name : {"Received", "Date", "Subject", "From", "To", "Cc", "Message-ID",
                             "X-Priority", "Content-Type", "MIME-Version", "X-Absent"}) {
        HRESULT result = S_OK;
        const std::string ansi = AnsiProp(message, name, &result);
        view << name << ": " << std::hex << result << std::dec << " [" << ansi << "] ["
             << platform::Utf16ToUtf8(WideProp(message, name)) << "] " << TimeProp(message, name)
             << '\n';
    }
    // Like the fields, this answer can be had without the parser, so a whole HeaderView may leave
    // a plain header block unparsed.
    view << "single " << message.IsSingleTextPart() << '\n';
    return view.str();
}

// What is read beyond the header's fields: the attachments, the sender and
// the recipients.
std::string PartsView(IMimeMessage& message) {
    std::ostringstream view;
    // Both start out empty so that a failing call still prints a count of 0 and frees a null
    // pointer, which CoTaskMemFree accepts.
    ULONG count = 0;
    HBODY* bodies = nullptr;
    view << "attachments " << std::hex << message.GetAttachments(&count, &bodies) << std::dec << ' '
         << count << '\n';
    // Only the number of attachments goes into the view. The handles are left out, since they mean
    // something only to the message that gave them.
    CoTaskMemFree(bodies);
    ADDRESSPROPS sender;
    IMimeAllocator* allocator = nullptr;
    CreateMimeAllocator(&allocator);
    if (message.GetSender(&sender) == S_OK) {
        // Name and address may each be null; streaming a null char pointer is undefined, so an
        // empty text takes its place here and in the recipient loop.
        view << "from " << (sender.pszFriendly ? sender.pszFriendly : "") << " <"
             << (sender.pszEmail ? sender.pszEmail : "") << ">\n";
        allocator->FreeAddressProps(&sender);
    }
    IMimeAddressTable* table = nullptr;
    if (message.GetAddressTable(&table) == S_OK) {
        ADDRESSLIST list;
        if (table->GetTypes(IAT_TO | IAT_CC | IAT_BCC, 0, &list) == S_OK) {
            // The kind is printed with each entry, so a Cc taken for a To makes the views differ
            // even when the addresses agree.
            for (ULONG index = 0; index < list.cAdrs; ++index)
                view << "to " << list.prgAdr[index].dwAdrType << ' '
                     << (list.prgAdr[index].pszFriendly ? list.prgAdr[index].pszFriendly : "")
                     << " <" << (list.prgAdr[index].pszEmail ? list.prgAdr[index].pszEmail : "")
                     << ">\n";
            allocator->FreeAddressList(&list);
        }
        table->Release();
    }
    allocator->Release();
    return view.str();
}

// The file's bytes up to its first empty line, that line included.
std::string HeaderBlockOf(const std::string& bytes) {
    const std::size_t lf = bytes.find("\n\n");
    const std::size_t crlf = bytes.find("\n\r\n");
    // Each hit is moved past its empty line, and the smaller end wins. In "A: b\r\n\r\nx" the
    // "\n\r\n" is found at 5, so the block ends at 8, just before the x. A pattern not found stays
    // npos, the largest value, and loses to the other; if both are missing, substr takes
    // everything.
    const std::size_t end = std::min(lf == std::string::npos ? lf : lf + 2,
                                     crlf == std::string::npos ? crlf : crlf + 3);
    return bytes.substr(0, end);
}

// Python's email test messages, by file name.
std::vector<std::pair<std::string, std::string>> PythonMailCorpus() {
    std::vector<std::pair<std::string, std::string>> messages;
    const std::filesystem::path corpus = "/usr/lib/python3.11/test/test_email/data";
    // The iterator throws when the directory does not exist, so the tests that use this list need
    // Python's test data installed. The order of the files is not defined, which is why results
    // are labelled by file name.
    for (const auto& entry : std::filesystem::directory_iterator(corpus)) {
        if (entry.path().filename().string().rfind("msg_", 0) != 0)
            continue;
        // Binary mode keeps CR LF and stray control bytes as they are stored, which is what the
        // loads are meant to cope with.
        std::ifstream file(entry.path(), std::ios::binary);
        std::ostringstream bytes;
        bytes << file.rdbuf();
        messages.emplace_back(entry.path().filename().string(), bytes.str());
    }
    return messages;
}

// A header block loaded alone reads as the parser reads it; a plain one is
// read without the parser as long as only its fields are asked.
TEST(MimeMessage, AHeaderBlockLoadedAloneReadsAsParsed) {
    std::vector<std::pair<std::string, std::string>> blocks = {
        {"plain", "Received: from mx by here; Tue, 10 Mar 2009 10:05:00 +0000\r\n"
                  "Date: Tue, 10 Mar 2009 10:00:00 +0100\r\nSubject: =?utf-8?q?caf=C3=A9?=\r\n"
                  "From: \"Ann\" <ann@example.org>\r\nTo: bob@example.org, Cy <cy@example.org>\r\n"
                  "Content-Type: text/plain; charset=utf-8\r\n\r\n"},
        {"folded, repeated and spaced",
         "Received: from a\r\n\tby b;\r\n Tue, 10 Mar 2009 10:05:00 +0000\r\n"
         "Received: from c by d; Wed, 11 Mar 2009 10:05:00 +0000\r\nSubject:   spaced  \r\n"
         "X-Priority:1\r\nContent-Type:\r\n TEXT/Html\r\n\r\n"},
        {"no Content-Type", "Date: Tue, 10 Mar 2009 10:00:00 +0000\nSubject: lf only\n\n"},
        {"a Content-Type without a slash", "Subject: x\r\nContent-Type: foo; charset=x\r\n\r\n"},
        {"an empty Content-Type", "Subject: x\r\nContent-Type:\r\n\r\n"},
        {"broken parameters", "Subject: x\r\nContent-Type: text/html; charset=\"open\r\n\r\n"},
        {"multipart", "Subject: x\r\nContent-Type: multipart/mixed; boundary=b\r\n\r\n"},
        {"an inner message", "Subject: x\r\nContent-Type: message/rfc822\r\n\r\n"},
        {"a calendar", "Subject: x\r\nContent-Type: text/calendar\r\n\r\n"},
        {"a comment in the type", "Subject: x\r\nContent-Type: text/plain (note)\r\n\r\n"},
        {"a quoted type", "Subject: x\r\nContent-Type: \"text/plain\"\r\n\r\n"},
        {"two types",
         "Content-Type: multipart/mixed; boundary=b\r\nContent-Type: text/plain\r\n\r\n"},
        {"an envelope line", "From ann@example.org Tue Mar 10 10:00:00 2009\r\nSubject: x\r\n\r\n"},
        {"a fold first", " folded\r\nSubject: x\r\n\r\n"},
        {"a blank before the colon",
         "Subject : x\r\nDate: Tue, 10 Mar 2009 10:00:00 +0000\r\n\r\n"},
        {"a line that is no field",
         "Subject: x\r\nnot a field\r\nDate: Tue, 10 Mar 2009 10:00:00 +0000\r\n\r\n"},
        {"an empty name", ": x\r\nSubject: y\r\n\r\n"},
        {"a control byte in a name",
         "Sub\x01ject: x\r\nDate: Tue, 10 Mar 2009 10:00:00 +0000\r\n\r\n"},
        {"eight-bit bytes", "Subject: caf\xe9 \xc3\xa9\r\nFrom: J\xf6rg <j@example.org>\r\n"
                            "Received: by x; Tue, 10 Mar 2009 10:05:00 +0000 \xe9\r\n\r\n"},
        {"a NUL",
         std::string("Subject: a\0b\r\nDate: Tue, 10 Mar 2009 10:00:00 +0000\r\n\r\n", 57)},
        {"a blank fold", "Subject: x\r\n \r\nDate: Tue, 10 Mar 2009 10:00:00 +0000\r\n\r\n"},
        {"a carriage return inside",
         "Subject: a\rb\r\nDate: Tue, 10\r Mar 2009 10:00:00 +0000\r\n\r\n"},
        {"no empty line", "Subject: only headers\r\nDate: Tue, 10 Mar 2009 10:00:00 +0000"},
        {"a fold cut short", "Subject: cut\r\n "},
        {"a broken date", "Date: yesterday\r\nReceived: ;\r\n\r\n"},
        {"nothing", ""},
        {"bare carriage returns only", "Subject: a\rDate: Tue, 10 Mar 2009 10:00:00 +0000\r\r"},
        {"a carriage return before the line end", "Subject: a\r\r\nFrom: b <b@example.org>\r\n\r\n"},
        {"a lone carriage return line", "Subject: a\r\n\r\r\nFrom: b <b@example.org>\r\n\r\n"},
        {"two dates", "Date: Tue, 10 Mar 2009 10:00:00 +0000\r\nDate: Wed, 11 Mar 2009 10:00:00 +0000\r\n\r\n"},
        {"two subjects", "Subject: one\r\nSubject: two\r\n\r\n"},
        {"an encoded sender", "From: =?iso-8859-1?q?J=F6rg?= <j@example.org>\r\nSubject: =?utf-8?b?w6k=?=\r\n\r\n"},
        {"charset in extended form", "Subject: x\r\nContent-Type: text/plain; charset*=utf-8''%C3%A9\r\n\r\n"},
        {"a continued charset", "Subject: x\r\nContent-Type: text/plain; charset*0=ut; charset*1=f-8\r\n\r\n"},
        {"an attached text", "Subject: x\r\nContent-Type: text/plain\r\nContent-Disposition: attachment; filename=a.txt\r\n\r\n"},
        {"a fold of tabs", "Subject: a\r\n\t\tb\r\n\tc\r\n\r\n"},
        {"a fold with a carriage return", "Subject: a\r\n \rb\r\n\r\n"},
        {"invalid UTF-8", "Subject: \xc3\x28 \xed\xa0\x80 \xf8\x88\x80\x80\x80\r\nFrom: \xff <x@example.org>\r\n\r\n"},
        {"a name with a high byte", "X-\xe9: x\r\nSubject: y\r\n\r\n"},
        {"an empty value", "Subject:\r\nFrom:\r\n\r\n"},
        {"a colon in the value", "Subject: a: b: c\r\nX-A::\r\n\r\n"},
        {"a mixed end", "Subject: a\nFrom: b <b@example.org>\r\n\nDate: x\r\n\r\n"},
        {"the body starts with a space", "Subject: a\r\n\r\n body\r\n"},
        {"a long line", "Subject: " + std::string(1 << 20, 'x') + "\r\n\r\n"},
        {"many fields", [] {
             // Twenty thousand different fields with the Subject behind them all, so finding it
             // means getting past every one.
             std::string block;
             for (int index = 0; index < 20000; ++index)
                 block += "X-F" + std::to_string(index) + ": v\r\n";
             return block + "Subject: last\r\n\r\n";
         }()},
        {"a field ending the file", "From: a <a@example.org>\r\nSubject: end"},
        {"a fold ending the file", "Subject: end\r\n\tmore"},
    };
    // Real messages are cut to their header blocks, as that is all LoadMimeHeader is meant to be
    // given.
    for (const auto& [name, bytes] : PythonMailCorpus())
        blocks.emplace_back(name, HeaderBlockOf(bytes));
    // Only the total is judged at the end. A block that needs the parser is no failure by itself;
    // it just has to read the same.
    std::size_t unparsed = 0;
    for (const auto& [name, block] : blocks) {
        SCOPED_TRACE(name);
        IMimeMessage* parsed = nullptr;
        IMimeMessage* header = nullptr;
        const HRESULT parsedResult = LoadMimeMessage(block, &parsed);
        // Taken after the full load, whose own parse must not be counted, and before the header
        // load.
        const std::size_t before = MimeParses();
        // A block the full load refuses must be refused here with the same code; there is then
        // nothing to compare and the loop goes on.
        ASSERT_EQ(LoadMimeHeader(block, &header), parsedResult);
        if (parsedResult != S_OK)
            continue;
        Message one(parsed);
        Message two(header);
        EXPECT_EQ(HeaderView(*two), HeaderView(*one));
        // This must stand between the two views: HeaderView asks only for what a plain block
        // answers itself, while PartsView below may bring in the parser. The comparison adds 1
        // when no parse has happened since the count was taken.
        unparsed += MimeParses() == before;
        EXPECT_EQ(PartsView(*two), PartsView(*one));
        // However much is asked, the block is parsed once at most and the result is reused.
        EXPECT_LE(MimeParses(), before + 1);
    }
    // Most real headers are plain.
    EXPECT_GT(unparsed, blocks.size() * 2 / 3);
}

// Whether a whole message has attachments is told from its outline as the
// parser tells it, and most multipart mail is told without the parser.
TEST(MimeMessage, AnOutlinedMessageHasAttachmentsAsParsed) {
    // Many cases start with this header, which opens a multipart with boundary b1; their bodies
    // then vary the lines that begin with --b1.
    const std::string mixed = "Subject: x\r\nContent-Type: multipart/mixed; boundary=\"b1\"\r\n\r\n";
    std::vector<std::pair<std::string, std::string>> messages = {
        {"text and html",
         "Content-Type: multipart/alternative; boundary=alt\n\n--alt\nContent-Type: text/plain\n\n"
         "a\n--alt\nContent-Type: text/html\n\n<p>a</p>\n--alt--\n"},
        {"two plain parts", mixed + "--b1\r\n\r\none\r\n--b1\r\n\r\ntwo\r\n--b1--\r\n"},
        {"a file", mixed + "preamble\r\n--b1\r\nContent-Type: text/plain\r\n\r\nhi\r\n"
                           "--b1\r\nContent-Type: application/pdf; name=a.pdf\r\n"
                           "Content-Transfer-Encoding: base64\r\n\r\nAAAA\r\n--b1--\r\nepilogue\r\n"},
        {"no closing boundary", mixed + "--b1\r\nContent-Type: text/plain\r\n\r\nhi\r\n"
                                        "--b1\r\nContent-Type: image/png\r\n\r\nxx\r\n"},
        {"no boundary line", mixed + "just text\r\n"},
        {"a boundary that is no line", mixed + "x --b1\r\n--b1x\r\n--b1 \r\n\r\ntext\r\n--b1--\r\n"},
        {"nested alternative and a file",
         mixed + "--b1\r\nContent-Type: multipart/alternative; boundary=b2\r\n\r\n"
                 "--b2\r\nContent-Type: text/plain\r\n\r\na\r\n--b2\r\nContent-Type: text/html\r\n\r\n"
                 "b\r\n--b2--\r\n--b1\r\nContent-Type: text/plain; name=notes.txt\r\n\r\nc\r\n--b1--\r\n"},
        {"an inner part cut by the outer boundary",
         mixed + "--b1\r\nContent-Type: multipart/alternative; boundary=b2\r\n\r\n"
                 "--b2\r\nContent-Type: text/plain\r\n\r\na\r\n--b1\r\nContent-Type: text/html\r\n\r\n"
                 "b\r\n--b1--\r\n"},
        {"a forwarded message",
         mixed + "--b1\r\nContent-Type: text/plain\r\n\r\nsee below\r\n--b1\r\n"
                 "Content-Type: message/rfc822\r\n\r\nSubject: old\r\n\r\nold text\r\n--b1--\r\n"},
        {"a digest", "Content-Type: multipart/digest; boundary=d\r\n\r\n--d\r\n\r\n"
                     "Subject: one\r\n\r\nbody\r\n--d--\r\n"},
        {"a prefix boundary", mixed + "--b1\r\nContent-Type: multipart/related; boundary=b1x\r\n\r\n"
                                      "--b1x\r\n\r\na\r\n--b1x--\r\n--b1--\r\n"},
        {"a part without an empty line", mixed + "--b1\r\nContent-Type: text/plain\r\n--b1--\r\n"},
        {"an empty part", mixed + "--b1\r\n--b1--\r\n"},
        {"a closing line first", mixed + "--b1--\r\n--b1\r\n\r\na\r\n"},
        {"a type without a slash",
         mixed + "--b1\r\n\r\na\r\n--b1\r\nContent-Type: foo\r\n\r\nb\r\n--b1--\r\n"},
        {"an encoded multipart",
         "Content-Type: multipart/mixed; boundary=b1\r\nContent-Transfer-Encoding: base64\r\n\r\n"
         "--b1\r\n\r\na\r\n--b1--\r\n"},
        {"a quoted boundary with a blank",
         "Content-Type: multipart/mixed;\r\n boundary=\"a b\"; charset=x\r\n\r\n--a b\r\n\r\na\r\n"
         "--a b\r\nContent-Type: text/html\r\n\r\nb\r\n--a b\r\nContent-Type: text/html\r\n\r\nc\r\n--a b--\r\n"},
        {"a multipart without a boundary", "Content-Type: multipart/mixed\r\n\r\n--b1\r\n\r\na\r\n"},
        {"deep nesting", [] {
             std::string text = "Content-Type: multipart/mixed; boundary=n0\r\n\r\n";
             // Builds twelve multiparts, n0 to n11, each opened inside the one before and none
             // closed, with a GIF in the innermost. As --n1 is also the beginning of --n10 and
             // --n11, a boundary must not be matched by its prefix alone.
             for (int level = 1; level < 12; ++level)
                 text += "--n" + std::to_string(level - 1) +
                         "\r\nContent-Type: multipart/mixed; boundary=n" + std::to_string(level) +
                         "\r\n\r\n";
             return text + "--n11\r\nContent-Type: image/gif\r\n\r\nGIF\r\n";
         }()},
    };
    // Unlike in the header test, the corpus messages go in whole, because attachments are found in
    // the body.
    for (auto& message : PythonMailCorpus())
        messages.push_back(std::move(message));
    std::size_t multipart = 0;
    std::size_t unparsed = 0;
    for (const auto& [name, bytes] : messages) {
        SCOPED_TRACE(name);
        IMimeMessage* parsed = nullptr;
        IMimeMessage* outlined = nullptr;
        const HRESULT parsedResult = LoadMimeMessage(bytes, &parsed);
        // As in the header test, the count is taken once the full parse is done, so only parses
        // caused by the outlined message raise it.
        const std::size_t before = MimeParses();
        ASSERT_EQ(LoadMimeOutline(bytes, &outlined), parsedResult);
        if (parsedResult != S_OK)
            continue;
        Message one(parsed);
        Message two(outlined);
        // True for whatever is not one lone text part, so a message that is a single image counts
        // here besides the real multiparts.
        const bool plainlyMultipart = !one->IsSingleTextPart();
        // Asked before anything else of the outlined message, since the views below may make it
        // parse and the count on the next lines would then say nothing about this call.
        const bool hasAttachments = two->HasAttachments();
        multipart += plainlyMultipart;
        unparsed += plainlyMultipart && MimeParses() == before;
        ULONG count = 0;
        HBODY* bodies = nullptr;
        // The fully parsed message sets the truth: HasAttachments has to agree with whether this
        // count is zero.
        ASSERT_EQ(one->GetAttachments(&count, &bodies), S_OK);
        CoTaskMemFree(bodies);
        EXPECT_EQ(hasAttachments, count != 0);
        // Asked more, it reads as parsed.
        EXPECT_EQ(PartsView(*two), PartsView(*one));
        EXPECT_EQ(HeaderView(*two), HeaderView(*one));
        EXPECT_LE(MimeParses(), before + 1);
    }
    // Over half of the messages that are not single text parts must be answered without the
    // parser. This guards the shortcut itself, as a load that always parsed would still pass the
    // comparisons in the loop.
    EXPECT_GT(unparsed, multipart / 2) << unparsed << " of " << multipart << " told unparsed";
}

// The first line has no colon and cannot be a header field, so nothing may be cut from the text,
// and the load still succeeds.
TEST(MimeMessage, TextWithoutAHeaderBlockIsAllBody) {
    Message message = Loaded("Just a line\r\nand another\r\n");
    IStream* stream = nullptr;
    ASSERT_EQ(message->GetTextBody(TXT_PLAIN, IET_UNICODE, &stream, nullptr), S_OK);
    EXPECT_EQ(platform::LeBytesToUtf16(stream->Bytes()), u"Just a line\r\nand another\r\n");
    stream->Release();
}

TEST(MimeMessage, BuiltMessageCarriesBodiesAttachmentsAndHeadersAsSet) {
    IMimeMessage* raw = nullptr;
    ASSERT_EQ(CreateMimeMessage(&raw), S_OK);
    Message message(raw);
    HBODY root = 0;
    // A new message has no root until InsertBody makes one, which this pair of calls shows in
    // order.
    EXPECT_EQ(message->GetBody(IBL_ROOT, 0, &root), MIME_E_NOT_FOUND);
    ASSERT_EQ(message->InsertBody(IBL_ROOT, 0, &root), S_OK);
    IStream* plain = nullptr;
    CreateStreamOnHGlobal(nullptr, TRUE, &plain);
    const std::string plainBytes = platform::Utf16ToLeBytes(u"Grüße\r\n");
    // The stream is handed over straight after the write, with no Seek back to its start.
    plain->Write(plainBytes.data(), static_cast<ULONG>(plainBytes.size()), nullptr);
    HBODY plainBody = 0;
    ASSERT_EQ(message->SetTextBody(TXT_PLAIN, IET_UNICODE, 0, plain, &plainBody), S_OK);
    IStream* html = nullptr;
    CreateStreamOnHGlobal(nullptr, TRUE, &html);
    const std::string htmlBytes = platform::Utf16ToLeBytes(u"<p>Grüße</p>");
    html->Write(htmlBytes.data(), static_cast<ULONG>(htmlBytes.size()), nullptr);
    // Passing the plain body's handle makes the two texts alternatives of each other, so the plain
    // one has to be set first.
    ASSERT_EQ(message->SetTextBody(TXT_HTML, IET_UNICODE, plainBody, html, nullptr), S_OK);
    IStream* file = nullptr;
    CreateStreamOnHGlobal(nullptr, TRUE, &file);
    // The length is given because the data begins with a NUL, at which a plain C string would end.
    // The ten bytes are three binary ones, a blank and "binary".
    const std::string data("\0\x01\xFF binary", 10);
    file->Write(data.data(), static_cast<ULONG>(data.size()), nullptr);
    HBODY attached = 0;
    ASSERT_EQ(message->AttachFile("report.bin", file, &attached), S_OK);
    PROPVARIANT name;
    name.vt = VT_LPSTR;
    // The caller does the encoding of names. The cast only satisfies the field's type: the text is
    // a literal and not task memory, so this value must not go to PropVariantClear.
    name.pszVal = const_cast<char*>("=?UTF-8?B?0L7RgtGH0ZHRgi5iaW4=?=");
    // Replaces the name "report.bin" given to AttachFile; the reread message below must show this
    // one.
    ASSERT_EQ(message->SetBodyProp(attached, "att:filename", 1, &name), S_OK);
    PROPVARIANT to;
    to.vt = VT_LPSTR;
    to.pszVal = const_cast<char*>("\"A, B\" <ab@example.org>");
    ASSERT_EQ(message->SetProp("To", 1, &to), S_OK);
    PROPVARIANT date;
    date.vt = VT_FILETIME;
    // The seconds lie beyond the signed 32-bit range, so a time narrowed on its way into the
    // header would not come back as the year 2100.
    date.filetime = FileTimeFromUnixSeconds(4102444800); // 2100
    ASSERT_EQ(message->SetProp("Date", 1, &date), S_OK);
    // The changes are committed before the source is asked for, and the input streams are let go
    // only after that.
    ASSERT_EQ(message->Commit(0), S_OK);
    plain->Release();
    html->Release();
    file->Release();

    IStream* source = nullptr;
    ASSERT_EQ(message->GetMessageSource(&source, 0), S_OK);
    // Everything below is asked of a second message loaded from the bytes, so it tests what was
    // written and not what the first object remembers.
    Message back = Loaded(source->Bytes());
    source->Release();
    EXPECT_EQ(AnsiProp(*back, "To"), "\"A, B\" <ab@example.org>");
    EXPECT_EQ(AnsiProp(*back, "Date"), "Fri, 01 Jan 2100 00:00:00 +0000");
    IStream* text = nullptr;
    ASSERT_EQ(back->GetTextBody(TXT_HTML, IET_UNICODE, &text, nullptr), S_OK);
    EXPECT_EQ(platform::LeBytesToUtf16(text->Bytes()), u"<p>Grüße</p>");
    text->Release();
    ULONG count = 0;
    HBODY* bodies = nullptr;
    ASSERT_EQ(back->GetAttachments(&count, &bodies), S_OK);
    ASSERT_EQ(count, 1u);
    PROPVARIANT display;
    // The name was set as "att:filename" and is read here as the content type's name, so both ways
    // must lead to the same decoded text.
    ASSERT_EQ(back->GetBodyProp(bodies[0], "par:content-type:name", PDF_UNICODE, &display), S_OK);
    EXPECT_EQ(std::u16string(display.pwszVal), u"отчёт.bin");
    PropVariantClear(&display);
    void* object = nullptr;
    ASSERT_EQ(back->BindToObject(bodies[0], IID_IMimeBody, &object), S_OK);
    auto* body = static_cast<IMimeBody*>(object);
    IStream* content = nullptr;
    ASSERT_EQ(body->GetData(IET_BINARY, &content), S_OK);
    // Compared as a whole std::string, NUL included, so the transfer encoding has to be undone
    // without losing a byte.
    EXPECT_EQ(content->Bytes(), data);
    content->Release();
    body->Release();
    CoTaskMemFree(bodies);
}

TEST(MimeMessage, HeaderValuesThatWouldStartAnotherHeaderAreRefused) {
    IMimeMessage* raw = nullptr;
    ASSERT_EQ(CreateMimeMessage(&raw), S_OK);
    Message message(raw);
    struct Case {
        const char* value;
        HRESULT expected;
    } cases[] = {
        {"plain", S_OK},
        {"=?UTF-8?B?YQ==?=\r\n\t=?UTF-8?B?Yg==?=", S_OK}, // a fold
        {"a\r\nBcc: evil@example.org", E_INVALIDARG},
        {"a\nBcc: evil@example.org", E_INVALIDARG},
        {"a\r", E_INVALIDARG},
        {"a\r\n", E_INVALIDARG},
    };
    // The same message takes every value in turn, and SetProp itself must refuse the bad ones,
    // without a Commit. A CR LF passes only as a fold, with a blank or tab after it:
    // "\r\n\t=?UTF-8" does, "\r\nBcc" does not, and neither does a line break that ends the value.
    for (const Case& test : cases) {
        PROPVARIANT value;
        value.vt = VT_LPSTR;
        value.pszVal = const_cast<char*>(test.value);
        EXPECT_EQ(message->SetProp("Subject", 1, &value), test.expected) << test.value;
    }
}

// A file name with a line break, given plainly or as an encoded word, stays
// inside its part's parameters.
TEST(MimeMessage, LineBreaksInAttachmentNamesStartNoHeader) {
    // The first round gives the break straight to AttachFile; the second attaches a harmless name
    // and then sets an encoded word that decodes to the same text. Unlike header values in
    // SetProp, such names are accepted, so the protection has to come from how they are written.
    for (bool encoded : {false, true}) {
        IMimeMessage* raw = nullptr;
        ASSERT_EQ(CreateMimeMessage(&raw), S_OK);
        Message message(raw);
        IStream* data = new IStream("attached");
        HBODY body = 0;
        ASSERT_EQ(message->AttachFile(encoded ? "a.txt" : "a\r\nX-Evil: 1\r\n.txt", data, &body),
                  S_OK);
        // The test's reference goes before Commit, so the message has to keep what it needs of the
        // data by itself.
        data->Release();
        if (encoded) {
            PROPVARIANT name;
            name.vt = VT_LPSTR;
            name.pszVal = const_cast<char*>("=?UTF-8?B?YQ0KWC1FdmlsOiAxDQoudHh0?="); // a\r\nX-Evil: 1\r\n.txt
            ASSERT_EQ(message->SetBodyProp(body, "att:filename", 0, &name), S_OK);
        }
        ASSERT_EQ(message->Commit(0), S_OK);
        IStream* source = nullptr;
        ASSERT_EQ(message->GetMessageSource(&source, 0), S_OK);
        const std::string bytes = source->Bytes();
        source->Release();
        // Looks for the text at the start of a line, where it would be a header of its own; inside
        // a parameter it may still appear.
        EXPECT_EQ(bytes.find("\nX-Evil"), std::string::npos) << bytes;
        Message reread = Loaded(bytes);
        ULONG count = 0;
        HBODY* bodies = nullptr;
        ASSERT_EQ(reread->GetAttachments(&count, &bodies), S_OK);
        // The attachment must also survive: a name that broke up the part's header could leave
        // none, or more than one, to the reader.
        EXPECT_EQ(count, 1u);
        CoTaskMemFree(bodies);
    }
}

} // namespace
