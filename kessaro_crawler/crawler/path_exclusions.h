#pragma once

// What the crawler looks at: folders it never backs up, the folders the user
// chose, and the rules that keep single files out of the backup.
//
// Folder containment compares paths exactly, as the Linux file system does;
// only extensions and the fixed file names compare without regard to case.

#include "kessaro_crawler/crawler/path_node_tree.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace tvn::crawler {

// The configuration's values the filter reads (paths in the crawler's form).
struct FileFilterSettings {
    std::vector<std::u16string> FoldersToBackup;
    std::vector<std::u16string> ExcludeFolders;
    bool ExcludeRemoteFolders = false;
    std::vector<std::u16string> ExtensionsToBackupOnlyNoDotLowercase;
    std::int64_t FileLimitNew = 0;
    // The crawler's own data folder, never backed up.
    std::u16string dataFolder;
};

class PathCompositeManager {
public:
    static PathCompositeManager& Instance();

    // Takes the settings that the next decisions read; exclusions change only
    // at the next RebuildExclusions.
    void ApplySettings(const FileFilterSettings& settings);
    void RebuildExclusions();

    bool IsDirectoryToCrawl(const std::u16string& directory);
    bool AreFilesToCrawl(const std::u16string& directory);
    // `size` is the file's size when the caller has just read it; -1 has it read here
    // when a rule needs it.
    bool IsFileToBackup(const std::u16string& path, bool skipDriveTest, std::int64_t size = -1);

    static std::unique_ptr<PathNode> MakeChain(const std::u16string& path);
    // -1 unless inner is outer or lies inside it; else how many levels below.
    static int CompareChains(const PathNode* outer, const PathNode* inner);
    static int CompareChains(const std::u16string& outer, const std::u16string& inner);

    std::vector<std::u16string> Exclusions();

    // Why a folder to back up is left out whole, as a clause ("lies in ...");
    // empty when it is not. Read from the exclusions in force.
    std::u16string WhyFolderIsExcluded(const std::u16string& folder);

private:
    struct Lists {
        std::vector<std::u16string> systemExclusions;
        std::vector<std::u16string> exclusions;
        FileFilterSettings settings;
        // Settings taken but not yet in force for the exclusions.
        FileFilterSettings pending;
    };
    struct FolderVerdict;
    std::vector<std::u16string> BuildSystemExclusions(const FileFilterSettings& settings) const;
    std::shared_ptr<const Lists> Current();
    // The same with the number the lists in force were given when they came in force.
    std::shared_ptr<const Lists> Current(std::uint64_t& made);
    // Numbers the lists as they come in force, unique across filters.
    static std::uint64_t NextMaking();
    // The whole path judged at once, without what its folder was found to hold.
    static bool IsFileToBackupAlone(const Lists& lists, const std::u16string& path, bool skipDriveTest,
                                    std::int64_t size);

    std::mutex mutex_;
    std::shared_ptr<const Lists> lists_ = std::make_shared<Lists>();
    // The number of lists_, set with it under mutex_; read without the lock by a file
    // judged with lists still in force.
    std::atomic<std::uint64_t> made_{NextMaking()};
};

bool IsUnder(std::u16string_view folder, std::u16string_view path);
bool IsUnderAny(const std::vector<std::u16string>& folders, std::u16string_view path);
// 0 when the file cannot be opened.
std::int64_t GetFileSize(const std::u16string& path);

} // namespace tvn::crawler
