#pragma once

// Free functions on the narrow (8-bit) text of a mail as received: texts
// between markers, header values and the content of a message or part. They
// work on the raw bytes; only ExtractW converts (from UTF-8). None keeps
// state, none changes its arguments.

#include <string>
#include <string_view>

// The first occurrence at or after `from`, ASCII case ignored; npos when none.
std::size_t FindNoCase(std::string_view text, std::string_view pattern, std::size_t from = 0);

// The text after the first `start` up to the next `end` after it (to the end
// of the text when `end` is empty or absent); "" when `start` is absent. The
// markers are found without regard to ASCII case; the result keeps its case.
std::string ExtractS(std::string_view start, std::string_view end, std::string_view text);
// ExtractS read as UTF-8.
std::u16string ExtractW(std::string_view start, std::string_view end, std::string_view text);

// The value of the first line anywhere in the text (body included) that
// starts with the name and a colon, case ignored; a match that does not start
// a line counts only at the very first character. Exactly one character after
// the colon is skipped. Folded continuation lines belong to the value with
// their CR LF TAB kept; the final LF and CR are dropped. "" when absent.
std::string GetMIMEPartHeader(std::string_view name, std::string_view text);

// Everything after the first blank line (CR LF CR LF, else LF LF); "" without one.
std::string GetMIMEPartContent(std::string_view text);

// The text between the first "<" and the next ">".
std::string ParseBracket(std::string_view text);

// Every CR, LF and TAB removed, then the blanks at both ends.
std::string CleanHeaderValue(std::string_view text);
std::u16string CleanHeaderValue(std::u16string_view text);

// A file extension, with its dot and in lower case, for a content type:
// ".dat", ".txt" or ".eml" for the types mail programs file so, otherwise
// "." and the subtype; "" for a value without "/".
std::string ExtensionDecoder(std::string_view contentType);

// Each byte upper-cased by the C locale's single-byte rule.
std::string ToUpperCase(std::string_view text);

// Reads the whole file into `out`, which stops at the file's first NUL byte;
// an empty file leaves `out` as it was. 0, or -1 when the file cannot be
// opened (then `out` is unchanged).
int ReadFromFile2(const std::string& path, std::string& out);
