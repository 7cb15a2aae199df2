#include "kessaro_adapter/dao/versioned_device_file_dao.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <exception>
#include <stdexcept>

#include <tinyxml.h>

#include "kessaro_adapter/tools/engine_path.h"
#include "kessaro_adapter/tools/file_exception.h"
#include "kessaro_adapter/tools/hex_and_digest.h"
#include "kessaro_adapter/tools/string_conversion.h"
#include "kessaro_adapter/tools/xml_helpers.h"

namespace tvn::diskfiledao {

using filedao::File;
using filedao::FileRevision;
using filedao::Folder;
using filedao::VirtualFile;

const std::u16string VersionnedDeviceFileDao::kRevisionsSuffix = u".~tvnBackupRevisions";

namespace {

// A revision name never replaces another; a version whose local time text is taken
// already (two versions in the same second, or the repeated hour when clocks go back)
// takes the next free second. The bound only stops a folder full of crafted names.
constexpr int kRevisionNameAttempts = 3600;

constexpr std::size_t kVersionIdLength = 15; // YYYYMMDDTHHMMSS

// Added to a revision's name while it is being made.
const std::u16string kPartialSuffix = u".partial";

// The longest name, in bytes, that the file systems of a backup disk take.
constexpr std::size_t kLongestName = 255;
// The most a revision's name adds to the name it is made from: "." and the version id, and
// the partial suffix while it is made (the revisions folder's suffix adds less).
constexpr std::size_t kRevisionNameTail = 1 + kVersionIdLength + 8;
// "~" and 32 hexadecimal digits: 128 bits of the name's SHA-256, so that no two names of a
// folder, however alike, are shortened to one.
constexpr std::size_t kDigestHexDigits = 32;
constexpr std::size_t kDigestLength = 1 + kDigestHexDigits;

std::size_t utf8LengthOf(char16_t unit) {
    if (unit < 0x80)
        return 1;
    if (unit < 0x800)
        return 2;
    // Each half of a pair counts two of the pair's four bytes.
    if (unit >= 0xD800 && unit <= 0xDFFF)
        return 2;
    return 3;
}

// The name a file's revisions and its revisions folder are named from: the file's own
// name, or, for one too long to take their endings, its first characters and a digest of
// the whole, so that every name stays within the file system's bound and apart from another
// long name's. Names short enough are kept as they always were.
std::u16string revisionStem(const std::u16string& name) {
    std::size_t length = 0;
    for (const char16_t unit : name)
        length += utf8LengthOf(unit);
    if (length <= kLongestName - kRevisionNameTail)
        return name;
    // Of the units themselves, low byte first on every machine the disk is taken to: a name
    // that does not convert must not share another's digest.
    std::string units;
    units.reserve(name.size() * 2);
    for (const char16_t unit : name) {
        units += static_cast<char>(unit & 0xFF);
        units += static_cast<char>(unit >> 8);
    }
    const std::string digest = tools::computeSha256(units);
    std::u16string stem;
    std::size_t used = 0;
    for (std::size_t at = 0; at < name.size(); ++at) {
        const bool pair = name[at] >= 0xD800 && name[at] <= 0xDBFF && at + 1 < name.size();
        const std::size_t bytes = pair ? 4 : utf8LengthOf(name[at]);
        if (used + bytes > kLongestName - kRevisionNameTail - kDigestLength)
            break;
        stem += name[at];
        if (pair)
            stem += name[++at];
        used += bytes;
    }
    return stem + u"~" + tools::fromUtf8(digest.substr(0, kDigestHexDigits));
}

char16_t lowerAscii(char16_t c) {
    return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c - u'A' + u'a') : c;
}

// Compared in place: every listed child of the store is asked.
bool endsWithRevisionsSuffix(const std::u16string& path) {
    const std::u16string& suffix = VersionnedDeviceFileDao::kRevisionsSuffix;
    if (path.size() < suffix.size())
        return false;
    const std::size_t start = path.size() - suffix.size();
    for (std::size_t index = 0; index < suffix.size(); ++index) {
        if (lowerAscii(path[start + index]) != lowerAscii(suffix[index]))
            return false;
    }
    return true;
}

bool isPathSeparator(char16_t c) {
    return c == u'/' || c == u'\\';
}

// `path` is `folder`, one separator and a name: the shape in which a path's parent is
// `folder` whenever it was for another path of that shape (the root part is the same
// once `folder` holds more than a drive's "C:/").
bool isDirectlyIn(const std::u16string& path, const std::u16string& folder) {
    if (folder.size() < 3 || path.size() < folder.size() + 2 || isPathSeparator(folder.back()))
        return false;
    std::size_t nameStart = path.size();
    while (nameStart > 0 && !isPathSeparator(path[nameStart - 1]))
        --nameStart;
    return nameStart == folder.size() + 1 &&
           std::memcmp(path.data(), folder.data(), folder.size() * sizeof(char16_t)) == 0;
}

bool isDigit(char character) { return character >= '0' && character <= '9'; }

// The version id one second later, as calendar arithmetic on the text itself.
std::string nextSecond(const std::string& versionId) {
    std::tm parts {};
    parts.tm_year = std::stoi(versionId.substr(0, 4)) - 1900;
    parts.tm_mon = std::stoi(versionId.substr(4, 2)) - 1;
    parts.tm_mday = std::stoi(versionId.substr(6, 2));
    parts.tm_hour = std::stoi(versionId.substr(9, 2));
    parts.tm_min = std::stoi(versionId.substr(11, 2));
    parts.tm_sec = std::stoi(versionId.substr(13, 2));
    const std::time_t later = ::timegm(&parts) + 1;
    std::tm next {};
    ::gmtime_r(&later, &next);
    char text[32];
    std::strftime(text, sizeof text, "%Y%m%dT%H%M%S", &next);
    // Past the year 9999 the text would no longer read as a version id.
    if (std::strlen(text) != kVersionIdLength)
        return {};
    return text;
}

bool isStop(const std::exception_ptr& failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const tools::FileException& error) {
        return error.getCode() == tools::kOperationStopped;
    } catch (...) {
        return false;
    }
}

} // namespace

