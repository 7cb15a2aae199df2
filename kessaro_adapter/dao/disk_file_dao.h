#pragma once

#include "kessaro_adapter/dao/abstract_file_dao.h"

namespace tvn::dao {
class ICypher;
}

namespace tvn::drivers {
class IFileDriver;
}

namespace tvn::diskfiledao {

// The file DAO of a file system, through the disk driver. Storage paths and the paths
// relative to the base are one.
class DiskFileDao : public filedao::AbstractFileDao {
public:
    // A cypher makes stored files go through the encryption decorator.
    DiskFileDao(const std::u16string& basePath, const std::u16string& daoId,
                std::shared_ptr<options::SyncRule> syncRule, bool targetRooted, bool md5,
                bool decoratorDigest, std::shared_ptr<dao::ICypher> cypher);
    // The same over a given driver (a disk driver made to fail, in tests).
    DiskFileDao(const std::u16string& basePath, const std::u16string& daoId,
                std::shared_ptr<options::SyncRule> syncRule, bool targetRooted,
                std::shared_ptr<drivers::IFileDriver> driver);

    // A folder that exists but cannot be listed is an error, not a missing item.
    bool exists(const Path& path) override;
    dao::DaoIterator createIterator(dao::BusinessObjectList objects) override;
    Path toStoragePath(const Path& path) override { return path; }
    Path toRelativePath(const Path& path) override { return path; }
    virtual bool isEncrypted() const { return cypher != nullptr; }
    virtual std::shared_ptr<dao::ICypher> getCypher() const { return cypher; }

private:
    std::shared_ptr<dao::ICypher> cypher;
};

// An empty store: the plain-copy side of a backup.
class NullFileDao : public DiskFileDao {
public:
    NullFileDao(const std::u16string& basePath, const std::u16string& daoId,
                std::shared_ptr<options::SyncRule> syncRule);
    std::shared_ptr<options::SyncRule> getSyncRule() override { return nullptr; }
    dao::BusinessObject findById(const std::string&) override { return nullptr; }
    dao::BusinessObject findCounterpart(const dao::BusinessObject&) override { return nullptr; }
    dao::BusinessObject getParent(const std::string&) override { return nullptr; }
    dao::BusinessObject createItem(const dao::BusinessObject&,
                                   const std::shared_ptr<dao::Conveyor>&) override {
        return nullptr;
    }
    dao::DaoIterator begin() override { return end(); }
    IdList loadChildIds(const std::string&) override { return {}; }
    std::optional<dao::BusinessObjectList> loadChildObjects(const std::string&) override {
        return dao::BusinessObjectList();
    }
    dao::BusinessObjectList getChildren(const std::string&) override { return {}; }
    std::string getParentId(const std::string&) override { return {}; }
    void toXml(const std::string&, TiXmlElement&) override {}
    void deleteItem(const dao::BusinessObject&) override {}
    void loadItem(dao::IBusinessObject*) override {}
    void updateItem(const dao::BusinessObject&, const dao::BusinessObject&,
                    const std::shared_ptr<dao::Conveyor>&) override {}
    void relocateItem(const dao::BusinessObject&, const dao::BusinessObject&,
                      const dao::BusinessObject&) override {}
    void setExcludedPaths(const std::vector<std::u16string>&) override {}
    bool exists(const Path&) override { return false; }
    dao::DaoIterator createIterator(dao::BusinessObjectList objects) override;
};

// The PC's files that a sync rule selects, by absolute path.
class HostFileDao : public DiskFileDao {
public:
    HostFileDao(const std::u16string& daoId, std::shared_ptr<options::SyncRule> syncRule, bool md5,
                bool decoratorDigest);
    HostFileDao(const std::u16string& daoId, std::shared_ptr<options::SyncRule> syncRule,
                std::shared_ptr<drivers::IFileDriver> driver);
    bool takesListedStatuses() const override { return true; }
    bool takesSpecialEntries() const override { return true; }
    // Final: a listing makes ids as this makes them (idsArePathIds).
    std::string getIdFromPath(const std::u16string& path) final;
    bool idsArePathIds() const override { return true; }
};

// The user's special folders (as mount points keyed " mydocuments", ...) and the PC's
// drives, for browsing.
class LocalHostFileDao : public DiskFileDao {
public:
    explicit LocalHostFileDao(const std::u16string& daoId);
    dao::DaoIterator begin() override;
    IdList loadRootChildIds(const std::shared_ptr<dao::Root>& root) override;
    dao::DaoIterator createIterator(dao::BusinessObjectList objects) override;
};

} // namespace tvn::diskfiledao
