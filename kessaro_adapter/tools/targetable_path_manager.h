#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <sys/types.h>

#include "platform/files/folder_listing.h"

namespace tvn::tools::attributes {
struct KnownItem;
}

namespace tvn::tools {

class TargetablePathManager;

// Judges the children of one folder, examining what they share (the system folder, the
// folder's file system) once for the listing instead of once per child. Each child is still
// examined when asked, so a child added or removed after the check was made is judged as it
// is then. One thread uses a check at a time.
class FolderCheck {
public:
    FolderCheck(const TargetablePathManager& manager, const std::u16string& folder);
    bool isTargetable(const std::u16string& child) const;
    // The same, for a child whose Linux path the caller holds already (a listing's).
    bool isTargetable(const std::u16string& child, const std::string& nativeChild) const;
    // The same, for a child the listing found a moment ago as `listed`: a plain file or a
    // link is judged without examining it again where the kind alone decides.
    bool isTargetable(const std::u16string& child, const std::string& nativeChild,
                      platform::EntryType listed) const;
    // What isTargetable(child, nativeChild, listed) answers for the child the listing of
    // this folder gave as `name` (the bytes on disk), where the kind and the name alone
    // decide; nothing where the child must be examined. The child is the folder's path
    // joined with the converted name, as the driver names it.
    std::optional<bool> verdictFromListing(std::string_view name, platform::EntryType listed) const;

private:
    struct Identity {
        dev_t device = 0;
        ino_t inode = 0;
    };
    friend class TargetablePathManager;
    static std::optional<Identity> identityOf(const std::string& nativePath);
    bool mayKeepFatAttributes(const std::string& nativeChild, dev_t device) const;

    const TargetablePathManager& manager;
    // Found when the first child is examined, not when the check is made: a folder of
    // plain files judged by their names never needs it, and finding it takes a drive-table
    // conversion. Not to be shared between threads.
    const std::optional<Identity>& systemFolderIdentity() const;
    mutable std::optional<std::optional<Identity>> systemFolder;
    std::optional<dev_t> folderDevice;
    bool folderKeepsFatAttributes = true;
    // Whether the folder's children are named at a drive's root ("D:/name").
    bool folderIsDriveRoot = false;
    // Whether the names of its children start right after a separator.
    bool childrenFollowASeparator = false;
};

// Whether the backup may take a path. The default rule refuses system, temporary,
// offline, sparse and linked items, the office installation cache at a drive's root,
// the system folder and hidden lock files ("~..."); the edition "TRENNICK" refuses only
// its excluded folders and anything that is neither a folder nor a file.
class TargetablePathManager {
public:
    // The process-wide manager, made for the branding current at the first call.
    static std::shared_ptr<TargetablePathManager> instance();
    // Forgets the process-wide manager; the next instance() is made anew.
    static void release();

    TargetablePathManager();

    void setBranding(const std::u16string& branding);
    bool isTargetable(const std::u16string& path) const;
    // For judging many children of one folder.
    FolderCheck checkFolder(const std::u16string& folder) const;
    void addExcludedFolder(const std::u16string& path);
    void resetExcludedFolder();
    // Asked for every listed child: kept as the branding is set, not compared each time.
    bool usesDefaultRule() const { return defaultRuleInUse; }

private:
    bool excludedFoldersRule(const std::u16string& path) const;
    bool defaultRule(const std::u16string& path) const;
    // The default rule for an item already examined; systemFolder is the system folder's
    // identity when it exists.
    static bool defaultRuleFor(const std::u16string& path, const std::string& nativePath,
                               const attributes::KnownItem& item,
                               const std::optional<FolderCheck::Identity>& systemFolder);
    friend class FolderCheck;

    std::vector<std::u16string> excludedFolders;
    std::function<bool(const TargetablePathManager&, const std::u16string&)> rule;
    std::u16string branding;
    bool defaultRuleInUse = true;
};

} // namespace tvn::tools
