/*
 * Ciphers what callers write before the inner driver stores it, and deciphers it when they read it
 * back. Sizes reported to callers are content lengths taken from the envelope header, so asking
 * for one opens the file and deciphers its lead. Times pass through from the inner driver.
 */
#include "kessaro_adapter/dao/encryption_decorator.h"

#include <stdexcept>

#include "kessaro_adapter/dao/digest_streams.h"
#include "kessaro_adapter/dao/envelope_streams.h"

namespace tvn::filedao {

EncyptionDecorator::EncyptionDecorator(std::shared_ptr<drivers::IFileDriver> inner,
                                       std::shared_ptr<dao::ICypher> cypher, bool digestFlag)
    : FileDriverDecorator(std::move(inner)), cypher(std::move(cypher)), digestFlag(digestFlag) {
    // The parameter of the same name was moved from and is empty by now, so without this-> the
    // test would reject valid cyphers too.
    if (!this->cypher)
        throw std::invalid_argument("EncyptionDecorator: no cypher");
}

std::shared_ptr<drivers::DriverCapabilities> EncyptionDecorator::getCapabilities() const {
    const auto inner = innerDriver().getCapabilities();
    return std::make_shared<drivers::DriverCapabilities>(
        false, inner->canStream(), inner->canUseStreamUser(), inner->isTransactional());
}

std::shared_ptr<dao::IInputStream> EncyptionDecorator::openInputStream(const std::u16string& path) {
    return dao::openDecipheringStream(cypher, innerDriver().openInputStream(path));
}

std::shared_ptr<dao::IOutputStream>
EncyptionDecorator::openOutputStream(const std::u16string& path, std::uint64_t expectedSize) {
    // The stored length is known up front, so the inner driver can be told it.
    const std::uint32_t chunk = cypher->getChunkSize();
    // One header chunk, then padding and content. The padding takes 1 to chunk bytes, so with
    // chunks of 16 a length of 17 stores 48 bytes, 16 also 48, and 0 stores 32.
    const std::uint64_t storedSize = (expectedSize / chunk + 2) * chunk;
    std::shared_ptr<dao::IOutputStream> stored = innerDriver().openOutputStream(path, storedSize);
    // Placed beneath the ciphering stream, so the digest sees header, padding and body in ciphered
    // form.
    if (digestFlag)
        stored = std::make_shared<dao::ShaOutputStream>(std::move(stored));
    return dao::openCipheringStream(cypher, std::move(stored), expectedSize);
}

std::uint64_t EncyptionDecorator::contentLength(const std::u16string& path) {
    return openInputStream(path)->getSize();
}

drivers::FileAttributes EncyptionDecorator::getFileInfo(const std::u16string& path) {
    const drivers::FileAttributes stored = innerDriver().getFileInfo(path);
    drivers::FileAttributes attributes;
    attributes.lastModificationTime = stored.lastModificationTime;
    attributes.lastAccessTime = stored.lastAccessTime;
    attributes.creationTime = stored.creationTime;
    attributes.size = contentLength(path);
    return attributes;
}

drivers::FileAttributes EncyptionDecorator::setFileInfo(const std::u16string& path,
                                                        const drivers::FileAttributes& attributes) {
    drivers::FileAttributes times;
    times.lastModificationTime = attributes.lastModificationTime;
    times.lastAccessTime = attributes.lastAccessTime;
    times.creationTime = attributes.creationTime;
    // The caller's size is ignored. Reading the header comes first, so a file that does not
    // decipher throws before its times change.
    times.size = contentLength(path);
    return innerDriver().setFileInfo(path, times);
}

void EncyptionDecorator::createFile(const std::u16string& path) {
    innerDriver().createFile(path);
    // Closing with nothing written matches the announced 0. Without this envelope the new file
    // would have no header, and opening it would fail as "Bad Cypher".
    openOutputStream(path, 0)->close();
}

} // namespace tvn::filedao
