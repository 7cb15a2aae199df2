/*
 * Maps disk paths to item ids for a vault's store and for a host folder, and starts the walks over
 * both. An id comes from the part of a path below a root, and a path outside that root is refused
 * with an exception. The vault's walk starts from what its base folder holds, the host folder's
 * from the rule's targets that lie inside it. Loading a vault file that has no digest also reads
 * its whole content and stores the MD5 through the file operator, so later loads can take it from
 * there.
 */
#include "kessaro_adapter/dao/cellarin_file_daos.h"

#include <stdexcept>

#include <openssl/evp.h>

#include "kessaro_adapter/dao/data_streams.h"
#include "kessaro_adapter/tools/engine_path.h"
#include "kessaro_adapter/tools/hex_and_digest.h"
#include "kessaro_adapter/tools/path_utilities.h"
#include "kessaro_adapter/tools/string_conversion.h"

namespace tvn::diskfiledao {

namespace {

constexpr std::streamsize kDigestBuffer = 4096;

// Drops one slash at most: "/DOCS/" becomes "DOCS/", and a lone "/" becomes "", the id of the
// root.
std::string withoutLeadingSlash(std::string id) {
    if (!id.empty() && id.front() == '/')
        id.erase(0, 1);
    return id;
}

// Must not return: both callers dereference their empty optional right after this call.
[[noreturn]] void refuseOutside(const std::u16string& path, const std::u16string& base) {
    throw std::invalid_argument("Path outside " + tools::toUtf8(base) + ": " +
                                tools::toUtf8(path));
}

// MD5 of everything the stream delivers (deciphered, behind the encryption decorator).
std::string md5Of(dao::IInputStream& stream) {
    // Owned by a smart pointer, so the context is freed even when a read throws.
    std::unique_ptr<EVP_MD_CTX, void (*)(EVP_MD_CTX*)> context(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    if (!context || EVP_DigestInit_ex(context.get(), EVP_md5(), nullptr) != 1)
        throw std::runtime_error("MD5 is not available");
    char buffer[kDigestBuffer];
    for (;;) {
        const std::streamsize count = stream.read(buffer, kDigestBuffer);
        // An empty stream ends here at once and gives the MD5 of zero bytes, which is still a
        // non-empty text, so an empty file also counts as having a digest.
        if (count <= 0)
            break;
        EVP_DigestUpdate(context.get(), buffer, static_cast<std::size_t>(count));
    }
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_DigestFinal_ex(context.get(), digest, &length) != 1)
        throw std::runtime_error("MD5 is not available");
    return tools::md5ToHex(digest);
}

} // namespace

// --- the vault's store

CellarinDeviceFileDao::CellarinDeviceFileDao(const std::u16string& snapshotPath,
                                             const std::u16string& revisionsPath,
                                             const std::u16string& daoId,
                                             std::shared_ptr<options::SyncRule> syncRule,
                                             bool verification,
                                             std::shared_ptr<dao::ICypher> cypher,
                                             std::uint32_t revisionsToKeep)
    : VersionnedDeviceFileDao(snapshotPath, revisionsPath, daoId, std::move(syncRule),
                              verification, std::move(cypher), revisionsToKeep) {}

CellarinDeviceFileDao::CellarinDeviceFileDao(const std::u16string& snapshotPath,
                                             const std::u16string& revisionsPath,
                                             const std::u16string& daoId,
                                             std::shared_ptr<options::SyncRule> syncRule,
                                             std::shared_ptr<drivers::IFileDriver> driver,
                                             std::uint32_t revisionsToKeep)
    : VersionnedDeviceFileDao(snapshotPath, revisionsPath, daoId, std::move(syncRule),
                              std::move(driver), revisionsToKeep) {}

// With base "D:/V/FILES", "D:/V/FILES/Docs/a.txt" gives "DOCS/A.TXT/" and the base itself gives
// "". The base is compared with case, although the ids are upper-cased.
std::string CellarinDeviceFileDao::getIdFromPath(const std::u16string& path) {
    std::lock_guard guard(getLock());
    const auto below = pathBelow(path, getBasePath());
    if (!below)
        refuseOutside(path, getBasePath());
    // No volume translation: the ids stay when the device comes back under another letter.
    return withoutLeadingSlash(filedao::idFromTranslatedPath(*below));
}

// The general rule names the root "/", but here its id is "". So "DOCS/" has the parent "", while
// "DOCS/A.TXT/" has "DOCS/".
std::string CellarinDeviceFileDao::getParentIdOf(const std::string& id) const {
    const std::string parent = filedao::parentIdOf(id);
    return parent == "/" ? std::string() : parent;
}

dao::DaoIterator CellarinDeviceFileDao::begin() {
    std::lock_guard guard(getLock());
    startRun();
    dao::BusinessObjectList objects;
    // Each top-level child is fetched again by its id, and one that no longer resolves is skipped.
    // The base folder itself is not among the items.
    for (const auto& child : getChildren("")) {
        if (auto object = getLazyBo(child->getId()))
            objects.push_back(object);
    }
    return createIterator(objects);
}

CellarinDeviceFileDao::IdList
CellarinDeviceFileDao::loadRootChildIds(const std::shared_ptr<dao::Root>& root) {
    std::lock_guard guard(getLock());
    return listBaseFolder(root);
}

// Unlike getIdFromPath, this does not refuse a path outside the base but appends it to the base. A
// path already below is returned as it is, so a second call changes nothing.
CellarinDeviceFileDao::Path CellarinDeviceFileDao::toRevisionsPath(const Path& path) {
    if (pathBelow(path, getBasePath()))
        return path;
    return tools::joinPath(getBasePath(), path);
}

void CellarinDeviceFileDao::loadItem(dao::IBusinessObject* item) {
    std::lock_guard guard(getLock());
    // The base class loads first, because a digest already kept by the driver reaches the item
    // that way and makes reading the content needless.
    VersionnedDeviceFileDao::loadItem(item);
    auto* file = dynamic_cast<filedao::File*>(item);
    if (file != nullptr && file->getMd5().empty())
        recordDigest(*file);
}

void CellarinDeviceFileDao::recordDigest(filedao::File& file) {
    const auto files = fileOperator();
    // A revision is located by its path, any other file by its URI. The result serves only to open
    // the content, which may be stored elsewhere than the item's own path.
    const Path local = dynamic_cast<filedao::FileRevision*>(&file) != nullptr
                           ? files->getLocalPath(file.getPath())
                           : files->getLocalPath(tools::fromUtf8(file.getUri()));
    const auto stream = files->getDriver()->openInputStream(local);
    const std::string md5 = md5Of(*stream);
    file.setMd5(md5);
    // The current attributes are read back and only the digest is replaced, so the size and times
    // go back unchanged. They are filed under the item's path, not under the local one.
    drivers::FileAttributes attributes = files->getFileInfo(file.getPath());
    attributes.md5 = md5;
    files->setFileInfo(file.getPath(), attributes);
}

// --- the dropped folders

CellarinHostFileDao::CellarinHostFileDao(const std::u16string& rootPath,
                                         const std::u16string& daoId, const std::string& idPrefix,
                                         std::shared_ptr<options::SyncRule> syncRule,
                                         bool targetRooted, std::shared_ptr<dao::ICypher> cypher)
    : DiskFileDao(u"", daoId, std::move(syncRule), targetRooted, true, false, std::move(cypher)),
      idPrefix(idPrefix) {
    // Runs in the constructor's body because it needs idPrefix to be set. The base class gets an
    // empty base path, so the root is known only from what is registered here.
    registerRootFolder(rootPath);
}

void CellarinHostFileDao::registerRootFolder(const std::u16string& rootPath) {
    rootWithSlash = rootPath;
    if (rootWithSlash.empty() || rootWithSlash.back() != u'/')
        rootWithSlash += u'/';
    rootLength = static_cast<std::uint32_t>(tools::toUtf8(rootWithSlash).size());
    // The root folder takes the prefix as its id, under the item with the empty id. For "C:/Drop"
    // and "INBOX/" this gives the folder "INBOX/" named "Drop", with the path "C:/Drop/".
    getOrCreateFolder(rootWithSlash, idPrefix, tools::lastElement(rootWithSlash), findById(""));
}

std::string CellarinHostFileDao::getIdFromPath(const std::u16string& path) {
    std::lock_guard guard(getLock());
    // The root named without its slash is the root too.
    const auto below = path + u"/" == rootWithSlash ? std::optional<Path>(Path())
                                                    : pathBelow(path, rootWithSlash);
    if (!below)
        refuseOutside(path, rootWithSlash);
    // The prefix is used as given, without upper-casing: "INBOX/" and "x.doc" make "INBOX/X.DOC/".
    // With an empty prefix the root's id is first "", then "/", and the last step makes it ""
    // again.
    std::string id = idPrefix + filedao::idFromTranslatedPath(*below);
    if (id.empty() || id.back() != '/')
        id += '/';
    return withoutLeadingSlash(id);
}

dao::DaoIterator CellarinHostFileDao::begin() {
    std::lock_guard guard(getLock());
    startRun();
    // The result is dropped: the call is made for the listing itself, before the iterator over the
    // targets is built.
    getChildren(idPrefix);
    std::vector<Path> targets;
    for (const std::u16string& path : includedTargetPaths()) {
        // A target outside the root is none of this folder's items.
        if (path + u"/" == rootWithSlash || pathBelow(path, rootWithSlash))
            targets.push_back(path);
    }
    return createIteratorOverTargets(targets);
}

} // namespace tvn::diskfiledao
