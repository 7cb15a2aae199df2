#pragma once

// Small readers for the kernel's attribute files and the udev database,
// shared by the files of this folder only.

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace platform::drives_detail {

// The file's bytes; none when it cannot be read.
std::optional<std::string> ReadFileBytes(const std::filesystem::path& file);

// An attribute's text without its line end; none when the file is missing.
std::optional<std::string> ReadAttribute(const std::filesystem::path& file);

// The text without blanks at either end.
std::string TrimBlanks(std::string_view text);

// The "E:KEY=value" properties of one udev database entry ("b8:17").
std::map<std::string, std::string> ReadUdevProperties(const std::filesystem::path& entry);

// Shortest names first, so that "sdz" comes before "sdaa" as the kernel counts.
bool KernelNameLess(const std::string& first, const std::string& second);

// 32-bit FNV-1a; a stable stand-in for the ids Windows generates.
unsigned StableHash(std::string_view text);

} // namespace platform::drives_detail
