/*
 * Checks the HTML body functions with tables of cases: the page chosen for a text, the bytes
 * written in it, the text read back, and the charset declarations rewritten for UTF-8. The first
 * table runs each text through choice, writing and reading, so a page that does not fit its bytes
 * shows up in one of the three. The later tables take reading and rewriting on their own, with
 * input that the writing side does not produce.
 */
#include "tessaro/adaptors/outlook/outlook_html_body.h"

#include <gtest/gtest.h>

namespace outlook {
namespace {

// The euro sign and the en dash lie outside Latin-1 but have the Windows-1252 bytes 0x80 and 0x96,
// so that text stays in 1252. One character without a place there moves the whole text to UTF-8:
// next to the emoji, the é also becomes two bytes.
TEST(OutlookHtmlBody, OnlyTextBeyondWindows1252IsWrittenInUtf8) {
    struct Case {
        const char16_t* html;
        unsigned codePage;
        std::string bytes;
    } cases[] = {
        {u"<p>plain</p>", kHtmlAnsiCodePage, "<p>plain</p>"},
        {u"caf\u00E9 \u20AC \u2013 na\u00EFve", kHtmlAnsiCodePage, "caf\xE9 \x80 \x96 na\xEFve"},
        {u"\u039A\u03B1\u03BB\u03B7\u03BC\u03AD\u03C1\u03B1", kHtmlUtf8CodePage,
         "\xCE\x9A\xCE\xB1\xCE\xBB\xCE\xB7\xCE\xBC\xCE\xAD\xCF\x81\xCE\xB1"},
        {u"\u041F\u0440\u0438\u0432\u0435\u0442", kHtmlUtf8CodePage,
         "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82"},
        {u"\u65E5\u672C", kHtmlUtf8CodePage, "\xE6\x97\xA5\xE6\x9C\xAC"},
        {u"caf\u00E9 \U0001F600", kHtmlUtf8CodePage, "caf\xC3\xA9 \xF0\x9F\x98\x80"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bytes);
        EXPECT_EQ(HtmlCodePageFor(c.html), c.codePage);
        EXPECT_EQ(HtmlBodyBytes(c.html, c.codePage), c.bytes);
        EXPECT_EQ(HtmlBodyText(c.bytes, c.codePage), c.html);
    }
}

TEST(OutlookHtmlBody, StoredBytesReadInTheCodePageTheMessageNames) {
    // `bytes` is a std::string so that a case can hold a zero byte; the "ab", zero, "cd" case
    // passes its length 5, as a plain literal would end at the zero and leave nothing to cut off.
    struct Case {
        std::string bytes;
        unsigned codePage;
        const char16_t* text;
    } cases[] = {
        {"caf\xE9", 0, u"caf\u00E9"},
        {"caf\xE9", 1252, u"caf\u00E9"},
        {"caf\xC3\xA9", 65001, u"caf\u00E9"},
        {"\xCF\xF0\xE8\xE2\xE5\xF2", 1251, u"\u041F\u0440\u0438\u0432\u0435\u0442"},
        {"\xCA\xE1\xEB\xE7", 28597, u"\u039A\u03B1\u03BB\u03B7"},
        // A code page nobody knows reads as the store's own.
        {"caf\xE9", 4242, u"caf\u00E9"},
        // The text ends where an 8-bit text ends.
        {std::string("ab\0cd", 5), 65001, u"ab"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.codePage);
        EXPECT_EQ(HtmlBodyText(c.bytes, c.codePage), c.text);
    }
}

TEST(OutlookHtmlBody, Utf8BodiesDeclareUtf8WhereTheyDeclareACharset) {
    // The cases vary quoting, blanks around "=", letter case, and values both longer and shorter
    // than "utf-8". The pair with koi8-r and big5 has two tags in one text, the first shrinking by
    // one character and the second growing by one.
    struct Case {
        const char16_t* html;
        const char16_t* declared;
    } cases[] = {
        {u"<html><head><META HTTP-EQUIV=\"Content-Type\" CONTENT=\"text/html; "
         u"charset=windows-1252\"></head>",
         u"<html><head><META HTTP-EQUIV=\"Content-Type\" CONTENT=\"text/html; "
         u"charset=utf-8\"></head>"},
        {u"<meta charset=\"iso-8859-7\"><p>x</p>", u"<meta charset=\"utf-8\"><p>x</p>"},
        {u"<Meta CharSet = 'koi8-r' /><meta charset=big5>",
         u"<Meta CharSet = 'utf-8' /><meta charset=utf-8>"},
        {u"<META CONTENT=\"text/html;charset=UTF-8\">",
         u"<META CONTENT=\"text/html;charset=UTF-8\">"},
        // Text that only mentions a charset outside a declaration stays.
        {u"<p>charset=latin1</p><meta name=\"x\">", u"<p>charset=latin1</p><meta name=\"x\">"},
        {u"<meta charset=", u"<meta charset="},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(DeclareUtf8Charset(c.html), c.declared);
    }
    // The page passed in decides whether the declaration is touched: the UTF-8 call rewrites it,
    // the 1252 call below leaves it.
    EXPECT_EQ(HtmlBodyBytes(u"<meta charset=\"iso-8859-7\">\u03A9", kHtmlUtf8CodePage),
              "<meta charset=\"utf-8\">\xCE\xA9");
    // Bytes kept in Windows-1252 are written as they always were.
    EXPECT_EQ(HtmlBodyBytes(u"<meta charset=\"utf-8\">\u00E9", kHtmlAnsiCodePage),
              "<meta charset=\"utf-8\">\xE9");
}

} // namespace
} // namespace outlook
