/*
 * Checks the DAV support helpers by comparing their results with fixed values: error texts,
 * start-up and clean-up, logging, codings, text conversion, string helpers and dates. Larger sets
 * of cases stand in tables that a loop walks through. The start-up state, the log and the time
 * zone belong to the whole process, so tests that change them put them back at their end. The date
 * tests share a fixture that moves the process to another time zone.
 */
#include "tessaro/toolbox/web/dav_support.h"

#include "testing/files/scoped_environment.h"
#include "testing/files/temporary_folder.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <ctime>
#include <optional>

namespace {

using tvn::testfiles::ReadWholeFile;
using tvn::testfiles::ScopedEnvironment;
using tvn::testfiles::TemporaryFolder;

// --- Result texts and set-up ----------------------------------------------------

TEST(DavSupportTest, ErrorTextsCoverEachRangeAndNothingElse) {
    // Codes with a text lie right beside codes without one: 810 and 811, -5 and -6. The tab that
    // ends the 904 text belongs to the expected value.
    const std::pair<int, std::string> cases[] = {
        {0, "No Error"},
        {2, "User canceled operation"},
        {-5, "the session is locked in passive mode"},
        {211, "proxy tunnel failed"},
        {304, "response chunk size parse error"},
        {401, "Xerces init failed"},
        {514, "connection truncated"},
        {602, "href element not found while parsing response"},
        {706, "nonce mismatch"},
        {810, "424 Failed Dependency"},
        {821, "402 Payment Required"},
        {904, "server profile config initialization failed\t"},
        {811, "error not found"},
        {-6, "error not found"},
        {999, "error not found"},
    };
    for (const auto& [code, text] : cases)
        EXPECT_EQ(DavErrorText(code), text) << code;
}

int RecordingCallback(int, void*) {
    return 0;
}

TEST(DavSupportTest, GlobalInitKeepsTheCallbackUntilCleanup) {
    EXPECT_EQ(DavGlobalInit(RecordingCallback), 0);
    EXPECT_EQ(DavGlobalCallback(), &RecordingCallback);
    // A second start without a callback succeeds but must not replace the callback already set;
    // that one stays until the clean-up.
    EXPECT_EQ(DavGlobalInit(), 0);
    EXPECT_EQ(DavGlobalCallback(), &RecordingCallback);
    DavGlobalCleanup();
    EXPECT_EQ(DavGlobalCallback(), nullptr);
    EXPECT_EQ(DavGlobalInit(), 0);
    DavGlobalCleanup();
}

// --- Log ------------------------------------------------------------------------------

ino_t StandardOutputFile() {
    // If the log were opened by redirecting standard output, the inode behind descriptor 1 would
    // change, which is what the log test looks for.
    struct stat status {};
    ::fstat(1, &status);
    return status.st_ino;
}

TEST(DavSupportTest, LogGoesToItsOwnFileAndLeavesStandardOutputAlone) {
    TemporaryFolder temp;
    const std::string log = (temp.path() / "dav.log").string();
    const ino_t before = StandardOutputFile();

    ASSERT_EQ(DavSetLogFile(log.c_str(), "w"), 0);
    DavSetLogFlags(DavLogFlushEachLine);
    DavLog("status %d of %s\n", 207, "PROPFIND");
    DavLog(u"wide %s\n", u"t\u00e9xt");
    DavSetLogFlags(DavLogQuiet | DavLogFlushEachLine);
    DavLog("hidden\n");
    EXPECT_EQ(StandardOutputFile(), before);
    // The log is still open here, so its lines must have left any buffer already;
    // DavLogFlushEachLine is set for that.
    EXPECT_EQ(ReadWholeFile(log), "status 207 of PROPFIND\nwide t\xC3\xA9xt\n");

    EXPECT_EQ(DavSetLogFile((temp.path() / "missing/dav.log").c_str(), "w"), -4);
    EXPECT_EQ(DavSetLogFile(nullptr, nullptr), 0);
    DavSetLogFlags(0);
}

TEST(DavSupportTest, AppendToFileAddsToTheEnd) {
    TemporaryFolder temp;
    const std::string file = (temp.path() / "data").string();
    EXPECT_EQ(DavAppendToFile(file.c_str(), "ab", 2), 0);
    EXPECT_EQ(DavAppendToFile(file.c_str(), "c\0d", 3), 0);
    EXPECT_EQ(ReadWholeFile(file), std::string("abc\0d", 5));
    EXPECT_EQ(DavAppendToFile((temp.path() / "no/such").c_str(), "x", 1), -4);
}

// --- Codings ------------------------------------------------------------------------

TEST(DavSupportTest, UrlDecodeStopsAtABrokenEscape) {
    // A broken escape ends the result and drops everything after it, so "x%zz y" gives only "x". A
    // plus sign is kept and does not become a blank.
    const std::pair<std::string, std::string> cases[] = {
        {"a%20b", "a b"}, {"%41%4a%4A", "AJJ"}, {"%00x", std::string("\0x", 2)}, {"abc%2", "abc"},
        {"x%zz y", "x"},  {"100%", "100"},      {"plain+text", "plain+text"},
    };
    for (const auto& [text, expected] : cases) {
        EXPECT_EQ(DavUrlDecode(text), expected) << text;
        const std::u16string wide(text.begin(), text.end());
        EXPECT_EQ(DavUrlDecode(wide), std::u16string(expected.begin(), expected.end())) << text;
    }
}

TEST(DavSupportTest, UrlEncodeEscapesEverythingOutsideTheSafeSet) {
    EXPECT_EQ(DavUrlEncode("/dav/My File (1).txt"), "/dav/My%20File%20%281%29.txt");
    EXPECT_EQ(DavUrlEncode("caf\xC3\xA9~-_."), "caf%c3%a9~-_.");
}

TEST(DavSupportTest, Utf8EscapesRoundTrip) {
    // The samples sit at the borders of UTF-8 lengths: U+07FF is the last character of two bytes,
    // U+0800 the first of three, and U+1F600 is a surrogate pair in the wide text but four bytes
    // when escaped. The equals sign is escaped, while & and ? are not.
    const std::pair<std::u16string, std::string> cases[] = {
        {u"a=b c&d?", "a%3Db%20c&d?"},        {u"\u00e9", "%C3%A9"},
        {u"\u07ff\u0800", "%DF%BF%E0%A0%80"}, {u"\u20ac", "%E2%82%AC"},
        {u"\U0001F600", "%F0%9F%98%80"},
    };
    for (const auto& [wide, escaped] : cases) {
        EXPECT_EQ(DavUrlEncodeUtf8(wide), escaped);
        EXPECT_EQ(DavUrlDecodeUtf8(escaped), wide) << escaped;
    }
}

TEST(DavSupportTest, Utf8DecodeEndsAtACutSequenceAndMarksBrokenOnes) {
    // E2 announces three bytes. When the rest does not come, whether a whole byte is absent
    // (%E2%82) or an escape is cut in its middle (%E2%8), the started character is dropped without
    // a mark.
    EXPECT_EQ(DavUrlDecodeUtf8("ab%C3"), u"ab");
    EXPECT_EQ(DavUrlDecodeUtf8("ab%E2%82"), u"ab");
    EXPECT_EQ(DavUrlDecodeUtf8("ab%E2%8"), u"ab");
    EXPECT_EQ(DavUrlDecodeUtf8("%FFx"), u"\uFFFDx");
    // The byte that broke the sequence is read again on its own.
    EXPECT_EQ(DavUrlDecodeUtf8("%C3%41"), u"\uFFFDA");
}

TEST(DavSupportTest, Base64FollowsRfc4648) {
    const std::pair<std::string, std::string> vectors[] = {
        {"", ""},
        {"f", "Zg=="},
        {"fo", "Zm8="},
        {"foo", "Zm9v"},
        {"foob", "Zm9vYg=="},
        {"fooba", "Zm9vYmE="},
        {"foobar", "Zm9vYmFy"},
    };
    for (const auto& [plain, encoded] : vectors) {
        EXPECT_EQ(DavBase64Encode(plain), encoded);
        if (!encoded.empty()) {
            EXPECT_EQ(DavBase64Decode(encoded), plain) << encoded;
        }
    }
    // Holds each byte value once, with zero and those that are negative as a signed char. 256
    // bytes are 85 groups of three and one left over, so the padded ending is covered too.
    const std::string allBytes = [] {
        std::string bytes;
        for (int value = 0; value < 256; ++value)
            bytes += static_cast<char>(value);
        return bytes;
    }();
    EXPECT_EQ(DavBase64Decode(DavBase64Encode(allBytes)), allBytes);
}

TEST(DavSupportTest, Base64DecodeRejectsMalformedText) {
    for (const char* text : {"", "Zg=", "Zm9vY", "Zm9v!A==", "Zg=a", "====", "Z===", "Zm 9"})
        EXPECT_EQ(DavBase64Decode(text), std::nullopt) << text;
}

TEST(DavSupportTest, Md5FollowsRfc1321) {
    EXPECT_EQ(DavMd5Hex(""), "d41d8cd98f00b204e9800998ecf8427e");
    EXPECT_EQ(DavMd5Hex("abc"), "900150983cd24fb0d6963f7d28e17f72");
    EXPECT_EQ(DavMd5Hex("message digest"), "f96b697d7cb7938d525a2f31aaf161d0");
}

// --- Text in two forms ------------------------------------------------------------------

TEST(DavSupportTest, TextConvertsBetweenLocalWideAndUtf8) {
    // The first pass runs without DavGlobalInit, the second after it. Both must give the same
    // results, so a caller may convert text before the start-up.
    for (bool withTranscoder : {false, true}) {
        if (withTranscoder) {
            ASSERT_EQ(DavGlobalInit(), 0);
        }
        // The local bytes are read as Windows-1252: 0x80 is the euro sign U+20AC there, where
        // Latin-1 has a control character.
        DavText local = DavText::FromLocal("caf\xE9 \x80");
        EXPECT_EQ(local.Wide(), u"caf\u00e9 \u20ac");
        EXPECT_EQ(local.Utf8(), "caf\xC3\xA9 \xE2\x82\xAC");
        EXPECT_EQ(local.EscapedUtf8(), "caf%c3%a9%20%e2%82%ac");
        EXPECT_EQ(DavUtf8ToLocal("caf\xC3\xA9"), "caf\xE9");
        EXPECT_EQ(DavLocalToUtf8("caf\xE9"), "caf\xC3\xA9");
        EXPECT_EQ(DavText::FromUtf8("\xF0\x9F\x98\x80").Wide(), u"\U0001F600");
        DavText empty;
        EXPECT_EQ(empty.Wide(), u"");
        EXPECT_EQ(empty.Local(), "");
    }
    DavGlobalCleanup();
}

TEST(DavSupportTest, TextToleratesIllFormedUtf8) {
    ASSERT_EQ(DavGlobalInit(), 0);
    EXPECT_EQ(DavText::FromUtf8("a\xC3(b").Wide(), u"a\uFFFD(b");
    DavGlobalCleanup();
    EXPECT_EQ(DavText::FromUtf8("a\xC3(b").Wide(), u"a\uFFFD(b");
}

// --- String helpers --------------------------------------------------------------------

TEST(DavSupportTest, TextHashWrapsAsA32BitValue) {
    EXPECT_EQ(DavTextHash(""), 0);
    // The value fits h = h * 33 + byte, starting from zero: 104 after the first letter, 3533 after
    // the second. Twelve times z passes 2^32 at the sixth letter (4923721628), and the low 32 bits
    // at the end, read as a signed number, give the negative value expected for it.
    EXPECT_EQ(DavTextHash("hello"), 127086708);
    EXPECT_EQ(DavTextHash("zzzzzzzzzzzz"), -1097182152);
}

TEST(DavSupportTest, CaseAndBlankHelpersWorkInPlace) {
    std::string narrow = " \tMiXed \xC9 Text\t ";
    std::u16string wide = u" \tMiXed \u00c9 Text\t ";
    DavToLower(narrow);
    DavToUpper(wide);
    EXPECT_EQ(narrow, " \tmixed \xC9 text\t ");
    EXPECT_EQ(wide, u" \tMIXED \u00c9 TEXT\t ");
    DavTrimLeftBlanks(narrow);
    DavTrimRightBlanks(wide);
    EXPECT_EQ(narrow, "mixed \xC9 text\t ");
    EXPECT_EQ(wide, u" \tMIXED \u00c9 TEXT");
    DavTrimRightBlanks(narrow);
    DavTrimLeftBlanks(wide);
    EXPECT_EQ(narrow, "mixed \xC9 text");
    EXPECT_EQ(wide, u"MIXED \u00c9 TEXT");
}

TEST(DavSupportTest, TokenReaderKeepsQuotedSeparators) {
    // Comma and blank both separate, and a run of them, such as the comma and two blanks before
    // nonce, yields no empty token. The quotes stay part of the token.
    DavTokenReader reader(R"(Digest realm="a, b",  nonce="x y" ,qop=auth)", ", ");
    std::vector<std::string> tokens;
    std::string token;
    while (reader.Next(token))
        tokens.push_back(token);
    EXPECT_EQ(tokens, (std::vector<std::string>{"Digest", R"(realm="a, b")", R"(nonce="x y")",
                                                "qop=auth"}));
}

// --- Dates -------------------------------------------------------------------------------

class DavDateTest : public ::testing::Test {
protected:
    // A zone away from UTC, with summer time, so that reading GMT as local shows.
    void SetUp() override {
        environment.emplace();
        // POSIX zones reverse the sign: CET-1 is one hour ahead of UTC, with summer time from the
        // last Sunday of March to the last Sunday of October. The C library keeps its own copy of
        // the zone, so tzset must follow a change of TZ.
        environment->Set("TZ", "CET-1CEST,M3.5.0,M10.5.0/3");
        ::tzset();
    }
    void TearDown() override {
        // The environment has to go back before tzset reads it. That is why it is held in an
        // optional, which can be emptied before the fixture is destroyed.
        environment.reset();
        ::tzset();
    }
    std::optional<ScopedEnvironment> environment;
};

constexpr std::time_t Sunday = 784111777; // 1994-11-06 08:49:37 UTC

TEST_F(DavDateTest, HttpDatesAreReadAsUtc) {
    // Offsets are taken off the time: 09:49:37+01:00 and 05:19:37-03:30 are both 08:49:37 UTC.
    // Fractions of a second are dropped, and a two-digit year picks its century, 94 being 1994 and
    // 14 being 2014.
    const std::pair<const char*, std::time_t> cases[] = {
        {"Sun, 06 Nov 1994 08:49:37 GMT", Sunday},
        {"Sunday, 06-Nov-94 08:49:37 GMT", Sunday},
        {"Sun Nov  6 08:49:37 1994", Sunday},
        {"Nov 6 08:49:37 1994 GMT", Sunday},
        {"1994-11-06T08:49:37Z", Sunday},
        {"1994-11-06T08:49:37.75Z", Sunday},
        {"1994-11-06T09:49:37+01:00", Sunday},
        {"1994-11-06T05:19:37-03:30", Sunday},
        {"Thursday, 06-Nov-14 08:49:37 GMT", 1415263777},
        {"Mon, 29 Feb 2016 00:00:00 GMT", 1456704000},
    };
    for (const auto& [text, expected] : cases)
        EXPECT_EQ(DavHttpDateToTime(text), expected) << text;
}

TEST_F(DavDateTest, MalformedDatesGiveZero) {
    for (const char* text :
         {"", "garbage", "Sun, 06 Foo 1994 08:49:37 GMT", "Sun, 06 Nov", "1994-11-06",
          "1994-11-06T08:49:1e999Z", "1994-11-06T08:49:nanZ", "Sun Xyz  6 08:49:37 1994"}) {
        EXPECT_EQ(DavHttpDateToTime(text), 0) << text;
    }
}

TEST_F(DavDateTest, UtcToLocalAddsTheOffsetInForceAtThatTime) {
    EXPECT_EQ(DavUtcToLocalTime(Sunday), Sunday + 3600);
    // 120 days earlier is 9 July 1994, in summer time, so two hours are added instead of one.
    EXPECT_EQ(DavUtcToLocalTime(Sunday - 120 * 86400), Sunday - 120 * 86400 + 7200);
    EXPECT_EQ(DavUtcToLocalTime(-1), -1);
}

} // namespace
