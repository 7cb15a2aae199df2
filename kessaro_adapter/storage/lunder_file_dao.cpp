/*
 * Lays the local drives out below one remote folder and leaves the tree logic to DeviceFileDao.
 * The constructors hand that base class a storage driver, and the two overrides change only the
 * spelling of the drive letter and the treatment of a root folder that does not exist yet.
 */
#include "kessaro_adapter/storage/lunder_file_dao.h"

#include "kessaro_adapter/dao/file_operator.h"
#include "kessaro_adapter/storage/lunder_file_driver.h"
#include "kessaro_adapter/storage/partner_keys.h"

namespace tvn::ombrel {

LunderFileDao::LunderFileDao(const std::u16string& rootPath, const std::u16string& daoId,
                             std::shared_ptr<options::SyncRule> syncRule,
                             const std::string& resourceName, const std::string& accountId)
    : LunderFileDao(rootPath, daoId, std::move(syncRule),
                    std::make_shared<LunderFileDriver>(accountId, getStoragePartnerKey(),
                                                       getStorageWebUrl(), getStorageEndpointUrl(),
                                                       resourceName)) {}

LunderFileDao::LunderFileDao(const std::u16string& rootPath, const std::u16string& daoId,
                             std::shared_ptr<options::SyncRule> syncRule,
                             std::shared_ptr<LunderFileDriver> driver)
    : DeviceFileDao(rootPath, daoId, std::move(syncRule), std::move(driver)) {}

LunderFileDao::Path LunderFileDao::toStoragePath(const Path& path) {
    Path storage = DeviceFileDao::toStoragePath(path);
    // Skips the base path and its slash: with the base "backup", 6 characters long, the letter of
    // "backup/C/Docs" is at index 7.
    const std::size_t letter = getBasePath().size() + 1;
    const bool driveForm = path.size() >= 2 && path[1] == u':';
    if (driveForm && letter < storage.size() && storage[letter] >= u'A' && storage[letter] <= u'Z')
        storage[letter] = static_cast<char16_t>(storage[letter] - u'A' + u'a');
    return storage;
}

LunderFileDao::IdList LunderFileDao::loadRootChildIds(const std::shared_ptr<dao::Root>& root) {
    // Held over both the check and the creation, so no other holder of this lock comes between
    // them.
    std::lock_guard guard(getLock());
    if (!fileOperator()->isFolder(getBasePath()))
        fileOperator()->createFolder(u"", getBasePath());
    return DeviceFileDao::loadRootChildIds(root);
}

} // namespace tvn::ombrel
