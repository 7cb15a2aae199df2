#pragma once

// File names on Linux are bytes; the Windows program's names are UTF-16 and
// "\" separates them. Every walker of both stacks converts names here, so that
// two names on disk never become one name above, and a name read from a
// listing leads back to the same file.
//
// A name in UTF-8 without a backslash reads as itself. Every other byte (one
// of a sequence that is not UTF-8, a backslash, or a byte of a character of
// the escape range itself) reads as the character U+F700 plus the byte, a
// private-use character, and the way back gives that byte again. Only bytes
// 0x5C and 0x80-0xFF are ever escaped, so the way back never makes a "/" or a
// NUL out of an escaped character.

#include <string>
#include <string_view>

namespace platform {

inline constexpr char16_t kFileNameEscapeBase = 0xF700;

std::u16string FileNameToUtf16(std::string_view name);
void AppendFileNameAsUtf16(std::u16string& out, std::string_view name);

// Unpaired surrogates become U+FFFD, as in Utf16ToUtf8.
std::string Utf16ToFileName(std::u16string_view name);
void AppendUtf16AsFileName(std::string& out, std::u16string_view name);

// Whether the name reads as itself (UTF-8 without a backslash and without
// characters of the escape range).
bool IsPlainFileName(std::string_view name);

} // namespace platform
