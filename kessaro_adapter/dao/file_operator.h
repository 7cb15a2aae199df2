/*
 * Defines what a file operator offers and the implementation that delegates to a driver. Callers
 * work with the abstract operator, whose optional abilities have defaults meaning "not available",
 * so an implementation has to supply only the pure virtual methods. A conveyor's source is turned
 * back into a file operator by a checked cast, which lets a copy ask it for attributes and for a
 * local path. The implementation ties the driver's registration to its own lifetime.
 */
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "kessaro_adapter/dao/business_objects.h"
#include "kessaro_adapter/dao/file_driver.h"

namespace tvn::dao {

// A forward declaration is enough, since the conveyor appears here only by reference or inside a
// shared_ptr.
class Conveyor;

class IOperator {
public:
    // Virtual because operators are held and destroyed through base pointers; without it
    // FileOperator's destructor, which ends the registration, could be bypassed.
    virtual ~IOperator() = default;
    virtual std::shared_ptr<drivers::IDriver> getDriver() = 0;
};

} // namespace tvn::dao

namespace tvn::filedao {

class IFileOperator : public dao::IOperator {
public:
    using Path = std::u16string;
    virtual drivers::FileAttributes getFileInfo(const Path& path) = 0;
    // Builds the status from getFileInfo alone, so an operator without a cheaper or richer source
    // still answers. FileOperator asks its driver instead.
    virtual drivers::FileStatus getFileStatus(const Path& path) { return {getFileInfo(path)}; }
    // An empty result means that no status is known from a listing, not that the item is missing;
    // a caller then has to use getFileStatus.
    virtual std::optional<drivers::FileStatus> listedStatus(const Path&) { return std::nullopt; }
    // Does nothing by default, which fits the default of listedAsSpecial: an operator that
    // overrides neither reports no special entries.
    virtual void listSpecialEntries() {}
    virtual bool listedAsSpecial(const Path&) { return false; }
    virtual void readStatusesWithListings() {}
    virtual drivers::FileAttributes setFileInfo(const Path& path,
                                                const drivers::FileAttributes& attributes) = 0;
    virtual void createFile(const std::shared_ptr<dao::Conveyor>& conveyor, const Path& source,
                            const Path& target) = 0;
    // The first path is there for the signature only: FileOperator ignores it and creates the
    // folder at the second.
    virtual void createFolder(const Path& unused, const Path& path) = 0;
    virtual bool removeFile(const Path& path) = 0;
    virtual bool removeFolder(const Path& path) = 0;
    virtual void updateFile(const dao::BusinessObject& source, const dao::BusinessObject& target,
                            const std::shared_ptr<dao::Conveyor>& conveyor, const Path& sourcePath,
                            const Path& targetPath) = 0;
    virtual bool moveFile(const Path& from, const Path& to) = 0;
    virtual bool moveFolder(const Path& from, const Path& to) = 0;
    virtual void copyFile(const Path& source, const Path& target) = 0;
    // A second name for a file's content (IFileDriver::linkFile); false where there is none.
    virtual bool linkFile(const Path&, const Path&) { return false; }
    virtual std::vector<Path> getChildren(const Path& path) = 0;
    virtual bool isEmpty(const Path& path) = 0;
    virtual bool isFolder(const Path& path) = 0;
    virtual bool find(const Path& path) = 0;
    // Translates a path of this operator into the one the conveyor reads from.
    // FileOperator::createFile calls it on the source's operator, not on its own.
    virtual Path getLocalPath(const Path& path) = 0;
    virtual bool exists(const Path& path) = 0;
    virtual bool isSamePath(const Path& left, const Path& right) = 0;
    virtual std::vector<drivers::LogicalDrive> getDriverInfo() = 0;
};

// The file operator a conveyor copies from; throws std::invalid_argument for another kind.
std::shared_ptr<IFileOperator> sourceOperator(const dao::Conveyor& conveyor);

// Every DAO's way to its driver. A transactional driver is in the operator registry for
// as long as an operator over it lives.
class FileOperator : public IFileOperator {
public:
    // The driver must not be null: the methods call through it without a check.
    explicit FileOperator(std::shared_ptr<drivers::IFileDriver> driver);
    ~FileOperator() override;
    // A copy would skip the registration made in the constructor, yet its destructor would still
    // remove the driver from the registry.
    FileOperator(const FileOperator&) = delete;
    FileOperator& operator=(const FileOperator&) = delete;

    // Shares ownership, so the driver may outlive the operator; its registration through this
    // operator ends with the operator all the same.
    std::shared_ptr<drivers::IDriver> getDriver() override { return driver; }
    drivers::FileAttributes getFileInfo(const Path& path) override;
    drivers::FileStatus getFileStatus(const Path& path) override;
    std::optional<drivers::FileStatus> listedStatus(const Path& path) override;
    void listSpecialEntries() override { driver->listSpecialEntries(); }
    bool listedAsSpecial(const Path& path) override { return driver->listedAsSpecial(path); }
    void readStatusesWithListings() override { driver->readStatusesWithListings(); }
    drivers::FileAttributes setFileInfo(const Path& path,
                                        const drivers::FileAttributes& attributes) override;
    // Creates the empty target, then copies into it through the conveyor.
    void createFile(const std::shared_ptr<dao::Conveyor>& conveyor, const Path& source,
                    const Path& target) override;
    void createFolder(const Path& unused, const Path& path) override;
    bool removeFile(const Path& path) override;
    bool removeFolder(const Path& path) override;
    void updateFile(const dao::BusinessObject& source, const dao::BusinessObject& target,
                    const std::shared_ptr<dao::Conveyor>& conveyor, const Path& sourcePath,
                    const Path& targetPath) override;
    bool moveFile(const Path& from, const Path& to) override;
    bool moveFolder(const Path& from, const Path& to) override;
    void copyFile(const Path& source, const Path& target) override;
    bool linkFile(const Path& existing, const Path& name) override {
        return driver->linkFile(existing, name);
    }
    std::vector<Path> getChildren(const Path& path) override;
    bool isEmpty(const Path& path) override;
    bool isFolder(const Path& path) override;
    bool find(const Path& path) override;
    // Paths are already local here, so a copy from this operator reads the very path it was given.
    Path getLocalPath(const Path& path) override { return path; }
    bool exists(const Path& path) override;
    bool isSamePath(const Path& left, const Path& right) override;
    std::vector<drivers::LogicalDrive> getDriverInfo() override;

private:
    std::shared_ptr<drivers::IFileDriver> driver;
};

} // namespace tvn::filedao
