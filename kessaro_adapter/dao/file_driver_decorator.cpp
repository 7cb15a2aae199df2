/*
 * Passes file driver calls on to one inner driver, given at construction. Paths go in exactly as
 * received and listings come back exactly as the inner driver gave them, so both sides speak of
 * the same paths. No result is stored and no exception is caught here: what the inner driver
 * refuses, such as an operation it does not support, fails for the caller in the same way.
 */
#include "kessaro_adapter/dao/file_driver_decorator.h"

#include <stdexcept>

namespace tvn::filedao {

FileDriverDecorator::FileDriverDecorator(std::shared_ptr<drivers::IFileDriver> inner)
    : inner(std::move(inner)) {
    // Reads the member because the parameter it hides was emptied by the move. After this test the
    // forwards can use the pointer without checking it.
    if (!this->inner)
        throw std::invalid_argument("FileDriverDecorator: no driver");
}

// IDriver::isTransactional reads its answer from these capabilities, so forwarding them makes it
// describe the inner driver too.
std::shared_ptr<drivers::DriverCapabilities> FileDriverDecorator::getCapabilities() const {
    return inner->getCapabilities();
}

void FileDriverDecorator::directCopy(const std::u16string& source, const std::u16string& target) {
    inner->directCopy(source, target);
}

std::shared_ptr<dao::IInputStream>
FileDriverDecorator::openInputStream(const std::u16string& path) {
    return inner->openInputStream(path);
}

std::shared_ptr<dao::IOutputStream>
FileDriverDecorator::openOutputStream(const std::u16string& path, std::uint64_t expectedSize) {
    // The size stays 64-bit on the way down: 5 GiB arrives as 5368709120, where a 32-bit value
    // would have left 1073741824.
    return inner->openOutputStream(path, expectedSize);
}

void FileDriverDecorator::readWithStreamUser(const std::u16string& path,
                                             const std::shared_ptr<dao::IInputStream>& stream) {
    inner->readWithStreamUser(path, stream);
}

void FileDriverDecorator::writeWithStreamUser(const std::u16string& path,
                                              const std::shared_ptr<dao::IOutputStream>& stream) {
    inner->writeWithStreamUser(path, stream);
}

bool FileDriverDecorator::find(const std::u16string& path) {
    return inner->find(path);
}

void FileDriverDecorator::interrupt() {
    inner->interrupt();
}

// The interface's own version does nothing, so without this forward a stop request held by the
// inner driver would not be cleared when a new run starts.
void FileDriverDecorator::clearInterrupt() {
    inner->clearInterrupt();
}

std::string FileDriverDecorator::computeSha(const std::u16string& path) {
    return inner->computeSha(path);
}

drivers::FileAttributes FileDriverDecorator::getFileInfo(const std::u16string& path) {
    return inner->getFileInfo(path);
}

drivers::FileAttributes
FileDriverDecorator::setFileInfo(const std::u16string& path,
                                 const drivers::FileAttributes& attributes) {
    return inner->setFileInfo(path, attributes);
}

// An empty string passes through as it is. AbstractFileDriver returns one by default, so callers
// must not compare it as if it were a digest.
std::string FileDriverDecorator::computeMd5(const std::u16string& path) {
    return inner->computeMd5(path);
}

std::vector<drivers::LogicalDrive> FileDriverDecorator::getDriverInfo() {
    return inner->getDriverInfo();
}

bool FileDriverDecorator::isFolder(const std::u16string& path) {
    return inner->isFolder(path);
}

std::vector<std::u16string> FileDriverDecorator::getChildren(const std::u16string& path) {
    // An unreadable folder has to end in an exception, never in an empty list; letting the inner
    // driver's exception through keeps that rule.
    return inner->getChildren(path);
}

bool FileDriverDecorator::isEmpty(const std::u16string& path) {
    return inner->isEmpty(path);
}

bool FileDriverDecorator::isSamePath(const std::u16string& left, const std::u16string& right) {
    return inner->isSamePath(left, right);
}

bool FileDriverDecorator::exists(const std::u16string& path) {
    return inner->exists(path);
}

void FileDriverDecorator::touchItem(const drivers::FileAttributes& attributes,
                                    const std::u16string& source, const std::u16string& target) {
    inner->touchItem(attributes, source, target);
}

void FileDriverDecorator::getItemAttributes(const drivers::FileAttributes& attributes,
                                            const std::u16string& source,
                                            const std::u16string& target) {
    inner->getItemAttributes(attributes, source, target);
}

// The interface answers true by default. Without this forward, an inner driver that ignores the
// source's attributes would still have them read for each copy.
bool FileDriverDecorator::takesSourceAttributes() const {
    return inner->takesSourceAttributes();
}

// False is handed back and not turned into an exception, so the caller has to look at the result;
// removeFolder and the two moves behave alike.
bool FileDriverDecorator::removeFile(const std::u16string& path) {
    return inner->removeFile(path);
}

bool FileDriverDecorator::removeFolder(const std::u16string& path) {
    return inner->removeFolder(path);
}

void FileDriverDecorator::createFile(const std::u16string& path) {
    inner->createFile(path);
}

void FileDriverDecorator::createFolder(const std::u16string& path) {
    inner->createFolder(path);
}

bool FileDriverDecorator::moveFile(const std::u16string& from, const std::u16string& to) {
    return inner->moveFile(from, to);
}

bool FileDriverDecorator::moveFolder(const std::u16string& from, const std::u16string& to) {
    return inner->moveFolder(from, to);
}

// The transaction is the inner driver's own. A driver that keeps AbstractFileDriver's version
// throws std::logic_error here, so ask isTransactional first.
std::shared_ptr<drivers::ITransaction> FileDriverDecorator::beginTransaction() {
    return inner->beginTransaction();
}

} // namespace tvn::filedao
