/*
 * Builds the DAOs that work on a file system and wires each to its driver. The constructor that
 * takes flags has storageDriver make the driver, then delegates to the one that accepts a driver,
 * which installs the file operator and registers the root. The subclasses differ in the arguments
 * they pass on and in the methods they override.
 */
#include "kessaro_adapter/dao/disk_file_dao.h"

#include <stdexcept>

#include "kessaro_adapter/dao/disk_file_driver.h"
#include "kessaro_adapter/dao/encryption_decorator.h"
#include "kessaro_adapter/tools/string_conversion.h"

namespace tvn::diskfiledao {

namespace {

// The digest flag of the decorator counts only when there is a cypher; without one the bare disk
// driver is returned.
std::shared_ptr<drivers::IFileDriver> storageDriver(bool md5, bool decoratorDigest,
                                                    const std::shared_ptr<dao::ICypher>& cypher) {
    auto disk = std::make_shared<DiskFileDriver>(md5);
    if (!cypher)
        return disk;
    return std::make_shared<filedao::EncyptionDecorator>(std::move(disk), cypher, decoratorDigest);
}

} // namespace

DiskFileDao::DiskFileDao(const std::u16string& basePath, const std::u16string& daoId,
                         std::shared_ptr<options::SyncRule> syncRule, bool targetRooted, bool md5,
                         bool decoratorDigest, std::shared_ptr<dao::ICypher> cypher)
    : DiskFileDao(basePath, daoId, std::move(syncRule), targetRooted,
                  storageDriver(md5, decoratorDigest, cypher)) {
    // Moved only here, after the delegated constructor has finished, because storageDriver read
    // the parameter by reference. The constructor that takes a driver leaves the field null, so
    // isEncrypted() is false there even if the given driver encrypts.
    this->cypher = std::move(cypher);
}

DiskFileDao::DiskFileDao(const std::u16string& basePath, const std::u16string& daoId,
                         std::shared_ptr<options::SyncRule> syncRule, bool targetRooted,
                         std::shared_ptr<drivers::IFileDriver> driver)
    : AbstractFileDao(basePath, daoId, std::move(syncRule), targetRooted, nullptr) {
    setOperator(std::make_shared<filedao::FileOperator>(std::move(driver)));
    // Virtual calls made during this constructor stop at the overrides of DiskFileDao, since no
    // subclass part exists yet.
    registerRoot();
}

bool DiskFileDao::exists(const Path& path) { return fileOperator()->exists(path); }

dao::DaoIterator DiskFileDao::createIterator(dao::BusinessObjectList objects) {
    return dao::DaoIterator(
        std::make_shared<filedao::AbstractFileDaoIterator>(*this, objects, true));
}

// An ordinary disk driver and root are still set up here; the store looks empty because of the
// overrides in the header.
NullFileDao::NullFileDao(const std::u16string& basePath, const std::u16string& daoId,
                         std::shared_ptr<options::SyncRule> syncRule)
    : DiskFileDao(basePath, daoId, std::move(syncRule), false, false, false, nullptr) {}

dao::DaoIterator NullFileDao::createIterator(dao::BusinessObjectList) {
    return dao::DaoIterator(std::make_shared<detail::NullFileDaoIterator>());
}

HostFileDao::HostFileDao(const std::u16string& daoId, std::shared_ptr<options::SyncRule> syncRule,
                         bool md5, bool decoratorDigest)
    : DiskFileDao(u"", daoId, std::move(syncRule), true, md5, decoratorDigest, nullptr) {}

HostFileDao::HostFileDao(const std::u16string& daoId, std::shared_ptr<options::SyncRule> syncRule,
                         std::shared_ptr<drivers::IFileDriver> driver)
    : DiskFileDao(u"", daoId, std::move(syncRule), true, std::move(driver)) {}

std::string HostFileDao::getIdFromPath(const std::u16string& path) {
    return AbstractFileDao::getIdFromPath(path);
}

LocalHostFileDao::LocalHostFileDao(const std::u16string& daoId)
    : DiskFileDao(u"", daoId, nullptr, false, false, false, nullptr) {}

dao::DaoIterator LocalHostFileDao::begin() {
    std::lock_guard guard(getLock());
    const auto children = getChildren("");
    // Returning end() itself makes a loop from begin() to end() run zero times.
    if (children.empty())
        return end();
    return createIterator(children);
}

filedao::AbstractFileDao::IdList
LocalHostFileDao::loadRootChildIds(const std::shared_ptr<dao::Root>& root) {
    std::lock_guard guard(getLock());
    IdList ids;
    // User folders come first and drives after them, and the ids keep that order. A user folder is
    // looked up by its label with the path passed beside it, a drive by its path.
    for (const auto& folder : tools::FileSystemTools::getUserFolders()) {
        ids.push_back(getOrCreateMountPoint(tools::toUtf8(folder.label), folder.displayName,
                                            folder.path, root)
                          ->getId());
    }
    for (const auto& drive : tools::FileSystemTools::getLogicalDrives())
        ids.push_back(getOrCreateFolder(drive.path, drive.name, root)->getId());
    return ids;
}

dao::DaoIterator LocalHostFileDao::createIterator(dao::BusinessObjectList objects) {
    return dao::DaoIterator(
        std::make_shared<filedao::AbstractFileDaoIterator>(*this, objects, false));
}

} // namespace tvn::diskfiledao
