#pragma once

#include "platform/registry/registry_fixture.h"
#include "testing/files/temporary_folder.h"

#include <filesystem>
#include <string_view>

namespace platform {

// An empty registry backed by a file in a fresh temporary folder, for one test.
// The destructor resets the registry, returns it to its default file and
// removes the folder.
class ScopedTestRegistry {
public:
    ScopedTestRegistry();
    // Seeded with export text; a seed that is not fully understood throws.
    explicit ScopedTestRegistry(std::string_view exportText);
    ~ScopedTestRegistry();
    ScopedTestRegistry(const ScopedTestRegistry&) = delete;
    ScopedTestRegistry& operator=(const ScopedTestRegistry&) = delete;

    const std::filesystem::path& Folder() const { return folder_.path(); }
    const std::filesystem::path& File() const { return file_; }

private:
    const tvn::testfiles::TemporaryFolder folder_;
    const std::filesystem::path file_ = folder_.path() / "registry.reg";
};

} // namespace platform