std::string VersionnedDeviceFileDao::versionIdOf(const std::u16string& leafName) {
    const std::string name = tools::toUtf8(leafName);
    if (name.size() < kVersionIdLength + 1 || name[name.size() - kVersionIdLength - 1] != '.')
        return {};
    const std::string version = name.substr(name.size() - kVersionIdLength);
    for (std::size_t index = 0; index < version.size(); ++index) {
        const bool ok = index == 8 ? version[index] == 'T' : isDigit(version[index]);
        if (!ok)
            return {};
    }
    return version;
}

namespace {

// The version id of a revision of the file named `owner` (made as "<owner>.<id>"), empty
// for any other file a revisions folder may hold.
std::string versionOfRevision(const std::u16string& leafName, const std::u16string& owner) {
    std::string version = VersionnedDeviceFileDao::versionIdOf(leafName);
    const std::u16string stem = revisionStem(owner);
    if (version.empty() || leafName.size() != stem.size() + 1 + kVersionIdLength ||
        tools::toLowerAscii(leafName.substr(0, stem.size())) != tools::toLowerAscii(stem))
        return {};
    return version;
}

} // namespace

VersionnedDeviceFileDao::VersionnedDeviceFileDao(const std::u16string& basePath,
                                                 const std::u16string& revisionsPath,
                                                 const std::u16string& daoId,
                                                 std::shared_ptr<options::SyncRule> syncRule,
                                                 bool verification,
                                                 std::shared_ptr<dao::ICypher> cypher,
                                                 std::uint32_t maxRevisions)
    : DeviceFileDao(basePath, daoId, std::move(syncRule), verification, std::move(cypher)),
      revisionsPath(revisionsPath) {
    setMaxRevisions(maxRevisions);
}

VersionnedDeviceFileDao::VersionnedDeviceFileDao(const std::u16string& basePath,
                                                 const std::u16string& revisionsPath,
                                                 const std::u16string& daoId,
                                                 std::shared_ptr<options::SyncRule> syncRule,
                                                 std::shared_ptr<drivers::IFileDriver> driver,
                                                 std::uint32_t maxRevisions)
    : DeviceFileDao(basePath, daoId, std::move(syncRule), std::move(driver)),
      revisionsPath(revisionsPath) {
    setMaxRevisions(maxRevisions);
}

