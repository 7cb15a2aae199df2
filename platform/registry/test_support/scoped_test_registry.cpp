/*
 * Switches the registry to a file for the object's lifetime, optionally seeded from export text.
 */
#include "platform/registry/test_support/scoped_test_registry.h"

#include <stdexcept>

namespace platform {

ScopedTestRegistry::ScopedTestRegistry() {
    UseRegistryFile(file_);
}

ScopedTestRegistry::ScopedTestRegistry(std::string_view exportText) : ScopedTestRegistry() {
    // The delegated constructor has already finished, so throwing here still runs the destructor.
    if (!SeedRegistry(exportText))
        throw std::invalid_argument("registry seed text not understood");
}

ScopedTestRegistry::~ScopedTestRegistry() {
    UseRegistryFile({});
}

} // namespace platform
