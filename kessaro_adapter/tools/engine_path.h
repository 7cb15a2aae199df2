#pragma once

#include <string>

// Engine paths are wide text with "/" separators; a drive root carries its colon and
// slash ("E:/"). These helpers work on the text alone and never touch the disk.
namespace tvn::tools {

// The path with every "\" turned into "/".
std::u16string genericPath(std::u16string path);

// base + "/" + child, without doubling a separator; an empty side gives the other.
std::u16string joinPath(const std::u16string& base, const std::u16string& child);

// Everything before the last element ("C:/a/b" -> "C:/a", "C:/a" -> "C:/",
// "C:/" -> "", "a" -> ""). Trailing separators are ignored.
std::u16string parentPath(const std::u16string& path);

// The last element ("C:/a/b.txt" -> "b.txt"; "C:/" -> "").
std::u16string lastElement(const std::u16string& path);

// The drive part: "C:" for "C:/x" or "c:", empty for paths without a drive letter.
std::u16string driveName(const std::u16string& path);

// The drive root with its separator ("C:/" for "C:/dir/file", "/" for "/usr/x"),
// empty for a relative path.
std::u16string rootOf(const std::u16string& path);

// ASCII lower case, the folding the engine applies to drive names and keys.
std::u16string toLowerAscii(std::u16string text);

// Equal texts where "/" and "\" count as the same character.
bool sameText(const std::u16string& left, const std::u16string& right);

} // namespace tvn::tools
