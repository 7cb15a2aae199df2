#pragma once

// Firefox's profile list ("profiles.ini") read as the INI file it is: the
// profile an installation uses ([Install…] sections, "Default=<path>") comes
// first, then the profile marked "Default=1", then the last one listed.

#include <filesystem>
#include <optional>
#include <string>

namespace tvnDB {

// ~/.mozilla/firefox, the folder that holds profiles.ini.
std::filesystem::path FirefoxFolder();

// The folder of the profile to use, from the text of profiles.ini found in
// firefoxFolder; nothing when the list names no profile.
std::optional<std::filesystem::path> DefaultProfileFolder(const std::string& profilesIni,
                                                          const std::filesystem::path& firefoxFolder);

} // namespace tvnDB
