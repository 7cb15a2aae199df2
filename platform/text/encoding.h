#pragma once

// Conversions between UTF-16 (wide text), UTF-8 (narrow text) and the Windows
// code pages. Every code-page conversion of the program goes through here.
//
// The "ANSI code page" of the Windows program is fixed to Windows-1252.
// Nothing here throws on bad input: ill-formed text becomes U+FFFD, and a
// character a code page cannot hold becomes that code page's default character.

#include <optional>
#include <string>
#include <string_view>

namespace platform {

// Windows code page numbers. 0 stands for the ANSI code page (1252 here).
inline constexpr unsigned CodePageAnsi = 0;
inline constexpr unsigned CodePageWindows1252 = 1252;
inline constexpr unsigned CodePageUtf8 = 65001;
inline constexpr unsigned CodePageUtf16Le = 1200;
inline constexpr unsigned CodePageUtf16Be = 1201;

// Ill-formed input becomes one U+FFFD per maximal ill-formed subpart.
std::u16string Utf8ToUtf16(std::string_view text);

// Unpaired surrogates become U+FFFD.
std::string Utf16ToUtf8(std::u16string_view text);

bool IsValidUtf8(std::string_view text);

// UTF-16 little-endian bytes as stored in files and on the wire.
// An odd trailing byte is dropped.
std::string Utf16ToLeBytes(std::u16string_view text);
std::u16string LeBytesToUtf16(std::string_view bytes);

// Any code page of the table in code_pages.cpp. Bytes that do not decode become
// U+FFFD; characters without an equivalent become the code page's default
// character ("?"), and *usedDefaultChar tells whether that happened.
// An unknown code page gives false and an empty out.
bool CodePageToUtf16(std::string_view bytes, unsigned codePage, std::u16string& out);
bool Utf16ToCodePage(std::u16string_view text, unsigned codePage, std::string& out,
                     bool* usedDefaultChar = nullptr);

// Whether CodePageToUtf16 and Utf16ToCodePage know the code page.
bool IsKnownCodePage(unsigned codePage);

// The Windows code page of a MIME/IANA charset name, compared without regard
// to ASCII case; the names Windows lists for mail and news plus common aliases.
std::optional<unsigned> CodePageFromCharsetName(std::string_view name);

// Table paths for the ANSI code page. The five bytes Windows-1252 leaves
// undefined (0x81 0x8D 0x8F 0x90 0x9D) map to U+0081... and back, as Windows does.
std::string Utf16ToWindows1252(std::u16string_view text, bool* usedDefaultChar = nullptr);
std::u16string Windows1252ToUtf16(std::string_view bytes);

} // namespace platform
