#include "platform/ui/gdi/text_layout.h"

#include "platform/text/unicode_units.h"

#include <algorithm>
#include <optional>
#include <string>
#include <utility>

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

// The code point at `index` and how many units it takes; a lone surrogate is itself.
std::pair<char32_t, std::size_t> CodePointAt(std::u16string_view text, std::size_t index) {
    const char16_t unit = text[index];
    if (unicode::IsHighSurrogate(unit) && index + 1 < text.size() &&
        unicode::IsLowSurrogate(text[index + 1]))
        return {0x10000 + ((char32_t(unit) - 0xD800) << 10) + (char32_t(text[index + 1]) - 0xDC00),
                2};
    return {unit, 1};
}

// Scripts written without spaces between words: a line may end between any
// two of their characters.
bool IsWrittenWithoutSpaces(char32_t c) {
    return (c >= 0x2E80 && c <= 0x2FFF) || // radicals
           (c >= 0x3000 && c <= 0x33FF) || // punctuation, kana, bopomofo, enclosed forms
           (c >= 0x3400 && c <= 0x4DBF) || // ideographs
           (c >= 0x4E00 && c <= 0x9FFF) || // ideographs
           (c >= 0xAC00 && c <= 0xD7AF) || // Hangul syllables
           (c >= 0xF900 && c <= 0xFAFF) || // compatibility ideographs
           (c >= 0xFE30 && c <= 0xFE4F) || // compatibility forms
           (c >= 0xFF00 && c <= 0xFFEF) || // full- and half-width forms
           (c >= 0x20000 && c <= 0x3FFFD); // ideographs beyond the basic plane
}

// Closing punctuation, small kana, length and iteration marks and marks that
// combine with the character before them never begin a line.
bool NeverBeginsALine(char32_t c) {
    constexpr std::u32string_view kClosing =
        U")]},.:;!?%\u2019\u201D\u2025\u2026\u203C\u2047\u2048\u2049"
        U"\u3000\u3001\u3002\u3005\u3009\u300B\u300D\u300F\u3011\u3015\u3017\u3019"
        U"\u301B\u301E\u301F\u303B\u3041\u3043\u3045\u3047\u3049\u3063\u3083"
        U"\u3085\u3087\u308E\u3095\u3096\u3099\u309A\u309B\u309C\u309D\u309E"
        U"\u30A0\u30A1\u30A3\u30A5\u30A7\u30A9\u30C3\u30E3\u30E5\u30E7\u30EE"
        U"\u30F5\u30F6\u30FB\u30FC\u30FD\u30FE\uFE50\uFE52\uFE54\uFE55\uFE56\uFE57"
        U"\uFE5A\uFE5C\uFE5E\uFF01\uFF05\uFF09\uFF0C\uFF0E\uFF1A\uFF1B\uFF1F"
        U"\uFF3D\uFF5D\uFF60\uFF61\uFF63\uFF64\uFF65\uFF9E\uFF9F";
    return kClosing.find(c) != std::u32string_view::npos ||
           (c >= 0x0300 && c <= 0x036F) || // combining marks
           (c >= 0x200C && c <= 0x200D) || // joiners
           (c >= 0x31F0 && c <= 0x31FF) || // small katakana
           (c >= 0xFE00 && c <= 0xFE0F) || // variation selectors
           (c >= 0xFF67 && c <= 0xFF70) || // half-width small kana and length mark
           (c >= 0xE0100 && c <= 0xE01EF); // variation selectors
}

// Opening brackets and quotes never end a line.
bool NeverEndsALine(char32_t c) {
    constexpr std::u32string_view kOpening =
        U"([{\u2018\u201C\u3008\u300A\u300C\u300E\u3010\u3014\u3016\u3018\u301A"
        U"\u301D\uFE59\uFE5B\uFE5D\uFF04\uFF08\uFF3B\uFF5B\uFF5F\uFF62\uFFE1\uFFE5";
    return kOpening.find(c) != std::u32string_view::npos || c == 0x200D;
}

bool IsKana(char32_t c) {
    return (c >= 0x3040 && c <= 0x30FF) || // hiragana, katakana
           (c >= 0x31F0 && c <= 0x31FF) || // small katakana
           (c >= 0xFF66 && c <= 0xFF9F);   // half-width katakana
}

bool MayBreakBetween(char32_t before, char32_t after) {
    return (IsWrittenWithoutSpaces(before) || IsWrittenWithoutSpaces(after)) &&
           !NeverBeginsALine(after) && !NeverEndsALine(before);
}

