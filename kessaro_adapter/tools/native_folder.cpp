/*
 * Reduces the platform's sorted folder entries to their names, moved out rather than copied; a
 * failed listing returns at once, before anything can change errno.
 */
#include "kessaro_adapter/tools/native_folder.h"

#include "platform/files/folder_listing.h"

namespace tvn::tools {

std::optional<std::vector<std::string>> listNativeFolder(const std::string& nativeFolder) {
    auto entries = platform::ListFolderSorted(nativeFolder);
    if (!entries)
        return std::nullopt;
    std::vector<std::string> names;
    names.reserve(entries->size());
    for (platform::NamedEntry& entry : *entries)
        names.push_back(std::move(entry.name));
    return names;
}

} // namespace tvn::tools
