#pragma once

#include <memory>
#include <string>
#include <vector>

#include "kessaro_adapter/dao/file_dao.h"

namespace tvn::options {
class Options;
}

namespace tvn::app {

class PasswordManager;

// Builds the three DAOs of a backup: "HPFS" the PC side, "DPFS" the plain copy and "SPFS"
// the versioned store, in that order. With a password manager the store's content is
// ciphered under the profile's content key and catalogued in the profile folder.
class IDaoFactory {
public:
    using DaoList = std::vector<std::shared_ptr<filedao::IFileDao>>;
    virtual ~IDaoFactory() = default;
    // Failures of the DAOs, the catalogue and the cypher (a content key shorter than 16
    // bytes) reach the caller; no partial list is returned.
    virtual DaoList create(const options::Options& options, const std::u16string& backupPath,
                           const std::u16string& snapshotPath, const std::u16string& revisionsPath,
                           const std::vector<std::u16string>& excludedPaths,
                           const std::u16string& profileFolder,
                           const std::shared_ptr<PasswordManager>& passwordManager,
                           bool fileVerification, std::u16string profileName) = 0;
};

// Ordinary editions: the PC's files, an empty plain copy, the versioned device store.
class BackupDaoFactory : public IDaoFactory {
public:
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
    DaoList create(const options::Options& options, const std::u16string& backupPath,
                   const std::u16string& snapshotPath, const std::u16string& revisionsPath,
                   const std::vector<std::u16string>& excludedPaths,
                   const std::u16string& profileFolder,
                   const std::shared_ptr<PasswordManager>& passwordManager, bool fileVerification,
                   std::u16string profileName) override;
};

} // namespace tvn::app
