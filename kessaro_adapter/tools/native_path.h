#pragma once

#include <string>

// The edge between engine paths (letter roots, "/" separators, UTF-16) and Linux paths.
namespace tvn::tools {

// "E:/dir/f" -> the mount point of E: joined with "dir/f"; "\" become "/". A path that
// is already a Linux path ("/usr/x") or relative stays as it is. Names go through the
// platform's reversible names both ways (platform/text/file_names.h).
std::string toNativePath(const std::u16string& enginePath);

// The reverse: a Linux path as the engine writes it ("/home/bob" -> "C:/home/bob").
std::u16string toEnginePath(const std::string& nativePath);

} // namespace tvn::tools
