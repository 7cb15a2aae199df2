#pragma once

// What the HTML view shows of a page: its title, its text in blocks (one per
// paragraph, heading, list item or line break) and its links. Markup beyond
// that is dropped: the pages the program shows are short notices with links.
// The layout places the runs of each block left to right, wrapping whole
// words, so that the flat painting and link hits agree.

#include "platform/ui/gdi/font_metrics.h"
#include "platform/ui/gdi/gdi_types.h"

#include <string>
#include <string_view>
#include <vector>

namespace platform {

struct HtmlRun {
    std::u16string text;
    int link = -1; // index into HtmlPage::links, or -1 for plain text
};

struct HtmlBlock {
    std::vector<HtmlRun> runs;
    bool heading = false;
};

struct HtmlLink {
    std::u16string href; // as written in the page
    std::u16string text;
};

struct HtmlPage {
    std::u16string title;
    std::vector<HtmlBlock> blocks;
    std::vector<HtmlLink> links;
    // The markup as received (UTF-8), for a presenter that renders it richly.
    std::string markup;
};

// Reads a page from UTF-8 markup; entities &amp; &lt; &gt; &quot; &#39; &nbsp;
// and numeric ones are decoded, script and style contents dropped.
HtmlPage ParseHtmlPage(std::string_view markup);

// The page the view shows when a navigation fails.
HtmlPage ErrorPage(std::u16string_view address, std::u16string_view reason);

// One placed piece of text: a word run of a block, with its rectangle in the
// view's client coordinates.
struct PlacedText {
    std::u16string text;
    RECT rect{};
    int link = -1;
    bool heading = false;
};

inline constexpr int HtmlPageMargin = 8;

std::vector<PlacedText> LayOutHtmlPage(const HtmlPage& page, int width, const LOGFONTW& font,
                                       const FontMetrics& metrics);

} // namespace platform
