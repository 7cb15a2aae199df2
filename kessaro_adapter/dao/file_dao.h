#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "kessaro_adapter/dao/business_objects.h"
#include "kessaro_adapter/dao/dao_iterator.h"
#include "kessaro_adapter/dao/file_operator.h"

class TiXmlElement;

namespace tvn::options {
class SyncRule;
}

namespace tvn::dao {

using DaoId = std::u16string;

// Throws std::invalid_argument when the text holds a colon: full ids split at the first.
DaoId makeDaoId(const std::u16string& text);

class IDao {
public:
    using IdList = std::vector<std::string>;
    virtual ~IDao() = default;
    virtual std::shared_ptr<options::SyncRule> getSyncRule() = 0;
    virtual DaoIterator begin() = 0;
    virtual DaoIterator end() = 0;
    virtual std::string getFullId(const std::string& id) = 0;
    virtual void toXml(const std::string& id, TiXmlElement& element) = 0;
    virtual const DaoId& getDaoId() const = 0;
    virtual BusinessObject createItem(const BusinessObject& item,
                                      const std::shared_ptr<dao::Conveyor>& conveyor) = 0;
    virtual void renameItem(const BusinessObject& item, const std::u16string& name) = 0;
    virtual void deleteItem(const BusinessObject& item) = 0;
    virtual BusinessObject findById(const std::string& id) = 0;
    virtual void loadItem(IBusinessObject* item) = 0;
    virtual void updateItem(const BusinessObject& source, const BusinessObject& target,
                            const std::shared_ptr<dao::Conveyor>& conveyor) = 0;
    virtual BusinessObject findCounterpart(const BusinessObject& item) = 0;
    virtual IdList loadChildIds(const std::string& id) = 0;
    virtual void moveItem(const BusinessObject& newParent, const BusinessObject& item) = 0;
    virtual void relocateItem(const BusinessObject& parent, const BusinessObject& item,
                              const BusinessObject& model) = 0;
    virtual BusinessObject copyItem(const BusinessObject& item, const BusinessObject& parent,
                                    const std::shared_ptr<dao::Conveyor>& conveyor) = 0;
    virtual BusinessObject getParent(const std::string& id) = 0;
    virtual std::string getParentId(const std::string& id) = 0;
    virtual BusinessObjectList getChildren(const std::string& id) = 0;
    virtual std::shared_ptr<IOperator> getOperator() = 0;
    virtual std::u16string getLocalPath(const BusinessObject& item) = 0;
    virtual void interrupt() = 0;
    virtual bool isInterrupted() = 0;
    virtual void interruptDriver() = 0;
};

} // namespace tvn::dao

namespace tvn::filedao {

class IFileDao : public dao::IDao {
public:
    virtual void setExcludedPaths(const std::vector<std::u16string>& paths) = 0;
    virtual const std::u16string& getBasePath() const = 0;
    virtual void setOperator(const std::shared_ptr<dao::IOperator>& fileOperator) = 0;
    virtual std::string getIdFromPath(const std::u16string& path) = 0;
    virtual dao::BusinessObject newFileBo(const std::u16string& path,
                                          const dao::BusinessObject& parent) = 0;
    virtual dao::BusinessObject newFolderBo(const std::u16string& path,
                                            const dao::BusinessObject& parent) = 0;
    virtual void updateItemPath(const dao::BusinessObject& item, const std::u16string& path) = 0;
    virtual std::u16string computeLocalPath(const dao::BusinessObject& item) = 0;
    // The creation time of a file whose loading left it unread, as the operator tells it
    // now (0 when it cannot tell).
    virtual std::int64_t readCreationTime(const std::u16string& path);
    // The children loadChildIds would list, as the objects themselves, so that no id is
    // copied for each; nothing when this DAO lists them by id only. A DAO that lists its
    // children otherwise than its base does overrides both.
    virtual std::optional<dao::BusinessObjectList> loadChildObjects(const std::string&) {
        return std::nullopt;
    }
    // For a walk whose files are all compared: from now on each listing reads its files'
    // sizes and times as it lists them, so comparing one asks the disk nothing more. Any
    // other walk reads no status it is not asked for.
    virtual void readStatusesWithListings() {}
};

// The id of an engine path: UTF-8, ASCII letters upper-cased, a trailing "/"; "" for "".
std::string idFromTranslatedPath(const std::u16string& path);
// "C:/USERS/ANN/" -> "C:/USERS/"; "C:/" -> "".
std::string parentIdOf(const std::string& id);

} // namespace tvn::filedao
