/*
 * Pins the upload requests down to the byte: addresses, field order, encoding, boundaries and
 * segment arithmetic. Common and CommonText are a matching pair, the input values and their
 * expected form text, so a change to one needs the same change in the other. WholeFile and Part do
 * the same job for multipart bodies, giving a consistent transfer and the expected text of one
 * field. ScriptedCharacters replaces the random source, which makes boundaries predictable and
 * lets a test force a collision.
 */
#include "kessaro_crawler/upload/upload_messages.h"

#include "kessaro_crawler/upload/checksum.h"
#include "kessaro_crawler/upload/service_text.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace tvn::crawler {
namespace {

using namespace std::string_literals;

// 13:05:09 UTC on 2 March 2009.
constexpr int64_t LastWrite = 128804727090000000;

// The password holds the characters that carry meaning in a form, so a missing encoding step shows
// up in any test that compares with CommonText.
CommonParameters Common() {
    CommonParameters common;
    common.userName = u"anna@example.org";
    common.password = u"p&w=1+2%";
    common.pc = u"DESK TOP";
    common.platform = u"Windows (5.1.2600)";
    common.idleSeconds = 42;
    return common;
}

// User name, password and computer name are encoded, with a space as "+" and "." as "%2E"; the
// platform keeps its spaces and brackets. "1111" and "Native" are the struct's defaults.
const std::u16string CommonText =
    u"un=anna%40example%2Eorg&pw=p%26w%3D1%2B2%25&pc=DESK+TOP&ver=1111"
    u"&platfm=Windows (5.1.2600)&dotnet=Native&its=42";

// Copies of the returned function share one position, so the script continues wherever a copy is
// called. It wraps around at the end, which lets a single character fill a whole boundary; the
// script must not be empty, as the index is taken modulo its size.
RandomCharacter ScriptedCharacters(std::u16string script) {
    auto position = std::make_shared<std::size_t>(0);
    return [script, position] { return script[(*position)++ % script.size()]; };
}

// Converts unit by unit, so it fits only ASCII text such as checksums and boundaries.
std::string Narrow(const std::u16string& text) {
    return std::string(text.begin(), text.end());
}

TEST(UploadAddresses, AreBuiltFromPrefixAndDomain) {
    const ServerAddress server{u"eu1-", u"example.net"};
    EXPECT_EQ(GetServiceUrl(server), u"https://eu1-ws.example.net");
    EXPECT_EQ(GetAppsUrl(server), u"http://eu1-apps.example.net");
    EXPECT_EQ(GetCheckConnectionUrl(server), u"http://eu1-apps.example.net/checkconn.html");
    EXPECT_EQ(GetSecureAppsUrl(server), u"https://eu1-apps.example.net");
    EXPECT_EQ(GetErrorReportUrl(server), u"https://eu1-apps.example.net/l/errorlog.php");
}

TEST(DoYouHaveIt, WholeFileQuestionIsByteExact) {
    Question question;
    question.fileChecksum = u"A9993E364706816ABA3E25717850C26C9CD0D89D";
    question.segmentChecksum = u"ignored for the whole file";
    question.path = u"C:\\Mes docs\\\u00e9t\u00e9.txt";
    question.size = 3;
    question.totalSize = 3;
    question.lastWriteTime = LastWrite;
    // The accented letters are encoded from their UTF-8 bytes, each giving two escapes (%C3%A9),
    // and the segment checksum set above leaves "scs" empty.
    EXPECT_EQ(DoYouHaveItText(question, Common()),
              u"a=hi&cs=A9993E364706816ABA3E25717850C26C9CD0D89D&scs="
              u"&p=C%3A%5CMes+docs%5C%C3%A9t%C3%A9%2Etxt&s=3&ts=3&lm=2009-03-02 01:05:09&seg=-1&" +
                  CommonText);
}

TEST(DoYouHaveIt, SegmentQuestionOfAPrefetcherCarriesSixtyFourBitLengths) {
    Question question;
    question.fileChecksum = u"F";
    question.segmentChecksum = u"S";
    question.path = u"/a";
    // 3,000,000,000 does not fit a signed 32-bit integer, and the total below does not fit an
    // unsigned one either, so a narrowed length would change the text.
    question.size = 3'000'000'000;
    question.totalSize = 9'000'000'000;
    question.lastWriteTime = LastWrite;
    question.segment = 2;
    question.prefetching = true;
    EXPECT_EQ(DoYouHaveItText(question, Common()),
              u"a=hi&cs=F&scs=S&p=%2Fa&s=3000000000&ts=9000000000&lm=2009-03-02 01:05:09&seg=2"
              u"&thr=p&" +
                  CommonText);
}

TEST(ErrorReport, IsByteExactWithTheCodeUnencoded) {
    const ErrorReport report{u"sendfile network Undefined", u" - Http error (7)", u"C:\\a b"};
    // The code keeps its spaces, while the same characters in the data are escaped: " - " becomes
    // "+%2D+".
    EXPECT_EQ(ErrorReportText(report, Common()),
              u"errorCode=sendfile network Undefined&errorData=+%2D+Http+error+%287%29"
              u"&path=C%3A%5Ca+b&" +
                  CommonText);
}

// A password holding "&" or "=" used to cut the form: the service read another
// password and a stray field.
TEST(CommonParameters, UserNamePasswordAndComputerNameArriveIntact) {
    PostForm form = PostForm::Plain();
    AddCommonParameters(form, Common());
    const std::u16string text = form.GetText();
    // Starts at one because n fields have n - 1 separators; a raw "&" from the password would make
    // the count 8.
    std::size_t fields = 1;
    for (char16_t unit : text)
        fields += unit == u'&';
    EXPECT_EQ(fields, 7u);
    EXPECT_NE(text.find(u"&pw=p%26w%3D1%2B2%25&"), std::u16string::npos);
}

TEST(CommonParameters, PasswordNeverReachesTheLog) {
    Question question;
    question.lastWriteTime = LastWrite;
    const std::string body = ToUtf8(DoYouHaveItText(question, Common()));
    const std::string logged = MaskedForLog(body);
    EXPECT_EQ(logged.find("p%26w"), std::string::npos);
    EXPECT_NE(logged.find("&pw=********&pc=DESK+TOP&"), std::string::npos);

    Transfer transfer;
    // Size and checksum have to match "AB", or SendFileBody returns nothing and there is no body
    // to mask. The file checksum can stay empty, since a whole-file transfer sends the declared
    // one.
    transfer.declaredSize = 2;
    transfer.declaredChecksum = ChecksumOfBytes("AB");
    const auto multipart = SendFileBody(transfer, "AB", Common());
    ASSERT_TRUE(multipart);
    EXPECT_EQ(MaskedForLog(*multipart).find("p%26w"), std::string::npos);
}

// Leaves the segment at -1 and declares exactly the given bytes; tests for segments or mismatches
// overwrite the declared values afterwards.
Transfer WholeFile(std::string_view bytes) {
    Transfer transfer;
    transfer.fileChecksum = ChecksumOfBytes(bytes);
    transfer.path = u"C:\\x.bin";
    transfer.totalSize = static_cast<int64_t>(bytes.size());
    transfer.lastWriteTime = LastWrite;
    transfer.declaredSize = static_cast<int64_t>(bytes.size());
    transfer.declaredChecksum = ChecksumOfBytes(bytes);
    return transfer;
}

std::string Part(const std::string& boundary, const std::string& name, const std::string& value) {
    return boundary + "\r\nContent-Disposition: form-data; name=\"" + name + "\"\r\n\r\n" + value +
           "\r\n";
}

TEST(SendFile, WholeFileBodyIsByteExact) {
    // A boundary is the fixed prefix plus 18 characters from the random source, so the script
    // holds exactly one boundary.
    const std::u16string random(18, u'Q');
    const std::string b = "----------------7d53b52b2515" + Narrow(random);
    const auto body = SendFileBody(WholeFile("AB"), "AB", Common(), ScriptedCharacters(random));
    ASSERT_TRUE(body);
    const std::string cs = Narrow(ChecksumOfBytes("AB"));
    // The closing zero byte is appended as a single character, because a zero inside a string
    // literal would end the text there and not be compared.
    const std::string expected =
        Part(b, "a", "s") + Part(b, "cs", cs) + Part(b, "scs", "") + Part(b, "s", "2") +
        Part(b, "ts", "2") + Part(b, "sn", "-1") + Part(b, "lm", "2009-03-02 01:05:09") +
        Part(b, "un", "anna%40example%2Eorg") + Part(b, "pw", "p%26w%3D1%2B2%25") +
        Part(b, "pc", "DESK+TOP") + Part(b, "ver", "1111") +
        Part(b, "platfm", "Windows (5.1.2600)") + Part(b, "dotnet", "Native") +
        Part(b, "its", "42") + Part(b, "nameoffile", "C%3A%5Cx%2Ebin") + b +
        "\r\nContent-Disposition: form-data; name=\"fc\"\r\n\r\nAB\r\n" + b + "--\r\n" + '\0';
    EXPECT_EQ(*body, expected);
}

TEST(SendFile, SegmentCarriesTheFileChecksumAndTheSegmentChecksum) {
    // The transfer describes all six bytes, and then only the declared values are narrowed to the
    // second half. That is why "ts" stays 6 while "s" becomes 3.
    Transfer transfer = WholeFile("ABCDEF");
    transfer.segment = 1;
    transfer.declaredSize = 3;
    transfer.declaredChecksum = ChecksumOfBytes("DEF");
    const auto body = SendFileBody(transfer, "DEF", Common(), ScriptedCharacters(u"z"));
    ASSERT_TRUE(body);
    const std::string b = "----------------7d53b52b2515" + std::string(18, 'z');
    EXPECT_NE(body->find(Part(b, "cs", Narrow(ChecksumOfBytes("ABCDEF"))) +
                         Part(b, "scs", Narrow(ChecksumOfBytes("DEF"))) + Part(b, "s", "3") +
                         Part(b, "ts", "6") + Part(b, "sn", "1")),
              std::string::npos);
}

// Bytes read after the question may differ from what the service was told
// (the file grew, shrank or changed): they are never sent.
TEST(SendFile, RefusesBytesThatDisagreeWithTheDeclaration) {
    // "changed" keeps the length at 2, so only the checksum can catch it; in the other cases the
    // size already differs.
    const struct {
        const char* what;
        int64_t declaredSize;
        std::string declaredOf;
        std::string read;
    } cases[] = {
        {"grew", 2, "AB", "ABC"},
        {"shrank", 3, "ABC", "AB"},
        {"changed", 2, "AB", "AX"},
        {"nothing read", 2, "AB", ""},
    };
    for (const auto& c : cases) {
        Transfer transfer = WholeFile(c.declaredOf);
        transfer.declaredSize = c.declaredSize;
        transfer.declaredChecksum = ChecksumOfBytes(c.declaredOf);
        EXPECT_EQ(SendFileBody(transfer, c.read, Common()), std::nullopt) << c.what;
    }
}

TEST(SendFile, BoundaryNeverOccursInTheSentBytes) {
    const std::u16string first(18, u'a');
    const std::string data = "x\r\n----------------7d53b52b2515" + Narrow(first) + "--\r\ny";
    // The script offers 18 times "a" first, a boundary the data contains together with its closing
    // dashes. That form is refused, and the second try takes the "b" characters.
    const auto body = SendFileBody(WholeFile(data), data, Common(),
                                   ScriptedCharacters(first + std::u16string(18, u'b')));
    ASSERT_TRUE(body);
    const std::string chosen = "----------------7d53b52b2515" + std::string(18, 'b');
    EXPECT_EQ(body->substr(0, chosen.size()), chosen);
    // The data arrives unaltered, with the look-alike boundary still in it; only the real boundary
    // was changed.
    EXPECT_NE(body->find("\r\n\r\n" + data + "\r\n" + chosen + "--\r\n"), std::string::npos);
}

TEST(SendFile, BoundaryNeverOccursInTheFields) {
    const std::u16string first(18, u'a');
    CommonParameters common = Common();
    // The platform is sent unencoded, so it can contain a boundary literally; in an encoded field
    // the dashes would become "%2D".
    common.platform = u"Windows ----------------7d53b52b2515" + first;
    const auto body = SendFileBody(WholeFile("AB"), "AB", common,
                                   ScriptedCharacters(first + std::u16string(18, u'b')));
    ASSERT_TRUE(body);
    const std::string chosen = "----------------7d53b52b2515" + std::string(18, 'b');
    EXPECT_EQ(body->substr(0, chosen.size()), chosen);
    EXPECT_NE(body->find(Part(chosen, "platfm", "Windows ----------------7d53b52b2515" + Narrow(first))),
              std::string::npos);
}

// A body streamed from the file is the same body, byte for byte.
TEST(SendFile, FrameAroundStreamedBytesMatchesTheBodyInMemory) {
    const std::string data = "x\r\n----------------7d53b52b2515" + std::string(18, 'a') + "y";
    const auto body = SendFileBody(WholeFile(data), data, Common(), ScriptedCharacters(u"b"));
    // Gets a script of its own that starts from the beginning, so both builders arrive at the same
    // boundary.
    const auto frame = MakeSendFileFrame(WholeFile(data), Common(), ScriptedCharacters(u"b"));
    ASSERT_TRUE(body);
    ASSERT_TRUE(frame);
    // Equality also proves that the declared size and checksum in the head are those of the body
    // built in memory.
    EXPECT_EQ(frame->head + data + frame->tail, *body);
    EXPECT_EQ(frame->boundary, u"----------------7d53b52b2515" + std::u16string(18, u'b'));
}

TEST(Segments, SplitTheFileInSixtyFourBits) {
    // Index 4 of 4 segments, index -1 and a segment size of 0 all give the empty range. The last
    // two rows go past 32 bits: 5,000,000,000 - 4,294,967,296 leaves 705,032,704 bytes for segment
    // 1.
    const struct {
        int64_t fileSize, segmentSize, segment;
        int64_t count;
        ByteRange range;
    } cases[] = {
        {10, 3, 0, 4, {0, 3}},
        {10, 3, 3, 4, {9, 1}},
        {9, 3, 2, 3, {6, 3}},
        {10, 3, 4, 4, {}},
        {10, 3, -1, 4, {}},
        {10, 0, 0, 0, {}},
        {6'000'000'001, 2'000'000'000, 3, 4, {6'000'000'000, 1}},
        {5'000'000'000, 4'294'967'296, 1, 2, {4'294'967'296, 705'032'704}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(SegmentCount(c.fileSize, c.segmentSize), c.count) << c.fileSize;
        EXPECT_EQ(SegmentRange(c.fileSize, c.segmentSize, c.segment), c.range)
            << c.fileSize << " " << c.segment;
    }
}

} // namespace
} // namespace tvn::crawler