std::uint32_t VersionnedDeviceFileDao::getMaxRevisions() {
    std::lock_guard guard(getLock());
    return maxRevisions;
}

void VersionnedDeviceFileDao::setMaxRevisions(std::uint32_t count) {
    std::lock_guard guard(getLock());
    maxRevisions = count;
}

// --- the revisions area

VersionnedDeviceFileDao::Path VersionnedDeviceFileDao::toRevisionsPath(const Path& path) {
    // Only a path below the base moves: a sibling that merely begins like the base would
    // otherwise land beside the revisions area instead of inside it.
    if (!pathBelow(path, getBasePath()))
        return path;
    return revisionsPath + path.substr(getBasePath().size());
}

VersionnedDeviceFileDao::Path VersionnedDeviceFileDao::revisionsFolderOf(const Path& storagePath) {
    const std::u16string name = tools::lastElement(storagePath);
    return toRevisionsPath(storagePath.substr(0, storagePath.size() - name.size()) +
                           revisionStem(name) + kRevisionsSuffix);
}

void VersionnedDeviceFileDao::takeListedStatus(File& file, const drivers::FileStatus& status) {
    takeStatus(file, status);
    file.setStatusReadAhead();
}

void VersionnedDeviceFileDao::loadStatus(File& file) {
    if (!file.takeStatusReadAhead())
        loadFile(&file);
}

void VersionnedDeviceFileDao::updateBoFromItem(VirtualFile& file) {
    std::lock_guard guard(getLock());
    file.clearRevisions(getRepository());
    if (!mayHoldRevisionsFolder(file.getPath())) {
        loadStatus(file);
        return;
    }
    const auto files = fileOperator();
    const Path folder = revisionsFolderOf(file.getPath());
    // What lies at the other end of a link is no revision of ours, not even to prune. A
    // catalogue knows no folder it never stored, and says so by throwing.
    if (files->exists(folder) && files->isFolder(folder) &&
        !filedao::reachedThroughLink(folder, toRevisionsPath(getBasePath()))) {
        dao::BusinessObject owner = findById(file.getId());
        // Newest first, so that versions of one second keep the order they were made in.
        std::vector<std::pair<std::string, Path>> entries;
        for (const Path& entry : files->getChildren(folder)) {
            if (files->isFolder(entry))
                continue;
            std::string version =
                versionOfRevision(tools::lastElement(entry), tools::lastElement(file.getPath()));
            if (!version.empty())
                entries.emplace_back(std::move(version), entry);
        }
        std::sort(entries.begin(), entries.end(),
                  [](const auto& left, const auto& right) { return left.first > right.first; });
        for (const auto& [version, entry] : entries) {
            auto revision = std::make_shared<FileRevision>(file.getName(), this,
                                                           file.getId() + version, entry, owner);
            getRepository().add(revision->getId(), revision, filedao::BORepository::kNoParent);
            file.addRevision(revision);
        }
    }
    loadStatus(file);
}

bool VersionnedDeviceFileDao::mayHoldRevisionsFolder(const Path& storagePath) {
    // Asked for every file a run loads: the answer for its folder is known without a text
    // made or a disk asked.
    if (!folderWithoutRevisions.empty() && isDirectlyIn(storagePath, folderWithoutRevisions))
        return false;
    if (fileOperator()->find(tools::parentPath(revisionsFolderOf(storagePath))))
        return true;
    Path storageFolder = tools::parentPath(storagePath);
    if (isDirectlyIn(storagePath, storageFolder))
        folderWithoutRevisions = std::move(storageFolder);
    return false;
}

dao::DaoIterator VersionnedDeviceFileDao::begin() {
    std::lock_guard guard(getLock());
    // Another run, maybe of another process, may have made revisions since.
    folderWithoutRevisions.clear();
    return DeviceFileDao::begin();
}

void VersionnedDeviceFileDao::pruneRevisions(VirtualFile& file) {
    std::lock_guard guard(getLock());
    if (maxRevisions == 0)
        return;
    // The version ids in the names are made in increasing order (unusedRevisionPath): the
    // smallest is the oldest version, whatever the times of versions less than a second
    // apart, or of a version whose time went back, say.
    while (file.getRevisionCount() > maxRevisions) {
        std::shared_ptr<FileRevision> oldest;
        std::string oldestVersion;
        for (auto at = file.revisionsBegin(); at != file.revisionsEnd(); ++at) {
            const std::string version = versionIdOf(tools::lastElement((*at)->getPath()));
            if (!oldest || version < oldestVersion) {
                oldest = *at;
                oldestVersion = version;
            }
        }
        fileOperator()->removeFile(oldest->getPath());
        file.removeRevision(oldest);
        getRepository().remove(oldest->getId());
    }
}

