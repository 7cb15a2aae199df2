#include "kessaro_adapter/dao/bo_repository.h"

#include <algorithm>

#include "kessaro_adapter/dao/file_dao.h"

namespace tvn::filedao {

void BORepository::add(const std::string& id, const dao::BusinessObject& object,
                       const std::string& parentId) {
    tree.add(id, Node{object, false}, parentId);
}

void BORepository::loadChildren(const std::string& id, TreeNode& node) {
    const auto* lazy = objectAs<dao::ILazyBusinessObject>(node.payload.object.get());
    if (lazy == nullptr)
        return;
    const std::vector<std::string> childIds = lazy->getDao()->loadChildIds(id);
    // The listing may have removed the node or replaced its object (a folder found
    // unreadable): ask the tree again.
    TreeNode* listed = tree.find(id);
    if (listed == nullptr)
        return;
    if (childIds.size() != listed->children.size()) {
        for (const std::string& childId : childIds)
            tree.linkChild(id, childId);
    }
    listed->payload.childrenLoaded = true;
}

dao::BusinessObjectList BORepository::getChildren(const std::string& id) {
    TreeNode* node = tree.find(id);
    if (node == nullptr)
        return {};
    if (!node->payload.childrenLoaded) {
        loadChildren(id, *node);
        node = tree.find(id);
        if (node == nullptr)
            return {};
    }
    dao::BusinessObjectList children;
    children.reserve(node->children.size());
    for (const auto* child : node->children)
        children.push_back(child->payload.object);
    std::sort(children.begin(), children.end(),
              [](const auto& left, const auto& right) { return left->getId() < right->getId(); });
    return children;
}

void BORepository::reloadChildren(const std::string& id) {
    if (!tree.contains(id))
        return;
    const Node node = tree.get(id);
    const auto lazy = std::dynamic_pointer_cast<dao::ILazyBusinessObject>(node.object);
    if (lazy)
        lazy->getDao()->loadChildIds(id);
    tree.setPayload(id, Node{tree.get(id).object, true});
}

dao::BusinessObject BORepository::find(const std::string& id) const { return tree.get(id).object; }

void BORepository::remove(const std::string& id) { tree.remove(id); }

dao::BusinessObject BORepository::getParent(const std::string& id) const {
    return tree.getParent(id).object;
}

std::string BORepository::getParentId(const std::string& id) const {
    return tree.getParentKey(id);
}

void BORepository::clear() { tree.clear(); }

} // namespace tvn::filedao
