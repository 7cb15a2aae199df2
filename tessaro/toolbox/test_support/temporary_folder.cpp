/*
 * Gives a test a private folder and temporary environment changes, both undone by destructors.
 * TemporaryFolder creates a unique folder, writes files below it and removes the tree;
 * ScopedEnvironment records each old value before changing it and plays the record backwards.
 */
#include "tessaro/toolbox/test_support/temporary_folder.h"

#include "platform/text/encoding.h"

#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace fs = std::filesystem;

namespace {

// Gives the owner back every folder so that the tree can be removed after a
// test that locked parts of it.
void UnlockTree(const fs::path& root) {
    std::error_code error;
    fs::permissions(root, fs::perms::owner_all, fs::perm_options::add, error);
    for (fs::recursive_directory_iterator entry(root, error), end; !error && entry != end;
         entry.increment(error)) {
        // A folder is unlocked before increment steps into it, which a locked one would refuse.
        // Links are skipped because permissions would follow them out of the tree.
        if (entry->is_directory(error) && !entry->is_symlink(error))
            fs::permissions(entry->path(), fs::perms::owner_all, fs::perm_options::add, error);
    }
}

} // namespace

TemporaryFolder::TemporaryFolder() {
    // mkdtemp overwrites the six X characters in place, so it needs a writable string.
    std::string pattern = (fs::temp_directory_path() / "tessaro-test-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr)
        throw std::runtime_error("cannot create a temporary folder");
    path_ = pattern;
}

TemporaryFolder::~TemporaryFolder() {
    UnlockTree(path_);
    std::error_code ignored;
    fs::remove_all(path_, ignored);
}

// An empty below gets the bare folder; joining it would add a trailing slash.
std::u16string TemporaryFolder::Wide(const fs::path& below) const {
    return platform::Utf8ToUtf16((below.empty() ? path_ : path_ / below).string());
}

fs::path TemporaryFolder::Write(const fs::path& below, const std::string& content) const {
    const fs::path file = path_ / below;
    fs::create_directories(file.parent_path());
    std::ofstream out(file, std::ios::binary);
    out << content;
    if (!out.flush())
        throw std::runtime_error("cannot write " + file.string());
    return file;
}

std::string ReadWholeFile(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
}

ScopedEnvironment::~ScopedEnvironment() {
    // Newest first, so a variable set twice ends at its oldest value: changed from unset to a and
    // then b, it goes back to a, then to unset.
    for (auto saved = saved_.rbegin(); saved != saved_.rend(); ++saved) {
        if (saved->second)
            ::setenv(saved->first.c_str(), saved->second->c_str(), 1);
        else
            ::unsetenv(saved->first.c_str());
    }
}

void ScopedEnvironment::Set(const std::string& name, const std::optional<std::string>& value) {
    const char* old = std::getenv(name.c_str());
    saved_.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
    if (value)
        ::setenv(name.c_str(), value->c_str(), 1);
    else
        ::unsetenv(name.c_str());
}
