#pragma once

#include "kessaro_adapter/dao/disk_file_dao.h"

namespace tvn::diskfiledao {

// The DAO of a backup destination: the PC's paths re-rooted below one base folder
// (C:/Users/x is stored at <base>/C/Users/x), with the ids of the PC items they copy.
class DeviceFileDao : public DiskFileDao {
public:
    // The verification flag makes the encryption decorator check its copies.
    DeviceFileDao(const std::u16string& basePath, const std::u16string& daoId,
                  std::shared_ptr<options::SyncRule> syncRule, bool verification,
                  std::shared_ptr<dao::ICypher> cypher);
    // The same over a given driver (a driver made to fail, in tests).
    DeviceFileDao(const std::u16string& basePath, const std::u16string& daoId,
                  std::shared_ptr<options::SyncRule> syncRule,
                  std::shared_ptr<drivers::IFileDriver> driver);

    std::string getIdFromPath(const std::u16string& path) override;
    // What the base folder holds, then the top folders made for targets not there yet.
    IdList loadRootChildIds(const std::shared_ptr<dao::Root>& root) override;
    // Walks objects whether or not the sync rule includes them.
    dao::DaoIterator createIterator(dao::BusinessObjectList objects) override;
    // Refuses (invalid_argument) a path that would lead outside the base.
    Path toStoragePath(const Path& path) override;
    Path toRelativePath(const Path& path) override;

private:
    IdList listBaseFolder(const std::shared_ptr<dao::Root>& root);
    IdList createTargetFolders();
};

} // namespace tvn::diskfiledao
