/*
 * Reduces HTML to plain text in one pass and compares texts after such a reduction. HtmlToText
 * calls TakeToken until the view is empty; each call shortens the view from the front, and a flag
 * decides whether the token adds to the result. The comparisons reduce both sides first and leave
 * the ordering to CompareWStrings.
 */
#include "tessaro/toolbox/html_text.h"

#include "tessaro/toolbox/conversions.h"

namespace {

struct HtmlToken {
    bool isTag = false;
    std::u16string text; // the tag in lower case, or the text run
};

bool IsLeadingSpace(char16_t character) {
    return character == u'\t' || character == u' ' || character == u'\r' || character == u'\n';
}

// Takes the next token from the front of `rest`.
HtmlToken TakeToken(std::u16string_view& rest) {
    // This also drops blanks between two tags. If nothing else is left, the token is an empty text
    // run.
    while (!rest.empty() && IsLeadingSpace(rest.front()))
        rest.remove_prefix(1);
    HtmlToken token;
    const std::size_t close = rest.starts_with(u'<') ? rest.find(u'>') : std::u16string_view::npos;
    if (close != std::u16string_view::npos) {
        const std::size_t blank = rest.find(u' ');
        // Attributes are dropped: "<br class=x>" counts as "<br>".
        if (blank == std::u16string_view::npos || blank > close)
            token.text = rest.substr(0, close + 1);
        else
            token.text = std::u16string(rest.substr(0, blank)) + u">";
        token.text = ToLower(std::move(token.text));
        token.isTag = true;
        rest.remove_prefix(close + 1);
        return token;
    }
    // A "<" without a ">" after it is text, so that the conversion always ends.
    std::size_t end = rest.find(u'<', 1);
    if (end == std::u16string_view::npos)
        end = rest.size();
    token.text = rest.substr(0, end);
    rest.remove_prefix(end);
    return token;
}

} // namespace

std::u16string HtmlToText(std::u16string_view html) {
    std::u16string result;
    // Text without any head or body tag is kept. After "<head>" only "<body>" turns the output on
    // again; "</head>" does not.
    bool inBody = true;
    std::u16string_view rest = html;
    while (!rest.empty()) {
        const HtmlToken token = TakeToken(rest);
        std::u16string_view contribution;
        if (!token.isTag) {
            contribution = token.text;
        } else if (token.text == u"<body>") {
            inBody = true;
        } else if (token.text == u"<head>") {
            inBody = false;
        } else if (token.text == u"<div>" || token.text == u"<br>") {
            contribution = u"\r\n";
        }
        if (inBody)
            result += contribution;
    }
    // Replacing comes last, so a "&nbsp;" that begins a text run survives as a blank instead of
    // being dropped by TakeToken.
    return ReplaceAll(result, u"&nbsp;", u" ");
}

int CompareHtmlText(std::u16string_view first, std::u16string_view second) {
    return CompareWStrings(HtmlToText(first), HtmlToText(second));
}

std::u16string StripAngleBrackets(std::u16string_view text) {
    if (text.starts_with(u'<'))
        text.remove_prefix(1);
    // Tested after the first removal, so a lone "<" is already empty here.
    if (text.ends_with(u'>'))
        text.remove_suffix(1);
    return std::u16string(text);
}

int CompareBracketedValues(std::u16string_view first, std::u16string_view second) {
    return CompareWStrings(StripAngleBrackets(first), StripAngleBrackets(second));
}
