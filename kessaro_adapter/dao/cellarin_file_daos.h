#pragma once

#include "kessaro_adapter/dao/versioned_device_file_dao.h"

// The DAOs of a protected vault: its store on the device, and the host folders whose
// files are dropped into it.
namespace tvn::diskfiledao {

// The vault's store. Ids are the paths below the base, upper-cased ("DOCS/A.TXT/"), so
// they stay the same whatever drive or machine the device is mounted on; the top level is
// what the vault holds, and every loaded file gets its MD5 digest.
class CellarinDeviceFileDao : public VersionnedDeviceFileDao {
public:
    CellarinDeviceFileDao(const std::u16string& snapshotPath, const std::u16string& revisionsPath,
                          const std::u16string& daoId, std::shared_ptr<options::SyncRule> syncRule,
                          bool verification, std::shared_ptr<dao::ICypher> cypher,
                          std::uint32_t revisionsToKeep);
    // The same over a given driver (a driver made to fail, in tests).
    CellarinDeviceFileDao(const std::u16string& snapshotPath, const std::u16string& revisionsPath,
                          const std::u16string& daoId, std::shared_ptr<options::SyncRule> syncRule,
                          std::shared_ptr<drivers::IFileDriver> driver,
                          std::uint32_t revisionsToKeep);

    // What the vault stores, whatever the sync rule's targets are.
    dao::DaoIterator begin() override;
    // Computes and records the digest of a file that has none.
    void loadItem(dao::IBusinessObject* item) override;
    // Throws std::invalid_argument for a path outside the base: its id would be made of
    // the wrong bytes.
    std::string getIdFromPath(const std::u16string& path) override;
    std::string getParentIdOf(const std::string& id) const override;
    // Only what the base folder holds: no folder is made for the rule's targets.
    IdList loadRootChildIds(const std::shared_ptr<dao::Root>& root) override;
    // A vault keeps no revisions area: its paths stay below the base.
    Path toRevisionsPath(const Path& path) override;

private:
    void recordDigest(filedao::File& file);
};

// A host folder seen through ids that begin with a prefix instead of the folder's path
// ("C:/Drop/x.doc" is "INBOX/X.DOC/").
class CellarinHostFileDao : public DiskFileDao {
public:
    CellarinHostFileDao(const std::u16string& rootPath, const std::u16string& daoId,
                        const std::string& idPrefix, std::shared_ptr<options::SyncRule> syncRule,
                        bool targetRooted, std::shared_ptr<dao::ICypher> cypher);

    dao::DaoIterator begin() override;
    // Throws std::invalid_argument for a path outside the root.
    std::string getIdFromPath(const std::u16string& path) override;

private:
    void registerRootFolder(const std::u16string& rootPath);

    std::string idPrefix;
    // Length in UTF-8 bytes of the root path with its trailing "/".
    std::uint32_t rootLength = 0;
    std::u16string rootWithSlash;
};

} // namespace tvn::diskfiledao
