#include "kessaro_adapter/dao/catalog_file_operator.h"

#include "kessaro_adapter/dao/abstract_file_dao.h"
#include "kessaro_adapter/dao/conveyor.h"
#include "kessaro_adapter/dao/sql_file_driver.h"
#include "kessaro_adapter/tools/call_tracer.h"
#include "kessaro_adapter/tools/engine_path.h"
#include "kessaro_adapter/tools/file_exception.h"
#include "kessaro_adapter/tools/file_system_tools.h"
#include "kessaro_adapter/tools/string_conversion.h"

#include <charconv>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <stdexcept>

namespace tvn::filedao {

namespace {

// A content folder holds at most this many files.
constexpr std::uint64_t kFilesPerFolder = 500;

IFileDao& daoOf(const dao::BusinessObject& item) {
    const auto* lazy = dynamic_cast<const dao::ILazyBusinessObject*>(item.get());
    if (lazy == nullptr || lazy->getDao() == nullptr)
        throw std::invalid_argument("bad business object");
    return *lazy->getDao();
}

// Runs the step and removes the temporary copy whatever happens.
template <typename Step>
void withTemporaryCopy(drivers::IFileDriver& driver, const std::u16string& copy, Step step) {
    try {
        step();
    } catch (...) {
        if (driver.find(copy))
            driver.removeFile(copy);
        throw;
    }
    if (driver.find(copy))
        driver.removeFile(copy);
}

// Removes a content file whose row is gone.
std::function<void()> contentRemoval(std::shared_ptr<drivers::IFileDriver> driver,
                                     std::u16string content) {
    return [driver = std::move(driver), content = std::move(content)] {
        if (driver->find(content))
            driver->removeFile(content);
    };
}

// The name of a temporary copy: a UTC time "YYYYMMDDTHHMMSS".
bool isTemporaryCopyName(std::u16string_view name) {
    if (name.size() != 15 || name[8] != u'T')
        return false;
    for (std::size_t i = 0; i < name.size(); ++i) {
        if (i != 8 && (name[i] < u'0' || name[i] > u'9'))
            return false;
    }
    return true;
}

} // namespace

CatalogFileOperator::CatalogFileOperator(std::shared_ptr<drivers::IFileDriver> fileDriver,
                                         std::shared_ptr<diskfiledao::SQLFileDriver> catalogDriver,
                                         std::u16string basePath, std::u16string temporaryFolder)
    : fileDriver(std::move(fileDriver)), catalogDriver(std::move(catalogDriver)),
      basePath(std::move(basePath)), temporaryFolder(std::move(temporaryFolder)) {
    // Paths outside the catalogue's folder would come back from it as other paths.
    if (!this->catalogDriver->isBelowRoot(this->basePath))
        throw std::invalid_argument("Store folder outside the catalogue folder");
    const bool ownTemporaryFolder = !this->temporaryFolder.empty();
    if (!ownTemporaryFolder)
        this->temporaryFolder = tools::FileSystemTools::getTempDirectory();
    if (!this->fileDriver->find(this->basePath))
        tools::FileSystemTools::createDirectories(this->basePath);
    if (!this->fileDriver->find(this->temporaryFolder))
        tools::FileSystemTools::createHiddenDirectory(this->temporaryFolder);
    else if (ownTemporaryFolder)
        sweepTemporaryCopies();
    // A new catalogue lists its (empty) base like any folder.
    if (!this->catalogDriver->find(this->basePath))
        this->catalogDriver->createFolder(this->basePath);
}

drivers::FileAttributes CatalogFileOperator::getFileInfo(const Path& path) {
    return catalogDriver->getFileInfo(path);
}

drivers::FileAttributes
CatalogFileOperator::setFileInfo(const Path& path, const drivers::FileAttributes& attributes) {
    return catalogDriver->setFileInfo(path, attributes);
}

CatalogFileOperator::Path CatalogFileOperator::getPathForId(std::uint64_t id) const {
    char folder[32];
    std::snprintf(folder, sizeof folder, "%08llu",
                  static_cast<unsigned long long>(id / kFilesPerFolder));
    const std::string file = std::to_string(id % kFilesPerFolder);
    return tools::joinPath(tools::joinPath(basePath, Path(folder, folder + std::strlen(folder))),
                           Path(file.begin(), file.end()));
}

std::uint64_t CatalogFileOperator::contentId(const Path& path) {
    const std::string id = catalogDriver->getFileInfo(path).id;
    std::uint64_t value = 0;
    const auto [end, error] = std::from_chars(id.data(), id.data() + id.size(), value);
    if (error != std::errc() || end != id.data() + id.size())
        throw std::runtime_error("Catalogue row with a bad id");
    return value;
}

CatalogFileOperator::Path CatalogFileOperator::getPhysicalPath(const Path& path) {
    if (catalogDriver->isFolder(path))
        return path;
    return contentPathFor(contentId(path));
}

// Content is written and removed only in the store's own folders, never through a link.
CatalogFileOperator::Path CatalogFileOperator::contentPathFor(std::uint64_t id) const {
    Path content = getPathForId(id);
    if (reachedThroughLink(tools::parentPath(content), basePath))
        throw std::invalid_argument("Content folder is a link: " +
                                    tools::toUtf8(tools::parentPath(content)));
    return content;
}

CatalogFileOperator::Path CatalogFileOperator::temporaryCopyPath() const {
    const auto now = static_cast<std::int64_t>(std::time(nullptr));
    const std::string name = dateTimeText(now, false);
    return tools::joinPath(temporaryFolder, Path(name.begin(), name.end()));
}

// Copies a stopped process left behind. Only files with the copies' own names go: the
// folder may hold what others put there, and the system's one is never swept.
void CatalogFileOperator::sweepTemporaryCopies() {
    for (const Path& child : fileDriver->getChildren(temporaryFolder)) {
        if (isTemporaryCopyName(tools::lastElement(child)) && !fileDriver->isFolder(child))
            fileDriver->removeFile(child);
    }
}

void CatalogFileOperator::ensureContentFolder(const Path& contentPath) {
    const Path folder = tools::parentPath(contentPath);
    if (!fileDriver->find(folder))
        fileDriver->createFolder(folder);
}

void CatalogFileOperator::takeSourceAttributes(const drivers::FileAttributes& source,
                                               const Path& target) {
    drivers::FileAttributes row = catalogDriver->getFileInfo(target);
    row.size = source.size;
    row.lastModificationTime = source.lastModificationTime;
    row.lastAccessTime = source.lastAccessTime;
    row.creationTime = source.creationTime;
    // New content: a digest of the old one would describe what is no longer stored.
    row.md5 = source.md5;
    catalogDriver->setFileInfo(target, row);
}

// A copy of the source taken first, then put in place. The temporary folder lies on the
// store's device, so the copy is taken through the conveyor and the store's cipher: no
// clear copy of a protected file ever lies there.
void CatalogFileOperator::copyFromTemporary(dao::Conveyor& conveyor, const Path& source,
                                            const Path& target) {
    const Path copy = temporaryCopyPath();
    withTemporaryCopy(*fileDriver, copy, [&] {
        conveyor.copy(source, copy);
        fileDriver->directCopy(copy, target);
    });
}

void CatalogFileOperator::createFile(const std::shared_ptr<dao::Conveyor>& conveyor,
                                     const Path& source, const Path& target) {
    const bool existed = catalogDriver->find(target);
    catalogDriver->createFile(target);
    const std::uint64_t id = contentId(target);
    Path content;
    try {
        content = contentPathFor(id);
    } catch (...) {
        // A new row that can have no content would read as a damaged file.
        if (!existed)
            catalogDriver->removeFile(target);
        throw;
    }
    ensureContentFolder(content);
    const auto from = sourceOperator(*conveyor);
    try {
        drivers::FileAttributes attributes = from->getFileInfo(source);
        conveyor->copy(from->getLocalPath(source), content);
        attributes.path = content;
        attributes.id = std::to_string(id);
        catalogDriver->setFileInfo(target, attributes);
    } catch (const std::exception& failure) {
        if (isStopFailure(failure))
            throw;
        copyFromTemporary(*conveyor, from->getLocalPath(source), content);
        takeSourceAttributes(from->getFileInfo(source), target);
    } catch (...) {
        dbg::CallTracer tracer("tvn::filedao::CatalogFileOperator::createFile");
        dbg::startLogLine("catch(...) -> something wrong??? ");
    }
}

void CatalogFileOperator::updateFile(const dao::BusinessObject& source,
                                     const dao::BusinessObject& target,
                                     const std::shared_ptr<dao::Conveyor>& conveyor,
                                     const Path& sourcePath, const Path& targetPath) {
    const auto from = sourceOperator(*conveyor);
    const Path content = daoOf(target).getLocalPath(target);
    try {
        conveyor->copy(daoOf(source).getLocalPath(source), content);
    } catch (const std::exception& failure) {
        // A stop ends the update; retrying would ignore it.
        if (isStopFailure(failure))
            throw;
        copyFromTemporary(*conveyor, sourcePath, content);
    }
    takeSourceAttributes(from->getFileInfo(sourcePath), targetPath);
}

void CatalogFileOperator::createFolder(const Path&, const Path& path) {
    catalogDriver->createFolder(path);
}

bool CatalogFileOperator::removeFile(const Path& path) {
    const Path content = getPhysicalPath(path);
    // A rollback would bring the row back: its content stays until the commit.
    if (catalogDriver->inTransaction()) {
        if (!catalogDriver->removeFile(path))
            return false;
        catalogDriver->whenCommitted(contentRemoval(fileDriver, content));
        return true;
    }
    // The content is set aside first, so that a row that cannot go gets it back.
    const Path aside = content + u".removing";
    const bool hasContent = fileDriver->find(content);
    if (hasContent && !fileDriver->moveFile(content, aside))
        return false;
    bool removed = false;
    try {
        removed = catalogDriver->removeFile(path);
    } catch (...) {
        if (hasContent)
            fileDriver->moveFile(aside, content);
        throw;
    }
    if (!hasContent)
        return removed;
    if (!removed) {
        fileDriver->moveFile(aside, content);
        return false;
    }
    fileDriver->removeFile(aside);
    return true;
}

void CatalogFileOperator::filesBelow(const Path& folder, std::vector<Path>& files) {
    for (const Path& child : catalogDriver->getChildren(folder)) {
        if (catalogDriver->isFolder(child))
            filesBelow(child, files);
        else
            files.push_back(child);
    }
}

bool CatalogFileOperator::removeFolder(const Path& path) {
    std::vector<Path> files;
    filesBelow(path, files);
    std::vector<Path> contents;
    for (const Path& file : files)
        contents.push_back(getPhysicalPath(file));
    // Content goes only with its row: a row kept after a failure keeps its content.
    auto removeOrphans = [&] {
        for (std::size_t i = 0; i < files.size(); ++i) {
            if (!catalogDriver->find(files[i]))
                catalogDriver->whenCommitted(contentRemoval(fileDriver, contents[i]));
        }
    };
    bool removed = false;
    try {
        removed = catalogDriver->removeFolder(path);
    } catch (...) {
        removeOrphans();
        throw;
    }
    removeOrphans();
    return removed;
}

bool CatalogFileOperator::moveFile(const Path& from, const Path& to) {
    return catalogDriver->moveFile(from, to);
}

bool CatalogFileOperator::moveFolder(const Path& from, const Path& to) {
    return catalogDriver->moveFolder(from, to);
}

void CatalogFileOperator::copyFile(const Path& source, const Path& target) {
    const drivers::FileAttributes original = catalogDriver->getFileInfo(source);
    const bool existed = catalogDriver->find(target);
    catalogDriver->createFile(target);
    try {
        const Path content = contentPathFor(contentId(target));
        drivers::FileAttributes row = catalogDriver->getFileInfo(target);
        row.path = content;
        row.size = original.size;
        row.lastModificationTime = original.lastModificationTime;
        row.lastAccessTime = original.lastAccessTime;
        row.creationTime = original.creationTime;
        catalogDriver->setFileInfo(target, row);
        ensureContentFolder(content);
        fileDriver->directCopy(getPhysicalPath(source), content);
    } catch (...) {
        // A row without its content would be read as a damaged file.
        if (!existed)
            catalogDriver->removeFile(target);
        throw;
    }
}

std::vector<CatalogFileOperator::Path> CatalogFileOperator::getChildren(const Path& path) {
    if (path.empty())
        return {};
    return catalogDriver->getChildren(path);
}

bool CatalogFileOperator::isEmpty(const Path& path) {
    return catalogDriver->isEmpty(path);
}

bool CatalogFileOperator::isFolder(const Path& path) {
    return catalogDriver->isFolder(path);
}

bool CatalogFileOperator::find(const Path& path) {
    return catalogDriver->find(path);
}

bool CatalogFileOperator::exists(const Path& path) {
    return catalogDriver->exists(path);
}

bool CatalogFileOperator::isSamePath(const Path& left, const Path& right) {
    return catalogDriver->isSamePath(left, right);
}

std::vector<drivers::LogicalDrive> CatalogFileOperator::getDriverInfo() {
    return fileDriver->getDriverInfo();
}

} // namespace tvn::filedao
