#include "kessaro_adapter/dao/dao_iterator.h"

#include <algorithm>
#include <iterator>
#include <typeinfo>
#include <utility>

#include "kessaro_adapter/dao/abstract_file_dao.h"
#include "kessaro_adapter/options/sync_rule.h"
#include "kessaro_adapter/tools/string_conversion.h"

namespace tvn::filedao {

AbstractFileDaoIterator::AbstractFileDaoIterator(AbstractFileDao& dao,
                                                 const dao::BusinessObjectList& objects,
                                                 bool filtered)
    : dao(dao), filtered(filtered), registeredMark(dao.getRepository().changeMark()) {
    readTargets();
    for (dao::BusinessObject object : objects) {
        if (const auto mountPoint = std::dynamic_pointer_cast<dao::MountPoint>(object)) {
            object = dao.getLazyBo(mountPoint->getTargetId());
            if (!object)
                continue;
        }
        if (accepts(object))
            insertPending(object);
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
    const auto& item = *object;
    if (typeid(item) == typeid(File)) {
        const std::u16string& path = static_cast<const File&>(item).getPath();
        if (tools::isValidUtf16(path))
            return targets->isIncluded(path);
    }
    return targets->isIncluded(tools::fromUtf8(object->getUri()));
}

namespace {

// The first place in a list ordered from the largest id down whose id is not above `id`.
dao::BusinessObjectList::iterator placeOf(dao::BusinessObjectList& pending, std::string_view id) {
    return std::lower_bound(pending.begin(), pending.end(), id,
                            [](const dao::BusinessObject& object, std::string_view wanted) {
                                return std::string_view(object->getId()) > wanted;
                            });
}

} // namespace

void AbstractFileDaoIterator::insertPending(const dao::BusinessObject& object) {
    const std::string_view id = object->getId();
    const auto at = placeOf(pending, id);
    if (at != pending.end() && (*at)->getId() == id)
        return;
    pending.insert(at, object);
}

// One by one, a folder of n children would shift the pending list n times over.
void AbstractFileDaoIterator::addAcceptedChildren() {
    dao::BusinessObjectList& children = accepted;
    if (children.empty())
        return;
    bool ascending = true;
    for (std::size_t at = 1; ascending && at < children.size(); ++at)
        ascending = std::string_view(children[at - 1]->getId()) < children[at]->getId();
    if (ascending && (pending.empty() || std::string_view(children.back()->getId()) <
                                             pending.back()->getId())) {
        std::move(children.rbegin(), children.rend(), std::back_inserter(pending));
        children.clear();
        return;
    }
    for (const dao::BusinessObject& child : children)
        insertPending(child);
    children.clear();
}

void AbstractFileDaoIterator::takeSmallestPending() {
    addAcceptedChildren();
    currentObject = nullptr;
    currentChildren.clear();
    const BORepository& repository = dao.getRepository();
    while (!pending.empty()) {
        const std::string& id = pending.back()->getId();
        dao::BusinessObject object =
            repository.unchangedSince(registeredMark) ? pending.back() : dao.findById(id);
        if (!object) {
            pending.pop_back();
            continue;
        }
        // Listing a folder before handing it out shows an unreadable one as the error
        // item it is; the listing is cached, so next() does not list it again.
        if (objectAs<Folder>(object.get()) != nullptr && !dao.isInterrupted()) {
            const std::uint64_t listedMark = repository.changeMark();
            currentChildren = dao.getChildren(id);
            object = dao.findById(id);
            // Holding nothing else, the walk holds only what it found from here on.
            if (pending.size() == 1 && accepted.empty())
                registeredMark = listedMark;
        }
        currentObject = std::move(object);
        return;
    }
}

dao::BusinessObjectList AbstractFileDaoIterator::takeCurrentChildren() {
    // A plain file, most items, has nothing below it unless a file was ever given a child.
    dao::BusinessObjectList children;
    if (objectAs<Folder>(currentObject.get()) != nullptr)
        children = std::move(currentChildren);
    else if (const auto& current = *currentObject;
             typeid(current) != typeid(File) || dao.getRepository().fileMayHaveChildren())
        children = dao.getChildrenOfTaken(currentObject);
    // The current item is the smallest pending one, unless the walk was changed meanwhile;
    // nearly always the very object, told without comparing ids.
    const std::string& id = currentObject->getId();
    if (!pending.empty() && (pending.back() == currentObject || pending.back()->getId() == id)) {
        pending.pop_back();
        return children;
    }
    const auto at = placeOf(pending, id);
    if (at != pending.end() && (*at)->getId() == id)
        pending.erase(at);
    return children;
}

dao::IDaoIterator& AbstractFileDaoIterator::next() {
    if (!currentObject)
        return *this;
    dao::BusinessObjectList children = takeCurrentChildren();
    // Read again only when there is a child to judge: most items taken are plain files.
    if (!children.empty())
        readTargets();
    for (auto& child : children) {
        if (dao.isInterrupted())
            break;
        if (accepts(child))
            accepted.push_back(std::move(child));
    }
    takeSmallestPending();
    return *this;
}

} // namespace tvn::filedao
