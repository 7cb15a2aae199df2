#pragma once

#include "kessaro_adapter/dao/device_file_dao.h"

#include <memory>
#include <string>

namespace tvn::ombrel {

class LunderFileDriver;

// The data-access object of the online storage ("OSRFS"): the backed-up local folders laid
// out below one remote root folder with the drive letter first (C:/Users/x lives at
// <root>/c/Users/x), each item with the id of the local item it copies.
class LunderFileDao : public diskfiledao::DeviceFileDao {
public:
    // The driver comes from the edition's settings: the storage partner key and the
    // service's address. Throws the storage driver's exceptions.
    LunderFileDao(const std::u16string& rootPath, const std::u16string& daoId,
                  std::shared_ptr<options::SyncRule> syncRule, const std::string& resourceName,
                  const std::string& accountId);
    // The same over a given driver.
    LunderFileDao(const std::u16string& rootPath, const std::u16string& daoId,
                  std::shared_ptr<options::SyncRule> syncRule,
                  std::shared_ptr<LunderFileDriver> driver);

    // The drive letter becomes a lower-case folder name: "C:/Docs" -> "<root>/c/Docs".
    Path toStoragePath(const Path& path) override;
    // A resource that holds no remote root folder yet gets it first: a new account
    // is empty, not unreadable.
    IdList loadRootChildIds(const std::shared_ptr<dao::Root>& root) override;
};

} // namespace tvn::ombrel
