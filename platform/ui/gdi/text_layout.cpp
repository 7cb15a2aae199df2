#include "platform/ui/gdi/text_layout.h"

#include <algorithm>
#include <string>

namespace platform {
namespace {

constexpr std::u16string_view kLayoutEllipsis = u"...";
constexpr int kTabColumns = 8;

// "&x" shows as "x" (the underline is not drawn), "&&" as "&".
std::u16string WithoutPrefixes(std::u16string_view text) {
    std::u16string result;
    for (std::size_t index = 0; index < text.size(); ++index) {
        if (text[index] == u'&' && index + 1 < text.size())
            ++index;
        else if (text[index] == u'&')
            continue;
        result.push_back(text[index]);
    }
    return result;
}

std::u16string WithTabsExpanded(std::u16string_view line) {
    std::u16string result;
    for (char16_t character : line) {
        if (character != u'\t') {
            result.push_back(character);
            continue;
        }
        do
            result.push_back(u' ');
        while (result.size() % kTabColumns != 0);
    }
    return result;
}

std::vector<std::u16string> ParagraphsOf(std::u16string_view text, bool singleLine) {
    std::vector<std::u16string> paragraphs(1);
    for (std::size_t index = 0; index < text.size(); ++index) {
        const char16_t character = text[index];
        if (character != u'\r' && character != u'\n') {
            paragraphs.back().push_back(character);
            continue;
        }
        if (singleLine)
            continue;
        if (character == u'\r' && index + 1 < text.size() && text[index + 1] == u'\n')
            ++index;
        paragraphs.emplace_back();
    }
    return paragraphs;
}

struct LayoutContext {
    const LOGFONTW& font;
    const FontMetrics& metrics;
    int width;

    int WidthOf(std::u16string_view text) const { return metrics.TextWidth(font, text); }
    bool Fits(std::u16string_view text) const { return WidthOf(text) <= width; }
};

// Breaks between words; a word wider than the rectangle stays whole on its own line.
std::vector<std::u16string> BrokenAtWords(const std::u16string& paragraph,
                                          const LayoutContext& context) {
    std::vector<std::u16string> lines;
    std::u16string current;
    std::u16string spaces;
    bool lineStarted = false;
    std::size_t index = 0;
    while (index < paragraph.size()) {
        if (paragraph[index] == u' ') {
            spaces.push_back(u' ');
            ++index;
            continue;
        }
        const std::size_t end = std::min(paragraph.find(u' ', index), paragraph.size());
        const std::u16string word = paragraph.substr(index, end - index);
        index = end;
        std::u16string candidate = current + spaces + word;
        spaces.clear();
        if (!lineStarted || context.Fits(candidate)) {
            current = std::move(candidate);
            lineStarted = true;
            continue;
        }
        lines.push_back(std::move(current));
        current = word;
    }
    lines.push_back(std::move(current));
    return lines;
}

std::u16string WithEndEllipsis(std::u16string line, const LayoutContext& context) {
    while (!line.empty() && !context.Fits(line + std::u16string(kLayoutEllipsis)))
        line.pop_back();
    return line + std::u16string(kLayoutEllipsis);
}

// Keeps the last path element and shortens what comes before it.
std::u16string WithPathEllipsis(const std::u16string& line, const LayoutContext& context) {
    const std::size_t separator = line.find_last_of(u"\\/");
    if (separator == std::u16string::npos)
        return WithEndEllipsis(line, context);
    const std::u16string last = line.substr(separator);
    std::u16string head = line.substr(0, separator);
    while (true) {
        std::u16string candidate = head + std::u16string(kLayoutEllipsis) + last;
        if (context.Fits(candidate))
            return candidate;
        if (head.empty())
            break;
        head.pop_back();
    }
    return WithEndEllipsis(std::u16string(kLayoutEllipsis) + last, context);
}

std::u16string Shortened(const std::u16string& line, UINT format, const LayoutContext& context) {
    if (format & DT_PATH_ELLIPSIS)
        return WithPathEllipsis(line, context);
    return WithEndEllipsis(line, context);
}

// Lines below the rectangle are dropped and the last one shown ends in an ellipsis.
void FitLinesToHeight(std::vector<std::u16string>& lines, int visibleLines,
                      const LayoutContext& context) {
    if (static_cast<int>(lines.size()) <= visibleLines)
        return;
    lines.resize(static_cast<std::size_t>(visibleLines));
    std::u16string& last = lines.back();
    if (!context.Fits(last + std::u16string(kLayoutEllipsis)))
        last = WithEndEllipsis(last, context);
    else
        last += kLayoutEllipsis;
}

} // namespace

TextLayoutResult LayOutText(std::u16string_view text, const RECT& rect, UINT format,
                            const LOGFONTW& font, const FontMetrics& metrics) {
    const TEXTMETRICW textMetrics = metrics.Metrics(font);
    const int lineHeight = textMetrics.tmHeight + textMetrics.tmExternalLeading;
    const bool singleLine = (format & DT_SINGLELINE) != 0;
    const LayoutContext context{font, metrics, static_cast<int>(rect.right - rect.left)};

    const std::u16string shown =
        (format & DT_NOPREFIX) ? std::u16string(text) : WithoutPrefixes(text);
    std::vector<std::u16string> lines;
    for (std::u16string paragraph : ParagraphsOf(shown, singleLine)) {
        if (format & DT_EXPANDTABS)
            paragraph = WithTabsExpanded(paragraph);
        if (singleLine || !(format & DT_WORDBREAK)) {
            lines.push_back(std::move(paragraph));
            continue;
        }
        for (std::u16string& line : BrokenAtWords(paragraph, context))
            lines.push_back(std::move(line));
    }

    const UINT ellipses = DT_END_ELLIPSIS | DT_WORD_ELLIPSIS | DT_PATH_ELLIPSIS;
    if (format & ellipses) {
        if (!singleLine && !(format & DT_CALCRECT) && lineHeight > 0)
            FitLinesToHeight(
                lines, std::max(1, static_cast<int>(rect.bottom - rect.top) / lineHeight), context);
        for (std::u16string& line : lines)
            if (!context.Fits(line))
                line = Shortened(line, format, context);
    }

    LONG top = rect.top;
    if (singleLine && (format & DT_VCENTER))
        top = rect.top + (rect.bottom - rect.top - lineHeight) / 2;
    else if (singleLine && (format & DT_BOTTOM))
        top = rect.bottom - lineHeight;

    TextLayoutResult result;
    LONG widest = 0;
    for (std::size_t index = 0; index < lines.size(); ++index) {
        TextLine placed;
        placed.width = context.WidthOf(lines[index]);
        placed.origin.y = top + static_cast<LONG>(index) * lineHeight;
        placed.origin.x = rect.left;
        if (format & DT_CENTER)
            placed.origin.x = rect.left + (rect.right - rect.left - placed.width) / 2;
        else if (format & DT_RIGHT)
            placed.origin.x = rect.right - placed.width;
        placed.text = std::move(lines[index]);
        widest = std::max(widest, placed.width);
        result.lines.push_back(std::move(placed));
    }
    const LONG textHeight = static_cast<LONG>(result.lines.size()) * lineHeight;
    result.bounds = RECT{rect.left, rect.top, rect.left + widest, rect.top + textHeight};
    result.height = static_cast<int>(top + textHeight - rect.top);
    return result;
}

} // namespace platform