std::string VersionnedDeviceFileDao::newestVersionIn(const Path& folder, const Path& target,
                                                     Path* newest) {
    const auto files = fileOperator();
    std::string newestVersion;
    if (!files->find(folder))
        return newestVersion;
    for (const Path& entry : files->getChildren(folder)) {
        const std::string version =
            versionOfRevision(tools::lastElement(entry), tools::lastElement(target));
        if (version.empty() || version <= newestVersion || files->isFolder(entry))
            continue;
        newestVersion = version;
        if (newest)
            *newest = entry;
    }
    return newestVersion;
}

// Paths of stored items may come from stored data; a revision is written only inside the
// area where the base's revisions live (the revisions path, or the base for a store that
// keeps them beside its files), and never through a link inside that area.
void VersionnedDeviceFileDao::refuseOutsideRevisionsArea(const Path& revision) {
    filedao::refusePathLeavingBase(revision);
    const Path area = toRevisionsPath(getBasePath());
    if (area.empty() || !pathBelow(revision, area) || *pathBelow(revision, area) == Path() ||
        filedao::reachedThroughLink(tools::parentPath(revision), area))
        throw std::invalid_argument("Revision outside the revisions area: " +
                                    tools::toUtf8(revision));
}

// A link at a folder of the store (on a shared drive, say) would take the copy written
// there, and the file it replaces, out of the store.
void VersionnedDeviceFileDao::refuseLinkInStore(const Path& target) {
    if (filedao::reachedThroughLink(tools::parentPath(target), getBasePath()))
        throw std::invalid_argument("Backup copy outside the store: " + tools::toUtf8(target));
}

VersionnedDeviceFileDao::Path
VersionnedDeviceFileDao::unusedRevisionPath(const Path& folder, const std::u16string& name,
                                            std::string versionId) {
    const auto files = fileOperator();
    for (int attempt = 0; attempt < kRevisionNameAttempts; ++attempt) {
        const Path candidate =
            tools::joinPath(folder, revisionStem(name) + u"." + tools::fromUtf8(versionId));
        refuseOutsideRevisionsArea(candidate);
        if (!files->find(candidate))
            return candidate;
        versionId = nextSecond(versionId);
        if (versionId.empty())
            break;
    }
    throw tools::FileException("No free revision name", folder, tools::kInputOutputFailure);
}

VersionnedDeviceFileDao::Path VersionnedDeviceFileDao::makeRevisionOf(VirtualFile& target) {
    const auto files = fileOperator();
    folderWithoutRevisions.clear();
    // A copy that is not there has no version to keep; nor has a link standing in its place,
    // whose other end lies wherever someone pointed it.
    if (filedao::reachedThroughLink(target.getPath(), getBasePath()) ||
        !files->find(target.getPath()) || files->isFolder(target.getPath()))
        return {};
    const drivers::FileAttributes version = files->getFileInfo(target.getPath());
    const Path folder = revisionsFolderOf(target.getPath());
    // A process killed after making the revision, before the target was replaced, left
    // the revision of this very version: a second one would push an older version out.
    Path newest;
    const std::string newestVersion = newestVersionIn(folder, target.getPath(), &newest);
    if (!newestVersion.empty() &&
        holdsSameContent(newest, target.getPath(), files->getFileInfo(newest)))
        return newest;
    // Never below the newest revision: the names are the order the versions came in.
    // A version dated before 1970 has no local text: it is named as of 1970's first second,
    // and the names still follow the order the versions came in.
    std::string versionId =
        filedao::dateTimeText(std::max<std::int64_t>(version.lastModificationTime, 0), true);
    // After a revision named at the last nameable second, the version's own time.
    if (!newestVersion.empty() && versionId <= newestVersion) {
        const std::string later = nextSecond(newestVersion);
        if (!later.empty())
            versionId = later;
    }
    const Path revision =
        unusedRevisionPath(folder, tools::lastElement(target.getPath()), versionId);
    // The copy gets the version's times before it takes a revision's name: a kill in
    // between leaves no revision with the time of the crash, only a file that no listing
    // takes for a revision and that the next revision of that name removes.
    const Path partial = revision + kPartialSuffix;
    refuseOutsideRevisionsArea(partial);
    if (files->find(partial))
        files->removeFile(partial);
    // A second name of the version's own file holds it whole at once, with its times, and
    // costs no copy: the target's replacement then drops only one of its names, so nothing
    // need reach the disk before it. Where no link can be made, a copy.
    if (files->linkFile(target.getPath(), revision))
        return revision;
    // The copy replaces nothing and is complete or absent, so until it returns the target
    // stays the only copy of this version and is not touched.
    files->copyFile(target.getPath(), partial);
    files->setFileInfo(partial, version);
    if (!files->moveFile(partial, revision))
        throw tools::FileException("Failed to move file", partial, revision,
                                   tools::kInputOutputFailure);
    return revision;
}