// The longest length up to `most` whose prefix fits, if any does. Widths only
// grow with length, so doubling then halving finds it measuring prefixes no
// longer than twice the answer: measuring every prefix, or the whole of a long
// text at each step, would take quadratic time.
template <typename FitsPrefix>
std::optional<std::size_t> LongestFitting(std::size_t most, FitsPrefix fits) {
    if (!fits(0))
        return std::nullopt;
    std::size_t low = 0;
    std::size_t high = most;
    for (std::size_t step = 1; low < most; step *= 2) {
        const std::size_t probe = std::min(most, low + step);
        if (!fits(probe)) {
            high = probe - 1;
            break;
        }
        low = probe;
    }
    while (low < high) {
        const std::size_t middle = low + (high - low + 1) / 2;
        if (fits(middle))
            low = middle;
        else
            high = middle - 1;
    }
    return low;
}

struct Piece {
    std::size_t begin;
    std::size_t end;
    // Cut from the piece before inside a word of kana that follows a space: a
    // line ends here only when the word alone is wider than a line.
    bool insideSpacedWord = false;
};

// The stretches a line may not end inside: words, cut again where a line may
// end between two characters.
std::vector<Piece> PiecesOf(std::u16string_view paragraph) {
    std::vector<Piece> pieces;
    bool afterSpace = true;
    bool kanaAfterSpace = false;
    char32_t previous = 0;
    for (std::size_t index = 0; index < paragraph.size();) {
        if (paragraph[index] == u' ') {
            afterSpace = true;
            ++index;
            continue;
        }
        const auto [codePoint, units] = CodePointAt(paragraph, index);
        const bool spaced = index > 0 && afterSpace;
        if (!afterSpace && !MayBreakBetween(previous, codePoint))
            pieces.back().end = index + units;
        else
            pieces.push_back(Piece{index, index + units, !afterSpace && kanaAfterSpace && IsKana(codePoint)});
        kanaAfterSpace = IsKana(codePoint) && (spaced || (kanaAfterSpace && !afterSpace));
        previous = codePoint;
        afterSpace = false;
        index += units;
    }
    return pieces;
}

// A line that would end inside a spaced word of kana ends at the space before
// the word instead, where the line holds one.
std::size_t PreferringSpaces(const std::vector<Piece>& pieces, std::size_t first, std::size_t count) {
    if (first + count >= pieces.size() || !pieces[first + count].insideSpacedWord)
        return count;
    for (std::size_t shorter = count - 1; shorter > 0; --shorter)
        if (!pieces[first + shorter].insideSpacedWord)
            return shorter;
    return count;
}

// Breaks between words, and between the characters of scripts written
// without spaces; a piece wider than the rectangle stays whole on its own
// line. Spaces where a line breaks are dropped, those that begin the
// paragraph kept.
std::vector<std::u16string> BrokenAtWords(std::u16string_view paragraph,
                                          const LayoutContext& context) {
    const std::vector<Piece> pieces = PiecesOf(paragraph);
    if (pieces.empty())
        return {std::u16string()};
    std::vector<std::u16string> lines;
    for (std::size_t first = 0; first < pieces.size();) {
        const std::size_t begin = first == 0 ? 0 : pieces[first].begin;
        const auto lineOf = [&](std::size_t count) {
            return paragraph.substr(begin, pieces[first + count - 1].end - begin);
        };
        const std::size_t count = PreferringSpaces(
            pieces, first, *LongestFitting(pieces.size() - first, [&](std::size_t count) {
                return count <= 1 || context.Fits(lineOf(count));
            }));
        lines.emplace_back(lineOf(count));
        first += count;
    }
    return lines;
}

// A cut that would fall inside a surrogate pair moves before the pair.
std::size_t WholeCodePoints(std::u16string_view text, std::size_t length) {
    if (length > 0 && length < text.size() && unicode::IsHighSurrogate(text[length - 1]) &&
        unicode::IsLowSurrogate(text[length]))
        return length - 1;
    return length;
}

std::u16string WithEndEllipsis(const std::u16string& line, const LayoutContext& context) {
    const auto kept = LongestFitting(line.size(), [&](std::size_t length) {
        return context.Fits(line.substr(0, length) + std::u16string(kLayoutEllipsis));
    });
    return line.substr(0, WholeCodePoints(line, kept.value_or(0))) +
           std::u16string(kLayoutEllipsis);
}

// Keeps the last path element and shortens what comes before it.
std::u16string WithPathEllipsis(const std::u16string& line, const LayoutContext& context) {
    const std::size_t separator = line.find_last_of(u"\\/");
    if (separator == std::u16string::npos)
        return WithEndEllipsis(line, context);
    const std::u16string last = line.substr(separator);
    const auto withHead = [&](std::size_t length) {
        return line.substr(0, length) + std::u16string(kLayoutEllipsis) + last;
    };
    const auto kept = LongestFitting(
        separator, [&](std::size_t length) { return context.Fits(withHead(length)); });
    if (kept)
        return withHead(WholeCodePoints(line, *kept));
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
