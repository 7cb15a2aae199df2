#pragma once

// A temporary folder mounted, as far as the program can tell, as drive D:
// (C: stays the root), so that shell dialogs can be driven over real folders.
// The drive table is put back to the system's when it goes.

#include "testing/files/temporary_folder.h"

#include <string>

namespace platform::testing {

class TemporaryDrive {
public:
    TemporaryDrive();
    ~TemporaryDrive();
    TemporaryDrive(const TemporaryDrive&) = delete;
    TemporaryDrive& operator=(const TemporaryDrive&) = delete;

    // The folder behind D:.
    const std::filesystem::path& Root() const { return root_; }
    // "D:\<below with backslashes>".
    std::u16string Path(const std::string& below = {}) const;
    void MakeFolder(const std::string& below) const;
    void MakeFile(const std::string& below, const std::string& content = "x") const;

private:
    tvn::testfiles::TemporaryFolder folder_;
    std::filesystem::path root_;
};

} // namespace platform::testing
