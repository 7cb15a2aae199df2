/*
 * Turns UTF-8 markup into a flat page of text blocks and links, and places that text in lines for
 * a given width. ParseHtmlPage walks the markup from front to back and hands the text between
 * tags, then each tag, to a PageBuilder, which collapses white space, splits text into runs by
 * link and ends a block at each block tag. Runs name their link by its index, so the order of a
 * page's links must not change afterwards. ErrorPage builds the same structure by hand, and
 * LayOutHtmlPage turns either into positioned pieces.
 */
#include "platform/ui/html/html_page.h"

#include "platform/text/encoding.h"
#include "platform/text/unicode_units.h"

#include <algorithm>
#include <cctype>
#include <charconv>

namespace platform {

namespace {

// The cast to unsigned char is needed because std::tolower is undefined for the negative values
// that UTF-8 bytes above 0x7F can have as plain char. The length stays the same, so an offset
// found in the lowered copy also fits the original text.
std::string Lower(std::string_view text) {
    std::string lower(text);
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return lower;
}

// The comparison is exact, so the name must come in lower case and without a '/'. Text around a
// tag that is not listed here, such as "b", flows on in the current block.
bool IsBlockTag(const std::string& name) {
    static const char* const blocks[] = {"p",  "div", "br", "h1", "h2", "h3",    "h4", "h5",
                                         "h6", "li",  "tr", "ul", "ol", "table", "hr", "body"};
    return std::any_of(std::begin(blocks), std::end(blocks),
                       [&](const char* block) { return name == block; });
}

bool IsHeadingTag(const std::string& name) {
    return name.size() == 2 && name[0] == 'h' && name[1] >= '1' && name[1] <= '6';
}

// One tag: its lower-case name (with a leading '/' when it closes) and its attributes' text.
struct Tag {
    std::string name;
    // A view into the markup given to ReadTag, valid only as long as that text.
    std::string_view attributes;
};

// Reads the tag starting at markup[at] == '<'; answers the position after its '>'.
std::size_t ReadTag(std::string_view markup, std::size_t at, Tag& tag) {
    // Quotes are tracked so that a '>' inside a value, as in title='a>b', does not end the tag.
    std::size_t end = at + 1;
    char quote = 0;
    for (; end < markup.size(); ++end) {
        const char c = markup[end];
        if (quote != 0) {
            if (c == quote)
                quote = 0;
            continue;
        }
        if (c == '"' || c == '\'')
            quote = c;
        else if (c == '>')
            break;
    }
    const std::string_view inside = markup.substr(at + 1, end - at - 1);
    // A closing tag keeps its '/' in front of the name.
    std::size_t nameEnd = !inside.empty() && inside[0] == '/' ? 1 : 0;
    while (nameEnd < inside.size() && std::isalnum(static_cast<unsigned char>(inside[nameEnd])))
        ++nameEnd;
    // The name stops at the first character that is not a letter or digit, so "br/" reads as "br".
    // A doctype starts with '!' and gets an empty name, which PageBuilder::Open ignores.
    tag.name = Lower(inside.substr(0, nameEnd));
    tag.attributes = inside.substr(nameEnd);
    // A tag cut short before its '>' answers the end of the markup, which ends the caller's loop.
    return end < markup.size() ? end + 1 : end;
}

// Where "</name" starts at or after `from`, in any case; npos when nowhere.
// Read in place: a page of many scripts is not copied once for each.
std::size_t FindClosingTag(std::string_view markup, std::size_t from, std::string_view name) {
    // The name must be given in lower case, as only the markup's side is lowered. Near the end
    // substr answers a shorter piece that cannot match: "</SCR" gives "scr", not "script".
    for (std::size_t at = markup.find("</", from); at != std::string_view::npos; at = markup.find("</", at + 2)) {
        if (Lower(markup.substr(at + 2, name.size())) == name)
            return at;
    }
    return std::string_view::npos;
}

// Decodes in a single pass: after a known entity the scan resumes behind its semicolon, so
// "&amp;lt;" becomes "&lt;" and is not decoded again.
std::string DecodeEntities(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '&') {
            out += text[i];
            continue;
        }
        const std::size_t semicolon = text.find(';', i);
        // The limit keeps a bare '&' from pairing with a semicolon far along in the text. The
        // longest code point in hex, "&#x10FFFF;", has its semicolon 9 places on and still fits.
        if (semicolon == std::string_view::npos || semicolon - i > 10) {
            out += text[i];
            continue;
        }
        const std::string name = Lower(text.substr(i + 1, semicolon - i - 1));
        std::u16string decoded;
        if (name == "amp")
            decoded = u"&";
        else if (name == "lt")
            decoded = u"<";
        else if (name == "gt")
            decoded = u">";
        else if (name == "quot")
            decoded = u"\"";
        else if (name == "apos" || name == "#39")
            decoded = u"'";
        else if (name == "nbsp")
            decoded = u" ";
        else if (name.size() > 1 && name[0] == '#') {
            // The name is already lower case, so "&#X263A;" is recognised as well. The 'x' is
            // skipped because std::from_chars accepts no prefix before hex digits.
            const bool hex = name[1] == 'x';
            unsigned value = 0;
            const char* first = name.data() + (hex ? 2 : 1);
            const auto result =
                std::from_chars(first, name.data() + name.size(), value, hex ? 16 : 10);
            // Zero, surrogates and values past U+10FFFF are no characters to encode; they fall
            // through and stay in the text as written.
            if (result.ec == std::errc() && value > 0 && value < 0x110000 &&
                !unicode::IsSurrogate(value)) {
                unicode::AppendUtf8(out, static_cast<char32_t>(value));
                i = semicolon;
                continue;
            }
        }
        // For an unknown entity only the '&' is copied here; the next rounds copy the rest, so
        // "&bogus;" comes out unchanged.
        if (decoded.empty()) {
            out += text[i];
            continue;
        }
        out += Utf16ToUtf8(decoded);
        i = semicolon;
    }
    return out;
}

