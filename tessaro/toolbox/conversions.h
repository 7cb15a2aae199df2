#pragma once

// Free functions on wide (UTF-16) and narrow (8-bit) strings: code-page
// conversions, charset lookup, numbers, case, replacement, a tokenizer, path
// components, GUID text, the user and computer names and a hex dump.
//
// Code pages are Windows numbers: 0 is the ANSI code page (Windows-1252),
// 65001 UTF-8. Characters a code page cannot hold become "?". The conversion
// family takes its source by value, replaces (never appends to) the out string
// and returns 0; a failed conversion leaves the out string empty.

#include "platform/win32/types.h"

#include <cstddef>
#include <string>
#include <string_view>

// Conversion family.
int WideToMultiByte(const char16_t* text, std::string& out, UINT codePage);
int MultiByteToWString(const char* text, std::u16string& out, UINT codePage);
int WideToUtf8(const char16_t* text, std::string& out);
int Utf8ToWide(const char* text, std::u16string& out);
int WStringToString(std::u16string text, std::string& out, UINT codePage);
int StringToWString(std::string text, std::u16string& out, UINT codePage);
int WStringToUtf8(std::u16string text, std::string& out);
int Utf8ToWString(std::string text, std::u16string& out);
int WStringCopy(std::u16string text, std::u16string& out);
int StringCopy(std::string text, std::string& out);

// MIME text in a code page to wide text: 0, or -1 when the component model is
// not initialised on this thread or the code page is unknown (out stays empty).
int CharsetToWString(const char* text, std::u16string& out, UINT codePage);

// The code page of a MIME charset name, ASCII case ignored; -1 when the name
// is not listed or the component model is not initialised on this thread.
int GetCodePageFromCharset(const std::string& charset);

// Numbers. The parse is the C library's decimal parse (leading blanks, a
// sign, digits up to the first other character; 0 without digits), saturating
// at the 32-bit limits as the Windows runtime does. An empty wide text leaves
// the value untouched. Both return 0.
int WStringToInt(std::u16string text, int& value);
int StringToInt(const char* text, int& value);
int IntToWString(int value, std::u16string& out);
std::string IntToString(int value);
std::string UInt64ToString(ULONGLONG value);

// Text. Case changes touch the ASCII letters only.
std::u16string ToLower(std::u16string text);
std::string ToLowerA(std::string text);
std::u16string ToUpper(std::u16string text);
std::string ToUpperA(std::string text);

// Every occurrence replaced left to right; inserted text is never searched
// again; an empty search text leaves the text unchanged.
std::u16string ReplaceAll(std::u16string_view text, std::u16string_view search,
                          std::u16string_view replacement);
std::string ReplaceAllA(std::string_view text, std::string_view search,
                        std::string_view replacement);

// -1, 0 or 1 by the order of the UTF-16 code units.
int CompareWStrings(std::u16string_view first, std::u16string_view second);

// True when every character is "0" to "9" (also for an empty text).
bool IsDigitsOnly(std::u16string_view text);

// Only the first character of the delimiter counts. Answers the text before
// it and keeps what follows in `text`; without it answers the whole text and
// empties `text`.
std::string NextTokenA(std::string& text, std::string_view delimiter);

// Two lower-case hex digits per byte, no separators.
std::string BytesToHex(const void* bytes, std::size_t count);

// A new GUID as "XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX" (upper case, no
// braces); empty when none can be created.
std::string NewGuidString();
std::u16string NewGuidWString();

// "CannotReadUserName" / "CannotReadComputerName" when the system refuses.
std::u16string GetTolvaneUserName();
std::u16string GetTolvaneComputerName();

// Every blank a keyboard or an input method types: controls, space, no-break, the
// typographic and ideographic spaces and the byte-order mark.
bool IsBlankCharacter(char16_t c);
// A catalogue text made the name of a file or folder: blanks at both ends go and each
// run of blanks inside becomes one blank.
std::u16string NameFromText(std::u16string_view text);

// Paths. The separator is a text (callers pass "\\" or "/").
// An empty path stays empty; otherwise the separator is appended unless its
// last occurrence ends the path.
std::u16string AddTrailingSeparator(std::u16string path, std::u16string_view separator);
std::string AddTrailingSeparatorA(std::string path, std::string_view separator);
// One trailing separator goes unless it is the path's first character; then
// the same for one trailing "/".
std::u16string RemoveTrailingSeparator(std::u16string path, std::u16string_view separator);
// After RemoveTrailingSeparator with "\\": the text after (or before) the last
// separator when it stands neither first nor last; otherwise the path as it is.
std::u16string ExtractFileName(std::u16string path, std::u16string_view separator = u"\\");
std::u16string ExtractFolderPath(std::u16string path, std::u16string_view separator = u"\\");
// In place: what follows the last "\\" or "/" (unchanged without one) ...
void StripPathToFileName(std::u16string& path);
// ... and what precedes it (empty without one).
void StripPathToFolder(std::u16string& path);
