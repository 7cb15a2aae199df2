#pragma once

#include "kessaro_adapter/storage/file_info.h"

#include <memory>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace tvn::ombrel {

// A node of the cache's tree: at most one record and its children in the order added.
class RepositoryNode {
public:
    RepositoryNode() = default;
    RepositoryNode(const RepositoryNode&) = delete;
    RepositoryNode& operator=(const RepositoryNode&) = delete;

    // Throws RepositoryDataError when the node was made only on the way to a deeper item.
    const FileInfoPtr& record() const;
    bool hasRecord() const { return recordSet; }
    const std::vector<std::pair<std::u16string, std::unique_ptr<RepositoryNode>>>&
    children() const {
        return childList;
    }

private:
    friend class RemoteRepository;
    RepositoryNode* child(const std::u16string& key) const;
    RepositoryNode& childOrNew(const std::u16string& key);
    bool eraseChild(const std::u16string& key);
    void swapContents(RepositoryNode& other);

    FileInfoPtr value;
    bool recordSet = false;
    std::vector<std::pair<std::u16string, std::unique_ptr<RepositoryNode>>> childList;
    std::unordered_map<std::u16string, RepositoryNode*> index;
};

// Reading a node that holds no record (the tree's own data error).
class RepositoryDataError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The in-memory image of one storage resource: paths relative to the resource's top
// folder ("Photos/2009/a.jpg"; "" and "/" name the top folder). Lookup failures throw
// std::invalid_argument with the texts callers and logs rely on.
class RemoteRepository {
public:
    RemoteRepository();
    RemoteRepository(const RemoteRepository&) = delete;
    RemoteRepository& operator=(const RemoteRepository&) = delete;

    FileInfoPtr getItem(const std::u16string& path) const;
    FileInfoPtr getFolder(const std::u16string& path) const;
    FileInfoPtr getFile(const std::u16string& path) const;
    bool hasFolder(const std::u16string& path) const;
    bool hasFile(const std::u16string& path) const;

    void addFolder(const std::u16string& path, const FileInfoPtr& record);
    void addFile(const std::u16string& path, const FileInfoPtr& record);
    void removeFolder(const std::u16string& path);
    void removeFile(const std::u16string& path);
    void removeItem(const std::u16string& path);
    void moveFile(const std::u16string& from, const std::u16string& to, const FileInfoPtr& record);
    void moveFolder(const std::u16string& from, const std::u16string& to,
                    const FileInfoPtr& record);

    const RepositoryNode& getNode(const std::u16string& path) const;
    std::vector<std::u16string> getChildNames(const std::u16string& path) const;
    std::vector<std::u16string> getChildPaths(const std::u16string& path) const;

    // Joins with a "/" unless the child is empty or starts with a separator; every
    // backslash becomes "/".
    static std::u16string appendPath(const std::u16string& base, const std::u16string& child);

private:
    RepositoryNode* find(const std::u16string& path) const;
    RepositoryNode& findOrCreate(const std::u16string& path);
    void store(const std::u16string& path, const FileInfoPtr& record);

    RepositoryNode top;
};

} // namespace tvn::ombrel
