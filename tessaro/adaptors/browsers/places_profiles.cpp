/*
 * Picks the Firefox profile folder out of the text of a profile list. The text is cut into
 * sections in file order, then searched twice: first for an installation's default, then among the
 * profiles themselves. Whichever path wins is joined to the Firefox folder or taken as it stands.
 * DefaultProfileFolder touches no file, so its caller supplies the text and must cope with a
 * folder that is not on disk.
 */
#include "tessaro/adaptors/browsers/places_profiles.h"

#include "platform/places/places.h"

#include <map>
#include <sstream>
#include <vector>

namespace tvnDB {
namespace {

// Sections that share a name stay separate entries; a key repeated within one section keeps its
// last value.
struct IniSection {
    std::string name;
    std::map<std::string, std::string> values;
};

// The carriage return counts as a blank because getline strips only the line feed from Windows
// line ends.
std::string TrimBlanks(const std::string& text) {
    const auto first = text.find_first_not_of(" \t\r\n");
    if (first == std::string::npos)
        return {};
    const auto last = text.find_last_not_of(" \t\r\n");
    return text.substr(first, last - first + 1);
}

std::vector<IniSection> ReadIni(const std::string& text) {
    std::vector<IniSection> sections;
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        line = TrimBlanks(line);
        if (line.empty() || line[0] == ';' || line[0] == '#')
            continue;
        if (line.front() == '[' && line.back() == ']') {
            sections.push_back({line.substr(1, line.size() - 2), {}});
            continue;
        }
        // The first equals sign splits the line, so "a=b=c" gives key "a" the value "b=c". Keys
        // ahead of the first header have no section to go to and are dropped.
        const auto equals = line.find('=');
        if (equals == std::string::npos || sections.empty())
            continue;
        sections.back().values[TrimBlanks(line.substr(0, equals))] =
            TrimBlanks(line.substr(equals + 1));
    }
    return sections;
}

std::string ValueOf(const IniSection& section, const std::string& key) {
    const auto found = section.values.find(key);
    return found == section.values.end() ? std::string() : found->second;
}

// A profile section without a Path could not be turned into a folder, so it does not count as a
// profile.
bool IsProfile(const IniSection& section) {
    return section.name.starts_with("Profile") && !ValueOf(section, "Path").empty();
}

std::filesystem::path ProfilePath(const std::string& path, bool relative,
                                  const std::filesystem::path& firefoxFolder) {
    if (relative)
        return firefoxFolder / path;
    return std::filesystem::path(path);
}

// An installation's default names a profile by the Path of its section; the
// section says whether that path is relative.
std::filesystem::path InstallDefault(const std::string& path,
                                     const std::vector<IniSection>& sections,
                                     const std::filesystem::path& firefoxFolder) {
    for (const IniSection& section : sections) {
        if (IsProfile(section) && ValueOf(section, "Path") == path)
            return ProfilePath(path, ValueOf(section, "IsRelative") == "1", firefoxFolder);
    }
    // No profile section has this path, so its own form decides whether it goes below the Firefox
    // folder.
    return ProfilePath(path, !std::filesystem::path(path).is_absolute(), firefoxFolder);
}

} // namespace

std::filesystem::path FirefoxFolder() {
    return platform::KnownPlacePath(platform::KnownPlace::Home) / ".mozilla" / "firefox";
}

std::optional<std::filesystem::path> DefaultProfileFolder(const std::string& profilesIni,
                                                          const std::filesystem::path& firefoxFolder) {
    const std::vector<IniSection> sections = ReadIni(profilesIni);
    for (const IniSection& section : sections) {
        const std::string path = ValueOf(section, "Default");
        if (section.name.starts_with("Install") && !path.empty())
            return InstallDefault(path, sections, firefoxFolder);
    }
    // Points into sections, which must not change from here on. Each profile replaces the one
    // before it until a marked one ends the loop, so without a mark the last profile stays chosen.
    const IniSection* chosen = nullptr;
    for (const IniSection& section : sections) {
        if (!IsProfile(section))
            continue;
        if (ValueOf(section, "Default") == "1") {
            chosen = &section;
            break;
        }
        chosen = &section;
    }
    if (chosen == nullptr)
        return std::nullopt;
    return ProfilePath(ValueOf(*chosen, "Path"), ValueOf(*chosen, "IsRelative") == "1",
                       firefoxFolder);
}

} // namespace tvnDB
