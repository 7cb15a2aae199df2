#pragma once

#include <cstdint>
#include <exception>

#include "kessaro_adapter/dao/device_file_dao.h"

namespace tvn::diskfiledao {

// The backup destination that keeps earlier versions of its files. Before a backed-up
// file is overwritten, the version being replaced is copied to
// <revisions area>/<folder>/<name>.~tvnBackupRevisions/<name>.<YYYYMMDDTHHMMSS>, where the
// revisions area mirrors the base folder; at most maxRevisions versions are kept per file.
// Files are VirtualFile objects whose revisions are rebuilt from that area on every load.
class VersionnedDeviceFileDao : public DeviceFileDao {
public:
    // A maximum of 0 turns versioning off: no revision is made, none is pruned.
    VersionnedDeviceFileDao(const std::u16string& basePath, const std::u16string& revisionsPath,
                            const std::u16string& daoId,
                            std::shared_ptr<options::SyncRule> syncRule, bool verification,
                            std::shared_ptr<dao::ICypher> cypher, std::uint32_t maxRevisions);
    // The same over a given driver (a driver made to fail, in tests).
    VersionnedDeviceFileDao(const std::u16string& basePath, const std::u16string& revisionsPath,
                            const std::u16string& daoId,
                            std::shared_ptr<options::SyncRule> syncRule,
                            std::shared_ptr<drivers::IFileDriver> driver,
                            std::uint32_t maxRevisions);

    dao::DaoIterator begin() override;
    void deleteItem(const dao::BusinessObject& item) override;
    void loadItem(dao::IBusinessObject* item) override;
    // A backed-up file's status comes from its folder's listing; its revisions are still
    // found when it is loaded.
    bool takesListedStatuses() const override { return true; }
    void takeListedStatus(filedao::File& file, const drivers::FileStatus& status) override;
    // Copies the version being replaced into the revisions area first; the target is
    // not touched unless that copy is complete.
    void updateItem(const dao::BusinessObject& source, const dao::BusinessObject& target,
                    const std::shared_ptr<dao::Conveyor>& conveyor) override;
    // A revision's own file (its uri is its owner's).
    std::u16string getLocalPath(const dao::BusinessObject& item) override;
    dao::BusinessObject newFileBo(const Path& path, const dao::BusinessObject& parent) override;
    // Every file this DAO registers is a VirtualFile.
    std::shared_ptr<filedao::File> makeFile(Path path, std::string id) override;
    dao::BusinessObject createFileFrom(const std::shared_ptr<filedao::File>& source,
                                       const std::shared_ptr<dao::Conveyor>& conveyor) override;
    // Moves a file with its revisions.
    void relocateFile(const dao::BusinessObject& parent, const std::shared_ptr<filedao::File>& file,
                      const dao::BusinessObject& model) override;
    // Adds the ids of the revisions, newest first.
    void fileToXml(const std::shared_ptr<filedao::File>& file, TiXmlElement& element) override;
    // Walks folders and files without entering a revisions folder.
    dao::DaoIterator createIterator(dao::BusinessObjectList objects) override;
    bool acceptFolder(const Path& path) override;
    bool acceptFile(const Path& path) override;
    bool acceptListedChild(const Path& path) override;

    // Rebuilds the file's revision list from the revisions area and reloads its attributes.
    virtual void updateBoFromItem(filedao::VirtualFile& file);
    // The base path at the head of the path replaced by the revisions path.
    virtual Path toRevisionsPath(const Path& path);
    // Deletes the oldest revisions beyond maxRevisions.
    virtual void pruneRevisions(filedao::VirtualFile& file);
    // Deletes the file and its revisions.
    virtual void deleteVersionedFile(const std::shared_ptr<filedao::VirtualFile>& file);

    std::uint32_t getMaxRevisions();
    void setMaxRevisions(std::uint32_t count);
    const Path& getRevisionsPath() const { return revisionsPath; }

    // The fixed suffix of a revisions folder's name.
    static const std::u16string kRevisionsSuffix;
    // The version id ("20090305T140702") of a revision file's leaf name, empty when the
    // name is not one of a revision.
    static std::string versionIdOf(const std::u16string& leafName);

protected:
    // Where the revisions of the file stored at the path are kept.
    Path revisionsFolderOf(const Path& storagePath);

private:
    // The status its listing read when it was not taken yet, else one read now.
    void loadStatus(filedao::File& file);
    // The revision made of the target's current version; empty when there is no file.
    Path makeRevisionOf(filedao::VirtualFile& target);
    // The first name of the version in the folder that no file holds yet.
    Path unusedRevisionPath(const Path& folder, const std::u16string& name,
                            std::string versionId);
    // The greatest version id among the folder's revisions (empty without one), and
    // that revision's path.
    std::string newestVersionIn(const Path& folder, const Path& target, Path* newest);
    void refuseOutsideRevisionsArea(const Path& revision);
    void refuseLinkInStore(const Path& target);
    bool holdsSameContent(const Path& revision, const Path& target,
                          const drivers::FileAttributes& before);
    void reloadAfterUpdate(const std::shared_ptr<filedao::VirtualFile>& target);
    // The first failure, after every revision was tried.
    std::exception_ptr moveRevisions(const filedao::VirtualFile::Revisions& revisions,
                                     const Path& destination, const std::u16string& name);

    // False when the folder that would hold the stored file's revisions folder is missing,
    // which the last such answer remembers: most backed-up files have no revisions, and a
    // folder's files are loaded in a row.
    bool mayHoldRevisionsFolder(const Path& storagePath);

    std::uint32_t maxRevisions = 0;
    Path revisionsPath;
    // The store's folder whose place in the revisions area was last found missing;
    // forgotten when revisions are made and when a run begins.
    Path folderWithoutRevisions;
};

namespace detail {

// Hands out folders and virtual files in ascending id order; revisions folders, revisions
// and plain files are never visited.
class VersionnedDeviceFileDaoIterator : public filedao::AbstractFileDaoIterator {
public:
    VersionnedDeviceFileDaoIterator(filedao::AbstractFileDao& dao,
                                    const dao::BusinessObjectList& objects);
    IDaoIterator& next() override;
};

} // namespace detail

} // namespace tvn::diskfiledao
