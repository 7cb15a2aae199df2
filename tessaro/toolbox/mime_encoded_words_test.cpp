#include "tessaro/toolbox/mime_encoded_words.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

CHeapBytes HeapCopy(const std::string& text) {
    CHeapBytes copy(static_cast<char*>(std::malloc(text.size() + 1)));
    std::memcpy(copy.get(), text.c_str(), text.size() + 1);
    return copy;
}

std::string Raw(const std::string& text) {
    const CHeapBytes decoded = DecodeEncodedWordRaw(HeapCopy(text));
    return decoded ? std::string(decoded.get()) : std::string("(none)");
}

std::string QuotedPrintable(const char* text) {
    std::size_t count = 999;
    const CHeapBytes bytes = QuotedPrintableDecode(text, &count);
    return std::string(bytes.get(), count);
}

std::string MimeBase64(std::string_view text) {
    std::size_t length = text.size();
    const CHeapBytes bytes = MimeBase64Decode(text.data(), length);
    return std::string(bytes.get(), length);
}

TEST(MimeEncodedWords, HeaderFieldsDecodeInTheCharsetTheWordNames) {
    const std::pair<std::string, std::u16string> cases[] = {
        // The examples of the encoded-word standard.
        {"=?ISO-8859-1?Q?Keld_J=F8rn_Simonsen?=", u"Keld Jørn Simonsen"},
        {"=?US-ASCII?Q?Keith_Moore?=", u"Keith Moore"},
        {"=?ISO-8859-1?B?SWYgeW91IGNhbiByZWFkIHRoaXMgeW8=?=\r\n "
         "=?ISO-8859-2?B?dSB1bmRlcnN0YW5kIHRoZSBleGFtcGxlLg==?=",
         u"If you can read this you understand the example."},
        {"(=?ISO-8859-1?Q?a?= =?ISO-8859-1?Q?b?=)", u"(ab)"},
        {"=?ISO-8859-1?Q?a_b?=", u"a b"},
        {"=?ISO-8859-1?Q?a?= =?ISO-8859-2?Q?_b?=", u"a b"},
        // Text around the words is kept.
        {"=?ISO-8859-1?Q?Andr=E9?= Pirard", u"André Pirard"},
        {"Re: =?utf-8?B?R3LDvMOfZSBhdXMgS8O2bG4=?=", u"Re: Grüße aus Köln"},
        {"=?koi8-r?B?8NLJ18XU?=", u"Привет"},
        {"=?utf-8?q?caf=C3=A9_=5F?=", u"café _"}, // "_" is a space, "=5F" an underscore
        {"=?UTF-8*en?Q?a?=", u"a"},
        {"=?utf-8?B?w6k=?=\r\n", u"é"},
        {"=?iso-8859-1?Q?=E9t=E9?=", u"été"}, // Q text that begins with "="
        {"=?us-ascii?q?Iraq?= =?us-ascii?q?_news?=", u"Iraq news"},
        // Empty words decode to nothing, as mail readers have them.
        {"Re: =?utf-8?Q?\?=x", u"Re: x"},
        {"a =?utf-8?B?\?= =?utf-8?Q?b?=", u"a b"},
        {"=?iso-8859-1?q?=E9?= =?iso-8859-1?Q?t=E9?=", u"été"},
        // A word in an unknown charset stays as it stands (never read as UTF-16).
        {"=?x-unknown?B?QQBCAA==?=", u"=?x-unknown?B?QQBCAA==?="},
        {"Re: =?x-unknown?B?QQBCAA==?=", u"Re: =?x-unknown?B?QQBCAA==?="},
        {"=?x-unknown?Q?A=00B?=", u"=?x-unknown?Q?A=00B?="},
        {"=?x-unknown?Q?_=00?= =?utf-8?Q?a?=", u"=?x-unknown?Q?_=00?= a"},
        // Nothing to decode: empty, so that callers take the value as read.
        {"plain subject", u""},
        {"", u""},
        // A malformed word leaves the value as it stands.
        {"=?", u"=?"},
        {"=?utf-8?B?", u"=?utf-8?B?"},
        {"=?utf-8?Q?=", u"=?utf-8?Q?="},
        {"?=?=?=", u"?=?=?="},
    };
    for (const auto& [value, decoded] : cases)
        EXPECT_EQ(WstrMimeDecodeMailHeaderField(value), decoded) << value;
}

TEST(MimeEncodedWords, SplitDecodesTheFirstWordAndKeepsTheRest) {
    std::size_t count = 99;
    std::string rest = "stale";
    bool qFlag = true;
    CHeapBytes bytes = SplitMimeMailHeaderProprities("=?any?B?QUI=?=", count, rest, qFlag);
    ASSERT_TRUE(bytes);
    EXPECT_EQ(std::string(bytes.get(), count), "AB") << "QUI= gives 2 bytes";
    EXPECT_EQ(rest, "");
    EXPECT_FALSE(qFlag);

    bytes = SplitMimeMailHeaderProprities("=?a?Q?x_y?= tail\r\n", count, rest, qFlag);
    ASSERT_TRUE(bytes);
    EXPECT_EQ(std::string(bytes.get(), count), "x_y");
    EXPECT_EQ(rest, " tail");
    EXPECT_TRUE(qFlag);

    EXPECT_FALSE(SplitMimeMailHeaderProprities("nothing", count, rest, qFlag));
    EXPECT_EQ(count, 0u);
}

