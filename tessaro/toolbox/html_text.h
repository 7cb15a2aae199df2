#pragma once

// The reduction of an HTML mail body to plain text and the comparisons built
// on it, used when two mails are compared.

#include <string>
#include <string_view>

// Keeps the text runs of the body (before any head element, and after
// "<body>"), one CR LF for each "<div>" and "<br>" (attributes allowed, the
// self-closing "<br/>" not), and turns every "&nbsp;" into a blank. Blanks,
// tabs and line breaks that begin a text run are dropped; other character
// references stay as written. Tags are compared in lower case.
std::u16string HtmlToText(std::u16string_view html);

// -1, 0 or 1 by the order of the two HtmlToText results.
int CompareHtmlText(std::u16string_view first, std::u16string_view second);

// Removes one leading "<" and one trailing ">" where present.
std::u16string StripAngleBrackets(std::u16string_view text);

// -1, 0 or 1 by the order of the two texts without their angle brackets.
int CompareBracketedValues(std::u16string_view first, std::u16string_view second);
