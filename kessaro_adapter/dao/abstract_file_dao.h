#pragma once

#include <atomic>
#include <mutex>

#include "kessaro_adapter/dao/bo_repository.h"
#include "kessaro_adapter/dao/file_dao.h"

namespace tvn::filedao {

// The one implementation of the file DAO over any storage: ids from paths, the object
// repository, listings shaped by the sync rule and the excluded paths, the XML
// description of items. Concrete DAOs supply the storage hooks.
class AbstractFileDao : public IFileDao {
public:
    using Path = std::u16string;
    using IdList = dao::IDao::IdList;

    AbstractFileDao(const std::u16string& basePath, const std::u16string& daoId,
                    std::shared_ptr<options::SyncRule> syncRule, bool targetRooted,
                    std::shared_ptr<dao::IOperator> fileOperator);
    ~AbstractFileDao() override;

    // IDao
    std::shared_ptr<options::SyncRule> getSyncRule() override;
    // IFileDao
    void readStatusesWithListings() override;
    // Starts a run: a stop request of an earlier run is forgotten here, and only here.
    dao::DaoIterator begin() override;
    dao::DaoIterator end() override;
    std::string getFullId(const std::string& id) override;
    void toXml(const std::string& id, TiXmlElement& element) override;
    const dao::DaoId& getDaoId() const override { return daoId; }
    dao::BusinessObject createItem(const dao::BusinessObject& item,
                                   const std::shared_ptr<dao::Conveyor>& conveyor) override;
    void renameItem(const dao::BusinessObject& item, const std::u16string& name) override;
    void deleteItem(const dao::BusinessObject& item) override;
    dao::BusinessObject findById(const std::string& id) override;
    void loadItem(dao::IBusinessObject* item) override;
    void updateItem(const dao::BusinessObject& source, const dao::BusinessObject& target,
                    const std::shared_ptr<dao::Conveyor>& conveyor) override;
    dao::BusinessObject findCounterpart(const dao::BusinessObject& item) override;
    IdList loadChildIds(const std::string& id) override;
    // A folder's children; nothing for any other object, listed by id.
    std::optional<dao::BusinessObjectList> loadChildObjects(const std::string& id) override;
    void moveItem(const dao::BusinessObject& newParent, const dao::BusinessObject& item) override;
    void relocateItem(const dao::BusinessObject& parent, const dao::BusinessObject& item,
                      const dao::BusinessObject& model) override;
    dao::BusinessObject copyItem(const dao::BusinessObject& item, const dao::BusinessObject& parent,
                                 const std::shared_ptr<dao::Conveyor>& conveyor) override;
    dao::BusinessObject getParent(const std::string& id) override;
    std::string getParentId(const std::string& id) override;
    dao::BusinessObjectList getChildren(const std::string& id) override;
    std::shared_ptr<dao::IOperator> getOperator() override;
    std::u16string getLocalPath(const dao::BusinessObject& item) override;
    void interrupt() override;
    bool isInterrupted() override;
    void interruptDriver() override;

    // IFileDao
    void setExcludedPaths(const std::vector<std::u16string>& paths) override;
    const std::u16string& getBasePath() const override { return basePath; }
    void setOperator(const std::shared_ptr<dao::IOperator>& fileOperator) override;
    std::string getIdFromPath(const std::u16string& path) override;
    dao::BusinessObject newFileBo(const Path& path, const dao::BusinessObject& parent) override;
    dao::BusinessObject newFolderBo(const Path& path, const dao::BusinessObject& parent) override;
    void updateItemPath(const dao::BusinessObject& item, const std::u16string& path) override;
    std::u16string computeLocalPath(const dao::BusinessObject& item) override;

