/*
 * Builds a real folder tree under a fake machine's mount point and walks DAOs over it, so that
 * tests can compare the ids found with the files they made. Paths given to the tree are relative
 * to that mount point, while the failing driver is told native ones, which native() supplies.
 */
#include "kessaro_adapter/dao/test_support/disk_tree.h"

#include <cerrno>
#include <fstream>

#include "kessaro_adapter/tools/file_system_tools.h"
#include "kessaro_adapter/tools/targetable_path_manager.h"

namespace tvn::dao::testing {

std::optional<std::vector<platform::NamedEntry>>
FailingDiskFileDriver::listFolder(const std::string& nativeFolder) {
    // The folder must be spelled exactly as it was given to failListing(): the texts are compared,
    // not the places they name.
    if (failing.count(nativeFolder) != 0) {
        errno = EACCES;
        return std::nullopt;
    }
    return DiskFileDriver::listFolder(nativeFolder);
}

DiskTree::DiskTree() {
    machine.mountStandardDrives();
    tools::TargetablePathManager::release();
    rootPath = machine.mountPoint("media/BACKUP");
    std::filesystem::create_directories(rootPath);
}

DiskTree::~DiskTree() { tools::TargetablePathManager::release(); }

// A relative path that starts with a slash would replace the root instead of being joined to it.
std::string DiskTree::native(const std::string& relative) const {
    return (rootPath / relative).string();
}

void DiskTree::file(const std::string& relative, const std::string& content) {
    const std::filesystem::path path = rootPath / relative;
    std::filesystem::create_directories(path.parent_path());
    // The stream is a temporary, closed at the end of this statement, so the content is written
    // before the caller goes on. An existing file is replaced.
    std::ofstream(path, std::ios::binary) << content;
}

void DiskTree::folder(const std::string& relative) {
    std::filesystem::create_directories(rootPath / relative);
}

std::shared_ptr<options::SyncRule> DiskTree::rule(const std::vector<std::u16string>& includes,
                                                  const std::vector<std::u16string>& excludes) {
    auto rule = std::make_shared<options::SyncRule>(
        options::SyncRule::FILE, std::make_shared<options::EmptyTargetfactory>(), nullptr,
        options::SyncRule::LOCAL);
    for (const auto& path : includes)
        rule->getTargets()->addInclude(path);
    for (const auto& path : excludes)
        rule->getTargets()->addExclude(path);
    return rule;
}

std::vector<std::string> DiskTree::walk(IDao& dao) {
    std::vector<std::string> ids;
    for (DaoIterator at = dao.begin(), end = dao.end(); at != end; ++at)
        ids.push_back((*at)->getId());
    return ids;
}

} // namespace tvn::dao::testing