bool VersionnedDeviceFileDao::holdsSameContent(const Path& revision, const Path& target,
                                               const drivers::FileAttributes& before) {
    try {
        const auto files = fileOperator();
        const drivers::FileAttributes now = files->getFileInfo(target);
        if (now.size != before.size || now.lastModificationTime != before.lastModificationTime)
            return false;
        const auto driver = files->getDriver();
        // Behind a catalogue the content lies in numbered files, not at these paths.
        return driver->computeSha(files->getLocalPath(revision)) ==
               driver->computeSha(files->getLocalPath(target));
    } catch (const std::exception&) {
        return false;
    }
}

void VersionnedDeviceFileDao::reloadAfterUpdate(const std::shared_ptr<VirtualFile>& target) {
    target->invalidate();
    updateBoFromItem(*target);
    target->clearLazy();
    pruneRevisions(*target);
}

void VersionnedDeviceFileDao::updateItem(const dao::BusinessObject& source,
                                         const dao::BusinessObject& target,
                                         const std::shared_ptr<dao::Conveyor>& conveyor) {
    std::lock_guard guard(getLock());
    const auto to = std::dynamic_pointer_cast<VirtualFile>(target);
    if (!std::dynamic_pointer_cast<File>(source) || !to) {
        DeviceFileDao::updateItem(source, target, conveyor);
        return;
    }
    refuseLinkInStore(to->getPath());
    const auto files = fileOperator();
    const drivers::FileAttributes before = files->getFileInfo(to->getPath());
    const Path revision = maxRevisions != 0 ? makeRevisionOf(*to) : Path();
    std::exception_ptr failure;
    try {
        DeviceFileDao::updateItem(source, target, conveyor);
    } catch (...) {
        failure = std::current_exception();
    }
    // A failed or stopped update leaves the old content in place (it is replaced only by
    // a complete copy), and the revision just made would take the place of an older one
    // when pruned. Only when the target still holds that content is the revision dropped:
    // after a copy that replaced the target and then failed its check, it is the only
    // copy of the version replaced.
    if (!revision.empty() && holdsSameContent(revision, to->getPath(), before)) {
        try {
            files->removeFile(revision);
        } catch (const std::exception&) {
        }
    }
    if (!failure) {
        reloadAfterUpdate(to);
        return;
    }
    // The failure of the update is the one to report.
    try {
        reloadAfterUpdate(to);
    } catch (const std::exception&) {
    }
    if (!isStop(failure))
        std::rethrow_exception(failure);
}

// --- objects

std::shared_ptr<File> VersionnedDeviceFileDao::makeFile(Path path, std::string id) {
    return std::make_shared<VirtualFile>(this, std::move(id), std::move(path));
}

dao::BusinessObject VersionnedDeviceFileDao::newFileBo(const Path& path,
                                                       const dao::BusinessObject& parent) {
    std::lock_guard guard(getLock());
    return getOrCreateFile(path, getIdFromPath(path), parent);
}

void VersionnedDeviceFileDao::loadItem(dao::IBusinessObject* item) {
    std::lock_guard guard(getLock());
    if (auto* file = dynamic_cast<VirtualFile*>(item)) {
        updateBoFromItem(*file);
        return;
    }
    DeviceFileDao::loadItem(item);
}