    // Hooks and steps.
    virtual dao::BusinessObject createFileFrom(const std::shared_ptr<File>& source,
                                               const std::shared_ptr<dao::Conveyor>& conveyor);
    virtual dao::BusinessObject createFolderFrom(const std::shared_ptr<Folder>& source);
    virtual void loadFile(File* file);
    // Gives the file the status a load of it reads.
    static void takeStatus(File& file, const drivers::FileStatus& status);
    // Whether a listed file is loaded from the status its listing read (the driver's
    // listedStatus), for a DAO whose files load as loadFile loads them and nothing more.
    virtual bool takesListedStatuses() const { return false; }
    // Whether the links, pipes, sockets and devices of a folder become items of their own
    // (SpecialFile), to be reported as left out; a DAO that takes none passes them over.
    virtual bool takesSpecialEntries() const { return false; }
    // Loads a new listed file from the status its listing read.
    virtual void takeListedStatus(File& file, const drivers::FileStatus& status);
    virtual void loadFolder(Folder* folder);
    virtual void deleteFile(const std::shared_ptr<File>& file);
    virtual void deleteFolder(const std::shared_ptr<Folder>& folder);
    virtual void moveFolderTo(const dao::BusinessObject& newParent,
                              const std::shared_ptr<Folder>& folder, const Path& destination);
    virtual void moveFileTo(const dao::BusinessObject& newParent, const std::shared_ptr<File>& file,
                            const Path& destination);
    virtual void relocateFolder(const dao::BusinessObject& parent,
                                const std::shared_ptr<Folder>& folder,
                                const dao::BusinessObject& model);
    virtual void relocateFile(const dao::BusinessObject& parent, const std::shared_ptr<File>& file,
                              const dao::BusinessObject& model);
    // Not overridable: the walk answers a plain file without asking (nothing) and takes a
    // folder's children from listFolderChildren, so an override would be bypassed.
    IdList loadFileChildIds(const std::shared_ptr<File>& file);
    IdList loadFolderChildIds(const std::shared_ptr<Folder>& folder);
    virtual IdList loadMountPointChildIds(const std::shared_ptr<dao::MountPoint>& mountPoint);
    virtual IdList loadRootChildIds(const std::shared_ptr<dao::Root>& root);
    virtual dao::BusinessObject getOrCreateMountPoint(const std::string& id,
                                                      const std::u16string& name, const Path& path,
                                                      const dao::BusinessObject& parent);
    virtual dao::BusinessObject getOrCreateFolder(const Path& path, const std::string& id,
                                                  const std::u16string& name,
                                                  const dao::BusinessObject& parent);
    virtual dao::BusinessObject getOrCreateFolder(const Path& path, const std::u16string& name,
                                                  const dao::BusinessObject& parent);
    // Taken by value: the path and id are moved into the new file. A listing makes its new
    // files through makeFile, without this look-up.
    virtual dao::BusinessObject getOrCreateFile(Path path, std::string id,
                                                const dao::BusinessObject& parent);
    // A new file object of the DAO's kind with the id given, not registered: a listing
    // registers the files it finds itself, having looked each id up once.
    virtual std::shared_ptr<File> makeFile(Path path, std::string id);
    virtual dao::BusinessObject getOrCreateBadFolder(const Path& path,
                                                     const dao::BusinessObject& parent);
    virtual void fileToXml(const std::shared_ptr<File>& file, TiXmlElement& element);
    virtual void folderToXml(const std::shared_ptr<Folder>& folder, TiXmlElement& element);
    virtual void mountPointToXml(const std::shared_ptr<dao::MountPoint>& mountPoint,
                                 TiXmlElement& element);
    virtual bool exists(const Path& path) = 0;
    virtual dao::DaoIterator createIterator(dao::BusinessObjectList objects) = 0;
    virtual dao::BusinessObject createFileAt(const Path& source, const Path& destination,
                                             const dao::BusinessObject& parent,
                                             const std::shared_ptr<dao::Conveyor>& conveyor);
    virtual dao::BusinessObject createFolderAt(const Path& source, const Path& destination,
                                               const dao::BusinessObject& parent);
    virtual void writeCommonXml(const dao::BusinessObject& item, TiXmlElement& element);
    virtual Path toStoragePath(const Path& relativePath) = 0;
    virtual Path toRelativePath(const Path& storagePath) = 0;
    virtual void unregisterItem(const dao::BusinessObject& item);
    virtual void loadSubtree(const dao::BusinessObject& item);
    virtual IdList ensureFolderChain(const std::string& id, const Path& path);
    virtual bool acceptFolder(const Path& path);
    virtual bool acceptFile(const Path& path);
    // Whether a child the storage just listed is one of the DAO's items; the listing
    // knows it exists, so only names the DAO keeps to itself are refused here.
    virtual bool acceptListedChild(const Path&) { return true; }
    virtual bool isTargetRooted() const { return targetRooted; }
    // Whether getIdFromPath is this class's own, final in the DAO that says so: a listing
    // then makes a child's id from its folder's and its name.
    virtual bool idsArePathIds() const { return false; }
    virtual std::string getParentIdOf(const std::string& id) const { return parentIdOf(id); }

