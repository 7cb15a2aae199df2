#pragma once

// The bytes of a message's HTML body and the code page that names them
// (the message's internet code page): which code page a body is written
// in, its bytes, and its text back from bytes.

#include <string>
#include <string_view>

namespace outlook {

// The store's own code page for HTML bodies; a message without an internet
// code page holds its HTML in it.
inline constexpr unsigned kHtmlAnsiCodePage = 1252;
inline constexpr unsigned kHtmlUtf8CodePage = 65001;

// Windows-1252 when every character of the text has a place in it (the
// bytes then stay what they always were), else UTF-8.
unsigned HtmlCodePageFor(std::u16string_view html);

// The body's bytes in that code page. In UTF-8, every charset that a <meta>
// declaration names is made "utf-8", so the HTML never contradicts its bytes.
std::string HtmlBodyBytes(std::u16string_view html, unsigned codePage);

// The text of stored bytes in the code page the message names; a code page
// the text layer does not know, or none (0), reads as Windows-1252. The
// text ends at its first zero character, as an 8-bit text does.
std::u16string HtmlBodyText(std::string_view bytes, unsigned codePage);

// The HTML with the value of every charset of its <meta> declarations made
// "utf-8"; other text is left as it is.
std::u16string DeclareUtf8Charset(std::u16string html);

} // namespace outlook
