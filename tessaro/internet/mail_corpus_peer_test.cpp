// The Python email test corpus decoded by our raw-message decoder and by
// Python's email package (testdata/email_view.py), field by field; and what
// our translator writes, read back by Python. Where the decoder files a
// message otherwise on purpose, the table of departures says so and why.

#include "platform/text/encoding.h"
#include "platform/win32/com.h"
#include "tessaro/internet/raw_message_decoder.h"
#include "tessaro/internet/smtp_pop_translator.h"
#include "tessaro/items/mail_item.h"
#include "tessaro/toolbox/conversions.h"
#include "testing/files/source_path.h"
#include "testing/files/temporary_folder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <sstream>

using tvnItem::CAttachedItem;
using tvnItem::CDestItem;
using tvnItem::CMailItem;

namespace {

// Debian's libpython3.11-testsuite.
const std::filesystem::path CorpusFolder = "/usr/lib/python3.11/test/test_email/data";

// One attachment as Python reads it. An empty name means that Python found none, and then our name
// is not compared.
struct Attachment {
    std::string name;  // UTF-8
    std::string bytes; // "-" for a message/* part
};

struct Address {
    std::string kind; // from, to, cc, bcc
    std::string name;
    std::string address;
    // Lets EXPECT_EQ compare whole address lists.
    bool operator==(const Address&) const = default;
};

// GoogleTest finds this function through the namespace of Address, so the two have to stay
// together. Without it a failed comparison would show the bytes of the object instead of its text.
void PrintTo(const Address& address, std::ostream* out) {
    *out << address.kind << " <" << address.name << "> <" << address.address << ">";
}

// What the script reports for one message, with its hex fields turned back into bytes. Differences
// leaves the addresses out; the tests that read back our own mail check them.
struct MailView {
    std::string file;
    std::string subject;
    std::string body;
    std::string html;
    std::vector<Attachment> attachments;
    std::vector<Address> addresses;
};

// Takes two digits at a time: "4869" gives "Hi". A single last character is ignored, so "-" gives
// an empty string; a pair that does not start with a hex digit makes std::stoi throw.
std::string FromHex(const std::string& hex) {
    std::string bytes;
    for (std::size_t index = 0; index + 1 < hex.size(); index += 2)
        bytes += static_cast<char>(std::stoi(hex.substr(index, 2), nullptr, 16));
    return bytes;
}

// Returns what the command writes to standard output. The exit status is not looked at, so a
// command that fails shows up only as missing output, which the callers notice by counting the
// views.
std::string RunCommand(const std::string& command) {
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
    std::string out;
    if (!pipe)
        return out;
    char buffer[65536];
    // The count from fread goes to append, so zero bytes in the output are kept.
    for (std::size_t read; (read = std::fread(buffer, 1, sizeof buffer, pipe.get())) > 0;)
        out.append(buffer, read);
    return out;
}

// Runs the script once and reads its lines, each a key followed by fields separated by blanks. A
// "message" line opens a view and the lines after it fill that view, so it has to come first for
// each message. The arguments choose between a whole folder of messages ("folder") and a single
// file ("read").
std::vector<MailView> PythonViews(const std::string& arguments) {
    const std::string script =
        tvn::testfiles::SourcePath("tessaro/internet/testdata/email_view.py").string();
    std::istringstream lines(RunCommand("python3 '" + script + "' " + arguments));
    std::vector<MailView> views;
    std::string key;
    while (lines >> key) {
        std::string rest;
        std::getline(lines, rest);
        // The fields are read from their own line only, so a field that is absent stays empty
        // instead of taking the key of the next line.
        std::istringstream fields(rest);
        std::string first;
        std::string second;
        fields >> first >> second;
        if (key == "message")
            views.push_back({std::filesystem::path(first).filename().string(), {}, {}, {}, {}, {}});
        else if (key == "address") {
            std::string third;
            fields >> third;
            // An empty field is written as "-", because between blanks it would vanish and the
            // next field would take its place.
            const auto field = [](const std::string& hex) {
                return hex == "-" ? "" : FromHex(hex);
            };
            views.back().addresses.push_back({first, field(second), field(third)});
        } else if (key == "subject")
            views.back().subject = FromHex(first);
        else if (key == "body")
            views.back().body = FromHex(first);
        else if (key == "html")
            views.back().html = FromHex(first);
        else if (key == "attachment" && second.empty()) // no name: the only field is the bytes
            views.back().attachments.push_back({"", first == "-" ? first : FromHex(first)});
        else if (key == "attachment")
            views.back().attachments.push_back(
                {FromHex(first), second == "-" ? second : FromHex(second)});
    }
    return views;
}

// For the failure message: control bytes as "."; long texts cut.
std::string Shown(std::string text) {
    if (text.size() > 160)
        text = text.substr(0, 160) + "...";
    for (char& c : text) {
        // The cast matters where char is signed: the bytes of UTF-8 characters would be negative
        // there and all turn into dots.
        if (static_cast<unsigned char>(c) < 0x20 && c != '\n')
            c = '.';
    }
    return text;
}

std::string WithoutWhiteSpace(std::string text) {
    std::erase_if(text, [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; });
    return text;
}

// Removes CR and LF in any mixture from the end, so "a\r\n\n" becomes "a"; line breaks inside the
// text stay.
std::string WithoutFinalLineBreaks(std::string text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
        text.pop_back();
    return text;
}

std::string Utf8(const std::u16string& text) {
    return platform::Utf16ToUtf8(text);
}

// The buffer has one byte to spare and is then cut to the length that GetcRawData reports; a
// length of zero or less gives an empty string.
std::string AttachmentBytes(const CAttachedItem& attachment) {
    std::string bytes(attachment.GetcDataSize() + 1, '\0');
    std::int64_t length = 0;
    attachment.GetcRawData(reinterpret_cast<unsigned char*>(bytes.data()), length);
    bytes.resize(length > 0 ? static_cast<std::size_t>(length) : 0);
    return bytes;
}

std::string ReadFile(const std::filesystem::path& path) {
    return tvn::testfiles::ReadWholeFile(path);
}

// The fields in which ours and Python's reading differ for one message.
std::set<std::string> Differences(const MailView& python, const CMailItem& ours,
                                  std::string& details) {
    // A set, so a field counts once however many attachments differ in it. The details collect the
    // values of every difference for the failure message.
    std::set<std::string> fields;
    const auto differ = [&](const std::string& field, const std::string& mine,
                            const std::string& theirs) {
        if (mine == theirs)
            return;
        fields.insert(field);
        details += python.file + " " + field + ": ours <" + Shown(mine) + "> python <" +
                   Shown(theirs) + ">\n";
    };
    // The decoder keeps a blank that stands between two encoded words, so subjects are compared by
    // their other characters only.
    differ("subject", WithoutWhiteSpace(Utf8(ours.GetcSubject())),
           WithoutWhiteSpace(python.subject));
    // Only our side is trimmed here, so the script has to deliver the body without its final line
    // breaks; the same goes for the HTML below.
    differ("body", WithoutFinalLineBreaks(Utf8(ours.GetcBody())), python.body);
    std::string html = Utf8(ours.GetcHTMLBody());
    const std::string meta =
        "<META HTTP-EQUIV=\"Content-Type\" CONTENT=\"text/html;charset=utf-8\">\n";
    // The decoder's HTML can begin with this line, which Python's reading does not have. It is
    // removed only at the very start.
    if (html.starts_with(meta))
        html.erase(0, meta.size());
    differ("html", WithoutFinalLineBreaks(html), python.html);
    differ("attachment count", std::to_string(ours.cAttachedFiles.size()),
           std::to_string(python.attachments.size()));
    // The loop below pairs attachments by position and ends with the shorter list, so the surplus
    // ones would never be shown without this listing.
    if (ours.cAttachedFiles.size() != python.attachments.size()) {
        for (const CAttachedItem& a : ours.cAttachedFiles)
            details += "   ours: " + Utf8(a.GetcName()) + " [" + Shown(AttachmentBytes(a)) + "]\n";
        for (const Attachment& a : python.attachments)
            details += "   python: " + a.name + " [" + Shown(a.bytes) + "]\n";
    }
    for (std::size_t index = 0;
         index < std::min(ours.cAttachedFiles.size(), python.attachments.size()); ++index) {
        const CAttachedItem& mine = ours.cAttachedFiles[index];
        const Attachment& theirs = python.attachments[index];
        // Our name for a part that Python finds nameless is not held against the decoder.
        if (!theirs.name.empty())
            differ("attachment name", Utf8(mine.GetcName()), theirs.name);
        if (theirs.bytes != "-")
            differ("attachment bytes", WithoutFinalLineBreaks(AttachmentBytes(mine)),
                   WithoutFinalLineBreaks(theirs.bytes));
    }
    return fields;
}

// Charset names are looked up only for threads that have called CoInitialize, so every test does
// so and undoes it afterwards.
class MailCorpusPeer : public ::testing::Test {
protected:
    void SetUp() override { CoInitialize(nullptr); }
    void TearDown() override { CoUninitialize(); }
};

// The fields have to be exactly those that differ: a difference that is new fails the test, and so
// does one listed here that no longer occurs. The reason is printed with the failure.
struct Departure {
    const char* file;
    std::set<std::string> fields;
    const char* why;
};

// Where the decoder reads a corpus message otherwise than Python, as the
// decoder is meant to. Attachments are compared in order, so a missing or
// extra one also shows as a difference in the bytes of those after it.
const Departure Departures[] = {
    {"msg_12.txt",
     {"attachment count"},
     "a nameless part with no content at all (its delimiter follows the blank line) is no "
     "attachment"},
    {"msg_14.txt",
     {"body", "attachment count"},
     "\"Content-Type: text\" without subtype is no text/plain: the part is an attachment"},
    {"msg_15.txt",
     {"attachment count"},
     "a nested part repeats its parent's boundary: what follows its closing delimiter is a "
     "headerless part"},
    {"msg_17.txt",
     {"attachment count"},
     "the boundary never occurs: a multipart message yields its headers only"},
    {"msg_19.txt", {"body"}, "no header block: the content starts after the first blank line"},
    {"msg_30.txt",
     {"body", "attachment count"},
     "parts of a multipart/digest without Content-Type are text/plain here, not message/rfc822"},
    {"msg_31.txt",
     {"attachment count"},
     "the boundary never occurs: a multipart message yields its headers only"},
    {"msg_33.txt",
     {"body", "attachment bytes"},
     "an RFC 2231 \"boundary*=\" is no boundary: the multipart is kept whole as an attachment"},
    {"msg_35.txt", {"body"}, "no blank line after the headers: no content"},
    {"msg_38.txt",
     {"attachment count", "attachment bytes"},
     "delimiters are found anywhere, not only at line starts; a boundary that begins another "
     "cuts it"},
    {"msg_39.txt",
     {"body", "attachment count", "attachment bytes"},
     "delimiters are found anywhere, not only at line starts; a boundary that begins another "
     "cuts it"},
    {"msg_40.txt",
     {"html", "attachment count"},
     "a boundary parameter splits even a text/html message"},
};

TEST_F(MailCorpusPeer, CorpusDecodesAsPythonsEmailPackageReadsIt) {
    ASSERT_TRUE(std::filesystem::is_directory(CorpusFolder))
        << "install libpython3.11-testsuite (scripts/install-deps.sh)";
    const std::vector<MailView> views = PythonViews("folder '" + CorpusFolder.string() + "'");
    // Guards against a script that fails or finds little: with no views the loop below would check
    // nothing and the test would pass.
    ASSERT_GE(views.size(), 40u);
    // Points into the table above, which lives as long as the program.
    std::map<std::string, const Departure*> departures;
    for (const Departure& departure : Departures)
        departures[departure.file] = &departure;
    for (const MailView& python : views) {
        CMailItem ours;
        ASSERT_EQ(RawConvert(ReadFile(CorpusFolder / python.file), ours), 0) << python.file;
        std::string details;
        const std::set<std::string> differing = Differences(python, ours, details);
        const auto departure = departures.find(python.file);
        // A message without an entry must not differ in any field.
        const std::set<std::string> expected =
            departure == departures.end() ? std::set<std::string>() : departure->second->fields;
        EXPECT_EQ(differing, expected)
            << details << (departure == departures.end() ? "" : departure->second->why);
    }
}

// The kind is 1 for To, 2 for Cc and 3 for Bcc.
CDestItem AddressedTo(const std::u16string& name, const std::u16string& address, int kind) {
    CDestItem recipient;
    recipient.SetcDisplayName(name);
    recipient.SetcAdress(address);
    recipient.SetcFlag(kind);
    return recipient;
}

// The size is passed along with the pointer, so zero bytes in the data do not end it.
CAttachedItem FileAttachment(const std::u16string& name, const std::string& bytes) {
    CAttachedItem attachment;
    attachment.SetcName(name);
    attachment.SetcRawData(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
    return attachment;
}

// Steps of 7 modulo 256 run through every byte value before they repeat (0, 7, 14, ... then 3 at
// the 37th step), so the thousand bytes hold zero, CR, LF and all values from 0x80 up.
std::string Binary() {
    std::string bytes;
    for (int value = 0; value < 1000; ++value)
        bytes += static_cast<char>(value * 7 % 256);
    return bytes;
}

// Writes the mail with the translator and has Python read the file. The encoder gets a copy, so
// whatever it does to the item, the caller can still compare against the mail it built.
MailView PythonReads(const CMailItem& mail, const tvn::testfiles::TemporaryFolder& folder) {
    CMailItem copy(mail);
    std::string text;
    EXPECT_EQ(CSMTPPOPTranslator::EncodeDATABuffer(copy, text), 0);
    // Every line break is CR LF, as the SMTP client sends the text.
    for (std::size_t at = text.find('\n'); at != std::string::npos; at = text.find('\n', at + 1))
        EXPECT_TRUE(at > 0 && text[at - 1] == '\r') << "bare line feed at " << at;
    const std::filesystem::path file = folder.Write("written.eml", text);
    std::vector<MailView> views = PythonViews("read '" + file.string() + "'");
    EXPECT_EQ(views.size(), 1u);
    // An ASSERT cannot be used in a function that returns a value, so an empty view stands in when
    // Python reports none, and the caller's own comparisons fail.
    return views.empty() ? MailView() : views[0];
}

TEST_F(MailCorpusPeer, WhatTheTranslatorWritesPythonReadsWithTheSameFields) {
    tvn::testfiles::TemporaryFolder folder;
    CMailItem mail;
    mail.SetcId(u"20261217.1@tessaro.example");
    mail.SetcFrom(u"Ann Ünïcode");
    mail.SetcFromAdress(u"ann@example.com");
    // The names cover the cases that are hard to write in a header: quotes and a comma, no name at
    // all, and a long name outside ASCII. The last recipient is a Bcc one.
    for (CDestItem recipient :
         {AddressedTo(u"Bob \"the\" Builder, Jr.", u"bob@example.com", 1),
          AddressedTo(u"", u"dan@example.org", 1),
          AddressedTo(u"Zoë 日本語テキストの名前が長くなるとどうなるか", u"zoe@example.net", 2),
          AddressedTo(u"Secret", u"hidden@example.com", 3)})
        mail.AddcTo(recipient);
    mail.SetcSubject(u"Grüße aus Köln – 🎉 an accented and rather long subject line 日本語の件名");
    // The second line looks like the delimiter of a multipart message. It has to come back as text
    // and must not split the mail.
    mail.SetcBody(u"First line ünïcode\r\n---=_NextPart_000\r\nnot a delimiter\r\nlast");
    for (CAttachedItem attachment : {FileAttachment(u"photo ü.jpg", Binary()),
                                     FileAttachment(u"notes.txt", "plain\r\ntext\r\n")})
        mail.AddcAttachedFiles(attachment);

    const MailView python = PythonReads(mail, folder);
    EXPECT_EQ(python.subject, Utf8(mail.GetcSubject()));
    EXPECT_EQ(python.body, "First line ünïcode\n---=_NextPart_000\nnot a delimiter\nlast");
    EXPECT_EQ(python.html, "");
    ASSERT_EQ(python.attachments.size(), 2u);
    EXPECT_EQ(python.attachments[0].name, "photo ü.jpg");
    EXPECT_EQ(python.attachments[0].bytes, Binary());
    EXPECT_EQ(python.attachments[1].name, "notes.txt");
    // The attachment was given a final CR LF, which Python's view leaves out.
    EXPECT_EQ(python.attachments[1].bytes, "plain\r\ntext");
    // The Bcc recipient is missing on purpose: its address must not show in the text that is sent.
    const std::vector<Address> expected = {
        {"from", "Ann Ünïcode", "ann@example.com"},
        {"to", "Bob \"the\" Builder, Jr.", "bob@example.com"},
        {"to", "", "dan@example.org"},
        {"cc", Utf8(mail.GetcTo()[2].GetcDisplayName()), "zoe@example.net"},
    };
    EXPECT_EQ(python.addresses, expected);
}

TEST_F(MailCorpusPeer, APlainMailReadsBackInPython) {
    tvn::testfiles::TemporaryFolder folder;
    CMailItem mail;
    mail.SetcFromAdress(u"ann@example.com");
    CDestItem recipient = AddressedTo(u"Bob", u"bob@example.com", 1);
    mail.AddcTo(recipient);
    mail.SetcSubject(u"Hi");
    mail.SetcBody(u"Käse\r\nund Brot");
    const MailView python = PythonReads(mail, folder);
    EXPECT_EQ(python.subject, "Hi");
    EXPECT_EQ(python.body, "Käse\nund Brot");
    EXPECT_TRUE(python.attachments.empty());
    // No display name was set for the sender, so Python has to find an empty one.
    EXPECT_EQ(python.addresses, (std::vector<Address>{{"from", "", "ann@example.com"},
                                                      {"to", "Bob", "bob@example.com"}}));
}

// A paragraph longer than a server takes on one line, 8-bit text, blanks at
// line ends, an equals sign and a leading dot: what the translator writes keeps
// to 998-octet lines (76 where encoded), and Python and our decoder read the
// same text back, with attachments and without.
TEST_F(MailCorpusPeer, LongAndEightBitBodiesReadBackUnchanged) {
    tvn::testfiles::TemporaryFolder folder;
    std::u16string paragraph;
    // Makes a single line of at least 3000 UTF-16 units, about three times what fits into 998
    // octets even before encoding.
    while (paragraph.size() < 3000)
        paragraph += u"Ein sehr langer Absatz über Käse, Brot = Glück. ";
    const std::u16string body =
        paragraph + u"\r\n.leading dot\r\ntrailing blank \r\ntab\tend\r\n日本語のテキスト";
    // Python and our decoder both give the text back with LF alone, so the expected text is
    // changed to match.
    const std::string expected = Utf8(ReplaceAll(body, u"\r\n", u"\n"));
    for (const bool withAttachment : {false, true}) {
        SCOPED_TRACE(withAttachment);
        CMailItem mail;
        mail.SetcFromAdress(u"ann@example.com");
        CDestItem recipient = AddressedTo(u"Bob", u"bob@example.com", 1);
        mail.AddcTo(recipient);
        mail.SetcSubject(u"Long");
        mail.SetcBody(body);
        if (withAttachment) {
            CAttachedItem attachment = FileAttachment(u"data.bin", Binary());
            mail.AddcAttachedFiles(attachment);
        }
        CMailItem copy(mail);
        std::string text;
        ASSERT_EQ(CSMTPPOPTranslator::EncodeDATABuffer(copy, text), 0);
        // Measures each line without its CR LF and then steps over those two characters. When the
        // last line has none, end is the size of the text and the step past it ends the loop.
        for (std::size_t begin = 0, end; begin < text.size(); begin = end + 2) {
            end = std::min(text.find("\r\n", begin), text.size());
            ASSERT_LE(end - begin, 998u);
        }
        // No byte of the written text may be 0x80 or above, so it also passes through servers that
        // take seven bits only.
        EXPECT_EQ(std::find_if(text.begin(), text.end(),
                               [](char c) { return static_cast<unsigned char>(c) >= 0x80; }),
                  text.end());
        EXPECT_EQ(PythonReads(mail, folder).body, expected);
        CMailItem back;
        ASSERT_EQ(RawConvert(text, back), 0);
        // A part's content ends with the line break before the next delimiter.
        std::string ours = Utf8(back.GetcBody());
        if (withAttachment && ours.ends_with('\n'))
            ours.pop_back();
        EXPECT_EQ(ours, expected);
    }
}

// What we write, our own decoder reads back.
TEST_F(MailCorpusPeer, WhatTheTranslatorWritesTheDecoderReadsBack) {
    CMailItem mail;
    mail.SetcFrom(u"Ann Ünïcode");
    mail.SetcFromAdress(u"ann@example.com");
    // At 49 UTF-16 units this is longer than the 30 that EncodeRawString puts into one word. The
    // surrogate pair of the emoji has to survive as well.
    mail.SetcSubject(u"Grüße – 🎉 日本語の件名 and a long tail of text to fold");
    mail.SetcBody(u"body ü\r\n");
    CAttachedItem attachment = FileAttachment(u"data.bin", Binary());
    mail.AddcAttachedFiles(attachment);
    std::string text;
    ASSERT_EQ(CSMTPPOPTranslator::EncodeDATABuffer(mail, text), 0);
    CMailItem back;
    ASSERT_EQ(RawConvert(text, back), 0);
    EXPECT_EQ(back.GetcSubject(), mail.GetcSubject());
    EXPECT_EQ(back.GetcFrom(), mail.GetcFrom());
    EXPECT_EQ(back.GetcFromAdress(), u"ann@example.com");
    ASSERT_EQ(back.cAttachedFiles.size(), 1u);
    EXPECT_EQ(back.cAttachedFiles[0].GetcName(), u"data.bin");
    EXPECT_EQ(AttachmentBytes(back.cAttachedFiles[0]), Binary());
}

} // namespace

namespace {

// Cut anywhere (a POP3 transfer that broke off), every corpus message still
// decodes: no search runs past the end of the text.
TEST_F(MailCorpusPeer, TruncatedCorpusMessagesDecode) {
    ASSERT_TRUE(std::filesystem::is_directory(CorpusFolder));
    for (const auto& entry : std::filesystem::directory_iterator(CorpusFolder)) {
        // Other files in the folder are not messages of the corpus.
        if (!entry.path().filename().string().starts_with("msg_"))
            continue;
        const std::string text = ReadFile(entry.path());
        // Tries every length from 0 to 8 and then steps that grow by about an eighth (10, 12, 14,
        // 16, 19, ...). Short cuts, which fall into the headers, are tested closely, while a long
        // message does not need one run for each of its bytes.
        for (std::size_t length = 0; length < text.size(); length += 1 + length / 8) {
            CMailItem mail;
            // Only the result is checked, since what a cut message should contain depends on where
            // it was cut. The view points into text, which lives until the inner loop is done.
            EXPECT_EQ(RawConvert(std::string_view(text).substr(0, length), mail), 0);
        }
    }
}

} // namespace
