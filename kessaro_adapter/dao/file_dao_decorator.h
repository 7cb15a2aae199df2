/*
 * Declares a wrapper that is itself an IFileDao, so it can stand wherever a file DAO is expected
 * and wrappers can be stacked. It shares ownership of the DAO behind it, which therefore lives at
 * least as long as the wrapper. Subclasses override single operations and reach the original
 * behaviour either through the inherited method or through getDecoratedDao.
 */
#pragma once

#include "kessaro_adapter/dao/file_dao.h"

namespace tvn::filedao {

// Hands every DAO operation to the decorated DAO; subclasses change a few.
class AbstractFileDaoDecorator : public IFileDao {
public:
    // Throws std::invalid_argument on a null pointer. Being explicit, it keeps a plain DAO pointer
    // from turning into a wrapper unnoticed.
    explicit AbstractFileDaoDecorator(std::shared_ptr<IFileDao> decorated);

    // IDao
    std::shared_ptr<options::SyncRule> getSyncRule() override;
    dao::DaoIterator begin() override;
    dao::DaoIterator end() override;
    std::string getFullId(const std::string& id) override;
    void toXml(const std::string& id, TiXmlElement& element) override;
    const dao::DaoId& getDaoId() const override;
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
    // Changes the state of the wrapped DAO, so other holders of that same DAO are affected too.
    void interrupt() override;
    bool isInterrupted() override;
    void interruptDriver() override;

    // IFileDao
    void setExcludedPaths(const std::vector<std::u16string>& paths) override;
    // Returns a reference obtained from the wrapped DAO; a subclass that reports another base
    // needs a string that outlives the call, such as a field.
    const std::u16string& getBasePath() const override;
    void setOperator(const std::shared_ptr<dao::IOperator>& fileOperator) override;
    std::string getIdFromPath(const std::u16string& path) override;
    dao::BusinessObject newFileBo(const std::u16string& path,
                                  const dao::BusinessObject& parent) override;
    dao::BusinessObject newFolderBo(const std::u16string& path,
                                    const dao::BusinessObject& parent) override;
    void updateItemPath(const dao::BusinessObject& item, const std::u16string& path) override;
    std::u16string computeLocalPath(const dao::BusinessObject& item) override;

    // The DAO behind this one (the device DAO behind a catalogue).
    std::shared_ptr<IFileDao> getDecoratedDao() const { return decorated; }

private:
    // Not null once the constructor has returned. It is private and has no setter, so subclasses
    // can read it through getDecoratedDao but cannot exchange it.
    std::shared_ptr<IFileDao> decorated;
};

} // namespace tvn::filedao
