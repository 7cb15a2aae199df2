#pragma once

#include <algorithm>
#include <memory>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <vector>

#include "kessaro_adapter/dao/business_objects.h"

namespace tvn::tools {

// Nodes keyed by text (hashed), each with a parent link and its children in insertion
// order. The tree owns every node.
template <typename Key, typename Payload> class Tree {
public:
    struct Node {
        Payload payload;
        Key key;
        Node* parent = nullptr;
        std::vector<Node*> children;
    };

    virtual ~Tree() = default;

    virtual Payload get(const Key& key) const {
        const auto found = nodes.find(key);
        return found == nodes.end() ? Payload() : found->second->payload;
    }

    // An existing key gets the new payload and keeps its parent and children.
    virtual void add(const Key& key, const Payload& payload, const Key& parentKey) {
        const auto existing = nodes.find(key);
        if (existing != nodes.end()) {
            existing->second->payload = payload;
            return;
        }
        Node* parent = find(parentKey);
        auto node = std::make_unique<Node>(Node{payload, key, parent, {}});
        if (parent != nullptr)
            parent->children.push_back(node.get());
        nodes.emplace(key, std::move(node));
    }

    // The node and everything below it.
    virtual void remove(const Key& key) {
        Node* node = find(key);
        if (node == nullptr)
            return;
        if (node->parent != nullptr)
            std::erase(node->parent->children, node);
        removeSubtree(node);
    }

    virtual std::vector<Node*> getChildren(const Key& key) const {
        const Node* node = find(key);
        return node == nullptr ? std::vector<Node*>() : node->children;
    }

    virtual Payload getParent(const Key& key) const {
        const Node* node = find(key);
        return node == nullptr || node->parent == nullptr ? Payload() : node->parent->payload;
    }

    virtual Key getParentKey(const Key& key) const {
        const Node* node = find(key);
        return node == nullptr || node->parent == nullptr ? Key() : node->parent->key;
    }

    virtual void clear() { nodes.clear(); }

    void setPayload(const Key& key, const Payload& payload) {
        if (Node* node = find(key))
            node->payload = payload;
    }

    void linkChild(const Key& parentKey, const Key& childKey) {
        Node* parent = find(parentKey);
        if (parent == nullptr)
            throw std::invalid_argument("tools::Tree:  node not found");
        Node* child = find(childKey);
        if (child == nullptr)
            throw std::invalid_argument("tools::Tree:  child node not found");
        if (std::find(parent->children.begin(), parent->children.end(), child) ==
            parent->children.end())
            parent->children.push_back(child);
    }

    bool contains(const Key& key) const { return nodes.count(key) != 0; }

private:
    Node* find(const Key& key) const {
        const auto found = nodes.find(key);
        return found == nodes.end() ? nullptr : found->second.get();
    }

    void removeSubtree(Node* node) {
        const std::vector<Node*> children = node->children;
        for (Node* child : children)
            removeSubtree(child);
        nodes.erase(Key(node->key));
    }

    std::unordered_map<Key, std::unique_ptr<Node>> nodes;
};

} // namespace tvn::tools

namespace tvn::filedao {

// Every object a DAO handed out, keyed by id, with lazily listed children.
class BORepository {
public:
    struct Node {
        dao::BusinessObject object;
        bool childrenLoaded = false;
    };

    // The parent key of the root: never registered itself.
    static constexpr const char* kNoParent = "<NOPARENT>";

    virtual ~BORepository() = default;
    virtual void add(const std::string& id, const dao::BusinessObject& object,
                     const std::string& parentId);
    // Listed through the owning DAO the first time; sorted by id.
    virtual dao::BusinessObjectList getChildren(const std::string& id);
    virtual void reloadChildren(const std::string& id);
    virtual dao::BusinessObject find(const std::string& id) const;
    virtual void remove(const std::string& id);
    virtual dao::BusinessObject getParent(const std::string& id) const;
    virtual std::string getParentId(const std::string& id) const;
    virtual void clear();

private:
    void loadChildren(const std::string& id, const Node& node);

    tools::Tree<std::string, Node> tree;
};

} // namespace tvn::filedao
