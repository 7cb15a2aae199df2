#include "kessaro_adapter/dao/dao_iterator.h"

#include "kessaro_adapter/dao/abstract_file_dao.h"
#include "kessaro_adapter/options/sync_rule.h"
#include "kessaro_adapter/tools/string_conversion.h"

namespace tvn::filedao {

AbstractFileDaoIterator::AbstractFileDaoIterator(AbstractFileDao& dao,
                                                 const dao::BusinessObjectList& objects,
                                                 bool filtered)
    : dao(dao), filtered(filtered) {
    for (dao::BusinessObject object : objects) {
        if (const auto mountPoint = std::dynamic_pointer_cast<dao::MountPoint>(object)) {
            object = dao.getLazyBo(mountPoint->getTargetId());
            if (!object)
                continue;
        }
        if (accepts(object))
            pendingIds.insert(object->getId());
    }
    takeSmallestPending();
}

bool AbstractFileDaoIterator::accepts(const dao::BusinessObject& object) {
    if (!filtered)
        return true;
    const auto rule = dao.getSyncRule();
    return rule && rule->getTargets()->isIncluded(tools::fromUtf8(object->getUri()));
}

void AbstractFileDaoIterator::takeSmallestPending() {
    currentObject = nullptr;
    currentChildren.clear();
    while (!pendingIds.empty()) {
        const std::string id = *pendingIds.begin();
        dao::BusinessObject object = dao.findById(id);
        if (!object) {
            pendingIds.erase(pendingIds.begin());
            continue;
        }
        // Listing a folder before handing it out shows an unreadable one as the error
        // item it is; the listing is cached, so next() does not list it again.
        if (std::dynamic_pointer_cast<Folder>(object) && !dao.isInterrupted()) {
            currentChildren = dao.getChildren(id);
            object = dao.findById(id);
        }
        currentObject = object;
        return;
    }
}

dao::IDaoIterator& AbstractFileDaoIterator::next() {
    if (!currentObject)
        return *this;
    const std::string currentId = currentObject->getId();
    dao::BusinessObjectList children = std::dynamic_pointer_cast<Folder>(currentObject)
                                           ? currentChildren
                                           : dao.getChildren(currentId);
    pendingIds.erase(currentId);
    for (const auto& child : children) {
        if (dao.isInterrupted())
            break;
        if (accepts(child))
            pendingIds.insert(child->getId());
    }
    takeSmallestPending();
    return *this;
}

} // namespace tvn::filedao
