/*
 * Tables of inputs and exact expected outputs pin down the three text functions, each called once
 * per row with no state between rows. The rows matter most at the edges: empty input, characters
 * of several bytes, repeated keys and bodies that end in a zero byte.
 */
#include "kessaro_crawler/upload/service_text.h"

#include <gtest/gtest.h>

namespace tvn::crawler {
namespace {

using namespace std::string_literals;

// Escapes count UTF-8 bytes, not characters: U+00E9 is the two bytes C3 A9 and gives two escapes,
// and U+1F600, a surrogate pair in the input, gives four.
TEST(UrlEncode, KeepsLettersAndDigitsAndEscapesEveryOtherByte) {
    const struct {
        std::u16string text;
        std::u16string encoded;
    } cases[] = {
        {u"", u""},
        {u"abcXYZ019", u"abcXYZ019"},
        {u" ", u"+"},
        {u"\t\v\f", u"+++"},
        {u"&", u"%26"},
        {u"=+%", u"%3D%2B%25"},
        {u"\n", u"%0A"},
        {u"\r", u"%0D"},
        {u"\u00e9", u"%C3%A9"},
        {u"-_.~", u"%2D%5F%2E%7E"},
        {u"C:\\Mes documents\\\u00e9t\u00e9.txt", u"C%3A%5CMes+documents%5C%C3%A9t%C3%A9%2Etxt"},
        {u"\U0001F600", u"%F0%9F%98%80"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(UrlEncode(c.text), c.encoded);
}

// A key counts only at the very start of a line and in its exact case, so "xresp=1", "RESP=1" and
// " segsize=5" set nothing. The first "=" ends the key: "resp=a=b" yields "a=b".
TEST(ParseResponse, KeepsRecognisedKeysAsWrittenAndTheLastLineWins) {
    const struct {
        std::u16string answer;
        ResponseFields fields;
    } cases[] = {
        {u"resp=1\ndelay=5\nfoo=2", {{u"resp", u"1"}, {u"delay", u"5"}}},
        {u"resp=1\r\ndelay=5\r\n", {{u"resp", u"1\r"}, {u"delay", u"5\r"}}},
        {u"xresp=1", {}},
        {u"resp=a=b", {{u"resp", u"a=b"}}},
        {u"resp=0\nresp=1", {{u"resp", u"1"}}},
        {u"resp=", {{u"resp", u""}}},
        {u"resp", {}},
        {u"RESP=1", {}},
        {u"\n\n segsize=5\nsegsize=7\n", {{u"segsize", u"7"}}},
        {u"resume_segment=3\nun=x\npw=y\ntoken=t",
         {{u"resume_segment", u"3"}, {u"un", u"x"}, {u"pw", u"y"}, {u"token", u"t"}}},
        {u"textmesssage=hi\nurlmesssage=u\nerror_type=e\nq=1\nerr=2\nreason=r\nurl=v\naction=a",
         {{u"textmesssage", u"hi"},
          {u"urlmesssage", u"u"},
          {u"error_type", u"e"},
          {u"q", u"1"},
          {u"err", u"2"},
          {u"reason", u"r"},
          {u"url", u"v"},
          {u"action", u"a"}}},
        {u"", {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ParseResponse(c.answer), c.fields);
}

// The mask is eight asterisks for "secret" and for an empty value alike, so the log does not show
// the length. Only the whole name "pw" matches; "xpw" keeps its value.
TEST(MaskedForLog, HidesEveryPasswordValue) {
    // The s suffix on some literals keeps their final zero byte, which conversion from a plain
    // character pointer would drop.
    const struct {
        std::string body;
        std::string logged;
    } cases[] = {
        {"a=hi&un=me&pw=s%26cret&pc=box\0"s, "a=hi&un=me&pw=********&pc=box\0"s},
        {"pw=secret", "pw=********"},
        {"a=1&pw=\0"s, "a=1&pw=********\0"s},
        {"a=1&xpw=keep", "a=1&xpw=keep"},
        {"resp=1\npw=answer\ndelay=5", "resp=1\npw=********\ndelay=5"},
        {"--B\r\nContent-Disposition: form-data; name=\"pw\"\r\n\r\nsecret\r\n--B\r\n",
         "--B\r\nContent-Disposition: form-data; name=\"pw\"\r\n\r\n********\r\n--B\r\n"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(MaskedForLog(c.body), c.logged);
}

} // namespace
} // namespace tvn::crawler