    BORepository& getRepository() { return repository; }
    // getChildren() of an item the walk has taken; a plain file with nothing registered
    // below it has none, told without asking its listing.
    dao::BusinessObjectList getChildrenOfTaken(const dao::BusinessObject& item);
    std::shared_ptr<dao::AbstractLazyBusinessObject> getLazyBo(const std::string& id);
    dao::BusinessObject getOrLoadItem(const dao::BusinessObject& parent, const Path& path);
    static std::u16string folderDisplayName(const Path& path);

protected:
    std::shared_ptr<IFileOperator> fileOperator();
    std::recursive_mutex& getLock() { return lock; }
    // Registers the root; concrete DAOs call it from their constructor.
    void registerRoot();
    // The id of a new file at the destination. Names that differ only in case share an id:
    // where another spelling of its name holds it, the new file takes its folder's id and
    // its exact name, as a listing names a later spelling, so that both are kept. Refused
    // where the destination already answers to the name, as a file system that folds case
    // does: the copy would land on the other file's.
    std::string idForNewFileAt(const Path& destination, const dao::BusinessObject& parent);
    // What an id was registered with before an item was made at its path, to register it
    // again if making the item fails: the file or folder in its place is still there.
    struct Registration {
        std::string id;
        dao::BusinessObject object;
        dao::BusinessObject parent;
    };
    Registration registrationAt(const Path& path);
    Registration registrationOf(const std::string& id);
    // Whether `made` took the place of another object, now registered again.
    bool registerAgain(const Registration& before, const dao::BusinessObject& made);
    // Forgets the stop request of an earlier run; every begin starts with it.
    void startRun();
    std::vector<std::u16string> includedTargetPaths();
    // The registered objects of the targets' ids, each id once, in the targets' order.
    dao::DaoIterator createIteratorOverTargets(const std::vector<Path>& targets);

private:
    std::u16string displayNameOfRoot(const Path& path);
    dao::BusinessObject getOrLoadItem(const dao::BusinessObject& parent, const Path& path,
                                      const std::string& id);
    // The registered object of a listed child, else a new one; names that differ only in
    // case get ids of their own. A new file takes the path, once nothing but memory can fail.
    // `id` is getIdFromPath(path), `hash` its hashOf: made once, a file is looked up and then
    // registered.
    dao::BusinessObject getOrLoadListedItem(const dao::BusinessObject& parent, Path&& path,
                                            std::string&& id, std::size_t hash,
                                            IFileOperator& files);
    // Whether the object is no file or folder, or one at the path.
    static bool isObjectAt(const dao::BusinessObject& object, const Path& path);
    // Replaces a folder that could not be listed by the BadFolder it is.
    void markBadFolder(const std::shared_ptr<Folder>& folder);
    // Every child the folder lists, registered; none when it cannot be read.
    dao::BusinessObjectList listFolderChildren(const std::shared_ptr<Folder>& folder);

    std::recursive_mutex lock;
    std::u16string basePath;
    dao::DaoId daoId;
    std::shared_ptr<dao::IOperator> operator_;
    // Held, besides the lock, while operator_ is replaced: a stop reads it without the lock,
    // which a listing holds throughout.
    std::mutex operatorLock;
    std::shared_ptr<options::SyncRule> syncRule;
    BORepository repository;
    std::vector<std::u16string> excludedPaths;
    bool targetRooted;
    // Read for every listed item: no lock taken to read it.
    std::atomic<bool> interrupted = false;
    // Set for a run that compares every file walked (see readStatusesWithListings).
    std::atomic<bool> listedStatusesWanted = false;
};

} // namespace tvn::filedao
