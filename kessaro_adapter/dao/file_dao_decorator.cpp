/*
 * Forwards file DAO calls to one wrapped DAO, fixed at construction. Each override passes its
 * arguments on unchanged and returns the answer as it comes; nothing is cached, converted or
 * caught, so failures of the wrapped DAO reach the caller. A subclass replaces the operations it
 * wants to change and inherits the forwards for the others. The wrapped DAO does not know the
 * wrapper: a call it makes on itself runs its own version, not a subclass's replacement.
 */
#include "kessaro_adapter/dao/file_dao_decorator.h"

#include <stdexcept>

namespace tvn::filedao {

AbstractFileDaoDecorator::AbstractFileDaoDecorator(std::shared_ptr<IFileDao> decorated)
    : decorated(std::move(decorated)) {
    // The test must read the member. The parameter of the same name has just been moved from and
    // is empty by now, so testing it would refuse every DAO. Checking once here lets the forwards
    // below dereference without a test.
    if (!this->decorated)
        throw std::invalid_argument("AbstractFileDaoDecorator: no DAO");
}

std::shared_ptr<options::SyncRule> AbstractFileDaoDecorator::getSyncRule() {
    return decorated->getSyncRule();
}

// Both begin and end come from the wrapped DAO, so the two iterators belong together. A subclass
// that replaces one has to replace the other as well.
dao::DaoIterator AbstractFileDaoDecorator::begin() {
    return decorated->begin();
}

dao::DaoIterator AbstractFileDaoDecorator::end() {
    return decorated->end();
}

std::string AbstractFileDaoDecorator::getFullId(const std::string& id) {
    return decorated->getFullId(id);
}

void AbstractFileDaoDecorator::toXml(const std::string& id, TiXmlElement& element) {
    decorated->toXml(id, element);
}

// The reference points to whatever the wrapped DAO returned, with no copy made here, so it must
// not be used after that DAO has dropped the id.
const dao::DaoId& AbstractFileDaoDecorator::getDaoId() const {
    return decorated->getDaoId();
}

dao::BusinessObject
AbstractFileDaoDecorator::createItem(const dao::BusinessObject& item,
                                     const std::shared_ptr<dao::Conveyor>& conveyor) {
    return decorated->createItem(item, conveyor);
}

void AbstractFileDaoDecorator::renameItem(const dao::BusinessObject& item,
                                          const std::u16string& name) {
    decorated->renameItem(item, name);
}

void AbstractFileDaoDecorator::deleteItem(const dao::BusinessObject& item) {
    decorated->deleteItem(item);
}

dao::BusinessObject AbstractFileDaoDecorator::findById(const std::string& id) {
    return decorated->findById(id);
}

// The pointer goes on untested and is not kept, so a null reaches the wrapped DAO as null.
void AbstractFileDaoDecorator::loadItem(dao::IBusinessObject* item) {
    decorated->loadItem(item);
}

void AbstractFileDaoDecorator::updateItem(const dao::BusinessObject& source,
                                          const dao::BusinessObject& target,
                                          const std::shared_ptr<dao::Conveyor>& conveyor) {
    decorated->updateItem(source, target, conveyor);
}

dao::BusinessObject AbstractFileDaoDecorator::findCounterpart(const dao::BusinessObject& item) {
    return decorated->findCounterpart(item);
}

IFileDao::IdList AbstractFileDaoDecorator::loadChildIds(const std::string& id) {
    return decorated->loadChildIds(id);
}

std::optional<dao::BusinessObjectList>
AbstractFileDaoDecorator::loadChildObjects(const std::string& id) {
    // An empty optional and an optional holding an empty list stay two different answers, so
    // callers must test for a value before reading the list.
    return decorated->loadChildObjects(id);
}

// The parent comes first here and in relocateItem, but second in copyItem. All of them are
// BusinessObject, so swapped arguments still compile.
void AbstractFileDaoDecorator::moveItem(const dao::BusinessObject& newParent,
                                        const dao::BusinessObject& item) {
    decorated->moveItem(newParent, item);
}

void AbstractFileDaoDecorator::relocateItem(const dao::BusinessObject& parent,
                                            const dao::BusinessObject& item,
                                            const dao::BusinessObject& model) {
    decorated->relocateItem(parent, item, model);
}

dao::BusinessObject
AbstractFileDaoDecorator::copyItem(const dao::BusinessObject& item,
                                   const dao::BusinessObject& parent,
                                   const std::shared_ptr<dao::Conveyor>& conveyor) {
    return decorated->copyItem(item, parent, conveyor);
}

dao::BusinessObject AbstractFileDaoDecorator::getParent(const std::string& id) {
    return decorated->getParent(id);
}

std::string AbstractFileDaoDecorator::getParentId(const std::string& id) {
    return decorated->getParentId(id);
}

dao::BusinessObjectList AbstractFileDaoDecorator::getChildren(const std::string& id) {
    return decorated->getChildren(id);
}

std::shared_ptr<dao::IOperator> AbstractFileDaoDecorator::getOperator() {
    return decorated->getOperator();
}

std::u16string AbstractFileDaoDecorator::getLocalPath(const dao::BusinessObject& item) {
    return decorated->getLocalPath(item);
}

void AbstractFileDaoDecorator::interrupt() {
    decorated->interrupt();
}

// No stop flag is kept here: the answer is the wrapped DAO's, so it is the same whether asked
// through the wrapper or directly.
bool AbstractFileDaoDecorator::isInterrupted() {
    return decorated->isInterrupted();
}

void AbstractFileDaoDecorator::interruptDriver() {
    decorated->interruptDriver();
}

void AbstractFileDaoDecorator::setExcludedPaths(const std::vector<std::u16string>& paths) {
    decorated->setExcludedPaths(paths);
}

const std::u16string& AbstractFileDaoDecorator::getBasePath() const {
    return decorated->getBasePath();
}

// The operator is handed down and not remembered; getOperator asks the wrapped DAO again.
void AbstractFileDaoDecorator::setOperator(const std::shared_ptr<dao::IOperator>& fileOperator) {
    decorated->setOperator(fileOperator);
}

std::string AbstractFileDaoDecorator::getIdFromPath(const std::u16string& path) {
    return decorated->getIdFromPath(path);
}

dao::BusinessObject AbstractFileDaoDecorator::newFileBo(const std::u16string& path,
                                                        const dao::BusinessObject& parent) {
    return decorated->newFileBo(path, parent);
}

dao::BusinessObject AbstractFileDaoDecorator::newFolderBo(const std::u16string& path,
                                                          const dao::BusinessObject& parent) {
    return decorated->newFolderBo(path, parent);
}

void AbstractFileDaoDecorator::updateItemPath(const dao::BusinessObject& item,
                                              const std::u16string& path) {
    decorated->updateItemPath(item, path);
}

// Forwarded separately from getLocalPath, so a subclass that changes how paths are formed has to
// consider both.
std::u16string AbstractFileDaoDecorator::computeLocalPath(const dao::BusinessObject& item) {
    return decorated->computeLocalPath(item);
}

} // namespace tvn::filedao
