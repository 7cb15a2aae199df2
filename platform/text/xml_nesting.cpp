#include "platform/text/xml_nesting.h"

#include <algorithm>
#include <cctype>
#include <optional>

namespace platform {

namespace {

// The bytes one character takes as the parser reads UTF-8: a lead byte takes the
// length it announces, whatever the bytes after it are.
std::size_t Utf8CharacterLength(unsigned char lead) {
    if (lead < 0xC2)
        return 1;
    if (lead < 0xE0)
        return 2;
    if (lead < 0xF0)
        return 3;
    return lead < 0xF5 ? 4 : 1;
}

// The "C" locale's white space, as the parser tests it.
bool IsWhiteSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// Any byte beyond ASCII counts as a letter for the parser.
bool IsNameStart(char c) {
    const auto byte = static_cast<unsigned char>(c);
    return byte >= 127 || c == '_' || std::isalpha(byte);
}

bool IsNameCharacter(char c) {
    const auto byte = static_cast<unsigned char>(c);
    return byte >= 127 || c == '_' || c == '-' || c == '.' || c == ':' || std::isalnum(byte);
}

bool StartsWithIgnoringCase(std::string_view text, std::string_view prefix) {
    if (text.size() < prefix.size())
        return false;
    for (std::size_t at = 0; at < prefix.size(); ++at) {
        if (std::tolower(static_cast<unsigned char>(text[at])) != prefix[at])
            return false;
    }
    return true;
}

constexpr std::string_view ByteOrderMark = "\xEF\xBB\xBF";

class NestingScan {
public:
    NestingScan(std::string_view text, bool utf8, bool detecting, std::size_t stopAbove)
        : text_(text), utf8_(utf8), detecting_(detecting), stopAbove_(stopAbove) {}

    // The deepest nesting from position on; a reading that forks at the first
    // declaration counts the deeper of its two continuations.
    std::size_t Run(std::size_t position);

private:
    std::size_t CharacterLength(std::size_t at) const {
        return utf8_ ? Utf8CharacterLength(static_cast<unsigned char>(text_[at])) : 1;
    }
    std::size_t After(std::string_view end, std::size_t from) const {
        const std::size_t found = text_.find(end, std::min(from, text_.size()));
        return found == std::string_view::npos ? text_.size() : found + end.size();
    }
    std::size_t SkipWhiteSpace(std::size_t at) const;
    std::size_t SkipQuoted(std::size_t at, char quote) const;
    std::size_t StartTag(std::size_t at);
    std::size_t Declaration(std::size_t at);
    std::optional<std::size_t> DeclarationAttribute(std::size_t at) const;

