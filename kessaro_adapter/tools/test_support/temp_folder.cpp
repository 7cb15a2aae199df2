/*
 * Gives tests a private folder and small file helpers. The constructor makes the folder and keeps
 * its name in root, at and wideAt build paths below it, and the destructor deletes the tree. The
 * helpers take full paths and are not tied to a TempFolder.
 */
#include "kessaro_adapter/tools/test_support/temp_folder.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include "kessaro_adapter/tools/string_conversion.h"

namespace tvn::tools::testing {

TempFolder::TempFolder() {
    const char* base = std::getenv("TMPDIR");
    std::string pattern =
        std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/engine-tools-XXXXXX";
    // mkdtemp overwrites the six X in place, so pattern holds the real folder name afterwards.
    if (::mkdtemp(pattern.data()) == nullptr)
        throw std::runtime_error("cannot make a temporary folder");
    root = pattern;
}

TempFolder::~TempFolder() {
    std::error_code ignored;
    // Read-only leftovers must not stop the clean-up.
    for (auto it = std::filesystem::recursive_directory_iterator(root, ignored);
         it != std::filesystem::recursive_directory_iterator(); it.increment(ignored)) {
        // An entry is opened up before the iterator steps into it. With nofollow a link's target,
        // perhaps outside root, keeps its permissions.
        std::filesystem::permissions(
            it->path(), std::filesystem::perms::owner_all,
            std::filesystem::perm_options::add | std::filesystem::perm_options::nofollow, ignored);
    }
    std::filesystem::remove_all(root, ignored);
}

std::u16string TempFolder::widePath() const {
    return fromUtf8(root);
}

std::string TempFolder::at(const std::string& relative) const {
    return root + "/" + relative;
}

std::u16string TempFolder::wideAt(const std::string& relative) const {
    return fromUtf8(at(relative));
}

void writeFile(const std::string& path, const std::string& content) {
    makeFolders(std::filesystem::path(path).parent_path().string());
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file << content;
    if (!file)
        throw std::runtime_error("cannot write " + path);
}

std::string readFile(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    // A file that cannot be opened reads as an empty string, the same as an empty file.
    return std::string((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
}

bool exists(const std::string& path) {
    struct stat status {};
    // lstat looks at the link itself, so a dangling link counts as existing.
    return ::lstat(path.c_str(), &status) == 0;
}

void makeFolders(const std::string& path) {
    std::filesystem::create_directories(path);
}

} // namespace tvn::tools::testing
