/*
 * Carries out file operations by passing them to one driver, and keeps that driver in the operator
 * registry while the operator lives. Single-path queries, moves and removals go straight through
 * with the driver's own result. Creating and updating a file take more steps: the target driver is
 * called before and after the conveyor moves the content, with attributes that come from the
 * conveyor's source operator.
 */
#include "kessaro_adapter/dao/file_operator.h"

#include <stdexcept>

#include "kessaro_adapter/dao/conveyor.h"

namespace tvn::filedao {

FileOperator::FileOperator(std::shared_ptr<drivers::IFileDriver> driver)
    : driver(std::move(driver)) {
    // The parameter hides the member of the same name and has been moved from by now, so only
    // this->driver still holds the driver.
    getOperatorRegistry().add(this->driver);
}

// Undoes the constructor's registration. The member is still alive here, since members are
// destroyed after the destructor's body has run.
FileOperator::~FileOperator() { getOperatorRegistry().remove(driver); }

drivers::FileAttributes FileOperator::getFileInfo(const Path& path) {
    return driver->getFileInfo(path);
}

drivers::FileStatus FileOperator::getFileStatus(const Path& path) {
    return driver->getFileStatus(path);
}

std::optional<drivers::FileStatus> FileOperator::listedStatus(const Path& path) {
    return driver->listedStatus(path);
}

drivers::FileAttributes FileOperator::setFileInfo(const Path& path,
                                                  const drivers::FileAttributes& attributes) {
    return driver->setFileInfo(path, attributes);
}

std::shared_ptr<IFileOperator> sourceOperator(const dao::Conveyor& conveyor) {
    auto source = std::dynamic_pointer_cast<IFileOperator>(conveyor.getSource());
    // The cast gives null both for a source of another kind and for a conveyor without a source,
    // so both end in this exception.
    if (!source)
        throw std::invalid_argument("The conveyor's source is not a file operator");
    return source;
}

namespace {

// The source's attributes for a target driver that takes them; none for one that does not.
drivers::FileAttributes attributesFor(const drivers::IFileDriver& target, IFileOperator& source,
                                      const IFileOperator::Path& path) {
    // A driver that takes no source attributes also spares the source the lookup, which
    // getFileInfo would otherwise make for each file.
    if (!target.takesSourceAttributes())
        return {};
    return source.getFileInfo(path);
}

} // namespace

void FileOperator::createFile(const std::shared_ptr<dao::Conveyor>& conveyor, const Path& source,
                              const Path& target) {
    // An existing target keeps its content until a complete copy replaces it. A direct
    // copy places the new file itself: an empty one made first would only be replaced.
    if (!conveyor->copiesDirectly() && !driver->find(target))
        driver->createFile(target);
    const auto from = sourceOperator(*conveyor);
    // Read once before the copy, so touchItem and getItemAttributes work with the same values even
    // if the source changes meanwhile.
    const drivers::FileAttributes attributes = attributesFor(*driver, *from, source);
    driver->touchItem(attributes, source, target);
    // Only the copy uses the path as the source operator translates it; the driver calls around it
    // get the source path as passed in. For a FileOperator source the two are equal.
    conveyor->copy(from->getLocalPath(source), target);
    driver->getItemAttributes(attributes, source, target);
}

void FileOperator::createFolder(const Path&, const Path& path) { driver->createFolder(path); }

bool FileOperator::removeFile(const Path& path) { return driver->removeFile(path); }

bool FileOperator::removeFolder(const Path& path) { return driver->removeFolder(path); }

// Neither looks for the target nor creates it, unlike createFile, and leaves the two business
// objects unused: the paths alone say what is copied.
void FileOperator::updateFile(const dao::BusinessObject&, const dao::BusinessObject&,
                              const std::shared_ptr<dao::Conveyor>& conveyor, const Path& sourcePath,
                              const Path& targetPath) {
    const auto from = sourceOperator(*conveyor);
    driver->touchItem(attributesFor(*driver, *from, sourcePath), sourcePath, targetPath);
    conveyor->copy(sourcePath, targetPath);
    driver->getItemAttributes(attributesFor(*driver, *from, sourcePath), sourcePath, targetPath);
}

bool FileOperator::moveFile(const Path& from, const Path& to) { return driver->moveFile(from, to); }

bool FileOperator::moveFolder(const Path& from, const Path& to) {
    return driver->moveFolder(from, to);
}

// Bypasses the conveyor: the driver copies by itself, and no touchItem or getItemAttributes call
// surrounds it.
void FileOperator::copyFile(const Path& source, const Path& target) {
    driver->directCopy(source, target);
}

std::vector<IFileOperator::Path> FileOperator::getChildren(const Path& path) {
    return driver->getChildren(path);
}

bool FileOperator::isEmpty(const Path& path) { return driver->isEmpty(path); }

bool FileOperator::isFolder(const Path& path) { return driver->isFolder(path); }

bool FileOperator::find(const Path& path) { return driver->find(path); }

bool FileOperator::exists(const Path& path) { return driver->exists(path); }

bool FileOperator::isSamePath(const Path& left, const Path& right) {
    return driver->isSamePath(left, right);
}

std::vector<drivers::LogicalDrive> FileOperator::getDriverInfo() {
    return driver->getDriverInfo();
}

} // namespace tvn::filedao
