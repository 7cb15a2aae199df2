#include "kessaro_adapter/tools/native_folder.h"

#include <dirent.h>

#include <algorithm>

namespace tvn::tools {

std::optional<std::vector<std::string>> listNativeFolder(const std::string& nativeFolder) {
    DIR* directory = ::opendir(nativeFolder.c_str());
    if (directory == nullptr)
        return std::nullopt;
    std::vector<std::string> names;
    while (dirent* entry = ::readdir(directory)) {
        const std::string name = entry->d_name;
        if (name != "." && name != "..")
            names.push_back(name);
    }
    ::closedir(directory);
    std::sort(names.begin(), names.end());
    return names;
}

} // namespace tvn::tools