TEST(MimeEncodedWords, ByteArrayReadsLittleEndianPairs) {
    const unsigned char bytes[] = {0x41, 0x00, 0x42};
    std::u16string out = u"stale";
    convertByteArrayToWstring(3, bytes, out, false);
    EXPECT_EQ(out, u"AB") << "a last odd byte stands alone";
    const unsigned char underscores[] = {0x5F, 0x00, 0x00, 0x5F};
    convertByteArrayToWstring(4, underscores, out, true);
    EXPECT_EQ(out, u" \u5F00") << "only the first byte of a pair becomes a space";
    convertByteArrayToWstring(0, nullptr, out, false);
    EXPECT_EQ(out, u"");
}

TEST(MimeEncodedWords, RawDecoderReplacesTheFirstWordInPlace) {
    const std::pair<std::string, std::string> cases[] = {
        {"Re: =?iso-8859-1?Q?caf=E9?= ok", "Re: caf\xE9 ok"},
        {"  =?x?B?QUI=?=", "AB"},
        {"=?X?b?QUI=?=", "AB"},
        {"=?x?q?a_b?=", "a_b"}, // underscores stay
        {"=?x?Q?=E9t=E9?= end", "\xE9t\xE9 end"},
        {"=?x?B?QQBCAA==?= end", "A end"},      // bytes up to their first zero
        {"=?x?Q?a?= =?x?Q?b?=", "a =?x?Q?b?="}, // only the first word
        {"no word here", "no word here"},
        {"=?x?Z?abc?=", "=?x?Z?abc?="},
        {"=?x?Q?\?=", ""},         // an empty text decodes to nothing
        {"a=?x?B?\?=b", "ab"},
        {"subject\r\n", "subject"},
        {"=?x?q?a?= b\rc", "a b\rc"}, // only a CR LF is a line end
        {"=?x?Q?open", "=?x?Q?open"}, // no closing "?=": malformed
    };
    for (const auto& [text, decoded] : cases)
        EXPECT_EQ(Raw(text), decoded) << text;
    EXPECT_FALSE(DecodeEncodedWordRaw(nullptr));
}

TEST(MimeEncodedWords, QuotedPrintable) {
    EXPECT_EQ(QuotedPrintable("a=3Db=\r\nc"), "a=bc");
    EXPECT_EQ(QuotedPrintable("Now's the time =\r\nfor all folk to come=\r\n to the aid"),
              "Now's the time for all folk to come to the aid");
    EXPECT_EQ(QuotedPrintable("caf=E9=00x"), std::string("caf\xE9\0x", 6));
    EXPECT_EQ(QuotedPrintable("=e9"), "\xE9") << "mailers write lower-case hex digits";
    EXPECT_EQ(QuotedPrintable("a=zz"), "a=zz") << "a stray = stays";
    EXPECT_EQ(QuotedPrintable("a="), "a");
    EXPECT_EQ(QuotedPrintable("a=4"), "a=4");
    EXPECT_EQ(QuotedPrintable(""), "");
    const CHeapBytes bytes = QuotedPrintableDecode("x=41", nullptr);
    EXPECT_STREQ(bytes.get(), "xA");
}

TEST(MimeEncodedWords, LenientBase64) {
    EXPECT_EQ(MimeBase64("QUJD"), "ABC");
    EXPECT_EQ(MimeBase64("QUI="), "AB");
    EXPECT_EQ(MimeBase64("QUI"), "AB");
    EXPECT_EQ(MimeBase64("QQ"), "A");
    EXPECT_EQ(MimeBase64("Q"), "");
    EXPECT_EQ(MimeBase64("QU\r\nJ!D"), "ABC");
    EXPECT_EQ(MimeBase64("=QUJD"), "ABC") << "an = that cannot be padding is skipped";
    EXPECT_EQ(MimeBase64("Q=UJD"), "ABC");
    EXPECT_EQ(MimeBase64("QUJD=QUI"), "ABCAB");
    EXPECT_EQ(MimeBase64("QQ=UI"), "A") << "padding ends the text";
    EXPECT_EQ(MimeBase64(""), "");
    std::size_t length = 4;
    const CHeapBytes bytes = MimeBase64Decode("QUJDREVG", length);
    EXPECT_EQ(std::string(bytes.get(), length), "ABC") << "only the given length is read";
}

