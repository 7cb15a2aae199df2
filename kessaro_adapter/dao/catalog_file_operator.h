#pragma once

#include "kessaro_adapter/dao/file_operator.h"

namespace tvn::diskfiledao {
class SQLFileDriver;
}

namespace tvn::filedao {

// The operator of a catalogued store: the tree lives only in the catalogue, and the
// content of the file with catalogue id n is the file base / F / m, with F = n / 500 in
// at least eight zero-filled digits and m = n mod 500 ("00000001/0" for 500). Content is
// written through the file driver, so its cipher applies.
class CatalogFileOperator : public IFileOperator {
public:
    // An empty temporary folder is the system's. Creates the base folder (on disk and in
    // the catalogue) and the temporary folder (hidden) when missing; removes the copies
    // a stopped run left in a temporary folder of its own. A base path outside the
    // catalogue's root is refused (invalid_argument).
    CatalogFileOperator(std::shared_ptr<drivers::IFileDriver> fileDriver,
                        std::shared_ptr<diskfiledao::SQLFileDriver> catalogDriver,
                        std::u16string basePath, std::u16string temporaryFolder);

    std::shared_ptr<drivers::IDriver> getDriver() override { return fileDriver; }
    drivers::FileAttributes getFileInfo(const Path& path) override;
    drivers::FileAttributes setFileInfo(const Path& path,
                                        const drivers::FileAttributes& attributes) override;
    // A catalogue row, then its content. A stop (FileException 4) passes on; another
    // failure retries from a temporary copy of the source.
    void createFile(const std::shared_ptr<dao::Conveyor>& conveyor, const Path& source,
                    const Path& target) override;
    void createFolder(const Path& unused, const Path& path) override;
    // Row and content go together: when either cannot go, both stay.
    bool removeFile(const Path& path) override;
    // The rows below go, then the content files of those rows.
    bool removeFolder(const Path& path) override;
    // New content under the same id. A stop passes on; another failure retries from a
    // temporary copy of the source.
    void updateFile(const dao::BusinessObject& source, const dao::BusinessObject& target,
                    const std::shared_ptr<dao::Conveyor>& conveyor, const Path& sourcePath,
                    const Path& targetPath) override;
    // Only the catalogue: content files keep their ids and places.
    bool moveFile(const Path& from, const Path& to) override;
    bool moveFolder(const Path& from, const Path& to) override;
    // A new row with a copy of the content; a failed copy leaves no row behind and throws.
    void copyFile(const Path& source, const Path& target) override;
    std::vector<Path> getChildren(const Path& path) override;
    bool isEmpty(const Path& path) override;
    bool isFolder(const Path& path) override;
    bool find(const Path& path) override;
    // The content file of a file, a folder's own path.
    Path getLocalPath(const Path& path) override { return getPhysicalPath(path); }
    bool exists(const Path& path) override;
    bool isSamePath(const Path& left, const Path& right) override;
    std::vector<drivers::LogicalDrive> getDriverInfo() override;

    Path getPathForId(std::uint64_t id) const;
    // Throws std::invalid_argument "Path doesn't exist" for a path with no row, and for a
    // content folder that is a link.
    Path getPhysicalPath(const Path& path);

private:
    std::uint64_t contentId(const Path& path);
    Path contentPathFor(std::uint64_t id) const;
    Path temporaryCopyPath() const;
    void ensureContentFolder(const Path& contentPath);
    void sweepTemporaryCopies();
    void copyFromTemporary(dao::Conveyor& conveyor, const Path& source, const Path& target);
    void takeSourceAttributes(const drivers::FileAttributes& source, const Path& target);
    void filesBelow(const Path& folder, std::vector<Path>& files);

    std::shared_ptr<drivers::IFileDriver> fileDriver;
    std::shared_ptr<diskfiledao::SQLFileDriver> catalogDriver;
    std::u16string basePath;
    std::u16string temporaryFolder;
};

} // namespace tvn::filedao
