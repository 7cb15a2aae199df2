/*
 * Picks Windows-1252 or UTF-8 for an HTML body, turns the text into bytes of that page and reads
 * stored bytes back. The page picked for a text has to travel with its bytes, because reading goes
 * by the number it is given and does not look for a charset in the HTML. Only the UTF-8 path
 * rewrites charset declarations: it goes through the meta tags from front to back and edits the
 * text in place, so the tag's end must follow each change in length.
 */
#include "tessaro/adaptors/outlook/outlook_html_body.h"

#include "platform/text/encoding.h"

namespace outlook {

namespace {

char16_t AsciiLower(char16_t unit) {
    return unit >= u'A' && unit <= u'Z' ? static_cast<char16_t>(unit - u'A' + u'a') : unit;
}

// Where `word` (lower-case ASCII) starts in [from, to) of the text, ignoring
// ASCII case; `to` when it does not.
std::size_t FindFolded(const std::u16string& text, std::u16string_view word, std::size_t from,
                       std::size_t to) {
    // The bound keeps the whole match below `to`, so the comparison does not read past the range.
    // For a non-empty word a hit is therefore less than `to`, and callers can take `to` itself as
    // "not found".
    for (std::size_t i = from; i + word.size() <= to; ++i) {
        std::size_t matched = 0;
        while (matched < word.size() && AsciiLower(text[i + matched]) == word[matched])
            ++matched;
        if (matched == word.size())
            return i;
    }
    return to;
}

bool IsBlank(char16_t unit) {
    return unit == u' ' || unit == u'\t' || unit == u'\r' || unit == u'\n';
}

bool EndsCharsetValue(char16_t unit) {
    return IsBlank(unit) || unit == u'"' || unit == u'\'' || unit == u';' || unit == u'>' ||
           unit == u'/';
}

bool IsUtf8Name(std::u16string_view value) {
    std::u16string folded;
    for (char16_t unit : value)
        folded += AsciiLower(unit);
    return folded == u"utf-8" || folded == u"utf8";
}

// Makes the charset values inside one <meta ...> tag "utf-8"; the end of
// the tag moves with the text.
void DeclareUtf8InTag(std::u16string& html, std::size_t start, std::size_t& end) {
    std::size_t at = start;
    for (;;) {
        at = FindFolded(html, u"charset", at, end);
        if (at == end)
            return;
        std::size_t value = at + 7;
        while (value < end && IsBlank(html[value]))
            ++value;
        if (value == end || html[value] != u'=') {
            at += 7;
            continue;
        }
        ++value;
        while (value < end && IsBlank(html[value]))
            ++value;
        if (value < end && (html[value] == u'"' || html[value] == u'\''))
            ++value;
        std::size_t valueEnd = value;
        while (valueEnd < end && !EndsCharsetValue(html[valueEnd]))
            ++valueEnd;
        const std::u16string_view name(html.data() + value, valueEnd - value);
        // `name` points into `html` and must not be used once replace has run. An empty value, as
        // in "charset=" at the end of the text, is left alone, and so is UTF-8 in either spelling
        // and any case.
        if (!name.empty() && !IsUtf8Name(name)) {
            html.replace(value, valueEnd - value, u"utf-8");
            // This needs the old valueEnd, so it comes before the reset below. For a meta tag with
            // charset=big5 the value is 14 to 18 and the tag ends at 18: the end becomes 18 - 4 +
            // 5 = 19.
            end = end - (valueEnd - value) + 5;
            valueEnd = value + 5;
        }
        at = valueEnd;
    }
}

} // namespace

unsigned HtmlCodePageFor(std::u16string_view html) {
    bool lost = false;
    platform::Utf16ToWindows1252(html, &lost);
    return lost ? kHtmlUtf8CodePage : kHtmlAnsiCodePage;
}

std::string HtmlBodyBytes(std::u16string_view html, unsigned codePage) {
    if (codePage == kHtmlUtf8CodePage)
        return platform::Utf16ToUtf8(DeclareUtf8Charset(std::u16string(html)));
    return platform::Utf16ToWindows1252(html);
}

std::u16string HtmlBodyText(std::string_view bytes, unsigned codePage) {
    std::u16string text;
    // A page of 0 skips the conversion call; a failed conversion has its text replaced as a whole.
    if (codePage == 0 || !platform::CodePageToUtf16(bytes, codePage, text))
        text = platform::Windows1252ToUtf16(bytes);
    return text.substr(0, text.find(u'\0'));
}

std::u16string DeclareUtf8Charset(std::u16string html) {
    std::size_t at = 0;
    for (;;) {
        at = FindFolded(html, u"<meta", at, html.size());
        if (at == html.size())
            return html;
        std::size_t end = html.find(u'>', at);
        if (end == std::u16string::npos)
            end = html.size();
        DeclareUtf8InTag(html, at, end);
        at = end;
    }
}

} // namespace outlook
