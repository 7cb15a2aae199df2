#pragma once

#include <string>
#include <string_view>

// The engine's "uri" form of local paths (the drive colon dropped: C:/dir -> C/dir) and
// small path and text tests built on it.
namespace tvn::tools {

// "C/dir" -> "C:/dir", "C" -> "C:"; anything whose second character is not "/" stays.
std::u16string uriToPath(std::u16string_view path);
// "C:/a/b" -> "C/a/b", "C:/" -> "C", "/Volumes/Disk/a" -> "Volumes/Disk/a"; goes through
// the edition's serial mapping (VolumeToSerialManager) first.
std::u16string pathToUri(const std::u16string& path);
std::string removeLeadingSlash(const std::string& text);
// Exact prefix, or failing that a prefix after lower-casing both; an empty prefix is true.
bool startsWithIgnoreCase(const std::u16string& path, const std::u16string& prefix);
// The part of path after the first occurrence of base at or after start, without one
// leading "/", as a local path (uriToPath); empty when base does not occur.
std::u16string getRelativePath(const std::u16string& path, const std::u16string& base,
                               size_t start = 0);
// base + "/" + pathToUri(localPath).
std::u16string makeChildUri(const std::u16string& baseUri, const std::u16string& localPath);
// Replaces each "<%>NAME<%>" by the variable's value, the last pair first. Values are
// expanded again, up to a bound, so a value that names itself cannot loop for ever.
std::u16string expandEnvironmentMarkers(const std::u16string& text);

} // namespace tvn::tools
