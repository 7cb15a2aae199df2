/*
 * Presents one resource of the remote storage service as a file system, answering lookups from a
 * tree of its items held in memory. Changes go to the service through raw first and enter the tree
 * afterwards. A caller gives an upload's size and digest through touchItem, the next directCopy or
 * readWithStreamUser consumes them, and getItemAttributes drops what was not used. The lock guards
 * the tree pointer and these pending attributes; methods that hold it call others that take it
 * again, so it has to be recursive.
 */
#include "kessaro_adapter/storage/lunder_file_driver.h"

#include "kessaro_adapter/dao/data_streams.h"
#include "kessaro_adapter/storage/remote_repository.h"
#include "kessaro_adapter/tools/call_tracer.h"
#include "kessaro_adapter/tools/engine_path.h"
#include "kessaro_adapter/tools/hex_and_digest.h"
#include "kessaro_adapter/tools/native_path.h"
#include "kessaro_adapter/tools/string_conversion.h"

#include <sys/stat.h>

#include <optional>
#include <utility>

namespace tvn::ombrel {

namespace {

// Cuts at the last slash: "backup/c/Docs" gives "backup/c". A name without a slash gives an empty
// parent, which the callers take as the top of the resource.
std::u16string parentPart(const std::u16string& path) {
    const std::size_t slash = path.find_last_of(u'/');
    return slash == std::u16string::npos ? std::u16string() : path.substr(0, slash);
}

std::u16string leafPart(const std::u16string& path) {
    const std::size_t slash = path.find_last_of(u'/');
    return slash == std::u16string::npos ? path : path.substr(slash + 1);
}

void traceFailure(const std::exception& failure) {
    dbg::startLogLine("e.what()") << " = " << failure.what();
}

// Capitals are not accepted: a digest written with A to F counts as missing, so directCopy digests
// the file afresh and readWithStreamUser throws.
bool isMd5Text(const std::string& text) {
    return text.size() == 32 && text.find_first_not_of("0123456789abcdef") == std::string::npos;
}

// The local file with the digest its record gives, while the file keeps the recorded size
// and modification time; nothing where the record has no digest or the file changed since.
std::optional<LocalContent> recordedContent(const std::u16string& localPath,
                                            const drivers::FileAttributes& record) {
    if (!isMd5Text(record.md5))
        return std::nullopt;
    struct stat status {};
    if (::stat(tools::toNativePath(localPath).c_str(), &status) != 0 || !S_ISREG(status.st_mode))
        return std::nullopt;
    // With a negative nanosecond field only whole seconds are compared. With nanoseconds recorded,
    // a file rewritten within the same second and at the same size is still noticed when its
    // nanoseconds differ.
    if (static_cast<std::uint64_t>(status.st_size) != record.size ||
        status.st_mtim.tv_sec != record.lastModificationTime ||
        (record.modificationNanoseconds >= 0 &&
         status.st_mtim.tv_nsec != record.modificationNanoseconds))
        return std::nullopt;
    LocalContent content;
    content.size = static_cast<std::int64_t>(status.st_size);
    content.md5 = record.md5;
    content.stream = std::make_shared<diskfiledao::InputDiskFileStream>(localPath);
    return content;
}

} // namespace

// The resource id comes from raw and the tree from both, so the class must declare raw, resourceId
// and cache in that order: members are built in declaration order, whatever the order of this
// list.
LunderFileDriver::LunderFileDriver(const std::string& accountId, const std::string& partnerKey,
                                   const std::string& webServiceBaseUrl,
                                   const std::string& endpointUrl, const std::string& resourceName,
                                   const StorageConnection& connection)
    : raw(std::make_shared<LunderRawDriver>(accountId, partnerKey, webServiceBaseUrl, endpointUrl,
                                            connection)),
      resourceName(resourceName), resourceId(raw->getResourceIdByName(resourceName)),
      cache(raw->getResource(resourceId)) {}

LunderFileDriver::~LunderFileDriver() = default;

// The returned pointer keeps the tree alive for its reader even when a reload puts another in its
// place.
std::shared_ptr<RemoteRepository> LunderFileDriver::currentCache() const {
    std::lock_guard guard(lock);
    return cache;
}

void LunderFileDriver::reloadAfterFailure() {
    try {
        // Loaded before the lock is taken, so this method does not make others wait for the
        // service. If loading fails, the old tree stays and the failure is only traced.
        auto fresh = raw->getResource(resourceId);
        std::lock_guard guard(lock);
        cache = std::move(fresh);
    } catch (const std::exception& failure) {
        traceFailure(failure);
    }
}

std::shared_ptr<drivers::DriverCapabilities> LunderFileDriver::getCapabilities() const {
    return std::make_shared<drivers::DriverCapabilities>(true, false, true, false);
}

// Expects the parent folder in the tree already; unlike createFile it makes none. The tree gets
// the file only after putFile returns, so a failed upload adds no entry.
FileInfoPtr LunderFileDriver::upload(const std::u16string& path,
                                     const std::shared_ptr<dao::IInputStream>& stream,
                                     std::int64_t size, const std::string& md5) {
    const std::u16string parent = parentPart(path);
    FileInfoPtr uploaded;
    if (parent.empty()) {
        // At the top the resource's own id takes the place of a folder id, and the final true
        // tells raw which of the two it got.
        uploaded = raw->putFile(stream, leafPart(path), size, md5, resourceId, true);
    } else {
        const std::string parentId = currentCache()->getFolder(parent)->id;
        uploaded = raw->putFile(stream, leafPart(path), size, md5, parentId, false);
    }
    std::lock_guard guard(lock);
    cache->addFile(path, uploaded);
    return uploaded;
}

void LunderFileDriver::directCopy(const std::u16string& localPath, const std::u16string& path) {
    // Kept until the upload ends, while upload and currentCache lock again on the same thread.
    std::lock_guard guard(lock);
    // The host digested the file when it compared it: read it once more only as the body.
    const drivers::FileAttributes record = std::exchange(pending, {});
    hasPending = false;
    if (const std::optional<LocalContent> recorded = recordedContent(localPath, record)) {
        try {
            upload(path, recorded->stream, recorded->size, recorded->md5);
            return;
        } catch (const DigestMismatchException& failure) {
            // Rewritten within its recorded times: digested afresh, as any changed file.
            traceFailure(failure);
        }
    }
    // Reached when the record had no usable digest, the file no longer matched the record, or the
    // upload reported a digest mismatch. Other upload failures go straight to the caller.
    const LocalContent content = openLocalContent(localPath);
    upload(path, content.stream, content.size, content.md5);
}

void LunderFileDriver::readWithStreamUser(const std::u16string& path,
                                          const std::shared_ptr<dao::IInputStream>& stream) {
    drivers::FileAttributes attributes;
    {
        // Released at the end of this block, so the transfer of a long stream does not run under
        // it.
        std::lock_guard guard(lock);
        // Each set of attributes describes one upload: a second upload without its own
        // would send another content under the first one's size and digest.
        if (!hasPending)
            throw std::logic_error("<putFile> no size and digest given for " + tools::toUtf8(path));
        attributes = pending;
        pending = {};
        hasPending = false;
    }
    // Without a digest the whole body would go only to be refused at its end.
    if (!isMd5Text(attributes.md5))
        throw std::logic_error("<putFile> no digest given for " + tools::toUtf8(path));
    upload(path, stream, static_cast<std::int64_t>(attributes.size), attributes.md5);
}

// Serves files and folders alike. Any standard exception counts as not found, so false does not
// prove that the path is absent.
bool LunderFileDriver::find(const std::u16string& path) {
    dbg::CallTracer tracer("tvn::ombrel::LunderFileDriver::find");
    try {
        currentCache()->getItem(path);
        return true;
    } catch (const std::exception& failure) {
        traceFailure(failure);
        return false;
    }
}

void LunderFileDriver::interrupt() {
    raw->interrupt();
}

void LunderFileDriver::clearInterrupt() {
    raw->clearInterrupt();
}

drivers::FileAttributes LunderFileDriver::getFileInfo(const std::u16string& path) {
    const FileInfoPtr item = currentCache()->getItem(path);
    drivers::FileAttributes attributes;
    attributes.lastModificationTime = item->date.value_or(0);
    // A negative size becomes 0; cast directly, -1 would turn into 18446744073709551615.
    attributes.size = static_cast<std::uint64_t>(std::max<std::int64_t>(item->size, 0));
    attributes.name = tools::fromUtf8(item->name);
    attributes.md5 = item->md5;
    return attributes;
}

drivers::FileAttributes LunderFileDriver::setFileInfo(const std::u16string&,
                                                      const drivers::FileAttributes&) {
    return {};
}

std::string LunderFileDriver::computeMd5(const std::u16string& path) {
    return currentCache()->getItem(path)->md5;
}

std::vector<drivers::LogicalDrive> LunderFileDriver::getDriverInfo() {
    return {drivers::LogicalDrive(tools::fromUtf8(resourceName), u"LUNDER", u"", u"", u"", 4,
                                  u"ombrel remote driver", u"", false)};
}

// Of the exceptions, only invalid_argument is turned into false; other failures reach the caller,
// unlike in find.
bool LunderFileDriver::isFolder(const std::u16string& path) {
    try {
        return currentCache()->getFolder(path) != nullptr;
    } catch (const std::invalid_argument&) {
        return false;
    }
}

std::vector<std::u16string> LunderFileDriver::getChildren(const std::u16string& path) {
    return currentCache()->getChildPaths(path);
}

bool LunderFileDriver::isEmpty(const std::u16string& path) {
    return currentCache()->getChildNames(path).empty();
}

// Compares exactly, so paths that differ only in case are two paths here.
bool LunderFileDriver::isSamePath(const std::u16string& left, const std::u16string& right) {
    return left == right;
}

bool LunderFileDriver::exists(const std::u16string& path) {
    return find(path);
}

// Sets the attributes for the next upload; a second call before that upload replaces them.
void LunderFileDriver::touchItem(const drivers::FileAttributes& attributes, const std::u16string&,
                                 const std::u16string&) {
    std::lock_guard guard(lock);
    pending = attributes;
    hasPending = true;
}

void LunderFileDriver::getItemAttributes(const drivers::FileAttributes&, const std::u16string&,
                                         const std::u16string&) {
    std::lock_guard guard(lock);
    // An upload that did not take the attributes must not hand them to the next one.
    pending = {};
    hasPending = false;
}

bool LunderFileDriver::removeFile(const std::u16string& path) {
    dbg::CallTracer tracer("tvn::ombrel::LunderFileDriver::removeFile");
    try {
        std::lock_guard guard(lock);
        // The lookup comes first, so an unknown path fails before the service is asked. The tree
        // is changed last, so a refused deletion leaves the entry in place.
        const FileInfoPtr file = cache->getFile(path);
        raw->deleteFile(file->id);
        cache->removeFile(path);
        return true;
    } catch (const std::exception& failure) {
        traceFailure(failure);
        return false;
    }
}

bool LunderFileDriver::removeFolder(const std::u16string& path) {
    dbg::CallTracer tracer("tvn::ombrel::LunderFileDriver::removeFolder");
    try {
        std::lock_guard guard(lock);
        const FileInfoPtr folder = cache->getFolder(path);
        raw->deleteFolder(folder->id);
        cache->removeFolder(path);
        return true;
    } catch (const std::exception& failure) {
        traceFailure(failure);
        return false;
    }
}

void LunderFileDriver::createFile(const std::u16string& path) {
    std::lock_guard guard(lock);
    const std::u16string parent = parentPart(path);
    FileInfoPtr created;
    if (parent.empty()) {
        created = raw->createEmptyFile(leafPart(path), resourceId, true);
    } else {
        if (!cache->hasFolder(parent))
            createFolder(parent);
        created = raw->createEmptyFile(leafPart(path), cache->getFolder(parent)->id, false);
    }
    cache->addFile(path, created);
}

// Makes missing parents from the top down. In an empty tree, backup/c/Docs calls itself for
// backup/c and that for backup; then backup, c and Docs are created in turn, each entering the
// tree before the next level asks for its id.
void LunderFileDriver::createFolder(const std::u16string& path) {
    std::lock_guard guard(lock);
    if (cache->hasFolder(path))
        return;
    const std::u16string parent = parentPart(path);
    FileInfoPtr created;
    if (parent.empty()) {
        created = raw->createTopFolder(leafPart(path), resourceId);
    } else {
        if (!cache->hasFolder(parent))
            createFolder(parent);
        created = raw->createFolder(leafPart(path), cache->getFolder(parent)->id);
    }
    cache->addFolder(path, created);
}

bool LunderFileDriver::moveFile(const std::u16string& from, const std::u16string& to) {
    dbg::CallTracer tracer("tvn::ombrel::LunderFileDriver::moveFile");
    return moveItem(from, to, false);
}

bool LunderFileDriver::moveFolder(const std::u16string& from, const std::u16string& to) {
    dbg::CallTracer tracer("tvn::ombrel::LunderFileDriver::moveFolder");
    return moveItem(from, to, true);
}

// The lookups fail before any service call; a failure after one is traced and reported
// as false, with the tree loaded again.
bool LunderFileDriver::moveItem(const std::u16string& from, const std::u16string& to, bool folder) {
    // Looked up outside the try block, so a missing source or destination folder throws to the
    // caller instead of giving false.
    const auto tree = currentCache();
    const std::u16string destinationParent = parentPart(to);
    const FileInfoPtr parent = tree->getFolder(destinationParent);
    const FileInfoPtr item = folder ? tree->getFolder(from) : tree->getFile(from);
    // Separates a move that failed outright, after which the tree is kept, from a later failure,
    // which needs a reload.
    bool serviceChanged = false;
    try {
        if (destinationParent.empty())
            folder ? raw->moveTopFolder(item->id, resourceId)
                   : raw->moveTopFile(item->id, resourceId);
        else
            folder ? raw->moveFolder(item->id, parent->id) : raw->moveFile(item->id, parent->id);
        serviceChanged = true;
        // A move to a new name takes two service calls. For a/x.txt to b/y.txt, a failed rename
        // leaves b/x.txt at the service while the tree still holds a/x.txt, hence the reload.
        if (leafPart(to) != leafPart(from))
            folder ? raw->renameFolder(item->id, leafPart(to))
                   : raw->renameFile(item->id, leafPart(to));
        std::lock_guard guard(lock);
        folder ? cache->moveFolder(from, to, item) : cache->moveFile(from, to, item);
        return true;
    } catch (const std::exception& failure) {
        traceFailure(failure);
        if (serviceChanged)
            reloadAfterFailure();
        return false;
    }
}

// Reads cache directly, so the caller must hold the lock, as dumpTree does.
void LunderFileDriver::dump(const std::u16string& path, int depth, std::u16string& text) const {
    std::u16string indent;
    for (int i = 0; i < depth; ++i)
        indent += u"| ";
    FileInfoPtr item;
    try {
        item = cache->getNode(path).record();
    } catch (const std::exception&) {
        text += indent + u"Error at " + path + u"\n";
        return;
    }
    // A node without a record prints nothing, and its children are left out too.
    if (!item)
        return;
    if (!item->folder) {
        text += indent + tools::fromUtf8(item->id) + u"  " + tools::fromUtf8(item->name) + u"  \n";
        return;
    }
    text +=
        indent + u"+ " + tools::fromUtf8(item->id) + u"  " + tools::fromUtf8(item->name) + u"\n";
    for (const auto& name : cache->getChildNames(path))
        dump(RemoteRepository::appendPath(path, name), depth + 1, text);
}

std::u16string LunderFileDriver::dumpTree(const std::u16string& path) {
    std::lock_guard guard(lock);
    std::u16string text;
    dump(path, 0, text);
    return text;
}

// The tree is loaded again from the service rather than cleared by hand. A failure of either call
// reaches the caller, unlike in reloadAfterFailure.
void LunderFileDriver::emptyResource() {
    raw->emptyResource(resourceId);
    auto fresh = raw->getResource(resourceId);
    std::lock_guard guard(lock);
    cache = std::move(fresh);
}

} // namespace tvn::ombrel