// The value of one attribute ("href"), quoted or not; empty when absent.
std::string AttributeValue(std::string_view attributes, std::string_view name) {
    // The search runs on a lowered copy while the value is cut from the original, so HREF is found
    // and "app:Beep" keeps its capital. The name itself must be given in lower case.
    const std::string lower = Lower(attributes);
    std::size_t at = 0;
    while ((at = lower.find(name, at)) != std::string::npos) {
        // White space must come before the name, or "data-href" would answer for "href".
        const bool startsWord = at == 0 || std::isspace(static_cast<unsigned char>(lower[at - 1]));
        std::size_t equals = at + name.size();
        while (equals < lower.size() && lower[equals] == ' ')
            ++equals;
        if (!startsWord || equals >= lower.size() || lower[equals] != '=') {
            at += name.size();
            continue;
        }
        std::size_t value = equals + 1;
        while (value < lower.size() && lower[value] == ' ')
            ++value;
        if (value >= lower.size())
            return {};
        const char quote = attributes[value];
        if (quote == '"' || quote == '\'') {
            const std::size_t close = attributes.find(quote, value + 1);
            return DecodeEntities(attributes.substr(value + 1, close == std::string_view::npos
                                                                   ? std::string_view::npos
                                                                   : close - value - 1));
        }
        std::size_t end = value;
        while (end < attributes.size() &&
               !std::isspace(static_cast<unsigned char>(attributes[end])))
            ++end;
        return DecodeEntities(attributes.substr(value, end - value));
    }
    return {};
}

// Collects the page as ParseHtmlPage feeds it. The block being filled stays in block_ until
// EndBlock moves it to the page; link_ is the index new characters are tagged with, or -1 outside
// a link.
class PageBuilder {
public:
    HtmlPage page;

