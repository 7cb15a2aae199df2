#include "testing/files/source_path.h"

#include <stdlib.h>

#include <stdexcept>

namespace tvn::testfiles {

std::filesystem::path SourcePath(const std::filesystem::path& relative) {
    const char* root = ::getenv("TESSARO_SOURCE_DIR");
    if (root == nullptr || *root == '\0')
        throw std::runtime_error("TESSARO_SOURCE_DIR is not set; it names the repository root "
                                 "(ctest sets it)");
    return std::filesystem::path(root) / relative;
}

} // namespace tvn::testfiles
