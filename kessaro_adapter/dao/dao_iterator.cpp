#include "kessaro_adapter/dao/dao_iterator.h"

#include <typeinfo>

#include "kessaro_adapter/dao/abstract_file_dao.h"
#include "kessaro_adapter/options/sync_rule.h"
#include "kessaro_adapter/tools/string_conversion.h"

namespace tvn::filedao {

AbstractFileDaoIterator::AbstractFileDaoIterator(AbstractFileDao& dao,
                                                 const dao::BusinessObjectList& objects,
                                                 bool filtered)
    : dao(dao), filtered(filtered) {
    readTargets();
    for (dao::BusinessObject object : objects) {
        if (const auto mountPoint = std::dynamic_pointer_cast<dao::MountPoint>(object)) {
            object = dao.getLazyBo(mountPoint->getTargetId());
            if (!object)
                continue;
        }
        if (accepts(object))
            pending.emplace(object->getId(), object);
    }
    takeSmallestPending();
}

void AbstractFileDaoIterator::readTargets() {
    if (!filtered)
        return;
    const auto rule = dao.getSyncRule();
    targets = rule ? rule->getTargets() : nullptr;
}

bool AbstractFileDaoIterator::accepts(const dao::BusinessObject& object) {
    if (!filtered)
        return true;
    if (!targets)
        return false;
    // A plain file's uri is its path: the two conversions are spared for every file.
    if (typeid(*object) == typeid(File)) {
        const std::u16string& path = static_cast<const File&>(*object).getPath();
        if (tools::isValidUtf16(path))
            return targets->isIncluded(path);
    }
    return targets->isIncluded(tools::fromUtf8(object->getUri()));
}

void AbstractFileDaoIterator::addPending(const dao::BusinessObject& object) {
    const std::string_view id = object->getId();
    // Fits right before the place after the child before it: no search.
    const bool fits = (insertAt == pending.end() || id < insertAt->first) &&
                      (insertAt == pending.begin() || std::prev(insertAt)->first < id);
    const auto at = fits ? pending.emplace_hint(insertAt, id, object)
                         : pending.emplace(id, object).first;
    insertAt = std::next(at);
}

void AbstractFileDaoIterator::takeSmallestPending() {
    currentObject = nullptr;
    currentChildren.clear();
    while (!pending.empty()) {
        const std::string& id = pending.begin()->second->getId();
        dao::BusinessObject object = dao.findById(id);
        if (!object) {
            pending.erase(pending.begin());
            continue;
        }
        // Listing a folder before handing it out shows an unreadable one as the error
        // item it is; the listing is cached, so next() does not list it again.
        if (objectAs<Folder>(object.get()) != nullptr && !dao.isInterrupted()) {
            currentChildren = dao.getChildren(id);
            object = dao.findById(id);
        }
        currentObject = object;
        return;
    }
}

dao::BusinessObjectList AbstractFileDaoIterator::takeCurrentChildren() {
    dao::BusinessObjectList children = objectAs<Folder>(currentObject.get()) != nullptr
                                           ? std::move(currentChildren)
                                           : dao.getChildren(currentObject->getId());
    // The current item is the smallest pending one, unless the walk was changed meanwhile.
    const std::string& id = currentObject->getId();
    if (!pending.empty() && pending.begin()->first == id)
        pending.erase(pending.begin());
    else
        pending.erase(id);
    insertAt = pending.begin();
    return children;
}

dao::IDaoIterator& AbstractFileDaoIterator::next() {
    if (!currentObject)
        return *this;
    const dao::BusinessObjectList children = takeCurrentChildren();
    readTargets();
    for (const auto& child : children) {
        if (dao.isInterrupted())
            break;
        if (accepts(child))
            addPending(child);
    }
    takeSmallestPending();
    return *this;
}

} // namespace tvn::filedao