    void Text(std::string_view raw) {
        std::u16string text = Utf8ToUtf16(DecodeEntities(raw));
        if (inTitle_) {
            title_ += text;
            return;
        }
        // White space is only noted here and written once a visible character follows, so any
        // stretch of it becomes one space and none ends a block. "&nbsp;" was decoded to a plain
        // space before this and collapses too.
        for (char16_t c : text) {
            const bool space = c == u' ' || c == u'\n' || c == u'\r' || c == u'\t';
            if (space) {
                pendingSpace_ = true;
                continue;
            }
            AddCharacter(c);
        }
    }

    void Open(const Tag& tag) {
        if (tag.name == "title") {
            inTitle_ = true;
            return;
        }
        if (tag.name == "a") {
            // A new link ends one still open, so links do not nest.
            EndLink();
            page.links.push_back({Utf8ToUtf16(AttributeValue(tag.attributes, "href")), u""});
            link_ = static_cast<int>(page.links.size()) - 1;
            return;
        }
        if (IsBlockTag(tag.name)) {
            // The finished block takes the old heading_ value, so it must be ended before heading_
            // is set for the next one.
            EndBlock();
            heading_ = IsHeadingTag(tag.name);
        }
    }

    void Close(const std::string& name) {
        if (name == "title") {
            inTitle_ = false;
            return;
        }
        if (name == "a") {
            EndLink();
            return;
        }
        if (IsBlockTag(name)) {
            EndBlock();
            heading_ = false;
        }
    }

    HtmlPage Finish() {
        // Text after the last block tag, or in a block never closed, would be lost without this.
        EndBlock();
        page.title = Trimmed(title_);
        return std::move(page);
    }

private:
    void AddCharacter(char16_t c) {
        // A space between runs stays with plain text, so a link's underline
        // does not start or end with one.
        if (pendingSpace_ && !block_.runs.empty()) {
            // In "Go beep now" with "beep" as the link, the first space joins the run "Go " and
            // the second starts the run " now".
            if (block_.runs.back().link < 0)
                block_.runs.back().text += u' ';
            else
                AppendToRun(u' ');
        }
        pendingSpace_ = false;
        AppendToRun(c);
    }

    void AppendToRun(char16_t c) {
        // A run lasts as long as link_ stays the same, so a link spread over two text pieces is
        // still one run.
        if (block_.runs.empty() || block_.runs.back().link != link_)
            block_.runs.push_back({u"", link_});
        block_.runs.back().text += c;
        if (link_ >= 0)
            page.links[static_cast<std::size_t>(link_)].text += c;
    }

    void EndLink() { link_ = -1; }

    void EndBlock() {
        pendingSpace_ = false;
        // Blocks without text are dropped, so a closing and an opening block tag in a row make one
        // break, not an empty block.
        if (block_.runs.empty())
            return;
        block_.heading = heading_;
        page.blocks.push_back(std::move(block_));
        block_ = {};
    }

    static std::u16string Trimmed(const std::u16string& text) {
        std::u16string out;
        bool space = false;
        for (char16_t c : text) {
            if (c == u' ' || c == u'\n' || c == u'\r' || c == u'\t') {
                // A space is owed only once there is text before it, and one still owed at the end
                // is never written: "Hi\n there " gives "Hi there".
                space = !out.empty();
                continue;
            }
            if (space)
                out += u' ';
            space = false;
            out += c;
        }
        return out;
    }

    HtmlBlock block_;
    std::u16string title_;
    int link_ = -1;
    bool heading_ = false;
    bool inTitle_ = false;
    bool pendingSpace_ = false;
};

} // namespace

