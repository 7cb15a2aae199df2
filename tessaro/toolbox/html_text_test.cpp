/*
 * Checks the HTML reduction and the comparisons built on it with literal inputs, including markup
 * that never closes and brackets that are nested or missing.
 */
#include "tessaro/toolbox/html_text.h"

#include <gtest/gtest.h>

namespace {

TEST(HtmlText, ReducesMarkupToText) {
    // In the head case "T" is lost because the output stays off from "<head>" to "<body>". The
    // blanks-only prefix is dropped while trailing blanks remain.
    const std::pair<std::u16string, std::u16string> cases[] = {
        {u"<html><body>Hello<br>world</body></html>", u"Hello\r\nworld"},
        {u"one<BR>two", u"one\r\ntwo"},             // tags in any case
        {u"one<br class=\"x\">two", u"one\r\ntwo"}, // attributes dropped
        {u"one<br/>two", u"onetwo"},                // the self-closing form is not <br>
        {u"<div>a</div><div>b</div>", u"\r\na\r\nb"},
        {u"<b>bold</b> <i>italic</i>", u"bolditalic"}, // runs lose leading blanks
        {u"a&nbsp;&nbsp;b &amp; c", u"a  b &amp; c"},
        {u"before<head><title>T</title></head><body>after", u"beforeafter"},
        {u"<head>hidden", u""},
        {u"  \r\n\ttext  ", u"text  "},
        {u"", u""},
    };
    for (const auto& [html, text] : cases)
        EXPECT_EQ(HtmlToText(html), text);
}

TEST(HtmlText, UnclosedAngleBracketEndsAsText) {
    // This is read as two text runs, "a " and "< b"; the second keeps its blank because the run
    // begins with "<".
    EXPECT_EQ(HtmlToText(u"a < b"), u"a < b");
    EXPECT_EQ(HtmlToText(u"x<"), u"x<");
    EXPECT_EQ(HtmlToText(u"<<<"), u"<<<");
}

TEST(HtmlText, ComparisonsIgnoreMarkupAndBrackets) {
    // Both sides reduce to "Hithere", since the blank that begins the run after "<b>" is dropped.
    EXPECT_EQ(CompareHtmlText(u"<p>Hi<b> there</b></p>", u"Hi<i>there</i>"), 0);
    EXPECT_EQ(CompareHtmlText(u"a", u"b"), -1);
    EXPECT_EQ(CompareHtmlText(u"b", u"a"), 1);

    EXPECT_EQ(StripAngleBrackets(u"<me@example.org>"), u"me@example.org");
    EXPECT_EQ(StripAngleBrackets(u"<<x>>"), u"<x>");
    EXPECT_EQ(StripAngleBrackets(u"<"), u"");
    EXPECT_EQ(CompareBracketedValues(u"<me@example.org>", u"me@example.org"), 0);
    EXPECT_EQ(CompareBracketedValues(u"<a>", u"b"), -1);
}

} // namespace
