/*
 * Checks the page reader, the error page, the line layout and the resolving of links, mostly by
 * tables of input and expected result. BlocksOf flattens a parsed page into strings, so that one
 * comparison covers block breaks, headings, run text and link indexes together. No window is
 * needed: the layout test measures with FixedFontMetrics, and ResolveHtmlLink works on strings
 * alone.
 */
#include "platform/ui/html/html_page.h"

#include "platform/ui/html/html_view.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace platform {
namespace {

// The page's blocks as text, links in brackets with their index.
std::vector<std::u16string> BlocksOf(const HtmlPage& page) {
    // A heading gets a leading '#', and a run of link 0 reading "beep" becomes "[beep|0]". The
    // index is written as one digit, so cases should stay within ten links.
    std::vector<std::u16string> blocks;
    for (const HtmlBlock& block : page.blocks) {
        std::u16string text = block.heading ? u"#" : u"";
        for (const HtmlRun& run : block.runs)
            text += run.link < 0
                        ? run.text
                        : u"[" + run.text + u"|" + static_cast<char16_t>(u'0' + run.link) + u"]";
        blocks.push_back(text);
    }
    return blocks;
}

TEST(HtmlPageTest, ReadsTitleBlocksAndLinks) {
    struct Case {
        const char* markup;
        std::u16string title;
        std::vector<std::u16string> blocks;
    };
    const std::vector<Case> cases = {
        {"<html><head><title> Hi\n there </title></head><body><h1>Head</h1><p>One\n  two</p>",
         u"Hi there",
         {u"#Head", u"One two"}},
        {"<p>Go <a href='app:Beep'>beep</a> now<br>next line",
         u"",
         {u"Go [beep|0] now", u"next line"}},
        {"<P>A &amp; B &lt;c&gt; &#233;&#x263A; &bogus; &nbsp;x",
         u"",
         {u"A & B <c> \u00e9\u263a &bogus; x"}},
        {"<script>var a = '<p>no</p>';</script><style>p{}</style><!-- <p>gone</p> -->Text",
         u"",
         {u"Text"}},
        {"<a href=\"x\" title='a>b'>in</a><a href=y>out", u"", {u"[in|0][out|1]"}},
        {"<p>never closed <a href=\"z\">link", u"", {u"never closed [link|0]"}},
        // Pages cut short inside a script or a style.
        {"<p>before<script>var a = 1;", u"", {u"before"}},
        {"<p>before<style>", u"", {u"before"}},
        {"<p>before<SCRIPT>x</SCR", u"", {u"before"}},
        {"<p>before<script>x</SCRIPT >after", u"", {u"beforeafter"}},
    };
    for (const Case& entry : cases) {
        // Names the markup in a failure message, as all cases share the same two checks.
        SCOPED_TRACE(entry.markup);
        const HtmlPage page = ParseHtmlPage(entry.markup);
        EXPECT_EQ(page.title, entry.title);
        EXPECT_EQ(BlocksOf(page), entry.blocks);
    }
    // The table sees only link indexes, so the addresses are checked here, one quoted and one
    // bare. The capital in "app:Beep" must survive the search for the attribute's name, which
    // ignores case.
    const HtmlPage page = ParseHtmlPage("<a href=\"app:Beep\">x</a><a href=y>z</a>");
    ASSERT_EQ(page.links.size(), 2u);
    EXPECT_EQ(page.links[0].href, u"app:Beep");
    EXPECT_EQ(page.links[1].href, u"y");
}

TEST(HtmlPageTest, ErrorPageEscapesTheAddressInItsMarkup) {
    const HtmlPage page = ErrorPage(u"http://x/<script>", u"refused");
    EXPECT_EQ(page.markup.find("<script>"), std::string::npos);
    // Reading the markup back must give the three blocks built by hand. Were the address not
    // escaped, its script tag would swallow the rest of the page and only two would remain.
    EXPECT_EQ(ParseHtmlPage(page.markup).blocks.size(), page.blocks.size());
}

TEST(HtmlPageTest, LayoutWrapsWholeWordsAndKeepsALinkOnePieceALine) {
    HtmlPage page = ParseHtmlPage("<p>aaaa bbbb <a href=x>cccc dddd</a></p>");
    const FixedFontMetrics metrics;
    // Six pixels a character: "aaaa bbbb " is 60 wide, the whole line would be 114.
    const auto placed = LayOutHtmlPage(page, 2 * HtmlPageMargin + 90, DefaultGuiFont(), metrics);
    // The right edge is 8 + 90 = 98. "aaaa bbbb " ends at 68 and "cccc " at exactly 98, which
    // still fits; "dddd" would end at 122 and wraps, so the link makes two pieces.
    ASSERT_EQ(placed.size(), 3u);
    EXPECT_EQ(placed[0].text, u"aaaa bbbb ");
    EXPECT_EQ(placed[1].text, u"cccc ");
    EXPECT_EQ(placed[1].link, 0);
    EXPECT_EQ(placed[1].rect.top, placed[0].rect.top);
    EXPECT_EQ(placed[2].text, u"dddd");
    EXPECT_EQ(placed[2].link, 0);
    EXPECT_GT(placed[2].rect.top, placed[1].rect.top);
    EXPECT_EQ(placed[2].rect.left, HtmlPageMargin);
}

TEST(HtmlPageTest, ResolvesLinksAgainstThePageAddress) {
    struct Case {
        std::u16string base;
        std::u16string href;
        std::u16string expected;
    };
    // Covers a sibling page, a path from the host's root, a host without a path, addresses with
    // their own scheme, resource pages, plain file paths and an empty link, which answers the page
    // itself.
    const std::vector<Case> cases = {
        {u"https://h/a/b.html", u"c.html", u"https://h/a/c.html"},
        {u"https://h/a/b.html", u"/c.html", u"https://h/c.html"},
        {u"https://h", u"c.html", u"https://h/c.html"},
        {u"https://h/a/b.html", u"app:Beep", u"app:Beep"},
        {u"https://h/a/b.html", u"http://o/p", u"http://o/p"},
        {u"res://tessaro.exe/655", u"656", u"res://tessaro.exe/656"},
        {u"/tmp/x/a.html", u"b.html", u"/tmp/x/b.html"},
        {u"/tmp/x/a.html", u"", u"/tmp/x/a.html"},
    };
    for (const Case& entry : cases)
        EXPECT_EQ(ResolveHtmlLink(entry.base, entry.href), entry.expected);
}

} // namespace
} // namespace platform
