#pragma once

// Registry export text for seeding the test registry with mail-client keys.

#include <string>

namespace tvnSync {

inline const std::string kRegistryHeader = "Windows Registry Editor Version 5.00\r\n\r\n";

// One key with its value lines (each ended by "\r\n").
inline std::string RegistryKey(const std::string& path, const std::string& values) {
    return "[" + path + "]\r\n" + values + "\r\n";
}

} // namespace tvnSync
