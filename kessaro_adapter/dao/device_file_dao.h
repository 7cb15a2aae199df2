#pragma once

#include <optional>

#include "kessaro_adapter/dao/disk_file_dao.h"

namespace tvn::diskfiledao {

// The text of the path below the base ("" for the base itself), when the path is the base
// or lies below it: the base must end at an element boundary, with the same case (a
// sibling "E:/B2" and another folder "E:/b" are not below "E:/B").
std::optional<std::u16string> pathBelow(const std::u16string& path, const std::u16string& base);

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

protected:
    // What the base folder holds, in the order it is listed.
    IdList listBaseFolder(const std::shared_ptr<dao::Root>& root);

private:
    IdList createTargetFolders();
};

} // namespace tvn::diskfiledao
