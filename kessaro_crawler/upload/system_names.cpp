/*
 * Answers two independent questions about the machine, each with an empty text on failure.
 */
#include "kessaro_crawler/upload/system_names.h"

#include "platform/places/places.h"
#include "platform/win32/system_info.h"

#include <cstdlib>
#include <filesystem>

namespace tvn::crawler {

std::u16string GetInternetCacheFolder() {
    const char* cache = std::getenv("XDG_CACHE_HOME");
    std::filesystem::path folder;
    // A relative or empty variable is ignored in favour of the home folder.
    if (cache && *cache == '/')
        folder = cache;
    else
        folder = platform::KnownPlacePath(platform::KnownPlace::Home) / ".cache";
    if (!folder.is_absolute())
        return {};
    return platform::ToWindowsPath(folder);
}

std::u16string GetComputerNameText() {
    char16_t buffer[MAX_COMPUTERNAME_LENGTH + 1] = {};
    // Goes in as the capacity with terminator and comes back as the length without it.
    DWORD size = MAX_COMPUTERNAME_LENGTH + 1;
    if (!GetComputerNameW(buffer, &size))
        return {};
    return std::u16string(buffer, size);
}

} // namespace tvn::crawler
