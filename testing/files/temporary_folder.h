#pragma once

// A fresh folder per test, removed with everything in it, and whole-file
// reads and writes for setting it up and checking it.

#include <filesystem>
#include <string>

namespace tvn::testfiles {

class TemporaryFolder {
public:
    // Unique under the system's temporary folder ($TMPDIR), even for tests
    // running in parallel processes.
    TemporaryFolder();
    ~TemporaryFolder();
    TemporaryFolder(const TemporaryFolder&) = delete;
    TemporaryFolder& operator=(const TemporaryFolder&) = delete;

    const std::filesystem::path& path() const { return path_; }
    // A path inside the folder (the folder itself when below is empty) as
    // UTF-8 text and as wide text, for the functions that take those.
    std::string Narrow(const std::filesystem::path& below = {}) const;
    std::u16string Wide(const std::filesystem::path& below = {}) const;

    // Creates the file (and its folders) with the given content.
    std::filesystem::path Write(const std::filesystem::path& below,
                                const std::string& content) const;

private:
    std::filesystem::path path_;
};

// A folder for tests of code that never touches the system's folders (/tmp,
// /var/tmp, /run, /dev): `preferred` when it lies outside them (a build tree
// does), else a folder in the user's home. Created when missing.
std::filesystem::path FolderOutsideSystemFolders(const std::filesystem::path& preferred);

// Creates the file (and its folders) with the given content; throws when it
// cannot.
void WriteWholeFile(const std::filesystem::path& file, const std::string& content);
// The file's bytes; empty when it cannot be read.
std::string ReadWholeFile(const std::filesystem::path& file);
// Whether anything is at the path; a link counts even when it leads nowhere,
// so a test can tell that a link itself was removed.
bool EntryExists(const std::filesystem::path& path);

} // namespace tvn::testfiles
