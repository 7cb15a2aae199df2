/*
 * Creates a unique folder for a test and removes it with its contents on destruction, and provides
 * the file helpers used to fill and inspect it. Writing reports failure by throwing, while reading
 * and cleaning up do not.
 */
#include "testing/files/temporary_folder.h"

#include <stdlib.h>

#include <fstream>
#include <sstream>
#include <stdexcept>

namespace fs = std::filesystem;

namespace tvn::testfiles {

namespace {

// Gives the owner back every folder so that the tree can be removed after a
// test that locked parts of it.
void UnlockTree(const fs::path& root) {
    std::error_code error;
    fs::permissions(root, fs::perms::owner_all, fs::perm_options::add, error);
    // A folder is unlocked before increment, which is the step that opens it to go down into it.
    for (fs::recursive_directory_iterator entry(root, error), end; !error && entry != end;
         entry.increment(error)) {
        // Links are left out because changing permissions follows them, perhaps to a folder
        // outside the tree.
        if (entry->is_directory(error) && !entry->is_symlink(error))
            fs::permissions(entry->path(), fs::perms::owner_all, fs::perm_options::add, error);
    }
}

} // namespace

TemporaryFolder::TemporaryFolder() {
    std::string pattern = (fs::temp_directory_path() / "tessaro-test-XXXXXX").string();
    // mkdtemp replaces the six X in place, so it needs the string's own writable buffer.
    if (::mkdtemp(pattern.data()) == nullptr)
        throw std::runtime_error("cannot create a temporary folder in " +
                                 fs::temp_directory_path().string());
    path_ = pattern;
}

TemporaryFolder::~TemporaryFolder() {
    UnlockTree(path_);
    std::error_code ignored;
    fs::remove_all(path_, ignored);
}

std::string TemporaryFolder::Narrow(const fs::path& below) const {
    // Joining an empty path would add a trailing slash.
    return (below.empty() ? path_ : path_ / below).string();
}

std::u16string TemporaryFolder::Wide(const fs::path& below) const {
    return (below.empty() ? path_ : path_ / below).u16string();
}

fs::path TemporaryFolder::Write(const fs::path& below, const std::string& content) const {
    // `below` has to be relative: joining an absolute path would replace path_.
    const fs::path file = path_ / below;
    WriteWholeFile(file, content);
    return file;
}

void WriteWholeFile(const fs::path& file, const std::string& content) {
    if (file.has_parent_path())
        fs::create_directories(file.parent_path());
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out << content;
    // Flushed first, so that a failure of the buffered write shows here; a failed open shows here
    // too.
    if (!out.flush())
        throw std::runtime_error("cannot write " + file.string());
}

std::string ReadWholeFile(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
}

bool EntryExists(const fs::path& path) {
    std::error_code error;
    return fs::exists(fs::symlink_status(path, error));
}

fs::path FolderOutsideSystemFolders(const fs::path& preferred) {
    // Links are resolved first, and the added slash makes "/tmp" itself match "/tmp/" while
    // "/tmpfoo" does not.
    const std::string place = fs::weakly_canonical(preferred).string() + "/";
    bool system = false;
    for (const char* folder : {"/tmp/", "/var/tmp/", "/run/", "/dev/"})
        system = system || place.starts_with(folder);
    fs::path chosen = preferred;
    if (system) {
        const char* home = std::getenv("HOME");
        chosen = fs::path(home != nullptr && *home != '\0' ? home : "/root") / "tessaro-test-work";
    }
    fs::create_directories(chosen);
    return chosen;
}

} // namespace tvn::testfiles