    std::string_view text_;
    bool utf8_;
    // Reading bytes until the first declaration at the top says which encoding follows.
    bool detecting_;
    std::size_t stopAbove_;
    std::size_t depth_ = 0;
    std::size_t deepest_ = 0;
    std::size_t forkDeepest_ = 0;
};

std::size_t NestingScan::Run(std::size_t position) {
    while (position < text_.size() && deepest_ <= stopAbove_) {
        if (text_[position] != '<') {
            // Text inside an element is read a character at a time; at the top the
            // parser reads no text and stops there.
            position += depth_ > 0 ? CharacterLength(position) : 1;
            continue;
        }
        const std::string_view rest = text_.substr(position);
        if (StartsWithIgnoringCase(rest, "<?xml"))
            position = Declaration(position + 5);
        else if (rest.starts_with("<!--"))
            position = After("-->", position + 4);
        else if (rest.starts_with("<![CDATA["))
            position = After("]]>", position + 9);
        else if (rest.size() > 1 && IsNameStart(rest[1]))
            position = StartTag(position + 1);
        else {
            // Document types, processing instructions, end tags and stray markup
            // end at their first ">", quotes and brackets notwithstanding.
            if (rest.starts_with("</") && depth_ > 0)
                --depth_;
            position = After(">", position + 1);
        }
    }
    return std::max(deepest_, forkDeepest_);
}

std::size_t NestingScan::SkipWhiteSpace(std::size_t at) const {
    while (at < text_.size()) {
        // Reading UTF-8, the parser takes a byte order mark (and its two
        // non-characters) for white space too.
        const std::string_view rest = text_.substr(at);
        if (utf8_ && (rest.starts_with(ByteOrderMark) || rest.starts_with("\xEF\xBF\xBE") ||
                      rest.starts_with("\xEF\xBF\xBF"))) {
            at += 3;
            continue;
        }
        if (!IsWhiteSpace(text_[at]))
            break;
        ++at;
    }
    return at;
}

// From the first character of a quoted value to after its closing quote.
std::size_t NestingScan::SkipQuoted(std::size_t at, char quote) const {
    while (at < text_.size() && text_[at] != quote)
        at += CharacterLength(at);
    return std::min(at + 1, text_.size());
}

// From the name of a start tag to after its ">": quoted values are read whole;
// where the parser would refuse the tag it stops, and counting on does no harm.
std::size_t NestingScan::StartTag(std::size_t at) {
    char previous = 0;
    while (at < text_.size() && text_[at] != '>') {
        const char c = text_[at];
        previous = c;
        at = c == '"' || c == '\'' ? SkipQuoted(at + 1, c) : at + 1;
    }
    deepest_ = std::max(deepest_, depth_ + 1);
    if (previous != '/')
        ++depth_;
    return std::min(at + 1, text_.size());
}

// The parser reads the values of "version", "encoding" and "standalone" (any
// case, any name they begin) as quoted values; whatever else stands in the
// declaration ends at white space or at the first ">". Where the parser would
// refuse the declaration the scan goes on from there.
std::size_t NestingScan::Declaration(std::size_t at) {
    const bool atTop = depth_ == 0;
    while (at < text_.size() && text_[at] != '>') {
        at = SkipWhiteSpace(at);
        if (at >= text_.size())
            break;
        if (const std::optional<std::size_t> after = DeclarationAttribute(at)) {
            at = *after;
            continue;
        }
        while (at < text_.size() && text_[at] != '>' && !IsWhiteSpace(text_[at]))
            ++at;
    }
    at = std::min(at + 1, text_.size());
    if (atTop && detecting_) {
        // The first declaration at the top picks UTF-8 or bytes for the rest: both
        // are followed, whatever its encoding says.
        detecting_ = false;
        NestingScan asUtf8 = *this;
        asUtf8.utf8_ = true;
        forkDeepest_ = asUtf8.Run(at);
        utf8_ = false;
        if (forkDeepest_ > stopAbove_)
            return text_.size();
    }
    return at;
}

std::optional<std::size_t> NestingScan::DeclarationAttribute(std::size_t at) const {
    const std::string_view rest = text_.substr(at);
    if (!StartsWithIgnoringCase(rest, "version") && !StartsWithIgnoringCase(rest, "encoding") &&
        !StartsWithIgnoringCase(rest, "standalone"))
        return std::nullopt;
    while (at < text_.size() && IsNameCharacter(text_[at]))
        ++at;
    at = SkipWhiteSpace(at);
    if (at >= text_.size() || text_[at] != '=')
        return at;
    at = SkipWhiteSpace(at + 1);
    if (at >= text_.size())
        return at;
    const char quote = text_[at];
    if (quote == '"' || quote == '\'')
        return SkipQuoted(at + 1, quote);
    while (at < text_.size() && !IsWhiteSpace(text_[at]) && text_[at] != '/' && text_[at] != '>')
        ++at;
    return at;
}

bool HasUtf8LeadBytes(std::string_view text) {
    return std::any_of(text.begin(), text.end(),
                       [](char c) { return static_cast<unsigned char>(c) >= 0xC2; });
}

} // namespace

std::size_t XmlNestingDepth(std::string_view text, std::size_t stopAbove) {
    // Read as UTF-8 throughout, as most callers ask the parser to.
    NestingScan utf8(text, true, false, stopAbove);
    const std::size_t deepest = utf8.Run(0);
    if (deepest > stopAbove || !HasUtf8LeadBytes(text) || text.starts_with(ByteOrderMark))
        return deepest;
    // Read as the parser does when it is left to detect the encoding.
    NestingScan detected(text, false, true, stopAbove);
    return std::max(deepest, detected.Run(0));
}

} // namespace platform
