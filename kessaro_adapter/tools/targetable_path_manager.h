#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace tvn::tools {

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
    void addExcludedFolder(const std::u16string& path);
    void resetExcludedFolder();

private:
    bool excludedFoldersRule(const std::u16string& path) const;
    bool defaultRule(const std::u16string& path) const;

    std::vector<std::u16string> excludedFolders;
    std::function<bool(const TargetablePathManager&, const std::u16string&)> rule;
    std::u16string branding;
};

} // namespace tvn::tools
