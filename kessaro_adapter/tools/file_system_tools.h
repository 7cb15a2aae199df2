#pragma once

#include <cstdint>
#include <iosfwd>
#include <memory>
#include <string>
#include <vector>

class TiXmlElement;

namespace tvn::tools {

// The engine's file-system operations, all static and stateless apart from the drive
// cache and the temporary folder. Paths are engine paths (wide text, "/" separators,
// letter roots such as "E:/"); they meet the Linux file system only inside these
// operations. Failures are FileException with the codes of file_exception.h.
// Directory links are never followed when deleting or copying trees.
class FileSystemTools {
public:
    struct UserFolder {
        std::u16string path;
        std::u16string displayName;
        std::u16string label; // fixed key, begins with a blank (" mydocuments")
    };

    // One drive of the machine as the drive list describes it.
    struct LogicalDrive {
        LogicalDrive() = default;
        LogicalDrive(std::u16string path, std::u16string name, std::u16string vid,
                     std::u16string pid, std::u16string serial, std::int32_t driveType,
                     std::u16string description, std::u16string fileSystem, bool isSystemDisk);

        std::u16string path; // drive root, "E:/"
        std::u16string name; // "Label (E:)" or "(E:)"
        std::u16string vid;
        std::u16string pid;
        std::u16string serial;      // the drive's constant name; empty for network drives
        std::int32_t driveType = 0; // 0 unknown .. 6 RAM disk, the Windows numbering
        std::u16string description;
        std::u16string fileSystem;
        bool isSystemDisk = false;
    };

    // --- files and folders
    static std::vector<UserFolder> getUserFolders();
    // False when nothing exists at the path. Links are removed, never followed.
    static bool remove(const std::u16string& path);
    static bool moveFile(const std::u16string& source, const std::u16string& target);
    static bool copyFile(const std::u16string& source, const std::u16string& target);
    // Gives the file a second name, its folder made when missing; false where no link can be
    // made (another file system, one without links, a name taken), so that a copy is made.
    static bool linkFile(const std::u16string& source, const std::u16string& target);
    static bool createDirectories(const std::u16string& path);
    static bool setHidden(const std::u16string& path);
    static bool createHiddenDirectory(const std::u16string& path);

    // Seconds since 1970-01-01 UTC, 64-bit. Setters give false when the item cannot be
    // opened or the stamp cannot be written; getters give 0 when it cannot be read.
    static bool setLastWriteTime(const std::u16string& path, std::int64_t seconds);
    static bool setLastAccessTime(const std::u16string& path, std::int64_t seconds);
    // Both times in one write; false when either could not be set.
    static bool setTimes(const std::u16string& path, std::int64_t accessSeconds,
                         std::int64_t writeSeconds);
    static bool setCreationTime(const std::u16string& path, std::int64_t seconds);
    static std::int64_t getLastAccessTime(const std::u16string& path);
    static std::int64_t getCreationTime(const std::u16string& path);

    // --- the machine
    static std::u16string getSystemDriveRoot(); // "C:\"
    static std::u16string getSystemDiskId();    // volume serial of that root, unsigned decimal
    static std::u16string getWindowsDirectory();
    static std::u16string getLongPathName(const std::u16string& path);
    static std::u16string getApplicationBinaryPath();
    static std::u16string getCaCertificatePath();

    static std::shared_ptr<std::istream> openInputFile(const std::u16string& path);
    static std::shared_ptr<std::ostream> openOutputFile(const std::u16string& path);

    // --- path utilities
    static std::u16string getRootPath(const std::u16string& path);
    static bool isRootPath(const std::u16string& path);
    static std::u16string getConstRootName(const std::u16string& path);
    static std::vector<std::u16string>
    getMutablePathsFromConstName(const std::u16string& constName, const std::u16string& storedPath);

    // --- drives (cached; the cache is rebuilt after resetLogicalDrives)
    // A copy taken under the cache lock, so a concurrent rebuild cannot pull the list
    // from under its reader.
    static std::vector<LogicalDrive> getLogicalDrives();
    static void resetLogicalDrives();
    static bool logicalDriveToXml(TiXmlElement& element, const LogicalDrive& drive);
    static bool isWritable(const std::u16string& path);

    // --- constant (serial) and mutable (drive root) names
    static std::u16string getConstNameFromMutableName(const std::u16string& mutableName);
    static std::vector<std::u16string> getMutableNameFromConstName(const std::u16string& constName);

    // --- zip unpacking
    // Returns the name of the archive's first entry. Entries that would land outside
    // the folder are refused and nothing of the archive reaches the folder.
    static std::u16string unzipZipFileWithNameInFolder(std::ofstream& downloadStream,
                                                       const std::u16string& archivePath,
                                                       const std::u16string& folder);
    static void createUnzippedFileInFolder(std::ofstream& stream, const std::u16string& entryName,
                                           const std::u16string& folder);
    static void removeUnzippedFileInFolder(std::ofstream& stream, const std::u16string& path);

    // --- small file, folder and time helpers
    static std::u16string getTempDirectory();
    static void createEmptyFile(const std::u16string& path);
    static void writeStringToFile(const std::string& text, const std::u16string& path);
    static void readFileToString(const std::u16string& path, std::string& text);
    static bool copyFolder(const std::u16string& source, const std::u16string& targetFolder);
    static bool isSameOrAncestor(const std::u16string& candidate, const std::u16string& path);
    static bool hasBackupFolder(const std::u16string& path);
    static bool matchesExtensionPattern(const std::u16string& pattern, const std::u16string& text);
    static std::u16string getCurrentDirectory();
    static bool setCurrentDirectory(const std::u16string& path);
};

// Absolute against the current folder in generic form, "." elements dropped, ".." removing
// the element before it (an empty path gives the current folder). Text only: links are
// not resolved.
std::u16string normalisedAbsolute(const std::u16string& path);

} // namespace tvn::tools
