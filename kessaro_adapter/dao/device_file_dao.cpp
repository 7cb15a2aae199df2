#include "kessaro_adapter/dao/device_file_dao.h"

#include <algorithm>
#include <sys/stat.h>

#include "kessaro_adapter/dao/dao_iterator.h"
#include "kessaro_adapter/dao/file_operator.h"
#include "kessaro_adapter/tools/engine_path.h"
#include "kessaro_adapter/tools/file_exception.h"
#include "kessaro_adapter/tools/native_path.h"
#include "kessaro_adapter/tools/path_utilities.h"

namespace tvn::diskfiledao {

namespace {

bool isRegularFileOnThisMachine(const std::u16string& path) {
    struct stat status {};
    return ::stat(tools::toNativePath(path).c_str(), &status) == 0 && S_ISREG(status.st_mode);
}

} // namespace

DeviceFileDao::DeviceFileDao(const std::u16string& basePath, const std::u16string& daoId,
                             std::shared_ptr<options::SyncRule> syncRule, bool verification,
                             std::shared_ptr<dao::ICypher> cypher)
    : DiskFileDao(basePath, daoId, std::move(syncRule), false, false, verification,
                  std::move(cypher)) {}

DeviceFileDao::DeviceFileDao(const std::u16string& basePath, const std::u16string& daoId,
                             std::shared_ptr<options::SyncRule> syncRule,
                             std::shared_ptr<drivers::IFileDriver> driver)
    : DiskFileDao(basePath, daoId, std::move(syncRule), false, std::move(driver)) {}

namespace {

// Where the part of `path` below `base` begins, when `path` is `base` or lies below it.
std::optional<std::size_t> startBelow(const std::u16string& path, const std::u16string& base) {
    if (base.empty() || !path.starts_with(base))
        return std::nullopt;
    if (path.size() == base.size() || base.back() == u'/')
        return base.size();
    if (path[base.size()] != u'/')
        return std::nullopt;
    return base.size() + 1;
}

} // namespace

std::optional<std::u16string> pathBelow(const std::u16string& path, const std::u16string& base) {
    if (const auto start = startBelow(path, base))
        return path.substr(*start);
    return std::nullopt;
}

// Only a path below the base is re-rooted: a sibling whose name merely begins like the
// base, or a path in other case, is another folder on this file system. Asked for every
// stored item, the part below the base is not copied first.
std::string DeviceFileDao::getIdFromPath(const std::u16string& path) {
    std::lock_guard guard(getLock());
    if (const auto start = startBelow(path, getBasePath()))
        return DiskFileDao::getIdFromPath(tools::uriToPath(std::u16string_view(path).substr(*start)));
    return DiskFileDao::getIdFromPath(path);
}

DiskFileDao::IdList DeviceFileDao::loadRootChildIds(const std::shared_ptr<dao::Root>& root) {
    std::lock_guard guard(getLock());
    IdList result = listBaseFolder(root);
    for (const std::string& id : createTargetFolders()) {
        if (getRepository().getParentId(id) != root->getId())
            continue;
        if (std::find(result.begin(), result.end(), id) == result.end())
            result.push_back(id);
    }
    return result;
}

// A failure to list the base folder reaches the caller: a destination that cannot be read
// is not an empty one, and a stop stays a stop.
DiskFileDao::IdList DeviceFileDao::listBaseFolder(const std::shared_ptr<dao::Root>& root) {
    const auto files = fileOperator();
    IdList ids;
    for (const Path& child : files->getChildren(getBasePath())) {
        try {
            const dao::BusinessObject item =
                files->isFolder(child) ? newFolderBo(child, root) : newFileBo(child, root);
            ids.push_back(item->getId());
        } catch (const std::exception& failure) {
            if (filedao::isStopFailure(failure))
                throw;
        }
    }
    return ids;
}

DiskFileDao::IdList DeviceFileDao::createTargetFolders() {
    const auto files = fileOperator();
    IdList kept;
    for (const Path& target : includedTargetPaths()) {
        try {
            Path storage = toStoragePath(target);
            if (isRegularFileOnThisMachine(target))
                storage = tools::parentPath(storage);
            const std::string id = getIdFromPath(storage);
            if (findById(id))
                continue;
            files->createFolder(u"", storage);
            for (const std::string& created : ensureFolderChain(id, storage))
                kept.push_back(created);
        } catch (const std::exception& failure) {
            if (filedao::isStopFailure(failure))
                throw;
        }
    }
    return kept;
}

dao::DaoIterator DeviceFileDao::createIterator(dao::BusinessObjectList objects) {
    return dao::DaoIterator(
        std::make_shared<filedao::AbstractFileDaoIterator>(*this, objects, false));
}

DiskFileDao::Path DeviceFileDao::toStoragePath(const Path& path) {
    filedao::refusePathLeavingBase(path);
    return tools::makeChildUri(getBasePath(), path);
}

DiskFileDao::Path DeviceFileDao::toRelativePath(const Path& path) {
    return tools::getRelativePath(path, getBasePath());
}

} // namespace tvn::diskfiledao
