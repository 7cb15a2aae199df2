#pragma once

#include <optional>
#include <string>
#include <vector>

namespace tvn::tools {

// The names in a Linux folder without "." and "..", in byte order so that every walk of
// the same folder goes the same way. Nothing when the folder cannot be opened; errno then
// tells why.
std::optional<std::vector<std::string>> listNativeFolder(const std::string& nativeFolder);

} // namespace tvn::tools
