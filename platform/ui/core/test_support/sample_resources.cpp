/*
 * Makes the resources folder of the source tree named by the environment the process-wide one, or
 * leaves the setting alone without that variable.
 */
#include "platform/ui/core/test_support/sample_resources.h"

#include "platform/ui/core/resources.h"

#include <cstdlib>
#include <filesystem>

namespace platform::testing {

bool UseRepositoryResources() {
    const char* source = std::getenv("TESSARO_SOURCE_DIR");
    if (source == nullptr)
        return false;
    SetResourceFolder(std::filesystem::path(source) / "resources");
    return true;
}

} // namespace platform::testing