std::u16string VersionnedDeviceFileDao::getLocalPath(const dao::BusinessObject& item) {
    if (const auto revision = std::dynamic_pointer_cast<FileRevision>(item))
        return fileOperator()->getLocalPath(revision->getPath());
    return DeviceFileDao::getLocalPath(item);
}

void VersionnedDeviceFileDao::fileToXml(const std::shared_ptr<File>& file, TiXmlElement& element) {
    DeviceFileDao::fileToXml(file, element);
    const auto virtualFile = std::dynamic_pointer_cast<VirtualFile>(file);
    if (!virtualFile)
        return;
    TiXmlElement versions("versions");
    for (auto at = virtualFile->revisionsBegin(); at != virtualFile->revisionsEnd(); ++at)
        tools::appendTextElement(&versions, "id", (*at)->getFullId().c_str());
    element.InsertEndChild(versions);
}

bool VersionnedDeviceFileDao::acceptFolder(const Path& path) {
    if (endsWithRevisionsSuffix(path))
        return false;
    return DeviceFileDao::acceptFolder(path);
}

bool VersionnedDeviceFileDao::acceptFile(const Path& path) {
    return VersionnedDeviceFileDao::acceptFolder(path);
}

bool VersionnedDeviceFileDao::acceptListedChild(const Path& path) {
    return !endsWithRevisionsSuffix(path);
}

dao::DaoIterator VersionnedDeviceFileDao::createIterator(dao::BusinessObjectList objects) {
    return dao::DaoIterator(
        std::make_shared<detail::VersionnedDeviceFileDaoIterator>(*this, objects));
}

// --- changes

void VersionnedDeviceFileDao::deleteItem(const dao::BusinessObject& item) {
    std::lock_guard guard(getLock());
    // What a walk found through a link lies outside the store: it is not ours to remove.
    if (const auto folder = std::dynamic_pointer_cast<Folder>(item))
        refuseLinkInStore(folder->getPath());
    if (const auto file = std::dynamic_pointer_cast<VirtualFile>(item)) {
        refuseLinkInStore(file->getPath());
        deleteVersionedFile(file);
        return;
    }
    DeviceFileDao::deleteItem(item);
}

void VersionnedDeviceFileDao::deleteVersionedFile(const std::shared_ptr<VirtualFile>& file) {
    std::lock_guard guard(getLock());
    // Taken before the folder goes: a load afterwards would find no revision to delete.
    const VirtualFile::Revisions revisions(file->revisionsBegin(), file->revisionsEnd());
    const Path revisionsFolder = revisionsFolderOf(file->getPath());
    try {
        if (!filedao::reachedThroughLink(tools::parentPath(revisionsFolder),
                                         toRevisionsPath(getBasePath())))
            fileOperator()->removeFolder(revisionsFolder);
    } catch (const std::exception&) {
    }
    for (const auto& revision : revisions)
        deleteFile(revision);
    file->clearRevisions(getRepository());
    deleteFile(file);
}

dao::BusinessObject
VersionnedDeviceFileDao::createFileFrom(const std::shared_ptr<File>& source,
                                        const std::shared_ptr<dao::Conveyor>& conveyor) {
    std::lock_guard guard(getLock());
    filedao::IFileDao* sourceDao = source->getDao();
    const dao::BusinessObject sourceParent =
        sourceDao != nullptr ? sourceDao->getParent(source->getId()) : nullptr;
    const auto folder = std::dynamic_pointer_cast<Folder>(
        sourceParent ? getLazyBo(sourceParent->getId()) : nullptr);
    if (!folder)
        throw tools::FileException("Parent Folder doesn't exist",
                                   sourceParent ? tools::fromUtf8(sourceParent->getUri()) : Path(),
                                   tools::kInputOutputFailure);
    // The name comes from another store; "." or ".." would address the folder itself or
    // its parent.
    const Path name = tools::lastElement(source->getPath());
    filedao::refusePathLeavingBase(name);
    const Path destination = tools::joinPath(folder->getPath(), name);
    refuseLinkInStore(destination);
    const std::string id = idForNewFileAt(destination, folder);
    const auto files = fileOperator();
    // A copy already there that the walk did not register is updated, its version kept as
    // a revision, never truncated or removed.
    const bool existed = files->find(destination);
    if (existed && !files->isFolder(destination)) {
        const dao::BusinessObject existing = getOrCreateFile(destination, id, folder);
        updateItem(source, existing, conveyor);
        return existing;
    }
    const Registration before = registrationOf(id);
    const dao::BusinessObject created = getOrCreateFile(destination, id, folder);
    try {
        files->createFile(conveyor, source->getPath(), destination);
    } catch (const std::exception&) {
        const std::exception_ptr failure = std::current_exception();
        // A folder in the file's place is still there, with what is in it.
        if (!registerAgain(before, created))
            unregisterItem(created);
        try {
            if (!existed)
                files->removeFile(destination);
        } catch (const std::exception&) {
        }
        if (isStop(failure))
            return created;
        throw;
    }
    return created;
}