HtmlPage ParseHtmlPage(std::string_view markup) {
    PageBuilder builder;
    std::size_t at = 0;
    while (at < markup.size()) {
        const std::size_t open = markup.find('<', at);
        builder.Text(
            markup.substr(at, open == std::string_view::npos ? std::string_view::npos : open - at));
        if (open == std::string_view::npos)
            break;
        // Comments are skipped before ReadTag sees them, since they may hold '>' and quotes of
        // their own. One never closed takes the rest of the page.
        if (markup.compare(open, 4, "<!--") == 0) {
            const std::size_t close = markup.find("-->", open + 4);
            at = close == std::string_view::npos ? markup.size() : close + 3;
            continue;
        }
        Tag tag;
        at = ReadTag(markup, open, tag);
        if (tag.name == "script" || tag.name == "style") {
            const std::size_t close = FindClosingTag(markup, at, tag.name);
            // A page cut short inside a script: the rest is the script's.
            if (close == std::string_view::npos)
                break;
            // Reading the closing tag as a tag also consumes forms such as "</SCRIPT >".
            at = ReadTag(markup, close, tag);
            continue;
        }
        if (!tag.name.empty() && tag.name[0] == '/')
            builder.Close(tag.name.substr(1));
        else
            builder.Open(tag);
    }
    HtmlPage page = builder.Finish();
    page.markup = std::string(markup);
    return page;
}

HtmlPage ErrorPage(std::u16string_view address, std::u16string_view reason) {
    HtmlPage page;
    page.title = u"Navigation failed";
    page.blocks.push_back({{{u"This page cannot be shown.", -1}}, true});
    page.blocks.push_back({{{std::u16string(address), -1}}, false});
    page.blocks.push_back({{{std::u16string(reason), -1}}, false});
    // Blocks and markup describe the same notice and must be changed together. The text is escaped
    // so that an address containing '<' does not become a tag when the markup is read again.
    const auto escape = [](std::u16string_view text) {
        std::string out;
        for (char c : Utf16ToUtf8(text)) {
            if (c == '<')
                out += "&lt;";
            else if (c == '>')
                out += "&gt;";
            else if (c == '&')
                out += "&amp;";
            else
                out += c;
        }
        return out;
    };
    page.markup = "<html><head><title>Navigation failed</title></head><body>"
                  "<h3>This page cannot be shown.</h3><p>" +
                  escape(address) + "</p><p>" + escape(reason) + "</p></body></html>";
    return page;
}

std::vector<PlacedText> LayOutHtmlPage(const HtmlPage& page, int width, const LOGFONTW& font,
                                       const FontMetrics& metrics) {
    std::vector<PlacedText> placed;
    LOGFONTW headingFont = font;
    headingFont.lfWeight = FW_BOLD;
    // Keeps the right edge beyond the left margin however narrow the view is, even at width 0.
    const int right = std::max(width - HtmlPageMargin, HtmlPageMargin + 1);
    int top = HtmlPageMargin;
    for (const HtmlBlock& block : page.blocks) {
        const LOGFONTW& used = block.heading ? headingFont : font;
        const int lineHeight = static_cast<int>(metrics.Metrics(used).tmHeight);
        int x = HtmlPageMargin;
        for (const HtmlRun& run : block.runs) {
            // Words wrap whole; the words of a run on one line make one piece,
            // so a link across a line break is one link in two rectangles.
            std::size_t start = 0;
            while (start < run.text.size()) {
                std::size_t end = run.text.find(u' ', start);
                // Each word carries its trailing space, which therefore counts towards its width
                // when deciding on a wrap.
                end = end == std::u16string::npos ? run.text.size() : end + 1;
                const std::u16string word = run.text.substr(start, end - start);
                const int wordWidth = metrics.TextWidth(used, word);
                // A word already at the left margin is placed even if it is too wide, as another
                // line would not help. With a right edge of 98, a word ending at exactly 98 stays
                // and one ending at 99 wraps.
                if (x + wordWidth > right && x > HtmlPageMargin) {
                    x = HtmlPageMargin;
                    top += lineHeight;
                }
                PlacedText piece{
                    word, {x, top, x + wordWidth, top + lineHeight}, run.link, block.heading};
                if (!placed.empty() && placed.back().link == run.link &&
                    placed.back().rect.top == top && placed.back().rect.right == x) {
                    placed.back().text += word;
                    placed.back().rect.right = x + wordWidth;
                } else {
                    placed.push_back(piece);
                }
                x += wordWidth;
                start = end;
            }
        }
        top += lineHeight + lineHeight / 2;
    }
    return placed;
}

} // namespace platform
