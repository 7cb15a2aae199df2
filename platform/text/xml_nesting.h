#pragma once

// The nesting bound that every XML text from outside meets before TinyXML's
// recursive parser sees it. The scan reads markup as that parser does, so that
// nothing it skips can hide elements the parser builds: comments and CDATA to
// their ends, document types and processing instructions to their first ">",
// the quoted values of an "<?xml ...?>" declaration and of start tags whole, and
// text and quoted values a UTF-8 character at a time (a lead byte takes the
// bytes after it, "<" included). Both of the parser's readings are measured,
// UTF-8 throughout and the one it detects (bytes until a declaration names
// UTF-8), and the deeper counts, so one bound serves every caller.

#include <cstddef>
#include <limits>
#include <string_view>

namespace platform {

// The deepest element nesting of the text; the scan stops as soon as the depth
// passes stopAbove, which it then returns.
std::size_t XmlNestingDepth(std::string_view text,
                            std::size_t stopAbove = std::numeric_limits<std::size_t>::max());

inline bool IsXmlNestedDeeperThan(std::string_view text, std::size_t limit) {
    return XmlNestingDepth(text, limit) > limit;
}

} // namespace platform