void VersionnedDeviceFileDao::relocateFile(const dao::BusinessObject& parent,
                                           const std::shared_ptr<File>& file,
                                           const dao::BusinessObject& model) {
    std::lock_guard guard(getLock());
    const auto object = std::dynamic_pointer_cast<VirtualFile>(file);
    if (!object) {
        DeviceFileDao::relocateFile(parent, file, model);
        return;
    }
    const VirtualFile::Revisions revisions(object->revisionsBegin(), object->revisionsEnd());
    const Path destination = computeLocalPath(model);
    if (!fileOperator()->moveFile(object->getPath(), destination))
        return;
    // Forgotten first: a new place whose id is the old one (a name changed only in case)
    // must not be forgotten with it.
    unregisterItem(object);
    for (const auto& revision : revisions)
        getRepository().remove(revision->getId());
    const auto moved = std::dynamic_pointer_cast<VirtualFile>(newFileBo(destination, parent));
    if (!moved)
        throw std::logic_error("Not a versioned file: " + tools::toUtf8(destination));
    std::exception_ptr failure = moveRevisions(revisions, destination, moved->getName());
    moved->invalidate();
    loadItem(moved.get());
    moved->clearLazy();
    if (failure)
        std::rethrow_exception(failure);
}

std::exception_ptr VersionnedDeviceFileDao::moveRevisions(const VirtualFile::Revisions& revisions,
                                                          const Path& destination,
                                                          const std::u16string& name) {
    if (revisions.empty())
        return nullptr;
    const auto files = fileOperator();
    folderWithoutRevisions.clear();
    const Path folder = revisionsFolderOf(destination);
    const Path oldFolder = tools::parentPath(revisions.front()->getPath());
    std::exception_ptr failure;
    bool allMoved = true;
    try {
        if (!files->find(folder))
            files->createFolder(u"", folder);
    } catch (const std::exception&) {
        return std::current_exception();
    }
    for (const auto& revision : revisions) {
        try {
            const std::string version = versionIdOf(tools::lastElement(revision->getPath()));
            const Path target = unusedRevisionPath(folder, name, version);
            allMoved = files->moveFile(revision->getPath(), target) && allMoved;
        } catch (const std::exception&) {
            allMoved = false;
            if (!failure)
                failure = std::current_exception();
        }
    }
    // A revision that could not be moved is still in the old folder, and stays there.
    if (allMoved && oldFolder != folder) {
        try {
            files->removeFolder(oldFolder);
        } catch (const std::exception&) {
            if (!failure)
                failure = std::current_exception();
        }
    }
    return failure;
}

namespace detail {

VersionnedDeviceFileDaoIterator::VersionnedDeviceFileDaoIterator(
    filedao::AbstractFileDao& dao, const dao::BusinessObjectList& objects)
    : AbstractFileDaoIterator(dao, objects, false) {}

dao::IDaoIterator& VersionnedDeviceFileDaoIterator::next() {
    if (!currentObject)
        return *this;
    const dao::BusinessObjectList children = takeCurrentChildren();
    for (const auto& child : children) {
        if (filedao::objectAs<VirtualFile>(child.get())) {
            addPending(child);
            continue;
        }
        const auto* folder = filedao::objectAs<Folder>(child.get());
        if (folder && !endsWithRevisionsSuffix(folder->getPath()))
            addPending(child);
    }
    takeSmallestPending();
    return *this;
}

} // namespace detail

} // namespace tvn::diskfiledao
