#include "tessaro/internet/encoded_words.h"

#include "platform/text/encoding.h"
#include "platform/win32/com.h"

#include <gtest/gtest.h>

namespace {

// The charset names are looked up for initialised threads only, as the
// receive worker is.
class EncodedWords : public ::testing::Test {
protected:
    void SetUp() override { CoInitialize(nullptr); }
    void TearDown() override { CoUninitialize(); }
};

struct DecodeCase {
    const char* raw;
    const char16_t* expected;
};

TEST_F(EncodedWords, DecodeRawStringReadsWordsInTheirCharsets) {
    const DecodeCase cases[] = {
        {"plain text", u"plain text"},
        {"=?iso-8859-1?q?caf=E9?=", u"café"},
        {"=?UTF-8?B?R3LDvMOf?=", u"Grüß"},
        // one blank between two words stays
        {"=?utf-8?q?a?= =?utf-8?q?b?=", u"a b"},
        // the fold this program writes, and the one older versions wrote
        {"=?utf-8?q?a?=\r\n\t=?utf-8?q?b?=", u"ab"},
        {"=?utf-8?q?a?=\n\t=?utf-8?q?b?=", u"ab"},
        // Q underscores are blanks; a decoded underscore of a B word stays
        {"=?utf-8?Q?two_words=5Fhere?=", u"two words_here"},
        {"=?utf-8?b?YV9i?=", u"a_b"},
        // lower-case letter, text around the words
        {"Re: =?koi8-r?b?8NLJ18XU?= !", u"Re: Привет !"},
        // a charset nobody knows: decoded, then read in the ANSI code page
        {"=?x-unknown?q?caf=E9?=", u"café"},
        // an empty word is nothing
        {"=?utf-8?Q?\?=", u""},
        {"Re: =?utf-8?B?\?= x", u"Re:  x"},
        {"", u""},
    };
    for (const DecodeCase& row : cases)
        EXPECT_EQ(DecodeRawString(std::string_view(row.raw)), row.expected) << row.raw;
}

TEST_F(EncodedWords, FDecodeRawStringLeavesOtherTextAlone) {
    EXPECT_EQ(fDecodeRawString("=?utf-8?q?x_y?="), "x y");
    EXPECT_EQ(fDecodeRawString("not a word"), "not a word");
    EXPECT_EQ(fDecodeRawString("=?utf-8?q?unclosed"), "=?utf-8?q?unclosed");
}

TEST_F(EncodedWords, EncodeRawStringWritesThirtyUnitWordsFoldedWithCrLf) {
    EXPECT_EQ(EncodeRawString(u""), "");
    EXPECT_EQ(EncodeRawString(u"Hi"), "=?UTF-8?B?SGk=?=");
    const std::u16string thirty(30, u'a');
    EXPECT_EQ(EncodeRawString(thirty).find("\n"), std::string::npos);
    const std::string twoWords = EncodeRawString(thirty + u"b");
    ASSERT_NE(twoWords.find("?=\r\n\t=?UTF-8?B?"), std::string::npos) << twoWords;
    EXPECT_EQ(twoWords.find('\n'), twoWords.find("\r\n") + 1);
    EXPECT_EQ(DecodeRawString(twoWords), thirty + u"b");
}

// Words hold whole characters: a surrogate pair or a multi-byte sequence is
// never cut, and no word is longer than 75 characters.
TEST_F(EncodedWords, EncodeRawStringSplitsOnWholeCharactersWithinSeventyFiveCharacters) {
    const std::u16string texts[] = {
        std::u16string(29, u'a') + u"\U0001F600" + u"tail",
        std::u16string(40, u'語'),
        std::u16string(20, u'é') + u"\U0001F600\U0001F600\U0001F600",
    };
    for (const std::u16string& text : texts) {
        const std::string encoded = EncodeRawString(text);
        std::size_t begin = 0;
        while (begin < encoded.size()) {
            std::size_t end = encoded.find("\r\n\t", begin);
            if (end == std::string::npos)
                end = encoded.size();
            const std::string word = encoded.substr(begin, end - begin);
            EXPECT_LE(word.size(), 75u) << word;
            EXPECT_TRUE(platform::IsValidUtf8(fDecodeRawString(word))) << word;
            begin = end + 3;
        }
        EXPECT_EQ(DecodeRawString(encoded), text);
    }
}

struct DestCase {
    const char* text;
    const char16_t* name;
    const char16_t* address;
};

TEST_F(EncodedWords, ParseDestTable) {
    const DestCase cases[] = {
        {"\"John Smith\" <john@example.com>", u"John Smith", u"john@example.com"},
        {"jane@example.com", u"jane@example.com", u"jane@example.com"},
        {"<only@example.com>", u"only@example.com", u"only@example.com"},
        {"Bare Name <bare@example.com>", u"Bare Name", u"bare@example.com"},
        {"=?utf-8?q?J=C3=B6rg?= <j@example.com>", u"Jörg", u"j@example.com"},
        {"\"Say \\\"hi\\\"\" <q@example.com>", u"Say \"hi\"", u"q@example.com"},
        {" spaced@example.com\r\n", u"spaced@example.com", u"spaced@example.com"},
        {"", u"", u""},
    };
    for (const DestCase& row : cases) {
        std::u16string name = u"old";
        std::u16string address = u"old";
        ParseDest(row.text, name, address);
        EXPECT_EQ(name, row.name) << row.text;
        EXPECT_EQ(address, row.address) << row.text;
    }
}

TEST_F(EncodedWords, ParseDestListKeepsAQuotedCommaInItsEntry) {
    using List = std::vector<std::string>;
    EXPECT_EQ(ParseDestList("a@b.com"), List{"a@b.com"});
    EXPECT_EQ(ParseDestList("\"Smith, John\" <j@b.com>, k@b.com"),
              (List{"\"Smith, John\" <j@b.com>", " k@b.com"}));
    EXPECT_EQ(ParseDestList("a@b.com,,c@d.com"), (List{"a@b.com", "", "c@d.com"}));
    EXPECT_EQ(ParseDestList("a@b.com,"), List{"a@b.com"});
}

} // namespace
