/*
 * Reads a textual resource description into numbered lines of words, and turns single words into
 * numbers or style bits. SplitResourceText cuts the content into lines and SplitLine cuts each
 * into bare words, kept as bytes, and quoted ones, decoded to UTF-16 by AppendEscape and
 * AppendUtf8. The number and style parsers work on one word at a time and can be used without the
 * splitter. Style names come from one table under a mutex, which AddStyleNames extends; a name
 * must be added before an expression that uses it is parsed.
 */
#include "platform/ui/core/resource_text.h"

#include "platform/ui/core/control_styles.h"
#include "platform/ui/core/window_types.h"

#include <charconv>
#include <limits>
#include <map>
#include <mutex>

namespace platform {

namespace {

struct StyleTable {
    std::mutex mutex;
    // The transparent comparator lets StyleNamed look up a string_view without building a string.
    std::map<std::string, DWORD, std::less<>> names;
};

// Built on first use and never freed, so lookups still work while static objects are being
// destroyed. Callers must hold the table's mutex while they touch the names.
StyleTable& Styles() {
    static auto* table = new StyleTable{{}, {
        {"WS_OVERLAPPED", WS_OVERLAPPED}, {"WS_POPUP", WS_POPUP}, {"WS_CHILD", WS_CHILD},
        {"WS_VISIBLE", WS_VISIBLE}, {"WS_DISABLED", WS_DISABLED},
        {"WS_CLIPSIBLINGS", WS_CLIPSIBLINGS}, {"WS_CLIPCHILDREN", WS_CLIPCHILDREN},
        {"WS_CAPTION", WS_CAPTION}, {"WS_BORDER", WS_BORDER}, {"WS_DLGFRAME", WS_DLGFRAME},
        {"WS_VSCROLL", WS_VSCROLL}, {"WS_HSCROLL", WS_HSCROLL}, {"WS_SYSMENU", WS_SYSMENU},
        {"WS_THICKFRAME", WS_THICKFRAME}, {"WS_GROUP", WS_GROUP}, {"WS_TABSTOP", WS_TABSTOP},
        {"WS_MINIMIZEBOX", WS_MINIMIZEBOX}, {"WS_MAXIMIZEBOX", WS_MAXIMIZEBOX},
        {"WS_EX_DLGMODALFRAME", WS_EX_DLGMODALFRAME}, {"WS_EX_TOPMOST", WS_EX_TOPMOST},
        {"WS_EX_TRANSPARENT", WS_EX_TRANSPARENT}, {"WS_EX_TOOLWINDOW", WS_EX_TOOLWINDOW},
        {"WS_EX_CLIENTEDGE", WS_EX_CLIENTEDGE}, {"WS_EX_CONTROLPARENT", WS_EX_CONTROLPARENT},
        {"WS_EX_APPWINDOW", WS_EX_APPWINDOW}, {"WS_EX_ACCEPTFILES", WS_EX_ACCEPTFILES},
        {"WS_EX_RIGHT", WS_EX_RIGHT}, {"WS_EX_RTLREADING", WS_EX_RTLREADING},
        {"WS_EX_LEFTSCROLLBAR", WS_EX_LEFTSCROLLBAR}, {"WS_EX_LAYOUTRTL", WS_EX_LAYOUTRTL},
        {"WS_EX_NOINHERITLAYOUT", WS_EX_NOINHERITLAYOUT},
        {"DS_SETFONT", DS_SETFONT}, {"DS_MODALFRAME", DS_MODALFRAME},
        {"DS_CENTER", DS_CENTER}, {"DS_SHELLFONT", DS_SHELLFONT}, {"DS_CONTROL", DS_CONTROL},
        {"BS_PUSHBUTTON", BS_PUSHBUTTON}, {"BS_DEFPUSHBUTTON", BS_DEFPUSHBUTTON},
        {"BS_CHECKBOX", BS_CHECKBOX}, {"BS_AUTOCHECKBOX", BS_AUTOCHECKBOX},
        {"BS_RADIOBUTTON", BS_RADIOBUTTON}, {"BS_AUTORADIOBUTTON", BS_AUTORADIOBUTTON},
        {"BS_GROUPBOX", BS_GROUPBOX}, {"BS_OWNERDRAW", BS_OWNERDRAW},
        {"ES_LEFT", ES_LEFT}, {"ES_MULTILINE", ES_MULTILINE}, {"ES_PASSWORD", ES_PASSWORD},
        {"ES_AUTOHSCROLL", ES_AUTOHSCROLL}, {"ES_READONLY", ES_READONLY},
        {"ES_NUMBER", ES_NUMBER}, {"SS_LEFT", SS_LEFT}, {"SS_CENTER", SS_CENTER},
        {"SS_RIGHT", SS_RIGHT}, {"SS_BITMAP", SS_BITMAP}, {"SS_ICON", SS_ICON},
        {"SS_CENTERIMAGE", SS_CENTERIMAGE}, {"SS_REALSIZECONTROL", SS_REALSIZECONTROL},
        {"SS_NOTIFY", SS_NOTIFY}, {"SS_OWNERDRAW", SS_OWNERDRAW},
    }};
    return *table;
}

std::optional<DWORD> StyleNamed(std::string_view name) {
    auto& table = Styles();
    std::lock_guard lock(table.mutex);
    auto found = table.names.find(name);
    if (found == table.names.end())
        return std::nullopt;
    return found->second;
}

// Enters with `at` on the backslash and, on success, leaves it on the last character of the
// escape, because the loop in SplitLine does the final step forward. An unknown escape fails the
// line instead of being copied through.
bool AppendEscape(std::string_view content, std::size_t& at, std::u16string& text) {
    if (at + 1 >= content.size())
        return false;
    const char escaped = content[++at];
    switch (escaped) {
    case 'n':
        text += u'\n';
        return true;
    case 't':
        text += u'\t';
        return true;
    case '"':
    case '\\':
        text += static_cast<char16_t>(escaped);
        return true;
    case 'u': {
        // `at` is on the 'u' here, so the four digits occupy at + 1 to at + 4 and all must lie
        // inside the content.
        if (at + 4 >= content.size())
            return false;
        unsigned value = 0;
        const char* first = content.data() + at + 1;
        // from_chars stops at the first character that is not a hex digit, so comparing the end
        // pointer enforces exactly four digits. The value becomes one UTF-16 unit, so a character
        // beyond 0xFFFF takes two escapes, one for each surrogate.
        if (std::from_chars(first, first + 4, value, 16).ptr != first + 4)
            return false;
        text += static_cast<char16_t>(value);
        at += 4;
        return true;
    }
    default:
        return false;
    }
}

// UTF-8 of one line's quoted text to UTF-16; the files are ours, so a bad
// sequence is a fault of the file.
bool AppendUtf8(std::string_view content, std::size_t& at, std::u16string& text) {
    const auto lead = static_cast<unsigned char>(content[at]);
    // The number of continuation bytes the lead byte announces; -1 marks a byte that cannot start
    // a sequence, such as a stray continuation byte.
    int extra = lead < 0x80    ? 0
                : lead >= 0xF8 ? -1
                : lead >= 0xF0 ? 3
                : lead >= 0xE0 ? 2
                : lead >= 0xC0 ? 1
                               : -1;
    if (extra < 0 || at + extra >= content.size() + (extra == 0 ? 1 : 0))
        return false;
    // Keeps the payload bits of the lead byte: 0x1F, 0x0F or 0x07 for one, two or three
    // continuation bytes. For C3 A9 that leaves 3, and (3 << 6) | 0x29 gives 0xE9.
    char32_t code = extra == 0 ? lead : lead & (0x3F >> extra);
    for (int i = 0; i < extra; ++i) {
        const auto next = static_cast<unsigned char>(content[++at]);
        if ((next & 0xC0) != 0x80)
            return false;
        code = (code << 6) | (next & 0x3F);
    }
    // Beyond the last code point no surrogate pair holds it.
    if (code > 0x10FFFF)
        return false;
    // Splits into a surrogate pair: 0x1F600 less 0x10000 is 0xF600, whose upper bits 0x3D give
    // 0xD83D and lower ten bits 0x200 give 0xDE00.
    if (code >= 0x10000) {
        code -= 0x10000;
        text += static_cast<char16_t>(0xD800 + (code >> 10));
        text += static_cast<char16_t>(0xDC00 + (code & 0x3FF));
        return true;
    }
    text += static_cast<char16_t>(code);
    return true;
}

// A quote opens quoted text only at the start of a word; inside a bare word it is an ordinary
// character. On failure `line` may already hold the words before the bad one, so the caller must
// discard it.
bool SplitLine(std::string_view content, ResourceLine& line) {
    std::size_t at = 0;
    while (at < content.size()) {
        if (content[at] == ' ' || content[at] == '\t' || content[at] == '\r') {
            ++at;
            continue;
        }
        ResourceWord word;
        if (content[at] != '"') {
            const std::size_t end = content.find_first_of(" \t\r", at);
            word.word = std::string(content.substr(at, end - at));
            line.words.push_back(std::move(word));
            at = end == std::string_view::npos ? content.size() : end;
            continue;
        }
        word.quoted = true;
        ++at;
        // Both helpers stop on the last byte they consumed, so this increment reaches the next
        // character. An escaped quote is consumed by AppendEscape and never seen as the closing
        // one, and running out of content means the quote was not closed.
        for (;; ++at) {
            if (at >= content.size())
                return false;
            if (content[at] == '"')
                break;
            const bool good = content[at] == '\\' ? AppendEscape(content, at, word.text)
                                                  : AppendUtf8(content, at, word.text);
            if (!good)
                return false;
        }
        ++at;
        line.words.push_back(std::move(word));
    }
    return true;
}

} // namespace

// Appends to `lines` without clearing it; on failure the good lines before the bad one remain
// there.
bool SplitResourceText(std::string_view content, std::vector<ResourceLine>& lines,
                       std::string& error) {
    int number = 0;
    while (!content.empty()) {
        // Counted before blank and comment lines are skipped, so the number in an error matches
        // the line in the file.
        ++number;
        const std::size_t end = content.find('\n');
        const std::string_view text = content.substr(0, end);
        content = end == std::string_view::npos ? std::string_view() : content.substr(end + 1);
        const std::size_t first = text.find_first_not_of(" \t\r");
        // Only a '#' that comes first on its line starts a comment; later it is part of a word or
        // of quoted text.
        if (first == std::string_view::npos || text[first] == '#')
            continue;
        ResourceLine line;
        line.number = number;
        if (!SplitLine(text, line)) {
            error = "line " + std::to_string(number) + ": bad text";
            return false;
        }
        lines.push_back(std::move(line));
    }
    return true;
}

// Accepts decimal or 0x-prefixed hex with an optional leading minus, so "-0x10" gives -16. The
// whole word must be consumed: "12a", "0x" and "--5" are all refused.
std::optional<long> ParseResourceNumber(const std::string& word) {
    const bool negative = !word.empty() && word[0] == '-';
    std::string_view digits(word);
    if (negative)
        digits.remove_prefix(1);
    int base = 10;
    if (digits.starts_with("0x") || digits.starts_with("0X")) {
        base = 16;
        digits.remove_prefix(2);
    }
    unsigned long value = 0;
    const auto [end, problem] =
        std::from_chars(digits.data(), digits.data() + digits.size(), value, base);
    if (digits.empty() || problem != std::errc() || end != digits.data() + digits.size())
        return std::nullopt;
    // Larger values would come back with another sign or, negated, overflow.
    if (value > static_cast<unsigned long>(std::numeric_limits<long>::max()))
        return std::nullopt;
    return negative ? -static_cast<long>(value) : static_cast<long>(value);
}

// Applies the terms from left to right to the style passed in, so a later term overrides an
// earlier one. With style 4, "3|NOT:1" goes 4 | 3 = 7, then 7 & ~1 = 6. Spaces around a term are
// not trimmed.
std::optional<DWORD> ParseStyleExpression(const std::string& expression, DWORD style) {
    std::size_t at = 0;
    // `<=` lets a trailing '|' or an empty expression yield one empty term, which is neither a
    // built-in name nor a number. After the last real term `at` is size + 1, which ends the loop.
    while (at <= expression.size()) {
        const std::size_t end = std::min(expression.find('|', at), expression.size());
        std::string term = expression.substr(at, end - at);
        at = end + 1;
        const bool remove = term.starts_with("NOT:");
        if (remove)
            term.erase(0, 4);
        DWORD value = 0;
        if (auto named = StyleNamed(term)) {
            value = *named;
        } else if (auto number = ParseResourceNumber(term)) {
            // A negative number wraps to its bit pattern, so -1 sets every bit.
            value = static_cast<DWORD>(*number);
        } else {
            return std::nullopt;
        }
        style = remove ? (style & ~value) : (style | value);
    }
    return style;
}

// The first definition of a name wins: emplace leaves an existing entry alone, so built-in names
// cannot be redefined here. The lock covers the whole batch, so a lookup on another thread cannot
// fall between two of its names.
void AddStyleNames(const std::vector<StyleName>& names) {
    auto& table = Styles();
    std::lock_guard lock(table.mutex);
    for (const StyleName& name : names)
        table.names.emplace(name.name, name.value);
}

} // namespace platform