TEST(MimeEncodedWords, FindTextForms) {
    EXPECT_EQ(FindText("abcabc", "ca"), 2);
    EXPECT_EQ(FindText("abc", "x"), -1);
    const char* text = "Re: =?UTF-8?b?";
    EXPECT_EQ(FindTextNoCase(text, "?B?"), text + 11);
    EXPECT_EQ(FindTextNoCase(text, "utf"), text + 6);
    EXPECT_EQ(FindTextNoCase(text, "?q?"), nullptr);
    EXPECT_EQ(FindTextNoCase(text, ""), text);
    EXPECT_EQ(FindTextNoCase(nullptr, "x"), nullptr);
}

TEST(MimeEncodedWords, HeaderValuesAsRealMailHasThem) {
    const std::pair<std::string, std::u16string> cases[] = {
        // A word whose text is "Q" ends at its own "?=".
        {"=?UTF-8?Q?Q?= =?UTF-8?Q?u=C3=A9bec?=", u"Québec"},
        {"=?utf-8?q?q?=", u"q"},
        // Latin-1 and ASCII labels read as Windows-1252.
        {"=?iso-8859-1?Q?It=92s_=80_5?=", u"It’s € 5"},
        {"=?latin1?B?kg==?=", u"’"},
        {"=?us-ascii?Q?=80?=", u"€"},
        {"=?latin-1?Q?caf=E9?=", u"café"},
        {"=?ISO_8859-1?Q?caf=E9?=", u"café"},
        {"=?iso8859-15?Q?=A4?=", u"€"},
        {"=?ISO-8859-2?Q?=B9?=", u"š"}, // other charsets keep their own table
        // A character split across two words is one character.
        {"=?utf-8?Q?=C3?= =?utf-8?Q?=A9?=", u"é"},
        {"=?utf-8?B?4g==?= =?UTF-8?B?gqw=?=", u"€"}, // 0xE2, then 0x82 0xAC
        {"=?utf-8?B?w6k=?=\r\n =?utf-8?B?w6k=?=", u"éé"},
        {"=?utf-8?Q?a?=  b =?utf-8?Q?c?=", u"a  b c"}, // only white space between words goes
        // Lower-case hex, a stray "=".
        {"=?iso-8859-1?q?andr=e9=zz?=", u"andré=zz"},
        {"=?utf-8?Q?100=25_=3D_1?=", u"100% = 1"},
        // A word with one character decodes.
        {"=?utf-8?Q?a?=", u"a"},
        // A word that does not close before the next one stays as it stands.
        {"=?utf-8?q?x =?utf-8?q?y?=", u"=?utf-8?q?x y"},
        {"=?utf-8?q?x\r\n =?utf-8?q?y?=", u"=?utf-8?q?x\r\n y"},
        {"=?utf-8?Q?=?=", u"="},
        {"=?utf-8?q?a==?=", u"a=="},
        {"=?utf-8?q?a=3D=?=", u"a=="},
        // An "=" that cannot be padding does not end a B word's text.
        {"=?utf-8?B?w=6k?=", u"\u00e9"},
        {"=?utf-8?B?=w6k?=", u"\u00e9"},
        // Plain text is UTF-8 where it is, else Windows-1252.
        {"Caf\xE9 \x80 =?utf-8?q?ok?=", u"Café € ok"},
        {"Caf\xC3\xA9 =?utf-8?q?ok?=", u"Café ok"},
        // Only a CR LF at the end goes, not the last two characters after a CR.
        {"=?utf-8?q?a?= b\rc", u"a b\rc"},
    };
    for (const auto& [value, decoded] : cases)
        EXPECT_EQ(WstrMimeDecodeMailHeaderField(value), decoded) << value;
}

TEST(MimeEncodedWords, QuotedPrintableSoftBreaksAsMailersWriteThem) {
    const std::pair<const char*, std::string> cases[] = {
        {"one=\ntwo", "onetwo"},         // a bare LF
        {"one=  \r\ntwo", "onetwo"},     // blanks after the "="
        {"one=\t \ntwo", "onetwo"},
        {"one= x", "one= x"},            // not a line end: a stray "="
        {"one=\rtwo", "one=\rtwo"},      // a lone CR is no line end
        {"last line=  ", "last line"},   // the end of the text ends the line
    };
    for (const auto& [text, decoded] : cases)
        EXPECT_EQ(QuotedPrintable(text), decoded) << text;
}

TEST(MimeEncodedWords, RawDecoderFindsTheWordByItsSeparators) {
    const std::pair<std::string, std::string> cases[] = {
        {"=?UTF-8?Q?Q?= =?UTF-8?Q?u=C3=A9bec?=", "Q =?UTF-8?Q?u=C3=A9bec?="},
        {"=?x?q?a?=", "a"},
        {"=?x?q?caf=e9?=", "caf\xE9"},
        {"=?x?Q?a b?= c", "a b c"},
        {"=?x??a?=", "=?x??a?="},
        {"=?x?q?a=?=", "a="}, // a word's text has no line to break
        {"=?x?q?a==?= b", "a== b"},
    };
    for (const auto& [text, decoded] : cases)
        EXPECT_EQ(Raw(text), decoded) << text;
}

} // namespace
