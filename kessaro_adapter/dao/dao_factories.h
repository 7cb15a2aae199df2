#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "kessaro_adapter/dao/file_dao.h"

namespace tvn::options {
class Options;
}
namespace tvn::dao {
class ICypher;
}
namespace tvn::diskfiledao {
class SQLFileDriver;
}

namespace tvn::app {

class PasswordManager;

// Builds the three DAOs of a backup: "HPFS" the PC side, "DPFS" the plain copy and "SPFS"
// the versioned store, in that order. With a password manager the store's content is
// ciphered under the profile's content key and catalogued in the profile folder.
class IDaoFactory {
public:
    using DaoList = std::vector<std::shared_ptr<filedao::IFileDao>>;
    // Opens the catalogue driver of a protected store (catalogue file, store root, cypher).
    using CatalogueOpener = std::function<std::shared_ptr<diskfiledao::SQLFileDriver>(
        const std::u16string&, const std::u16string&, const std::shared_ptr<dao::ICypher>&)>;
    // The default opener: a new driver, so a new connection, on every call.
    static std::shared_ptr<diskfiledao::SQLFileDriver>
    openNewCatalogue(const std::u16string& catalogPath, const std::u16string& rootPath,
                     const std::shared_ptr<dao::ICypher>& cypher);

    explicit IDaoFactory(CatalogueOpener opener = openNewCatalogue) : opener(std::move(opener)) {}
    virtual ~IDaoFactory() = default;
    // Failures of the DAOs, the catalogue and the cypher (a content key shorter than 16
    // bytes) reach the caller; no partial list is returned.
    virtual DaoList create(const options::Options& options, const std::u16string& backupPath,
                           const std::u16string& snapshotPath, const std::u16string& revisionsPath,
                           const std::vector<std::u16string>& excludedPaths,
                           const std::u16string& profileFolder,
                           const std::shared_ptr<PasswordManager>& passwordManager,
                           bool fileVerification, std::u16string profileName) = 0;

protected:
    CatalogueOpener opener;
};

// Ordinary editions: the PC's files, an empty plain copy, the versioned device store.
class BackupDaoFactory : public IDaoFactory {
public:
    using IDaoFactory::IDaoFactory;
    DaoList create(const options::Options& options, const std::u16string& backupPath,
                   const std::u16string& snapshotPath, const std::u16string& revisionsPath,
                   const std::vector<std::u16string>& excludedPaths,
                   const std::u16string& profileFolder,
                   const std::shared_ptr<PasswordManager>& passwordManager, bool fileVerification,
                   std::u16string profileName) override;
};

// Protected-vault editions: the vault's store with a folder of the profile's name in it;
// both other sides are empty.
class CellarinDaoFactory : public IDaoFactory {
public:
    using IDaoFactory::IDaoFactory;
    DaoList create(const options::Options& options, const std::u16string& backupPath,
                   const std::u16string& snapshotPath, const std::u16string& revisionsPath,
                   const std::vector<std::u16string>& excludedPaths,
                   const std::u16string& profileFolder,
                   const std::shared_ptr<PasswordManager>& passwordManager, bool fileVerification,
                   std::u16string profileName) override;
};

} // namespace tvn::app
